// The whole self-test through the program's own services: the backend check against the real
// crm-server (up, answering an error, down), the test-mode variants of the real bridge, and the
// Linux back-end's probes through stand-in tools on PATH. The checks only look: no process is
// started in test mode and no key is ever pressed.

#include "core/api/api_service.h"
#include "core/bridge/local_hardware_service.h"
#include "core/bridge/platform/posix_tools.h"
#include "core/bridge/win_native_audio.h"
#include "core/diagnostics/diagnostics_service.h"
#include "core/feeds/notification_service.h"
#include "crm_server_process.h"
#include "stand_in_tools.h"

#include <QCoro/QCoroTask>
#include <QDir>
#include <QSysInfo>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

using namespace tavro;
using namespace Qt::StringLiterals;
using tavro::testing::StandInTools;

namespace {

using State = DiagnosticCheckResult::State;

const QString kStandby
    = u"Cable Standby (No USB Debugging required - use Mobile App or Bluetooth)"_s;

QList<State> statesOf(const DiagnosticsReport &report)
{
    QList<State> states;
    for (const DiagnosticCheckResult &result : report.results())
        states.append(result.state());
    return states;
}

// Restores an environment variable when the test leaves, whatever it did to it.
class EnvironmentGuard {
public:
    explicit EnvironmentGuard(const char *name)
        : _name(name), _wasSet(qEnvironmentVariableIsSet(name)), _value(qgetenv(name))
    { }
    ~EnvironmentGuard()
    {
        if (_wasSet)
            qputenv(_name, _value);
        else
            qunsetenv(_name);
    }

private:
    const char *_name;
    bool _wasSet;
    QByteArray _value;
};

} // namespace

class DiagnosticsSystemTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void cleanupTestCase();

    void testModeAgainstLiveServer_data();
    void testModeAgainstLiveServer();
    void backendAnsweringAnError();
    void linuxProbesThroughStandInTools_data();
    void linuxProbesThroughStandInTools();
    // Stops the server, so it runs last.
    void serverDown();

private:
    DiagnosticsReport run();
    void pointApiAt(const QString &baseUrl);

    std::unique_ptr<test::CrmServerProcess> _server;
    // Where a sign-in keeps its session file, instead of the user's own folder.
    QTemporaryDir _appData;
    std::unique_ptr<EnvironmentGuard> _appDataGuard;
    QList<quint8> _keysSent;
    QMetaObject::Connection _listener;
};

// The temporary folder must exist before APPDATA is pointed at it, or a sign-in would write its
// session file somewhere else.
void DiagnosticsSystemTest::initTestCase()
{
    QVERIFY(_appData.isValid());
    // The guard records the user's APPDATA before it is replaced, so cleanupTestCase can put back
    // exactly what was there.
    _appDataGuard = std::make_unique<EnvironmentGuard>("APPDATA");
    qputenv("APPDATA", _appData.path().toUtf8());
    _server = std::make_unique<test::CrmServerProcess>();
    // The server's own output is the failure message, so a start that fails shows why.
    QVERIFY2(_server->start(), _server->output().constData());
    // Every key the audio layer would press lands in _keysSent instead of reaching the desktop,
    // and cleanup fails the test if anything arrived.
    WinNativeAudio::setKeySinkForTests(
        [this](quint8 code) { _keysSent.append(code); }, [] { return true; });
    DiagnosticsService::instance().setProbes(nullptr);
}

void DiagnosticsSystemTest::init()
{
    // Each test starts outside test mode, with sync enabled and the API on the live server; a test
    // that wants test mode sets the variable itself, and the "Sync enabled" messages expected
    // below follow from this flag.
    _keysSent.clear();
    qunsetenv(LocalHardwareService::kTestModeVariable);
    NotificationService::instance()->syncEnabled = true;
    pointApiAt(_server->baseUrl());
}

