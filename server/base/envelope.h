#pragma once

#include <QHttpServerResponder>
#include <QHttpServerResponse>
#include <QJsonObject>
#include <QString>

namespace tavro::server {

using HttpStatus = QHttpServerResponder::StatusCode;

// A refusal: the HTTP status and the message the desktop shows the agent. Optional per-field
// messages help anyone debugging a client.
struct ApiError {
    HttpStatus status = HttpStatus::UnprocessableEntity;
    QString message;
    QJsonObject fieldErrors;
};

// Every JSON answer is the envelope {status, message, data}.
QHttpServerResponse success(
    const QJsonObject &data, const QString &message = {}, HttpStatus status = HttpStatus::Ok);
// The same envelope around data already written as compact JSON object text.
QHttpServerResponse successWithData(const QByteArray &dataJson);
QHttpServerResponse failure(
    HttpStatus status, const QString &message, const QJsonObject &fieldErrors = {});
QHttpServerResponse failure(const ApiError &error);
QHttpServerResponse envelope(const QJsonObject &body, HttpStatus status);
QHttpServerResponse jsonBytesResponse(QByteArray body, HttpStatus status);
void addStandardHeaders(QHttpServerResponse &response);
QByteArray envelopeBytes(const QJsonObject &body);

ApiError notFound(const QString &what); // "<what> not found."
ApiError invalidField(const QString &field, const QString &message);

} // namespace tavro::server
