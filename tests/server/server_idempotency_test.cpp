// Writes resent with the same Idempotency-Key, against the real server: applied once and answered
// as the first time, another request under a used key refused, keys kept per agent and for a day,
// duplicates that arrive together applied once.
#include "api_client.h"
#include "crm_server_process.h"
#include "recording_fixtures.h"

#include <QJsonDocument>
#include <QRandomGenerator>
#include <QTcpSocket>
#include <QtTest>
#include <memory>

using namespace tavro::test;

namespace {

// Tests that a write resent under the same Idempotency-Key is applied once, against a real server
// process whose clock is pinned with --now. Each test sets the key as a header on a signed-in
// ApiClient, sends, and clears the header again, because the clients are shared by every test in
// the file. What a write changed is measured either by a total in a list answer or by counting a
// unique marker in a read answer. The concurrent case uses raw QTcpSocket connections instead, and
// readAnswer parses them. Slots run in declaration order, so keysAreKeptForADay, which restarts
// the server at later clock values, runs last.
const QString kStart = QStringLiteral("2030-06-15T12:00:00");

// Builds "key-" plus the 64-bit random value in hex. Keys therefore differ between rows, tests and
// runs in practice, and one test never replays another's stored answer.
QByteArray freshKey()
{
    return "key-" + QByteArray::number(QRandomGenerator::global()->generate64(), 16);
}

// Compact JSON gives the same bytes each time for a given object. A body built twice from equal
// objects is therefore a byte-identical resend.
QByteArray json(const QJsonObject &object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

// Separates the parts of the multipart upload body. The same string goes into the Content-Type
// header built in the data rows, so the server can find the parts.
const QByteArray kBoundary = "idempotencyBoundary7Qm";

// A recording upload with fixed bytes (a client resending it sends the same bytes again).
QByteArray uploadBody(int callId, const QByteArray &audio, const QByteArray &fileName)
{
    // Builds one text part: a boundary line, the Content-Disposition header naming the field, a
    // blank line, the value, and CRLF. For example, ("employee_consent", "1") becomes "--" +
    // boundary + the header + "\r\n\r\n1\r\n".
    const auto field = [](const QByteArray &name, const QByteArray &value) {
        return "--" + kBoundary + "\r\nContent-Disposition: form-data; name=\"" + name
            + "\"\r\n\r\n" + value + "\r\n";
    };
    // Joins three parts (the call id, the consent flag, then the file with its octet-stream type)
    // and closes with the boundary followed by "--". Two bodies with the same call and audio
    // differ only in the filename.
    return field("call_attempt_id", QByteArray::number(callId)) + field("employee_consent", "1")
        + "--" + kBoundary + "\r\nContent-Disposition: form-data; name=\"audio_file\"; filename=\""
        + fileName + "\"\r\nContent-Type: application/octet-stream\r\n\r\n" + audio + "\r\n--"
        + kBoundary + "--\r\n";
}

// The status stays 0 when the bytes did not start like an HTTP/1.1 answer, so a failed read shows
// up as a status mismatch in the comparisons.
struct RawAnswer {
    int status = 0;
    QByteArray body;
};

// Reads one answer from a connection the server closes after it (Connection: close).
RawAnswer readAnswer(QTcpSocket &socket)
{
    // Reading stops when the server closes the connection or after 30 seconds. This is why the raw
    // requests are sent with Connection: close.
    QByteArray bytes;
    QDeadlineTimer deadline(30000);
    while (socket.state() == QAbstractSocket::ConnectedState && !deadline.hasExpired()) {
        socket.waitForReadyRead(100);
        bytes += socket.readAll();
    }
    // A last readAll picks up bytes that arrived together with the close, after the loop saw the
    // socket leave the connected state.
    bytes += socket.readAll();
    RawAnswer answer;
    const qsizetype headEnd = bytes.indexOf("\r\n\r\n");
    if (!bytes.startsWith("HTTP/1.1 ") || headEnd < 0)
        return answer;
    // "HTTP/1.1 " is nine characters long, so the three-digit status starts at offset 9. For
    // example, "HTTP/1.1 200 OK" gives "200", which becomes 200.
    answer.status = bytes.mid(9, 3).toInt();
    // The body is everything after the blank line that ends the head. No chunked decoding is done,
    // so equal bodies compare as raw bytes.
    answer.body = bytes.mid(headEnd + 4);
    return answer;
}

} // namespace

// One server process serves every test in this class. _client and _other are signed in as two
// different agents.
class ServerIdempotencyTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void sameKeySameRequestIsAppliedOnce_data();
    void sameKeySameRequestIsAppliedOnce();
    void keysBelongToTheSignedInAgent();
    void duplicatesArrivingTogetherAreAppliedOnce();
    void unusableKeysAreRefused_data();
    void unusableKeysAreRefused();
    void keysAreKeptForADay();

private:
    // How many times the write shows: a count the list gives, or the marker's occurrences.
    int count(const QString &path, const QString &totalKey, const QByteArray &marker);

