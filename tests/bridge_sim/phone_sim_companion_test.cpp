// phone-sim's companion app against the real crm-server: it links as the agent's phone, carries
// out relayed messages and files, drops its link while switched off, links again with backoff
// after the server comes back, and a second phone of the same agent takes over for good.
#include "api_client.h"
#include "companion_phone_process.h"
#include "crm_server_process.h"

#include <QFile>
#include <QtTest>

using namespace tavro::test;

namespace {

// The one agent whose phone and desktop session every test here shares.
const QString kAgent = QStringLiteral("agent@tavro.test");

} // namespace

// Qt runs the slots in the order declared. One server and one phone process live through all of
// them, so each test starts from the state the last one left. aSecondPhoneTakesOverForGood must
// stay last: after it the first phone is no longer linked, and init would time out waiting for it.
class PhoneSimCompanionTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void carriesOutMessagesAndFiles();
    void offWhileTheBatteryIsEmpty();
    void linksAgainAfterTheServerComesBack();
    void aSecondPhoneTakesOverForGood();

private:
    QJsonObject companion();
    int linkEvents(const CompanionPhoneProcess &phone, const QString &event) const;

    // Started once in initTestCase. linksAgainAfterTheServerComesBack stops and restarts it in the
    // middle of the run.
    CrmServerProcess _server { CrmServerProcess::Options { .relayStepMs = 0 } };
    // Created only after the server is up, since it needs the server's base URL.
    std::unique_ptr<CompanionPhoneProcess> _phone;
    // Replaced before each test and again after the server restart, each time with a fresh login.
    std::unique_ptr<ApiClient> _desktop;
};

void PhoneSimCompanionTest::initTestCase()
{
    QVERIFY2(_server.start(), _server.output().constData());
    _phone = std::make_unique<CompanionPhoneProcess>(
        _server.baseUrl(), kAgent, CrmServerProcess::demoPassword());
    QString error;
    QVERIFY2(_phone->start(&error), qPrintable(error));
}

void PhoneSimCompanionTest::init()
{
    _desktop = std::make_unique<ApiClient>(_server.baseUrl());
    QVERIFY(!_desktop->login(kAgent, CrmServerProcess::demoPassword()).isEmpty());
    // Every test first waits up to 15 s for the server to report the companion connected. It then
    // checks that the linked device is still the first phone, not a replacement.
    QTRY_VERIFY_WITH_TIMEOUT(companion().value("connected") == QJsonValue(true), 15000);
    QCOMPARE(companion().value("device_id").toString(), QStringLiteral("Pixel 7"));
}

// A missing mobile_companion entry gives an empty object. Its connected value is then undefined
// and never equals true.
QJsonObject PhoneSimCompanionTest::companion()
{
    return _desktop->get(QStringLiteral("/api/v1/devices/status"))
        .data()
        .value(QStringLiteral("mobile_companion"))
        .toObject();
}

// Counts the entries carrying the given event among the log the process returns for the phone
// argument. Each comparison adds 1 or 0.
int PhoneSimCompanionTest::linkEvents(
    const CompanionPhoneProcess &phone, const QString &event) const
{
    int count = 0;
    for (const QJsonObject &entry : phone.log(QStringLiteral("phone")))
        count += entry.value("event").toString() == event;
    return count;
}

void PhoneSimCompanionTest::carriesOutMessagesAndFiles()
{
    const ApiReply sms = _desktop->post(QStringLiteral("/api/v1/companion/sms"),
        { { "phone", "+447700900123" }, { "message", "See you at 3" }, { "channel", "sms" } });
    QCOMPARE(sms.status, 201);
    const QByteArray pdf = "%PDF-1.4 the quote";
    // The upload name carries a parent folder and a space. The check below expects it saved as
    // quote_2.pdf under Download, so the folder part is dropped and the space becomes an
    // underscore.
    const ApiReply file = _desktop->postMultipart(QStringLiteral("/api/v1/companion/sms"),
        { { QStringLiteral("phone"), "+447700900123" }, { QStringLiteral("message"), "Quote" },
            { QStringLiteral("channel"), "file" },
            { QStringLiteral("attachment"), pdf, QStringLiteral("../quote 2.pdf"),
                "application/pdf" } });
    QCOMPARE(file.status, 201);
    // Finds the sent item in the history items by the id the post returned, and reads its status.
    const auto statusOf = [this](const ApiReply &sent) {
        return _desktop
            ->listed(QStringLiteral("/api/v1/companion/sms/history"), QStringLiteral("items"),
                sent.data().value(QStringLiteral("id")).toInteger())
            .value(QStringLiteral("status"))
            .toString();
    };
    QTRY_COMPARE_WITH_TIMEOUT(statusOf(sms), QStringLiteral("delivered"), 10000);
    QTRY_COMPARE_WITH_TIMEOUT(statusOf(file), QStringLiteral("delivered"), 10000);
    // Exactly one send event shows the SMS was carried out once, not repeated.
    QVERIFY(linkEvents(*_phone, QStringLiteral("SMS to +447700900123 sent via companion")) == 1);
    // The file landed in the phone's downloads under a name of its own making.
    QFile shared(_phone->storage() + QStringLiteral("/Download/quote_2.pdf"));
    QVERIFY(shared.open(QIODevice::ReadOnly));
    QCOMPARE(shared.readAll(), pdf);
}

