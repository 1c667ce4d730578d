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
// memory (by hash) because every request needs one; revoking drops the cache entry first. A token
// unused for longer than the idle lifetime is revoked when it is next shown, so a stolen session
// does not last forever; each use pushes the limit on (sliding expiry).
class TokenStore {
public:
    explicit TokenStore(Database &db, qint64 idleLifetimeMs = 7LL * 24 * 3600 * 1000);

    std::optional<QString> issue(qint64 userId, const QString &deviceId);
    std::optional<Agent> resolve(const QByteArray &authorizationHeader);
    bool revoke(const Agent &agent);
    void revokeAllFor(qint64 userId);
    void touch(const Agent &agent, const QString &deviceId, const QString &platform);

private:
    struct Session {
        Agent agent;
        qint64 lastUsedMs = 0; // in memory on every use
        qint64 savedUsedMs = 0; // last written to last_seen_at
    };
    bool expired(const QString &hash, Session &session, qint64 now);

    Database &_db;
    qint64 _idleLifetimeMs;
    QHash<QString, Session> _cache;
};

} // namespace tavro::server
