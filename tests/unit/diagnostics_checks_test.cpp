// The self-test's rules against canned probe answers: step order and progress, each check's
// outcomes, the test-mode variants, the route flags handed from one check to the next, timing
// and errors that stay inside their own check.

#include "core/bridge/local_hardware_service.h"
#include "core/diagnostics/diagnostics_service.h"
#include "diagnostics_canned_probes.h"

#include <QCoro/QCoroTask>
#include <QTest>
#include <functional>

using namespace tavro;
using namespace tavro::testing;
using namespace Qt::StringLiterals;

using ProbeSetup = std::function<void(CannedProbes &)>;
// Registers the setup callable as a metatype, so that a QTest data column can carry one per row.
Q_DECLARE_METATYPE(ProbeSetup)

namespace {

// Positions in the report's result list, in the order the service runs its eight checks.
// verifyOutcome and the timing cases index results with these values.
enum Step {
    environment,
    backend,
    bluetooth,
    usb,
    audio,
    dialPipeline,
    incoming,
    keyevents,
};

// The environment check names the platform of the back-end's wording (Windows unless a case
// chooses Linux).
QString hostReady(const QString &version, const QString &platform = u"Windows"_s)
{
    // With version "X" and the default platform, this gives "Windows Host Ready (X)".
    return platform + u" Host Ready ("_s + version + u')';
}

// Changes only the wording; every canned probe answer stays as it is.
void onLinux(CannedProbes &probes)
{
    probes.words = linuxWording();
}

const QString kEnvironmentDetail
    = u"Application runtime is active and the host OS telephony capabilities were inspected."_s;
const QString kNoServerDetail
    = u"App will use local hardware cellular dialing and queue sync when online."_s;
const QString kNoBluetoothDetail = u"Pair your Android device in Windows Settings > Bluetooth to "
                                   "enable wireless Car Android audio."_s;
const QString kUsbStandbyDetail = u"Direct cellular calls work without USB Debugging via "
                                  "Bluetooth HFP or the TAVRO Mobile App."_s;
const QString kNoAudioDetail
    = u"Check speaker/microphone connections or Bluetooth Hands-Free Audio Gateway."_s;
const QString kAdb = u"/opt/android-sdk/platform-tools/adb"_s;

// Builds the dial check's detail from its five route values, in the order the service prints them.
// The port count is printed as a plain number, so twelve ports shows as 12.
QString dialDetail(
    const char *cloud, const char *bluetooth, const char *usb, int ports, const char *tel)
{
    return u"Authenticated Cloud Relay: %1 • Bluetooth HFP: %2 • USB Link: %3 • Serial COM "
           "Ports: %4 • tel: Handler: %5"_s.arg(QLatin1String(cloud), QLatin1String(bluetooth),
               QLatin1String(usb), QString::number(ports), QLatin1String(tel));
}

// Notification sync always reads Enabled here, because every row that expects this detail keeps
// sync on; rows with sync off expect a separate paused detail.
QString incomingDetail(const char *listener, const char *transport)
{
    return u"Stream Listener Attached: %1 • Notification Sync: Enabled • Active Transport: %2"_s
        .arg(QLatin1String(listener), QLatin1String(transport));
}

// The key-function label defaults to the Windows one, and Linux rows pass the desktop tool names
// instead. The status word differs by platform: Loaded or Unavailable on Windows, Found or Not
// found on Linux.
QString keyDetail(const char *key, const QString &adb, int ports,
    const QString &keyFunction = u"user32.dll keybd_event"_s)
{
    return u"%1: %2 • ADB Path: %3 • Serial AT Ports: %4"_s.arg(
        keyFunction, QLatin1String(key), adb, QString::number(ports));
}

// Clears both phone answers, so only the cloud relay and the serial ports can still give a dial
// route.
void noPhones(CannedProbes &probes)
{
    probes.bluetooth.reset();
    probes.usb.reset();
}

// Acts like a tool that was killed for running too long: exit code -1, some output already
// captured, the timeout flag set and a kill message as error text. The audio and dial rows expect
// checks to act on the error and not on the partial output.
CommandResult timedOut(const QString &partialOutput)
{
    CommandResult result = CommandResult::fromText(-1, partialOutput);
    result.timedOut = true;
    result.errorText = u"killed after 30000 ms"_s;
    return result;
}

} // namespace

class DiagnosticsChecksTest : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void healthyWorkstation_data();
    void healthyWorkstation();
    void progressComesBeforeEachStep();
    void progressTexts_data();
    void progressTexts();

    void environmentCheck_data();
    void environmentCheck() { verifyOutcome(environment); }
    void backendCheck_data();
    void backendCheck() { verifyOutcome(backend); }
    void bluetoothCheck_data();
    void bluetoothCheck() { verifyOutcome(bluetooth); }
    void usbCheck_data();
    void usbCheck() { verifyOutcome(usb); }
    void audioCheck_data();
    void audioCheck() { verifyOutcome(audio); }
    void dialPipelineCheck_data();
    void dialPipelineCheck() { verifyOutcome(dialPipeline); }
    void incomingCheck_data();
    void incomingCheck() { verifyOutcome(incoming); }
    void keyeventCheck_data();
    void keyeventCheck() { verifyOutcome(keyevents); }

    void backendDownCostsFivePoints();
    void everyProbeFailingStillGivesEightResults();
    void durationCoversProbing_data();
    void durationCoversProbing();
    void overlappingRunsAreIndependent();

private:
    DiagnosticsReport run(DiagnosticsProgress progress = {});
    static void addOutcomeColumns();
    static void addRow(const char *name, const ProbeSetup &setup, bool passed, bool isWarning,
        const QString &message, const QString &detail, bool testMode = false,
        const QStringList &unprobed = {});
    void verifyOutcome(Step step);

    // Replaced in every init and handed to the service singleton, so each test function and each
    // data row starts from the healthy defaults. Sharing ownership keeps the probes alive while
    // the service holds them.
    std::shared_ptr<CannedProbes> _probes;
    // Gets the probe:<name> lines from the canned probes. In progressComesBeforeEachStep it also
    // gets progress:<fraction> lines, so the order in which the two kinds interleave can be
    // compared.
    QStringList _log;
};

