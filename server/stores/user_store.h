#pragma once

#include "storage/database.h"

#include <optional>

namespace tavro::server {

struct NewUser {
    QString email, name, phone, passwordHash;
    bool otpEnabled = false;
    QString permissions = QStringLiteral("[]"); // JSON array text
    QString companionDeviceId;
    qint64 createdAt = 0;
};

// The one place that writes the users table (demo agents, password resets).
class UserStore {
public:
    explicit UserStore(Database &db) : _db(db) { }

    std::optional<qint64> insert(const NewUser &user)
    {
        return _db.insert(QStringLiteral("INSERT INTO users (email, name, phone, password_hash, "
                                         "otp_enabled, permissions, companion_device_id, "
                                         "created_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?)"),
            { user.email, user.name, user.phone, user.passwordHash, user.otpEnabled ? 1 : 0,
                user.permissions, user.companionDeviceId, user.createdAt });
    }

    bool setPasswordHash(qint64 userId, const QString &hash)
    {
        return _db.change(
                   QStringLiteral(
                       "UPDATE users SET password_hash = ?, failed_logins = 0, locked_until = 0 "
                       "WHERE id = ?"),
                   { hash, userId })
            == 1;
    }

private:
    Database &_db;
};

} // namespace tavro::server
