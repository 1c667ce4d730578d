#pragma once

#include "http/http_message.h"
#include "http/request_head.h"

#include <QHostAddress>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

namespace tavro::server {

class IoThreads;
class UpgradedStream;

// How much a client may send and for how long.
struct HttpServerLimits {
    // A whole request, head and body, from its first byte: a client dripping a byte now and then
    // does not keep a connection (and its buffers) for ever.
    int requestMs = 30000;
    // An upload earns this much more time per byte it announces, on top of requestMs.
    qint64 uploadBytesPerSecond = 64 * 1024;
    // Between requests on a kept-alive connection.
    int idleMs = 120000;
    int maxConnectionsPerAddress = 64;
    // After a refusal the server stops reading the request, but first lets this much more arrive
    // (for this long) so that a client that reads only after sending still sees the answer.
    qint64 lingerBytes = 4 * 1024 * 1024;
    int lingerMs = 2000;
};

// What a request may send as its body, decided from its head alone.
struct BodyPlan {
    // Set: the answer needs a look that takes a while (a token to check); the server asks again
    // through HttpService::checkBody() and reads nothing meanwhile.
    bool needsCheck = false;
    qint64 maxBytes = 0;
    QString fileFolder; // set: the body goes to a temporary file there, not to memory
    bool upload = false; // earns time for its size (see HttpServerLimits)
    std::optional<HttpResponse> refusal; // set: answered at once, the body never read
};

// The answer to a request that asks to switch protocols (a WebSocket). Call refuse() or accept()
// once, from any thread.
class UpgradeAnswer {
public:
    using Take = std::function<void(std::unique_ptr<UpgradedStream>)>;
    using Decide = std::function<void(std::optional<HttpResponse> refusal, Take take)>;
    explicit UpgradeAnswer(Decide decide) : _decide(std::move(decide)) { }

    void refuse(HttpResponse &&response) const { _decide(std::move(response), {}); }
    // take() runs on the connection's network thread with the connection's stream (TCP or TLS),
    // the request and any bytes read past its head; HTTP is over on that connection.
    void accept(Take take) const { _decide(std::nullopt, std::move(take)); }

private:
    Decide _decide;
};

// What the server asks of the application. Called on a network thread: keep it short and hand
// real work to other threads; answers may come from any thread.
class HttpService {
public:
    virtual ~HttpService() = default;
    virtual BodyPlan planBody(const RequestHead &head) = 0;
    // For a plan that needs a check: done() once, from any thread.
    virtual void checkBody(const RequestHead &, std::function<void(BodyPlan)> done) { done({}); }
    virtual void handle(const std::shared_ptr<HttpRequest> &request, Reply reply) = 0;
    // A request asking to switch protocols (Connection: upgrade) on a path that takes it; any
    // other such request is answered as plain HTTP.
    virtual bool takesUpgrade(const RequestHead &) const { return false; }
    virtual void upgrade(const std::shared_ptr<HttpRequest> &, UpgradeAnswer answer)
    {
        answer.refuse(HttpResponse({}, {}, HttpStatus::NotFound));
    }
    // A request the server refused itself, before the application saw it (head is empty when
    // the request could not be read at all).
    virtual void refused(const RequestHead &, int) { }
};

// An HTTP/1.1 server (optionally over TLS) on Boost.Beast and Asio: one strict parser, keep-alive,
// pipelined requests answered in order, limits enforced while the bytes arrive. Its connections
// run on the given threads (which the caller starts and stops).
class HttpServer {
public:
    HttpServer(HttpService &service, const HttpServerLimits &limits, IoThreads &threads);
    ~HttpServer();
    HttpServer(const HttpServer &) = delete;
    HttpServer &operator=(const HttpServer &) = delete;

    // PEM certificate (with its chain) and private key; false with error when either cannot be
    // read or they do not belong together.
    bool useTls(const QString &certPath, const QString &keyPath, QString *error);
    bool listen(const QString &host, quint16 port, QString *error);
    quint16 port() const;
    // Stops accepting. Call it once the threads are stopped: the connections still queued on
    // them go when the threads' I/O context does.
    void stop();

    struct Core; // the listener, its threads and what every connection shares

private:
    std::shared_ptr<Core> _core;
};

} // namespace tavro::server
