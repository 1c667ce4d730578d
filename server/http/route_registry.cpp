#include "http/route_registry.h"

#include <QHttpServer>
#include <QHttpServerResponder>
#include <QMetaEnum>
#include <QPointer>
#include <QRegularExpression>
#include <QTcpSocket>
#include <QTextStream>

namespace tavro::server {

QString methodName(QHttpServerRequest::Method method)
{
    return QString::fromLatin1(
        QMetaEnum::fromType<QHttpServerRequest::Method>().valueToKey(int(method)))
        .toUpper();
}

QString RouteInfo::methodName() const
{
    return server::methodName(method);
}

std::optional<qint64> parsePathId(const QString &text)
{
    if (text.isEmpty() || text.size() > 15)
        return std::nullopt;
    qint64 id = 0;
    for (const QChar c : text) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return std::nullopt;
        id = id * 10 + (c.unicode() - '0');
    }
    return id > 0 ? std::optional<qint64>(id) : std::nullopt;
}

RouteRegistry::RouteRegistry(QHttpServer &http, TokenStore &tokens) : _http(http), _tokens(tokens)
{ }

void RouteRegistry::logRequest(const QHttpServerRequest &request, int status) const
{
    if (_log)
        QTextStream(stderr) << methodName(request.method()) << ' '
                            << request.url().path(QUrl::FullyEncoded) << ' ' << status << Qt::endl;
}

QHttpServerResponse RouteRegistry::guarded(
    const QHttpServerRequest &request, const std::function<QHttpServerResponse()> &call) const
{
    QHttpServerResponse response = [&] {
        try {
            return call();
        } catch (...) {
            return failure(HttpStatus::InternalServerError,
                QStringLiteral("The server could not complete the request."));
        }
    }();
    logRequest(request, int(response.statusCode()));
    return response;
}

std::optional<Agent> RouteRegistry::authenticate(const QHttpServerRequest &request) const
{
    return _tokens.resolve(request.value(QByteArrayLiteral("Authorization")));
}

namespace {

QHttpServerResponse unauthenticated()
{
    return failure(
        HttpStatus::Unauthorized, QStringLiteral("Unauthenticated. Please sign in again."));
}

} // namespace

void RouteRegistry::addPublic(
    QHttpServerRequest::Method method, const QString &path, PublicHandler handler)
{
    _routes.append({ method, path, false });
    _http.route(path, method, [this, handler](const QHttpServerRequest &request) {
        return guarded(request, [&] { return handler(request); });
    });
}

void RouteRegistry::addPublicDeferred(
    QHttpServerRequest::Method method, const QString &path, DeferredHandler handler)
{
    _routes.append({ method, path, false });
    _http.route(path, method,
        [this, handler](const QHttpServerRequest &request, QHttpServerResponder &&responder) {
            // The socket is deleted when the client disconnects; the guard notices.
            QPointer<QTcpSocket> socket(responder.socket());
            auto held = std::make_shared<QHttpServerResponder>(std::move(responder));
            const QString method = methodName(request.method());
            const QString path = request.url().path(QUrl::FullyEncoded);
            auto answered = std::make_shared<bool>(false);
            const Reply reply
                = [this, socket, held, method, path, answered](QHttpServerResponse &&response) {
                      if (*answered)
                          return;
                      *answered = true;
                      if (_log)
                          QTextStream(stderr) << method << ' ' << path << ' '
                                              << int(response.statusCode()) << Qt::endl;
                      if (socket && socket->state() == QAbstractSocket::ConnectedState)
                          response.write(std::move(*held));
                  };
            try {
                handler(request, reply);
            } catch (...) {
                reply(failure(HttpStatus::InternalServerError,
                    QStringLiteral("The server could not complete the request.")));
            }
        });
}

void RouteRegistry::addAgent(
    QHttpServerRequest::Method method, const QString &path, AgentHandler handler)
{
    _routes.append({ method, path, true });
    _http.route(path, method, [this, handler](const QHttpServerRequest &request) {
        return guarded(request, [&] {
            const std::optional<Agent> agent = authenticate(request);
            return agent ? handler(request, *agent) : unauthenticated();
        });
    });
}

void RouteRegistry::addAgentWithId(
    QHttpServerRequest::Method method, const QString &path, AgentIdHandler handler)
{
    _routes.append({ method, path, true });
    QString pattern = path;
    pattern.replace(QLatin1String("<id>"), QLatin1String("<arg>"));
    _http.route(
        pattern, method, [this, handler](const QString &idText, const QHttpServerRequest &request) {
            return guarded(request, [&] {
                const std::optional<Agent> agent = authenticate(request);
                if (!agent)
                    return unauthenticated();
                const std::optional<qint64> id = parsePathId(idText);
                if (!id)
                    return failure(HttpStatus::NotFound, QStringLiteral("Record not found."));
                return handler(request, *agent, *id);
            });
        });
}

bool RouteRegistry::knowsPath(const QString &path) const
{
    for (const RouteInfo &route : _routes) {
        QString pattern = QRegularExpression::escape(route.path);
        pattern.replace(
            QRegularExpression::escape(QStringLiteral("<id>")), QStringLiteral("[^/]+"));
        if (QRegularExpression(QStringLiteral("^%1$").arg(pattern)).match(path).hasMatch())
            return true;
    }
    return false;
}

} // namespace tavro::server
