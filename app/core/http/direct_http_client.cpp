/*
 * Runs each HTTP call as a loop of single exchanges: send() checks whether plain http may be used,
 * awaits _exchange() for one request and answer, then decides whether to follow a redirect and
 * what the next hop may carry. _exchange() builds the QNetworkRequest, picks the Qt verb, and
 * attaches a ReplyWatch to the reply; the watch enforces the connect limit, the deadline and the
 * body size, and gathers the body. After the reply finishes, the watch's abort reason or Qt's
 * error becomes the response error; otherwise the status, headers and body are filled in. The TLS
 * configuration is built on the first https request and cached until reloadTrustedCertificates()
 * resets it; s_timeScale stretches or shrinks every limit for the whole process.
 */
#include "core/http/direct_http_client.h"

#include <QCoro/QCoroNetworkReply>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QHostAddress>
#include <QHttpMultiPart>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QSslCertificate>
#include <QTimer>

namespace tavro {

namespace {

// Read by scaled() and by send() when it turns elapsed time back into unscaled milliseconds;
// setTimeScaleForTests() replaces a zero or negative scale with 1.0.
double s_timeScale = 1.0;

// Which limit ended the reply; None means the reply finished on its own, and _exchange() gives
// each other value its own message.
enum class Abort { None, Connect, Deadline, TooLarge };

// Lives as a child of the reply, so that it goes with the reply and never outlives what its
// connections point at. Aborts are queued: an abort inside a signal would finish the reply, and
// with it resume the waiting coroutine, while the emitting timer is still on the stack.
class ReplyWatch : public QObject {
public:
    // The connect timer runs from construction and is stopped by the first sign that the
    // connection is open: requestSent, encrypted, bytes uploaded, headers or body data.
    ReplyWatch(QNetworkReply *reply, const HttpRequest &request)
        : QObject(reply), _reply(reply), _maxBody(request.maxBodyBytes)
    {
        _connectTimer.setSingleShot(true);
        _connectTimer.setTimerType(Qt::PreciseTimer);
        // Scaled like every limit: at scale 0.01 the 10000 ms connect limit becomes 100 ms.
        _connectTimer.setInterval(DirectHttpClient::scaled(DirectHttpClient::kConnectLimit));
        connect(&_connectTimer, &QTimer::timeout, this, [this] { stop(Abort::Connect); });
        _connectTimer.start();
        // A queued request gets its own connect limit once its socket starts connecting.
        connect(reply, &QNetworkReply::socketStartedConnecting, this,
            [this] { _connectTimer.start(); });
        connect(reply, &QNetworkReply::requestSent, this, [this] { _connectTimer.stop(); });
        connect(reply, &QNetworkReply::encrypted, this, [this] { _connectTimer.stop(); });
        // A report of zero bytes sent says nothing about the connection, so only real upload
        // progress ends the connect limit.
        connect(reply, &QNetworkReply::uploadProgress, this, [this](qint64 sent, qint64) {
            if (sent > 0)
                _connectTimer.stop();
        });

        // With a zero deadline the deadline timer is never started, so the only time limits are
        // the connect limit and the idle limit.
        if (request.deadline.count() > 0) {
            _deadlineTimer.setSingleShot(true);
            _deadlineTimer.setTimerType(Qt::PreciseTimer);
            _deadlineTimer.setInterval(DirectHttpClient::scaled(request.deadline));
            connect(&_deadlineTimer, &QTimer::timeout, this, [this] { stop(Abort::Deadline); });
            _deadlineTimer.start();
        }
        // Copied into the lambda because `request` is a reference that the later signal cannot
        // rely on.
        const bool endsAtHeaders = request.deadlineEndsAtHeaders;
        connect(reply, &QNetworkReply::metaDataChanged, this, [this, endsAtHeaders] {
            _connectTimer.stop();
            // The deadline ends only once a status code has arrived; metadata without a status
            // leaves it running.
            if (endsAtHeaders
                && _reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid())
                _deadlineTimer.stop();
            // A declared Content-Length over the limit aborts before any body is read: with the
            // default 16 MiB (16777216 bytes), a length of 20000000 gives TooLarge. Without the
            // header, drain() enforces the limit as the data arrives.
            const QVariant length = _reply->header(QNetworkRequest::ContentLengthHeader);
            if (length.isValid() && length.toLongLong() > _maxBody)
                stop(Abort::TooLarge);
        });
        connect(reply, &QNetworkReply::readyRead, this, [this] {
            _connectTimer.stop();
            drain();
        });
    }

