/*
 * Keeps the server's routes as lists of path segments and dispatches each request to the first
 * route, in registration order, that matches its method and path. add splits a path into segments
 * and notes where an <id> segment sits; match compares a request's segments one for one. Before a
 * body is read, planBody and checkBody settle its size limit and whether it goes to a file. handle
 * and upgrade post the work to the worker pool under laneOf's key, and run resolves the token,
 * guards writes with idempotency and one transaction, and logs each answer as method, path and
 * status.
 */
#include "http/route_registry.h"

#include "http/upgraded_stream.h"
#include "storage/database.h"
#include "work/worker_pool.h"

#include <cstdio>

namespace tavro::server {

QString RouteInfo::methodName() const
{
    return server::methodName(method);
}

// Digits only, at most fifteen of them so the sum cannot overflow, and above zero: "42" gives 42
// and "007" gives 7, while "", "0", "-1" and "1e3" give nullopt.
std::optional<qint64> parsePathId(QByteArrayView text)
{
    if (text.isEmpty() || text.size() > 15)
        return std::nullopt;
    qint64 id = 0;
    for (const char c : text) {
        if (c < '0' || c > '9')
            return std::nullopt;
        id = id * 10 + (c - '0');
    }
    return id > 0 ? std::optional<qint64>(id) : std::nullopt;
}

namespace {

// The segment text that marks where a registered path takes a record id.
const QByteArray kIdSegment = QByteArrayLiteral("<id>");

HttpResponse unauthenticated()
{
    return failure(
        HttpStatus::Unauthorized, QStringLiteral("Unauthenticated. Please sign in again."));
}

HttpResponse internalError()
{
    return failure(HttpStatus::InternalServerError,
        QStringLiteral("The server could not complete the request."));
}

// The segments of a path after its leading '/', one at a time.
class Segments {
public:
    // A path not starting with '/' sets _at to -1, so it yields no segments at all.
    explicit Segments(QByteArrayView path) : _path(path), _at(path.startsWith('/') ? 1 : -1) { }