// QTest calls this before every test function and before every data row, so what one row sets on
// the probes never reaches the next.
void DiagnosticsChecksTest::init()
{
    // Test mode comes only from rows that ask for it. Unsetting it here and in cleanup keeps the
    // environment from carrying it into another row.
    qunsetenv(LocalHardwareService::kTestModeVariable);
    _log.clear();
    _probes = std::make_shared<CannedProbes>();
    _probes->log = &_log;
    // Installs the probes on the shared service instance, so every run started later in this test
    // asks these probes.
    DiagnosticsService::instance().setProbes(_probes);
}

void DiagnosticsChecksTest::cleanup()
{
    qunsetenv(LocalHardwareService::kTestModeVariable);
}

// QCoro::waitFor spins an event loop until the task ends, which lets the timers of delayed probes
// fire while the test blocks.
DiagnosticsReport DiagnosticsChecksTest::run(DiagnosticsProgress progress)
{
    return QCoro::waitFor(DiagnosticsService::instance().runFullDiagnostics(std::move(progress)));
}

void DiagnosticsChecksTest::healthyWorkstation_data()
{
    QTest::addColumn<int>("step");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("category");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("detail");

    // Healthy rows expect the Windows wording around the canned version string; the platform name
    // comes from the wording and not from the version text.
    QTest::newRow("1 environment")
        << 0 << u"Workstation OS & Telephony Environment"_s << u"System"_s
        << hostReady(u"Debian GNU/Linux 12 (bookworm) 6.1.0-18-amd64"_s) << kEnvironmentDetail;
    // The {ms} placeholder is filled in by healthyWorkstation from the result's own duration,
    // since latency varies from run to run. The endpoint is the canned base URL with the ping path
    // added, followed by the host named in the reply's data.
    QTest::newRow("2 backend") << 1 << u"Backend CRM REST API & Server Sync"_s
                               << u"Cloud / Server"_s << u"Connected to CRM API ({ms}ms)"_s
                               << u"Endpoint: https://crm.example.test/api/v1/ping (crm-node-3). "
                                  "Call records will sync in real time."_s;
    QTest::newRow("3 bluetooth") << 2 << u"Bluetooth Hands-Free Profile (HFP)"_s << u"Bluetooth"_s
                                 << u"Paired Phone: Pixel 8"_s
                                 << u"Hands-Free Audio Gateway & SIM Access profile detected. PC "
                                    "functions as in-car head unit."_s;
    // The canned device's battery charge appears in parentheses after its name.
    QTest::newRow("4 usb") << 3 << u"USB Cable & Direct Telephony Link"_s << u"USB Cable"_s
                           << u"Device Connected: SM_S918B (91%)"_s
                           << u"ADB bridge (%1) and USB hardware link ready."_s.arg(kAdb);
    QTest::newRow("5 audio") << 4 << u"In-Car / PC Hands-Free Audio Subsystem"_s << u"Audio"_s
                             << u"2 active audio endpoint(s) detected"_s
                             << u"Endpoints: Speakers, Headset Mic"_s;
    // With every probe healthy all three routes are listed, joined by +, always in the order cloud
    // relay, Bluetooth, USB.
    QTest::newRow("6 dial") << 5 << u"Direct Cellular SIM Dial Intent Pipeline"_s << u"Dialer"_s
                            << u"Ready via Cloud Mobile Relay + Bluetooth HFP + USB ADB Bridge"_s
                            << dialDetail("Yes", "Yes", "Yes", 2, "Registered");
    QTest::newRow("7 incoming") << 6 << u"Incoming Call Reception & Heads-Up HUD"_s
                                << u"Inbound Call"_s
                                << u"Inbound HUD listener active (Sync enabled)"_s
                                << incomingDetail("Yes", "Connected");
    QTest::newRow("8 keyevents") << 7 << u"In-Call Controls & Keyevent Transmission"_s
                                 << u"Telephony Control"_s
                                 << u"Win32 user32.dll FFI ready + ADB CLI"_s
                                 << keyDetail("Loaded", kAdb, 2);
}

void DiagnosticsChecksTest::healthyWorkstation()
{
    QFETCH(int, step);
    QFETCH(QString, message);

    const DiagnosticsReport report = run();
    // Eight passes with no warning give the full score of 100.
    QCOMPARE(report.totalChecks(), 8);
    QCOMPARE(report.passedCount(), 8);
    QCOMPARE(report.warningCount(), 0);
    QCOMPARE(report.failedCount(), 0);
    QCOMPARE(report.healthScore(), 100);

    const DiagnosticCheckResult &result = report.results().at(step);
    QTEST(result.title(), "title");
    QTEST(result.category(), "category");
    QVERIFY(result.passed());
    QVERIFY(!result.isWarning());
    // replace works on the fetched copy, so the placeholder takes this run's measured duration: a
    // duration of 12 turns "({ms}ms)" into "(12ms)". Rows without the placeholder compare
    // unchanged.
    QCOMPARE(result.message(), message.replace(u"{ms}"_s, QString::number(result.durationMs())));
    QTEST(result.detail(), "detail");
}

void DiagnosticsChecksTest::progressComesBeforeEachStep()
{
    // The callback writes to the same log as the probes, so the list below proves that each
    // progress call comes before its step's probes.
    const DiagnosticsReport report = run(
        [this](const QString &, double fraction) { _log.append(u"progress:%1"_s.arg(fraction)); });
    QCOMPARE(report.results().size(), 8);
    // Fractions rise by one eighth: step k, counting from 1, reports k/8, so the fifth reports
    // 0.625 and the last prints as 1. signedIn appears twice because the dial and incoming checks
    // both ask it, and adb twice because the USB and keyevent checks both look it up. Ping is
    // asked only once, so later checks take the backend outcome from that single call.
    const QStringList expected {
        u"progress:0.125"_s,
        u"probe:os"_s,
        u"progress:0.25"_s,
        u"probe:ping"_s,
        u"probe:baseUrl"_s,
        u"progress:0.375"_s,
        u"probe:bluetooth"_s,
        u"progress:0.5"_s,
        u"probe:adb"_s,
        u"probe:usb"_s,
        u"progress:0.625"_s,
        u"probe:audio"_s,
        u"progress:0.75"_s,
        u"probe:signedIn"_s,
        u"probe:dial"_s,
        u"progress:0.875"_s,
        u"probe:sync"_s,
        u"probe:listener"_s,
        u"probe:signedIn"_s,
        u"progress:1"_s,
        u"probe:adb"_s,
        u"probe:keybd"_s,
        u"probe:ports"_s,
    };
    QCOMPARE(_log, expected);
}