    // The clock is pinned to kStart, so expiry times in keysAreKeptForADay can be computed from
    // it.
    CrmServerProcess _server { CrmServerProcess::Options {
        .extraArgs = { QStringLiteral("--now"), kStart } } };
    // Created in initTestCase, only after the server has started and its base URL exists.
    std::unique_ptr<ApiClient> _client;
    // A second agent, used to show that keys are kept per agent.
    std::unique_ptr<ApiClient> _other;
};

// The server must start before the clients are built from its base URL. An empty token from login
// means the sign-in failed.
void ServerIdempotencyTest::initTestCase()
{
    QVERIFY(_server.start());
    _client = std::make_unique<ApiClient>(_server.baseUrl());
    _other = std::make_unique<ApiClient>(_server.baseUrl());
    QVERIFY(!_client->login(QStringLiteral("agent@tavro.test"), CrmServerProcess::demoPassword())
                 .isEmpty());
    QVERIFY(
        !_other->login(QStringLiteral("second.agent@tavro.test"), CrmServerProcess::demoPassword())
             .isEmpty());
}

// Returns -1 when the read is not a 200, so callers can tell a failed read from a zero count. Only
// _client reads, so this counts what the first agent can see.
int ServerIdempotencyTest::count(
    const QString &path, const QString &totalKey, const QByteArray &marker)
{
    const ApiReply reply = _client->get(path);
    if (reply.status != 200)
        return -1;
    // With a totalKey the marker is ignored and the list's own total is trusted, as in the
    // lead-create and call-start rows.
    if (!totalKey.isEmpty())
        return reply.data().value(totalKey).toInt();
    // Otherwise this counts raw occurrences of the marker bytes in the answer body, however many
    // items hold them.
    return int(reply.body.count(marker));
}

