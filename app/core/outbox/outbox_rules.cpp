/*
 * Pure helpers for the outbox: the verdict on a status code, the refusal text, the pause before a
 * retry, fresh idempotency keys and the stem of an agent's outbox file.
 */
#include "core/outbox/outbox_rules.h"

#include "models/json_fields.h"

#include <QCryptographicHash>
#include <QJsonDocument>
#include <QRandomGenerator>
#include <algorithm>
#include <cmath>

namespace tavro::outbox {

Verdict verdictFor(int statusCode)
{
    // Checked before the 2xx range: e.g. 0 (no answer) and 503 give Retry, 204 gives Delivered,
    // 404 gives Refused.
    if (statusCode == 0 || statusCode == 401 || statusCode == 408 || statusCode == 429
        || (statusCode >= 500 && statusCode <= 599))
        return Verdict::Retry;
    if (statusCode >= 200 && statusCode <= 299)
        return Verdict::Delivered;
    return Verdict::Refused;
}

QString refusalMessage(int statusCode, const QByteArray &body)
{
    // A body that is not a JSON object, or whose message is blank, falls back to the sentence
    // naming the status.
    const QJsonDocument document = QJsonDocument::fromJson(body);
    if (document.isObject()) {
        const std::optional<QString> message
            = jsonText(document.object().value(QStringLiteral("message")));
        if (message && !message->trimmed().isEmpty())
            return message->trimmed();
    }
    return QStringLiteral("The server refused the change (HTTP %1).").arg(statusCode);
}

std::chrono::milliseconds retryDelay(int failedAttempts, std::chrono::milliseconds first,
    std::chrono::milliseconds longest, double jitter)
{
    // first is raised to at least 1 ms and the cap to at least first, so the cap never falls below
    // the base.
    const double base = double(std::max<qint64>(1, first.count()));
    const double cap = double(std::max(first.count(), longest.count()));
    // 2^30 is far past any cap; the exponent stops there so the double never overflows.
    const int doublings = std::clamp(failedAttempts - 1, 0, 30);
    // E.g. first 1000 and longest 30000: failures 1 to 5 give 1000, 2000, 4000, 8000 and 16000 ms,
    // then 30000 from the sixth.
    const double delay = std::min(cap, base * std::pow(2.0, doublings));
    // jitter 0 gives 0.8, 0.5 gives 1.0 and 1 gives 1.2 times the delay; the result is at least 1
    // ms.
    const double spread = 1.0 + (std::clamp(jitter, 0.0, 1.0) * 2.0 - 1.0) * 0.2;
    return std::chrono::milliseconds(qMax<qint64>(1, qRound64(delay * spread)));
}

QString newIdempotencyKey()
{
    quint32 words[4];
    // Four 32-bit words make 16 bytes, which hex-encode to 32 characters.
    QRandomGenerator::system()->fillRange(words);
    return QString::fromLatin1(
        QByteArray(reinterpret_cast<const char *>(words), sizeof(words)).toHex());
}

std::optional<QString> accountStem(const QString &baseUrl, const QJsonObject &user)
{
    QString who;
    const std::optional<QString> id = jsonText(user.value(QStringLiteral("id")));
    const std::optional<QString> email = jsonText(user.value(QStringLiteral("email")));
    // id is preferred; an email is lower-cased so that its case does not change the file.
    if (id && !id->trimmed().isEmpty())
        who = QStringLiteral("id:") + id->trimmed();
    else if (email && !email->trimmed().isEmpty())
        who = QStringLiteral("email:") + email->trimmed().toLower();
    else
        return std::nullopt;
    // The trimmed, lower-cased base URL and the identity are joined by a newline and hashed; only
    // the first 32 hex digits of the SHA-256 are kept.
    const QByteArray identity = (baseUrl.trimmed().toLower() + QLatin1Char('\n') + who).toUtf8();
    const QByteArray digest = QCryptographicHash::hash(identity, QCryptographicHash::Sha256);
    return QStringLiteral("outbox-") + QString::fromLatin1(digest.toHex().left(32));
}

} // namespace tavro::outbox
