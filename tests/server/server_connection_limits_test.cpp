// What a client may hold of the server: each request has one total time for its head and body,
// one address holds a bounded number of connections, and a refused body is not read to its end.
// The server runs with a one-second request time and four connections per address so the limits
// show quickly; the attackers connect from other loopback addresses than the honest client.
#include "api_client.h"
#include "crm_server_process.h"

#include <QElapsedTimer>
#include <QRegularExpression>
#include <QTcpSocket>
#include <QtTest>
#include <sys/socket.h>

using namespace tavro::test;

namespace {

constexpr int kRequestSeconds = 1;
constexpr int kPerAddress = 4;

std::unique_ptr<QTcpSocket> connectFrom(const QUrl &base, const QString &from)
{
    auto socket = std::make_unique<QTcpSocket>();
    if (!socket->bind(QHostAddress(from)))
        return nullptr;
    socket->connectToHost(base.host(), quint16(base.port()));
    if (!socket->waitForConnected(3000))
        return nullptr;
    return socket;
}

// Whatever the server sends until it closes the connection or waitMs pass.
QByteArray readUntilClosed(QTcpSocket &socket, int waitMs)
{
    QByteArray answer;
    QDeadlineTimer deadline(waitMs);
    while (!deadline.hasExpired() && socket.state() == QAbstractSocket::ConnectedState) {
        socket.waitForReadyRead(50);
        answer += socket.readAll();
    }
    return answer + socket.readAll();
}

// Writes bytes a few at a time, pauseMs apart, until all are sent or the server closes; returns
// how long the connection stayed open (or -1 when it outlived closeWithinMs).
qint64 drip(
    QTcpSocket &socket, const QByteArray &bytes, int pieceBytes, int pauseMs, int closeWithinMs)
{
    QElapsedTimer open;
    open.start();
    for (qsizetype at = 0; open.elapsed() < closeWithinMs; at += pieceBytes) {
        if (at < bytes.size()) {
            socket.write(bytes.mid(at, pieceBytes));
            socket.flush();
        }
        if (socket.waitForDisconnected(pauseMs)
            || socket.state() != QAbstractSocket::ConnectedState)
            return open.elapsed();
    }
    return -1;
}

} // namespace

class ServerConnectionLimitsTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void slowRequestIsClosedAtItsTotalTime_data();
    void slowRequestIsClosedAtItsTotalTime();
    void requestsOnOneConnectionEachGetTheirOwnTime();
    void uploadEarnsTimeForItsSize();
    void connectionsPerAddressAreCapped();
    void refusedBodyIsNotReadToItsEnd_data();
    void refusedBodyIsNotReadToItsEnd();
    void oversizedHeadIsRefused();
    void connectionsLastAsAsked_data();
    void connectionsLastAsAsked();

private:
    QUrl base() const { return QUrl(_server->baseUrl()); }

    std::unique_ptr<CrmServerProcess> _server;
    std::unique_ptr<ApiClient> _client;
};

void ServerConnectionLimitsTest::initTestCase()
{
    _server = std::make_unique<CrmServerProcess>(CrmServerProcess::Options {
        .extraArgs = { QStringLiteral("--request-seconds"), QString::number(kRequestSeconds),
            QStringLiteral("--max-connections-per-address"), QString::number(kPerAddress) } });
    QVERIFY(_server->start());
    _client = std::make_unique<ApiClient>(_server->baseUrl());
    QVERIFY(!_client->login(QStringLiteral("agent@tavro.test"), CrmServerProcess::demoPassword())
                 .isEmpty());
}

