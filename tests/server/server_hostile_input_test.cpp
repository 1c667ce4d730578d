// Bad input on every route: broken JSON, wrong shapes, oversized bodies, garbage on the socket.
// Every answer is a 4xx with a message, the server stays up and stored data stays as it was.
#include "api_client.h"
#include "crm_server_process.h"
#include "in_process_routes.h"

#include <QTcpSocket>
#include <QtTest>

using namespace tavro::test;
using tavro::server::RouteInfo;

namespace {

// The raw answer to bytes written straight onto a connection.
QByteArray rawExchange(const QUrl &base, const QByteArray &request, int waitMs = 5000)
{
    // Writes bytes straight to a socket instead of going through ApiClient, so the test controls
    // every byte of the request, including heads and headers a normal client would never send.
    QTcpSocket socket;
    socket.connectToHost(base.host(), quint16(base.port()));
    // An empty answer on a failed connect makes the callers' startsWith checks fail instead of
    // blocking.
    if (!socket.waitForConnected(3000))
        return {};
    socket.write(request);
    QByteArray answer;
    QDeadlineTimer deadline(waitMs);
    // Keeps reading until the deadline passes or the server closes the connection. Polling in 100
    // ms steps lets the loop notice either one promptly.
    while (!deadline.hasExpired() && socket.state() == QAbstractSocket::ConnectedState) {
        if (socket.waitForReadyRead(100))
            answer += socket.readAll();
        // The end of the head plus a closing brace is taken as a complete JSON error answer, so
        // the loop stops early. An answer without a brace ends only on close or timeout.
        if (answer.contains("\r\n\r\n") && answer.contains("}"))
            break;
    }
    // The last readAll collects bytes that arrived after the final wait.
    return answer + socket.readAll();
}

} // namespace

// QtTest runs the slots in declaration order, sharing one server and one session.
// storedDataIsUnchanged comes last, so it judges whatever every earlier slot sent.
class ServerHostileInputTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void everyWritingRouteRefusesBadBodies_data();
    void everyWritingRouteRefusesBadBodies();
    void everyRouteSurvivesJunkQueries();
    void announcedHugeBodyIsCutOffEarly_data();
    void announcedHugeBodyIsCutOffEarly();
    void streamedHugeBodyIsCutOff();
    void garbageRequestLineDoesNotHurt();
    void ambiguousBodyFramingIsRefused_data();
    void ambiguousBodyFramingIsRefused();
    void textThatWouldBeStoredAlteredIsRefused_data();
    void textThatWouldBeStoredAlteredIsRefused();
    void storedDataIsUnchanged();

private:
    QString concretePath(const RouteInfo &route) const;

    // The route table that every walk iterates; it is filled once in initTestCase.
    QList<RouteInfo> _routes;
    CrmServerProcess _server;
    std::unique_ptr<ApiClient> _client;
    // Raw body of the first lead page, taken before any hostile request and compared in
    // storedDataIsUnchanged.
    QByteArray _leadsBefore;
};

void ServerHostileInputTest::initTestCase()
{
    _routes = inProcessRoutes();
    // An empty route list would let every walk pass without checking anything.
    QVERIFY(!_routes.isEmpty());
    QVERIFY(_server.start());
    _client = std::make_unique<ApiClient>(_server.baseUrl());
    // Every later call goes through this session, and its token is reused for the raw requests.
    QVERIFY(!_client->login(QStringLiteral("agent@tavro.test"), CrmServerProcess::demoPassword())
                 .isEmpty());
    // The snapshot is taken before any bad input. With per_page=100, up to 100 leads are compared
    // later from a single page.
    _leadsBefore = _client->get(QStringLiteral("/api/v1/leads?per_page=100")).body;
}

QString ServerHostileInputTest::concretePath(const RouteInfo &route) const
{
    // The agent's own records, so that only the body can be at fault: lead 1, callback 1, call 1,
    // recording 1 all belong to the first demo agent.
    QString path = route.path;
    // Only the literal <id> placeholder is replaced; any other path text is sent as written.
    path.replace(QStringLiteral("<id>"), QStringLiteral("1"));
    return path;
}

