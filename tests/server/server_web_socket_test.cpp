// A route that switches a signed-in agent's connection to a WebSocket, on the server's own HTTP
// stack (plain and TLS): the token is checked before the switch, messages go both ways, and the
// same connection refused is answered as HTTP.
#include "api_client.h"
#include "core/crm_server.h"
#include "http/upgraded_stream.h"
#include "http/web_socket_session.h"
#include "test_certificates.h"

#include <QTemporaryDir>
#include <QtTest>
#include <boost/asio/connect.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/buffers_to_string.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>

using namespace tavro::test;
using namespace tavro::server;
namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;

namespace {

const QString kPassword = QStringLiteral("web socket pass 1");
const QString kEchoPath = QStringLiteral("/api/v1/test/echo");

// An in-process server with an echo route that answers each message with "<agent id>:<text>".
struct EchoServer {
    QTemporaryDir dir;
    std::unique_ptr<CrmServer> server;
    // Atomic so the test can read the counters while the session callbacks update them, whichever
    // thread those run on.
    std::atomic<int> opened { 0 };
    std::atomic<int> closed { 0 };

    // perAddress defaults to a generous 64, and only the address-limit test lowers it, to 2.
    bool start(const TestCertificates *tls = nullptr, int perAddress = 64)
    {
        ServerOptions options;
        // Port 0 leaves the choice of port open, so the tests always read the real one back
        // through port().
        options.port = 0;
        options.dataDir = dir.path();
        options.dbPath = dir.filePath(QStringLiteral("crm.sqlite"));
        options.outboxDir = dir.filePath(QStringLiteral("outbox"));
        options.seedDemo = true;
        options.demoPassword = kPassword;
        options.quiet = true;
        options.maxConnectionsPerAddress = perAddress;
        if (tls) {
            options.tlsCert = tls->serverCert;
            options.tlsKey = tls->serverKey;
        }
        server = std::make_unique<CrmServer>(options);
        QString error;
        if (!server->prepare(&error))
            return false;
        // The route is added after prepare() succeeds and before listen(), so it is in place
        // before any connection can arrive; the lambda receives the signed-in agent and the stream
        // that has already been switched over.
        server->routeRegistry().addAgentUpgrade(
            kEchoPath, [this](const Agent &agent, std::unique_ptr<UpgradedStream> stream) {
                // The prefix is built once per upgrade and captured by value in the message
                // callback, so that callback does not depend on the route lambda; agent id 3
                // sending "hello" gets back "3:hello".
                const QByteArray prefix = QByteArray::number(agent.id) + ':';
                // The three callbacks run on open, on each message and on close; the first and
                // last only count, so the tests can tell whether a session began and whether it
                // ended.
                WebSocketSession::start(std::move(stream),
                    { [this](const std::shared_ptr<WebSocketSession> &) { ++opened; },
                        [prefix](const std::shared_ptr<WebSocketSession> &session,
                            const QByteArray &message) { session->send(prefix + message); },
                        [this] {
                            ++closed;
                        } });
            });
        return server->listen(&error);
    }
};

// Opens a WebSocket to path with the bearer token (none when empty), sends each message and
// collects the answers; the error's text when the handshake fails.
template<class Socket>
QByteArrayList exchange(websocket::stream<Socket> &socket, quint16 port, const QString &token,
    const QByteArrayList &messages, QString *failure)
{
    // The decorator edits only the handshake request, and it adds no Authorization header at all
    // for an empty token; that is what the "no token" row relies on.
    socket.set_option(websocket::stream_base::decorator([token](websocket::request_type &request) {
        if (!token.isEmpty())
            request.set(beast::http::field::authorization, "Bearer " + token.toStdString());
    }));
    beast::error_code error;
    websocket::response_type answer;
    // The response is kept so that a refusal can be reported by its status: a 401 answer becomes
    // "401", matching the failure column. On success failure is left untouched, so the caller's
    // empty string means the switch happened.
    socket.handshake(answer, "127.0.0.1:" + std::to_string(port), kEchoPath.toStdString(), error);
    if (error) {
        *failure = QString::number(answer.result_int());
        return {};
    }
    QByteArrayList received;
    for (const QByteArray &message : messages) {
        // Each message is written and its single reply read before the next one is sent, so the
        // answers line up with the messages in order.
        socket.write(asio::buffer(message.constData(), std::size_t(message.size())), error);
        // A fresh buffer for each reply keeps the replies from running together.
        beast::flat_buffer buffer;
        socket.read(buffer, error);
        // A failed read ends the loop, so fewer answers than messages come back.
        if (error)
            break;
        received.append(QByteArray::fromStdString(beast::buffers_to_string(buffer.data())));
    }
    // The error from close is written into error and not looked at; only the answers collected so
    // far are returned.
    socket.close(websocket::close_code::normal, error);
    return received;
}

} // namespace

