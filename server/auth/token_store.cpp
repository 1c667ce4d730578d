/*
 * Issues bearer tokens and turns Authorization headers back into the signed-in agent, keeping a
 * session cache keyed by token hash beside the api_tokens table. use() decides under the mutex
 * what a lookup needs written and slides the idle expiry forward; apply() does that write after
 * the lock is released. revoke() and revokeAllFor() drop cache entries and record the revocation
 * in memory before updating the database.
 */
#include "auth/token_store.h"

#include "auth/secrets.h"
#include "base/server_clock.h"
#include "storage/database.h"

#include <QCryptographicHash>

namespace tavro::server {

namespace {
constexpr int kMaxCachedTokens = 10000;
// Far longer than a request's transaction stays open.
constexpr qint64 kRememberRevocationMs = 5 * 60 * 1000;
} // namespace

bool TokenStore::revokedLately(const Agent &agent, qint64 createdAt) const
{
    if (_revokedTokens.contains(agent.tokenId))
        return true;
    // An agent-wide revocation covers sessions created at or before its moment; tokens issued
    // after it stay valid.
    const auto all = _revokedAgents.constFind(agent.id);
    return all != _revokedAgents.constEnd() && createdAt <= *all;
}

void TokenStore::forgetOldRevocations(qint64 now)
{
    // Entries older than kRememberRevocationMs are dropped; this runs only when a new revocation
    // is recorded.
    for (QHash<qint64, qint64> *revoked : { &_revokedTokens, &_revokedAgents }) {
        for (auto it = revoked->begin(); it != revoked->end();)
            it = now - *it > kRememberRevocationMs ? revoked->erase(it) : std::next(it);
    }
}

TokenStore::TokenStore(Database &db, qint64 idleLifetimeMs)
    : _db(db), _idleLifetimeMs(idleLifetimeMs)
{ }

TokenStore::Use TokenStore::use(Session &session, qint64 now)
{
    // For example, with the default seven-day lifetime, a token last used eight days ago is
    // Expired, and apply() then revokes it in the database.
    if (now - session.lastUsedMs > _idleLifetimeMs)
        return Use::Expired;
    session.lastUsedMs = now;
    // Written back now and then rather than on every poll.
    if (now - session.savedUsedMs > qMin<qint64>(60 * 1000, _idleLifetimeMs / 4)) {
        session.savedUsedMs = now;
        return Use::SaveLastUse;
    }
    return Use::Fresh;
}

void TokenStore::apply(Use use, const Agent &agent, qint64 now)
{
    // The revoked_at IS NULL guard keeps an earlier revocation time, and max() in the other update
    // keeps last_seen_at from moving backwards.
    if (use == Use::Expired)
        _db.change(QStringLiteral("UPDATE api_tokens SET revoked_at = ? WHERE id = ? AND "
                                  "revoked_at IS NULL"),
            { now, agent.tokenId });
    else if (use == Use::SaveLastUse)
        _db.change(QStringLiteral("UPDATE api_tokens SET last_seen_at = max(last_seen_at, ?) "
                                  "WHERE id = ?"),
            { now, agent.tokenId });
}

std::optional<QString> TokenStore::issue(qint64 userId, const QString &deviceId)
{
    const QString token = randomToken();
    const qint64 now = ServerClock::nowMs();
    // Only the hex SHA-256 is stored, and the device id is cut to 100 characters.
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
    // Headers of 7 bytes or fewer, headers over 512 bytes, and any scheme other than a
    // case-insensitive "Bearer " are refused before hashing.
    if (authorizationHeader.size() <= scheme.size() || authorizationHeader.size() > 512
        || authorizationHeader.left(scheme.size()).toLower() != scheme)
        return std::nullopt;
    const QByteArray token = authorizationHeader.mid(scheme.size()).trimmed();
    if (token.isEmpty())
        return std::nullopt;
    // Tokens are base64url text: their bytes are what tokenHash() hashes when they are issued.
    const QByteArray hash = QCryptographicHash::hash(token, QCryptographicHash::Sha256);
    const qint64 now = ServerClock::nowMs();
    {
        std::unique_lock lock(_mutex);
        const auto cached = _cache.find(hash);
        if (cached != _cache.end()) {
            const Use used = use(*cached, now);
            const Agent agent = cached->agent;
            if (used == Use::Expired)
                _cache.erase(cached);
            // Unlocked before apply(), which may write to the database.
            lock.unlock();
            apply(used, agent, now);
            if (used == Use::Expired)
                return std::nullopt;
            return agent;
        }
    }

    const auto row = _db.one(
        QStringLiteral("SELECT t.id AS token_id, t.last_seen_at, t.created_at, u.id AS user_id, "
                       "u.name, u.email "
                       "FROM api_tokens t JOIN users u ON u.id = t.user_id "
                       "WHERE t.token_hash = ? AND t.revoked_at IS NULL"),
        { QString::fromLatin1(hash.toHex()) });
    if (!row)
        return std::nullopt;
    Agent agent;
    agent.id = row->value(QStringLiteral("user_id")).toLongLong();
    agent.tokenId = row->value(QStringLiteral("token_id")).toLongLong();
    agent.name = row->value(QStringLiteral("name")).toString();
    agent.email = row->value(QStringLiteral("email")).toString();
    // Both use times start from last_seen_at, so the first lookup of an uncached token measures
    // idleness from the last saved use.
    Session session { agent, row->value(QStringLiteral("last_seen_at")).toLongLong(),
        row->value(QStringLiteral("last_seen_at")).toLongLong(),
        row->value(QStringLiteral("created_at")).toLongLong() };
    const Use used = use(session, now);
    {
        const std::lock_guard lock(_mutex);
        // Checked after the database read, under the same lock a concurrent revoke takes, so a
        // read made before the revocation committed cannot put the session back into the cache.
        if (revokedLately(agent, session.createdAt))
            return std::nullopt;
        if (used != Use::Expired) {
            // A full cache is emptied rather than trimmed.
            if (_cache.size() >= kMaxCachedTokens)
                _cache.clear();
            _cache.insert(hash, session);
        }
    }
    apply(used, agent, now);
    if (used == Use::Expired)
        return std::nullopt;
    return agent;
}

bool TokenStore::revoke(const Agent &agent)
{
    {
        const std::lock_guard lock(_mutex);
        forgetOldRevocations(ServerClock::nowMs());
        _revokedTokens.insert(agent.tokenId, ServerClock::nowMs());
        for (auto it = _cache.begin(); it != _cache.end();) {
            if (it->agent.tokenId == agent.tokenId)
                it = _cache.erase(it);
            else
                ++it;
        }
    }
    // True unless the update reports a negative result; the user_id condition limits it to the
    // agent's own token.
    return _db.change(
               QStringLiteral("UPDATE api_tokens SET revoked_at = ? WHERE id = ? AND user_id = ?"),
               { ServerClock::nowMs(), agent.tokenId, agent.id })
        >= 0;
}

void TokenStore::revokeAllFor(qint64 userId)
{
    {
        const std::lock_guard lock(_mutex);
        forgetOldRevocations(ServerClock::nowMs());
        _revokedAgents.insert(userId, ServerClock::nowMs());
        for (auto it = _cache.begin(); it != _cache.end();) {
            if (it->agent.id == userId)
                it = _cache.erase(it);
            else
                ++it;
        }
    }
    _db.change(QStringLiteral(
                   "UPDATE api_tokens SET revoked_at = ? WHERE user_id = ? AND revoked_at IS NULL"),
        { ServerClock::nowMs(), userId });
}

void TokenStore::touch(const Agent &agent, const QString &deviceId, const QString &platform)
{
    // An empty deviceId or platform keeps the stored value through NULLIF and COALESCE; the two
    // are cut to 100 and 40 characters.
    _db.change(QStringLiteral("UPDATE api_tokens SET last_seen_at = ?, device_id = "
                              "COALESCE(NULLIF(?, ''), device_id), "
                              "platform = COALESCE(NULLIF(?, ''), platform) "
                              "WHERE id = ?"),
        { ServerClock::nowMs(), deviceId.left(100), platform.left(40), agent.tokenId });
}

} // namespace tavro::server