void ServerHostileInputTest::everyWritingRouteRefusesBadBodies_data()
{
    // Each row's body is sent unchanged with its content type to every writing route.
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QByteArray>("contentType");
    QTest::newRow("truncated json")
        << QByteArray(R"({"email":"a@b.c","first_name":)") << QByteArray("application/json");
    QTest::newRow("json array") << QByteArray(R"([{"status":"new"}])")
                                << QByteArray("application/json");
    QTest::newRow("json string") << QByteArray(R"("hello")") << QByteArray("application/json");
    // The explicit length of 7 keeps the leading NUL and the bytes after it; without it the array
    // would end at the first NUL.
    QTest::newRow("binary") << QByteArray("\x00\xff\xfe\x01{\x80\x81", 7)
                            << QByteArray("application/octet-stream");
    // 20000 opening brackets that never close, which must not exhaust a recursive parser.
    QTest::newRow("deep nesting") << QByteArray(20000, '[') << QByteArray("application/json");
    // 2 MiB of text inside an otherwise valid JSON string. announcedHugeBodyIsCutOffEarly expects
    // 413 for this size on /api/v1/leads.
    QTest::newRow("two megabytes")
        << (QByteArray(R"({"notes":")") + QByteArray(2 * 1024 * 1024, 'a') + "\"}")
        << QByteArray("application/json");
    // Each field name the routes may read is given a value of the wrong JSON type.
    QTest::newRow("wrong types everywhere") << QByteArray(
        R"({"email":1,"password":[],"otp":{},"first_name":true,"phone":2,"status":5,"lead_ids":"1",)"
        R"("lead_id":"x","scheduled_at":7,"disposition":[],"note":{},"message":3,"duration_seconds":"9"})")
                                            << QByteArray("application/json");
    QTest::newRow("multipart without boundary")
        << QByteArray("--x\r\n\r\n") << QByteArray("multipart/form-data");
}

void ServerHostileInputTest::everyWritingRouteRefusesBadBodies()
{
    QFETCH(QByteArray, body);
    QFETCH(QByteArray, contentType);
    // Counts the routes actually exercised, so the check after the loop can catch a filter that
    // skips almost everything.
    int checked = 0;
    for (const RouteInfo &route : _routes) {
        const QString method = route.methodName();
        // GET and DELETE carry no body to judge; every other method gets the row's body.
        if (method == QLatin1String("GET") || method == QLatin1String("DELETE"))
            continue;
        // Routes that need no body at all may accept anything; they must still never fail.
        const ApiReply reply
            = _client->send(method.toLatin1(), concretePath(route), body, contentType);
        const QString where = method + QLatin1Char(' ') + route.path
            + QStringLiteral(" -> %1 %2")
                  .arg(reply.status)
                  .arg(QString::fromUtf8(reply.body.left(200)));
        // Status 0 means no answer came back, and any 5xx means the server failed. 2xx and 3xx are
        // allowed for routes that ignore their body.
        QVERIFY2(reply.status > 0 && reply.status < 500, qPrintable(where));
        // Every refusal must explain itself in a message.
        if (reply.status >= 400)
            QVERIFY2(!reply.message().isEmpty(), qPrintable(where));
        ++checked;
    }
    QVERIFY(checked > 15);
    // A working ping after the walk shows the server survived every body.
    QCOMPARE(_client->get(QStringLiteral("/api/v1/ping")).status, 200);
    // The walk includes the sign-out route, which ends the session whatever its body.
    QVERIFY(!_client->login(QStringLiteral("agent@tavro.test"), CrmServerProcess::demoPassword())
                 .isEmpty());
}

