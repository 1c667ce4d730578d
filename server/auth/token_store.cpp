#include "auth/token_store.h"

#include "auth/secrets.h"
#include "base/server_clock.h"
#include "storage/database.h"

namespace tavro::server {

namespace {
constexpr int kMaxCachedTokens = 10000;
}

TokenStore::TokenStore(Database &db, qint64 idleLifetimeMs)
    : _db(db), _idleLifetimeMs(idleLifetimeMs)
{ }

bool TokenStore::expired(const QString &hash, Session &session, qint64 now)
{
    if (now - session.lastUsedMs > _idleLifetimeMs) {
        _cache.remove(hash);
        _db.change(QStringLiteral("UPDATE api_tokens SET revoked_at = ? WHERE id = ? AND "
                                  "revoked_at IS NULL"),
            { now, session.agent.tokenId });
        return true;
    }
    session.lastUsedMs = now;
    // Written back now and then rather than on every poll.
    if (now - session.savedUsedMs > qMin<qint64>(60 * 1000, _idleLifetimeMs / 4)) {
        session.savedUsedMs = now;
        _db.change(QStringLiteral("UPDATE api_tokens SET last_seen_at = max(last_seen_at, ?) "
                                  "WHERE id = ?"),
            { now, session.agent.tokenId });
    }
    return false;
}

std::optional<QString> TokenStore::issue(qint64 userId, const QString &deviceId)
{
    const QString token = randomToken();
    const qint64 now = ServerClock::nowMs();
    const auto id
        = _db.insert(QStringLiteral("INSERT INTO api_tokens (user_id, token_hash, device_id, "
                                    "created_at, last_seen_at) VALUES (?, ?, ?, ?, ?)"),
            { userId, tokenHash(token), deviceId.left(100), now, now });
    if (!id)
        return std::nullopt;
    return token;
}

std::optional<Agent> TokenStore::resolve(const QByteArray &authorizationHeader)
{
    static const QByteArray scheme = QByteArrayLiteral("bearer ");
    if (authorizationHeader.size() <= scheme.size() || authorizationHeader.size() > 512
        || authorizationHeader.left(scheme.size()).toLower() != scheme)
        return std::nullopt;
    const QString token = QString::fromLatin1(authorizationHeader.mid(scheme.size()).trimmed());
    if (token.isEmpty())
        return std::nullopt;
    const QString hash = tokenHash(token);
    const qint64 now = ServerClock::nowMs();
    const auto cached = _cache.find(hash);
    if (cached != _cache.end()) {
        if (expired(hash, *cached, now))
            return std::nullopt;
        return cached->agent;
    }

    const auto row
        = _db.one(QStringLiteral("SELECT t.id AS token_id, t.last_seen_at, u.id AS user_id, "
                                 "u.name, u.email "
                                 "FROM api_tokens t JOIN users u ON u.id = t.user_id "
                                 "WHERE t.token_hash = ? AND t.revoked_at IS NULL"),
            { hash });
    if (!row)
        return std::nullopt;
    Agent agent;
    agent.id = row->value(QStringLiteral("user_id")).toLongLong();
    agent.tokenId = row->value(QStringLiteral("token_id")).toLongLong();
    agent.name = row->value(QStringLiteral("name")).toString();
    agent.email = row->value(QStringLiteral("email")).toString();
    if (_cache.size() >= kMaxCachedTokens)
        _cache.clear();
    Session session { agent, row->value(QStringLiteral("last_seen_at")).toLongLong(),
        row->value(QStringLiteral("last_seen_at")).toLongLong() };
    if (expired(hash, session, now))
        return std::nullopt;
    _cache.insert(hash, session);
    return agent;
}

bool TokenStore::revoke(const Agent &agent)
{
    for (auto it = _cache.begin(); it != _cache.end();) {
        if (it->agent.tokenId == agent.tokenId)
            it = _cache.erase(it);
        else
            ++it;
    }
    return _db.change(
               QStringLiteral("UPDATE api_tokens SET revoked_at = ? WHERE id = ? AND user_id = ?"),
               { ServerClock::nowMs(), agent.tokenId, agent.id })
        >= 0;
}

void TokenStore::revokeAllFor(qint64 userId)
{
    for (auto it = _cache.begin(); it != _cache.end();) {
        if (it->agent.id == userId)
            it = _cache.erase(it);
        else
            ++it;
    }
    _db.change(QStringLiteral(
                   "UPDATE api_tokens SET revoked_at = ? WHERE user_id = ? AND revoked_at IS NULL"),
        { ServerClock::nowMs(), userId });
}

void TokenStore::touch(const Agent &agent, const QString &deviceId, const QString &platform)
{
    _db.change(QStringLiteral("UPDATE api_tokens SET last_seen_at = ?, device_id = "
                              "COALESCE(NULLIF(?, ''), device_id), "
                              "platform = COALESCE(NULLIF(?, ''), platform) "
                              "WHERE id = ?"),
        { ServerClock::nowMs(), deviceId.left(100), platform.left(40), agent.tokenId });
}

} // namespace tavro::server
