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

    // Sign-in throttling is kept in memory: the users table's failed_logins and locked_until
    // columns remain only because stored databases have them, and nothing reads or writes them.
    bool setPasswordHash(qint64 userId, const QString &hash)
    {
        return _db.change(QStringLiteral("UPDATE users SET password_hash = ? WHERE id = ?"),
                   { hash, userId })
            == 1;
    }

private:
    Database &_db;
};

} // namespace tavro::server