void ServerHostileInputTest::everyRouteSurvivesJunkQueries()
{
    for (const RouteInfo &route : _routes) {
        if (route.methodName() != QLatin1String("GET"))
            continue;
        // Covers a percent-escape that does not decode, a number beyond the range of a double, NUL
        // and quotes, a page number beyond 32 bits, a per_page beyond 64 bits, and SQL text.
        for (const char *query :
            { "?page=%ZZ&per_page=1e309", "?filter=%00%27%22&page=-9999999999999",
                "?per_page=99999999999999999999999&status=%27%20OR%201%3D1" }) {
            const ApiReply reply = _client->get(concretePath(route) + QLatin1String(query));
            QVERIFY2(reply.status > 0 && reply.status < 500,
                qPrintable(route.path + QLatin1String(query)
                    + QStringLiteral(" -> %1").arg(reply.status)));
        }
    }
    // Ids that are not ids.
    for (const char *id : { "0", "-1", "1.5", "1e3", "99999999999999999999999", "1;DROP" }) {
        const ApiReply reply = _client->get(QStringLiteral("/api/v1/leads/") + QLatin1String(id));
        QVERIFY2(reply.status == 404, id);
    }
}

void ServerHostileInputTest::announcedHugeBodyIsCutOffEarly_data()
{
    QTest::addColumn<QByteArray>("path");
    QTest::addColumn<bool>("signedIn");
    QTest::addColumn<qint64>("length");
    // The expected status is kept as text so it can be matched directly after "HTTP/1.1 " in the
    // raw answer.
    QTest::addColumn<QByteArray>("status");
    // Only the two uploads take more than a megabyte, and only from a signed-in agent.
    QTest::newRow("upload, no token") << QByteArray("/api/v1/recordings/upload") << false
                                      << qint64(3 * 1024 * 1024) << QByteArray("401");
    QTest::newRow("upload, gigabyte") << QByteArray("/api/v1/recordings/upload") << true
                                      << qint64(1073741824) << QByteArray("413");
    QTest::newRow("attachment, no token") << QByteArray("/api/v1/companion/sms") << false
                                          << qint64(3 * 1024 * 1024) << QByteArray("401");
    QTest::newRow("attachment, 30 MB") << QByteArray("/api/v1/companion/sms") << true
                                       << qint64(30 * 1024 * 1024) << QByteArray("413");
    QTest::newRow("json route, 2 MB")
        << QByteArray("/api/v1/leads") << true << qint64(2 * 1024 * 1024) << QByteArray("413");
    QTest::newRow("unknown route, 2 MB")
        << QByteArray("/api/v1/nothing") << false << qint64(2 * 1024 * 1024) << QByteArray("413");
}

void ServerHostileInputTest::announcedHugeBodyIsCutOffEarly()
{
    QFETCH(QByteArray, path);
    QFETCH(bool, signedIn);
    QFETCH(qint64, length);
    QFETCH(QByteArray, status);
    const QUrl base(_server.baseUrl());
    // Signed-in rows reuse the session token. Unsigned rows send no Authorization header and
    // expect 401 even at sizes that would otherwise get 413.
    const QByteArray authorization
        = signedIn ? "Authorization: Bearer " + _client->token().toLatin1() + "\r\n" : "";
    // Only the head and the first bytes are sent: the answer must come without the body.
    const QByteArray answer = rawExchange(base,
        "POST " + path + " HTTP/1.1\r\nHost: x\r\n" + authorization
            + "Content-Type: multipart/form-data; boundary=b\r\n"
              "Content-Length: "
            + QByteArray::number(length) + "\r\n\r\n--b\r\n");
    // Only the head and one boundary line were sent, so a status that arrives at all was decided
    // from the head alone. For the gigabyte row this means no waiting for the body.
    QVERIFY2(answer.startsWith("HTTP/1.1 " + status), answer.constData());
    // The error body is checked only for a message key.
    QVERIFY(answer.contains("\"message\""));
}

