#include "http/http_server.h"

#include "base/envelope.h"
#include "http/head_rules.h"
#include "http/request_body_type.h"
#include "http/upgraded_stream.h"
#include "work/io_threads.h"

#include <QFileInfo>
#include <QHashFunctions>
#include <QJsonObject>
#include <atomic>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/stream_traits.hpp>
#include <boost/beast/http/file_body.hpp>
#include <boost/beast/http/parser.hpp>
#include <boost/beast/http/span_body.hpp>
#include <boost/beast/http/write.hpp>
#include <chrono>
#include <deque>
#include <list>
#include <mutex>
#include <thread>
#include <unordered_map>

namespace tavro::server {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;
using error_code = boost::system::error_code;

namespace {

using Clock = std::chrono::steady_clock;
constexpr qint64 kNever = std::numeric_limits<qint64>::max();

qint64 nowMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now().time_since_epoch())
        .count();
}

// A connection's read and write time limits, checked by the listener-wide sweep: setting one
// costs an atomic store, not a timer per request.
struct Deadlines {
    std::atomic<qint64> readMs { kNever };
    std::atomic<qint64> writeMs { kNever };
    bool passed(qint64 now) const { return readMs.load() <= now || writeMs.load() <= now; }
};

QByteArray errorBody(const QString &message)
{
    return envelopeBytes(QJsonObject { { QStringLiteral("status"), QStringLiteral("error") },
        { QStringLiteral("message"), message } });
}

HttpResponse errorResponse(int status, const QString &message)
{
    HttpResponse response(
        QByteArrayLiteral("application/json"), errorBody(message), HttpStatus(status));
    addStandardHeaders(response);
    return response;
}

QHostAddress qtAddress(const asio::ip::address &address)
{
    if (address.is_v4())
        return QHostAddress(address.to_v4().to_uint());
    const auto bytes = address.to_v6().to_bytes();
    QHostAddress converted(bytes.data());
    // A v4 client on a dual-stack socket counts as the v4 address it is.
    bool isV4 = false;
    const quint32 v4 = converted.toIPv4Address(&isV4);
    return isV4 ? QHostAddress(v4) : converted;
}

} // namespace

class ConnectionBase;

// Shared by the server and its connections: a connection still queued on the threads when the
// server goes keeps what it uses (the address book, the TLS context) alive with it.
struct HttpServer::Core : std::enable_shared_from_this<HttpServer::Core> {
    HttpService &service;
    HttpServerLimits limits;
    asio::io_context &io;
    std::optional<asio::ssl::context> tls;
    std::atomic<bool> stopped { false };

    // Open connections per client address.
    std::mutex addressesMutex;
    std::unordered_map<QString, int> addresses;

    // Every live connection, for the sweep.
    std::mutex connectionsMutex;
    std::list<std::weak_ptr<ConnectionBase>> connections;

    std::optional<tcp::acceptor> acceptor;
    std::optional<asio::steady_timer> sweepTimer;

    Core(HttpService &service, const HttpServerLimits &limits, asio::io_context &io)
        : service(service), limits(limits), io(io)
    { }

    bool openFrom(const QString &address)
    {
        const std::lock_guard lock(addressesMutex);
        int &count = addresses[address];
        if (count >= limits.maxConnectionsPerAddress) {
            if (count == 0)
                addresses.erase(address);
            return false;
        }
        ++count;
        return true;
    }

    void closedFrom(const QString &address)
    {
        const std::lock_guard lock(addressesMutex);
        const auto found = addresses.find(address);
        if (found != addresses.end() && --found->second <= 0)
            addresses.erase(found);
    }

    int sweepIntervalMs() const
    {
        // Often enough that no connection outlives its limit by more than an eighth of the
        // shortest one, and never more than once every 20 ms.
        return qBound(20, qMin(limits.requestMs, limits.idleMs) / 8, 1000);
    }

    asio::awaitable<void> accept();
    asio::awaitable<void> sweep();
    asio::awaitable<void> turnAway(tcp::socket socket);
    void track(const std::shared_ptr<ConnectionBase> &connection);
};

// What the sweep and the server need of a connection, whatever its stream.
class ConnectionBase {
public:
    virtual ~ConnectionBase() = default;
    Deadlines deadlines;
    virtual void closeFromSweep() = 0;
};

