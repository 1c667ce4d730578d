#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QString>
#include <chrono>
#include <optional>

// The outbox's decisions that need no storage and no network, kept apart so that they can be
// checked against tables.
namespace tavro::outbox {

// What an attempt's outcome means for the write.
enum class Verdict {
    Delivered, // the server took it (2xx)
    Refused, // the server will never take it as it is: it leaves the outbox
    Retry, // no answer, or one that may change (timeouts, overload, server faults, lost session)
};

// `statusCode` 0 means no HTTP answer arrived. 408 and 429 are worth another try, as is every
// 5xx, and 401: a refused token is the session's fault, not the write's, and the write waits for
// the agent's next sign-in. Any other status outside 2xx refuses the write.
Verdict verdictFor(int statusCode);

// The server's own words for a refusal (`message` of its JSON answer), else a sentence naming the
// status.
QString refusalMessage(int statusCode, const QByteArray &body);

// The wait before the next attempt after `failedAttempts` failures in a row: `first`, doubled each
// time, at most `longest`, then spread by up to a fifth either way by `jitter` (0 to 1) so that
// many desktops coming back together do not all knock at once.
std::chrono::milliseconds retryDelay(int failedAttempts, std::chrono::milliseconds first,
    std::chrono::milliseconds longest, double jitter);

// 128 random bits in lower-case hex, from the system's random source.
QString newIdempotencyKey();

// The file name stem of one agent's outbox on one server: the same agent on the same server always
// gets the same file, another agent never. Absent when the user record names nobody (no `id`, no
// `email`). No personal data appears in the name.
std::optional<QString> accountStem(const QString &baseUrl, const QJsonObject &user);

} // namespace tavro::outbox