    // Called on every readyRead and once more by _exchange() after the reply finishes, to pick up
    // bytes still waiting. After an abort it reads nothing more, so a body dropped for size is not
    // rebuilt.
    void drain()
    {
        if (_abort != Abort::None)
            return;
        _body += _reply->readAll();
        if (_body.size() > _maxBody) {
            // Cleared at once so that an oversized answer is not kept in memory until the reply
            // goes.
            _body.clear();
            stop(Abort::TooLarge);
        }
    }

    Abort abort() const { return _abort; }
    // Moves the body out and leaves the watch empty, so the body is held in one place only.
    QByteArray takeBody() { return std::exchange(_body, {}); }

private:
    // The first reason wins. A reply that has already finished is not marked, so its own result
    // stands.
    void stop(Abort why)
    {
        if (_abort != Abort::None || _reply->isFinished())
            return;
        _abort = why;
        _connectTimer.stop();
        _deadlineTimer.stop();
        QMetaObject::invokeMethod(_reply, &QNetworkReply::abort, Qt::QueuedConnection);
    }

    QNetworkReply *_reply;
    qint64 _maxBody;
    QTimer _connectTimer;
    QTimer _deadlineTimer;
    QByteArray _body;
    Abort _abort = Abort::None;
};

// Formats milliseconds as seconds with up to four significant digits: 10000 gives "10", 1500 gives
// "1.5", 123456 gives "123.5".
QString seconds(std::chrono::milliseconds limit)
{
    return QString::number(limit.count() / 1000.0, 'g', 4);
}

// An HTTP status with its own error code (404, 500, ...) is still an answer; anything below the
// content-error range, or a protocol breakdown, means no usable answer arrived.
bool isTransportError(QNetworkReply::NetworkError error, const QVariant &status)
{
    if (error == QNetworkReply::NoError)
        return false;
    // Without a status code nothing was answered, whatever the error.
    if (!status.isValid())
        return true;
    // In Qt's numbering, the codes below ContentAccessDenied are the connection, TLS and proxy
    // groups. A 404 or 500 comes with a content or server code and counts as an answer.
    return error < QNetworkReply::ContentAccessDenied || error == QNetworkReply::ProtocolFailure;
}

// Checked as hop + 1 in send(): at most five requests go out, and a redirect in answer to the
// fifth ends the call with a failure.
constexpr int kMaxRedirects = 5;

// Other 3xx answers, such as 300 or 304, are returned as they are, with their Location.
bool isRedirect(int status)
{
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

bool sameOrigin(const QUrl &a, const QUrl &b)
{
    const auto port = [](const QUrl &url) {
        return url.port(url.scheme().toLower() == QLatin1String("https") ? 443 : 80);
    };
    return a.scheme().compare(b.scheme(), Qt::CaseInsensitive) == 0
        && a.host().compare(b.host(), Qt::CaseInsensitive) == 0 && port(a) == port(b);
}

// Removes every Authorization and Cookie header, in any letter case; all other headers stay.
void stripCredentials(HttpHeaders &headers)
{
    headers.removeIf([](const QPair<QByteArray, QByteArray> &header) {
        return header.first.compare("Authorization", Qt::CaseInsensitive) == 0
            || header.first.compare("Cookie", Qt::CaseInsensitive) == 0;
    });
}

// Used when a redirect turns the request into one without a body; a stale Content-Length would
// describe a body that is no longer sent.
void dropBodyHeaders(HttpHeaders &headers)
{
    headers.removeIf([](const QPair<QByteArray, QByteArray> &header) {
        return header.first.compare("Content-Type", Qt::CaseInsensitive) == 0
            || header.first.compare("Content-Length", Qt::CaseInsensitive) == 0;
    });
}

// The status code stays 0, so answered() reports such a failure as 0.
HttpResponse failure(const QString &error)
{
    HttpResponse response;
    response.error = error;
    return response;
}

bool isLoopback(const QString &host)
{
    if (host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0
        || host.endsWith(QLatin1String(".localhost"), Qt::CaseInsensitive))
        return true;
    const QHostAddress address(host);
    return !address.isNull() && address.isLoopback();
}

// The reason phrase is the server's (or a proxy's) own text: kept to printable ASCII and a line's
// length before it reaches an error message.
QString cleanReason(const QByteArray &reason)
{
    // Takes at most 80 bytes, turns control and non-ASCII bytes into spaces, then collapses runs
    // of spaces: "Bad\r\nGateway" becomes "Bad Gateway".
    QString out;
    for (const char c : reason.left(80))
        out += c >= 0x20 && c < 0x7f ? QLatin1Char(c) : QLatin1Char(' ');
    return out.simplified();
}

// The fallback when the server sent no reason phrase; codes not listed give an empty string, so
// statusText() shows the number alone.
QString usualReason(int statusCode)
{
    switch (statusCode) {
    case 400:
        return QStringLiteral("Bad Request");
    case 401:
        return QStringLiteral("Unauthorized");
    case 403:
        return QStringLiteral("Forbidden");
    case 404:
        return QStringLiteral("Not Found");
    case 405:
        return QStringLiteral("Method Not Allowed");
    case 408:
        return QStringLiteral("Request Timeout");
    case 413:
        return QStringLiteral("Content Too Large");
    case 429:
        return QStringLiteral("Too Many Requests");
    case 500:
        return QStringLiteral("Internal Server Error");
    case 501:
        return QStringLiteral("Not Implemented");
    case 502:
        return QStringLiteral("Bad Gateway");
    case 503:
        return QStringLiteral("Service Unavailable");
    case 504:
        return QStringLiteral("Gateway Timeout");
    default:
        return QString();
    }
}

} // namespace

// _manager is set before the body runs, so reloadTrustedCertificates() also clears the (empty)
// connection cache of the new manager.
DirectHttpClient::DirectHttpClient(QObject *parent)
    : QObject(parent), _manager(new QNetworkAccessManager(this))
{
    reloadTrustedCertificates();
}

DirectHttpClient::~DirectHttpClient() = default;

std::optional<QString> DirectHttpClient::plainHttpRefusal(const QUrl &url)
{
    if (url.scheme().compare(QLatin1String("http"), Qt::CaseInsensitive) != 0
        || isLoopback(url.host()) || qEnvironmentVariable(kAllowInsecureHttpVariable) == u"1")
        return std::nullopt;
    QUrl secure = url.adjusted(QUrl::RemoveQuery | QUrl::RemoveFragment | QUrl::RemoveUserInfo);
    secure.setScheme(QStringLiteral("https"));
    if (secure.port() == 80)
        secure.setPort(-1);
    QString https = secure.toString(QUrl::FullyEncoded);
    while (https.endsWith(QLatin1Char('/')))
        https.chop(1);
    return QStringLiteral("%1 is plain http to another machine, so the password and session token "
                          "would cross the network unencrypted. Use %2 (or set %3=1 to allow "
                          "plain http)")
        .arg(url.adjusted(QUrl::RemovePath | QUrl::RemoveQuery | QUrl::RemoveFragment
                    | QUrl::RemoveUserInfo)
                 .toString(),
            https, QLatin1String(kAllowInsecureHttpVariable));
}

// (502, "") gives "502 Bad Gateway", (404, "Nope") gives "404 Nope", and (599, "") gives "599".
QString DirectHttpClient::statusText(int statusCode, const QByteArray &reasonPhrase)
{
    QString reason = cleanReason(reasonPhrase);
    if (reason.isEmpty())
        reason = usualReason(statusCode);
    return reason.isEmpty() ? QString::number(statusCode)
                            : QString::number(statusCode) + QLatin1Char(' ') + reason;
}

// Resets the cached TLS settings so that the next https request rebuilds them. The bundle is
// checked here only to set _trustProblem; an unset variable means only the system CAs are used,
// and no problem is reported.
void DirectHttpClient::reloadTrustedCertificates()
{
    _caBundle = qEnvironmentVariable(kCaBundleVariable);
    _ssl.reset();
    _trustProblem.reset();
    // A connection kept open was verified against the old trust; none may carry on under the new.
    if (_manager)
        _manager->clearConnectionCache();
    if (_caBundle.isEmpty())
        return;
    const QString named
        = QStringLiteral("%1 names %2, which ").arg(QLatin1String(kCaBundleVariable), _caBundle);
    const QFileInfo info(_caBundle);
    QFile file(_caBundle);
    // The checks run in order, and the first failure is the one reported; a directory counts as
    // "cannot be read".
    if (!info.exists())
        _trustProblem = named + QStringLiteral("does not exist");
    else if (!info.isFile() || !file.open(QIODevice::ReadOnly))
        _trustProblem = named + QStringLiteral("cannot be read");
    else if (QSslCertificate::fromDevice(&file, QSsl::Pem).isEmpty())
        _trustProblem = named + QStringLiteral("holds no PEM certificate");
}

QSslConfiguration DirectHttpClient::sslConfiguration()
{
    // Cached after the first build until reloadTrustedCertificates() resets it.
    if (_ssl)
        return *_ssl;
    QSslConfiguration config = QSslConfiguration::defaultConfiguration();
    // A bundle with no readable certificate leaves the default configuration unchanged;
    // _trustProblem then explains why.
    if (!_caBundle.isEmpty()) {
        const QList<QSslCertificate> extra = QSslCertificate::fromPath(_caBundle, QSsl::Pem);
        // Setting a CA list switches off the on-demand loading of the system store, so the system
        // certificates are listed explicitly and the bundle is added to them, never in their place.
        if (!extra.isEmpty())
            config.setCaCertificates(QSslConfiguration::systemCaCertificates() + extra);
    }
    _ssl = config;
    return config;
}

void DirectHttpClient::setTimeScaleForTests(double scale)
{
    s_timeScale = scale > 0 ? scale : 1.0;
}

std::chrono::milliseconds DirectHttpClient::scaled(std::chrono::milliseconds limit)
{
    // Rounds, with a floor of 1 ms: 10000 ms at a scale of 0.00001 would round to 0, which as a
    // timer interval or transfer timeout would no longer be the intended limit.
    return std::chrono::milliseconds(qMax<qint64>(1, qRound64(limit.count() * s_timeScale)));
}

QCoro::Task<HttpResponse> DirectHttpClient::get(
    QUrl url, HttpHeaders headers, std::chrono::milliseconds deadline)
{
    // Each verb fills the first six fields of HttpRequest; deadlineEndsAtHeaders stays false and
    // maxBodyBytes keeps its 16 MiB default.
    return send({ "GET", url, headers, std::nullopt, nullptr, deadline });
}

QCoro::Task<HttpResponse> DirectHttpClient::post(QUrl url, HttpHeaders headers,
    std::optional<QByteArray> body, std::chrono::milliseconds deadline)
{
    return send({ "POST", url, headers, body, nullptr, deadline });
}

QCoro::Task<HttpResponse> DirectHttpClient::put(QUrl url, HttpHeaders headers,
    std::optional<QByteArray> body, std::chrono::milliseconds deadline)
{
    return send({ "PUT", url, headers, body, nullptr, deadline });
}

QCoro::Task<HttpResponse> DirectHttpClient::patch(QUrl url, HttpHeaders headers,
    std::optional<QByteArray> body, std::chrono::milliseconds deadline)
{
    return send({ "PATCH", url, headers, body, nullptr, deadline });
}

QCoro::Task<HttpResponse> DirectHttpClient::del(
    QUrl url, HttpHeaders headers, std::chrono::milliseconds deadline)
{
    return send({ "DELETE", url, headers, std::nullopt, nullptr, deadline });
}

// One request and its answer, with no redirect handling. It turns every outcome, including
// exceptions, into an HttpResponse. It owns request.multipart until the form is handed to the
// reply; if an exception comes first, the cleanup below deletes it.
QCoro::Task<HttpResponse> DirectHttpClient::_exchange(HttpRequest request)
{
    HttpResponse response;
    QPointer<QNetworkReply> reply;
    try {
        // Set on each hop, so after redirects it holds the last hop's address and the deadline
        // that remained.
        _lastSent = SentRequest { request.method, request.url, request.deadline,
            request.deadlineEndsAtHeaders };
        QNetworkRequest req(request.url);
        bool hasUserAgent = false;
        for (const auto &[name, value] : std::as_const(request.headers)) {
            req.setRawHeader(name, value);
            hasUserAgent = hasUserAgent || name.compare("User-Agent", Qt::CaseInsensitive) == 0;
        }
        // A User-Agent supplied by the caller, in any letter case, replaces the fixed one.
        if (!hasUserAgent)
            req.setRawHeader("User-Agent", kUserAgent);
        // Redirects are followed in send(), which decides what each hop may carry.
        req.setAttribute(
            QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
        // The idle limit (90 s unscaled) applies even when the call has no deadline.
        req.setTransferTimeout(int(scaled(kIdleLimit).count()));
        // The connect limit ends when Qt reports the request as sent; its HTTP/1.1 handler does so
        // on every connection, reused or new, which its HTTP/2 handler cannot be relied on for.
        req.setAttribute(QNetworkRequest::Http2AllowedAttribute, false);
        if (request.url.scheme() == QLatin1String("https"))
            req.setSslConfiguration(sslConfiguration());

        if (request.multipart) {
            reply = _manager->sendCustomRequest(req, request.method, request.multipart);
            // Reparented so that the form is deleted with the reply.
            request.multipart->setParent(reply);
        } else if (request.method == "GET") {
            reply = _manager->get(req);
        } else if (request.method == "DELETE" && !request.body) {
            reply = _manager->deleteResource(req);
        } else if (request.body.value_or(QByteArray()).isEmpty()) {
            // Qt never reports an empty upload as sent, which would look like a connection that
            // never opened; without upload data the request is reported like any other.
            req.setHeader(QNetworkRequest::ContentLengthHeader, 0);
            reply = _manager->sendCustomRequest(req, request.method);
        } else {
            reply = _manager->sendCustomRequest(req, request.method, *request.body);
        }
        request.multipart = nullptr;

        // A child of the reply, so the deleteLater below also removes the watch and its timers.
        auto *watch = new ReplyWatch(reply, request);
        // Resumes when the reply finishes. The QPointer becomes null if the reply is destroyed
        // while waiting.
        co_await reply.data();
        if (!reply) {
            response.error = QStringLiteral("the request was cancelled");
            co_return response;
        }
        // Bytes that arrived with the finish have not been read by any readyRead yet.
        watch->drain();

        const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        switch (watch->abort()) {
        case Abort::Connect:
            response.error = QStringLiteral("could not connect to %1 within %2 seconds")
                                 .arg(request.url.host(), seconds(kConnectLimit));
            break;
        case Abort::Deadline:
            response.error = QStringLiteral("no answer from the server within %1 seconds")
                                 .arg(seconds(request.deadline));
            break;
        case Abort::TooLarge:
            // With the default limit, 16777216 / 1048576 gives "larger than 16 MB".
            response.error = QStringLiteral("the server's answer is larger than %1 MB")
                                 .arg(request.maxBodyBytes / (1024 * 1024));
            break;
        case Abort::None:
            // Without an abort, an HTTP answer, 4xx and 5xx included, fills in the response
            // fields; only a transport error gives error text.
            if (isTransportError(reply->error(), status)) {
                response.error = reply->errorString();
            } else {
                response.statusCode = status.toInt();
                response.reasonPhrase
                    = reply->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toByteArray();
                response.contentType = reply->rawHeader("Content-Type");
                response.location = reply->rawHeader("Location");
                response.body = watch->takeBody();
            }
            break;
        }
    } catch (const std::exception &e) {
        // Reset so that fields filled before the exception do not go out next to the error.
        response = HttpResponse {};
        response.error = QString::fromLocal8Bit(e.what());
    } catch (...) {
        response = HttpResponse {};
        response.error = QStringLiteral("unexpected failure while sending the request");
    }
    if (request.multipart)
        delete request.multipart;
    if (reply) {
        // Only a reply left running by an exception is still unfinished here.
        if (!reply->isFinished())
            reply->abort();
        reply->deleteLater();
    }
    // Without the private CA an https server signed by it fails the handshake; the reason is the
    // bundle, which the TLS error alone does not name.
    if (response.failed() && _trustProblem
        && request.url.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0)
        response.error += QStringLiteral(" (%1)").arg(*_trustProblem);
    co_return response;
}

QCoro::Task<HttpResponse> DirectHttpClient::send(HttpRequest request)
{
    // If the client is destroyed during an await, the loop returns without touching members or
    // emitting answered().
    QPointer<DirectHttpClient> self(this);
    const QUrl first = request.url;
    QElapsedTimer clock;
    clock.start();
    const bool followable = request.multipart == nullptr; // a form is sent once
    HttpResponse response;
    for (int hop = 0;; ++hop) {
        if (const std::optional<QString> refusal = plainHttpRefusal(request.url)) {
            // A form can only be present here on the first hop, since a multipart request never
            // goes round the loop again; having never reached _exchange(), it is deleted here.
            delete request.multipart; // only the first hop can carry one
            response = failure(*refusal);
            break;
        }
        response = co_await _exchange(request);
        if (!self)
            co_return response;
        if (response.failed() || !followable || !isRedirect(response.statusCode)
            || response.location.isEmpty())
            break;
        const QUrl next = request.url.resolved(QUrl::fromEncoded(response.location));
        const QString scheme = next.scheme().toLower();
        if (!next.isValid()
            || (scheme != QLatin1String("http") && scheme != QLatin1String("https"))) {
            response = failure(QStringLiteral("the server redirected to an unusable address"));
            break;
        }
        // Once on https, a hop back to plain http would show the request to the whole path.
        if (request.url.scheme().toLower() == QLatin1String("https")
            && scheme == QLatin1String("http")) {
            response = failure(QStringLiteral("the server redirected from https to plain http"));
            break;
        }
        if (hop + 1 >= kMaxRedirects) {
            response = failure(
                QStringLiteral("the server redirected more than %1 times").arg(kMaxRedirects));
            break;
        }
        // Credentials are for the server they were issued by; another origin gets none, and a
        // hop back does not get them again.
        if (!sameOrigin(next, first))
            stripCredentials(request.headers);
        // A 303 always drops the body and becomes GET (HEAD stays HEAD); a 301 or 302 does so only
        // for POST. A 307 or 308, or a PUT answered with 302, keeps the method and the body.
        if (response.statusCode == 303
            || ((response.statusCode == 301 || response.statusCode == 302)
                && request.method == "POST")) {
            request.method = request.method == "HEAD" ? QByteArray("HEAD") : QByteArray("GET");
            request.body.reset();
            dropBodyHeaders(request.headers);
        }
        request.url = next;
        if (request.deadline.count() > 0) {
            // One limit for the whole request, hops included.
            const auto spent = std::chrono::milliseconds(qRound64(clock.elapsed() / s_timeScale));
            if (spent >= request.deadline) {
                response = failure(QStringLiteral("no answer from the server within %1 seconds")
                                       .arg(seconds(request.deadline)));
                break;
            }
            request.deadline -= spent;
            clock.restart();
        }
    }
    // Emitted once per send, with the first address; a failure reports 0.
    emit answered(first, response.failed() ? 0 : response.statusCode);
    co_return response;
}

} // namespace tavro