namespace {

// One request on its way through a connection: read, answered by the service, written.
struct Pending {
    std::shared_ptr<HttpRequest> request; // null for a refusal made by the connection itself
    std::optional<HttpResponse> response;
    unsigned version = 11;
    bool keepAlive = true;
    bool headOnly = false; // a HEAD request: the answer's header without its body
    bool upgrade = false;
    http::request<http::empty_body> upgradeHead; // with upgrade
    UpgradeAnswer::Take take; // set when an upgrade was accepted
    bool dispatched = false;
};

// One connection: a reader coroutine takes requests off the stream, at most one ahead of the
// one being answered; each is handed to the service as soon as it is the oldest unanswered one,
// and its answer is written as soon as it comes, so answers go out in the order requests came.
// Everything runs on the connection's strand.
template<class Stream>
class Connection final : public ConnectionBase,
                         public std::enable_shared_from_this<Connection<Stream>> {
public:
    Connection(
        std::shared_ptr<HttpServer::Core> core, Stream stream, QHostAddress peer, QString peerKey)
        : _keepCore(core),
          _core(*core),
          _stream(std::move(stream)),
          _executor(beast::get_lowest_layer(_stream).get_executor()),
          _peer(std::move(peer)),
          // Released when the connection ends, or when what it was handed over to does.
          _addressSlot(
              nullptr, [core, key = std::move(peerKey)](void *) { core->closedFrom(key); }),
          _buffer(kMaxRequestHeadBytes + 64 * 1024),
          _wakeReader(_executor)
    { }

    void start() { asio::co_spawn(_executor, run(this->shared_from_this()), asio::detached); }

    void closeFromSweep() override
    {
        asio::post(_executor, [self = this->shared_from_this()] { self->closeSocket(); });
    }

private:
    using Self = std::shared_ptr<Connection>;
    using Parser = http::request_parser<RequestBodyType>;

    tcp::socket &socket() { return beast::get_lowest_layer(_stream); }

    void closeSocket()
    {
        if (_handedOver)
            return;
        _closed = true;
        error_code ignored;
        socket().close(ignored);
        _wakeReader.cancel();
    }

    // Waits on timer until ready() holds; whoever makes it hold cancels the timer. Every party
    // runs on the connection's strand, so no wake-up is lost between the check and the wait.
    template<typename Ready> asio::awaitable<void> waitUntil(asio::steady_timer &timer, Ready ready)
    {
        while (!ready() && !_closed) {
            timer.expires_at(asio::steady_timer::time_point::max());
            error_code ignored;
            co_await timer.async_wait(asio::redirect_error(asio::use_awaitable, ignored));
        }
    }

    asio::awaitable<std::size_t> readSome(error_code &error)
    {
        const std::size_t room = _buffer.max_size() - _buffer.size();
        if (room == 0) {
            error = http::error::buffer_overflow;
            co_return 0;
        }
        const std::size_t got
            = co_await _stream.async_read_some(_buffer.prepare(qMin<std::size_t>(room, 64 * 1024)),
                asio::redirect_error(asio::use_awaitable, error));
        _buffer.commit(got);
        co_return got;
    }

    static asio::awaitable<void> run(Self self)
    {
        if constexpr (!std::is_same_v<Stream, tcp::socket>) {
            self->deadlines.readMs = nowMs() + self->_core.limits.requestMs;
            error_code error;
            co_await self->_stream.async_handshake(
                asio::ssl::stream_base::server, asio::redirect_error(asio::use_awaitable, error));
            self->deadlines.readMs = kNever;
            if (error) {
                self->closeSocket();
                co_return;
            }
        }
        co_await self->readRequests();
    }

    void queue(std::shared_ptr<Pending> pending)
    {
        _queue.push_back(std::move(pending));
        pump();
    }

    void refuse(const RequestHead *head, int status, const QString &message)
    {
        _core.service.refused(head ? *head : RequestHead(), status);
        auto pending = std::make_shared<Pending>();
        pending->response = errorResponse(status, message);
        pending->keepAlive = false;
        queue(std::move(pending));
    }

    // Reads requests one after another, at most one ahead of the one being answered. Stops at
    // the end of the stream, after a refusal, after a request that ends the connection, or when
    // the connection is closing (then it drains what the client still sends).
    asio::awaitable<void> readRequests()
    {
        for (;;) {
            co_await waitUntil(_wakeReader, [this] { return _queue.size() < 2 || _closing; });
            if (_closed)
                break;
            if (_closing)
                co_return co_await drain();

            if (_buffer.size() == 0) {
                deadlines.readMs = nowMs() + _core.limits.idleMs;
                error_code error;
                co_await readSome(error);
                if (error) {
                    // The client closed its sending side (or went away). What it already sent
                    // is still answered; a waiting request learns that its client may be gone.
                    for (const auto &pending : _queue) {
                        if (pending->request)
                            pending->request->markClientGone();
                    }
                    deadlines.readMs = kNever;
                    break;
                }
                if (_closing)
                    co_return co_await drain();
            }
            const qint64 started = nowMs();
            deadlines.readMs = started + _core.limits.requestMs;
            if (!co_await readOneRequest(started))
                break;
        }
        _readerDone = true;
        if (_closing && !_closed)
            co_return co_await drain();
        pump();
    }

    // Reads one request whose first bytes are in the buffer; false when reading ends here.
    asio::awaitable<bool> readOneRequest(qint64 started)
    {
        Parser parser;
        parser.header_limit(std::uint32_t(kMaxRequestHeadBytes));
        parser.body_limit(boost::none);
        parser.eager(false);

        // The head: parsed only once it is all there, so its raw bytes can be checked too.
        error_code error;
        std::size_t headBytes = 0;
        for (;;) {
            headBytes = parser.put(_buffer.data(), error);
            if (error != http::error::need_more)
                break;
            error = {};
            co_await readSome(error);
            if (error) {
                if (error == http::error::buffer_overflow)
                    refuse(nullptr, 431, refusalFor(http::error::header_limit).message);
                co_return false; // the stream ended inside a head: nothing to answer
            }
            if (_closing)
                co_return false;
        }
        if (error) {
            const HeadRefusal refusal = refusalFor(error);
            refuse(nullptr, refusal.status, refusal.message);
            co_return false;
        }
        const auto *raw = static_cast<const char *>(_buffer.data().data());
        if (const auto refusal
            = checkHeadRules(parser.get().base(), QByteArrayView(raw, qsizetype(headBytes)))) {
            refuse(nullptr, refusal->status, refusal->message);
            co_return false;
        }
        const RequestHead head = describeHead(parser.get().base(), parser.chunked(),
            parser.content_length(), parser.keep_alive(), parser.upgrade(), qsizetype(headBytes));
        _buffer.consume(headBytes);

        const bool upgrade = head.upgrade && _core.service.takesUpgrade(head);
        std::optional<BodyPlan> plan = _core.service.planBody(head);
        if (plan->needsCheck) {
            // The plan needs a worker (a token to check): wait for it without reading on.
            auto checked = std::make_shared<std::optional<BodyPlan>>();
            std::weak_ptr<Connection> weak = this->shared_from_this();
            const asio::any_io_executor executor = _executor;
            _core.service.checkBody(head, [weak, executor, checked](BodyPlan decided) {
                asio::post(executor, [weak, checked, decided = std::move(decided)]() mutable {
                    if (const Self self = weak.lock()) {
                        *checked = std::move(decided);
                        self->_wakeReader.cancel();
                    }
                });
            });
            co_await waitUntil(_wakeReader, [&checked] { return checked->has_value(); });
            if (_closed || _closing)
                co_return false;
            plan = std::move(*checked);
        }
        if (plan->refusal) {
            _core.service.refused(head, int(plan->refusal->statusCode()));
            auto pending = std::make_shared<Pending>();
            pending->response = std::move(*plan->refusal);
            pending->keepAlive = false;
            queue(std::move(pending));
            co_return false;
        }
        if (!parser.is_done()) {
            if (head.framing == RequestHead::Framing::Length
                && head.contentLength > plan->maxBytes) {
                refuse(&head, 413, refusalFor(http::error::body_limit).message);
                co_return false;
            }
            if (plan->upload && head.framing == RequestHead::Framing::Length)
                deadlines.readMs = started + _core.limits.requestMs
                    + 1000 * head.contentLength / _core.limits.uploadBytesPerSecond;
            // Made here rather than by the parser, which starts the body only with its first byte.
            parser.get().body() = std::make_shared<RequestBody>();
            if (!plan->fileFolder.isEmpty())
                parser.get().body()->keepInFile(plan->fileFolder);
            parser.body_limit(std::uint64_t(plan->maxBytes));
            parser.eager(true);
            if (head.expectsContinue && !co_await sendContinue())
                co_return false;
            while (!parser.is_done()) {
                if (_buffer.size() > 0) {
                    const std::size_t used = parser.put(_buffer.data(), error);
                    _buffer.consume(used);
                    if (error && error != http::error::need_more)
                        break;
                    error = {};
                    if (parser.is_done())
                        break;
                    if (used > 0 && _buffer.size() > 0)
                        continue;
                }
                co_await readSome(error);
                if (error == http::error::buffer_overflow) {
                    // A chunk line longer than the buffer: no honest client sends one.
                    refuse(&head, 400, refusalFor(http::error::bad_chunk).message);
                    co_return false;
                }
                if (error)
                    co_return false; // the stream ended inside a body: nothing to answer
                if (_closing)
                    co_return false;
            }
            if (error) {
                const HeadRefusal refusal = refusalFor(error);
                refuse(&head, refusal.status, refusal.message);
                co_return false;
            }
        }
        deadlines.readMs = kNever;

        auto pending = std::make_shared<Pending>();
        pending->version = parser.get().version();
        pending->keepAlive = head.keepAlive && !upgrade;
        pending->headOnly = parser.get().method() == http::verb::head;
        if (upgrade) {
            pending->upgrade = true;
            pending->upgradeHead.base() = parser.get().base();
        }
        HttpRequestParts parts;
        parts.method = httpMethodOf(head.method);
        parts.methodText = head.method;
        parts.target = head.target;
        parts.fields = std::make_shared<RequestFields>(
            RequestFields { std::move(static_cast<http::fields &>(parser.get().base())) });
        parts.body = parser.get().body();
        parts.remote = _peer;
        pending->request = std::make_shared<HttpRequest>(std::move(parts));
        queue(pending);
        // An upgraded connection's next bytes belong to the new protocol; a closing one has none.
        co_return pending->keepAlive;
    }

    // "100 Continue" for a client that waits for it before sending its body; written only while
    // no answer is being written (the client cannot have pipelined past a request that waits).
    asio::awaitable<bool> sendContinue()
    {
        co_await waitUntil(_wakeReader, [this] { return _queue.empty() && !_writing; });
        if (_closed || _closing)
            co_return false;
        static const char line[] = "HTTP/1.1 100 Continue\r\n\r\n";
        _writing = true;
        error_code error;
        co_await asio::async_write(_stream, asio::buffer(line, sizeof(line) - 1),
            asio::redirect_error(asio::use_awaitable, error));
        _writing = false;
        pump();
        co_return !error;
    }

    // Reads and drops what the client still sends after the last answer, up to the linger limits,
    // so that it sees the answer rather than a reset; then the connection ends.
    asio::awaitable<void> drain()
    {
        qint64 dropped = qint64(_buffer.size());
        _buffer.consume(_buffer.size());
        while (!_closed && dropped < _core.limits.lingerBytes) {
            error_code error;
            dropped += qint64(co_await readSome(error));
            _buffer.consume(_buffer.size());
            if (error)
                break;
        }
        closeSocket();
    }

    // Moves the oldest request on: hands it to the service, writes its answer once there, ends
    // the connection when nothing more will come.
    void pump()
    {
        if (_closed || _closing || _handedOver || _writing)
            return;
        if (_queue.empty()) {
            if (_readerDone)
                finish();
            return;
        }
        const std::shared_ptr<Pending> &front = _queue.front();
        if (front->take)
            return handOver(front);
        if (front->response)
            return write(front);
        if (!front->dispatched) {
            front->dispatched = true;
            dispatch(front);
        }
    }

    // The answer holds the connection: once the reader is done, nothing else may.
    void dispatch(const std::shared_ptr<Pending> &pending)
    {
        const Self self = this->shared_from_this();
        if (pending->upgrade) {
            _core.service.upgrade(pending->request,
                UpgradeAnswer(
                    [self, pending](std::optional<HttpResponse> refusal, UpgradeAnswer::Take take) {
                        asio::post(self->_executor,
                            [self, pending, refusal = std::move(refusal),
                                take = std::move(take)]() mutable {
                                if (pending->response || pending->take)
                                    return;
                                if (refusal)
                                    pending->response = std::move(*refusal);
                                else
                                    pending->take = std::move(take);
                                self->pump();
                            });
                    }));
            return;
        }
        _core.service.handle(pending->request, [self, pending](HttpResponse &&response) {
            asio::post(self->_executor, [self, pending, response = std::move(response)]() mutable {
                if (pending->response)
                    return;
                pending->response = std::move(response);
                self->pump();
            });
        });
    }

    void handOver(const std::shared_ptr<Pending> &pending)
    {
        // HTTP is over on this connection: the stream, the upgrade request and whatever was read
        // past it go to the new protocol's owner, with the connection's place in its address's
        // count.
        _handedOver = true;
        deadlines.readMs = kNever;
        deadlines.writeMs = kNever;
        _wakeReader.cancel();
        auto upgraded = std::make_unique<UpgradedStream>(
            std::variant<UpgradedStream::Socket, UpgradedStream::TlsStream>(
                std::in_place_type<Stream>, std::move(_stream)),
            std::move(pending->upgradeHead), std::move(_buffer), pending->request,
            std::move(_addressSlot));
        const UpgradeAnswer::Take take = std::move(pending->take);
        _queue.clear();
        take(std::move(upgraded));
    }

    template<class Message> void fillHeader(Message &message, const Pending &pending)
    {
        const HttpResponse &response = *pending.response;
        message.version(pending.version);
        message.result(unsigned(response.statusCode()));
        if (!response.contentType().isEmpty())
            message.set(http::field::content_type,
                beast::string_view(response.contentType().constData(),
                    std::size_t(response.contentType().size())));
        for (const auto &[name, value] : response.headers())
            message.set(beast::string_view(name.constData(), std::size_t(name.size())),
                beast::string_view(value.constData(), std::size_t(value.size())));
        message.keep_alive(pending.keepAlive);
    }

    // Writes an answer; the message lives with its completion until the write is done.
    template<class Body>
    void send(const std::shared_ptr<Pending> &pending,
        std::shared_ptr<http::response<Body>> message, qint64 bytes)
    {
        _writing = true;
        deadlines.writeMs = nowMs() + writeTimeMs(bytes);
        const auto written = [self = this->shared_from_this(), pending, message](
                                 const error_code &error, std::size_t) {
            self->written(pending, !error);
        };
        if (pending->headOnly) {
            auto serializer = std::make_shared<http::response_serializer<Body>>(*message);
            http::async_write_header(_stream, *serializer,
                [serializer, written](
                    const error_code &error, std::size_t size) { written(error, size); });
        } else {
            http::async_write(_stream, *message, written);
        }
    }

    void write(const std::shared_ptr<Pending> &pending)
    {
        HttpResponse &response = *pending->response;
        if (!response.filePath().isEmpty()) {
            auto message = std::make_shared<http::response<http::file_body>>();
            error_code error;
            message->body().open(
                QFile::encodeName(response.filePath()).constData(), beast::file_mode::scan, error);
            if (!error) {
                fillHeader(*message, *pending);
                message->prepare_payload();
                return send(pending, message, qint64(message->body().size()));
            }
            response = errorResponse(500, QStringLiteral("The file could not be read."));
        }
        auto message = std::make_shared<http::response<http::span_body<const char>>>();
        fillHeader(*message, *pending);
        message->body() = beast::span<const char>(
            response.data().constData(), std::size_t(response.data().size()));
        message->prepare_payload();
        send(pending, message, response.data().size());
    }

    void written(const std::shared_ptr<Pending> &pending, bool ok)
    {
        _writing = false;
        deadlines.writeMs = kNever;
        if (!_queue.empty() && _queue.front() == pending)
            _queue.pop_front();
        _wakeReader.cancel();
        if (!ok)
            return closeSocket();
        if (!pending->keepAlive)
            return finish();
        pump();
    }

    qint64 writeTimeMs(qint64 bytes) const
    {
        // A client that stops reading its answer does not hold the connection for ever either.
        return qMax(_core.limits.requestMs, 10000)
            + 1000 * bytes / _core.limits.uploadBytesPerSecond;
    }

    // After the last answer: the sending side is shut so the client sees the end, and what it
    // still sends is drained for a short while (by the reader when it is still reading).
    void finish()
    {
        if (_closing || _closed)
            return;
        _closing = true;
        error_code ignored;
        socket().shutdown(tcp::socket::shutdown_send, ignored);
        deadlines.readMs = nowMs() + _core.limits.lingerMs;
        if (_readerDone)
            asio::co_spawn(
                _executor, [self = this->shared_from_this()] { return self->drain(); },
                asio::detached);
        else
            _wakeReader.cancel();
    }

    std::shared_ptr<HttpServer::Core> _keepCore;
    HttpServer::Core &_core;
    Stream _stream;
    asio::any_io_executor _executor;
    QHostAddress _peer;
    std::shared_ptr<void> _addressSlot;
    beast::flat_buffer _buffer;
    asio::steady_timer _wakeReader;
    std::deque<std::shared_ptr<Pending>> _queue;
    bool _readerDone = false;
    bool _closing = false;
    bool _closed = false;
    bool _writing = false;
    bool _handedOver = false;
};

} // namespace