void DiagnosticsSystemTest::cleanup()
{
    // Disconnecting a default-constructed connection does nothing, so this is harmless for every
    // test except the listening row.
    QObject::disconnect(_listener);
    qunsetenv(LocalHardwareService::kTestModeVariable);
    qunsetenv("TAVRO_API_BASE_URL");
    // Drops the PosixTools back-end that the Linux probe test installed on the singleton.
    LocalHardwareService::instance().setBackend(nullptr);
    // The base URL variable is removed first and the service reset after it, the same order
    // pointApiAt uses.
    ApiService::instance()->resetForTests();
    // Every check in this case must only look, so one recorded key fails whichever test caused it.
    QVERIFY2(_keysSent.isEmpty(), "the self-test pressed a key");
}

void DiagnosticsSystemTest::cleanupTestCase()
{
    // Empty callbacks detach the sink, whose lambda captures this, before the test object and its
    // list go away.
    WinNativeAudio::setKeySinkForTests({}, {});
    // The server stops before APPDATA is restored, while the temporary folder still backs it.
    _server.reset();
    _appDataGuard.reset();
}

DiagnosticsReport DiagnosticsSystemTest::run()
{
    // waitFor runs an event loop until the coroutine finishes, so every test reads a complete
    // report.
    return QCoro::waitFor(DiagnosticsService::instance().runFullDiagnostics());
}

void DiagnosticsSystemTest::pointApiAt(const QString &baseUrl)
{
    // The variable is set first and the singleton reset afterwards, so it starts over with the new
    // address in place.
    qputenv("TAVRO_API_BASE_URL", baseUrl.toUtf8());
    ApiService::instance()->resetForTests();
}

void DiagnosticsSystemTest::testModeAgainstLiveServer_data()
{
    // listening decides whether anything is connected to incomingCallStream; only the incoming
    // check, result 6, changes between the rows.
    QTest::addColumn<bool>("listening");
    QTest::addColumn<QString>("incomingMessage");

    QTest::newRow("shell listening") << true << u"Inbound HUD listener active (Sync enabled)"_s;
    QTest::newRow("nobody listening")
        << false << u"Inbound HUD stream ready (Sync enabled, awaiting DesktopShell)"_s;
}

void DiagnosticsSystemTest::testModeAgainstLiveServer()
{
    QFETCH(bool, listening);

    // Every tool the bridge could start is a stand-in, so any start would be on record.
    StandInTools tools;
    tools.installAll({ u"pactl"_s, u"xdg-mime"_s, u"bluetoothctl"_s, u"adb"_s, u"powershell"_s });
    // The variable is set with an empty value, and these tests rely on its being set at all to
    // turn test mode on.
    qputenv(LocalHardwareService::kTestModeVariable, QByteArray());
    // An empty slot is enough: the listening row expects the "listener active" message, the other
    // row "awaiting DesktopShell".
    if (listening)
        _listener = connect(&LocalHardwareService::instance(),
            &LocalHardwareService::incomingCallStream, this, [](const IncomingCallEvent &) {});

    const DiagnosticsReport report = run();
    QVERIFY(tools.calls().isEmpty());

    const QList<DiagnosticCheckResult> &results = report.results();
    // The eight results come in a fixed order: host, backend, paired phone, USB, audio, dial,
    // incoming stream, key tool.
    QCOMPARE(results.size(), 8);
    QVERIFY(results.at(0).message().startsWith(u"Linux Host Ready ("_s));
    // The expected text is built from the result's own duration, so the comparison holds however
    // long the ping took.
    QCOMPARE(
        results.at(1).message(), u"Connected to CRM API (%1ms)"_s.arg(results.at(1).durationMs()));
    QCOMPARE(results.at(1).detail(),
        u"Endpoint: %1/api/v1/ping (%2). Call records will sync in real time."_s.arg(
            _server->baseUrl(), QSysInfo::machineHostName()));
    QCOMPARE(results.at(2).message(), u"Paired Phone: Test Android Phone"_s);
    QCOMPARE(results.at(3).message(), kStandby);
    QCOMPARE(results.at(4).message(), u"Test Mode: Audio endpoint subsystem ready"_s);
    QCOMPARE(results.at(5).message(), u"Test Mode: Hardware dial pipeline ready"_s);
    QTEST(results.at(6).message(), "incomingMessage");
    QCOMPARE(
        results.at(7).message(), u"Desktop key tool (xdotool/playerctl) verified (Test Mode)"_s);

    const QList<State> expected { State::passed, State::passed, State::passed, State::warning,
        State::passed, State::passed, State::passed, State::passed };
    QCOMPARE(statesOf(report), expected);
    // Seven passes at 100 and one warning at 60 give (700 + 60) / 8 = 95.
    QCOMPARE(report.healthScore(), 95);
}