void ServerConnectionLimitsTest::slowRequestIsClosedAtItsTotalTime_data()
{
    QTest::addColumn<QByteArray>("request");
    QTest::addColumn<int>("sentAtOnce"); // bytes sent before the dripping starts
    const QByteArray head = "GET /api/v1/ping HTTP/1.1\r\nHost: x\r\n"
        + QByteArray("X-Padding: ").append(QByteArray(600, 'p')) + "\r\n\r\n";
    QTest::newRow("head dripped") << head << 0;
    const QByteArray body(600, ' ');
    const QByteArray post = "POST /api/v1/calls/quick-note HTTP/1.1\r\nHost: x\r\n"
                            "Content-Type: application/json\r\nContent-Length: "
        + QByteArray::number(body.size()) + "\r\n\r\n";
    QTest::newRow("body dripped") << post + body << int(post.size());
}

void ServerConnectionLimitsTest::slowRequestIsClosedAtItsTotalTime()
{
    QFETCH(QByteArray, request);
    QFETCH(int, sentAtOnce);
    const auto socket = connectFrom(base(), QStringLiteral("127.0.0.2"));
    QVERIFY(socket);
    socket->write(request.left(sentAtOnce));
    // A byte every 100 ms never leaves the connection idle, yet the request is far from done
    // when its one second is up.
    const qint64 openMs = drip(*socket, request.mid(sentAtOnce), 1, 100, 8000);
    QVERIFY2(openMs >= 0, "the server kept a dripping request open");
    QVERIFY2(openMs >= kRequestSeconds * 1000 - 100, QByteArray::number(openMs));
    QCOMPARE(socket->readAll(), QByteArray());
}

void ServerConnectionLimitsTest::requestsOnOneConnectionEachGetTheirOwnTime()
{
    const auto socket = connectFrom(base(), QStringLiteral("127.0.0.1"));
    QVERIFY(socket);
    // Four requests 600 ms apart: the connection lives well past one request's time.
    for (int i = 0; i < 4; ++i) {
        socket->write("GET /api/v1/ping HTTP/1.1\r\nHost: x\r\n\r\n");
        QByteArray answer;
        QDeadlineTimer deadline(5000);
        while (!answer.contains("}") && !deadline.hasExpired() && socket->waitForReadyRead(100))
            answer += socket->readAll();
        QVERIFY2(answer.startsWith("HTTP/1.1 200"), answer.constData());
        QTest::qWait(600);
    }
}

void ServerConnectionLimitsTest::uploadEarnsTimeForItsSize()
{
    const auto socket = connectFrom(base(), QStringLiteral("127.0.0.1"));
    QVERIFY(socket);
    // 1.5 MB: over the common limit, so it is an upload, sent over about two seconds.
    const QByteArray body(1536 * 1024, 'a');
    socket->write("POST /api/v1/recordings/upload HTTP/1.1\r\nHost: x\r\nAuthorization: Bearer "
        + _client->token().toLatin1()
        + "\r\nContent-Type: multipart/form-data; boundary=b\r\nContent-Length: "
        + QByteArray::number(body.size()) + "\r\n\r\n");
    QCOMPARE(drip(*socket, body, body.size() / 10, 200, 2200), qint64(-1));
    const QByteArray answer = readUntilClosed(*socket, 5000);
    // The body is no multipart form: the route itself answers, so it was let through.
    QVERIFY2(answer.startsWith("HTTP/1.1 400"), answer.left(300).constData());
    QVERIFY(answer.contains("multipart"));
}

