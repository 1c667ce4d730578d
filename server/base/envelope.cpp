/*
 * Builds every JSON answer the API sends. success and failure put their payload inside a {status,
 * data | message, errors} object. envelope serialises that object compactly, and jsonBytesResponse
 * wraps the bytes in an HttpResponse that carries the no-store and nosniff headers.
 * successWithData skips QJsonObject and splices already-written JSON text between fixed bytes. The
 * ApiError values made by notFound and invalidField come back through failure and end up in the
 * same envelope.
 */
#include "base/envelope.h"

#include <QJsonArray>
#include <QJsonDocument>

namespace tavro::server {

QByteArray envelopeBytes(const QJsonObject &body)
{
    return QJsonDocument(body).toJson(QJsonDocument::Compact);
}

HttpResponse jsonBytesResponse(QByteArray body, HttpStatus status)
{
    HttpResponse response(QByteArrayLiteral("application/json"), std::move(body), status);
    addStandardHeaders(response);
    return response;
}

void addStandardHeaders(HttpResponse &response)
{
    // Answers hold personal data: no caches, and no guessing of content types.
    response.setHeader(QByteArrayLiteral("Cache-Control"), QByteArrayLiteral("no-store"));
    response.setHeader(QByteArrayLiteral("X-Content-Type-Options"), QByteArrayLiteral("nosniff"));
}

HttpResponse envelope(const QJsonObject &body, HttpStatus status)
{
    return jsonBytesResponse(envelopeBytes(body), status);
}

HttpResponse success(const QJsonObject &data, const QString &message, HttpStatus status)
{
    QJsonObject body { { QStringLiteral("status"), QStringLiteral("success") },
        { QStringLiteral("data"), data } };
    // An empty message leaves the key out rather than sending an empty string.
    if (!message.isEmpty())
        body.insert(QStringLiteral("message"), message);
    return envelope(body, status);
}

HttpResponse successWithData(const QByteArray &dataJson)
{
    // The data bytes are inserted unchecked, so they must be one complete JSON value; e.g.
    // {"id":3} gives {"status":"success","data":{"id":3}}, with no message key.
    return jsonBytesResponse("{\"status\":\"success\",\"data\":" + dataJson + '}', HttpStatus::Ok);
}

HttpResponse failure(HttpStatus status, const QString &message, const QJsonObject &fieldErrors)
{
    QJsonObject body { { QStringLiteral("status"), QStringLiteral("error") },
        { QStringLiteral("message"), message } };
    if (!fieldErrors.isEmpty())
        body.insert(QStringLiteral("errors"), fieldErrors);
    return envelope(body, status);
}

HttpResponse failure(const ApiError &error)
{
    return failure(error.status, error.message, error.fieldErrors);
}

ApiError notFound(const QString &what)
{
    // e.g. notFound("Lead") gives status 404 with the message "Lead not found.".
    return { HttpStatus::NotFound, QStringLiteral("%1 not found.").arg(what), {} };
}

ApiError invalidField(const QString &field, const QString &message)
{
    // The field maps to a one-element array holding the same message, e.g. {"phone":["…"]}, with
    // status 422.
    return { HttpStatus::UnprocessableEntity, message,
        QJsonObject { { field, QJsonArray { message } } } };
}

} // namespace tavro::server
