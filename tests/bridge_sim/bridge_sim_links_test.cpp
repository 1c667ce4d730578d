// Detection, recording sync, a cable pulled mid-call, an empty battery and incoming calls,
// against phone-sim through Debian's adb and the hands-free pseudo-terminal.
#include "../unit/bridge_test_support.h"
#include "core/bridge/local_hardware_service.h"
#include "phone_sim_fixture.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTest>
#include <qcoro/qcorotask.h>

using namespace tavro;
using tavro::testing::PhoneSimFixture;

namespace {

LocalHardwareService &service()
{
    return LocalHardwareService::instance();
}

// The key is added only when one is given, so command("end") sends just the command name.
QJsonObject command(const QString &name, const QString &key = {}, const QJsonValue &value = {})
{
    QJsonObject request { { QStringLiteral("command"), name } };
    if (!key.isEmpty())
        request.insert(key, value);
    return request;
}

QByteArray readAll(const QString &path)
{
    QFile file(path);
    // Returns an empty array when the file cannot be opened, so a pulled file that is missing
    // shows up as a failed comparison.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

class BridgeSimLinksTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanupTestCase();

    void detection();
    void recordingSync_data();
    void recordingSync();
    void cablePulledMidCall();
    void emptyBattery();
    void incomingCallReachesTheStream();
    void testModeDoesNotListen();

private:
    void ring(const QString &number, const QString &name = {});
    void answeredCall(const QString &number);

    std::unique_ptr<PhoneSimFixture> _phone;
    std::shared_ptr<testing::RecordingBridgeApi> _api;
};

void BridgeSimLinksTest::initTestCase()
{
    if (PhoneSimFixture::adbProgram().isEmpty())
        QSKIP("Debian's adb is not installed");
    // A blank-spaced recordings folder, so the phone's shell must receive the bridge's quotes.
    _phone = std::make_unique<PhoneSimFixture>(QStringList { "--model", "Galaxy S23 Ultra",
        "--manufacturer", "samsung", "--carrier", "Airtel", "--second-carrier", "Vi India",
        "--battery", "64", "--recordings", "/sdcard/Voice Recorder" });
    QString error;
    QVERIFY2(_phone->start(&error), qPrintable(error));
    _phone->attachBridge();
    // Uploads are recorded rather than sent; the recorder is installed on the singleton service
    // for every test here.
    _api = std::make_shared<testing::RecordingBridgeApi>();
    service().setApi(_api);
    QVERIFY(QCoro::waitFor(service().getAdbPath()));
}

void BridgeSimLinksTest::init()
{
    _phone->control(command(QStringLiteral("end")));
    QVERIFY(_phone->waitForCall(QStringLiteral("idle")));
}

void BridgeSimLinksTest::cleanupTestCase()
{
    // Clears the singleton service's backend and API, so the recording API and the sim are not
    // used after this test object is gone.
    service().setBackend({});
    service().setApi({});
    _phone.reset();
}

void BridgeSimLinksTest::ring(const QString &number, const QString &name)
{
    // A ring with an optional caller name; if the sim refuses, its error text becomes the failure
    // message.
    const QJsonObject reply
        = _phone->control({ { QStringLiteral("command"), QStringLiteral("ring") },
            { QStringLiteral("number"), number }, { QStringLiteral("name"), name } });
    QVERIFY2(
        reply.value(QStringLiteral("ok")).toBool(), qPrintable(reply.value("error").toString()));
}

// Rings, answers and hangs up on the sim, which leaves one recording of the call in the recordings
// folder.
void BridgeSimLinksTest::answeredCall(const QString &number)
{
    ring(number);
    QVERIFY(
        _phone->control(command(QStringLiteral("answer"))).value(QStringLiteral("ok")).toBool());
    QVERIFY(
        _phone->control(command(QStringLiteral("hangup"))).value(QStringLiteral("ok")).toBool());
}

void BridgeSimLinksTest::detection()
{
    const qsizetype mark = _phone->logSize();
    std::optional<LocalHardwareDevice> phone = QCoro::waitFor(service().detectUsbDevice());
    QVERIFY(phone);
    // adb shows the model with underscores; the carrier is SIM 1's of the two.
    QCOMPARE(phone->name(), QStringLiteral("Galaxy_S23_Ultra"));
    QCOMPARE(phone->linkType(), QStringLiteral("usb"));
    QCOMPARE(phone->battery(), std::optional<QString>(QStringLiteral("64%")));
    QCOMPARE(phone->carrier(), QStringLiteral("Airtel"));
    QCOMPARE(phone->status(), QStringLiteral("USB Online (64%)"));
    // Detection runs exactly two shell commands, battery then operator, in that order.
    QCOMPARE(_phone->shellLines(mark),
        (QStringList { "dumpsys battery", "getprop gsm.operator.alpha" }));

    // With the level lowered to 9, a fresh detection must report 9%, not the 64% read the first
    // time.
    QVERIFY(_phone->control(command(QStringLiteral("battery"), QStringLiteral("level"), 9))
                .value(QStringLiteral("ok"))
                .toBool());
    phone = QCoro::waitFor(service().detectUsbDevice());
    QVERIFY(phone);
    QCOMPARE(phone->battery(), std::optional<QString>(QStringLiteral("9%")));
}

void BridgeSimLinksTest::recordingSync_data()
{
    QTest::addColumn<qint64>("callAttemptId");
    QTest::addColumn<bool>("uploaded");
    // An attempt id of 0 keeps the file on the desktop, and the result then carries a message
    // instead of an upload; id 7 uploads it to that attempt.
    QTest::newRow("kept on the desktop") << qint64(0) << false;
    QTest::newRow("uploaded to the call") << qint64(7) << true;
}

void BridgeSimLinksTest::recordingSync()
{
    QFETCH(qint64, callAttemptId);
    QFETCH(bool, uploaded);
    _api->uploads.clear();
    QDir(_phone->recordingsFolder()).removeRecursively();
    QDir().mkpath(_phone->recordingsFolder());
    // The older call is with the customer, the newer with someone else: the digits decide.
    answeredCall(QStringLiteral("+919812345678"));
    // Waiting more than a second gives the two files distinct modification times, so sorting by
    // time puts them in a fixed order.
    QTest::qWait(1100);
    answeredCall(QStringLiteral("+14155550100"));
    const QStringList files = QDir(_phone->recordingsFolder()).entryList(QDir::Files, QDir::Time);
    QCOMPARE(files.size(), 2);
    // The time sort puts the newest first, so index 1 is the older call, the one with the
    // customer's digits.
    QVERIFY(files.at(1).contains(QStringLiteral("9812345678")));

    const qsizetype mark = _phone->logSize();
    // The number is passed with a country code and blanks; the file name is expected to contain
    // only the ten national digits.
    const QVariantMap result = QCoro::waitFor(
        service().syncRecordingsFromUsb(callAttemptId, QStringLiteral("+91 98123 45678")));
    QCOMPARE(result.value(QStringLiteral("success")), QVariant(true));
    QCOMPARE(result.value(QStringLiteral("uploaded")), QVariant(uploaded));
    const QString remote = QStringLiteral("/sdcard/Voice Recorder/") + files.at(1);
    QCOMPARE(result.value(QStringLiteral("remotePath")).toString(), remote);
    const QString local = result.value(QStringLiteral("filePath")).toString();
    const QByteArray pulled = readAll(local);
    QCOMPARE(pulled, readAll(QDir(_phone->recordingsFolder()).filePath(files.at(1))));
    // "RIFF" at the start and "WAVE" at byte 8 mark a WAV file, so the pull copied the audio
    // itself.
    QVERIFY(pulled.startsWith("RIFF") && pulled.mid(8, 4) == "WAVE");
    if (uploaded) {
        QCOMPARE(_api->uploads.size(), 1);
        QCOMPARE(_api->uploads.front(), qMakePair(callAttemptId, local));
    } else {
        QVERIFY(_api->uploads.isEmpty());
        QCOMPARE(result.value(QStringLiteral("message")).toString(),
            QStringLiteral("✓ Recording downloaded to PC (%1)").arg(QFileInfo(local).fileName()));
    }
    // The folders before it were listed and skipped; the quotes reached the phone's shell.
    const QStringList lines = _phone->shellLines(mark);
    QVERIFY(lines.contains(QStringLiteral("ls -t \"/sdcard/Recordings/Call\"")));
    QCOMPARE(lines.last(), QStringLiteral("ls -t \"/sdcard/Voice Recorder\""));
    bool received = false;
    // A RECV request for the remote path in the sim's log shows the file came through adb's sync
    // protocol.
    for (const QJsonObject &entry : _phone->log(mark)) {
        received = received
            || (entry.value(QStringLiteral("request")).toString() == u"RECV"
                && entry.value(QStringLiteral("path")).toString() == remote);
    }
    QVERIFY(received);
}

void BridgeSimLinksTest::cablePulledMidCall()
{
    const QVariantMap dial = QCoro::waitFor(
        service().dialHardware(QStringLiteral("usb"), QStringLiteral("+919876543210")));
    QCOMPARE(dial.value(QStringLiteral("mode")).toString(), QStringLiteral("usb"));
    QVERIFY(
        _phone->control(command(QStringLiteral("pickup"))).value(QStringLiteral("ok")).toBool());

    // With the cable pulled, adb goes offline while the call continues on the phone.
    QVERIFY(_phone->control(command(QStringLiteral("usb"), QStringLiteral("linked"), false))
                .value(QStringLiteral("ok"))
                .toBool());
    QVERIFY(_phone->waitForAdbState(QStringLiteral("offline")));
    // The call goes on on the phone; the desktop no longer sees it over USB.
    QCOMPARE(_phone->call(), QStringLiteral("in_call"));
    QVERIFY(!QCoro::waitFor(service().detectUsbDevice()));

    const qsizetype mark = _phone->logSize();
    // Ending the call now sends no shell line and goes over the hands-free port, with AT+CHUP
    // first.
    QVERIFY(QCoro::waitFor(service().endHardwareCall()));
    QCOMPARE(_phone->call(), QStringLiteral("idle"));
    QVERIFY(_phone->shellLines(mark).isEmpty());
    QCOMPARE(_phone->atLines(mark).value(0), QStringLiteral("AT+CHUP"));

    // The cable is plugged back in and adb reconnected, so later tests find the phone over USB
    // again.
    QVERIFY(_phone->control(command(QStringLiteral("usb"), QStringLiteral("linked"), true))
                .value(QStringLiteral("ok"))
                .toBool());
    QVERIFY(_phone->reconnect());
    QVERIFY(QCoro::waitFor(service().detectUsbDevice()));
}

void BridgeSimLinksTest::emptyBattery()
{
    // A level of 0 powers the sim off, and adb goes offline with it.
    QVERIFY(_phone->control(command(QStringLiteral("battery"), QStringLiteral("level"), 0))
                .value(QStringLiteral("ok"))
                .toBool());
    QVERIFY(_phone->waitForAdbState(QStringLiteral("offline")));
    QVERIFY(!QCoro::waitFor(service().detectUsbDevice()));
    // The port still takes the bytes, but a phone that is off neither dials nor answers.
    const qsizetype mark = _phone->logSize();
    const QVariantMap dial = QCoro::waitFor(
        service().dialHardware(QStringLiteral("companion"), QStringLiteral("+919876543210")));
    // The dial still reports success, yet the sim stays idle, no AT line is logged and poweredOn
    // is false.
    QCOMPARE(dial.value(QStringLiteral("success")), QVariant(true));
    QCOMPARE(_phone->call(), QStringLiteral("idle"));
    QVERIFY(_phone->atLines(mark).isEmpty());
    QCOMPARE(_phone->state().value(QStringLiteral("poweredOn")), QJsonValue(false));

    // Recharging to 50 and reconnecting restores the phone for later tests; detection must then
    // read 50%.
    QVERIFY(_phone->control(command(QStringLiteral("battery"), QStringLiteral("level"), 50))
                .value(QStringLiteral("ok"))
                .toBool());
    QVERIFY(_phone->reconnect());
    const std::optional<LocalHardwareDevice> phone = QCoro::waitFor(service().detectUsbDevice());
    QVERIFY(phone);
    QCOMPARE(phone->battery(), std::optional<QString>(QStringLiteral("50%")));
}

void BridgeSimLinksTest::incomingCallReachesTheStream()
{
    const qsizetype mark = _phone->logSize();
    // The listener is the connection's context object. Destroying it at the end disconnects the
    // lambda, after which the service must report no listener.
    auto listener = std::make_unique<QObject>();
    QList<IncomingCallEvent> events;
    connect(&service(), &LocalHardwareService::incomingCallStream, listener.get(),
        [&events](const IncomingCallEvent &event) { events.append(event); });
    // Listening asks the phone for caller identification, as a head unit does.
    QTRY_VERIFY_WITH_TIMEOUT(_phone->atLines(mark).contains(QStringLiteral("AT+CLIP=1")), 10000);

    ring(QStringLiteral("+919812345678"), QStringLiteral("Ravi Kumar"));
    QTRY_COMPARE_WITH_TIMEOUT(events.size(), 1, 10000);
    // The event carries the caller's name and number, a fixed status text and a line naming SIM 1
    // and the hands-free link.
    QCOMPARE(events.front(),
        (IncomingCallEvent {
            "Ravi Kumar", "+919812345678", "Ringing on your phone", "SIM 1 (Bluetooth HFP 1.7)" }));
    // The desktop answers over USB; the held port still carries AT commands.
    QVERIFY(QCoro::waitFor(service().answerHardwareCall()));
    QCOMPARE(_phone->call(), QStringLiteral("in_call"));
    const qsizetype beforeEnd = _phone->logSize();
    QVERIFY(QCoro::waitFor(service().endHardwareCall()));
    QCOMPARE(_phone->atLines(beforeEnd).value(0), QStringLiteral("AT+CHUP"));

    // A withheld number on a new call: one more event, without a name or number.
    ring(QString());
    QTRY_COMPARE_WITH_TIMEOUT(events.size(), 2, 10000);
    QCOMPARE(events.at(1).callerName, QStringLiteral("Unknown Caller"));
    QCOMPARE(events.at(1).phoneNumber, QString());
    // The size is checked again after the field checks: the second call must produce exactly one
    // event.
    QCOMPARE(events.size(), 2);

    listener.reset();
    QVERIFY(!service().hasIncomingCallListener());
}

void BridgeSimLinksTest::testModeDoesNotListen()
{
    // While the test-mode variable is set, connecting a listener must not start listening: no AT
    // line is sent, and a ring brings no event within a second.
    qputenv(LocalHardwareService::kTestModeVariable, "");
    const qsizetype mark = _phone->logSize();
    auto listener = std::make_unique<QObject>();
    int events = 0;
    connect(&service(), &LocalHardwareService::incomingCallStream, listener.get(),
        [&events] { ++events; });
    ring(QStringLiteral("+919812345678"));
    QTest::qWait(1000);
    listener.reset();
    // The variable is unset before the checks, so a failing check cannot leave test mode on.
    qunsetenv(LocalHardwareService::kTestModeVariable);
    QCOMPARE(events, 0);
    QVERIFY(_phone->atLines(mark).isEmpty());
}

QTEST_GUILESS_MAIN(BridgeSimLinksTest)
#include "bridge_sim_links_test.moc"
