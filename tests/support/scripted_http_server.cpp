/*
 * Serves scripted HTTP/1.1 answers on a loopback port for tests and records each request it
 * parses. onNewConnection gives each socket a Connection buffer; onReadyRead appends incoming
 * bytes and calls parseOne, which cuts complete requests off the front of the buffer into
 * _requests. Each request is then either answered from _unrecorded and removed from the record, or
 * passed to answer. answer picks a response through next: a matching route first, then the queue
 * in order, then the default. write turns the response into bytes, a hang, an abort, a slow drip
 * or a large stream.
 */
#include "scripted_http_server.h"

#include <QElapsedTimer>
#include <QFile>
#include <QHostAddress>
#include <QPointer>
#include <QRegularExpression>
#include <QSslConfiguration>
#include <QSslKey>
#include <QSslServer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QTimer>

namespace tavro::test {

namespace {

QByteArray reasonPhrase(int status)
{
    switch (status) {
    case 200:
        return "OK";
    case 201:
        return "Created";
    case 204:
        return "No Content";
    case 400:
        return "Bad Request";
    case 401:
        return "Unauthorized";
    case 403:
        return "Forbidden";
    case 404:
        return "Not Found";
    case 422:
        return "Unprocessable Entity";
    case 500:
        return "Internal Server Error";
    case 502:
        return "Bad Gateway";
    case 503:
        return "Service Unavailable";
    default:
        // Codes not listed get the generic phrase, e.g. 418 gives "HTTP/1.1 418 Status".
        return "Status";
    }
}

QByteArray headerParam(const QByteArray &header, const QByteArray &param)
{
    // The parameter must open the header or follow a semicolon, so "name" does not match inside
    // "filename". Group 2 is the inside of a quoted value; group 1 is the whole value.
    const QRegularExpression re(
        QStringLiteral("(?:^|;)\\s*%1=(\"([^\"]*)\"|[^;\\s]*)").arg(QString::fromLatin1(param)),
        QRegularExpression::CaseInsensitiveOption);
    const auto match = re.match(QString::fromLatin1(header));
    if (!match.hasMatch())
        return {};
    // boundary="a b" gives a b and boundary=xyz gives xyz; a quoted empty value "" gives an empty
    // result rather than the two quote marks.
    return (match.capturedLength(2) > 0 || match.captured(1).startsWith('"'))
        ? match.captured(2).toLatin1()
        : match.captured(1).toLatin1();
}

// Large bodies are written 64 KiB at a time, and at most four chunks are left queued on the
// socket.
constexpr qint64 kOversizedChunk = 64 * 1024;

} // namespace

// Per-socket parse state: buffer holds received bytes not yet cut into a request.
struct ScriptedHttpServer::Connection {
    QByteArray buffer;
    bool dedicated = false; // a misbehaving answer owns the connection from then on
};

QByteArray RecordedRequest::path() const
{
    // "/a?b=1" gives "/a"; routes and unrecorded answers are keyed on this path, without the
    // query.
    const qsizetype query = target.indexOf('?');
    return query < 0 ? target : target.left(query);
}

QByteArray RecordedRequest::header(const QByteArray &name) const
{
    // Names are matched without case, and with repeated headers the first one wins.
    for (const auto &[key, value] : headers) {
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return value;
    }
    return {};
}

bool RecordedRequest::hasHeader(const QByteArray &name) const
{
    for (const auto &[key, value] : headers) {
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

QList<MultipartPart> RecordedRequest::multipartParts() const
{
    QList<MultipartPart> parts;
    const QByteArray type = header("Content-Type");
    if (!type.toLower().startsWith("multipart/form-data"))
        return parts;
    // Each delimiter line is "--" followed by the boundary parameter.
    const QByteArray boundary = "--" + headerParam(type, "boundary");
    qsizetype pos = body.indexOf(boundary);
    while (pos >= 0) {
        pos += boundary.size();
        // A delimiter followed directly by "--" is the closing one.
        if (body.mid(pos, 2) == "--")
            break;
        pos += 2; // CRLF after the boundary line
        const qsizetype headersEnd = body.indexOf("\r\n\r\n", pos);
        // The data ends at the CRLF before the next delimiter, which is why that CRLF is part of
        // the search.
        const qsizetype nextBoundary = body.indexOf("\r\n" + boundary, pos);
        // An incomplete part ends parsing and keeps the parts found so far.
        if (headersEnd < 0 || nextBoundary < 0)
            break;
        MultipartPart part;
        // Part headers are split on LF and trimmed, which drops the CR; lines without a colon are
        // ignored.
        for (const QByteArray &line : body.mid(pos, headersEnd - pos).split('\n')) {
            const QByteArray trimmed = line.trimmed();
            const qsizetype colon = trimmed.indexOf(':');
            if (colon < 0)
                continue;
            const QByteArray key = trimmed.left(colon).trimmed().toLower();
            const QByteArray value = trimmed.mid(colon + 1).trimmed();
            if (key == "content-disposition") {
                part.name = headerParam(value, "name");
                part.fileName = headerParam(value, "filename");
            } else if (key == "content-type") {
                part.contentType = value;
            }
        }
        part.data = body.mid(headersEnd + 4, nextBoundary - headersEnd - 4);
        parts.append(part);
        // Skips the CRLF in front of the next delimiter, so the boundary.size() step at the top
        // lands just past that delimiter.
        pos = nextBoundary + 2;
    }
    return parts;
}

ScriptedResponse ScriptedResponse::json(int status, const QByteArray &body)
{
    return raw(status, "application/json", body);
}

ScriptedResponse ScriptedResponse::raw(
    int status, const QByteArray &contentType, const QByteArray &body)
{
    ScriptedResponse r;
    r.status = status;
    r.body = body;
    if (!contentType.isEmpty())
        r.headers.append({ "Content-Type", contentType });
    return r;
}

ScriptedResponse ScriptedResponse::hang()
{
    ScriptedResponse r;
    r.kind = Kind::Hang;
    return r;
}

ScriptedResponse ScriptedResponse::drip(int intervalMs, const QByteArray &body)
{
    ScriptedResponse r;
    r.kind = Kind::Drip;
    r.dripIntervalMs = intervalMs;
    r.dripBody = body;
    return r;
}

ScriptedResponse ScriptedResponse::cut()
{
    ScriptedResponse r;
    r.kind = Kind::Cut;
    return r;
}

ScriptedResponse ScriptedResponse::oversized(qint64 bytes, bool declareLength)
{
    // Starting from a 200 JSON answer gives it a Content-Type of application/json; the body size
    // comes from oversizedBytes, not from body.
    ScriptedResponse r = json(200, {});
    r.kind = Kind::Oversized;
    r.oversizedBytes = bytes;
    r.declareLength = declareLength;
    return r;
}

ScriptedResponse &ScriptedResponse::withDelay(int ms)
{
    // Returning *this lets calls chain, e.g. json(200, "{}").withDelay(100).withHeader(...).
    delayMs = ms;
    return *this;
}

ScriptedResponse &ScriptedResponse::withHeader(const QByteArray &name, const QByteArray &value)
{
    headers.append({ name, value });
    return *this;
}

ScriptedHttpServer::ScriptedHttpServer(QObject *parent)
    : QObject(parent), _server(new QTcpServer(this))
{
    // Plain TCP until listenTls() replaces this server.
    connect(_server, &QTcpServer::newConnection, this, &ScriptedHttpServer::onNewConnection);
}

ScriptedHttpServer::~ScriptedHttpServer()
{
    reset();
}

bool ScriptedHttpServer::listen()
{
    return _server->listen(QHostAddress::LocalHost, 0);
}

bool ScriptedHttpServer::listenTls(const QString &certificatePem, const QString &keyPem)
{
    QFile keyFile(keyPem);
    if (!keyFile.open(QIODevice::ReadOnly))
        return false;
    const QSslKey key(keyFile.readAll(), QSsl::Ec, QSsl::Pem);
    const QList<QSslCertificate> chain = QSslCertificate::fromPath(certificatePem, QSsl::Pem);
    // A null key or an empty chain returns false before the plain server is touched.
    if (key.isNull() || chain.isEmpty())
        return false;
    auto *server = new QSslServer(this);
    QSslConfiguration config = QSslConfiguration::defaultConfiguration();
    config.setLocalCertificateChain(chain);
    config.setPrivateKey(key);
    config.setPeerVerifyMode(QSslSocket::VerifyNone); // clients are not asked for certificates
    server->setSslConfiguration(config);
    // From here on baseUrl() reports https.
    delete _server;
    _server = server;
    _tls = true;
    // This server hands connections to onNewConnection through pendingConnectionAvailable rather
    // than newConnection.
    connect(_server, &QTcpServer::pendingConnectionAvailable, this,
        &ScriptedHttpServer::onNewConnection);
    return _server->listen(QHostAddress::LocalHost, 0);
}

quint16 ScriptedHttpServer::port() const
{
    return _server->serverPort();
}

QString ScriptedHttpServer::baseUrl() const
{
    return QStringLiteral("%1://127.0.0.1:%2")
        .arg(_tls ? QStringLiteral("https") : QStringLiteral("http"))
        .arg(port());
}

void ScriptedHttpServer::enqueue(const ScriptedResponse &response)
{
    _queue.push_back(response);
}

void ScriptedHttpServer::route(
    const QByteArray &method, const QByteArray &path, const ScriptedResponse &response)
{
    // prepend makes the newest route for a given "METHOD /path" win, because next() takes the
    // first match.
    _routes.prepend({ method + ' ' + path, response });
}

void ScriptedHttpServer::answerUnrecorded(
    const QByteArray &method, const QByteArray &path, const ScriptedResponse &response)
{
    // insert replaces an earlier answer for the same key; reset() leaves these answers in place.
    _unrecorded.insert(method + ' ' + path, response);
}

void ScriptedHttpServer::setDefault(const ScriptedResponse &response)
{
    _default = response;
}

void ScriptedHttpServer::reset()
{
    _queue.clear();
    _routes.clear();
    _requests.clear();
    _default = ScriptedResponse::json(200, R"({"status":"success","data":{}})");
    // The keys are copied first because take() changes _open during the loop. Each socket is
    // disconnected from this before abort(), so its disconnected handler does not run for an entry
    // already taken.
    const auto sockets = _open.keys();
    for (QTcpSocket *socket : sockets) {
        delete _open.take(socket);
        socket->disconnect(this);
        socket->abort();
        socket->deleteLater();
    }
    _connections = 0;
}

RecordedRequest ScriptedHttpServer::lastRequest() const
{
    return _requests.isEmpty() ? RecordedRequest {} : _requests.last();
}

bool ScriptedHttpServer::waitForRequests(int count, int timeoutMs)
{
    // qWaitFor keeps the event loop running, so requests are served while it waits; it returns
    // false on timeout.
    return QTest::qWaitFor([&] { return _requests.size() >= count; }, timeoutMs);
}

bool ScriptedHttpServer::waitUntilQuiet(int quietMs, int timeoutMs)
{
    QElapsedTimer quiet;
    quiet.start();
    qsizetype seen = _requests.size();
    return QTest::qWaitFor(
        [&] {
            // A new request or a pending delayed answer restarts the quiet period: with quietMs
            // 200, the wait ends only after 200 ms with neither.
            if (_requests.size() != seen || _delayedAnswers > 0) {
                seen = _requests.size();
                quiet.restart();
            }
            return quiet.elapsed() >= quietMs;
        },
        timeoutMs);
}

void ScriptedHttpServer::onNewConnection()
{
    // Takes every pending connection that one signal announced.
    while (QTcpSocket *socket = _server->nextPendingConnection()) {
        ++_connections;
        _open.insert(socket, new Connection);
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { onReadyRead(socket); });
        connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
            delete _open.take(socket);
            socket->deleteLater();
        });
    }
}

