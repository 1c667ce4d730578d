/*
 * Runs the service's own dealings with the CRM server: the singleton and its settings, request and
 * header building, the signed-in agent's outbox, permissions, the ping and the watch over every
 * answer. _init must run before any request, as it creates the HTTP client and the outbox. Every
 * client answer passes through _noteAnswer, which tracks reachability (letting the outbox retry
 * when the server answers again) and turns a 401 on a call carrying the token, outside the auth
 * paths, into one identity check. That check ends the session only when /auth/me also answers 401
 * for the same token: the outbox closes, token and user are cleared, the session file is removed
 * and sessionEnded is emitted.
 */
#include "core/api/api_service.h"

#include "core/base/debug_log.h"
#include "core/base/private_folder.h"
#include "core/http/api_json.h"
#include "core/outbox/outbox_request.h"
#include "core/outbox/outbox_rules.h"
#include "core/session/session_service.h"

#include <QDebug>
#include <QFileInfo>
#include <QPointer>

#ifndef TAVRO_DEFAULT_BASE_URL
// Used only when the build does not define it and TAVRO_API_BASE_URL is unset or blank.
#define TAVRO_DEFAULT_BASE_URL "https://crm.tavro.example"
#endif

namespace tavro {

namespace {

using namespace std::chrono_literals;

constexpr auto kPingLimit = 6s;

QString configuredBaseUrl()
{
    QString url = qEnvironmentVariable("TAVRO_API_BASE_URL").trimmed();
    if (url.isEmpty())
        url = QStringLiteral(TAVRO_DEFAULT_BASE_URL);
    while (url.endsWith(QLatin1Char('/')))
        url.chop(1);
    return url;
}

// Status 0 marks a failure with no HTTP status behind it.
QVariantMap pingFailure(int status, const QString &error)
{
    return { { QStringLiteral("success"), false }, { QStringLiteral("statusCode"), status },
        { QStringLiteral("error"), error } };
}

} // namespace

ApiService::ApiService(QObject *parent) : QObject(parent) { }

ApiService *ApiService::instance()
{
    // A static local, so it is created and its settings problems logged once.
    static ApiService *service = [] {
        auto *created = new ApiService;
        created->_init();
        for (const QString &problem : created->settingsProblems())
            qWarning().noquote() << "TAVRO settings:" << problem;
        return created;
    }();
    return service;
}

void ApiService::_init()
{
    baseUrl = configuredBaseUrl();
    otpRequired = false;
    templates.clear();
    scripts.clear();
    // _init also runs from resetForTests; the client, outbox and connections are made only the
    // first time, so repeated calls do not duplicate them.
    if (!_client) {
        _client = new DirectHttpClient(this);
        connect(_client, &DirectHttpClient::answered, this, &ApiService::_noteAnswer);
        _outbox = new Outbox(_client, this);
        // The outbox reads baseUrl and token through these lambdas at each use, so a later sign-in
        // is seen.
        _outbox->setServer([this] { return baseUrl; }, [this] { return token; });
        // Any answer from the server (a page's refresh, a read) means waiting writes can go now.
        connect(this, &ApiService::reachabilityChanged, _outbox, [this](bool answering) {
            if (answering)
                _outbox->retryNow();
        });
    }
}

void ApiService::resetForTests()
{
    _outbox->close();
    _init();
    _client->reloadTrustedCertificates();
    token.reset();
    currentUser.reset();
    lastCallError.reset();
    lastAuthError.reset();
    challengeToken.reset();
    maskedEmail.reset();
    lastWriteQueued = false;
    _serverAnswering.reset();
}

QStringList ApiService::settingsProblems() const
{
    QStringList problems;
    if (const std::optional<QString> refusal = DirectHttpClient::plainHttpRefusal(QUrl(baseUrl)))
        problems.append(*refusal);
    if (const std::optional<QString> trust = _client->trustStoreProblem())
        problems.append(*trust);
    return problems;
}

HttpRequest ApiService::_request(QByteArray method, const QString &path,
    std::optional<QByteArray> body, std::chrono::milliseconds deadline) const
{
    // Authorization is added by _headers only when a token is held.
    HttpRequest request { std::move(method), _url(path), _headers(body.has_value()) };
    request.body = std::move(body);
    request.deadline = deadline;
    return request;
}

QUrl ApiService::_url(const QString &path) const
{
    return QUrl(baseUrl + path);
}

HttpHeaders ApiService::_jsonHeaders(bool withBody)
{
    return { { "Content-Type", withBody ? "application/json; charset=utf-8" : "application/json" },
        { "Accept", "application/json" } };
}

HttpHeaders ApiService::_headers(bool withBody) const
{
    HttpHeaders headers = _jsonHeaders(withBody);
    if (token)
        headers.append({ "Authorization", "Bearer " + token->toUtf8() });
    return headers;
}

// Never carries the token, even when one is held.
HttpHeaders ApiService::_signInHeaders()
{
    return { { "Content-Type", "application/json; charset=utf-8" },
        { "Accept", "application/json" } };
}

OutboxWrite ApiService::_jsonWrite(QByteArray method, const QString &path,
    std::optional<QByteArray> body, std::chrono::milliseconds deadline, QString label)
{
    OutboxWrite write;
    write.method = std::move(method);
    write.path = path;
    // The write holds only the JSON headers; the token is supplied when it is sent, by
    // _directRequest or by the outbox's token getter.
    write.headers = _jsonHeaders(body.has_value());
    write.body = std::move(body);
    write.deadline = deadline;
    write.label = std::move(label);
    return write;
}

std::optional<HttpRequest> ApiService::_directRequest(const OutboxWrite &write) const
{
    return outboxHttpRequest(write, baseUrl, token);
}

void ApiService::_openOutbox()
{
    const std::optional<QString> stem
        = currentUser ? outbox::accountStem(baseUrl, *currentUser) : std::nullopt;
    // No token or no account stem (e.g. no current user) leaves the outbox closed.
    if (!token || !stem) {
        _outbox->close();
        return;
    }
    // Beside the session file, in a folder of this account alone.
    const QString appFolder = QFileInfo(SessionService::_getSessionFile()).path();
    QString error;
    const std::optional<QString> folder
        = ensurePrivateFolderUnder(appFolder, QStringLiteral("outbox"), &error);
    if (!folder || !_outbox->open(*folder, *stem, &error)) {
        // Writes then go straight to the server, as they would without an outbox.
        _outbox->close();
        debugLog(QStringLiteral("Outbox error"), error);
    }
}

bool ApiService::hasPermission(const QString &permission) const
{
    // Without a user or a permissions array every permission is granted; with ["calls.make"],
    // asking for "sms.send" gives false.
    if (!currentUser)
        return true;
    const QJsonValue permissions = currentUser->value(QStringLiteral("permissions"));
    if (!permissions.isArray())
        return true;
    const QJsonArray list = permissions.toArray();
    return std::any_of(list.begin(), list.end(),
        [&](const QJsonValue &entry) { return jsonText(entry) == permission; });
}

QCoro::Task<QVariantMap> ApiService::ping()
{
    QPointer<ApiService> self(this);
    // Carries no token, so the ping works signed out; hence Guard::None.
    HttpRequest request { "GET", _url(QStringLiteral("/api/v1/ping")),
        { { QByteArray("Accept"), QByteArray("application/json") } } };
    request.deadline = kPingLimit;
    // Absent when the service is gone or the exchange threw; the two say different things.
    const std::optional<QVariantMap> result = co_await _call<std::optional<QVariantMap>>(
        std::nullopt, std::move(request),
        [](const HttpResponse &response) -> std::optional<QVariantMap> {
            if (response.failed())
                return pingFailure(0, response.error);
            // A 503 gives statusCode 503 and "Server returned HTTP 503"; a 200 whose JSON is not
            // an object gets the same shape with statusCode 200.
            const QVariantMap httpFailure = pingFailure(response.statusCode,
                QStringLiteral("Server returned HTTP %1").arg(response.statusCode));
            if (response.statusCode != 200)
                return httpFailure;
            QString error;
            const std::optional<QJsonValue> answer = api::parseJson(response.body, &error);
            if (!answer)
                return pingFailure(0, error);
            if (!answer->isObject())
                return httpFailure;
            return QVariantMap { { QStringLiteral("success"), true },
                { QStringLiteral("statusCode"), 200 },
                { QStringLiteral("data"), answer->toObject().toVariantMap() } };
        },
        Guard::None);
    if (result)
        co_return *result;
    // Absent result: the service was destroyed mid-request, or the exchange threw.
    co_return pingFailure(
        0, self ? QStringLiteral("unexpected failure") : QStringLiteral("the client was closed"));
}

void ApiService::_noteAnswer(const QUrl &url, int statusCode)
{
    const QString address = url.toString();
    if (!address.startsWith(baseUrl + QLatin1Char('/')))
        return; // recordings from elsewhere say nothing about the CRM server
    // Status 0 means no HTTP answer; the signal fires only on change, and the first answer always
    // fires it since the state starts absent.
    const bool answering = statusCode != 0;
    if (_serverAnswering != answering) {
        _serverAnswering = answering;
        emit reachabilityChanged(answering);
    }
    // Only a 401 while a token is held and no check is already running starts one.
    if (statusCode != 401 || !token || _checkingIdentity)
        return;
    // The sign-in steps answer 401 for a wrong password; the restore check decides by itself.
    const QString path = address.mid(baseUrl.size());
    if (path.startsWith(QLatin1String("/api/v1/auth/")))
        return;
    _checkIdentity();
}

QCoro::Task<void> ApiService::_checkIdentity()
{
    QPointer<ApiService> self(this);
    _checkingIdentity = true;
    // Kept to tell, after the wait, whether the session changed meanwhile.
    const QString held = *token;
    HttpResponse response;
    try {
        response = co_await _client->get(
            _url(QStringLiteral("/api/v1/auth/me")), _headers(false), std::chrono::seconds(5));
    } catch (...) {
        // A thrown exchange becomes a failed response, which the check below treats as no verdict.
        response.error = QStringLiteral("unexpected failure");
    }
    if (!self)
        co_return;
    // Cleared before the verdict so a later 401 can start another check.
    _checkingIdentity = false;
    // A server that is down or answers otherwise has not said the token is gone; and a session
    // that changed meanwhile (signed out, signed in anew) is not this check's to end.
    if (response.failed() || response.statusCode != 401 || token != held)
        co_return;
    // What waits stays in the agent's file and goes out after the next sign-in.
    _outbox->close();
    token.reset();
    currentUser.reset();
    lastAuthError = kSessionEndedText;
    try {
        // A failure to clear the stored session is ignored; the session is already ended in
        // memory.
        co_await SessionService::clearSession();
    } catch (...) { }
    if (!self)
        co_return;
    emit sessionEnded(kSessionEndedText);
}

} // namespace tavro
