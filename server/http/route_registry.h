#pragma once

#include "auth/token_store.h"
#include "base/envelope.h"

#include <QHttpServerRequest>
#include <QList>
#include <QString>
#include <functional>

class QHttpServer;

namespace tavro::server {

// One registered route, as listed by CrmServer::routes() (tests walk this table).
struct RouteInfo {
    QHttpServerRequest::Method method;
    QString path; // with "<id>" where the route takes a record id
    bool needsAgent = true;
    QString methodName() const;
    bool takesId() const { return path.contains(QLatin1String("<id>")); }
};

using PublicHandler = std::function<QHttpServerResponse(const QHttpServerRequest &)>;
using AgentHandler = std::function<QHttpServerResponse(const QHttpServerRequest &, const Agent &)>;
using AgentIdHandler
    = std::function<QHttpServerResponse(const QHttpServerRequest &, const Agent &, qint64 id)>;
// Answers a deferred request; call it once, on the server thread. Harmless when the client has
// gone meanwhile.
using Reply = std::function<void(QHttpServerResponse &&)>;
using DeferredHandler = std::function<void(const QHttpServerRequest &, const Reply &)>;

// Registers routes on the Qt HTTP server and keeps the table. Agent routes answer 401 before the
// handler runs when the bearer token is missing, unknown or revoked; id routes answer 404 for an
// id that is not a positive decimal number. Handlers are wrapped so that nothing thrown escapes.
class RouteRegistry {
public:
    RouteRegistry(QHttpServer &http, TokenStore &tokens);

    void addPublic(QHttpServerRequest::Method method, const QString &path, PublicHandler handler);
    // A public route whose answer comes later (after a throttle delay or a worker's result), so
    // the server thread serves other requests meanwhile.
    void addPublicDeferred(
        QHttpServerRequest::Method method, const QString &path, DeferredHandler handler);
    void addAgent(QHttpServerRequest::Method method, const QString &path, AgentHandler handler);
    // path holds one "<id>".
    void addAgentWithId(
        QHttpServerRequest::Method method, const QString &path, AgentIdHandler handler);

    const QList<RouteInfo> &routes() const { return _routes; }
    // One line per request on stderr: method, path, status (never queries or bodies).
    void setRequestLog(bool on) { _log = on; }
    void logRequest(const QHttpServerRequest &request, int status) const;
    // True when some route has this path under another method (for 405 rather than 404).
    bool knowsPath(const QString &path) const;

private:
    QHttpServerResponse guarded(
        const QHttpServerRequest &request, const std::function<QHttpServerResponse()> &call) const;
    std::optional<Agent> authenticate(const QHttpServerRequest &request) const;

    QHttpServer &_http;
    TokenStore &_tokens;
    QList<RouteInfo> _routes;
    bool _log = false;
};

QString methodName(QHttpServerRequest::Method method); // "GET", "POST", ...

// Parses a path id: a positive decimal of at most 15 digits, else nothing.
std::optional<qint64> parsePathId(const QString &text);

} // namespace tavro::server
