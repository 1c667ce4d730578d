#pragma once

#include <QHash>
#include <QString>
#include <optional>

namespace tavro::server {

class Database;

// The signed-in agent behind a request.
struct Agent {
    qint64 id = 0;
    qint64 tokenId = 0;
    QString name;
    QString email;
};

// Bearer tokens: issued as 32 random bytes, stored only as their SHA-256. Lookups are cached in
// memory (by hash) because every request needs one; revoking drops the cache entry first.
class TokenStore {
public:
    explicit TokenStore(Database &db);

    std::optional<QString> issue(qint64 userId, const QString &deviceId);
    std::optional<Agent> resolve(const QByteArray &authorizationHeader);
    bool revoke(const Agent &agent);
    void revokeAllFor(qint64 userId);
    void touch(const Agent &agent, const QString &deviceId, const QString &platform);

private:
    Database &_db;
    QHash<QString, Agent> _cache;
};

} // namespace tavro::server
