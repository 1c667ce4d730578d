/*
 * Blocking HTTP helper for server tests. Each verb sends a request to the base URL plus the path,
 * with an Accept: application/json header, the bearer token and any extra headers. `await` then
 * runs a local event loop until the reply finishes or a 60-second timer aborts it, and copies the
 * status, body, content type and error text into an ApiReply. `login` stores the token, so every
 * later call carries it until the next login.
 */
#include "api_client.h"

#include <QEventLoop>
#include <QHttpMultiPart>
#include <QJsonDocument>
#include <QNetworkReply>
#include <QTimer>

namespace tavro::test {

QJsonObject ApiReply::json() const
{
    // A body that is not a JSON object, or is not JSON at all, gives an empty object.
    return QJsonDocument::fromJson(body).object();
}

ApiClient::ApiClient(QString baseUrl) : _baseUrl(std::move(baseUrl)) { }

namespace {

ApiReply await(QNetworkReply *reply)
{
    QEventLoop loop;
    QTimer deadline;
    deadline.setSingleShot(true);
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    // Abort finishes the reply, which quits the loop, so a server that never answers costs at most
    // 60 seconds. The status is then 0.
    QObject::connect(&deadline, &QTimer::timeout, reply, &QNetworkReply::abort);
    deadline.start(60000);
    // A reply that is already finished will not signal again, so entering the loop would just wait
    // for the deadline.
    if (!reply->isFinished())
        loop.exec();
    ApiReply result;
    result.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    result.body = reply->readAll();
    result.contentType = reply->header(QNetworkRequest::ContentTypeHeader).toByteArray();
    if (reply->error() != QNetworkReply::NoError)
        result.networkError = reply->errorString();
    // The reply belongs to the network manager. deleteLater frees it, and any multipart attached
    // to it, once the event loop next runs.
    reply->deleteLater();
    return result;
}

} // namespace

void ApiClient::setHeader(const QByteArray &name, const QByteArray &value)
{
    // Replaces every earlier header of that name. An empty value only removes the header.
    _headers.removeIf([&](const auto &header) { return header.first == name; });
    if (!value.isEmpty())
        _headers.append({ name, value });
}

void ApiClient::addHeaders(QNetworkRequest &request) const
{
    // The token goes in first. A custom "Authorization" set with setHeader therefore overrides the
    // bearer header, because setRawHeader replaces an existing value.
    if (!_token.isEmpty())
        request.setRawHeader("Authorization", "Bearer " + _token.toUtf8());
    for (const auto &[name, value] : _headers)
        request.setRawHeader(name, value);
}

ApiReply ApiClient::send(const QByteArray &method, const QString &path, const QByteArray &body,
    const QByteArray &contentType)
{
    QNetworkRequest request(QUrl(_baseUrl + path));
    request.setRawHeader("Accept", "application/json");
    if (!contentType.isEmpty())
        request.setHeader(QNetworkRequest::ContentTypeHeader, contentType);
    addHeaders(request);
    return await(_network.sendCustomRequest(request, method, body));
}

ApiReply ApiClient::get(const QString &path)
{
    return send("GET", path, {}, {});
}

ApiReply ApiClient::post(const QString &path, const QJsonObject &body)
{
    return send("POST", path, QJsonDocument(body).toJson(QJsonDocument::Compact));
}

ApiReply ApiClient::put(const QString &path, const QJsonObject &body)
{
    return send("PUT", path, QJsonDocument(body).toJson(QJsonDocument::Compact));
}

ApiReply ApiClient::patch(const QString &path, const QJsonObject &body)
{
    return send("PATCH", path, QJsonDocument(body).toJson(QJsonDocument::Compact));
}

ApiReply ApiClient::del(const QString &path)
{
    return send("DELETE", path, {}, {});
}

ApiReply ApiClient::postMultipart(const QString &path, const QList<MultipartField> &fields)
{
    // Made on the heap and then given to the reply as its parent, so the parts stay alive for the
    // whole upload.
    auto *multipart = new QHttpMultiPart(QHttpMultiPart::FormDataType);
    for (const MultipartField &field : fields) {
        QHttpPart part;
        QString disposition = QStringLiteral("form-data; name=\"%1\"").arg(field.name);
        if (!field.fileName.isEmpty())
            disposition += QStringLiteral("; filename=\"%1\"").arg(field.fileName);
        part.setHeader(QNetworkRequest::ContentDispositionHeader, disposition);
        if (!field.contentType.isEmpty())
            part.setHeader(QNetworkRequest::ContentTypeHeader, field.contentType);
        part.setBody(field.value);
        multipart->append(part);
    }
    QNetworkRequest request(QUrl(_baseUrl + path));
    request.setRawHeader("Accept", "application/json");
    addHeaders(request);
    QNetworkReply *reply = _network.post(request, multipart);
    multipart->setParent(reply);
    return await(reply);
}

QString ApiClient::login(const QString &email, const QString &password)
{
    const ApiReply reply = post(QStringLiteral("/api/v1/auth/login"),
        { { QStringLiteral("email"), email }, { QStringLiteral("password"), password },
            { QStringLiteral("device_id"), QStringLiteral("WIN-DESKTOP-TAVRO") } });
    // A reply without a token leaves _token empty, so later requests send no Authorization header.
    _token = reply.data().value(QStringLiteral("token")).toString();
    return _token;
}

QJsonArray ApiClient::list(const QString &path, const QString &key)
{
    // A missing key, or one that is not an array, gives an empty array.
    return get(path).data().value(key).toArray();
}

} // namespace tavro::test