void ServerHostileInputTest::streamedHugeBodyIsCutOff()
{
    const QUrl base(_server.baseUrl());
    QTcpSocket socket;
    socket.connectToHost(base.host(), quint16(base.port()));
    QVERIFY(socket.waitForConnected(3000));
    // A chunked body announces no length, so any limit can only be enforced as bytes arrive.
    socket.write("POST /api/v1/leads HTTP/1.1\r\nHost: x\r\nContent-Type: application/json\r\n"
                 "Transfer-Encoding: chunked\r\n\r\n");
    // Each chunk is 1 MiB: a size line in hex (100000), the data, then CRLF.
    const QByteArray chunk
        = QByteArray::number(1024 * 1024, 16) + "\r\n" + QByteArray(1024 * 1024, 'a') + "\r\n";
    QByteArray answer;
    // Sends up to 80 MiB, stopping as soon as any answer bytes arrive or the connection drops.
    for (int i = 0; i < 80 && socket.state() == QAbstractSocket::ConnectedState; ++i) {
        socket.write(chunk);
        socket.waitForBytesWritten(2000);
        // A 1 ms wait only checks for an early answer and barely slows the upload.
        if (socket.waitForReadyRead(1))
            answer += socket.readAll();
        if (!answer.isEmpty())
            break;
    }
    // Waits up to 2 s more for the rest of the answer, or for all of it if the loop ended because
    // the connection closed.
    socket.waitForReadyRead(2000);
    answer += socket.readAll();
    QVERIFY2(answer.startsWith("HTTP/1.1 413"), answer.left(200).constData());
    // The connection that was cut off must not take the server down with it.
    QCOMPARE(_client->get(QStringLiteral("/api/v1/ping")).status, 200);
}

void ServerHostileInputTest::garbageRequestLineDoesNotHurt()
{
    const QUrl base(_server.baseUrl());
    // The answers are ignored; only the ping at the end is checked.
    rawExchange(base, "HELLO THERE\r\n\r\n", 1000);
    // A 70000-byte request line with no spaces.
    rawExchange(base, QByteArray(70000, 'G') + "\r\n\r\n", 1000);
    // A negative Content-Length on a request that has no body.
    rawExchange(base, "GET /api/v1/ping HTTP/1.1\r\nHost: x\r\nContent-Length: -5\r\n\r\n", 1000);
    QCOMPARE(_client->get(QStringLiteral("/api/v1/ping")).status, 200);
}

void ServerHostileInputTest::ambiguousBodyFramingIsRefused_data()
{
    QTest::addColumn<QByteArray>("headers");
    QTest::addColumn<QByteArray>("body");
    // A 2-byte body, matching the Content-Length: 2 used in most rows.
    const QByteArray json("{}");
    QTest::newRow("two lengths") << QByteArray("Content-Length: 2\r\nContent-Length: 40\r\n")
                                 << json;
    // Header names that differ only in case are still a duplicate, even when the values agree.
    QTest::newRow("same length twice")
        << QByteArray("Content-Length: 2\r\ncontent-length: 2\r\n") << json;
    QTest::newRow("length and chunked")
        << QByteArray("Content-Length: 2\r\nTransfer-Encoding: chunked\r\n") << json;
    QTest::newRow("chunked twice")
        << QByteArray("Transfer-Encoding: chunked\r\nTransfer-Encoding: identity\r\n") << json;
    // A line folded onto the one before: one reader sees a length, another none.
    QTest::newRow("folded length") << QByteArray("X-Note: a\r\n Content-Length: 2\r\n") << json;
    QTest::newRow("length folded onto a second line")
        << QByteArray("Content-Length: 2\r\n 0\r\n") << json;
    QTest::newRow("space before the colon") << QByteArray("Content-Length : 2\r\n") << json;
    QTest::newRow("length list") << QByteArray("Content-Length: 2, 2\r\n") << json;
    QTest::newRow("xchunked") << QByteArray("Transfer-Encoding: xchunked\r\n") << json;
    QTest::newRow("coding before chunked")
        << QByteArray("Transfer-Encoding: gzip, chunked\r\n") << json;
    // Where a chunked body ends decides where the next request starts: a chunk that does not end
    // as its size says is refused.
    const QByteArray chunked("Transfer-Encoding: chunked\r\n");
    // After the 2 data bytes comes X instead of CRLF.
    QTest::newRow("no line end after the chunk data") << chunked << QByteArray("2\r\n{}X0\r\n\r\n");
    // The size says 1, but 2 bytes come before the CRLF.
    QTest::newRow("chunk longer than its size") << chunked << QByteArray("1\r\n{}\r\n0\r\n\r\n");
    QTest::newRow("chunk size not hexadecimal") << chunked << QByteArray("2z\r\n{}\r\n0\r\n\r\n");
    QTest::newRow("chunk size with a sign") << chunked << QByteArray("+2\r\n{}\r\n0\r\n\r\n");
}

