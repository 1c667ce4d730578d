/*
 * Lets a client resend a keyed write and get the first answer back instead of a second change.
 * claimOf() reads the Idempotency-Key header and hashes method, target and body, streaming an
 * upload's body from its file. earlier() then looks the user, key and hash up in the store and
 * yields the stored answer, a 422, or nothing. keep() records only answers that settle the write.
 * Pruning of expired rows is shared by all threads through one atomic deadline, so at most one
 * caller purges per interval.
 */
#include "http/idempotent_writes.h"

#include "base/envelope.h"
#include "base/server_clock.h"

#include <QIODevice>

namespace tavro::server {

namespace {

// Expired keys are invisible to lookups at once; their rows are removed now and then.
constexpr qint64 kPruneEveryMs = 10 * 60 * 1000;

} // namespace

IdempotentWrites::IdempotentWrites(Database &db) : _store(db) { }

IdempotentWrites::Claim IdempotentWrites::claimOf(
    const HttpRequest &request, std::optional<HttpResponse> *refusal)
{
    Claim claim;
    const QByteArray key = request.value("Idempotency-Key");
    if (key.isEmpty())
        return claim;
    claim.key = QString::fromLatin1(key);
    if (!IdempotencyStore::isValidKey(claim.key)) {
        *refusal = failure(HttpStatus::BadRequest,
            QStringLiteral(
                "The Idempotency-Key header must be 1 to 255 visible ASCII characters."));
        // An empty Claim comes back both here and when there is no key; only `refusal` tells the
        // two apart, so the caller must check it first.
        return {};
    }
    const RequestBody *body = request.bodyData();
    // A body kept in a file is hashed from a reader rather than loaded into memory; when the
    // reader cannot be opened the hash stays empty and ends in the 500 below.
    if (body && body->inFile()) {
        const std::unique_ptr<QIODevice> reader = body->open();
        if (reader)
            claim.requestHash = IdempotencyStore::requestHash(
                request.methodText(), request.target(), *reader, body->size());
    } else {
        claim.requestHash
            = IdempotencyStore::requestHash(request.methodText(), request.target(), request.body());
    }
    if (claim.requestHash.isEmpty()) {
        *refusal = failure(HttpStatus::InternalServerError,
            QStringLiteral("The server could not complete the request."));
        return {};
    }
    return claim;
}

std::optional<HttpResponse> IdempotentWrites::earlier(const Claim &claim, qint64 userId)
{
    if (!claim.keyed())
        return std::nullopt;
    const qint64 now = ServerClock::nowMs();
    // Expired keys are already invisible to lookup(), so pruning here only trims rows and does not
    // change what the lookup finds.
    pruneNow(now);
    const IdempotencyLookup found = _store.lookup(userId, claim.key, claim.requestHash, now);
    switch (found.state) {
    case IdempotencyLookup::State::Fresh:
        return std::nullopt;
    case IdempotencyLookup::State::Replay:
        return jsonBytesResponse(found.body, HttpStatus(found.status));
    case IdempotencyLookup::State::Mismatch:
        // A key seen before with a different hash leaves the switch and gets the 422 below.
        break;
    }
    return failure(HttpStatus::UnprocessableEntity,
        QStringLiteral("This Idempotency-Key was already used for a different request."));
}

bool IdempotentWrites::keep(const Claim &claim, qint64 userId, const HttpResponse &response)
{
    const int status = int(response.statusCode());
    // An answer that settles nothing is not kept: the resent write is applied then. 401 is among
    // them because a client signs in again and resends it.
    if (!claim.keyed() || !IdempotencyStore::isFinalAnswer(status) || status == 401)
        return true;
    // True lets the write stand even though the answer is not recorded.
    if (!response.filePath().isEmpty())
        return true; // no write route answers with a file
    return _store.record(
        userId, claim.key, claim.requestHash, status, response.data(), ServerClock::nowMs());
}

void IdempotentWrites::pruneNow(qint64 now)
{
    qint64 due = _nextPruneMs.load();
    // Of the callers that find the deadline passed, only the one whose compare_exchange swaps in
    // the next deadline purges; the others return. Example: from 0, a call at now = 1000 sets the
    // deadline to 601000 and purges.
    if (now < due || !_nextPruneMs.compare_exchange_strong(due, now + kPruneEveryMs))
        return;
    _store.purgeExpired(now);
}

} // namespace tavro::server