void HttpServer::Core::track(const std::shared_ptr<ConnectionBase> &connection)
{
    const std::lock_guard lock(connectionsMutex);
    connections.push_back(connection);
}

asio::awaitable<void> HttpServer::Core::sweep()
{
    while (!stopped) {
        sweepTimer->expires_after(std::chrono::milliseconds(sweepIntervalMs()));
        error_code error;
        co_await sweepTimer->async_wait(asio::redirect_error(asio::use_awaitable, error));
        if (error || stopped)
            co_return;
        const qint64 now = nowMs();
        std::vector<std::shared_ptr<ConnectionBase>> expired;
        {
            const std::lock_guard lock(connectionsMutex);
            for (auto it = connections.begin(); it != connections.end();) {
                std::shared_ptr<ConnectionBase> connection = it->lock();
                if (!connection) {
                    it = connections.erase(it);
                    continue;
                }
                if (connection->deadlines.passed(now))
                    expired.push_back(std::move(connection));
                ++it;
            }
        }
        for (const auto &connection : expired)
            connection->closeFromSweep();
    }
}

asio::awaitable<void> HttpServer::Core::turnAway(tcp::socket socket)
{
    static const QByteArray answer = [] {
        const QByteArray body = errorBody(
            QStringLiteral("Too many connections from this address. Please try again shortly."));
        return "HTTP/1.1 503 Service Unavailable\r\nContent-Type: application/json\r\n"
               "Connection: close\r\nRetry-After: 1\r\nContent-Length: "
            + QByteArray::number(body.size()) + "\r\n\r\n" + body;
    }();
    error_code error;
    if (tls) {
        // No handshake is spent on it: the connection just ends.
        socket.close(error);
        co_return;
    }
    // A client that never reads its answer must not keep the socket either.
    asio::steady_timer limit(socket.get_executor(), std::chrono::seconds(5));
    limit.async_wait([&socket](const error_code &waited) {
        if (!waited) {
            error_code ignored;
            socket.close(ignored);
        }
    });
    co_await asio::async_write(socket, asio::buffer(answer.constData(), std::size_t(answer.size())),
        asio::redirect_error(asio::use_awaitable, error));
    socket.shutdown(tcp::socket::shutdown_send, error);
    char scratch[4096];
    qint64 dropped = 0;
    while (!error && dropped < limits.lingerBytes) {
        dropped += qint64(co_await socket.async_read_some(
            asio::buffer(scratch), asio::redirect_error(asio::use_awaitable, error)));
    }
    limit.cancel();
    socket.close(error);
}