void PhoneSimCompanionTest::offWhileTheBatteryIsEmpty()
{
    // Battery level 0, set through the control channel, switches the phone off, and the server
    // must see the link drop.
    QVERIFY(_phone->control({ { "command", "battery" }, { "level", 0 } }).value("ok").toBool());
    QTRY_VERIFY_WITH_TIMEOUT(companion().value("connected") == QJsonValue(false), 15000);
    // A call placed meanwhile waits for the phone.
    const ApiReply call = _desktop->post(QStringLiteral("/api/v1/calls/initiate"),
        { { "source", "direct_mobile_relay" }, { "phone_number", "+44 7700 900777" } });
    // The server still accepts the call with 200 while no phone is linked.
    QCOMPARE(call.status, 200);
    const qint64 callId = call.data().value("call_attempt_id").toInteger();
    // Raising the battery to 60 lets the phone link again. The test waits for that before looking
    // at the call.
    QVERIFY(_phone->control({ { "command", "battery" }, { "level", 60 } }).value("ok").toBool());
    QTRY_VERIFY_WITH_TIMEOUT(companion().value("connected") == QJsonValue(true), 15000);
    // Linked again, it dials the call it missed (the far end answers on its own).
    QTRY_COMPARE_WITH_TIMEOUT(_desktop->get(QStringLiteral("/api/v1/calls/%1/status").arg(callId))
                                  .data()
                                  .value("verification_status")
                                  .toString(),
        QStringLiteral("verified_active"), 15000);
    // Ending the call must turn its verification into verified_by_device_log, and the phone must
    // return to idle.
    QCOMPARE(_desktop->post(QStringLiteral("/api/v1/calls/%1/end").arg(callId)).status, 200);
    QTRY_COMPARE_WITH_TIMEOUT(_desktop->get(QStringLiteral("/api/v1/calls/%1/status").arg(callId))
                                  .data()
                                  .value("verification_status")
                                  .toString(),
        QStringLiteral("verified_by_device_log"), 15000);
    QTRY_COMPARE_WITH_TIMEOUT(_phone->call(), QStringLiteral("idle"), 10000);
}

void PhoneSimCompanionTest::linksAgainAfterTheServerComesBack()
{
    // Taken before the stop so the later check can demand exactly one new link.
    const int linked = linkEvents(*_phone, QStringLiteral("companion linked"));
    _server.stop();
    // Unlinked events reaching the earlier link count show that the phone noticed the server was
    // gone.
    QTRY_VERIFY_WITH_TIMEOUT(
        linkEvents(*_phone, QStringLiteral("companion unlinked")) >= linked, 10000);
    QTest::qWait(1500); // a few tries fail meanwhile; their pauses grow
    QVERIFY(_server.restart());
    // Exactly one new link within 20 s after the restart means the retries ended in a single link
    // rather than several.
    QTRY_VERIFY_WITH_TIMEOUT(
        linkEvents(*_phone, QStringLiteral("companion linked")) == linked + 1, 20000);
    // The client made for the stopped server is replaced. The new one reads the base URL again and
    // logs in before the status is checked.
    _desktop = std::make_unique<ApiClient>(_server.baseUrl());
    QVERIFY(!_desktop->login(kAgent, CrmServerProcess::demoPassword()).isEmpty());
    QCOMPARE(companion().value("connected"), QJsonValue(true));
}

void PhoneSimCompanionTest::aSecondPhoneTakesOverForGood()
{
    // Same agent and password, but another device id.
    CompanionPhoneProcess second(_server.baseUrl(), kAgent, CrmServerProcess::demoPassword(),
        { QStringLiteral("--companion-device-id"), QStringLiteral("Galaxy S23") });
    QString error;
    QVERIFY2(second.start(&error), qPrintable(error));
    QTRY_COMPARE_WITH_TIMEOUT(
        companion().value("device_id").toString(), QStringLiteral("Galaxy S23"), 15000);
    // Counted only after the takeover shows on the server, so any relink by the first phone during
    // the wait would raise it.
    const int linked = linkEvents(*_phone, QStringLiteral("companion linked"));
    // The replaced phone does not push its way back.
    QTest::qWait(2500);
    QCOMPARE(linkEvents(*_phone, QStringLiteral("companion linked")), linked);
    QCOMPARE(companion().value("device_id").toString(), QStringLiteral("Galaxy S23"));
    // Stopping the second phone must leave the agent with no connected companion; the first phone
    // stays out.
    second.stop();
    QTRY_VERIFY_WITH_TIMEOUT(companion().value("connected") == QJsonValue(false), 15000);
}

QTEST_GUILESS_MAIN(PhoneSimCompanionTest)
#include "phone_sim_companion_test.moc"