// Each row gives a write, a second body that differs from it, and where the write can be observed.
// Rows with no countPath are judged only by comparing the answers.
void ServerIdempotencyTest::sameKeySameRequestIsAppliedOnce_data()
{
    QTest::addColumn<QByteArray>("method");
    QTest::addColumn<QString>("path");
    QTest::addColumn<QByteArray>("contentType");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QByteArray>("otherBody");
    QTest::addColumn<QString>("countPath"); // where the write shows (empty: its answer alone)
    QTest::addColumn<QString>("totalKey");
    QTest::addColumn<QByteArray>("marker");

    const QByteArray jsonType = "application/json";
    // One marker shared by all rows of this run. Each row counts it in a different place (the
    // leads list, lead 4, scheduled calls, SMS history), so the rows do not add to one another's
    // counts.
    const QByteArray marker = "marker-" + freshKey();
    // The marker goes into the last name, and otherBody differs only by a suffix there.
    const auto lead = [](const QByteArray &lastName) {
        return json({ { QStringLiteral("first_name"), QStringLiteral("Replay") },
            { QStringLiteral("last_name"), QString::fromLatin1(lastName) },
            { QStringLiteral("phone"), QStringLiteral("+44 7700 900777") } });
    };
    // Counted by the leads list's "total" field, so a second lead of any name would raise the
    // count.
    QTest::newRow("lead create") << QByteArray("POST") << QStringLiteral("/api/v1/leads")
                                 << jsonType << lead(marker) << lead(marker + "-other")
                                 << QStringLiteral("/api/v1/leads") << QStringLiteral("total")
                                 << marker;
    const auto note = [](const QByteArray &text) {
        return json({ { QStringLiteral("lead_id"), 4 },
            { QStringLiteral("note"), QString::fromLatin1(text) } });
    };
    // The other note's text begins with the marker. If the refused request were applied, the
    // marker count on lead 4 would rise as well.
    QTest::newRow("quick note") << QByteArray("POST") << QStringLiteral("/api/v1/calls/quick-note")
                                << jsonType << note(marker) << note(marker + " again")
                                << QStringLiteral("/api/v1/leads/4") << QString() << marker;
    const auto callback = [](const QByteArray &title) {
        return json({ { QStringLiteral("lead_id"), 5 },
            { QStringLiteral("title"), QString::fromLatin1(title) },
            { QStringLiteral("scheduled_at"), QStringLiteral("2030-06-20 10:00:00") },
            { QStringLiteral("notes"), QJsonValue::Null }, { QStringLiteral("auto_queue"), 0 } });
    };
    // The moved title also contains the marker, so a second booking would show up in the upcoming
    // list count.
    QTest::newRow("callback booking")
        << QByteArray("POST") << QStringLiteral("/api/v1/scheduler/schedule-call") << jsonType
        << callback(marker) << callback(marker + "-moved")
        << QStringLiteral("/api/v1/scheduler/scheduled-calls?filter=upcoming") << QString()
        << marker;
    const auto sms = [](const QByteArray &text) {
        return json({ { QStringLiteral("phone"), QStringLiteral("+44 7700 900004") },
            { QStringLiteral("message"), QString::fromLatin1(text) },
            { QStringLiteral("channel"), QStringLiteral("sms") },
            { QStringLiteral("lead_id"), 4 } });
    };
    // The needle is bounded by the "body" key and a closing quote. Each history item then matches
    // once instead of twice.
    QTest::newRow("sms") << QByteArray("POST") << QStringLiteral("/api/v1/companion/sms")
                         << jsonType << sms(marker) << sms(marker + "?")
                         << QStringLiteral("/api/v1/companion/sms/history") << QString()
                         << "\"body\":\"" + marker + '"'; // each item holds it twice
    const auto stage = [](const char *status) {
        return json({ { QStringLiteral("status"), QLatin1String(status) } });
    };
    // A status change on lead 6 has no count to check. The test relies on the replay matching and
    // on the refusal.
    QTest::newRow("lead stage") << QByteArray("PATCH") << QStringLiteral("/api/v1/leads/6/status")
                                << jsonType << stage("contacted") << stage("qualified") << QString()
                                << QString() << QByteArray();
    // The two bodies start calls for different leads and numbers. The count is the call history's
    // total.
    QTest::newRow("call start")
        << QByteArray("POST") << QStringLiteral("/api/v1/calls/initiate") << jsonType
        << json({ { QStringLiteral("source"), QStringLiteral("car_android_usb_cable") },
               { QStringLiteral("lead_id"), 3 },
               { QStringLiteral("phone_number"), QStringLiteral("+44 7700 900003") } })
        << json({ { QStringLiteral("source"), QStringLiteral("car_android_usb_cable") },
               { QStringLiteral("lead_id"), 4 },
               { QStringLiteral("phone_number"), QStringLiteral("+44 7700 900004") } })
        << QStringLiteral("/api/v1/calls/history") << QStringLiteral("total") << QByteArray();
    // Larger than what is kept in memory: the body arrives in a temporary file.
    const int callId = startCallWithoutPhoneRecording(*_client);
    // Both upload bodies carry the same call id and audio bytes. Only the filename differs, which
    // makes the second one a different request.
    const QByteArray audio = wav(200 * 1024);
    QTest::newRow("recording upload, kept in a file")
        << QByteArray("POST") << QStringLiteral("/api/v1/recordings/upload")
        << "multipart/form-data; boundary=" + kBoundary << uploadBody(callId, audio, "take-1.wav")
        << uploadBody(callId, audio, "take-2.wav") << QString() << QString() << QByteArray();
}

