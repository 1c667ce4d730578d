// The companion link of the real crm-server, with a test's own WebSocket as the agent's phone:
// who may link, the one live phone per agent, what the server relays to it and what its reports
// change, frames it refuses, and the stand-in phone that runs only when asked for.
#include "api_client.h"
#include "crm_server_process.h"
#include "recording_fixtures.h"

#include <QJsonDocument>
#include <QSignalSpy>
#include <QWebSocket>
#include <QtTest>

using namespace tavro::test;

namespace {

// The agent whose desktop session and phone token every case shares; each phone link in these
// cases signs in as this account.
const QString kAgent = QStringLiteral("agent@tavro.test");
// A second account, used only to show that one agent's link status, calls and attachments are not
// visible to or movable by another.
const QString kSecondAgent = QStringLiteral("second.agent@tavro.test");

// A phone on the companion link: what the server sent it, and reports as JSON.
class LinkedPhone : public QObject {
public:
    // Every text frame that arrives is parsed and appended to frames in arrival order. A frame
    // that is not a JSON object still appends an empty object, which lookups by type simply pass
    // over.
    LinkedPhone()
    {
        // Lets the phone accept server frames of up to one megabyte. This bounds only what the
        // phone takes in, not what the server accepts from it.
        _socket.setMaxAllowedIncomingMessageSize(1024 * 1024);
        connect(&_socket, &QWebSocket::textMessageReceived, this, [this](const QString &frame) {
            frames.append(QJsonDocument::fromJson(frame.toUtf8()).object());
        });
    }

    // True once the link is open; false when the server refused it.
    bool open(const QString &baseUrl, const QString &token)
    {
        // Keeps the host and port of the HTTP base URL and changes only the scheme and path, so
        // the link reaches the same server process that the REST clients use.
        QUrl url(baseUrl);
        url.setScheme(QStringLiteral("ws"));
        url.setPath(QStringLiteral("/api/v1/companion/link"));
        QNetworkRequest request(url);
        // An empty token sends no Authorization header at all, which is what the "no token" row of
        // refusesWhoIsNotSignedIn relies on.
        if (!token.isEmpty())
            request.setRawHeader("Authorization", "Bearer " + token.toUtf8());
        // Both spies are made before the socket opens, so a connect or close that fires while
        // waiting below is recorded.
        QSignalSpy connected(&_socket, &QWebSocket::connected);
        QSignalSpy closed(&_socket, &QWebSocket::disconnected);
        _socket.open(request);
        // Polls every 10 ms for up to ten seconds and stops at whichever signal comes first. A
        // refused upgrade ends in disconnected, so a refusal returns false without waiting out the
        // deadline.
        for (QDeadlineTimer deadline(10000); !deadline.hasExpired();) {
            if (!connected.isEmpty() || !closed.isEmpty())
                break;
            QTest::qWait(10);
        }
        // A timeout with neither signal also counts as not open.
        return !connected.isEmpty();
    }
    // Serialises the report compactly into one text frame. Nothing is awaited, so callers poll
    // with QTRY for the effect on the server.
    void send(const QJsonObject &report)
    {
        _socket.sendTextMessage(
            QString::fromUtf8(QJsonDocument(report).toJson(QJsonDocument::Compact)));
    }
    // Sends the bytes unchanged, for frames that are not valid JSON or are too large to be
    // accepted.
    void sendRaw(const QByteArray &frame) { _socket.sendTextMessage(QString::fromUtf8(frame)); }
    void close() { _socket.close(); }
    // Reads the socket state at call time, so QTRY_VERIFY on it waits for the server to end the
    // link.
    bool isOpen() const { return _socket.state() == QAbstractSocket::ConnectedState; }
    // Only meaningful once the link has closed; cases compare it with Normal for a replaced phone
    // and TooMuchData for an oversized frame.
    QWebSocketProtocol::CloseCode closeCode() const { return _socket.closeCode(); }
    // The first frame of this type (and call or message id, when given) that has come.
    std::optional<QJsonObject> frame(const QString &type, qint64 id = 0) const
    {
        // Scans from the oldest frame, so a type that came more than once yields its first
        // occurrence.
        for (const QJsonObject &one : frames) {
            // The id is call_id when present and otherwise message_id, so one lookup serves both
            // call commands and send_message. A frame with neither gets 0, which matches only
            // lookups that pass no id.
            const qint64 frameId
                = one.value(QStringLiteral("call_id"))
                      .toInteger(one.value(QStringLiteral("message_id")).toInteger());
            // Because id 0 means any frame of the type, no frame can be looked up by the id 0
            // itself.
            if (one.value(QStringLiteral("type")).toString() == type && (id == 0 || frameId == id))
                return one;
        }
        return std::nullopt;
    }

