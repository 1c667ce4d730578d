#pragma once

#include <QByteArray>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QNetworkAccessManager>
#include <QNetworkRequest>
#include <QPair>
#include <QString>

namespace tavro::test {

struct ApiReply {
    int status = 0; // 0: no HTTP answer (connection failed, timed out)
    QByteArray body;
    QByteArray contentType;
    QString networkError;

    QJsonObject json() const;
    QJsonObject data() const { return json().value(QStringLiteral("data")).toObject(); }
    QString message() const { return json().value(QStringLiteral("message")).toString(); }
    QString envelopeStatus() const { return json().value(QStringLiteral("status")).toString(); }
};

struct MultipartField {
    QString name;
    QByteArray value;
    QString fileName; // set for file parts
    QByteArray contentType;
};

// A small blocking client for tests of the server: one request at a time, real HTTP on loopback.
class ApiClient {
public:
    explicit ApiClient(QString baseUrl);

    void setToken(const QString &token) { _token = token; }
    QString token() const { return _token; }
    // Sent with every later request (an Idempotency-Key, say); an empty value stops it.
    void setHeader(const QByteArray &name, const QByteArray &value);

    ApiReply get(const QString &path);
    ApiReply post(const QString &path, const QJsonObject &body = {});
    ApiReply put(const QString &path, const QJsonObject &body);
    ApiReply patch(const QString &path, const QJsonObject &body);
    ApiReply del(const QString &path);
    ApiReply send(const QByteArray &method, const QString &path, const QByteArray &body,
        const QByteArray &contentType = QByteArrayLiteral("application/json"));
    ApiReply postMultipart(const QString &path, const QList<MultipartField> &fields);

    // Signs in an account without OTP; returns the token (also kept for later requests).
    QString login(const QString &email, const QString &password);

    // Unwraps list payloads.
    QJsonArray list(const QString &path, const QString &key);

private:
    void addHeaders(QNetworkRequest &request) const;

    QNetworkAccessManager _network;
    QString _baseUrl;
    QString _token;
    QList<QPair<QByteArray, QByteArray>> _headers;
};

} // namespace tavro::test