void DiagnosticsSystemTest::backendAnsweringAnError()
{
    // The server knows no API below this prefix and answers 404.
    pointApiAt(_server->baseUrl() + u"/no-such-prefix"_s);
    qputenv(LocalHardwareService::kTestModeVariable, QByteArray());
    const DiagnosticsReport report = run();
    const DiagnosticCheckResult &backend = report.results().at(1);
    // The backend result is both not passed and a warning: a server that answers an error leaves
    // the app working with local dialing and queued sync.
    QVERIFY(!backend.passed());
    QVERIFY(backend.isWarning());
    QCOMPARE(backend.message(), u"Server returned HTTP 404"_s);
    QCOMPARE(backend.detail(),
        u"App will use local hardware cellular dialing and queue sync when online."_s);
    // Backend failed and warned, USB warned, the rest passed: (600 + 2 x 60) / 8.
    QCOMPARE(report.warningCount(), 2);
    // The backend counts as a failure and as a warning at once, which is why the score treats it
    // like a warning.
    QCOMPARE(report.failedCount(), 1);
    QCOMPARE(report.healthScore(), 90);
}

void DiagnosticsSystemTest::linuxProbesThroughStandInTools_data()
{
    // messages holds an entry per result, but indexes 0 and 1 stay empty because the host and
    // backend texts depend on the machine and the server and are not compared here.
    QTest::addColumn<bool>("phoneLinked");
    QTest::addColumn<QStringList>("messages");
    QTest::addColumn<QString>("dialDetail");
    QTest::addColumn<QString>("keyDetail");
    QTest::addColumn<QList<State>>("states");
    QTest::addColumn<int>("score");

    // The phone is found three ways: adb on the cable, bluetoothctl with a connected hands-free
    // device, and pactl with a Hands-Free source; the expected audio detail lists the sink and
    // that source but not the monitor source.
    QTest::newRow("phone on cable and Bluetooth")
        << true
        << QStringList { u""_s, u""_s, u"Paired Phone: Pixel 8"_s,
               u"Device Connected: SM_S918B (77%)"_s,
               u"2 active audio endpoint(s) detected (HFP Ready)"_s,
               u"Ready via Cloud Mobile Relay + Bluetooth HFP + USB ADB Bridge"_s,
               u"Inbound HUD stream ready (Sync enabled, awaiting DesktopShell)"_s,
               u"Desktop key tool (xdotool/playerctl) ready + ADB CLI"_s }
        << u"Authenticated Cloud Relay: Yes • Bluetooth HFP: Yes • USB Link: Yes • Serial COM "
           "Ports: 2 • tel: Handler: Registered"_s
        << u"xdotool / playerctl: Found • ADB Path: %adb • Serial AT Ports: 2"_s
        << QList<State>(8, State::passed) << 100;
    // No adb, no bluetoothctl, no pactl, no tel: handler. What cannot be checked is said so, and
    // is a warning rather than a broken workstation.
    QTest::newRow("bare workstation")
        << false
        << QStringList { u""_s, u""_s, u"Bluetooth not checked: bluetoothctl is not installed"_s,
               kStandby, u"Audio check skipped: pactl is not installed"_s,
               u"Ready via Cloud Mobile Relay"_s,
               u"Inbound HUD stream ready (Sync enabled, awaiting DesktopShell)"_s,
               u"Desktop key tool (xdotool/playerctl) ready"_s }
        << u"Authenticated Cloud Relay: Yes • Bluetooth HFP: No • USB Link: No • Serial COM "
           "Ports: 2 • tel: Handler: Absent"_s
        << u"xdotool / playerctl: Found • ADB Path: Not installed • Serial AT Ports: 2"_s
        << QList<State> { State::passed, State::passed, State::warning, State::warning,
               State::warning, State::passed, State::passed, State::passed }
        << 85; // (5 x 100 + 3 x 60) / 8
}