void ServerHostileInputTest::ambiguousBodyFramingIsRefused()
{
    // A proxy and this server could split such a stream into different requests; the second,
    // smuggled request must never be answered.
    QFETCH(QByteArray, headers);
    QFETCH(QByteArray, body);
    // The trailing GET ping is the smuggled request. A server that framed the POST body another
    // way would read it as a second request.
    const QByteArray answer = rawExchange(QUrl(_server.baseUrl()),
        "POST /api/v1/auth/forgot-password HTTP/1.1\r\nHost: x\r\n"
        "Content-Type: application/json\r\n"
            + headers + "\r\n" + body + "GET /api/v1/ping HTTP/1.1\r\nHost: x\r\n\r\n",
        3000);
    // A framing refusal is 400, not the answer forgot-password would give to a well-framed body.
    QVERIFY2(answer.startsWith("HTTP/1.1 400"), answer.constData());
    // Exactly one status line in the whole answer means the ping was never answered.
    QCOMPARE(answer.count("HTTP/1.1"), 1);
}

void ServerHostileInputTest::textThatWouldBeStoredAlteredIsRefused_data()
{
    QTest::addColumn<QByteArray>("firstName"); // as written inside the JSON string
    QTest::addColumn<int>("status");
    QTest::newRow("escaped NUL") << QByteArray(R"(Ann\u0000a)") << 422;
    QTest::newRow("lone surrogate") << QByteArray(R"(Ann\ud800a)") << 422;
    // The separate "a" literal keeps the \xfe escape from also taking the following a as a hex
    // digit. These raw bytes make the body invalid UTF-8, hence 400.
    QTest::newRow("invalid UTF-8") << QByteArray("Ann\xff\xfe"
                                                 "a")
                                   << 400;
}

void ServerHostileInputTest::textThatWouldBeStoredAlteredIsRefused()
{
    QFETCH(QByteArray, firstName);
    QFETCH(int, status);
    // The lead total before the attempt; it must match the total afterwards.
    const int before = _client->get(QStringLiteral("/api/v1/leads"))
                           .data()
                           .value(QStringLiteral("total"))
                           .toInt();
    // Only first_name changes between rows; the phone is fixed and well formed.
    const QByteArray body = R"({"first_name":")" + firstName + R"(","phone":"+44 7700 900555"})";
    const ApiReply reply = _client->send("POST", QStringLiteral("/api/v1/leads"), body);
    QCOMPARE(reply.status, status);
    QVERIFY(!reply.message().isEmpty());
    // An unchanged total shows the refused lead was not stored in some altered form.
    QCOMPARE(
        _client->get(QStringLiteral("/api/v1/leads")).data().value(QStringLiteral("total")).toInt(),
        before);
}

void ServerHostileInputTest::storedDataIsUnchanged()
{
    // The walk above sent "valid enough" bodies too (e.g. {} to status changes); none of them may
    // have damaged what the agent had.
    const QJsonArray before = QJsonDocument::fromJson(_leadsBefore)
                                  .object()
                                  .value(QStringLiteral("data"))
                                  .toObject()
                                  .value(QStringLiteral("data"))
                                  .toArray();
    const QJsonArray after
        = _client->list(QStringLiteral("/api/v1/leads?per_page=100"), QStringLiteral("data"));
    // Compared position by position, so both reads must return the leads in the same order.
    QCOMPARE(after.size(), before.size());
    for (int i = 0; i < before.size(); ++i) {
        QJsonObject a = before.at(i).toObject();
        QJsonObject b = after.at(i).toObject();
        // Only name, phone and status are compared; these are the fields the walked routes could
        // have overwritten.
        QCOMPARE(b.value(QStringLiteral("first_name")), a.value(QStringLiteral("first_name")));
        QCOMPARE(b.value(QStringLiteral("phone")), a.value(QStringLiteral("phone")));
        QCOMPARE(b.value(QStringLiteral("status")), a.value(QStringLiteral("status")));
    }
}

QTEST_GUILESS_MAIN(ServerHostileInputTest)
#include "server_hostile_input_test.moc"