    // Public so that cases can count or filter every frame, as the late-link and foreign-call
    // cases do.
    QList<QJsonObject> frames;

private:
    QWebSocket _socket;
};

} // namespace

// One server process serves every case. Each case opens its own LinkedPhone, whose link ends when
// the case ends, and init waits until the server reports no phone linked before the next case
// starts.
class ServerCompanionLinkTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();

    void refusesWhoIsNotSignedIn_data();
    void refusesWhoIsNotSignedIn();
    void onlineOnlyWhileLinked();
    void relaysACallAndTakesItsStates();
    void leavesTheDesktopsOwnCallsAlone();
    void relaysMessagesAndFiles();
    void aPhoneThatLinksLateGetsWhatItMissed();
    void aSecondPhoneReplacesTheFirst();
    void reportsOnlyMoveTheAgentsOwnCalls();
    void refusedFrames_data();
    void refusedFrames();
    void anOversizedFrameEndsTheLink();
    void aSignedOutPhoneIsDropped();
    void standInPhoneOnlyWithItsFlag_data();
    void standInPhoneOnlyWithItsFlag();

private:
    QJsonObject companionStatus(ApiClient &client);
    qint64 initiate(ApiClient &client, const QString &number,
        const QString &source = QStringLiteral("direct_mobile_relay"));
    QString callStatus(ApiClient &client, qint64 callId);

    CrmServerProcess _server { CrmServerProcess::Options { .relayStepMs = 0 } };
    // The desktop session, signed in once as kAgent; it starts calls, sends messages and reads the
    // companion status.
    std::unique_ptr<ApiClient> _desktop;
    // The phone's own session, separate from the desktop's. Cases that sign it out clear it, so
    // that init signs the phone in again.
    QString _phoneToken;
};

void ServerCompanionLinkTest::initTestCase()
{
    // If the server does not start, its captured output is the failure message.
    QVERIFY2(_server.start(), _server.output().constData());
    _desktop = std::make_unique<ApiClient>(_server.baseUrl());
    QVERIFY(!_desktop->login(kAgent, CrmServerProcess::demoPassword()).isEmpty());
}

void ServerCompanionLinkTest::init()
{
    // The phone signs in on its own, as the agent's device (again after a case signed it out).
    if (_phoneToken.isEmpty())
        _phoneToken = ApiClient(_server.baseUrl()).login(kAgent, CrmServerProcess::demoPassword());
    QVERIFY(!_phoneToken.isEmpty());
    // No phone of an earlier case is still linked.
    QTRY_COMPARE_WITH_TIMEOUT(
        companionStatus(*_desktop).value(QStringLiteral("connected")), QJsonValue(false), 10000);
}

// Reads the mobile_companion object of the device status as the given client sees it; the
// connected, device_id and relay_step_ms checks all come from it.
QJsonObject ServerCompanionLinkTest::companionStatus(ApiClient &client)
{
    return client.get(QStringLiteral("/api/v1/devices/status"))
        .data()
        .value(QStringLiteral("mobile_companion"))
        .toObject();
}