void DiagnosticsSystemTest::linuxProbesThroughStandInTools()
{
    QFETCH(bool, phoneLinked);
    QFETCH(QStringList, messages);
    QFETCH(QString, dialDetail);
    QFETCH(QString, keyDetail);

    // The sign-in comes first so the dial detail reports "Authenticated Cloud Relay: Yes" in both
    // rows; its session file goes to the temporary APPDATA.
    QVERIFY(QCoro::waitFor(ApiService::instance()->login(
        u"agent@tavro.test"_s, test::CrmServerProcess::demoPassword())));

    StandInTools tools;
    QVERIFY(tools.isValid());
    const EnvironmentGuard home("HOME");
    const EnvironmentGuard androidHome("ANDROID_HOME");
    qputenv("HOME", tools.root().toUtf8());
    qputenv("ANDROID_HOME", (tools.root() + u"/sdk"_s).toUtf8());
    // xdg-mime is present in both rows, since the tel: handler query is expected exactly once
    // either way.
    tools.install(u"xdg-mime"_s);
    QString adbPath;
    if (phoneLinked) {
        // adb goes into the SDK's platform-tools folder under ANDROID_HOME, and the returned path
        // is what the key tool and USB details must name.
        adbPath = tools.installAt(tools.root() + u"/sdk/platform-tools/adb"_s);
        tools.rule(u"adb"_s, u"devices -l"_s, 0,
            "List of devices attached\nR58M40XYZ      device usb:1-1 product:dm3q "
            "model:SM_S918B device:dm3q transport_id:1\n\n");
        tools.rule(
            u"adb"_s, u"dumpsys battery"_s, 0, "Current Battery Service state:\n  level: 77\n");
        tools.rule(u"adb"_s, u"gsm.operator.alpha"_s, 0, "T-Mobile,\n");
        tools.install(u"bluetoothctl"_s);
        tools.rule(u"bluetoothctl"_s, u"devices"_s, 0, "Device 5C:17:CF:11:22:33 Pixel 8\n");
        tools.rule(u"bluetoothctl"_s, u"info 5C:17:CF:11:22:33"_s, 0,
            "Device 5C:17:CF:11:22:33 (public)\n\tName: Pixel 8\n\tPaired: yes\n\t"
            "Connected: yes\n\tUUID: Handsfree Audio Gateway (0000111f-0000-1000-8000-"
            "00805f9b34fb)\n\tBattery Percentage: 0x40 (64)\n");
        tools.install(u"pactl"_s);
        tools.rule(u"pactl"_s, u"list sinks"_s, 0,
            "Sink #0\n\tState: RUNNING\n\tName: alsa_output.pci.analog-stereo\n\t"
            "Description: Built-in Audio Analog Stereo\n");
        tools.rule(u"pactl"_s, u"list sources"_s, 0,
            "Source #0\n\tDescription: Monitor of Built-in Audio Analog Stereo\n"
            "Source #1\n\tDescription: Pixel 8 (Hands-Free)\n");
        tools.rule(u"xdg-mime"_s, u"x-scheme-handler/tel"_s, 0, "org.gnome.Calls.desktop\n");
    } else {
        // An empty answer from xdg-mime is what the dial detail reports as "tel: Handler: Absent".
        tools.rule(u"xdg-mime"_s, u"x-scheme-handler/tel"_s, 0, "\n");
    }

    auto backend = std::make_shared<PosixTools>();
    const QDir root(tools.root());
    backend->setSysfsRoot(root.filePath(u"sys"_s));
    backend->setSystemSerialPorts(false);
    backend->setExtraSerialPorts({ root.filePath(u"ttyHF0"_s), root.filePath(u"ttyHF1"_s) });
    // The singleton keeps this back-end until cleanup sets it back to nullptr.
    LocalHardwareService::instance().setBackend(backend);

    const DiagnosticsReport report = run();
    const QList<DiagnosticCheckResult> &results = report.results();
    QCOMPARE(results.size(), 8);
    for (int step = 2; step < 8; ++step) {
        QString expected = messages.at(step);
        if (expected.contains(u"%audio"_s)) {
            QVERIFY(results.at(step).message().startsWith(expected.section(u'%', 0, 0)));
            QVERIFY(results.at(step).message().size() > expected.section(u'%', 0, 0).size());
            continue;
        }
        QCOMPARE(results.at(step).message(), expected);
    }
    QCOMPARE(results.at(5).detail(), dialDetail);
    // replace changes keyDetail in place, putting the installed adb path where the row wrote %adb;
    // in the bare row there is no %adb and the text is unchanged.
    QCOMPARE(results.at(7).detail(), keyDetail.replace(u"%adb"_s, adbPath));
    QTEST(statesOf(report), "states");
    QTEST(report.healthScore(), "score");

    if (phoneLinked) {
        QCOMPARE(results.at(4).detail(),
            u"Endpoints: Built-in Audio Analog Stereo, Pixel 8 (Hands-Free)"_s);
        QCOMPARE(
            results.at(3).detail(), u"ADB bridge (%1) and USB hardware link ready."_s.arg(adbPath));
        // Both pactl queries must have been made, in any order and possibly more than once.
        QList<QStringList> pactlCalls;
        for (const auto &call : tools.calls(u"pactl"_s))
            pactlCalls.append(call.argumentTexts());
        QVERIFY(pactlCalls.contains(QStringList { u"list"_s, u"sinks"_s }));
        QVERIFY(pactlCalls.contains(QStringList { u"list"_s, u"sources"_s }));
    }
    const auto mimeCalls = tools.calls(u"xdg-mime"_s);
    // One query of the default tel: handler, with exactly these arguments.
    QCOMPARE(mimeCalls.size(), 1);
    QCOMPARE(mimeCalls.first().argumentTexts(),
        (QStringList { u"query"_s, u"default"_s, u"x-scheme-handler/tel"_s }));
    // Looking only: adb is asked about the phone, never told to act on it.
    for (const auto &call : tools.calls(u"adb"_s)) {
        // Arguments are joined with spaces so one string test covers each allowed adb query; any
        // other adb call fails and prints the joined line.
        const QString joined = call.argumentTexts().join(u' ');
        QVERIFY2(joined == u"devices -l"_s || joined.contains(u"dumpsys battery"_s)
                || joined.contains(u"getprop gsm.operator.alpha"_s),
            qPrintable(joined));
    }
}

