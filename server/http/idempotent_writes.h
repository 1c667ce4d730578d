#pragma once

#include "http/http_message.h"
#include "stores/idempotency_store.h"

#include <QByteArray>
#include <QString>
#include <atomic>
#include <optional>

namespace tavro::server {

class Database;

// Writes that carry an Idempotency-Key, for the route table: a client that lost the answer to a
// write (a cut connection, a crash between send and answer) sends it again with the same key and
// gets the first answer back instead of a second copy of its change. Keys belong to the signed-in
// agent. The caller runs earlier(), the handler and keep() in one transaction holding the
// writer's gate, so a duplicate that arrives while the first is still running waits for it and
// then finds its answer.
class IdempotentWrites {
public:
    // A write's key and the hash of what it asks (method, target, body). No key: an ordinary write.
    struct Claim {
        QString key;
        QByteArray requestHash;
        bool keyed() const { return !key.isEmpty(); }
    };

    explicit IdempotentWrites(Database &db);

    // Reads the key and hashes the request, before the writer's gate is taken (an upload's body
    // is read from its file). A key the store cannot hold, or a body that cannot be read, is
    // refused with the answer in `refusal`.
    static Claim claimOf(const HttpRequest &request, std::optional<HttpResponse> *refusal);

    // Inside the write's transaction: the first answer again for the same request, a 422 for a
    // key used before with another request, nothing when the write is to be applied.
    std::optional<HttpResponse> earlier(const Claim &claim, qint64 userId);
    // Inside the same transaction, after the handler: keeps the answer when it settles the write.
    // False when it could not be kept (the write must then not be applied either).
    bool keep(const Claim &claim, qint64 userId, const HttpResponse &response);

private:
    void pruneNow(qint64 now);

    IdempotencyStore _store;
    std::atomic<qint64> _nextPruneMs { 0 };
};

} // namespace tavro::server