void ServerConnectionLimitsTest::connectionsPerAddressAreCapped()
{
    std::vector<std::unique_ptr<QTcpSocket>> held;
    for (int i = 0; i < kPerAddress; ++i) {
        held.push_back(connectFrom(base(), QStringLiteral("127.0.0.3")));
        QVERIFY(held.back());
    }
    // Idle connections count too; the sweep closing them takes far longer than this test.
    const auto refused = connectFrom(base(), QStringLiteral("127.0.0.3"));
    QVERIFY(refused);
    refused->write("GET /api/v1/ping HTTP/1.1\r\nHost: x\r\n\r\n");
    const QByteArray answer = readUntilClosed(*refused, 3000);
    QVERIFY2(answer.startsWith("HTTP/1.1 503"), answer.constData());
    QVERIFY(answer.contains("Too many connections from this address."));
    QCOMPARE(refused->state(), QAbstractSocket::UnconnectedState);

    // Another address is not affected.
    const auto other = connectFrom(base(), QStringLiteral("127.0.0.4"));
    QVERIFY(other);
    other->write("GET /api/v1/ping HTTP/1.1\r\nHost: x\r\n\r\n");
    QVERIFY(readUntilClosed(*other, 1000).startsWith("HTTP/1.1 200"));

    // A closed connection frees its place.
    held.front()->abort();
    held.erase(held.begin());
    QByteArray again;
    for (int attempt = 0; attempt < 20 && !again.startsWith("HTTP/1.1 200"); ++attempt) {
        const auto next = connectFrom(base(), QStringLiteral("127.0.0.3"));
        QVERIFY(next);
        next->write("GET /api/v1/ping HTTP/1.1\r\nHost: x\r\n\r\n");
        again = readUntilClosed(*next, 500);
    }
    QVERIFY2(again.startsWith("HTTP/1.1 200"), again.constData());
}

void ServerConnectionLimitsTest::refusedBodyIsNotReadToItsEnd_data()
{
    QTest::addColumn<bool>("chunked");
    QTest::newRow("announced length") << false; // refused from its head
    QTest::newRow("chunked") << true; // refused once a megabyte has arrived
}

void ServerConnectionLimitsTest::refusedBodyIsNotReadToItsEnd()
{
    QFETCH(bool, chunked);
    const auto socket = connectFrom(base(), QStringLiteral("127.0.0.5"));
    QVERIFY(socket);
    constexpr qint64 kAnnounced = 400LL * 1024 * 1024;
    socket->write("POST /api/v1/leads HTTP/1.1\r\nHost: x\r\nContent-Type: application/json\r\n"
        + (chunked ? QByteArray("Transfer-Encoding: chunked")
                   : "Content-Length: " + QByteArray::number(kAnnounced))
        + "\r\n\r\n");
    // The client keeps sending at full speed; the server answers 413 and stops taking the body
    // after a few more megabytes (plus what the two sides' socket buffers hold).
    constexpr qsizetype kChunk = 256 * 1024;
    const QByteArray chunk = chunked
        ? QByteArray::number(kChunk, 16) + "\r\n" + QByteArray(kChunk, 'x') + "\r\n"
        : QByteArray(kChunk, 'x');
    qint64 sent = 0;
    QByteArray answer;
    while (sent < kAnnounced && socket->state() == QAbstractSocket::ConnectedState) {
        socket->write(chunk);
        if (!socket->waitForBytesWritten(3000))
            break;
        sent += chunk.size();
        answer += socket->readAll();
    }
    answer += socket->readAll();
    qInfo("the client sent %lld bytes before the server closed", sent);
    QVERIFY2(sent < 48LL * 1024 * 1024, QByteArray::number(sent));
    if (!answer.isEmpty())
        QVERIFY2(answer.startsWith("HTTP/1.1 413"), answer.constData());
    QCOMPARE(_client->get(QStringLiteral("/api/v1/ping")).status, 200);
}

void ServerConnectionLimitsTest::oversizedHeadIsRefused()
{
    const auto socket = connectFrom(base(), QStringLiteral("127.0.0.6"));
    QVERIFY(socket);
    socket->write(
        "GET /api/v1/ping HTTP/1.1\r\nHost: x\r\nX-Long: " + QByteArray(20000, 'h') + "\r\n\r\n");
    const QByteArray answer = readUntilClosed(*socket, 3000);
    QVERIFY2(answer.startsWith("HTTP/1.1 431"), answer.left(200).constData());
}