void DiagnosticsChecksTest::progressTexts_data()
{
    QTest::addColumn<int>("step");
    QTest::addColumn<QString>("text");
    QTest::addColumn<double>("fraction");

    QTest::newRow("1") << 0 << u"Verifying Workstation & Windows Telephony Environment..."_s
                       << 0.125;
    QTest::newRow("2") << 1 << u"Testing CRM REST Backend API & Network Latency..."_s << 0.25;
    QTest::newRow("3") << 2 << u"Scanning Windows Bluetooth Hands-Free Profiles (HFP)..."_s
                       << 0.375;
    QTest::newRow("4") << 3 << u"Probing USB High-Speed Cable & Android Debug Bridge..."_s << 0.5;
    QTest::newRow("5") << 4 << u"Validating In-Car / PC Hands-Free Audio Routing..."_s << 0.625;
    QTest::newRow("6") << 5 << u"Testing Direct Cellular SIM Dial Intent Pipeline..."_s << 0.75;
    QTest::newRow("7") << 6 << u"Checking Incoming Call Reception & Heads-Up HUD Engine..."_s
                       << 0.875;
    QTest::newRow("8") << 7 << u"Verifying In-Call DTMF & Call Termination Keyevents..."_s << 1.0;
    QTest::newRow("1 on Linux") << 0 << u"Verifying Workstation & Linux Telephony Environment..."_s
                                << 0.125;
    QTest::newRow("3 on Linux") << 2 << u"Scanning Linux Bluetooth Hands-Free Profiles (HFP)..."_s
                                << 0.375;
}

void DiagnosticsChecksTest::progressTexts()
{
    QFETCH(int, step);
    // Rows whose tag ends in "on Linux" switch the wording first. Only the environment and
    // Bluetooth texts name the platform, so only those steps have Linux rows.
    if (QByteArray(QTest::currentDataTag()).endsWith("on Linux"))
        onLinux(*_probes);
    QList<QPair<QString, double>> calls;
    run([&calls](const QString &text, double fraction) { calls.append({ text, fraction }); });
    // There is one call per check, made before each check's probes run.
    QCOMPARE(calls.size(), 8);
    QTEST(calls.at(step).first, "text");
    QTEST(calls.at(step).second, "fraction");
}

// These columns are shared by every per-check data function and follow the order in which addRow
// streams its values, so the two must change together.
void DiagnosticsChecksTest::addOutcomeColumns()
{
    QTest::addColumn<ProbeSetup>("setup");
    QTest::addColumn<bool>("testMode");
    QTest::addColumn<bool>("passed");
    QTest::addColumn<bool>("isWarning");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("detail");
    QTest::addColumn<QStringList>("unprobed");
}

// testMode defaults to false and unprobed to empty, so most rows give only a setup and the
// expected outcome.
void DiagnosticsChecksTest::addRow(const char *name, const ProbeSetup &setup, bool passed,
    bool isWarning, const QString &message, const QString &detail, bool testMode,
    const QStringList &unprobed)
{
    QTest::newRow(name) << setup << testMode << passed << isWarning << message << detail
                        << unprobed;
}

// Runs a full pass and inspects only one step's result. The other checks still run, so a setup can
// affect a later check through a route value that an earlier check hands on.
void DiagnosticsChecksTest::verifyOutcome(Step step)
{
    QFETCH(ProbeSetup, setup);
    QFETCH(bool, testMode);
    QFETCH(QString, message);
    QFETCH(QStringList, unprobed);

    // The setup runs before test mode is set and before the run starts, so the canned answers are
    // in place when the probes are first asked.
    setup(*_probes);
    if (testMode)
        qputenv(LocalHardwareService::kTestModeVariable, QByteArray());
    const DiagnosticsReport report = run();
    QCOMPARE(report.results().size(), 8);
    const DiagnosticCheckResult &result = report.results().at(step);
    QTEST(result.passed(), "passed");
    QTEST(result.isWarning(), "isWarning");
    QCOMPARE(result.message(), message.replace(u"{ms}"_s, QString::number(result.durationMs())));
    QTEST(result.detail(), "detail");
    // Each name in unprobed must be absent from the log. This proves the check skipped that probe,
    // not just that it ignored the answer.
    for (const QString &probe : std::as_const(unprobed))
        QVERIFY2(!_log.contains(u"probe:"_s + probe), qPrintable(probe + u" was probed"_s));
}

void DiagnosticsChecksTest::environmentCheck_data()
{
    addOutcomeColumns();
    addRow(
        "version read", [](CannedProbes &) {}, true, false,
        hostReady(u"Debian GNU/Linux 12 (bookworm) 6.1.0-18-amd64"_s), kEnvironmentDetail);
    // Leading and trailing whitespace, the newline included, is trimmed before the version goes
    // into the message.
    addRow(
        "version padded", [](CannedProbes &p) { p.os = u"  Windows 11 Pro 10.0.22631 \n"_s; }, true,
        false, hostReady(u"Windows 11 Pro 10.0.22631"_s), kEnvironmentDetail);
    addRow("Linux", onLinux, true, false,
        hostReady(u"Debian GNU/Linux 12 (bookworm) 6.1.0-18-amd64"_s, u"Linux"_s),
        kEnvironmentDetail);
    // A version made only of spaces counts as unavailable: the check fails outright rather than
    // warning.
    addRow(
        "version blank", [](CannedProbes &p) { p.os = u"  "_s; }, false, false,
        u"System query error: operating system version unavailable"_s,
        u"Failed to query local host environment."_s);
    // The probe's exception text follows the "System query error:" prefix unchanged.
    addRow(
        "query throws", [](CannedProbes &p) { p.failing << u"os"_s; }, false, false,
        u"System query error: os probe broke"_s, u"Failed to query local host environment."_s);
    // Test mode changes nothing for this check.
    addRow(
        "same in test mode", [](CannedProbes &) {}, true, false,
        hostReady(u"Debian GNU/Linux 12 (bookworm) 6.1.0-18-amd64"_s), kEnvironmentDetail, true);
}

