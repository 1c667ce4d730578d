// LocalHardwareService as its callers see it: the fixed results of test mode (nothing started,
// pressed or sent), the incoming-call stream, the device record's display texts and the key sender.

#include "bridge_test_support.h"
#include "core/base/debug_log.h"
#include "core/bridge/platform/platform_wording.h"
#include "core/bridge/platform/posix_tools.h"
#include "core/bridge/platform/windows_tools.h"
#include "stand_in_tools.h"

#include <QCoro/QCoroTask>
#include <QFile>
#include <QSignalSpy>
#include <QTest>

using namespace tavro;
using namespace tavro::testing;

namespace {

// Shortcut to the shared service; cleanup clears test mode, backend and api on it after each test.
LocalHardwareService &service()
{
    return LocalHardwareService::instance();
}

} // namespace

class BridgeServiceTest : public QObject {
    Q_OBJECT

private slots:
    void cleanup();
    void testModeIsReadAtEveryCall();
    void testModeResults_data();
    void testModeResults();
    void incomingCallsAreDeliveredAfterTheCall();
    void incomingCallWithoutListenerIsDropped();
    void deviceTexts_data();
    void deviceTexts();
    void linuxWordsNeverNameWindows();
    void handsFreeDetailsFollowThePlatform();
    void linkModes();
    void keySequences();
    void keysWithoutDesktopToolLogOnce();
};

void BridgeServiceTest::cleanup()
{
    qunsetenv(LocalHardwareService::kTestModeVariable);
    service().setBackend(nullptr);
    service().setApi(nullptr);
}

// An empty value still turns test mode on, and unsetting turns it off at once, so the variable is
// read on each call rather than cached.
void BridgeServiceTest::testModeIsReadAtEveryCall()
{
    QVERIFY(!service().isTestMode());
    qputenv(LocalHardwareService::kTestModeVariable, "");
    QVERIFY(service().isTestMode());
    qunsetenv(LocalHardwareService::kTestModeVariable);
    QVERIFY(!service().isTestMode());
}

void BridgeServiceTest::testModeResults_data()
{
    // Test mode gives the same fixed results for both backends.
    QTest::addColumn<QString>("backend");
    QTest::newRow("windows") << "windows";
    QTest::newRow("posix") << "posix";
}

void BridgeServiceTest::testModeResults()
{
    QFETCH(QString, backend);
    StandInTools tools;
    // Every tool is installed, so any command that test mode did run would show up in tools.calls.
    // The `where` rule answers any lookup with adb's path.
    tools.installAll({ "adb", "powershell", "cmd", "where", "bluetoothctl", "pactl", "xdg-mime" });
    tools.rule(
        QStringLiteral("where"), QStringLiteral("*"), 0, (tools.binDir() + "/adb\r\n").toUtf8());
    KeyRecorder keys;
    auto api = std::make_shared<RecordingBridgeApi>();
    service().setApi(api);
    if (backend == u"windows")
        service().setBackend(std::make_shared<WindowsTools>());
    else
        service().setBackend(std::make_shared<PosixTools>());
    // A real file is queued as the next pick, yet each picker still returns nothing in test mode.
    const QString file = tools.root() + QStringLiteral("/a.m4a");
    QFile(file).open(QIODevice::WriteOnly);
    service().setNextPickedFile(file);
    qputenv(LocalHardwareService::kTestModeVariable, "1");

    QVERIFY(!QCoro::waitFor(service().getAdbPath()));
    QVERIFY(!QCoro::waitFor(service().detectUsbDevice()));
    const auto phone = QCoro::waitFor(service().detectBluetoothPhone());
    QVERIFY(phone);
    QCOMPARE(*phone,
        LocalHardwareDevice(QStringLiteral("Test Android Phone"), QStringLiteral("bluetooth"), true,
            true, QStringLiteral("85%"), QStringLiteral("Cellular SIM Link (Bluetooth)")));
    QCOMPARE(QCoro::waitFor(service().checkBluetoothAdapterState()),
        (QVariantMap { { "available", true }, { "enabled", true },
            { "adapterName", "Intel(R) Wireless Bluetooth(R)" }, { "status", "Operational" } }));
    QCoro::waitFor(service().openWindowsBluetoothSettings());
    QCOMPARE(QCoro::waitFor(
                 service().dialHardware(QStringLiteral("bluetooth"), QStringLiteral("+1 555"))),
        (QVariantMap { { "success", true }, { "mode", "bluetooth" },
            { "message",
                "In-Car Android Hands-Free Audio HUD active (Phone Link bypassed • No USB "
                "debugging required)." } }));
    QVERIFY(QCoro::waitFor(service().answerHardwareCall()));
    QVERIFY(QCoro::waitFor(service().endHardwareCall()));
    QVERIFY(QCoro::waitFor(service().sendHardwareDtmf(QStringLiteral("5"))));
    QVERIFY(QCoro::waitFor(service().toggleHold(true)));
    QVERIFY(QCoro::waitFor(service().toggleMute(true)));
    service().adjustVolume(true);
    QVERIFY(QCoro::waitFor(service().sendQuickSms(QStringLiteral("hi"), QStringLiteral("555"))));
    QCOMPARE(QCoro::waitFor(service().syncRecordingsFromUsb(4, QStringLiteral("555"))),
        (QVariantMap { { "success", true }, { "message", "Simulated USB recording sync OK" },
            { "count", 1 } }));
    QVERIFY(!QCoro::waitFor(service().pickLocalAudioFile()));
    QVERIFY(!QCoro::waitFor(service().pickTriggerFile()));
    QVERIFY(!QCoro::waitFor(service().pickAndUploadRecording(4)));

    // The wait lets queued work run before checking that no tool, key, message or upload happened.
    QTest::qWait(50);
    QVERIFY(tools.calls().isEmpty());
    QVERIFY(keys.keys.isEmpty());
    QVERIFY(api->sent.isEmpty());
    QVERIFY(api->uploads.isEmpty());

    // The adb cache was left alone: outside test mode the search happens.
    qunsetenv(LocalHardwareService::kTestModeVariable);
    // After test mode is switched off, the lookup finds adb, so test mode did not store an empty
    // answer for it.
    QVERIFY(QCoro::waitFor(service().getAdbPath()));
}

