#include "http/request_guard.h"

#include "base/envelope.h"
#include "http/connection_book.h"

#include <QJsonObject>
#include <QSslSocket>
#include <QTcpSocket>

#ifdef Q_OS_UNIX
#include <sys/socket.h>
#endif

namespace tavro::server {

namespace {

// After a refusal the client may still be sending. Closing at once would reset the connection, and
// a client that reads its answer only once it has sent everything (most HTTP libraries) would lose
// the answer; so a few megabytes more are read and dropped, but never the rest of a body that may
// be gigabytes long.
constexpr qint64 kLingerBytes = 4 * 1024 * 1024;
constexpr qint64 kLingerMs = 2000;

QByteArray statusLine(int status)
{
    switch (status) {
    case 400:
        return QByteArrayLiteral("400 Bad Request");
    case 401:
        return QByteArrayLiteral("401 Unauthorized");
    case 413:
        return QByteArrayLiteral("413 Payload Too Large");
    case 431:
        return QByteArrayLiteral("431 Request Header Fields Too Large");
    default:
        return QByteArray::number(status) + " Error";
    }
}

} // namespace

RequestGuard::RequestGuard(
    QTcpSocket *socket, const QHostAddress &address, std::shared_ptr<ConnectionBook> book)
    : QObject(socket), _socket(socket), _book(std::move(book)), _address(address)
{
    _book->guards.insert(this);
    enter(State::Idle, _book->limits.idleMs);
    connect(socket, &QIODevice::readyRead, this, &RequestGuard::onReadyRead);
    connect(socket, &QIODevice::bytesWritten, this, &RequestGuard::onBytesWritten);
}

RequestGuard::~RequestGuard()
{
    _book->guards.remove(this);
    _book->closedFrom(_address);
}

void RequestGuard::enter(State state, qint64 budgetMs)
{
    _state = state;
    _sinceMs = _book->nowMs();
    _budgetMs = budgetMs;
}

void RequestGuard::checkTime(qint64 nowMs)
{
    if (nowMs - _sinceMs > _budgetMs)
        _socket->abort();
}

void RequestGuard::startRequest()
{
    _head.clear();
    enter(State::Head, _book->limits.requestMs);
}

void RequestGuard::onReadyRead()
{
    const qint64 available = _socket->bytesAvailable();
    if (_state == State::Refused) {
        _discarded += _socket->skip(available);
        if (_discarded > kLingerBytes)
            _socket->abort();
        return;
    }
    // The bytes are left in place for the HTTP server; the guard only counts them, and copies
    // the few that make up a header block.
    qint64 offset = 0;
    while (offset < available && _state != State::Refused) {
        switch (_state) {
        case State::Idle:
        case State::Answering:
            startRequest();
            break;
        case State::Head:
            readHead(offset, available);
            break;
        case State::Body: {
            const qint64 taken = qMin(_bodyLeft, available - offset);
            _bodyLeft -= taken;
            offset += taken;
            if (_bodyLeft == 0)
                enter(State::Answering, _book->limits.idleMs);
            break;
        }
        case State::ChunkedBody:
            // Its end is only known to the HTTP parser; the answer going out ends it.
            _bodyLeft += available - offset;
            offset = available;
            if (_bodyLeft > _bodyLimit) {
                refuse({}, 413, QStringLiteral("The request is too large."));
                return;
            }
            break;
        case State::Refused:
            break;
        }
    }
}

void RequestGuard::readHead(qint64 &offset, qint64 available)
{
    const qsizetype room = _book->limits.maxHeadBytes + 1 - _head.size();
    const qint64 wanted = qMin<qint64>(room, available - offset);
    const qsizetype before = _head.size();
    const QByteArray arrived = _socket->peek(offset + wanted).sliced(offset);
    _head += arrived;
    // A header block can only end on a line feed that just arrived: a head sent a byte at a time
    // is not read again from its start for every byte.
    RequestHead head;
    if (!arrived.contains('\n') || !parseRequestHead(_head, &head)) {
        offset += wanted;
        if (_head.size() > _book->limits.maxHeadBytes)
            refuse({}, 431, QStringLiteral("The request headers are too large."));
        return;
    }
    // What follows the header block in this chunk is body (or the next request).
    offset += head.size - before;
    admit(head);
}

void RequestGuard::admit(const RequestHead &head)
{
    const ConnectionLimits &limits = _book->limits;
    switch (head.framing) {
    case RequestHead::Framing::Ambiguous:
        refuse(head, 400, QStringLiteral("The request has conflicting length headers."));
        return;
    case RequestHead::Framing::Invalid:
        refuse(head, 400, QStringLiteral("The request has an invalid length header."));
        return;
    default:
        break;
    }
    if (!head.hasBody()) {
        enter(State::Answering, limits.idleMs);
        return;
    }
    // One total for the whole request, counted from its first byte: the head's time is not
    // given back when the body starts.
    qint64 budgetMs = limits.requestMs;
    _bodyLimit = limits.smallBodyBytes;
    const bool chunked = head.framing == RequestHead::Framing::Chunked;
    if (chunked || head.contentLength > limits.smallBodyBytes) {
        const LargeBodyVerdict verdict
            = _book->largeBodies ? _book->largeBodies(head) : LargeBodyVerdict {};
        if (verdict.unauthenticated) {
            refuse(head, 401, QStringLiteral("Unauthenticated. Please sign in again."));
            return;
        }
        if (verdict.maxBytes > _bodyLimit) {
            _bodyLimit = verdict.maxBytes;
            const qint64 announced = chunked ? _bodyLimit : head.contentLength;
            budgetMs += announced * 1000 / qMax<qint64>(1, limits.uploadBytesPerSecond);
        }
    }
    if (!chunked && head.contentLength > _bodyLimit) {
        refuse(head, 413, QStringLiteral("The request is too large."));
        return;
    }
    _state = chunked ? State::ChunkedBody : State::Body;
    _bodyLeft = chunked ? 0 : head.contentLength;
    _budgetMs = budgetMs;
}

void RequestGuard::onBytesWritten()
{
    // An answer going out ends the request before it (a chunked one, or one the HTTP server
    // refused on its own); a request already arriving behind it keeps its own clock.
    if (_state == State::Answering || _state == State::ChunkedBody)
        enter(State::Idle, _book->limits.idleMs);
}

void RequestGuard::refuse(const RequestHead &head, int status, const QString &message)
{
    enter(State::Refused, kLingerMs);
    _discarded = _socket->skip(_socket->bytesAvailable());
    // The HTTP server must not parse what follows (it would buffer the body the guard refuses);
    // the guard keeps reading, only to drop it.
    disconnect(_socket, &QIODevice::readyRead, nullptr, nullptr);
    connect(_socket, &QIODevice::readyRead, this, &RequestGuard::onReadyRead);
    disconnect(_socket, &QIODevice::bytesWritten, this, nullptr);
    if (_book->refusalLog && !head.method.isEmpty())
        _book->refusalLog(head, status);

    const QByteArray body
        = envelopeBytes(QJsonObject { { QStringLiteral("status"), QStringLiteral("error") },
            { QStringLiteral("message"), message } });
    _socket->write("HTTP/1.1 " + statusLine(status)
        + "\r\nContent-Type: application/json\r\nConnection: close\r\nContent-Length: "
        + QByteArray::number(body.size()) + "\r\n\r\n" + body);
    connect(_socket, &QIODevice::bytesWritten, this, [this] {
        if (_socket->bytesToWrite() > 0 || _halfClosed)
            return;
        _halfClosed = true;
        // Only the sending half closes: the client reads the answer to its end, and whatever it
        // still sends is dropped until the linger limits close the connection.
#ifdef Q_OS_UNIX
        if (!qobject_cast<QSslSocket *>(_socket)) {
            ::shutdown(int(_socket->socketDescriptor()), SHUT_WR);
            return;
        }
#endif
        _socket->disconnectFromHost();
    });
}

} // namespace tavro::server
