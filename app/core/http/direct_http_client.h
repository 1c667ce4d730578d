#pragma once

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QList>
#include <QObject>
#include <QPair>
#include <QPointer>
#include <QSslConfiguration>
#include <QString>
#include <QUrl>
#include <chrono>
#include <optional>

class QHttpMultiPart;
class QNetworkAccessManager;
class QNetworkReply;

namespace tavro {

using HttpHeaders = QList<QPair<QByteArray, QByteArray>>;

struct HttpRequest {
    QByteArray method = "GET";
    QUrl url;
    HttpHeaders headers;
    // Sent as is; nothing is sent when the request has neither body nor multipart.
    std::optional<QByteArray> body;
    // Multipart form; the client takes ownership and frees it with the reply.
    QHttpMultiPart *multipart = nullptr;
    // Whole-request limit; zero means the call has none and only the connect limit applies.
    std::chrono::milliseconds deadline { 0 };
    // Uploads: the limit covers sending and the response headers, the body is then read freely.
    bool deadlineEndsAtHeaders = false;
    qint64 maxBodyBytes = 16 * 1024 * 1024;
};

struct HttpResponse {
    int statusCode = 0; // 0 when no HTTP answer arrived
    QByteArray contentType; // as the server sent it
    QByteArray reasonPhrase; // the words after the status code ("Bad Gateway"), as sent
    QByteArray body;
    QString error; // transport failure (refused, time limit, cut, too large); empty otherwise
    QByteArray location; // the Location header of a redirect that was not followed

    bool failed() const { return !error.isEmpty(); }
};

// The program's only HTTP client: one QNetworkAccessManager, the fixed User-Agent on every request,
// a connect limit for every connection and a whole-request deadline per call. Certificate checking
// always stays on; private CAs are added to the system ones through TAVRO_CA_CERTS. Plain http goes
// only to this machine (loopback) unless TAVRO_ALLOW_INSECURE_HTTP is "1": elsewhere it would
// carry the agent's password and token in clear.
class DirectHttpClient : public QObject {
    Q_OBJECT
public:
    static constexpr const char *kUserAgent = "TAVRO-Desktop-CRM/1.0";
    static constexpr std::chrono::milliseconds kConnectLimit { 10000 };
    // A safety net under every request, longer than any deadline: a connection on which nothing
    // moves for this long is given up even for calls that have no deadline of their own.
    static constexpr std::chrono::milliseconds kIdleLimit { 90000 };
    static constexpr const char *kAllowInsecureHttpVariable = "TAVRO_ALLOW_INSECURE_HTTP";
    static constexpr const char *kCaBundleVariable = "TAVRO_CA_CERTS";

    // Why a request to this address is not sent (plain http to another machine without the
    // opt-in), naming the https form; nothing when it may be sent.
    static std::optional<QString> plainHttpRefusal(const QUrl &url);
    // "502 Bad Gateway": the status code with the server's reason phrase, or the usual one when
    // the server sent none.
    static QString statusText(int statusCode, const QByteArray &reasonPhrase = {});

    explicit DirectHttpClient(QObject *parent = nullptr);
    ~DirectHttpClient() override;

    QCoro::Task<HttpResponse> get(
        QUrl url, HttpHeaders headers, std::chrono::milliseconds deadline);
    QCoro::Task<HttpResponse> post(QUrl url, HttpHeaders headers, std::optional<QByteArray> body,
        std::chrono::milliseconds deadline);
    QCoro::Task<HttpResponse> put(QUrl url, HttpHeaders headers, std::optional<QByteArray> body,
        std::chrono::milliseconds deadline);
    QCoro::Task<HttpResponse> patch(QUrl url, HttpHeaders headers, std::optional<QByteArray> body,
        std::chrono::milliseconds deadline);
    QCoro::Task<HttpResponse> del(
        QUrl url, HttpHeaders headers, std::chrono::milliseconds deadline);
    // Every request goes through here; adds the User-Agent when the request has none. Redirects
    // (at most five) are followed to any http(s) address but never from https to plain http;
    // a hop to another origin drops Authorization and Cookie. A multipart form is not resent.
    QCoro::Task<HttpResponse> send(HttpRequest request);

    // What the last request asked of the client, for diagnostics and tests: which deadline a call
    // runs under is otherwise only visible by waiting for it.
    struct SentRequest {
        QByteArray method;
        QUrl url;
        std::chrono::milliseconds deadline { 0 };
        bool deadlineEndsAtHeaders = false;
    };
    std::optional<SentRequest> lastSent() const { return _lastSent; }

    QNetworkAccessManager *manager() const { return _manager; }
    // The TLS settings every https request uses: the system CAs plus those of TAVRO_CA_CERTS.
    QSslConfiguration sslConfiguration();
    // Re-reads TAVRO_CA_CERTS; the certificates are loaded on the next https request.
    void reloadTrustedCertificates();
    // Why the bundle TAVRO_CA_CERTS names adds nothing (missing, unreadable, no certificate in
    // it); nothing when it is unset or usable. A failed https request carries this in its error.
    std::optional<QString> trustStoreProblem() const { return _trustProblem; }

    // Test-only: multiplies every limit (connect, deadline, idle) so that time-limit tests run in
    // milliseconds while keeping the ratios between calls. Production code never calls it.
    static void setTimeScaleForTests(double scale);
    static std::chrono::milliseconds scaled(std::chrono::milliseconds limit);

signals:
    // After every send: the address first asked and the final HTTP status, 0 when no answer came.
    void answered(const QUrl &url, int statusCode);

private:
    QCoro::Task<HttpResponse> _exchange(HttpRequest request);

    QNetworkAccessManager *_manager = nullptr;
    // Built on the first https request: loading the TLS back-end and the system store costs
    // megabytes that a plain-http session (a local server) never needs.
    std::optional<QSslConfiguration> _ssl;
    QString _caBundle;
    std::optional<QString> _trustProblem;
    std::optional<SentRequest> _lastSent;
};

} // namespace tavro