// Starts a call as the given client and returns its attempt id, or 0 on any reply other than 200,
// which the callers' callId > 0 checks turn into a failure. The default source is one the server
// relays to the phone.
qint64 ServerCompanionLinkTest::initiate(
    ApiClient &client, const QString &number, const QString &source)
{
    const ApiReply reply = client.post(QStringLiteral("/api/v1/calls/initiate"),
        { { QStringLiteral("source"), source }, { QStringLiteral("sim_slot"), 1 },
            { QStringLiteral("carrier_name"), QStringLiteral("Mobile SIM") },
            { QStringLiteral("phone_number"), number } });
    return reply.status == 200 ? reply.data().value(QStringLiteral("call_attempt_id")).toInteger()
                               : 0;
}

// The call's verification_status as the given client sees it, or an empty string when the reply
// has no such field.
QString ServerCompanionLinkTest::callStatus(ApiClient &client, qint64 callId)
{
    return client.get(QStringLiteral("/api/v1/calls/%1/status").arg(callId))
        .data()
        .value(QStringLiteral("verification_status"))
        .toString();
}

// Three ways of asking for a link without a live session.
void ServerCompanionLinkTest::refusesWhoIsNotSignedIn_data()
{
    QTest::addColumn<QString>("token");
    QTest::newRow("no token") << QString();
    // Shaped like a token but never issued by this server.
    QTest::newRow("unknown token") << QStringLiteral("0123456789abcdef");
    // A marker rather than a token: the case swaps it for the phone's real token after signing
    // that token out.
    QTest::newRow("signed out") << QStringLiteral("signed out");
}

void ServerCompanionLinkTest::refusesWhoIsNotSignedIn()
{
    QFETCH(QString, token);
    // std::exchange clears _phoneToken, so that init signs the phone in anew for the next case.
    if (token == QLatin1String("signed out")) {
        ApiClient phone(_server.baseUrl());
        phone.setToken(_phoneToken);
        QCOMPARE(phone.post(QStringLiteral("/api/v1/auth/logout")).status, 200);
        token = std::exchange(_phoneToken, QString());
    }
    LinkedPhone phone;
    QVERIFY(!phone.open(_server.baseUrl(), token));
    // A refused link must not leave the agent shown as online.
    QCOMPARE(companionStatus(*_desktop).value(QStringLiteral("connected")), QJsonValue(false));
}

void ServerCompanionLinkTest::onlineOnlyWhileLinked()
{
    // Checks the starting point that init waited for.
    QCOMPARE(companionStatus(*_desktop).value(QStringLiteral("connected")), QJsonValue(false));
    LinkedPhone phone;
    QVERIFY(phone.open(_server.baseUrl(), _phoneToken));
    QTRY_VERIFY(phone.frame(QStringLiteral("welcome")));
    // The hello names the device; the desktop's status shows that name once the server has read
    // the report.
    phone.send({ { "type", "hello" }, { "device_id", "Pixel 7" }, { "battery", 80 } });
    // device_id changes only after the hello is handled, so waiting for it also orders the
    // connected check after the hello.
    QTRY_COMPARE_WITH_TIMEOUT(
        companionStatus(*_desktop).value(QStringLiteral("device_id")).toString(),
        QStringLiteral("Pixel 7"), 10000);
    QCOMPARE(companionStatus(*_desktop).value(QStringLiteral("connected")), QJsonValue(true));
    // The other agent has no phone linked.
    ApiClient second(_server.baseUrl());
    QVERIFY(!second.login(kSecondAgent, CrmServerProcess::demoPassword()).isEmpty());
    // Status is per agent: kSecondAgent sees no phone while kAgent's is linked.
    QCOMPARE(companionStatus(second).value(QStringLiteral("connected")), QJsonValue(false));

    // Closing the socket is the only step between online and offline here.
    phone.close();
    QTRY_COMPARE_WITH_TIMEOUT(
        companionStatus(*_desktop).value(QStringLiteral("connected")), QJsonValue(false), 10000);
}

