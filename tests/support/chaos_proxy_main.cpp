// chaos_proxy: an HTTP proxy for tests that forwards every request to the CRM server and changes a
// share of the answers (tests/support/chaos_proxy.h), seeded and so reproducible in order.
//
//   chaos_proxy --upstream http://127.0.0.1:8080 [--port 0] [--seed 1] [--rate 0.33]
//               [--spare /api/v1/auth/login]... [--log file]
//
// Prints "LISTENING <port>" once it accepts connections. Each request is answered on its own
// connection ("Connection: close"). Paths starting with a --spare prefix pass unchanged.

#include "chaos_proxy.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <cstdio>
#include <sys/socket.h>

using namespace tavro::chaos;

namespace {

// Read-only once main fills it; every Connection holds it by reference. log stays null when --log
// is absent or the file cannot be opened, and then nothing is logged.
struct Settings {
    QUrl upstream;
    double rate = 0.33;
    QStringList spare;
    QFile *log = nullptr;
};

// Clients read the status code; the reason phrase only has to be there.
QByteArray reasonOf(int status)
{
    return status < 400 ? QByteArray("OK") : QByteArray("Error");
}

// Handles one client socket from request to answer. _read gathers and forwards the request;
// _answer draws a kind for the reply and then cuts, stalls, drips or sends it; _close ends the
// socket once everything is written. Because it is parented to the socket, it is destroyed along
// with the socket after the deleteLater that runs on disconnect.
class Connection : public QObject {
public:
    Connection(QTcpSocket *socket, QNetworkAccessManager *network, const Settings &settings,
        QRandomGenerator *random, int *serial)
        : QObject(socket),
          _socket(socket),
          _network(network),
          _settings(settings),
          _random(random),
          _serial(serial)
    {
        connect(socket, &QTcpSocket::readyRead, this, [this] { _read(); });
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    }

private:
    // Runs on each readyRead and forwards only once the head's blank line and Content-Length body
    // bytes have arrived. With the head ending at offset 120 and Content-Length 30, it forwards
    // once 154 bytes are buffered; any later bytes, including a second request, are ignored.
    void _read()
    {
        if (_forwarded)
            return;
        _buffer += _socket->readAll();
        const qsizetype headEnd = _buffer.indexOf("\r\n\r\n");
        if (headEnd < 0)
            return;
        const QList<QByteArray> lines = _buffer.left(headEnd).split('\n');
        const QList<QByteArray> requestLine = lines.value(0).trimmed().split(' ');
        // A request line without both a method and a path cannot be forwarded, so the client
        // connection is dropped.
        if (requestLine.size() < 2) {
            _socket->abort();
            return;
        }
        qsizetype length = 0;
        QList<QPair<QByteArray, QByteArray>> headers;
        for (int i = 1; i < lines.size(); ++i) {
            const QByteArray line = lines.at(i).trimmed();
            const qsizetype colon = line.indexOf(':');
            // Lines with no name before a colon are skipped.
            if (colon <= 0)
                continue;
            const QByteArray name = line.left(colon).trimmed();
            const QByteArray value = line.mid(colon + 1).trimmed();
            if (name.compare("content-length", Qt::CaseInsensitive) == 0)
                length = value.toLongLong();
            headers.append({ name, value });
        }
        if (_buffer.size() < headEnd + 4 + length)
            return;
        _forwarded = true;
        _method = requestLine.at(0);
        _path = requestLine.at(1);
        const QByteArray body = _buffer.mid(headEnd + 4, length);

        // Scheme, host and port come from --upstream; only the client's path and query are kept.
        QUrl target = _settings.upstream;
        const QUrl relative = QUrl::fromEncoded(_path);
        target.setPath(relative.path());
        target.setQuery(relative.query());
        QNetworkRequest request(target);
        // Redirects reach the client as they came, and _answer copies their Location back.
        request.setAttribute(
            QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
        for (const auto &[name, value] : headers) {
            const QByteArray lower = name.toLower();
            // These headers are not copied; Host and Content-Length follow from the target and
            // body the request is built with.
            if (lower == "host" || lower == "connection" || lower == "content-length"
                || lower == "accept-encoding" || lower == "keep-alive")
                continue;
            request.setRawHeader(name, value);
        }
        QNetworkReply *reply = _network->sendCustomRequest(request, _method, body);
        connect(reply, &QNetworkReply::finished, this, [this, reply] { _answer(reply); });
        // If the client socket goes away first, the upstream request is aborted; the finished
        // handler is tied to this object, so it is gone too.
        connect(_socket, &QObject::destroyed, reply, &QNetworkReply::abort);
    }

    void _answer(QNetworkReply *reply)
    {
        reply->deleteLater();
        Answer answer;
        answer.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        answer.contentType = reply->header(QNetworkRequest::ContentTypeHeader).toByteArray();
        answer.body = reply->readAll();
        const QByteArray location = reply->rawHeader("Location");
        // Status 0 means no HTTP answer came back, so the client connection is dropped without a
        // reply.
        if (answer.status == 0) {
            _socket->abort();
            return;
        }
        // Counts answered exchanges across all connections; the number leads each log line.
        const int serial = ++*_serial;
        bool spared = false;
        for (const QString &prefix : _settings.spare)
            spared = spared || QString::fromUtf8(_path).startsWith(prefix);
        const Kind kind = spared ? Kind::None : draw(*_random, _settings.rate);
        if (kind != Kind::None && _settings.log) {
            // One line per change, such as "7 GET /api/v1/x huge-array", flushed at once so it
            // survives the proxy being killed.
            _settings.log->write(
                QStringLiteral("%1 %2 %3 %4\n")
                    .arg(serial)
                    .arg(QString::fromLatin1(_method), QString::fromUtf8(_path), kindName(kind))
                    .toUtf8());
            _settings.log->flush();
        }
        switch (kind) {
        case Kind::Reset: {
            // An immediate close with a reset, as a crashed server or a broken link gives.
            const linger hard { 1, 0 };
            ::setsockopt(
                int(_socket->socketDescriptor()), SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
            // With a zero linger time, closing the socket sends a reset instead of an orderly
            // close.
            _socket->abort();
            return;
        }
        // The three-minute timer belongs to the socket, so it is dropped if the client closes
        // first.
        case Kind::Hang:
            // Nothing is sent; the client gives up at its time limit and closes.
            QTimer::singleShot(180000, _socket, [socket = _socket] { socket->abort(); });
            return;
        default:
            break;
        }
        // For Drip, mutate returns the answer unchanged; only the delivery differs.
        const Answer sent = mutate(answer, kind, *_random);
        QByteArray head
            = "HTTP/1.1 " + QByteArray::number(sent.status) + " " + reasonOf(sent.status) + "\r\n";
        if (!sent.contentType.isEmpty())
            head += "Content-Type: " + sent.contentType + "\r\n";
        // Location is forwarded only for 3xx answers, so a redirect replaced by an HTML error page
        // loses it.
        if (!location.isEmpty() && sent.status / 100 == 3)
            head += "Location: " + location + "\r\n";
        // Computed from the mutated body, so a body that grew or shrank still carries the matching
        // length.
        head += "Content-Length: " + QByteArray::number(sent.body.size()) + "\r\n";
        head += "Connection: close\r\n\r\n";
        _pending = head + sent.body;
        if (kind == Kind::Drip) {
            // Every 150 ms _dripSome sends the next part; the timer belongs to this object and
            // dies with it.
            _drip = new QTimer(this);
            connect(_drip, &QTimer::timeout, this, [this] { _dripSome(); });
            _drip->start(150);
            return;
        }
        _send(_pending);
    }

    void _dripSome()
    {
        // A few bytes at a time for up to twenty seconds, then the rest: the client's time limit
        // normally ends the exchange first.
        ++_drips;
        // Sends 24 bytes per tick for the first 130 ticks, which is 3120 bytes over about 19.5
        // seconds, then everything left on tick 131.
        const qsizetype chunk = _drips > 130 ? _pending.size() : 24;
        const QByteArray part = _pending.left(chunk);
        _pending.remove(0, part.size());
        _socket->write(part);
        if (_pending.isEmpty()) {
            _drip->stop();
            _close();
        }
    }

    void _send(const QByteArray &bytes)
    {
        _socket->write(bytes);
        _close();
    }

    // Disconnects once the write buffer is empty: at once if it already is, otherwise from the
    // bytesWritten handler after the last bytes leave.
    void _close()
    {
        connect(_socket, &QTcpSocket::bytesWritten, this, [this] {
            if (_socket->bytesToWrite() == 0)
                _socket->disconnectFromHost();
        });
        if (_socket->bytesToWrite() == 0)
            _socket->disconnectFromHost();
    }

    QTcpSocket *_socket;
    QNetworkAccessManager *_network;
    const Settings &_settings;
    QRandomGenerator *_random;
    // _random and _serial point at main's statics, which every connection shares.
    int *_serial;
    QByteArray _buffer;
    QByteArray _method, _path;
    QByteArray _pending;
    // Only created for Drip answers.
    QTimer *_drip = nullptr;
    int _drips = 0;
    bool _forwarded = false;
};

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.addOption({ "upstream", "CRM server address.", "url" });
    parser.addOption({ "port", "Port to listen on (0: any).", "port", "0" });
    parser.addOption({ "seed", "Seed of the mutations.", "seed", "1" });
    parser.addOption({ "rate", "Share of answers changed.", "rate", "0.33" });
    parser.addOption({ "spare", "Path prefix never changed.", "prefix" });
    parser.addOption({ "log", "File listing each change.", "file" });
    parser.process(app);

    // Static, like random and serial, so the reference and pointers held by every Connection stay
    // valid until the program ends.
    static Settings settings;
    settings.upstream = QUrl(parser.value("upstream"));
    settings.rate = parser.value("rate").toDouble();
    settings.spare = parser.values("spare");
    if (parser.isSet("log")) {
        settings.log = new QFile(parser.value("log"), &app);
        // If the log file cannot be opened, the proxy runs without logging instead of failing.
        if (!settings.log->open(QIODevice::WriteOnly | QIODevice::Append))
            settings.log = nullptr;
    }
    // Exits with 2 when --upstream is missing, invalid or has no scheme.
    if (!settings.upstream.isValid() || settings.upstream.scheme().isEmpty()) {
        std::fprintf(stderr, "chaos_proxy: --upstream http://host:port is required\n");
        return 2;
    }
    // A seed that is not a number reads as 0, which is still a fixed seed.
    static QRandomGenerator random(parser.value("seed").toUInt());
    static int serial = 0;
    auto *network = new QNetworkAccessManager(&app);
    QTcpServer server;
    QObject::connect(&server, &QTcpServer::newConnection, [&] {
        while (QTcpSocket *socket = server.nextPendingConnection())
            new Connection(socket, network, settings, &random, &serial);
    });
    // Listens on localhost only; with port 0 the system picks a port, and the port actually chosen
    // is the one printed.
    if (!server.listen(QHostAddress::LocalHost, quint16(parser.value("port").toUInt()))) {
        std::fprintf(stderr, "chaos_proxy: cannot listen: %s\n", qPrintable(server.errorString()));
        return 1;
    }
    std::printf("LISTENING %u\n", unsigned(server.serverPort()));
    // Flushed so a parent reading the pipe sees the line at once instead of when the buffer fills.
    std::fflush(stdout);
    return app.exec();
}