void DiagnosticsChecksTest::backendCheck_data()
{
    addOutcomeColumns();
    const QString connected = u"Connected to CRM API ({ms}ms)"_s;
    addRow(
        "reachable, host in reply", [](CannedProbes &) {}, true, false, connected,
        u"Endpoint: https://crm.example.test/api/v1/ping (crm-node-3). Call records will sync "
        "in real time."_s);
    // When the reply data has no host, the name comes from the base URL, host only: the port and
    // the path are dropped from the name but kept in the endpoint.
    addRow(
        "reachable, no host in reply",
        [](CannedProbes &p) {
            p.pingReply = { { u"success"_s, true }, { u"statusCode"_s, 200 },
                { u"data"_s, QVariantMap {} } };
            p.baseUrl = u"https://api.tavro.test:8443/crm"_s;
        },
        true, false, connected,
        u"Endpoint: https://api.tavro.test:8443/crm/api/v1/ping (api.tavro.test). Call records "
        "will sync in real time."_s);
    // A reply with no data map at all falls back the same way, to the canned base URL's host.
    addRow(
        "reachable, no data",
        [](CannedProbes &p) {
            p.pingReply = { { u"success"_s, true } };
        },
        true, false, connected,
        u"Endpoint: https://crm.example.test/api/v1/ping (crm.example.test). Call records will "
        "sync in real time."_s);
    // A failed reply with a positive status shows the server's error text as it is. Every
    // unsuccessful reply is a warning, not a hard failure, and gets the local-dialing detail.
    addRow(
        "server error",
        [](CannedProbes &p) {
            p.pingReply = { { u"success"_s, false }, { u"statusCode"_s, 503 },
                { u"error"_s, u"Server returned HTTP 503"_s } };
        },
        false, true, u"Server returned HTTP 503"_s, kNoServerDetail);
    // Status 0, a missing status and a negative status all mean the server was never reached, so
    // the error text is wrapped in "API Unreachable (...)".
    addRow(
        "unreachable, status 0",
        [](CannedProbes &p) {
            p.pingReply = { { u"success"_s, false }, { u"statusCode"_s, 0 },
                { u"error"_s, u"Connection refused"_s } };
        },
        false, true, u"API Unreachable (Connection refused)"_s, kNoServerDetail);
    addRow(
        "unreachable, no status",
        [](CannedProbes &p) {
            p.pingReply = { { u"success"_s, false }, { u"error"_s, u"Host not found"_s } };
        },
        false, true, u"API Unreachable (Host not found)"_s, kNoServerDetail);
    addRow(
        "negative status",
        [](CannedProbes &p) {
            p.pingReply = { { u"success"_s, false }, { u"statusCode"_s, -1 },
                { u"error"_s, u"Operation canceled"_s } };
        },
        false, true, u"API Unreachable (Operation canceled)"_s, kNoServerDetail);
    // A thrown ping is the only backend outcome here that still counts as passed, with a warning.
    // The dial rows show it gives no cloud route all the same.
    addRow(
        "ping raises", [](CannedProbes &p) { p.failing << u"ping"_s; }, true, true,
        u"Direct API ping timed out or offline"_s, kNoServerDetail);
    addRow(
        "same in test mode",
        [](CannedProbes &p) {
            p.pingReply = { { u"success"_s, false }, { u"statusCode"_s, 0 },
                { u"error"_s, u"Connection refused"_s } };
        },
        false, true, u"API Unreachable (Connection refused)"_s, kNoServerDetail, true);
}

// Bluetooth rows: no phone, or a phone that is not connected, passes with a warning, while a
// thrown detection fails outright.
void DiagnosticsChecksTest::bluetoothCheck_data()
{
    addOutcomeColumns();
    const QString paired = u"Hands-Free Audio Gateway & SIM Access profile detected. PC functions "
                           "as in-car head unit."_s;
    addRow(
        "connected phone", [](CannedProbes &) {}, true, false, u"Paired Phone: Pixel 8"_s, paired);
    addRow(
        "no phone", [](CannedProbes &p) { p.bluetooth.reset(); }, true, true,
        u"No active Bluetooth phone paired with Windows"_s, kNoBluetoothDetail);
    // A paired phone that is not connected reads exactly like no phone.
    addRow(
        "paired, not connected",
        [](CannedProbes &p) { p.bluetooth = CannedProbes::bluetoothPhone(false); }, true, true,
        u"No active Bluetooth phone paired with Windows"_s, kNoBluetoothDetail);
    addRow(
        "detection throws", [](CannedProbes &p) { p.failing << u"bluetooth"_s; }, false, false,
        u"Bluetooth detection error: bluetooth probe broke"_s,
        u"Could not query Windows PnpDevice for Bluetooth audio gateway."_s);
    // The Linux wording names Linux in the message and points the detail at the desktop's
    // Bluetooth settings.
    addRow(
        "Linux: no phone",
        [](CannedProbes &p) {
            onLinux(p);
            p.bluetooth.reset();
        },
        true, true, u"No active Bluetooth phone paired with Linux"_s,
        u"Pair your Android device in the desktop's Bluetooth settings (or with bluetoothctl) to "
        "enable wireless Car Android audio."_s);
    addRow(
        "Linux: detection throws",
        [](CannedProbes &p) {
            onLinux(p);
            p.failing << u"bluetooth"_s;
        },
        false, false, u"Bluetooth detection error: bluetooth probe broke"_s,
        u"Could not query BlueZ (bluetoothctl) for a Bluetooth audio gateway."_s);
    // With the tool reported missing, the check warns without calling the Bluetooth probe;
    // unprobed asserts that no call happened.
    addRow("Linux: bluetoothctl missing, nothing probed",
        [](CannedProbes &p) {
            onLinux(p);
            p.missingBluetoothTool = u"bluetoothctl"_s;
        },
        true, true, u"Bluetooth not checked: bluetoothctl is not installed"_s,
        u"Install the bluez package (bluetoothctl) to see and pair Bluetooth phones."_s, false,
        { u"bluetooth"_s });
}