// Three sends share one key: the original, a byte-identical resend, and a different body. The
// resend must replay the first answer exactly, and the different body must be refused without
// changing anything.
void ServerIdempotencyTest::sameKeySameRequestIsAppliedOnce()
{
    QFETCH(QByteArray, method);
    QFETCH(QString, path);
    QFETCH(QByteArray, contentType);
    QFETCH(QByteArray, body);
    QFETCH(QByteArray, otherBody);
    QFETCH(QString, countPath);
    QFETCH(QString, totalKey);
    QFETCH(QByteArray, marker);

    // Rows without a count path start from 0 and skip every count check below.
    const int before = countPath.isEmpty() ? 0 : count(countPath, totalKey, marker);
    QVERIFY(before >= 0);
    // Every request _client sends until the header is cleared carries this key, including the two
    // that follow.
    _client->setHeader("Idempotency-Key", freshKey());
    const ApiReply first = _client->send(method, path, body, contentType);
    // Prints the server's body when the first write fails, because everything after it depends on
    // that write.
    QVERIFY2(first.status >= 200 && first.status < 300, first.body.constData());
    // The same method, path, bytes and content type as the first send.
    const ApiReply again = _client->send(method, path, body, contentType);
    // The same key with a different body.
    const ApiReply refused = _client->send(method, path, otherBody, contentType);
    // Cleared before any check can return early, so count() and later tests do not send the key.
    _client->setHeader("Idempotency-Key", {});

    // The first answer again, to the byte, and nothing applied twice.
    QCOMPARE(again.status, first.status);
    // The body, status and content type must all match, not just the status.
    QCOMPARE(again.body, first.body);
    QCOMPARE(again.contentType, first.contentType);
    // Exactly one more than before: the resend did not write again.
    if (!countPath.isEmpty())
        QCOMPARE(count(countPath, totalKey, marker), before + 1);

    // The key belongs to the first request: another one under it changes nothing.
    QCOMPARE(refused.status, 422);
    QCOMPARE(refused.envelopeStatus(), QStringLiteral("error"));
    QVERIFY(refused.message().contains(QStringLiteral("Idempotency-Key")));
    if (!countPath.isEmpty())
        QCOMPARE(count(countPath, totalKey, marker), before + 1);
}

// Both agents send the same key and body. The replies show whether the server keys its stored
// answers by agent as well as by key.
void ServerIdempotencyTest::keysBelongToTheSignedInAgent()
{
    // One key and one body from two agents: each agent's write is its own.
    const QByteArray key = freshKey();
    const QByteArray body = json({ { QStringLiteral("first_name"), QStringLiteral("Shared") },
        { QStringLiteral("last_name"), QString::fromLatin1(key) },
        { QStringLiteral("phone"), QStringLiteral("+44 7700 900778") } });
    _client->setHeader("Idempotency-Key", key);
    _other->setHeader("Idempotency-Key", key);
    // The order interleaves the agents. The second agent's first use comes after the key is
    // already stored for the first agent, so shared keys would make "theirs" a replay or a refusal
    // instead of a new lead.
    const ApiReply mine = _client->send("POST", QStringLiteral("/api/v1/leads"), body);
    const ApiReply theirs = _other->send("POST", QStringLiteral("/api/v1/leads"), body);
    const ApiReply mineAgain = _client->send("POST", QStringLiteral("/api/v1/leads"), body);
    const ApiReply theirsAgain = _other->send("POST", QStringLiteral("/api/v1/leads"), body);
    _client->setHeader("Idempotency-Key", {});
    _other->setHeader("Idempotency-Key", {});

    QCOMPARE(mine.status, 201);
    QCOMPARE(theirs.status, 201);
    const int myLead = mine.data().value(QStringLiteral("id")).toInt();
    const int theirLead = theirs.data().value(QStringLiteral("id")).toInt();
    // Two distinct positive lead ids show that two writes happened.
    QVERIFY(myLead > 0 && theirLead > 0 && myLead != theirLead);
    // Each agent's resend replays its own first answer byte for byte.
    QCOMPARE(mineAgain.body, mine.body);
    QCOMPARE(theirsAgain.body, theirs.body);
    // Each sees its own lead, and only its own.
    QCOMPARE(_client->get(QStringLiteral("/api/v1/leads/%1").arg(myLead)).status, 200);
    QCOMPARE(_other->get(QStringLiteral("/api/v1/leads/%1").arg(theirLead)).status, 200);
    // The second agent gets 404 for the first agent's lead, so each replay could only have come
    // from that agent's own write.
    QCOMPARE(_other->get(QStringLiteral("/api/v1/leads/%1").arg(myLead)).status, 404);
}