// Traces one relayed call through its statuses: pending_relay until the phone reports,
// relay_dialing, verified_active, relay_ended once the desktop ends it, and verified_by_device_log
// after the upload and the call log.
void ServerCompanionLinkTest::relaysACallAndTakesItsStates()
{
    LinkedPhone phone;
    QVERIFY(phone.open(_server.baseUrl(), _phoneToken));
    QTRY_VERIFY(phone.frame(QStringLiteral("welcome")));
    const qint64 callId = initiate(*_desktop, QStringLiteral("+44 7700 900555"));
    QVERIFY(callId > 0);
    // The server's dial command for this call id is awaited before its fields are read.
    QTRY_VERIFY(phone.frame(QStringLiteral("dial"), callId));
    const QJsonObject dial = *phone.frame(QStringLiteral("dial"), callId);
    QCOMPARE(dial.value(QStringLiteral("number")).toString(), QStringLiteral("+44 7700 900555"));
    QCOMPARE(dial.value(QStringLiteral("sim_slot")).toInt(), 1);
    // Nothing moves the call but the phone.
    QTest::qWait(300);
    QCOMPARE(callStatus(*_desktop, callId), QStringLiteral("pending_relay"));

    phone.send({ { "type", "call_state" }, { "call_id", callId }, { "state", "dialing" } });
    QTRY_COMPARE(callStatus(*_desktop, callId), QStringLiteral("relay_dialing"));
    phone.send({ { "type", "call_state" }, { "call_id", callId }, { "state", "active" } });
    QTRY_COMPARE(callStatus(*_desktop, callId), QStringLiteral("verified_active"));
    // A late "dialing" does not move it back.
    phone.send({ { "type", "call_state" }, { "call_id", callId }, { "state", "dialing" } });

    // Ending the call from the desktop sends hang_up to the phone and sets relay_ended before the
    // phone reports anything.
    QCOMPARE(_desktop->post(QStringLiteral("/api/v1/calls/%1/end").arg(callId)).status, 200);
    QTRY_VERIFY(phone.frame(QStringLiteral("hang_up"), callId));
    // Still relay_ended, so neither the late dialing nor the desktop's end moved it anywhere else.
    QCOMPARE(callStatus(*_desktop, callId), QStringLiteral("relay_ended"));
    // The ended report and its duration are sent, but the final status is only asserted after
    // call_logged.
    phone.send({ { "type", "call_state" }, { "call_id", callId }, { "state", "ended" },
        { "duration_seconds", 7 } });
    // The recording goes up the way the desktop's does, with the phone's own token.
    ApiClient upload(_server.baseUrl());
    upload.setToken(_phoneToken);
    // The upload is answered 201 with the phone's token, not the desktop's; the audio is eight
    // thousand from the recording fixtures' wav helper.
    const ApiReply uploaded = upload.postMultipart(QStringLiteral("/api/v1/recordings/upload"),
        { { QStringLiteral("call_attempt_id"), QByteArray::number(callId) },
            { QStringLiteral("employee_consent"), "1" },
            { QStringLiteral("audio_file"), wav(8000), QStringLiteral("call.wav"), "audio/wav" } });
    QCOMPARE(uploaded.status, 201);
    // call_logged settles the call; its seven seconds are what verified_duration_seconds reports
    // below.
    phone.send({ { "type", "call_logged" }, { "call_id", callId }, { "duration_seconds", 7 } });
    QTRY_COMPARE(callStatus(*_desktop, callId), QStringLiteral("verified_by_device_log"));
    const QJsonObject status
        = _desktop->get(QStringLiteral("/api/v1/calls/%1/status").arg(callId)).data();
    QCOMPARE(status.value(QStringLiteral("has_recording")), QJsonValue(true));
    QCOMPARE(status.value(QStringLiteral("verified_duration_seconds")).toInt(), 7);
    // None of the reports in this trace, the late dialing included, drew an error frame.
    QVERIFY(!phone.frame(QStringLiteral("error")));
}