void DiagnosticsChecksTest::usbCheck_data()
{
    addOutcomeColumns();
    // This detail is used whenever no adb path was found and the device was seen by the operating
    // system alone. It names the platform's source, Windows PnP here and sysfs on Linux.
    const QString viaPnp
        = u"USB hardware detected via %1 (Mobile App Cloud Relay handles call control)."_s.arg(
            u"Windows PnP"_s);
    // With adb present, the detail quotes the adb path.
    addRow(
        "adb phone with battery", [](CannedProbes &) {}, true, false,
        u"Device Connected: SM_S918B (91%)"_s,
        u"ADB bridge (%1) and USB hardware link ready."_s.arg(kAdb));
    addRow(
        "phone without battery, no adb",
        [](CannedProbes &p) {
            p.adbPath.reset();
            p.usb = CannedProbes::usbPhone(std::nullopt);
        },
        true, false, u"Device Connected: SM_S918B (Ready)"_s, viaPnp);
    addRow(
        "phone seen by the system only",
        [](CannedProbes &p) {
            p.adbPath.reset();
            p.usb = CannedProbes::usbPhone(u"USB Cable Active"_s);
        },
        true, false, u"Device Connected: SM_S918B (USB Cable Active)"_s, viaPnp);
    addRow(
        "Linux: phone seen in sysfs only",
        [](CannedProbes &p) {
            onLinux(p);
            p.adbPath.reset();
            p.usb = CannedProbes::usbPhone(u"USB Cable Active"_s);
        },
        true, false, u"Device Connected: SM_S918B (USB Cable Active)"_s,
        u"USB hardware detected via Linux sysfs (Mobile App Cloud Relay handles call control)."_s);
    // Neither adb nor a phone gives a passing warning about cable standby.
    addRow(
        "no adb, no phone",
        [](CannedProbes &p) {
            p.adbPath.reset();
            p.usb.reset();
        },
        true, true, u"Cable Standby (No USB Debugging required - use Mobile App or Bluetooth)"_s,
        kUsbStandbyDetail);
    // adb without a phone also warns, with its own message but the same detail.
    addRow(
        "adb, no phone", [](CannedProbes &p) { p.usb.reset(); }, true, true,
        u"ADB ready; no USB phone attached"_s, kUsbStandbyDetail);
    // A throw from either the adb lookup or the detection fails the check with that probe's text.
    addRow(
        "adb lookup throws", [](CannedProbes &p) { p.failing << u"adb"_s; }, false, false,
        u"USB Bridge Error: adb probe broke"_s, u"Error probing USB telephony bridge."_s);
    addRow(
        "detection throws", [](CannedProbes &p) { p.failing << u"usb"_s; }, false, false,
        u"USB Bridge Error: usb probe broke"_s, u"Error probing USB telephony bridge."_s);
}

void DiagnosticsChecksTest::audioCheck_data()
{
    addOutcomeColumns();
    // Builds a setup that replaces the audio answer with the given exit code and output.
    const auto output = [](int exitCode, const char *text) {
        return [exitCode, text](CannedProbes &p) {
            p.audio = CommandResult::fromText(exitCode, QString::fromUtf8(text));
        };
    };
    const QString failedDetail = u"Failed to enumerate Windows AudioEndpoint devices."_s;

    addRow("two endpoints", output(0, "Speakers\nHeadset Mic\n"), true, false,
        u"2 active audio endpoint(s) detected"_s, u"Endpoints: Speakers, Headset Mic"_s);
    // Output is split on CR and LF, blank lines are dropped and the rest trimmed. Any endpoint
    // whose name holds Hands-Free, in any letter case, adds "(HFP Ready)".
    addRow("hands-free endpoint, CRLF and blank lines",
        output(0, "Speakers (Realtek)\r\n\r\n  Headset (Pixel 8 Hands-Free AG Audio)  \r\n"), true,
        false, u"2 active audio endpoint(s) detected (HFP Ready)"_s,
        u"Endpoints: Speakers (Realtek), Headset (Pixel 8 Hands-Free AG Audio)"_s);
    addRow("hands-free in capitals", output(0, "CAR KIT HANDS-FREE"), true, false,
        u"1 active audio endpoint(s) detected (HFP Ready)"_s, u"Endpoints: CAR KIT HANDS-FREE"_s);
    // The count covers all five endpoints, but the detail names only the first three.
    addRow("five endpoints, three named", output(0, "A\nB\nC\nD Hands-Free\nE\n"), true, false,
        u"5 active audio endpoint(s) detected (HFP Ready)"_s, u"Endpoints: A, B, C"_s);
    // A nonzero exit code means no endpoints, even when the output lists names.
    addRow("names but exit code 1", output(1, "Speakers\n"), true, true,
        u"No active Windows audio endpoints detected"_s, kNoAudioDetail);
    // Output of whitespace alone gives zero endpoints and the same warning.
    addRow("only blank lines", output(0, " \r\n\n\t\n"), true, true,
        u"No active Windows audio endpoints detected"_s, kNoAudioDetail);
    // A failed launch or a timeout fails the check with the error text; the lines a killed run had
    // already printed are not counted.
    addRow(
        "tool missing",
        [](CannedProbes &p) { p.audio = CommandResult::fromError(u"pactl: not found"_s); }, false,
        false, u"Audio subsystem query error: pactl: not found"_s, failedDetail);
    addRow(
        "tool hung and was killed", [](CannedProbes &p) { p.audio = timedOut(u"Speakers\n"_s); },
        false, false, u"Audio subsystem query error: killed after 30000 ms"_s, failedDetail);
    addRow(
        "query throws", [](CannedProbes &p) { p.failing << u"audio"_s; }, false, false,
        u"Audio subsystem query error: audio probe broke"_s, failedDetail);
    addRow(
        "Linux: sinks listed",
        [](CannedProbes &p) {
            onLinux(p);
            p.audio = CommandResult::fromText(0, u"Built-in Audio Analog Stereo\n"_s);
        },
        true, false, u"1 active audio endpoint(s) detected"_s,
        u"Endpoints: Built-in Audio Analog Stereo"_s);
    addRow(
        "Linux: no sound server answers",
        [](CannedProbes &p) {
            onLinux(p);
            p.audio = CommandResult::fromText(1, QString());
        },
        true, true, u"No PulseAudio/PipeWire sink or source detected"_s, kNoAudioDetail);
    addRow(
        "Linux: pactl fails to run",
        [](CannedProbes &p) {
            onLinux(p);
            p.audio = CommandResult::fromError(u"pactl crashed"_s);
        },
        false, false, u"Audio subsystem query error: pactl crashed"_s,
        u"Failed to list PulseAudio/PipeWire devices with pactl."_s);
    // A missing pactl skips the probe and passes with a warning, not a failure.
    addRow("Linux: pactl not installed: skipped, not failed",
        [](CannedProbes &p) {
            onLinux(p);
            p.missingAudioTool = u"pactl"_s;
        },
        true, true, u"Audio check skipped: pactl is not installed"_s,
        u"Install pulseaudio-utils (pactl) to let the self-test look for a PulseAudio/PipeWire "
        "sink; calls do not need it."_s,
        false, { u"audio"_s });
    // Test mode gives fixed text and never asks the probe, so the failing exit code set here has
    // no effect.
    addRow("test mode: fixed answer, nothing probed", output(1, ""), true, false,
        u"Test Mode: Audio endpoint subsystem ready"_s,
        u"Simulated test audio validation completed."_s, true, { u"audio"_s });
}