// One plain server, _plain, is shared by the row-driven test; the TLS and limit tests each start a
// server of their own.
class ServerWebSocketTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void signedInAgentsSwitchToAWebSocket_data();
    void signedInAgentsSwitchToAWebSocket();
    void overTls();
    void webSocketsCountAgainstTheAddressLimit();

private:
    EchoServer _plain;
    QString _token;
    // The agent's numeric id as text, used to build the prefix the echo route is expected to add.
    QString _agentId;
};

void ServerWebSocketTest::initTestCase()
{
    QVERIFY(_plain.start());
    ApiClient client(_plain.server->baseUrl());
    _token = client.login(QStringLiteral("agent@tavro.test"), kPassword);
    QVERIFY(!_token.isEmpty());
    // Reads user.id from the /auth/me JSON; the client already carries the token from login.
    _agentId = QString::number(client.get(QStringLiteral("/api/v1/auth/me"))
                                   .data()
                                   .value("user")
                                   .toObject()
                                   .value("id")
                                   .toInt());
}

void ServerWebSocketTest::signedInAgentsSwitchToAWebSocket_data()
{
    QTest::addColumn<QString>("token");
    QTest::addColumn<QString>("failure"); // the handshake's HTTP status when refused
    // "valid" is a marker that is swapped for the real token when the test runs.
    QTest::newRow("signed in") << QStringLiteral("valid") << QString();
    QTest::newRow("no token") << QString() << QStringLiteral("401");
    QTest::newRow("unknown token") << QStringLiteral("not-a-token") << QStringLiteral("401");
}

void ServerWebSocketTest::signedInAgentsSwitchToAWebSocket()
{
    QFETCH(QString, token);
    QFETCH(QString, failure);
    if (token == QLatin1String("valid"))
        token = _token;
    // A snapshot of opened, so a refused handshake can be shown never to have started a session.
    const int openedBefore = _plain.opened;
    asio::io_context io;
    websocket::stream<tcp::socket> socket(io);
    socket.next_layer().connect(
        tcp::endpoint(asio::ip::make_address("127.0.0.1"), _plain.server->port()));
    QString refused;
    const QByteArrayList answers = exchange(
        socket, _plain.server->port(), token, { "hello", QByteArray(20000, 'x'), "bye" }, &refused);
    QCOMPARE(refused, failure);
    if (!failure.isEmpty()) {
        QCOMPARE(answers, QByteArrayList());
        QCOMPARE(int(_plain.opened), openedBefore);
        return;
    }
    const QByteArray prefix = _agentId.toLatin1() + ':';
    QCOMPARE(answers,
        QByteArrayList({ prefix + "hello", prefix + QByteArray(20000, 'x'), prefix + "bye" }));
    // QTRY because the server's close callback can run after the client's close returns; it waits
    // until every session that opened has also closed.
    QTRY_COMPARE(int(_plain.closed), int(_plain.opened));
    // Plain HTTP goes on beside it.
    QCOMPARE(ApiClient(_plain.server->baseUrl()).get(QStringLiteral("/api/v1/ping")).status, 200);
}