asio::awaitable<void> HttpServer::Core::accept()
{
    while (!stopped) {
        error_code error;
        tcp::socket socket = co_await acceptor->async_accept(
            asio::make_strand(io), asio::redirect_error(asio::use_awaitable, error));
        if (stopped)
            co_return;
        if (error) {
            if (error == asio::error::operation_aborted || error == asio::error::bad_descriptor)
                co_return;
            continue; // out of descriptors, a connection reset before it was taken: go on
        }
        const tcp::endpoint remote = socket.remote_endpoint(error);
        if (error)
            continue;
        const QHostAddress peer = qtAddress(remote.address());
        const QString key = peer.toString();
        if (!openFrom(key)) {
            asio::co_spawn(socket.get_executor(), turnAway(std::move(socket)), asio::detached);
            continue;
        }
        socket.set_option(tcp::no_delay(true), error);
        std::shared_ptr<ConnectionBase> connection;
        if (tls) {
            auto tlsConnection
                = std::make_shared<Connection<asio::ssl::stream<tcp::socket>>>(shared_from_this(),
                    asio::ssl::stream<tcp::socket>(std::move(socket), *tls), peer, key);
            tlsConnection->start();
            connection = tlsConnection;
        } else {
            auto plain = std::make_shared<Connection<tcp::socket>>(
                shared_from_this(), std::move(socket), peer, key);
            plain->start();
            connection = plain;
        }
        track(connection);
    }
}