void DiagnosticsChecksTest::dialPipelineCheck_data()
{
    addOutcomeColumns();
    const auto markers = [](const char *text) {
        return CommandResult::fromText(0, QString::fromUtf8(text));
    };
    const QString noRoute = u"No active dial route (sign in or connect phone)"_s;

    // The routes appear in a fixed order: cloud relay, Bluetooth, USB.
    addRow(
        "every route", [](CannedProbes &) {}, true, false,
        u"Ready via Cloud Mobile Relay + Bluetooth HFP + USB ADB Bridge"_s,
        dialDetail("Yes", "Yes", "Yes", 2, "Registered"));
    // The cloud relay needs sign-in and a backend that passed without a warning; here both hold
    // and there is no phone.
    addRow(
        "cloud relay only",
        [markers](CannedProbes &p) {
            noPhones(p);
            p.dialMarkers = markers("TEL=False\nPORTS=0\n");
        },
        true, false, u"Ready via Cloud Mobile Relay"_s, dialDetail("Yes", "No", "No", 0, "Absent"));
    // COM ports count as a route when nothing else does, and the message gives their number.
    addRow(
        "signed out, COM ports",
        [markers](CannedProbes &p) {
            noPhones(p);
            p.signedIn = false;
            p.dialMarkers = markers("TEL=False\nPORTS=3\n");
        },
        true, false, u"Ready via 3 COM port(s)"_s, dialDetail("No", "No", "No", 3, "Absent"));
    // A registered tel: handler is reported but gives no route by itself, so with no ports and no
    // phone the check warns.
    addRow(
        "signed out, no port",
        [markers](CannedProbes &p) {
            noPhones(p);
            p.signedIn = false;
            p.dialMarkers = markers("TEL=True\nPORTS=0\n");
        },
        true, true, noRoute, dialDetail("No", "No", "No", 0, "Registered"));
    // Being signed in is not enough: a failed backend removes the cloud route.
    addRow(
        "signed in, backend down",
        [markers](CannedProbes &p) {
            noPhones(p);
            p.pingReply = { { u"success"_s, false }, { u"statusCode"_s, 502 } };
            p.dialMarkers = markers("TEL=False\nPORTS=0\n");
        },
        true, true, noRoute, dialDetail("No", "No", "No", 0, "Absent"));
    // The thrown ping leaves the backend passed with a warning, yet the cloud route still needs a
    // pass without one. Marker text without TEL reads as Absent.
    addRow(
        "ping raised: a warning is no route",
        [markers](CannedProbes &p) {
            noPhones(p);
            p.failing << u"ping"_s;
            p.dialMarkers = markers("PORTS=0");
        },
        true, true, noRoute, dialDetail("No", "No", "No", 0, "Absent"));
    addRow(
        "bluetooth and usb without backend",
        [](CannedProbes &p) {
            p.pingReply = { { u"success"_s, false }, { u"error"_s, u"Connection refused"_s } };
        },
        true, false, u"Ready via Bluetooth HFP + USB ADB Bridge"_s,
        dialDetail("No", "Yes", "Yes", 2, "Registered"));
    // Bluetooth counts only while the phone is connected.
    addRow(
        "paired phone not connected is no route",
        [](CannedProbes &p) {
            p.bluetooth = CannedProbes::bluetoothPhone(false);
            p.usb.reset();
        },
        true, false, u"Ready via Cloud Mobile Relay"_s,
        dialDetail("Yes", "No", "No", 2, "Registered"));
    // A USB device counts as a route even without adb.
    addRow(
        "usb phone seen without adb is a route",
        [](CannedProbes &p) {
            p.bluetooth.reset();
            p.signedIn = false;
            p.adbPath.reset();
            p.usb = CannedProbes::usbPhone(u"USB Cable Active"_s);
        },
        true, false, u"Ready via USB ADB Bridge"_s, dialDetail("No", "No", "Yes", 2, "Registered"));
    // Marker values are matched without regard to letter case, CRLF endings are accepted, and
    // PORTS may have several digits.
    addRow(
        "lower-case marker, CRLF",
        [markers](CannedProbes &p) { p.dialMarkers = markers("TEL=true\r\nPORTS=12\r\n"); }, true,
        false, u"Ready via Cloud Mobile Relay + Bluetooth HFP + USB ADB Bridge"_s,
        dialDetail("Yes", "Yes", "Yes", 12, "Registered"));
    // A missing PORTS marker reads as zero ports.
    addRow(
        "no port marker",
        [markers](CannedProbes &p) {
            noPhones(p);
            p.signedIn = false;
            p.dialMarkers = markers("TEL=False\n");
        },
        true, true, noRoute, dialDetail("No", "No", "No", 0, "Absent"));
    // A killed probe's output is dropped whole, so markers printed before the kill are ignored.
    addRow(
        "probe killed: partial markers ignored",
        [](CannedProbes &p) {
            noPhones(p);
            p.signedIn = false;
            p.dialMarkers = timedOut(u"TEL=True\nPORTS=4\n"_s);
        },
        true, true, noRoute, dialDetail("No", "No", "No", 0, "Absent"));
    // A throwing marker probe gives zero ports and Absent, not a failed check.
    addRow(
        "probe throws",
        [](CannedProbes &p) {
            noPhones(p);
            p.signedIn = false;
            p.failing << u"dial"_s;
        },
        true, true, noRoute, dialDetail("No", "No", "No", 0, "Absent"));
    // Test mode answers with fixed text without asking the dial probe, even when there is no
    // route.
    addRow("test mode: fixed answer, nothing probed",
        [](CannedProbes &p) {
            noPhones(p);
            p.signedIn = false;
        },
        true, false, u"Test Mode: Hardware dial pipeline ready"_s,
        u"Simulated pipeline probe passed."_s, true, { u"dial"_s });
}

