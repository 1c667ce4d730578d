#pragma once

#include "core/http/direct_http_client.h"
#include "models/json_fields.h"

#include <QByteArray>
#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QString>
#include <optional>

// Reading the server's JSON answers: the small, strict steps every ApiService operation shares.
namespace tavro::api {

// The body as a JSON value; absent (with a description in *error) when it is not JSON at all.
std::optional<QJsonValue> parseJson(const QByteArray &body, QString *error);
// The body as a JSON object; absent when it is not JSON or not an object.
std::optional<QJsonObject> parseObject(const QByteArray &body, QString *error);

// value[key] when value is an object, undefined otherwise.
inline QJsonValue field(const QJsonValue &value, const QString &key)
{
    return value.isObject() ? value.toObject().value(key) : QJsonValue(QJsonValue::Undefined);
}

// The `status` of an envelope is "success".
bool isSuccess(const QJsonObject &answer);

// Copies of the elements of a list that must hold only objects; absent when it is not a list or
// one element is not an object.
std::optional<QList<QJsonObject>> objectList(const QJsonValue &value);

// The body of any answer as a JSON object, whatever its status; absent with *error describing a
// transport failure, a refusal that is not JSON by its status ("the server answered 502 Bad
// Gateway"), or an accepted answer whose body is not a JSON object.
std::optional<QJsonObject> answerObject(const HttpResponse &response, QString *error);

// The body of an answer with the accepted status, as a JSON object; absent for a transport
// failure, another status, or a body that is not a JSON object.
std::optional<QJsonObject> acceptedObject(const HttpResponse &response, int status = 200);

// The integer at data.<key> of an accepted answer: 0 when missing, absent when of another type.
std::optional<qint64> countIn(const QJsonObject &answer, const QString &key);

} // namespace tavro::api
