/*
 * Builds the JSON envelope that every response shares, written compactly with content type
 * application/json. A success body carries "status" "success" and "data". A failure body carries
 * "status" "error" and a message. The ApiError helpers build failures from a missing thing's name
 * or a single field's message, and failure(ApiError) turns them into responses.
 */
#include "http/envelope.h"

#include <QJsonArray>
#include <QJsonDocument>

namespace tavro::server {

QByteArray envelopeBytes(const QJsonObject &body)
{
    return QJsonDocument(body).toJson(QJsonDocument::Compact);
}

QHttpServerResponse envelope(const QJsonObject &body, HttpStatus status)
{
    return QHttpServerResponse(QByteArrayLiteral("application/json"), envelopeBytes(body), status);
}

QHttpServerResponse success(const QJsonObject &data, const QString &message, HttpStatus status)
{
    QJsonObject body{{QStringLiteral("status"), QStringLiteral("success")},
                     {QStringLiteral("data"), data}};
    // An empty message leaves the key out entirely rather than sending an empty string.
    if (!message.isEmpty())
        body.insert(QStringLiteral("message"), message);
    return envelope(body, status);
}

QHttpServerResponse failure(HttpStatus status, const QString &message, const QJsonObject &fieldErrors)
{
    QJsonObject body{{QStringLiteral("status"), QStringLiteral("error")},
                     {QStringLiteral("message"), message}};
    if (!fieldErrors.isEmpty())
        body.insert(QStringLiteral("errors"), fieldErrors);
    return envelope(body, status);
}

QHttpServerResponse failure(const ApiError &error)
{
    return failure(error.status, error.message, error.fieldErrors);
}

ApiError notFound(const QString &what)
{
    return {HttpStatus::NotFound, QStringLiteral("%1 not found.").arg(what), {}};
}

// invalidField("phone", "Bad phone.") gives status 422, message "Bad phone." and errors {"phone":
// ["Bad phone."]}.
ApiError invalidField(const QString &field, const QString &message)
{
    return {HttpStatus::UnprocessableEntity, message,
            QJsonObject{{field, QJsonArray{message}}}};
}

} // namespace tavro::server