void ServerCompanionLinkTest::leavesTheDesktopsOwnCallsAlone()
{
    LinkedPhone phone;
    QVERIFY(phone.open(_server.baseUrl(), _phoneToken));
    QTRY_VERIFY(phone.frame(QStringLiteral("welcome")));
    // This source is not relayed: the call is verified_active at once and the phone is sent no
    // dial.
    const qint64 callId = initiate(
        *_desktop, QStringLiteral("+44 7700 900556"), QStringLiteral("car_android_usb_cable"));
    QVERIFY(callId > 0);
    QCOMPARE(callStatus(*_desktop, callId), QStringLiteral("verified_active"));
    // The phone's report about it is refused and changes nothing.
    phone.send({ { "type", "call_state" }, { "call_id", callId }, { "state", "ended" } });
    // The refusal is an error frame on the link, not a closed link.
    QTRY_VERIFY(phone.frame(QStringLiteral("error")));
    QCOMPARE(callStatus(*_desktop, callId), QStringLiteral("verified_active"));
    QVERIFY(!phone.frame(QStringLiteral("dial"), callId));
    QCOMPARE(_desktop->post(QStringLiteral("/api/v1/calls/%1/end").arg(callId)).status, 200);
    // Gives a hang_up time to arrive before asserting that none did.
    QTest::qWait(200);
    QVERIFY(!phone.frame(QStringLiteral("hang_up"), callId));
}

void ServerCompanionLinkTest::relaysMessagesAndFiles()
{
    LinkedPhone phone;
    QVERIFY(phone.open(_server.baseUrl(), _phoneToken));
    QTRY_VERIFY(phone.frame(QStringLiteral("welcome")));
    // A plain SMS becomes a send_message frame whose message_id is the id in the REST reply.
    const ApiReply sms = _desktop->post(QStringLiteral("/api/v1/companion/sms"),
        { { "phone", "+447700900123" }, { "message", "See you at 3" }, { "channel", "sms" } });
    QCOMPARE(sms.status, 201);
    const qint64 smsId = sms.data().value(QStringLiteral("id")).toInteger();
    QTRY_VERIFY(phone.frame(QStringLiteral("send_message"), smsId));
    QCOMPARE(phone.frame(QStringLiteral("send_message"), smsId)->value("text").toString(),
        QStringLiteral("See you at 3"));

    // Any bytes will do; they are compared byte for byte once the phone fetches them.
    const QByteArray pdf = "%PDF-1.4 quote";
    const ApiReply file = _desktop->postMultipart(QStringLiteral("/api/v1/companion/sms"),
        { { QStringLiteral("phone"), "+447700900123" }, { QStringLiteral("message"), "Quote" },
            { QStringLiteral("channel"), "file" },
            { QStringLiteral("attachment"), pdf, QStringLiteral("quote.pdf"),
                "application/pdf" } });
    QCOMPARE(file.status, 201);
    const qint64 fileId = file.data().value(QStringLiteral("id")).toInteger();
    QTRY_VERIFY(phone.frame(QStringLiteral("send_message"), fileId));
    const QJsonObject attachment
        = phone.frame(QStringLiteral("send_message"), fileId)->value("attachment").toObject();
    QCOMPARE(attachment.value("name").toString(), QStringLiteral("quote.pdf"));
    ApiClient fetch(_server.baseUrl());
    fetch.setToken(_phoneToken);
    const ApiReply fetched = fetch.get(attachment.value("path").toString());
    QCOMPARE(fetched.status, 200);
    QCOMPARE(fetched.body, pdf);
    // Another agent cannot fetch it.
    ApiClient stranger(_server.baseUrl());
    QVERIFY(!stranger.login(kSecondAgent, CrmServerProcess::demoPassword()).isEmpty());
    // For another agent the same path answers 404.
    QCOMPARE(stranger.get(attachment.value("path").toString()).status, 404);

    phone.send({ { "type", "message_state" }, { "message_id", smsId }, { "state", "delivered" } });
    // A failed report may carry an error text.
    phone.send({ { "type", "message_state" }, { "message_id", fileId }, { "state", "failed" },
        { "error", "No signal" } });
    // Finds the item with this id in the history list and reads its status.
    const auto statusOf = [this](qint64 id) {
        return _desktop
            ->listed(QStringLiteral("/api/v1/companion/sms/history"), QStringLiteral("items"), id)
            .value(QStringLiteral("status"))
            .toString();
    };
    QTRY_COMPARE(statusOf(smsId), QStringLiteral("delivered"));
    QTRY_COMPARE(statusOf(fileId), QStringLiteral("failed"));
    // Settled messages are not settled again.
    phone.send({ { "type", "message_state" }, { "message_id", fileId }, { "state", "delivered" } });
    QTRY_VERIFY(phone.frame(QStringLiteral("error")));
    QCOMPARE(statusOf(fileId), QStringLiteral("failed"));
}