// Eight raw connections send the same keyed note at once. The test expects one note on lead 7 and
// eight identical 200 answers.
void ServerIdempotencyTest::duplicatesArrivingTogetherAreAppliedOnce()
{
    // The same write on eight connections at once, half of them under a second sign-in of the
    // same agent (whose requests are not queued behind the first's): one note, eight identical
    // answers.
    ApiClient secondSession(_server.baseUrl());
    QVERIFY(
        !secondSession.login(QStringLiteral("agent@tavro.test"), CrmServerProcess::demoPassword())
             .isEmpty());
    const QByteArray key = freshKey();
    const QByteArray marker = "together-" + key;
    const QByteArray body = json({ { QStringLiteral("lead_id"), 7 },
        { QStringLiteral("note"), QString::fromLatin1(marker) } });
    // Built by hand so that each copy goes out on its own connection, byte by byte as needed.
    // Connection: close lets readAnswer know where the answer ends.
    const auto request = [&](const QString &token) {
        return "POST /api/v1/calls/quick-note HTTP/1.1\r\nHost: 127.0.0.1\r\n"
               "Authorization: Bearer "
            + token.toUtf8() + "\r\nIdempotency-Key: " + key
            + "\r\nContent-Type: application/json\r\nConnection: close\r\nContent-Length: "
            + QByteArray::number(body.size()) + "\r\n\r\n" + body;
    };
    // Two requests that differ only in the bearer token. The index i % 2 gives even sockets
    // _client's token and odd ones the second session's, four each.
    const QByteArrayList requests { request(_client->token()), request(secondSession.token()) };
    constexpr int kCopies = 8;
    std::vector<std::unique_ptr<QTcpSocket>> sockets;
    // All eight connections are opened before anything is sent, so the requests are not held back
    // by connection setup.
    for (int i = 0; i < kCopies; ++i) {
        sockets.push_back(std::make_unique<QTcpSocket>());
        sockets.back()->connectToHost(QHostAddress::LocalHost, _server.port());
    }
    for (const auto &socket : sockets)
        QVERIFY(socket->waitForConnected(10000));
    // All but the last byte first, then the last bytes together: the copies arrive as one.
    for (int i = 0; i < kCopies; ++i) {
        // Sending all but the last byte leaves each request incomplete on the server, so none can
        // be handled yet.
        sockets[i]->write(requests[i % 2].chopped(1));
        // Waits until each partial request has left the client, so that only one byte per
        // connection remains to send.
        QVERIFY(sockets[i]->waitForBytesWritten(10000));
    }
    for (int i = 0; i < kCopies; ++i) {
        // The final bytes go out back to back, so the eight complete requests reach the server as
        // close together as the client can manage.
        sockets[i]->write(requests[i % 2].right(1));
        sockets[i]->flush();
    }
    // Answers are read one socket after another. Each read runs until that connection closes or 30
    // seconds pass.
    QList<RawAnswer> answers;
    for (const auto &socket : sockets)
        answers.append(readAnswer(*socket));

    QCOMPARE(answers.first().status, 200);
    for (const RawAnswer &answer : std::as_const(answers)) {
        QCOMPARE(answer.status, 200);
        // Every answer must equal the first one, including the response that replays the applied
        // write.
        QCOMPARE(answer.body, answers.first().body);
    }
    // The marker is unique to this test, so exactly one occurrence on lead 7 means exactly one
    // note was written.
    QCOMPARE(count(QStringLiteral("/api/v1/leads/7"), QString(), marker), 1);
}

