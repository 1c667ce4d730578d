#pragma once

#include <QHash>
#include <QString>
#include <mutex>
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
// does not last forever; each use pushes the limit on (sliding expiry). Safe to use from any
// thread: the cache has a lock of its own, never held while the database is used.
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
        qint64 createdAt = 0;
    };
    // What using a session now asks of the database, decided under the lock and done after it.
    enum class Use { Fresh, SaveLastUse, Expired };
    Use use(Session &session, qint64 now);
    void apply(Use use, const Agent &agent, qint64 now);

    Database &_db;
    qint64 _idleLifetimeMs;
    // Whether a session revoked lately (by token, or every one of its agent's up to a moment) is
    // this one; with _mutex held. A revocation reaches other threads' database reads only when
    // its transaction commits: until then these keep a lookup from bringing the session back.
    bool revokedLately(const Agent &agent, qint64 createdAt) const;
    void forgetOldRevocations(qint64 now);

    std::mutex _mutex;
    QHash<QByteArray, Session> _cache; // by the token's SHA-256
    QHash<qint64, qint64> _revokedTokens; // token id -> when
    QHash<qint64, qint64> _revokedAgents; // user id -> every session created up to then
};

} // namespace tavro::server