void ServerCompanionLinkTest::aPhoneThatLinksLateGetsWhatItMissed()
{
    // The call and the SMS are both created while no phone is linked; linking afterwards delivers
    // both.
    const qint64 callId = initiate(*_desktop, QStringLiteral("+44 7700 900557"));
    QVERIFY(callId > 0);
    const ApiReply sms = _desktop->post(QStringLiteral("/api/v1/companion/sms"),
        { { "phone", "+447700900124" }, { "message", "Queued while offline" },
            { "channel", "sms" } });
    QCOMPARE(sms.status, 201);
    // 300 ms with no phone shows that nothing moves the call meanwhile.
    QTest::qWait(300);
    QCOMPARE(callStatus(*_desktop, callId), QStringLiteral("pending_relay"));
    LinkedPhone phone;
    QVERIFY(phone.open(_server.baseUrl(), _phoneToken));
    QTRY_VERIFY(phone.frame(QStringLiteral("dial"), callId));
    QTRY_VERIFY(phone.frame(
        QStringLiteral("send_message"), sms.data().value(QStringLiteral("id")).toInteger()));
    // Told once.
    QTest::qWait(200);
    // Counts dial frames for this call over the whole link after a 200 ms pause for any repeat to
    // arrive; exactly one must have come.
    int dials = 0;
    for (const QJsonObject &frame : phone.frames)
        dials += frame.value("type") == QLatin1String("dial")
            && frame.value("call_id").toInteger() == callId;
    QCOMPARE(dials, 1);
    // Settle it, so that later cases' phones are not handed this call.
    phone.send({ { "type", "call_logged" }, { "call_id", callId } });
    QTRY_COMPARE(callStatus(*_desktop, callId), QStringLiteral("verified_by_device_log"));
}

void ServerCompanionLinkTest::aSecondPhoneReplacesTheFirst()
{
    LinkedPhone first;
    QVERIFY(first.open(_server.baseUrl(), _phoneToken));
    first.send({ { "type", "hello" }, { "device_id", "Old phone" } });
    QTRY_COMPARE_WITH_TIMEOUT(
        companionStatus(*_desktop).value(QStringLiteral("device_id")).toString(),
        QStringLiteral("Old phone"), 10000);
    // A separate sign-in of the same agent gives the second phone a token of its own.
    const QString secondToken
        = ApiClient(_server.baseUrl()).login(kAgent, CrmServerProcess::demoPassword());
    LinkedPhone second;
    QVERIFY(second.open(_server.baseUrl(), secondToken));
    second.send({ { "type", "hello" }, { "device_id", "New phone" } });
    // The second link's arrival ends the first with a normal close, preceded by a replaced frame.
    QTRY_VERIFY_WITH_TIMEOUT(!first.isOpen(), 10000);
    QCOMPARE(first.closeCode(), QWebSocketProtocol::CloseCodeNormal);
    QVERIFY(first.frame(QStringLiteral("replaced")));
    QTRY_COMPARE_WITH_TIMEOUT(
        companionStatus(*_desktop).value(QStringLiteral("device_id")).toString(),
        QStringLiteral("New phone"), 10000);
    // The first phone's goodbye did not take the second one offline.
    QCOMPARE(companionStatus(*_desktop).value(QStringLiteral("connected")), QJsonValue(true));
    // New calls go to the phone that replaced the first, and not to the first.
    const qint64 callId = initiate(*_desktop, QStringLiteral("+44 7700 900558"));
    QTRY_VERIFY(second.frame(QStringLiteral("dial"), callId));
    QVERIFY(!first.frame(QStringLiteral("dial"), callId));
    // Settles the call so that later cases' phones are not handed it.
    second.send({ { "type", "call_logged" }, { "call_id", callId } });
    QTRY_COMPARE(callStatus(*_desktop, callId), QStringLiteral("verified_by_device_log"));
}

