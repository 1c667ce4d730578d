#pragma once

#include <QByteArray>
#include <functional>
#include <memory>

namespace tavro::server {

class UpgradedStream;

// A WebSocket on a connection the HTTP server handed over (see RouteRegistry::addAgentUpgrade):
// the handshake, then text messages both ways. Reading, writing and the handlers run on the
// connection's network thread, so handlers must be quick (post real work to the worker pool);
// send() and close() may be called from any thread. Idle connections are kept alive with pings
// and ended when the peer stops answering them.
class WebSocketSession : public std::enable_shared_from_this<WebSocketSession> {
public:
    struct Handlers {
        std::function<void(const std::shared_ptr<WebSocketSession> &)> opened;
        std::function<void(const std::shared_ptr<WebSocketSession> &, const QByteArray &)> received;
        std::function<void()> closed; // once, whoever ended it
    };

    // Answers the upgrade request (101) and starts the session; a handshake that fails ends the
    // connection and calls nothing.
    static void start(std::unique_ptr<UpgradedStream> stream, Handlers handlers,
        qint64 maxMessageBytes = 64 * 1024);

    virtual ~WebSocketSession() = default;
    // Queues a text message; messages go out in the order queued.
    virtual void send(QByteArray text) = 0;
    // A normal close; the session ends once the peer agrees (or its time runs out).
    virtual void close() = 0;
};

} // namespace tavro::server