HttpServer::HttpServer(HttpService &service, const HttpServerLimits &limits, IoThreads &threads)
    : _core(std::make_shared<Core>(service, limits, threads.io()))
{ }

HttpServer::~HttpServer()
{
    stop();
}

bool HttpServer::useTls(const QString &certPath, const QString &keyPath, QString *error)
{
    asio::ssl::context context(asio::ssl::context::tls_server);
    context.set_options(asio::ssl::context::default_workarounds | asio::ssl::context::no_sslv2
        | asio::ssl::context::no_sslv3 | asio::ssl::context::no_tlsv1
        | asio::ssl::context::no_tlsv1_1 | asio::ssl::context::single_dh_use);
    error_code failed;
    if (QFileInfo(certPath).isReadable())
        context.use_certificate_chain_file(QFile::encodeName(certPath).toStdString(), failed);
    if (!QFileInfo(certPath).isReadable() || failed) {
        *error = QStringLiteral("cannot read a PEM certificate from %1").arg(certPath);
        return false;
    }
    if (!QFileInfo(keyPath).isReadable()) {
        *error = QStringLiteral("cannot read the key file %1").arg(keyPath);
        return false;
    }
    context.use_private_key_file(
        QFile::encodeName(keyPath).toStdString(), asio::ssl::context::pem, failed);
    if (failed) {
        *error = QStringLiteral("cannot read a PEM private key from %1").arg(keyPath);
        return false;
    }
    if (SSL_CTX_check_private_key(context.native_handle()) != 1) {
        *error = QStringLiteral("the key in %1 does not belong to the certificate in %2")
                     .arg(keyPath, certPath);
        return false;
    }
    _core->tls.emplace(std::move(context));
    return true;
}