void ServerCompanionLinkTest::reportsOnlyMoveTheAgentsOwnCalls()
{
    ApiClient second(_server.baseUrl());
    QVERIFY(!second.login(kSecondAgent, CrmServerProcess::demoPassword()).isEmpty());
    // The second agent's call is pending_relay, with no phone of theirs linked.
    const qint64 theirs = initiate(second, QStringLiteral("+44 7700 900559"));
    QVERIFY(theirs > 0);
    LinkedPhone phone;
    QVERIFY(phone.open(_server.baseUrl(), _phoneToken));
    QTRY_VERIFY(phone.frame(QStringLiteral("welcome")));
    // kAgent's phone is not sent another agent's pending call when it links.
    QVERIFY(!phone.frame(QStringLiteral("dial"), theirs));
    phone.send({ { "type", "call_state" }, { "call_id", theirs }, { "state", "active" } });
    phone.send({ { "type", "call_logged" }, { "call_id", theirs } });
    const auto errors = [&phone] {
        QStringList messages;
        for (const QJsonObject &frame : phone.frames) {
            if (frame.value("type") == QLatin1String("error"))
                messages << frame.value("message").toString();
        }
        return messages;
    };
    // The call_state and the call_logged report each draw this same refusal once; the call stays
    // pending_relay for its owner and the link stays open.
    const QString refusal = QStringLiteral("no call %1 for the phone").arg(theirs);
    QTRY_COMPARE(errors(), QStringList({ refusal, refusal }));
    QCOMPARE(callStatus(second, theirs), QStringLiteral("pending_relay"));
    QVERIFY(phone.isOpen());
}

void ServerCompanionLinkTest::refusedFrames_data()
{
    // Each row is sent on a fresh link; the error column is the exact text of the error frame it
    // draws.
    QTest::addColumn<QByteArray>("frame");
    QTest::addColumn<QString>("error");
    QTest::newRow("not JSON") << QByteArray("dial 123") << "a message is one JSON object";
    QTest::newRow("unknown type") << QByteArray(R"({"type":"reboot"})") << "unknown message type";
    // A negative id is refused as malformed; 999999 passes that check and is refused as a call the
    // phone does not have.
    QTest::newRow("bad call id") << QByteArray(
        R"({"type":"call_state","call_id":-4,"state":"active"})")
                                 << "call_id must be a call id";
    QTest::newRow("no such call") << QByteArray(R"({"type":"call_logged","call_id":999999})")
                                  << "no call 999999 for the phone";
}

void ServerCompanionLinkTest::refusedFrames()
{
    QFETCH(QByteArray, frame);
    QFETCH(QString, error);
    LinkedPhone phone;
    QVERIFY(phone.open(_server.baseUrl(), _phoneToken));
    QTRY_VERIFY(phone.frame(QStringLiteral("welcome")));
    phone.sendRaw(frame);
    QTRY_VERIFY(phone.frame(QStringLiteral("error")));
    // Since the link is new, the first error frame is the one this row provoked.
    QCOMPARE(phone.frame(QStringLiteral("error"))->value("message").toString(), error);
    // A bad frame is answered, not fatal.
    QVERIFY(phone.isOpen());
    // The server still counts the phone as connected after the refusal.
    QCOMPARE(companionStatus(*_desktop).value(QStringLiteral("connected")), QJsonValue(true));
}