void ServerWebSocketTest::overTls()
{
    QTemporaryDir folder;
    const TestCertificates certificates = TestCertificates::generate(folder.path());
    // Skips instead of failing when the certificates can't be generated.
    if (!certificates.ok())
        QSKIP(qPrintable(certificates.error));
    EchoServer secure;
    QVERIFY(secure.start(&certificates));
    asio::ssl::context tls(asio::ssl::context::tls_client);
    tls.load_verify_file(certificates.caCert.toStdString());
    // The client checks the server's certificate chain against the generated CA.
    tls.set_verify_mode(asio::ssl::verify_peer);
    asio::io_context io;
    websocket::stream<asio::ssl::stream<tcp::socket>> socket(io, tls);
    // get_lowest_layer reaches the TCP socket through the WebSocket and TLS layers; the TLS
    // handshake has to finish before exchange starts the WebSocket handshake.
    beast::get_lowest_layer(socket).connect(
        tcp::endpoint(asio::ip::make_address("127.0.0.1"), secure.server->port()));
    socket.next_layer().handshake(asio::ssl::stream_base::client);

    QSslConfiguration trust = QSslConfiguration::defaultConfiguration();
    trust.setCaCertificates(QSslCertificate::fromPath(certificates.caCert));
    // ApiClient needs to trust the same CA, and this sets it as the process-wide default, so it
    // also applies to any test run after this one.
    QSslConfiguration::setDefaultConfiguration(trust);
    const QString token = ApiClient(secure.server->baseUrl())
                              .login(QStringLiteral("second.agent@tavro.test"), kPassword);
    QVERIFY(!token.isEmpty());
    QString refused;
    const QByteArrayList answers
        = exchange(socket, secure.server->port(), token, { "over tls" }, &refused);
    QCOMPARE(refused, QString());
    QCOMPARE(answers.size(), 1);
    // This agent's id is never fetched, so only the text after the prefix is checked.
    QVERIFY(answers.first().endsWith(":over tls"));
}

void ServerWebSocketTest::webSocketsCountAgainstTheAddressLimit()
{
    // A connection handed over to a WebSocket is still one of its address's connections while it
    // is open, and frees its place when it ends.
    EchoServer limited;
    QVERIFY(limited.start(nullptr, 2));
    const QString token
        = ApiClient(limited.server->baseUrl()).login(QStringLiteral("agent@tavro.test"), kPassword);
    QVERIFY(!token.isEmpty());
    // A raw HTTP request with Connection: close, read until the server ends the stream; the first
    // 12 bytes are the status line, for example "HTTP/1.1 503" (8 + 1 + 3 characters).
    const auto plainStatus = [&limited] {
        asio::io_context io;
        tcp::socket socket(io);
        socket.connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), limited.server->port()));
        const std::string request
            = "GET /api/v1/ping HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n";
        asio::write(socket, asio::buffer(request));
        std::string answer;
        beast::error_code error;
        char chunk[4096];
        while (!error)
            answer.append(chunk, socket.read_some(asio::buffer(chunk), error));
        return QByteArray::fromStdString(answer).left(12);
    };
    asio::io_context io;
    // Holding the streams keeps both WebSocket connections open while the third connection is
    // tried.
    std::vector<std::unique_ptr<websocket::stream<tcp::socket>>> open;
    for (int i = 0; i < 2; ++i) {
        auto socket = std::make_unique<websocket::stream<tcp::socket>>(io);
        socket->next_layer().connect(
            tcp::endpoint(asio::ip::make_address("127.0.0.1"), limited.server->port()));
        socket->set_option(websocket::stream_base::decorator([token](websocket::request_type &r) {
            r.set(beast::http::field::authorization, "Bearer " + token.toStdString());
        }));
        // This handshake overload throws on refusal, which fails the test.
        socket->handshake("127.0.0.1", kEchoPath.toStdString());
        open.push_back(std::move(socket));
    }
    // The two open WebSockets fill the limit of 2, so the plain request is turned away with 503.
    QCOMPARE(plainStatus(), QByteArray("HTTP/1.1 503"));
    open.front()->close(websocket::close_code::normal);
    // Erasing the entry destroys the stream along with its socket.
    open.erase(open.begin());
    // Each try is a connection of its own, which holds a place itself until it is closed.
    QByteArray status;
    // The server frees the place asynchronously, so the check is retried every 20 ms for up to 10
    // seconds.
    for (QDeadlineTimer deadline(10000); !deadline.hasExpired(); QTest::qWait(20)) {
        status = plainStatus();
        if (status == "HTTP/1.1 200")
            break;
    }
    QCOMPARE(status, QByteArray("HTTP/1.1 200"));
}

// Provides main() with a Qt application that has no GUI, then runs every slot in order, starting
// with initTestCase.
QTEST_GUILESS_MAIN(ServerWebSocketTest)
#include "server_web_socket_test.moc"