    // The next segment; false past the last.
    bool next(QByteArrayView *segment)
    {
        // After the last segment _at is past the end. A trailing slash yields an empty last
        // segment: "/a/" gives "a" then "", and "/" gives one empty segment.
        if (_at < 0 || _at > _path.size())
            return false;
        qsizetype end = _path.indexOf('/', _at);
        if (end < 0)
            end = _path.size();
        *segment = _path.sliced(_at, end - _at);
        _at = end + 1;
        return true;
    }

private:
    QByteArrayView _path;
    qsizetype _at;
};

} // namespace

RouteRegistry::RouteRegistry(TokenStore &tokens, Database &db, WorkerPool &work)
    : _tokens(tokens), _db(db), _work(work), _idempotent(db)
{ }

void RouteRegistry::add(Route route, const QString &path)
{
    // The registered path becomes Latin-1 bytes so it compares directly with the request's raw
    // path bytes.
    const QByteArray bytes = path.toLatin1();
    Segments segments(bytes);
    for (QByteArrayView segment; segments.next(&segment);) {
        // idSegment is the index of the <id> segment; a later <id> overwrites an earlier one.
        if (segment == kIdSegment)
            route.idSegment = int(route.segments.size());
        route.segments.append(segment.toByteArray());
    }
    // _info records each route's method, path and whether it needs an agent token: every kind but
    // Public and Deferred.
    _info.append(
        { route.method, path, route.kind != Kind::Public && route.kind != Kind::Deferred });
    _routes.append(std::move(route));
}

void RouteRegistry::addPublic(HttpMethod method, const QString &path, PublicHandler handler)
{
    Route route { method, {}, -1, Kind::Public, {}, {}, {}, {}, {}, {} };
    route.publicHandler = std::move(handler);
    add(std::move(route), path);
}

void RouteRegistry::addPublicDeferred(
    HttpMethod method, const QString &path, DeferredHandler handler)
{
    Route route { method, {}, -1, Kind::Deferred, {}, {}, {}, {}, {}, {} };
    route.deferredHandler = std::move(handler);
    add(std::move(route), path);
}

void RouteRegistry::addAgent(
    HttpMethod method, const QString &path, AgentHandler handler, RouteBody body)
{
    Route route { method, {}, -1, Kind::Agent, {}, {}, {}, {}, {}, body };
    route.agentHandler = std::move(handler);
    add(std::move(route), path);
}

void RouteRegistry::addAgentWithId(HttpMethod method, const QString &path, AgentIdHandler handler)
{
    Route route { method, {}, -1, Kind::AgentWithId, {}, {}, {}, {}, {}, {} };
    route.idHandler = std::move(handler);
    add(std::move(route), path);
}

void RouteRegistry::addAgentUpgrade(const QString &path, UpgradeHandler handler)
{
    // Upgrade routes are registered for GET only.
    Route route { HttpMethod::Get, {}, -1, Kind::Upgrade, {}, {}, {}, {}, {}, {} };
    route.upgradeHandler = std::move(handler);
    add(std::move(route), path);
}

const RouteRegistry::Route *RouteRegistry::match(
    HttpMethod method, QByteArrayView path, QByteArray *id) const
{
    for (const Route &route : _routes) {
        if (route.method != method)
            continue;
        Segments segments(path);
        QByteArrayView segment;
        QByteArrayView idText;
        qsizetype count = 0;
        bool same = true;
        // A request with more segments than the route, an empty id segment, or any other segment
        // that differs rules the route out; one with fewer is caught by the count check below.
        // Route "/items/<id>" matches "/items/12" but not "/items/" or "/items/12/x".
        while (same && segments.next(&segment)) {
            if (count >= route.segments.size())
                same = false;
            else if (count == route.idSegment)
                same = !(idText = segment).isEmpty();
            else
                same = segment == route.segments.at(count);
            ++count;
        }
        if (!same || count != route.segments.size())
            continue;
        // id is written only when the matching route has an id segment; otherwise it is left as
        // the caller passed it.
        if (id && route.idSegment >= 0)
            *id = idText.toByteArray();
        return &route;
    }
    return nullptr;
}

bool RouteRegistry::knowsPath(QByteArrayView path) const
{
    // Every method is tried so run can tell a known path under another method (405) from an
    // unknown one (404).
    for (const HttpMethod method : { HttpMethod::Get, HttpMethod::Post, HttpMethod::Put,
             HttpMethod::Patch, HttpMethod::Delete }) {
        if (match(method, path))
            return true;
    }
    return false;
}

QByteArray RouteRegistry::laneOf(const HttpRequest &request)
{
    // The header is used as sent, without resolving it, so requests with the same token share a
    // key; requests without one are keyed by the client's address.
    const QByteArray authorization = request.value("Authorization");
    if (!authorization.isEmpty())
        return authorization;
    return request.remoteAddress().toString().toLatin1();
}

void RouteRegistry::log(const QByteArray &method, const QByteArray &path, int status) const
{
    if (!_log)
        return;
    // The method is escaped as well as the path, so neither can break or forge a log line.
    const QByteArray line
        = loggablePath(method) + ' ' + loggablePath(path) + ' ' + QByteArray::number(status) + '\n';
    // One write per line, so lines from different workers never mix.
    const std::lock_guard lock(_logMutex);
    std::fwrite(line.constData(), 1, std::size_t(line.size()), stderr);
    std::fflush(stderr);
}

void RouteRegistry::refused(const RequestHead &head, int status)
{
    // An empty method or path is logged as "-", keeping three fields on every line.
    log(head.method.isEmpty() ? QByteArrayLiteral("-") : head.method,
        head.path.isEmpty() ? QByteArrayLiteral("-") : head.path, status);
}

BodyPlan RouteRegistry::planBody(const RequestHead &head)
{
    BodyPlan plan;
    // Any route but an Agent one, and any small body, keeps the open limit.
    plan.maxBytes = kOpenBodyBytes;
    const Route *route = match(httpMethodOf(head.method), head.path);
    if (!route || route->kind != Kind::Agent)
        return plan;
    // Large means chunked, or an announced length above kOpenBodyBytes.
    const bool large = head.framing == RequestHead::Framing::Chunked
        || (head.framing == RequestHead::Framing::Length && head.contentLength > kOpenBodyBytes);
    if (!large)
        return plan; // the route itself checks the token, as for any request
    // A length past the route's own maximum keeps the open limit, so it is refused as too large
    // instead of having its token checked.
    if (head.framing == RequestHead::Framing::Length && head.contentLength > route->body.maxBytes)
        return plan; // refused for its size before anything else
    // Without a token, a large announced body is refused with 401 now; a chunked one keeps the
    // open limit.
    if (head.authorization.isEmpty()) {
        // An announced large body is refused at once; a chunked one when it passes the limit.
        if (head.framing == RequestHead::Framing::Length)
            plan.refusal = unauthenticated();
        return plan;
    }
    // A token is present: checkBody resolves it on the worker pool before the body is admitted.
    plan.needsCheck = true;
    return plan;
}

void RouteRegistry::checkBody(const RequestHead &head, std::function<void(BodyPlan)> done)
{
    const Route *route = match(httpMethodOf(head.method), head.path);
    const QByteArray authorization = head.authorization;
    // route points into _routes, so routes must all be added before requests arrive; a later
    // append could move them.
    _work.post(authorization, [this, route, authorization, done = std::move(done)] {
        BodyPlan plan;
        // The token first: a stranger's large body is refused before a byte of it is kept.
        if (!route || !_tokens.resolve(authorization)) {
            plan.refusal = unauthenticated();
            return done(std::move(plan));
        }
        // A resolved token gets the route's own maximum and, for a route that takes its body to a
        // file, the upload folder.
        plan.maxBytes = route->body.maxBytes;
        plan.upload = route->body.toFile;
        if (route->body.toFile)
            plan.fileFolder = _uploadFolder;
        done(std::move(plan));
    });
}

bool RouteRegistry::takesUpgrade(const RequestHead &head) const
{
    const Route *route = match(httpMethodOf(head.method), head.path);
    return route && route->kind == Kind::Upgrade;
}

void RouteRegistry::upgrade(const std::shared_ptr<HttpRequest> &request, UpgradeAnswer answer)
{
    const Route *route = match(request->method(), request->path());
    // The token is resolved on the worker pool: a failure is logged as 401 and refused; otherwise
    // 101 is logged and the route's handler gets the agent and the stream once the upgrade is
    // accepted.
    _work.post(laneOf(*request), [this, route, request, answer = std::move(answer)] {
        const std::optional<Agent> agent = _tokens.resolve(request->value("Authorization"));
        if (!route || !agent) {
            log(request->methodText(), request->path(), 401);
            return answer.refuse(unauthenticated());
        }
        log(request->methodText(), request->path(), 101);
        answer.accept(
            [handler = route->upgradeHandler, agent = *agent](
                std::unique_ptr<UpgradedStream> stream) { handler(agent, std::move(stream)); });
    });
}

void RouteRegistry::handle(const std::shared_ptr<HttpRequest> &request, Reply reply)
{
    QByteArray id;
    // The route and id are matched on the calling thread; the worker runs with copies of the id
    // and reply.
    const Route *route = match(request->method(), request->path(), &id);
    _work.post(laneOf(*request),
        [this, route, request, reply = std::move(reply), id] { run(route, *request, reply, id); });
}

void RouteRegistry::run(
    const Route *route, const HttpRequest &request, const Reply &reply, const QByteArray &id)
{
    // Each answer except a Deferred route's goes through here, so it is logged with its status
    // before it is sent.
    const auto answer = [&](HttpResponse &&response) {
        log(request.methodText(), request.path(), int(response.statusCode()));
        reply(std::move(response));
    };
    if (!route || route->kind == Kind::Upgrade) {
        // An Upgrade route reached as a plain request answers 404, since route is set and
        // otherMethod stays false.
        const bool otherMethod = !route && knowsPath(request.path());
        return answer(failure(otherMethod ? HttpStatus::MethodNotAllowed : HttpStatus::NotFound,
            otherMethod ? QStringLiteral("Method not allowed.") : QStringLiteral("Not found.")));
    }
    switch (route->kind) {
    case Kind::Public:
        return answer(guarded([&] { return route->publicHandler(request); }));
    case Kind::Deferred: {
        // Logged when the answer comes; the first answer counts.
        auto answered = std::make_shared<std::atomic<bool>>(false);
        const Reply once = [this, answered, method = request.methodText(), path = request.path(),
                               reply](HttpResponse &&response) {
            if (answered->exchange(true))
                return;
            log(method, path, int(response.statusCode()));
            reply(std::move(response));
        };
        try {
            route->deferredHandler(request, once);
        } catch (...) {
            once(internalError());
        }
        return;
    }
    case Kind::Agent:
    case Kind::AgentWithId:
        break;
    // Already answered above; the case keeps the switch complete.
    case Kind::Upgrade:
        return;
    }
    answer(guarded([&] {
        const std::optional<Agent> agent = _tokens.resolve(request.value("Authorization"));
        if (!agent)
            return unauthenticated();
        std::optional<qint64> recordId;
        // An id that is not a valid record id answers 404: "/items/abc" and "/items/0" both do.
        if (route->kind == Kind::AgentWithId) {
            recordId = parsePathId(id);
            if (!recordId)
                return failure(HttpStatus::NotFound, QStringLiteral("Record not found."));
        }
        // GET runs with neither an idempotency claim nor a transaction.
        if (request.method() == HttpMethod::Get)
            return recordId ? route->idHandler(request, *agent, *recordId)
                            : route->agentHandler(request, *agent);
        // Hashed before the gate is taken: an upload's body is read from its file.
        std::optional<HttpResponse> refusal;
        // A request whose claim cannot be made answers with the refusal, before any transaction
        // begins.
        const IdempotentWrites::Claim claim = IdempotentWrites::claimOf(request, &refusal);
        if (refusal)
            return std::move(*refusal);
        // A route that may write runs in one transaction, holding the writer's gate from its
        // first read to its last write as if it were the only request: other threads see all of
        // its writes or none. What it wrote is kept whatever it answers (a wrong code counts),
        // together with the answer to its Idempotency-Key.
        Transaction whole(_db);
        // A transaction that did not start answers 500 without running the handler.
        if (!whole.isActive())
            return internalError();
        // An earlier answer kept for the same claim and agent is returned, and the handler is not
        // run again.
        if (std::optional<HttpResponse> earlier = _idempotent.earlier(claim, agent->id))
            return std::move(*earlier);
        HttpResponse response = recordId ? route->idHandler(request, *agent, *recordId)
                                         : route->agentHandler(request, *agent);
        // Told as done only once it is kept: a write the database lost is tried again.
        if (!_idempotent.keep(claim, agent->id, response) || !whole.commit())
            return internalError();
        return response;
    }));
}

} // namespace tavro::server