void ServerCompanionLinkTest::anOversizedFrameEndsTheLink()
{
    LinkedPhone phone;
    QVERIFY(phone.open(_server.baseUrl(), _phoneToken));
    QTRY_VERIFY(phone.frame(QStringLiteral("welcome")));
    // A device name of 16 KB: the server closes the link with TooMuchData instead of answering
    // with an error frame.
    phone.sendRaw(R"({"type":"hello","device_id":")" + QByteArray(16 * 1024, 'x') + R"("})");
    QTRY_VERIFY_WITH_TIMEOUT(!phone.isOpen(), 10000);
    QCOMPARE(phone.closeCode(), QWebSocketProtocol::CloseCodeTooMuchData);
    QTRY_COMPARE_WITH_TIMEOUT(
        companionStatus(*_desktop).value(QStringLiteral("connected")), QJsonValue(false), 10000);
    // The oversized name is not stored: whatever device_id the status shows afterwards stays under
    // 100 characters.
    QVERIFY(companionStatus(*_desktop).value(QStringLiteral("device_id")).toString().size() < 100);
}

void ServerCompanionLinkTest::aSignedOutPhoneIsDropped()
{
    LinkedPhone phone;
    QVERIFY(phone.open(_server.baseUrl(), _phoneToken));
    QTRY_VERIFY(phone.frame(QStringLiteral("welcome")));
    ApiClient session(_server.baseUrl());
    // std::exchange clears _phoneToken, so that init signs the phone in anew for the next case.
    session.setToken(std::exchange(_phoneToken, QString()));
    QCOMPARE(session.post(QStringLiteral("/api/v1/auth/logout")).status, 200);
    // After the sign-out this hello is answered with a "signed out" error, and then the link is
    // closed.
    phone.send({ { "type", "hello" }, { "device_id", "Still here" } });
    QTRY_VERIFY_WITH_TIMEOUT(!phone.isOpen(), 10000);
    QCOMPARE(phone.frame(QStringLiteral("error"))->value("message").toString(),
        QStringLiteral("signed out"));
    QTRY_COMPARE_WITH_TIMEOUT(
        companionStatus(*_desktop).value(QStringLiteral("connected")), QJsonValue(false), 10000);
}

void ServerCompanionLinkTest::standInPhoneOnlyWithItsFlag_data()
{
    QTest::addColumn<int>("stepMs");
    QTest::addColumn<bool>("online");
    QTest::newRow("no flag: nothing moves the call") << 0 << false;
    QTest::newRow("--relay-step-ms 40: the stand-in dials") << 40 << true;
}

void ServerCompanionLinkTest::standInPhoneOnlyWithItsFlag()
{
    QFETCH(int, stepMs);
    QFETCH(bool, online);
    // A server of its own for each row, so that its flag can differ from the shared server's.
    CrmServerProcess server { CrmServerProcess::Options { .relayStepMs = stepMs } };
    QVERIFY2(server.start(), server.output().constData());
    ApiClient client(server.baseUrl());
    QVERIFY(!client.login(kAgent, CrmServerProcess::demoPassword()).isEmpty());
    QCOMPARE(companionStatus(client).value(QStringLiteral("connected")), QJsonValue(online));
    // The status reports the step the server was started with.
    QCOMPARE(companionStatus(client).value(QStringLiteral("relay_step_ms")).toInt(), stepMs);
    const qint64 callId = initiate(client, QStringLiteral("+44 7700 900560"));
    QVERIFY(callId > 0);
    if (online) {
        QTRY_COMPARE_WITH_TIMEOUT(
            callStatus(client, callId), QStringLiteral("verified_active"), 10000);
    } else {
        // Ten steps of the fastest stand-in, and far longer than the tests' usual steps.
        QTest::qWait(400);
        QCOMPARE(callStatus(client, callId), QStringLiteral("pending_relay"));
    }
}

QTEST_GUILESS_MAIN(ServerCompanionLinkTest)
#include "server_companion_link_test.moc"