void BridgeServiceTest::incomingCallsAreDeliveredAfterTheCall()
{
    QVERIFY(!service().hasIncomingCallListener());
    QList<IncomingCallEvent> received;
    QObject listener;
    // Even a direct connection hears the event only after the publishing call has returned.
    QObject::connect(
        &service(), &LocalHardwareService::incomingCallStream, &listener,
        [&received](const IncomingCallEvent &event) { received.append(event); },
        Qt::DirectConnection);
    QVERIFY(service().hasIncomingCallListener());
    {
        QSignalSpy spy(&service(), &LocalHardwareService::incomingCallStream);
        const IncomingCallEvent first { QStringLiteral("Asha Rao"), QStringLiteral("+919800000001"),
            QStringLiteral("Acme • Score 80"), QStringLiteral("SIM 1 (Bluetooth HFP 1.7)") };
        const IncomingCallEvent second { QStringLiteral("Ben"), QStringLiteral("+1555"), QString(),
            QStringLiteral("SIM 2") };
        service().triggerIncomingCall(first);
        service().triggerIncomingCall(second);
        // Both events are still missing straight after the triggers despite Qt::DirectConnection.
        // QTRY_COMPARE then spins the event loop until they arrive in order.
        QVERIFY(received.isEmpty());
        QTRY_COMPARE(received.size(), 2);
        QCOMPARE(received.at(0), first);
        QCOMPARE(received.at(1), second);
        QCOMPARE(spy.size(), 2);
    }
    // Disconnecting the only listener makes hasIncomingCallListener false again.
    QObject::disconnect(&service(), &LocalHardwareService::incomingCallStream, &listener, nullptr);
    QVERIFY(!service().hasIncomingCallListener());
}

void BridgeServiceTest::incomingCallWithoutListenerIsDropped()
{
    QVERIFY(!service().hasIncomingCallListener());
    // Triggered with no listener; the wait below shows the event is not kept for someone who
    // connects later.
    service().triggerIncomingCall(
        { QStringLiteral("Nobody"), QStringLiteral("1"), QString(), QString() });
    // A listener that arrives later does not get the old event.
    QList<IncomingCallEvent> received;
    QObject listener;
    QObject::connect(&service(), &LocalHardwareService::incomingCallStream, &listener,
        [&received](const IncomingCallEvent &event) { received.append(event); });
    QTest::qWait(20);
    QVERIFY(received.isEmpty());
}