void ScriptedHttpServer::onReadyRead(QTcpSocket *socket)
{
    Connection *connection = _open.value(socket);
    if (!connection)
        return;
    connection->buffer += socket->readAll();
    // Loops because one read can hold several pipelined requests; it stops once a dedicated answer
    // owns the connection.
    while (!connection->dedicated && parseOne(*connection)) {
        const RecordedRequest request = _requests.last();
        const auto quiet = _unrecorded.constFind(request.method + ' ' + request.path());
        if (quiet != _unrecorded.cend()) {
            // A quiet answer leaves routes, queue and default untouched and emits no
            // requestRecorded.
            _requests.removeLast();
            write(socket, *quiet);
        } else {
            answer(socket, request);
            emit requestRecorded();
        }
        // Looked up again because answering may abort the socket, which can remove it from _open.
        connection = _open.value(socket);
        if (!connection)
            return;
    }
}

bool ScriptedHttpServer::parseOne(Connection &connection)
{
    QByteArray &buffer = connection.buffer;
    const qsizetype headerEnd = buffer.indexOf("\r\n\r\n");
    if (headerEnd < 0)
        return false;
    const QList<QByteArray> lines = buffer.left(headerEnd).split('\n');
    const QList<QByteArray> requestLine = lines.value(0).trimmed().split(' ');
    if (requestLine.size() < 3)
        return false; // not HTTP (a TLS hello, say): never answered
    RecordedRequest request;
    request.method = requestLine[0];
    request.target = requestLine[1];
    // Header lines start after the request line; a line with no colon, or one that starts with a
    // colon, is skipped.
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArray line = lines[i].trimmed();
        const qsizetype colon = line.indexOf(':');
        if (colon > 0)
            request.headers.append({ line.left(colon).trimmed(), line.mid(colon + 1).trimmed() });
    }
    qsizetype pos = headerEnd + 4;
    if (request.header("Transfer-Encoding").toLower().contains("chunked")) {
        QByteArray body;
        for (;;) {
            const qsizetype lineEnd = buffer.indexOf("\r\n", pos);
            if (lineEnd < 0)
                return false;
            bool ok = false;
            // The chunk size is hex before any ';' extension, e.g. "1a;x=y" gives 26.
            const qint64 size
                = buffer.mid(pos, lineEnd - pos).split(';').value(0).toLongLong(&ok, 16);
            if (!ok)
                return false;
            // Waits until the whole chunk and its trailing CRLF are in the buffer.
            if (buffer.size() < lineEnd + 2 + size + 2)
                return false;
            body += buffer.mid(lineEnd + 2, size);
            pos = lineEnd + 2 + size + 2;
            // The zero-size chunk ends the body; with no trailers, pos then sits just past the
            // final blank line.
            if (size == 0)
                break;
        }
        request.body = body;
    } else {
        // A missing Content-Length reads as 0, so a request without a body is complete at the end
        // of its headers.
        const qint64 length = request.header("Content-Length").toLongLong();
        if (buffer.size() < pos + length)
            return false;
        request.body = buffer.mid(pos, length);
        pos += length;
    }
    // The request is consumed only here; each earlier return false leaves the buffer whole for the
    // next read.
    buffer.remove(0, pos);
    _requests.append(request);
    return true;
}

