/*
 * Stores replayable answers by agent and key. The caller hashes the request with requestHash, and
 * lookup then yields Fresh, Replay or Mismatch, counting only records younger than kKeepMs. After
 * applying the write, the caller passes answers that isFinalAnswer accepts to record. An expired
 * row is ignored by lookup and overwritten by record even before purgeExpired deletes it.
 */
#include "stores/idempotency_store.h"

#include <QCryptographicHash>
#include <algorithm>

namespace tavro::server {

bool IdempotencyStore::isValidKey(const QString &key)
{
    // Rejects empty keys and keys longer than 255 UTF-16 code units.
    if (key.isEmpty() || key.size() > kMaxKeyLength)
        return false;
    // Allows only 0x21 to 0x7e, which is printable ASCII without the space. Any non-ASCII
    // character fails, surrogate halves included.
    return std::all_of(
        key.begin(), key.end(), [](QChar c) { return c.unicode() >= 0x21 && c.unicode() <= 0x7e; });
}

namespace {

// Lengths first, so that no two different (method, path, body) triples feed the same bytes.
void addPart(QCryptographicHash &hash, qint64 size)
{
    // Method "GET" and path "/a" feed "3:GET2:/a", so the byte boundaries between parts cannot
    // shift.
    hash.addData(QByteArray::number(size) + ':');
}

void addHead(QCryptographicHash &hash, const QByteArray &method, const QByteArray &path)
{
    // The method is uppercased, so "post" and "POST" hash alike. The path is hashed exactly as
    // given.
    for (const QByteArray &part : { method.toUpper(), path }) {
        addPart(hash, part.size());
        hash.addData(part);
    }
}

} // namespace

QByteArray IdempotencyStore::requestHash(
    const QByteArray &method, const QByteArray &path, const QByteArray &body)
{
    QCryptographicHash hash(QCryptographicHash::Sha256);
    addHead(hash, method, path);
    addPart(hash, body.size());
    hash.addData(body);
    return hash.result().toHex();
}

QByteArray IdempotencyStore::requestHash(
    const QByteArray &method, const QByteArray &path, QIODevice &body, qint64 size)
{
    QCryptographicHash hash(QCryptographicHash::Sha256);
    addHead(hash, method, path);
    addPart(hash, size);
    // Reads the body 64 KiB at a time, so a large upload never sits whole in memory.
    QByteArray buffer(64 * 1024, Qt::Uninitialized);
    // Reads exactly `size` bytes; anything past that on the device is not hashed.
    for (qint64 left = size; left > 0;) {
        const qint64 read = body.read(buffer.data(), qMin(left, qint64(buffer.size())));
        // On a short read or an error it returns empty rather than a hash of part of the body.
        if (read <= 0)
            return {};
        hash.addData(QByteArrayView(buffer.constData(), read));
        left -= read;
    }
    return hash.result().toHex();
}

bool IdempotencyStore::isFinalAnswer(int status)
{
    if (status >= 200 && status <= 299)
        return true;
    // 4xx is final except 408 and 429. 1xx, 3xx and 5xx all return false.
    return status >= 400 && status <= 499 && status != 408 && status != 429;
}

IdempotencyLookup IdempotencyStore::lookup(
    qint64 userId, const QString &key, const QByteArray &requestHash, qint64 now)
{
    const std::optional<Row> row
        = _db.one(QStringLiteral("SELECT request_hash, status, response_body FROM idempotency_keys "
                                 "WHERE user_id = ? AND idempotency_key = ? AND created_at > ?"),
            { userId, key, now - kKeepMs });
    // With no row for the key and window, the default Fresh comes back.
    if (!row)
        return {};
    IdempotencyLookup found;
    // The hash is compared first. On a mismatch the stored answer is never exposed.
    if (row->value(QStringLiteral("request_hash")).toByteArray() != requestHash) {
        found.state = IdempotencyLookup::State::Mismatch;
        return found;
    }
    found.state = IdempotencyLookup::State::Replay;
    found.status = row->value(QStringLiteral("status")).toInt();
    found.body = row->value(QStringLiteral("response_body")).toByteArray();
    return found;
}

bool IdempotencyStore::record(qint64 userId, const QString &key, const QByteArray &requestHash,
    int status, const QByteArray &body, qint64 now)
{
    // An invalid key is never stored. Below, a null body is stored as empty bytes, and the
    // upsert's WHERE makes change report 0 while a live record exists, which gives false.
    if (!isValidKey(key))
        return false;
    // An expired record of the same key gives way; a live one keeps the first answer.
    return _db.change(
               QStringLiteral(
                   "INSERT INTO idempotency_keys (user_id, idempotency_key, request_hash, status, "
                   "response_body, created_at) VALUES (?, ?, ?, ?, ?, ?) "
                   "ON CONFLICT (user_id, idempotency_key) DO UPDATE SET "
                   "request_hash = excluded.request_hash, status = excluded.status, "
                   "response_body = excluded.response_body, created_at = excluded.created_at "
                   "WHERE idempotency_keys.created_at <= ?"),
               { userId, key, QString::fromLatin1(requestHash), status,
                   body.isNull() ? QByteArray("") : body, now, now - kKeepMs })
        == 1;
}

int IdempotencyStore::purgeExpired(qint64 now)
{
    // A row aged exactly kKeepMs is deleted. This matches lookup's strict `created_at >`, which
    // already stopped seeing it.
    return _db.change(
        QStringLiteral("DELETE FROM idempotency_keys WHERE created_at <= ?"), { now - kKeepMs });
}

} // namespace tavro::server