void BridgeServiceTest::deviceTexts_data()
{
    // Status and details come from the link type, connection, hands-free flag and battery, with
    // the carrier fixed as Jio.
    QTest::addColumn<QString>("linkType");
    QTest::addColumn<bool>("connected");
    QTest::addColumn<bool>("handsFree");
    QTest::addColumn<QString>("battery"); // "-": none
    QTest::addColumn<QString>("status");
    QTest::addColumn<QString>("details");
    const QString hfp = QStringLiteral(
        "Native Windows Bluetooth Hands-Free Profile (PC mic & speakers handle cellular "
        "voice like Car Android - ZERO Phone Link or phone app required)");
    const QString cable = QStringLiteral(
        "Zero-Latency Cable Bridge (Direct Android Telecom - ZERO Phone Link required)");
    QTest::newRow("bluetooth hands-free") << "bluetooth" << true << true << "80%"
                                          << "Hands-Free Audio OK (Zero Phone Link)" << hfp;
    QTest::newRow("bluetooth paired") << "bluetooth" << true << false << "-"
                                      << "Paired"
                                      << "Bluetooth Paired (Pixel) - Ready for Hands-Free voice";
    QTest::newRow("offline") << "bluetooth" << false << false << "-"
                             << "Offline"
                             << "Bluetooth Paired (Pixel) - Ready for Hands-Free voice";
    // A USB link with battery "64%" gives "USB Online (64%)" and prefixes the details with
    // "Battery: 64% • Carrier: Jio • ".
    QTest::newRow("usb adb") << "usb" << true << false << "64%"
                             << "USB Online (64%)"
                             << "Battery: 64% • Carrier: Jio • " + cable;
    QTest::newRow("usb pnp") << "usb" << true << false << "USB Cable Active"
                             << "USB Online (USB Cable Active)"
                             << "Battery: USB Cable Active • Carrier: Jio • " + cable;
    // Without a battery value, both the status text and the details' battery part change.
    QTest::newRow("usb no battery") << "usb" << true << false << "-"
                                    << "USB Ready (Zero Phone Link)"
                                    << "Carrier: Jio • " + cable;
    // A "cloud" link shares the battery-less USB status but gets its own relay details.
    QTest::newRow("relay") << "cloud" << true << false << "-"
                           << "USB Ready (Zero Phone Link)"
                           << "Cloud Companion Relay (Over-The-Air)";
}

void BridgeServiceTest::deviceTexts()
{
    QFETCH(QString, linkType);
    QFETCH(bool, connected);
    QFETCH(bool, handsFree);
    QFETCH(QString, battery);
    QFETCH(QString, status);
    QFETCH(QString, details);
    const LocalHardwareDevice device(QStringLiteral("Pixel"), linkType, connected, handsFree,
        battery == u"-" ? std::nullopt : std::optional<QString>(battery), QStringLiteral("Jio"));
    QCOMPARE(device.status(), status);
    QCOMPARE(device.details(), details);
}

void BridgeServiceTest::linuxWordsNeverNameWindows()
{
    const PlatformWording &w = linuxWording();
    const QString texts[] = { w.platformName, w.usbScanName, w.bluetoothSettingsButton,
        w.bluetoothAdapterName, w.bluetoothServiceLine, w.pairSmartphoneHint, w.pairDeviceDetail,
        w.bluetoothQueryErrorDetail, w.bluetoothToolHint, w.noAudioEndpointsMessage,
        w.audioQueryErrorDetail, w.audioToolHint, w.keyBridgeName, w.keyFunctionLabel,
        w.keyFunctionFound, w.keyFunctionMissing, w.keyTestModeDetail, w.handsFreeProfileDetail,
        w.handsFreeTestSubtitle, w.handsFreeGatewayHeading, w.handsFreeDialSubtitle,
        w.selfTestDescription };
    // Each Linux wording field is checked against every Windows-only word, and the failing text is
    // printed.
    for (const QString &text : texts) {
        for (const char *windowsWord : { "Windows", "Win32", "user32", "PnP", "PnpDevice",
                 "BthHFSrv", "AudioEndpoint", "PowerShell" }) {
            QVERIFY2(!text.contains(QLatin1String(windowsWord)), qPrintable(text));
        }
    }
    // The Windows wording does contain one of those words, so the check has something to tell
    // apart.
    QCOMPARE(windowsWording().handsFreeTestSubtitle, QStringLiteral("Win32 HFP Hands-Free"));
}

