#pragma once

#include "auth/token_store.h"
#include "base/envelope.h"
#include "http/http_server.h"
#include "http/idempotent_writes.h"

#include <QList>
#include <QString>
#include <functional>
#include <mutex>

namespace tavro::server {

class Database;
class WorkerPool;

// One registered route, as listed by CrmServer::routes() (tests walk this table).
struct RouteInfo {
    HttpMethod method;
    QString path; // with "<id>" where the route takes a record id
    bool needsAgent = true;
    QString methodName() const;
    bool takesId() const { return path.contains(QLatin1String("<id>")); }
};

using PublicHandler = std::function<HttpResponse(const HttpRequest &)>;
using AgentHandler = std::function<HttpResponse(const HttpRequest &, const Agent &)>;
using AgentIdHandler = std::function<HttpResponse(const HttpRequest &, const Agent &, qint64 id)>;
using DeferredHandler = std::function<void(const HttpRequest &, const Reply &)>;
// Takes over a connection whose request to switch protocols (a WebSocket) came with a valid
// token; runs on the connection's network thread (see UpgradeAnswer).
using UpgradeHandler = std::function<void(const Agent &, std::unique_ptr<UpgradedStream> stream)>;

// How large a body a route takes from a signed-in agent, and whether it is kept in a temporary
// file while it arrives rather than in memory.
struct RouteBody {
    qint64 maxBytes = 1024 * 1024; // the largest JSON body (a 100,000-character message) fits
    bool toFile = false;
};

// The route table and the HTTP server's view of the application. Every request is worked on by
// the worker pool, in a lane of its own agent (its bearer token) or client address. Agent routes
// answer 401 before the handler runs when the bearer token is missing, unknown or revoked; id
// routes answer 404 for an id that is not a positive decimal number; a route that may write runs
// holding the database's writer gate, and honours the agent's Idempotency-Key. Handlers are wrapped
// so that nothing thrown escapes. Bodies: at most kOpenBodyBytes unless the token resolves before a
// byte more is read.
class RouteRegistry : public HttpService {
public:
    static constexpr qint64 kOpenBodyBytes = 64 * 1024;

    RouteRegistry(TokenStore &tokens, Database &db, WorkerPool &work);

    void addPublic(HttpMethod method, const QString &path, PublicHandler handler);
    // A public route whose answer comes later (after a throttle delay or a worker's result); the
    // handler takes the writer gate itself where it needs it.
    void addPublicDeferred(HttpMethod method, const QString &path, DeferredHandler handler);
    void addAgent(
        HttpMethod method, const QString &path, AgentHandler handler, RouteBody body = {});
    // path holds one "<id>".
    void addAgentWithId(HttpMethod method, const QString &path, AgentIdHandler handler);
    // A GET route that switches a signed-in agent's connection to another protocol.
    void addAgentUpgrade(const QString &path, UpgradeHandler handler);

    const QList<RouteInfo> &routes() const { return _info; }
    // One line per request on stderr: method, path, status (never queries, headers or bodies).
    void setRequestLog(bool on) { _log = on; }
    // Where bodies kept in files go while they arrive.
    void setUploadFolder(const QString &folder) { _uploadFolder = folder; }
    // True when some route has this path under another method (for 405 rather than 404).
    bool knowsPath(QByteArrayView path) const;

    // The lane of a request's work: its agent's token, else its client address.
    static QByteArray laneOf(const HttpRequest &request);

    BodyPlan planBody(const RequestHead &head) override;
    void checkBody(const RequestHead &head, std::function<void(BodyPlan)> done) override;
    void handle(const std::shared_ptr<HttpRequest> &request, Reply reply) override;
    bool takesUpgrade(const RequestHead &head) const override;
    void upgrade(const std::shared_ptr<HttpRequest> &request, UpgradeAnswer answer) override;
    void refused(const RequestHead &head, int status) override;

private:
    enum class Kind { Public, Deferred, Agent, AgentWithId, Upgrade };
    struct Route {
        HttpMethod method;
        QList<QByteArray> segments; // "<id>" stands for any one segment
        int idSegment = -1;
        Kind kind;
        PublicHandler publicHandler;
        DeferredHandler deferredHandler;
        AgentHandler agentHandler;
        AgentIdHandler idHandler;
        UpgradeHandler upgradeHandler;
        RouteBody body;
    };
    void add(Route route, const QString &path);
    const Route *match(HttpMethod method, QByteArrayView path, QByteArray *id = nullptr) const;
    void run(
        const Route *route, const HttpRequest &request, const Reply &reply, const QByteArray &id);
    // Nothing thrown escapes a handler: it becomes a 500.
    template<typename Call> static HttpResponse guarded(const Call &call)
    {
        try {
            return call();
        } catch (...) {
            return failure(HttpStatus::InternalServerError,
                QStringLiteral("The server could not complete the request."));
        }
    }
    void log(const QByteArray &method, const QByteArray &path, int status) const;

    TokenStore &_tokens;
    Database &_db;
    WorkerPool &_work;
    IdempotentWrites _idempotent;
    QList<Route> _routes;
    QList<RouteInfo> _info;
    QString _uploadFolder;
    bool _log = false;
    mutable std::mutex _logMutex;
};

// Parses a path id: a positive decimal of at most 15 digits, else nothing.
std::optional<qint64> parsePathId(QByteArrayView text);

} // namespace tavro::server