void DiagnosticsChecksTest::incomingCheck_data()
{
    addOutcomeColumns();
    const QString listenerActive = u"Inbound HUD listener active (Sync enabled)"_s;
    const QString awaitingShell
        = u"Inbound HUD stream ready (Sync enabled, awaiting DesktopShell)"_s;
    const QString paused = u"Incoming notification sync paused by privacy toggle"_s;
    const QString pausedDetail = u"Re-enable User Privacy & Notification Consent in Notification "
                                 "Center to receive inbound popups."_s;

    addRow(
        "listener and transport", [](CannedProbes &) {}, true, false, listenerActive,
        incomingDetail("Yes", "Connected"));
    // Sync off outranks every other input: a warning with the paused message.
    addRow(
        "sync off", [](CannedProbes &p) { p.syncEnabled = false; }, true, true, paused,
        pausedDetail);
    // Without the listener the message waits for the shell, while a Bluetooth phone alone still
    // makes the transport Connected.
    addRow(
        "no listener, bluetooth only",
        [](CannedProbes &p) {
            p.listening = false;
            p.usb.reset();
            p.signedIn = false;
        },
        true, false, awaitingShell, incomingDetail("No", "Connected"));
    addRow(
        "usb only",
        [](CannedProbes &p) {
            p.bluetooth.reset();
            p.signedIn = false;
        },
        true, false, listenerActive, incomingDetail("Yes", "Connected"));
    addRow(
        "cloud only, signed in", [](CannedProbes &p) { noPhones(p); }, true, false, listenerActive,
        incomingDetail("Yes", "Connected"));
    // Reachable but signed out leaves the cloud unused: Standby, which warns outside test mode.
    addRow(
        "cloud reachable, signed out",
        [](CannedProbes &p) {
            noPhones(p);
            p.signedIn = false;
        },
        true, true, listenerActive, incomingDetail("Yes", "Standby"));
    addRow(
        "nothing at all",
        [](CannedProbes &p) {
            noPhones(p);
            p.listening = false;
            p.pingReply = { { u"success"_s, false }, { u"statusCode"_s, 0 } };
        },
        true, true, awaitingShell, incomingDetail("No", "Standby"));
    // A sync probe that throws reads as sync off.
    addRow(
        "switch unreadable counts as off", [](CannedProbes &p) { p.failing << u"sync"_s; }, true,
        true, paused, pausedDetail);
    // In test mode Standby no longer warns, but sync off still does, as the next row shows.
    addRow(
        "test mode: standby is no warning",
        [](CannedProbes &p) {
            noPhones(p);
            p.signedIn = false;
            p.listening = false;
        },
        true, false, awaitingShell, incomingDetail("No", "Standby"), true);
    addRow(
        "test mode: sync off still warns", [](CannedProbes &p) { p.syncEnabled = false; }, true,
        true, paused, pausedDetail, true);
}

void DiagnosticsChecksTest::keyeventCheck_data()
{
    addOutcomeColumns();
    // Builds a setup that replaces the port-count answer with a successful run printing the given
    // text.
    const auto ports = [](const char *text) {
        return [text](CannedProbes &p) {
            p.portCount = CommandResult::fromText(0, QString::fromUtf8(text));
        };
    };
    const QString testModeDetail
        = u"Verified Win32 keybd_event symbol availability without injecting keypresses."_s;

    addRow(
        "key function and adb", [](CannedProbes &) {}, true, false,
        u"Win32 user32.dll FFI ready + ADB CLI"_s, keyDetail("Loaded", kAdb, 2));
    addRow(
        "key function only", [](CannedProbes &p) { p.adbPath.reset(); }, true, false,
        u"Win32 user32.dll FFI ready"_s, keyDetail("Loaded", u"Not installed"_s, 2));
    addRow(
        "adb only", [](CannedProbes &p) { p.keybd = false; }, true, false,
        u"ADB keyevent control ready"_s, keyDetail("Unavailable", kAdb, 2));
    // The check fails only when both the key function and adb are missing.
    addRow(
        "neither",
        [](CannedProbes &p) {
            p.keybd = false;
            p.adbPath.reset();
        },
        false, false, u"No local keyevent bridge available"_s,
        keyDetail("Unavailable", u"Not installed"_s, 2));
    // The port count is trimmed before parsing. Text that is not a number, a failed run and a
    // thrown probe all give 0 and never fail the check.
    addRow("port count padded, CRLF", ports(" 3\r\n"), true, false,
        u"Win32 user32.dll FFI ready + ADB CLI"_s, keyDetail("Loaded", kAdb, 3));
    addRow("port count not a number", ports("COM3\n"), true, false,
        u"Win32 user32.dll FFI ready + ADB CLI"_s, keyDetail("Loaded", kAdb, 0));
    addRow(
        "port count tool missing",
        [](CannedProbes &p) { p.portCount = CommandResult::fromError(u"not found"_s); }, true,
        false, u"Win32 user32.dll FFI ready + ADB CLI"_s, keyDetail("Loaded", kAdb, 0));
    addRow(
        "port count throws", [](CannedProbes &p) { p.failing << u"ports"_s; }, true, false,
        u"Win32 user32.dll FFI ready + ADB CLI"_s, keyDetail("Loaded", kAdb, 0));
    // A thrown key probe reads as unavailable, so the check falls back to adb alone.
    addRow(
        "key probe throws", [](CannedProbes &p) { p.failing << u"keybd"_s; }, true, false,
        u"ADB keyevent control ready"_s, keyDetail("Unavailable", kAdb, 2));
    // Test mode skips the port probe and passes whether the key function is there or not; the
    // message says which.
    addRow("test mode, key function verified", [](CannedProbes &) {}, true, false,
        u"Win32 user32.dll FFI verified (Test Mode)"_s, testModeDetail, true, { u"ports"_s });
    addRow("test mode, key function unavailable",
        [](CannedProbes &p) {
            p.keybd = false;
            p.adbPath.reset();
        },
        true, false, u"Win32 user32.dll FFI unavailable (Test Mode)"_s, testModeDetail, true,
        { u"ports"_s });
    const QString linuxKeys = u"xdotool / playerctl"_s;
    addRow("Linux: key tool and adb", onLinux, true, false,
        u"Desktop key tool (xdotool/playerctl) ready + ADB CLI"_s,
        keyDetail("Found", kAdb, 2, linuxKeys));
    // On Linux a missing key tool shows as Not found, and adb still carries the check.
    addRow(
        "Linux: no key tool",
        [](CannedProbes &p) {
            onLinux(p);
            p.keybd = false;
        },
        true, false, u"ADB keyevent control ready"_s, keyDetail("Not found", kAdb, 2, linuxKeys));
    addRow("Linux: test mode", onLinux, true, false,
        u"Desktop key tool (xdotool/playerctl) verified (Test Mode)"_s,
        u"Verified the desktop key tools' availability without injecting keypresses."_s, true,
        { u"ports"_s });
}