void BridgeServiceTest::handsFreeDetailsFollowThePlatform()
{
    const LocalHardwareDevice handsFree(QStringLiteral("Pixel"), QStringLiteral("bluetooth"), true,
        true, std::nullopt, QStringLiteral("Jio"));
    // With the Windows wording, detailsFor matches details(). The Linux wording replaces only the
    // hands-free text, and the cable device's details are the same under both.
    QCOMPARE(handsFree.detailsFor(windowsWording()), handsFree.details());
    QCOMPARE(handsFree.detailsFor(linuxWording()), linuxWording().handsFreeProfileDetail);
    const LocalHardwareDevice cable(QStringLiteral("Pixel"), QStringLiteral("usb"), true, false,
        QStringLiteral("80%"), QStringLiteral("Jio"));
    QCOMPARE(cable.detailsFor(linuxWording()), cable.details());
}

void BridgeServiceTest::linkModes()
{
    // The numeric values of the enum are pinned at 0, 1 and 2.
    QCOMPARE(int(DeviceLinkMode::bluetooth), 0);
    QCOMPARE(int(DeviceLinkMode::usb), 1);
    QCOMPARE(int(DeviceLinkMode::companion), 2);
    QCOMPARE(
        deviceLinkModeText(DeviceLinkMode::companion), QStringLiteral("DeviceLinkMode.companion"));
    QCOMPARE(deviceLinkModeName(DeviceLinkMode::usb), QStringLiteral("usb"));
}

void BridgeServiceTest::keySequences()
{
    KeyRecorder keys;
    WinNativeAudio::dropCall();
    WinNativeAudio::volumeUp();
    WinNativeAudio::volumeDown();
    WinNativeAudio::toggleHold();
    WinNativeAudio::toggleMute();
    // Five calls give seven key codes in this order; KeyRecorder collects every key sent.
    QCOMPARE(keys.keys, (QList<quint8> { 27, 178, 179, 175, 174, 179, 173 }));
    QCOMPARE(WinNativeAudio::desktopKeyName(173), QStringLiteral("XF86AudioMute"));
    QCOMPARE(WinNativeAudio::mediaPlayerVerb(179), QStringLiteral("play-pause"));
}

void BridgeServiceTest::keysWithoutDesktopToolLogOnce()
{
#ifdef Q_OS_WIN
    QSKIP("user32 is always there on Windows");
#else
    // A StandInTools whose PATH holds no key tool, with DISPLAY removed below, leaves no way to
    // send a key.
    StandInTools tools; // PATH holds no key tool
    const QByteArray display = qgetenv("DISPLAY");
    qunsetenv("DISPLAY");
    clearRecentDebugLines();
    QVERIFY(!WinNativeAudio::isKeybdEventAvailable());
    WinNativeAudio::sendKey(WinNativeAudio::kVolumeUp);
    qputenv("DISPLAY", display);
    const QStringList lines = recentDebugLines();
    // Exactly two lines are logged, one from the probe and one from sendKey, in that order.
    QCOMPARE(lines.size(), 2);
    QVERIFY(lines.at(0).startsWith(QStringLiteral("WinNativeAudio probe error: ")));
    QVERIFY(lines.at(1).startsWith(QStringLiteral("WinNativeAudio sendKey error: ")));

    // With a key tool on PATH and a display, the key goes to it.
    qputenv("DISPLAY", ":99");
    tools.install(QStringLiteral("xdotool"));
    QVERIFY(WinNativeAudio::isKeybdEventAvailable());
    WinNativeAudio::sendKey(WinNativeAudio::kMediaPlayPause);
    // QTRY_COMPARE waits because the call may arrive after sendKey returns.
    QTRY_COMPARE(tools.calls(QStringLiteral("xdotool")).size(), 1);
    QCOMPARE(tools.calls().first().argumentTexts(), (QStringList { "key", "XF86AudioPlay" }));
    qputenv("DISPLAY", display);
#endif
}

QTEST_GUILESS_MAIN(BridgeServiceTest)
#include "bridge_service_test.moc"
