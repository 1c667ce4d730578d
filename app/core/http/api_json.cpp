/*
 * Turns HTTP responses into JSON values, with any failure described in words. parseJson reads any
 * top-level value, parseObject narrows it to an object, and answerObject and acceptedObject add
 * the transport and status checks on top. failureText words a failed response for the agent, and
 * countIn reads an integer from the answer's data object.
 */
#include "core/http/api_json.h"

#include "core/http/loaded.h"

#include <QJsonDocument>
#include <QJsonParseError>

namespace tavro::api {

std::optional<QJsonValue> parseJson(const QByteArray &body, QString *error)
{
    // QJsonDocument only takes objects and arrays at the top; a bare value is wrapped to be read.
    QJsonParseError parseError;
    // Wrapping lets a bare value parse: a body of 42 becomes [42], one element. A body of "1,2"
    // gives two elements and is refused as more than one value. An empty body gives [] with no
    // parse error, and so falls to the "empty" message.
    const QJsonDocument doc = QJsonDocument::fromJson("[" + body + "]", &parseError);
    if (parseError.error != QJsonParseError::NoError || doc.array().size() != 1) {
        if (error) {
            *error = body.trimmed().isEmpty()
                ? QStringLiteral("the server's answer is empty")
                : QStringLiteral("the server's answer is not JSON (%1)")
                      .arg(parseError.error != QJsonParseError::NoError
                              ? parseError.errorString()
                              : QStringLiteral("more than one value"));
        }
        return std::nullopt;
    }
    return doc.array().first();
}

std::optional<QJsonObject> parseObject(const QByteArray &body, QString *error)
{
    const std::optional<QJsonValue> value = parseJson(body, error);
    if (!value)
        return std::nullopt;
    if (!value->isObject()) {
        if (error)
            *error = QStringLiteral("the server's answer is not a JSON object");
        return std::nullopt;
    }
    return value->toObject();
}

bool isSuccess(const QJsonObject &answer)
{
    return answer.value(QStringLiteral("status")).toString() == QLatin1String("success");
}

std::optional<QList<QJsonObject>> objectList(const QJsonValue &value)
{
    if (!value.isArray())
        return std::nullopt;
    QList<QJsonObject> out;
    const QJsonArray array = value.toArray();
    out.reserve(array.size());
    for (const QJsonValue &element : array) {
        // One element that is not an object refuses the whole list; no partial list is returned.
        if (!element.isObject())
            return std::nullopt;
        out.append(element.toObject());
    }
    return out;
}

std::optional<QJsonObject> answerObject(const HttpResponse &response, QString *error)
{
    if (response.failed()) {
        if (error)
            *error = response.error;
        return std::nullopt;
    }
    // parseObject has already written its own error text; for a status outside 2xx, it is replaced
    // by the status. A JSON object with a refusing status is still returned.
    std::optional<QJsonObject> answer = parseObject(response.body, error);
    // A refusal that is not the server's JSON comes from something in front of it (a proxy's
    // "502 Bad Gateway" page): its status says more than why its HTML is not JSON.
    const bool accepted = response.statusCode >= 200 && response.statusCode < 300;
    if (!answer && !accepted && error) {
        *error = QStringLiteral("the server answered %1")
                     .arg(DirectHttpClient::statusText(response.statusCode, response.reasonPhrase));
    }
    return answer;
}

std::optional<QJsonObject> acceptedObject(const HttpResponse &response, int status)
{
    // The status must match exactly: with the default 200, a 201 is refused, and any parse error
    // text is discarded.
    if (response.failed() || response.statusCode != status)
        return std::nullopt;
    return parseObject(response.body, nullptr);
}

QString failureText(const HttpResponse &response)
{
    if (response.failed()) {
        const QString &error = response.error;
        // Each case matches the start or part of the client's error text, so it depends on that
        // wording; any other failure gets the general sentence.
        if (error.startsWith(QLatin1String("could not connect")))
            return QStringLiteral("The server could not be reached.");
        if (error.startsWith(QLatin1String("no answer from the server")))
            return QStringLiteral("The server did not answer in time.");
        if (error.contains(QLatin1String("larger than")))
            return QStringLiteral("The server's answer was too large.");
        return QStringLiteral("The connection to the server failed.");
    }
    const int status = response.statusCode;
    // 401 and 403 are tested before the 5xx range; a 200 that reaches the end had a body that
    // could not be read.
    if (status == 401 || status == 403)
        return QStringLiteral("The server refused the request (HTTP %1).").arg(status);
    if (status >= 500)
        return QStringLiteral("The server had a problem (HTTP %1).").arg(status);
    if (status != 200)
        return QStringLiteral("The server answered with HTTP %1.").arg(status);
    return kUnreadableAnswer;
}

std::optional<qint64> countIn(const QJsonObject &answer, const QString &key)
{
    const QJsonValue value = field(answer.value(QStringLiteral("data")), key);
    if (!isPresent(value))
        return 0;
    return jsonInteger(value);
}

} // namespace tavro::api
