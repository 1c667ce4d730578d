#pragma once

#include "storage/database.h"

#include <QByteArray>
#include <QIODevice>
#include <QString>
#include <optional>

namespace tavro::server {

// What a write carrying an Idempotency-Key finds when it arrives.
struct IdempotencyLookup {
    enum class State {
        Fresh, // the key is new (or its record has expired): apply the write, then record()
        Replay, // the same request came before: answer `status` and `body` again, apply nothing
        Mismatch, // the key came before with another request: refuse it (422)
    };
    State state = State::Fresh;
    int status = 0;
    QByteArray body;
};

// The answers given to agents' writes, by agent and Idempotency-Key, so that a client resending a
// write whose answer it lost (a cut connection, a crash) gets the first answer again instead of a
// second copy of its change. Each record holds a hash of the request (method, path, body), so a key
// reused for another request is told apart. Records are kept for kKeepMs.
class IdempotencyStore {
public:
    static constexpr qint64 kKeepMs = 24LL * 60 * 60 * 1000;
    static constexpr int kMaxKeyLength = 255;

    explicit IdempotencyStore(Database &db) : _db(db) { }

    // A key the store takes: 1 to kMaxKeyLength visible ASCII characters.
    static bool isValidKey(const QString &key);
    // Hex SHA-256 of the method, the path (with its query) and the exact body bytes.
    static QByteArray requestHash(
        const QByteArray &method, const QByteArray &path, const QByteArray &body);
    // The same hash of a body read from a device (an upload kept in a file), without holding it
    // in memory; empty when the device gives fewer than `size` bytes.
    static QByteArray requestHash(
        const QByteArray &method, const QByteArray &path, QIODevice &body, qint64 size);
    // Whether an answer with this status is worth replaying: what the server decided about the
    // write (2xx and 4xx). A server fault (5xx), a timeout (408) or throttling (429) decided
    // nothing, so the resent write must be tried again.
    static bool isFinalAnswer(int status);

    IdempotencyLookup lookup(
        qint64 userId, const QString &key, const QByteArray &requestHash, qint64 now);
    // Keeps the answer of a write applied under `key`. False when a live record of that key
    // exists already (the first answer stays) or the database refused.
    bool record(qint64 userId, const QString &key, const QByteArray &requestHash, int status,
        const QByteArray &body, qint64 now);
    // Removes records older than kKeepMs; the number removed, -1 on failure.
    int purgeExpired(qint64 now);

private:
    Database &_db;
};

} // namespace tavro::server
