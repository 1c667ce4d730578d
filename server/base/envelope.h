#pragma once

#include "http/http_message.h"

#include <QJsonObject>
#include <QString>

namespace tavro::server {

// A refusal: the HTTP status and the message the desktop shows the agent. Optional per-field
// messages help anyone debugging a client.
struct ApiError {
    HttpStatus status = HttpStatus::UnprocessableEntity;
    QString message;
    QJsonObject fieldErrors;
};

// Every JSON answer is the envelope {status, message, data}.
HttpResponse success(
    const QJsonObject &data, const QString &message = {}, HttpStatus status = HttpStatus::Ok);
// The same envelope around data already written as compact JSON object text.
HttpResponse successWithData(const QByteArray &dataJson);
HttpResponse failure(
    HttpStatus status, const QString &message, const QJsonObject &fieldErrors = {});
HttpResponse failure(const ApiError &error);
HttpResponse envelope(const QJsonObject &body, HttpStatus status);
HttpResponse jsonBytesResponse(QByteArray body, HttpStatus status);
void addStandardHeaders(HttpResponse &response);
QByteArray envelopeBytes(const QJsonObject &body);

ApiError notFound(const QString &what); // "<what> not found."
ApiError invalidField(const QString &field, const QString &message);

} // namespace tavro::server