void ServerConnectionLimitsTest::connectionsLastAsAsked_data()
{
    QTest::addColumn<QByteArray>("requests");
    QTest::addColumn<bool>("halfClose"); // the client shuts its sending side after the requests
    QTest::addColumn<QByteArrayList>("answers"); // status lines, in order
    QTest::addColumn<bool>("closed"); // the server ends the connection after the last answer

    const QByteArray ping = "GET /api/v1/ping HTTP/1.1\r\nHost: x\r\n\r\n";
    QTest::newRow("kept alive") << ping << false << QByteArrayList { "HTTP/1.1 200" } << false;
    QTest::newRow("Connection: close")
        << QByteArray("GET /api/v1/ping HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n") << false
        << QByteArrayList { "HTTP/1.1 200" } << true;
    QTest::newRow("HTTP/1.0") << QByteArray("GET /api/v1/ping HTTP/1.0\r\n\r\n") << false
                              << QByteArrayList { "HTTP/1.0 200" } << true;
    QTest::newRow("HTTP/1.0 asking to stay")
        << QByteArray("GET /api/v1/ping HTTP/1.0\r\nConnection: keep-alive\r\n\r\n") << false
        << QByteArrayList { "HTTP/1.0 200" } << false;
    // The first answer takes a third of a second (the forgotten-password answer waits), the
    // others none: answered as they arrive, they would come back in another order.
    QTest::newRow("pipelined, answered in order")
        << ("POST /api/v1/auth/forgot-password HTTP/1.1\r\nHost: x\r\nContent-Type: "
            "application/json\r\nContent-Length: 2\r\n\r\n{}"
               + ping + "GET /api/v1/nothing HTTP/1.1\r\nHost: x\r\n\r\n" + ping)
        << false
        << QByteArrayList { "HTTP/1.1 422", "HTTP/1.1 200", "HTTP/1.1 404", "HTTP/1.1 200" }
        << false;
    QTest::newRow("pipelined after Connection: close")
        << ("GET /api/v1/ping HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n" + ping) << false
        << QByteArrayList { "HTTP/1.1 200" } << true;
    QTest::newRow("half-closed after sending")
        << ("POST /api/v1/auth/forgot-password HTTP/1.1\r\nHost: x\r\nContent-Type: "
            "application/json\r\nContent-Length: 2\r\n\r\n{}"
               + ping)
        << true << QByteArrayList { "HTTP/1.1 422", "HTTP/1.1 200" } << true;
    // No route switches protocols here: the request is answered once, as plain HTTP.
    QTest::newRow("Upgrade asked of a plain route")
        << QByteArray("GET /api/v1/ping HTTP/1.1\r\nHost: x\r\nConnection: Upgrade\r\n"
                      "Upgrade: websocket\r\nSec-WebSocket-Version: 13\r\n"
                      "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n\r\n")
        << false << QByteArrayList { "HTTP/1.1 200" } << false;
}

void ServerConnectionLimitsTest::connectionsLastAsAsked()
{
    QFETCH(QByteArray, requests);
    QFETCH(bool, halfClose);
    QFETCH(QByteArrayList, answers);
    QFETCH(bool, closed);
    const auto socket = connectFrom(base(), QStringLiteral("127.0.0.7"));
    QVERIFY(socket);
    socket->write(requests);
    QVERIFY(socket->waitForBytesWritten(3000));
    if (halfClose)
        QCOMPARE(::shutdown(int(socket->socketDescriptor()), SHUT_WR), 0);
    // A connection kept open is still open well after its answers (its idle limit is minutes);
    // one the server ends is closed right after them.
    const QByteArray received = readUntilClosed(*socket, 1500);
    QByteArrayList seen;
    static const QRegularExpression statusLine(QStringLiteral("HTTP/1\\.[01] \\d{3}"));
    for (const QRegularExpressionMatch &match :
        statusLine.globalMatch(QString::fromLatin1(received)))
        seen.append(match.captured().toLatin1());
    QCOMPARE(seen, answers);
    QCOMPARE(socket->state() == QAbstractSocket::UnconnectedState, closed);
}

QTEST_GUILESS_MAIN(ServerConnectionLimitsTest)
#include "server_connection_limits_test.moc"
