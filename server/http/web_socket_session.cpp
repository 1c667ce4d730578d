/*
 * Runs a server-side WebSocket over a connection handed over as either a plain socket or a TLS
 * stream. start picks the concrete stream type out of the variant and builds a Session for it. run
 * spawns a coroutine that does the handshake, starts a separate writer coroutine, then reads
 * messages in a loop and passes each to the received handler. send and close only post work to the
 * connection's executor, where it touches the outbox and flags and cancels the wake timer. end
 * marks the session over once and calls the closed handler.
 */
#include "http/web_socket_session.h"

#include "http/upgraded_stream.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core/buffers_to_string.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>
#include <deque>

namespace tavro::server {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
using error_code = boost::system::error_code;

namespace {

template<class NextLayer> class Session final : public WebSocketSession {
public:
    // _executor is taken from _socket's lowest layer, which works only because _socket is declared
    // before _executor; _wakeWriter then needs _executor.
    Session(NextLayer next, Handlers handlers, qint64 maxMessageBytes,
        std::shared_ptr<void> addressSlot)
        : _socket(std::move(next)),
          _addressSlot(std::move(addressSlot)),
          _executor(beast::get_lowest_layer(_socket).get_executor()),
          _handlers(std::move(handlers)),
          _wakeWriter(_executor)
    {
        // A larger incoming message makes the read fail, which ends the read loop and the session.
        _socket.read_message_max(std::size_t(maxMessageBytes));
        // Beast's suggested server settings give handshake and idle timeouts with keep-alive
        // pings.
        _socket.set_option(websocket::stream_base::timeout::suggested(beast::role_type::server));
        _socket.text(true);
    }

    void run(beast::http::request<beast::http::empty_body> head)
    {
        // The lambda keeps a shared pointer for as long as serve runs, so the session outlives
        // start's local pointer.
        asio::co_spawn(
            _executor,
            [self = std::static_pointer_cast<Session>(shared_from_this()),
                head = std::move(head)]() mutable { return self->serve(std::move(head)); },
            asio::detached);
    }

    void send(QByteArray text) override
    {
        asio::post(_executor,
            [self = std::static_pointer_cast<Session>(shared_from_this()),
                text = std::move(text)]() mutable {
                // Anything queued after end is dropped, since the writer has stopped.
                if (self->_ended)
                    return;
                self->_outbox.push_back(std::move(text));
                // Wakes a writer waiting on the timer; if it is mid-write, it finds the message
                // when it loops.
                self->_wakeWriter.cancel();
            });
    }

    void close() override
    {
        asio::post(_executor, [self = std::static_pointer_cast<Session>(shared_from_this())] {
            // The writer sends the close frame only once the outbox is empty, so queued messages
            // go out first.
            self->_closing = true;
            self->_wakeWriter.cancel();
        });
    }

private:
    asio::awaitable<void> serve(beast::http::request<beast::http::empty_body> head)
    {
        error_code error;
        co_await _socket.async_accept(head, asio::redirect_error(asio::use_awaitable, error));
        // A failed handshake returns before the writer starts and before any handler runs.
        if (error)
            co_return;
        const auto self = std::static_pointer_cast<Session>(shared_from_this());
        // The writer gets its own shared pointer and runs alongside the read loop.
        asio::co_spawn(
            _executor, [self] { return self->writeMessages(); }, asio::detached);
        if (_handlers.opened)
            _handlers.opened(self);
        beast::flat_buffer buffer;
        for (;;) {
            // Any read error ends the loop: a peer's close, a timeout, an oversized message, or
            // the close begun by the writer.
            co_await _socket.async_read(buffer, asio::redirect_error(asio::use_awaitable, error));
            if (error)
                break;
            if (_handlers.received)
                _handlers.received(
                    self, QByteArray::fromStdString(beast::buffers_to_string(buffer.data())));
            // Empties the buffer so the next message does not include this one.
            buffer.consume(buffer.size());
        }
        // Only the read loop calls end, so closed runs once reading stops.
        end();
    }

    asio::awaitable<void> writeMessages()
    {
        while (!_ended) {
            if (_outbox.empty() && !_closing) {
                // The wait never expires by time; only cancel from send, close or end wakes it.
                _wakeWriter.expires_at(asio::steady_timer::time_point::max());
                error_code ignored;
                // Cancellation is the normal way to wake, so its error is ignored.
                co_await _wakeWriter.async_wait(asio::redirect_error(asio::use_awaitable, ignored));
                continue;
            }
            error_code error;
            if (!_outbox.empty()) {
                // The message moves to a local so its bytes stay valid during the write even if
                // the outbox changes.
                const QByteArray message = std::move(_outbox.front());
                _outbox.pop_front();
                co_await _socket.async_write(
                    asio::buffer(message.constData(), std::size_t(message.size())),
                    asio::redirect_error(asio::use_awaitable, error));
            } else {
                co_await _socket.async_close(websocket::close_code::normal,
                    asio::redirect_error(asio::use_awaitable, error));
                // After the close handshake the writer stops; the read loop sees the close and
                // calls end.
                co_return;
            }
            if (error)
                co_return;
        }
    }

    // The flag keeps closed from running twice; clearing the outbox and cancelling the timer let
    // the writer see _ended and exit.
    void end()
    {
        if (_ended)
            return;
        _ended = true;
        _outbox.clear();
        _wakeWriter.cancel();
        if (_handlers.closed)
            _handlers.closed();
    }

    websocket::stream<NextLayer> _socket;
    // Held for the session's life, so the connection keeps counting against its client address's
    // limit.
    std::shared_ptr<void> _addressSlot;
    asio::any_io_executor _executor;
    Handlers _handlers;
    asio::steady_timer _wakeWriter;
    std::deque<QByteArray> _outbox;
    bool _closing = false;
    bool _ended = false;
};

} // namespace

void WebSocketSession::start(
    std::unique_ptr<UpgradedStream> stream, Handlers handlers, qint64 maxMessageBytes)
{
    // A client sends nothing before the handshake's answer; bytes already here break the protocol.
    if (stream->leftover.size() > 0)
        return;
    // Each alternative of the variant gets its own Session instantiation.
    std::visit(
        [&](auto &next) {
            using Next = std::decay_t<decltype(next)>;
            auto session = std::make_shared<Session<Next>>(
                std::move(next), std::move(handlers), maxMessageBytes, stream->addressSlot);
            session->run(std::move(stream->head));
        },
        stream->stream);
}

} // namespace tavro::server