// Each row is a key the server must refuse: too long, containing a space, containing bytes above
// 0x7F, or containing a control character.
void ServerIdempotencyTest::unusableKeysAreRefused_data()
{
    QTest::addColumn<QByteArray>("key");
    QTest::newRow("256 characters") << QByteArray(256, 'k');
    QTest::newRow("inner space") << QByteArray("two words");
    QTest::newRow("not ASCII") << QByteArray("cl\xc3\xa9");
    QTest::newRow("control character") << QByteArray("tab\there");
}

// A write under an unusable key is refused with 400 and a message naming the header. A read sent
// with the same header still succeeds, and no note is stored.
void ServerIdempotencyTest::unusableKeysAreRefused()
{
    QFETCH(QByteArray, key);
    // A fresh marker for each row, so a note left by one row cannot satisfy another row's zero
    // count.
    const QByteArray marker = "unusable-" + freshKey();
    const QByteArray body = json({ { QStringLiteral("lead_id"), 8 },
        { QStringLiteral("note"), QString::fromLatin1(marker) } });
    _client->setHeader("Idempotency-Key", key);
    const ApiReply reply = _client->send("POST", QStringLiteral("/api/v1/calls/quick-note"), body);
    // A read ignores the key.
    const ApiReply read = _client->get(QStringLiteral("/api/v1/leads/8"));
    _client->setHeader("Idempotency-Key", {});
    QCOMPARE(reply.status, 400);
    QVERIFY(reply.message().contains(QStringLiteral("Idempotency-Key")));
    QCOMPARE(read.status, 200);
    // A refused key leaves no note: the marker does not appear on lead 8.
    QCOMPARE(count(QStringLiteral("/api/v1/leads/8"), QString(), marker), 0);
}

// A key answers as the first time while the server's clock is less than a day past the first use,
// also across a restart. After a day the same request is a new write, and its key then replays
// that new write.
void ServerIdempotencyTest::keysAreKeptForADay()
{
    const QByteArray key = freshKey();
    const QByteArray marker = "day-" + key;
    const QByteArray body = json({ { QStringLiteral("lead_id"), 9 },
        { QStringLiteral("note"), QString::fromLatin1(marker) } });
    // The header is set only around the send, so count() reads without the key.
    const auto send = [&] {
        _client->setHeader("Idempotency-Key", key);
        const ApiReply reply
            = _client->send("POST", QStringLiteral("/api/v1/calls/quick-note"), body);
        _client->setHeader("Idempotency-Key", {});
        return reply;
    };
    // The server is stopped, given a new --now value, and restarted. Each restart jumps its clock
    // relative to kStart.
    const auto restartAt = [&](const QDateTime &when) {
        _server.stop();
        _server.setExtraArgs({ QStringLiteral("--now"), when.toString(Qt::ISODate) });
        return _server.restart();
    };
    const QDateTime start = QDateTime::fromString(kStart, Qt::ISODate);
    const ApiReply first = send();
    QCOMPARE(first.status, 200);

    // Nearly a day later (and across a restart) the key still answers as the first time.
    QVERIFY(restartAt(start.addSecs(23 * 3600 + 50 * 60)));
    const ApiReply nextDay = send();
    QCOMPARE(nextDay.status, first.status);
    QCOMPARE(nextDay.body, first.body);
    // Still one note after the replay, and the stored key survived the restart.
    QCOMPARE(count(QStringLiteral("/api/v1/leads/9"), QString(), marker), 1);

    // Past a day it has been let go: the same request is a new write.
    QVERIFY(restartAt(start.addSecs(24 * 3600 + 10 * 60)));
    const ApiReply later = send();
    QCOMPARE(later.status, 200);
    // The expired key let the request through as a second write, so the count goes from 1 to 2.
    QCOMPARE(count(QStringLiteral("/api/v1/leads/9"), QString(), marker), 2);
    // The key now belongs to the new write: a further send replays its answer, and the count stays
    // at 2.
    QCOMPARE(send().body, later.body);
    QCOMPARE(count(QStringLiteral("/api/v1/leads/9"), QString(), marker), 2);
}

// Runs the private slots in the order they are declared.
QTEST_MAIN(ServerIdempotencyTest)
#include "server_idempotency_test.moc"