bool HttpServer::listen(const QString &host, quint16 port, QString *error)
{
    error_code failed;
    const QString name = host == QLatin1String("localhost") ? QStringLiteral("127.0.0.1") : host;
    const asio::ip::address address = asio::ip::make_address(name.toStdString(), failed);
    if (failed) {
        *error = QStringLiteral("cannot listen on %1:%2: not an IP address").arg(host).arg(port);
        return false;
    }
    tcp::acceptor acceptor(_core->io);
    const tcp::endpoint endpoint(address, port);
    acceptor.open(endpoint.protocol(), failed);
    if (!failed)
        acceptor.set_option(asio::socket_base::reuse_address(true), failed);
    if (!failed)
        acceptor.bind(endpoint, failed);
    if (!failed)
        acceptor.listen(asio::socket_base::max_listen_connections, failed);
    if (failed) {
        *error = QStringLiteral("cannot listen on %1:%2: %3")
                     .arg(host)
                     .arg(port)
                     .arg(QString::fromStdString(failed.message()));
        return false;
    }
    _core->acceptor.emplace(std::move(acceptor));
    _core->sweepTimer.emplace(_core->io);
    asio::co_spawn(
        _core->io, [core = _core] { return core->accept(); }, asio::detached);
    asio::co_spawn(
        _core->io, [core = _core] { return core->sweep(); }, asio::detached);
    return true;
}

quint16 HttpServer::port() const
{
    error_code error;
    return _core->acceptor ? _core->acceptor->local_endpoint(error).port() : 0;
}

void HttpServer::stop()
{
    if (_core->stopped.exchange(true))
        return;
    const auto close = [core = _core] {
        error_code ignored;
        if (core->acceptor)
            core->acceptor->close(ignored);
        if (core->sweepTimer)
            core->sweepTimer->cancel();
    };
    // On the threads while they run; directly once they are stopped.
    if (_core->io.stopped())
        close();
    else
        asio::post(_core->io, close);
}

} // namespace tavro::server