void DiagnosticsSystemTest::serverDown()
{
    // The server is stopped for good, which is why this slot is declared last and QtTest runs it
    // after the others.
    _server->stop();
    qputenv(LocalHardwareService::kTestModeVariable, QByteArray());
    const DiagnosticsReport report = run();
    const DiagnosticCheckResult &backend = report.results().at(1);
    QVERIFY(!backend.passed());
    QVERIFY(backend.isWarning());
    // The reason inside the parentheses depends on the network error, so only its frame and that
    // it is not empty are checked.
    QVERIFY2(backend.message().startsWith(u"API Unreachable ("_s)
            && backend.message().endsWith(u')')
            && backend.message().size() > u"API Unreachable ()"_s.size(),
        qPrintable(backend.message()));
    QCOMPARE(backend.detail(),
        u"App will use local hardware cellular dialing and queue sync when online."_s);
    // 6 passed, 2 warnings and 1 failure add up to 9 for 8 results, because the backend counts
    // both as a warning and as a failure; (600 + 2 × 60) / 8 = 90.
    QCOMPARE(report.passedCount(), 6);
    QCOMPARE(report.warningCount(), 2);
    QCOMPARE(report.failedCount(), 1);
    QCOMPARE(report.healthScore(), 90);
}

QTEST_GUILESS_MAIN(DiagnosticsSystemTest)
#include "diagnostics_system_test.moc"