ScriptedResponse ScriptedHttpServer::next(const RecordedRequest &request)
{
    const QByteArray key = request.method + ' ' + request.path();
    // A route answers every matching request without being used up, and it wins over the queue.
    for (const auto &[route, response] : std::as_const(_routes)) {
        if (route == key)
            return response;
    }
    // Each queued response is used once, in the order it was enqueued.
    if (!_queue.empty()) {
        ScriptedResponse response = _queue.front();
        _queue.pop_front();
        return response;
    }
    return _default;
}

void ScriptedHttpServer::answer(QTcpSocket *socket, const RecordedRequest &request)
{
    const ScriptedResponse response = next(request);
    if (response.kind != ScriptedResponse::Kind::Answer)
        _open.value(socket)->dedicated = true;
    if (response.delayMs <= 0) {
        write(socket, response);
        return;
    }
    // The socket may be gone when the timer fires; the guard and the _open check skip the write
    // then. _delayedAnswers holds off waitUntilQuiet meanwhile.
    QPointer<QTcpSocket> guard(socket);
    ++_delayedAnswers;
    QTimer::singleShot(response.delayMs, this, [this, guard, response] {
        --_delayedAnswers;
        if (guard && _open.contains(guard))
            write(guard, response);
    });
}

void ScriptedHttpServer::write(QTcpSocket *socket, const ScriptedResponse &response)
{
    using Kind = ScriptedResponse::Kind;
    if (response.kind == Kind::Hang)
        return;
    if (response.kind == Kind::Cut) {
        // Closes the connection at once without sending any response.
        socket->abort();
        return;
    }
    QByteArray head = "HTTP/1.1 " + QByteArray::number(response.status) + ' '
        + reasonPhrase(response.status) + "\r\n";
    bool hasContentType = false;
    for (const auto &[name, value] : response.headers) {
        head += name + ": " + value + "\r\n";
        hasContentType = hasContentType || name.compare("Content-Type", Qt::CaseInsensitive) == 0;
    }
    // Plain answers send only the headers they were given; the other kinds default to a JSON
    // content type.
    if (!hasContentType && response.kind != Kind::Answer)
        head += "Content-Type: application/json\r\n";

    if (response.kind == Kind::Answer) {
        head += "Content-Length: " + QByteArray::number(response.body.size()) + "\r\n\r\n";
        socket->write(head + response.body);
        return;
    }
    if (response.kind == Kind::Drip) {
        // Without a body, far more spaces are promised than will ever come.
        const QByteArray body = response.dripBody;
        // Without a body, 1000000 spaces are promised at one per tick: at 100 ms the client would
        // wait about 28 hours for the end.
        const qint64 total = body.isEmpty() ? 1000000 : body.size();
        head += "Content-Length: " + QByteArray::number(total) + "\r\n\r\n";
        socket->write(head);
        // The timer is a child of the socket, so it is deleted along with the socket. The counter
        // is shared so the copied lambda can advance it.
        auto *timer = new QTimer(socket);
        auto sent = std::make_shared<qint64>(0);
        connect(timer, &QTimer::timeout, socket, [socket, timer, sent, total, body] {
            // One byte per tick, e.g. "abc" at 50 ms takes 150 ms.
            socket->write(body.isEmpty() ? QByteArray(" ") : body.mid(*sent, 1));
            if (++*sent >= total)
                timer->stop();
        });
        timer->start(response.dripIntervalMs);
        return;
    }
    // Oversized: stream the body in chunks as the client takes them.
    head += response.declareLength
        ? "Content-Length: " + QByteArray::number(response.oversizedBytes) + "\r\n\r\n"
        : QByteArray("Connection: close\r\n\r\n");
    socket->write(head);
    auto remaining = std::make_shared<qint64>(response.oversizedBytes);
    const bool closeAtEnd = !response.declareLength;
    auto pump = [socket, remaining, closeAtEnd] {
        static const QByteArray chunk(kOversizedChunk, ' ');
        // Refills only while fewer than 256 KiB are queued. For 300000 bytes, four 65536-byte
        // chunks (262144) go out at once, then 37856 once bytesWritten shows the queue has
        // drained.
        while (*remaining > 0 && socket->bytesToWrite() < 4 * kOversizedChunk) {
            const qint64 n = qMin<qint64>(*remaining, kOversizedChunk);
            socket->write(chunk.constData(), n);
            *remaining -= n;
        }
        // Without a declared length, closing the connection marks the end of the body, so the
        // close waits until nothing is left queued.
        if (*remaining == 0 && closeAtEnd && socket->bytesToWrite() == 0)
            socket->disconnectFromHost();
    };
    connect(socket, &QTcpSocket::bytesWritten, socket, pump);
    // The first call starts the stream; each later bytesWritten tops it up.
    pump();
}

} // namespace tavro::test