void DiagnosticsChecksTest::backendDownCostsFivePoints()
{
    _probes->pingReply = { { u"success"_s, false }, { u"statusCode"_s, 500 } };
    const DiagnosticsReport report = run();
    const DiagnosticCheckResult &backendResult = report.results().at(backend);
    QVERIFY(!backendResult.passed());
    QVERIFY(backendResult.isWarning());
    // Not passed with the warning flag set gives the failed state, yet the result still counts
    // toward the warning total.
    QCOMPARE(backendResult.state(), DiagnosticCheckResult::State::failed);
    // The counts overlap: 7 passed, 1 warning and 1 failed add up to nine for eight checks,
    // because the backend result counts in both of the last two.
    QCOMPARE(report.passedCount(), 7);
    QCOMPARE(report.warningCount(), 1);
    QCOMPARE(report.failedCount(), 1);
    // The score falls by five, less than one check's full share of 100/8 = 12.5, so a failed
    // warning still keeps part of its weight.
    QCOMPARE(report.healthScore(), 95);
}

void DiagnosticsChecksTest::everyProbeFailingStillGivesEightResults()
{
    // Every probe name that the canned class logs, so no check gets a single healthy answer.
    _probes->failing = { u"os"_s, u"ping"_s, u"baseUrl"_s, u"signedIn"_s, u"bluetooth"_s, u"adb"_s,
        u"usb"_s, u"audio"_s, u"dial"_s, u"ports"_s, u"sync"_s, u"listener"_s, u"keybd"_s };
    const DiagnosticsReport report = run();
    QCOMPARE(report.results().size(), 8);

    QList<DiagnosticCheckResult::State> states;
    for (const DiagnosticCheckResult &result : report.results())
        states.append(result.state());
    using State = DiagnosticCheckResult::State;
    // Backend, dial and incoming end as warnings and the other five as failures. A thrown probe
    // stays inside its own check and never ends the run early.
    const QList<State> expected { State::failed, State::warning, State::failed, State::failed,
        State::failed, State::warning, State::warning, State::failed };
    QCOMPARE(states, expected);
    QCOMPARE(report.passedCount(), 0);
    QCOMPARE(report.warningCount(), 3);
    QCOMPARE(report.failedCount(), 5);
    QCOMPARE(report.healthScore(), 23); // 22.5, half away from zero
}

void DiagnosticsChecksTest::durationCoversProbing_data()
{
    QTest::addColumn<int>("step");
    QTest::addColumn<QStringList>("slowProbes");
    QTest::addColumn<int>("atLeastMs");

    // Each slow probe answers after 40 ms; a coarse timer may fire up to 5% early.
    QTest::newRow("backend") << int(backend) << QStringList { u"ping"_s } << 38;
    QTest::newRow("bluetooth") << int(bluetooth) << QStringList { u"bluetooth"_s } << 38;
    // The USB check asks adb and then the device one after the other, so two 40 ms delays add up
    // to at least 76 ms. The keyevent check likewise waits on adb and then on the ports.
    QTest::newRow("usb: adb lookup and detection")
        << int(usb) << QStringList { u"adb"_s, u"usb"_s } << 76;
    QTest::newRow("audio") << int(audio) << QStringList { u"audio"_s } << 38;
    QTest::newRow("dial pipeline") << int(dialPipeline) << QStringList { u"dial"_s } << 38;
    QTest::newRow("keyevents: adb lookup and ports")
        << int(keyevents) << QStringList { u"adb"_s, u"ports"_s } << 76;
}

void DiagnosticsChecksTest::durationCoversProbing()
{
    QFETCH(int, step);
    QFETCH(QStringList, slowProbes);
    QFETCH(int, atLeastMs);
    for (const QString &probe : std::as_const(slowProbes))
        _probes->delaysMs.insert(probe, 40);
    const DiagnosticsReport report = run();
    // On failure, the message shows the measured duration.
    QVERIFY2(report.results().at(step).durationMs() >= atLeastMs,
        qPrintable(QString::number(report.results().at(step).durationMs())));
    // For the backend, the latency in the message must be the same number as the check's duration.
    if (step == backend)
        QCOMPARE(report.results().at(step).message(),
            u"Connected to CRM API (%1ms)"_s.arg(report.results().at(step).durationMs()));
}

void DiagnosticsChecksTest::overlappingRunsAreIndependent()
{
    // The delay holds the first run inside Bluetooth detection while the second run starts.
    _probes->delaysMs.insert(u"bluetooth"_s, 30);
    QStringList first, second;
    auto one = DiagnosticsService::instance().runFullDiagnostics(
        [&first](const QString &text, double) { first.append(text); });
    // The first run asked its Bluetooth probe before this line and keeps the answer it got then,
    // so only the second run sees no phone.
    _probes->bluetooth.reset(); // the second run sees no phone
    auto two = DiagnosticsService::instance().runFullDiagnostics(
        [&second](const QString &text, double) { second.append(text); });
    // Both tasks progress while waitFor spins the event loop, so awaiting the second first still
    // lets the first finish.
    const DiagnosticsReport secondReport = QCoro::waitFor(two);
    const DiagnosticsReport firstReport = QCoro::waitFor(one);

    QCOMPARE(first.size(), 8);
    // Both runs report the same eight texts in their own callbacks, so no progress from one run
    // reaches the other's callback.
    QCOMPARE(second, first);
    QCOMPARE(firstReport.results().size(), 8);
    QCOMPARE(secondReport.results().size(), 8);
    QCOMPARE(firstReport.results().at(bluetooth).message(), u"Paired Phone: Pixel 8"_s);
    QCOMPARE(secondReport.results().at(bluetooth).message(),
        u"No active Bluetooth phone paired with Windows"_s);
}

QTEST_GUILESS_MAIN(DiagnosticsChecksTest)
#include "diagnostics_checks_test.moc"
