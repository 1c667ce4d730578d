/*
 * Runs the workstation self-test as a chain of coroutine checks. Each check reads the probes
 * object and turns what it finds, or any exception it catches, into one DiagnosticCheckResult.
 * runFullDiagnostics awaits the checks strictly in order and reports progress before each one. It
 * passes the verdicts of the backend, Bluetooth and USB checks into the dial and incoming-call
 * checks. The checks here copy the probes pointer before any suspension, so a setProbes call made
 * meanwhile cannot release probes they are still using.
 */
#include "core/diagnostics/diagnostics_service.h"

#include "core/bridge/local_hardware_service.h"
#include "core/diagnostics/diagnostics_check_support.h"
#include "core/diagnostics/diagnostics_probes.h"

#include <QUrl>
#include <optional>

namespace tavro {

using namespace Qt::StringLiterals;

namespace {

using namespace diagnostics_internal;

// Both ways the backend check ends as a warning share this detail: either the ping threw, or it
// answered without success.
const QString kNoServerDetail
    = u"App will use local hardware cellular dialing and queue sync when online."_s;

} // namespace

// The service is never destroyed (see instance()), so its coroutines need no lifetime guard.

DiagnosticsService::DiagnosticsService() : _probes(createSystemDiagnosticsProbes())
{
    // Registering both types lets them travel through QVariant and queued signal connections, such
    // as the finished signal of HardwareRuns.
    qRegisterMetaType<DiagnosticCheckResult>();
    qRegisterMetaType<DiagnosticsReport>();
}

DiagnosticsService &DiagnosticsService::instance()
{
    // Lives until the process ends, so a run in flight never outlives it.
    static DiagnosticsService *service = new DiagnosticsService();
    return *service;
}

void DiagnosticsService::setProbes(std::shared_ptr<DiagnosticsProbes> probes)
{
    // An empty pointer brings back fresh system probes instead of leaving _probes null, because
    // every check dereferences it.
    _probes = probes ? std::move(probes) : createSystemDiagnosticsProbes();
}

bool DiagnosticsService::_isTestMode()
{
    // Only the variable's presence matters; its value is never read, so even an empty value turns
    // test mode on.
    return qEnvironmentVariableIsSet(LocalHardwareService::kTestModeVariable);
}

QCoro::Task<DiagnosticsReport> DiagnosticsService::runFullDiagnostics(
    DiagnosticsProgress onProgress)
{
    // A default-constructed callback is allowed: the call is then skipped. onProgress lives in the
    // coroutine frame, so the reference stays valid for the whole run.
    const auto progress = [&onProgress](const QString &text, double fraction) {
        if (onProgress)
            onProgress(text, fraction);
    };
    // A route counts only when its check found it fully working.
    const auto fullyWorking = [](const DiagnosticCheckResult &result) {
        return result.passed() && !result.isWarning();
    };

    // The platform name is read once, so both step texts that show it agree even if the probes
    // change mid-run.
    const QString platform = _probes->wording().platformName;
    QList<DiagnosticCheckResult> results;
    progress(u"Verifying Workstation & %1 Telephony Environment..."_s.arg(platform), 0.125);
    // Each check is awaited before the next progress call, so checks never overlap and results
    // stay in step order. The indices read below rely on that order.
    results.append(co_await _checkEnvironment());
    progress(u"Testing CRM REST Backend API & Network Latency..."_s, 0.25);
    results.append(co_await _checkBackendApi());
    progress(u"Scanning %1 Bluetooth Hands-Free Profiles (HFP)..."_s.arg(platform), 0.375);
    results.append(co_await _checkBluetoothHfp());
    progress(u"Probing USB High-Speed Cable & Android Debug Bridge..."_s, 0.5);
    results.append(co_await _checkUsbAdb());

    // Indices 1 to 3 are the backend, Bluetooth and USB results appended above. Reordering the
    // first four steps would silently change which routes the dial and incoming checks see.
    const bool cloud = fullyWorking(results.at(1));
    const bool bluetooth = fullyWorking(results.at(2));
    const bool usb = fullyWorking(results.at(3));

    progress(u"Validating In-Car / PC Hands-Free Audio Routing..."_s, 0.625);
    results.append(co_await _checkAudioRouting());
    progress(u"Testing Direct Cellular SIM Dial Intent Pipeline..."_s, 0.75);
    results.append(co_await _checkDialPipeline(cloud, bluetooth, usb));
    progress(u"Checking Incoming Call Reception & Heads-Up HUD Engine..."_s, 0.875);
    results.append(co_await _checkIncomingCallEngine(cloud, bluetooth, usb));
    progress(u"Verifying In-Call DTMF & Call Termination Keyevents..."_s, 1.0);
    results.append(co_await _checkInCallKeyevents());

    // Exactly eight results were appended, matching kCheckCount.
    co_return DiagnosticsReport(std::move(results));
}

QCoro::Task<DiagnosticCheckResult> DiagnosticsService::_checkEnvironment()
{
    CheckRecorder check(u"Workstation OS & Telephony Environment"_s, u"System"_s);
    const std::shared_ptr<DiagnosticsProbes> probes = _probes;
    QString version;
    std::optional<QString> error;
    try {
        version = probes->operatingSystemVersion().trimmed();
        // A version that is blank after trimming is treated like a thrown error, so the check
        // fails instead of reporting an empty version.
        if (version.isEmpty())
            error = u"operating system version unavailable"_s;
    } catch (...) {
        error = currentErrorText();
    }
    check.stop();
    if (error)
        co_return check.failed(
            u"System query error: "_s + *error, u"Failed to query local host environment."_s);
    co_return check.passed(u"%1 Host Ready (%2)"_s.arg(probes->wording().platformName, version),
        u"Application runtime is active and the host OS telephony capabilities were inspected."_s);
}

QCoro::Task<DiagnosticCheckResult> DiagnosticsService::_checkBackendApi()
{
    CheckRecorder check(u"Backend CRM REST API & Server Sync"_s, u"Cloud / Server"_s);
    // This local copy keeps the probes alive across the ping's suspension even if setProbes
    // replaces _probes in the meantime.
    const std::shared_ptr<DiagnosticsProbes> probes = _probes;
    QVariantMap reply;
    bool raised = false;
    try {
        reply = co_await probes->ping();
    } catch (...) {
        raised = true;
    }
    check.stop();
    // A throw from ping counts as being offline. The result is only a warning, because the detail
    // says calls go out locally and sync later.
    if (raised)
        co_return check.warning(u"Direct API ping timed out or offline"_s, kNoServerDetail);

    const QVariant success = reply.value(u"success"_s);
    // Only a real boolean true counts as success. A string "true" or the number 1 takes the
    // failure path below.
    const bool passed = success.typeId() == QMetaType::Bool && success.toBool();
    if (passed) {
        const QString baseUrl = probes->backendBaseUrl();
        QString host = reply.value(u"data"_s).toMap().value(u"host"_s).toString();
        // The host the server reported is preferred; the host of the configured base URL is used
        // only when the reply names none.
        if (host.isEmpty())
            host = QUrl(baseUrl).host();
        co_return check.passed(u"Connected to CRM API (%1ms)"_s.arg(check.durationMs()),
            u"Endpoint: %1/api/v1/ping (%2). Call records will sync in real time."_s.arg(
                baseUrl, host));
    }
    bool hasStatus = false;
    const int statusCode = reply.value(u"statusCode"_s).toInt(&hasStatus);
    // A missing, non-numeric or non-positive statusCode means no HTTP answer arrived, so the
    // message shows the reply's error text. A statusCode of 503 gives "Server returned HTTP 503".
    const QString message = !hasStatus || statusCode < 1
        ? u"API Unreachable (%1)"_s.arg(reply.value(u"error"_s).toString())
        : u"Server returned HTTP %1"_s.arg(statusCode);
    co_return check.result(false, true, message, kNoServerDetail);
}

QCoro::Task<DiagnosticCheckResult> DiagnosticsService::_checkBluetoothHfp()
{
    CheckRecorder check(u"Bluetooth Hands-Free Profile (HFP)"_s, u"Bluetooth"_s);
    const std::shared_ptr<DiagnosticsProbes> probes = _probes;
    // The wording is copied once, so every outcome branch below uses the same platform texts.
    const PlatformWording words = probes->wording();
    std::optional<QString> missing;
    std::optional<LocalHardwareDevice> phone;
    std::optional<QString> error;
    try {
        // Test mode answers with its fixed phone whatever is installed.
        if (!_isTestMode())
            missing = probes->missingTool(HardwareFacility::Bluetooth);
        // When the tool is missing, the phone lookup is never made and the check ends as a
        // warning, not a failure.
        if (!missing)
            phone = co_await probes->detectBluetoothPhone();
    } catch (...) {
        error = currentErrorText();
    }
    check.stop();
    // The order of these tests matters: an error wins over a missing tool, and a missing tool wins
    // over no phone, because phone stays empty in both earlier cases.
    if (error)
        co_return check.failed(
            u"Bluetooth detection error: "_s + *error, words.bluetoothQueryErrorDetail);
    if (missing)
        co_return check.warning(
            u"Bluetooth not checked: %1 is not installed"_s.arg(*missing), words.bluetoothToolHint);
    // A phone that is found but not connected counts the same as no phone at all.
    if (!phone || !phone->isConnected())
        co_return check.warning(u"No active Bluetooth phone paired with "_s + words.platformName,
            words.pairDeviceDetail);
    co_return check.passed(u"Paired Phone: "_s + phone->name(),
        u"Hands-Free Audio Gateway & SIM Access profile detected. PC functions as in-car head "
        "unit."_s);
}

QCoro::Task<DiagnosticCheckResult> DiagnosticsService::_checkUsbAdb()
{
    CheckRecorder check(u"USB Cable & Direct Telephony Link"_s, u"USB Cable"_s);
    const std::shared_ptr<DiagnosticsProbes> probes = _probes;
    std::optional<QString> adbPath;
    std::optional<LocalHardwareDevice> phone;
    std::optional<QString> error;
    try {
        // If getAdbPath throws, detectUsbDevice is never called, and the check fails with that
        // error.
        adbPath = co_await probes->getAdbPath();
        phone = co_await probes->detectUsbDevice();
    } catch (...) {
        error = currentErrorText();
    }
    check.stop();
    if (error)
        co_return check.failed(
            u"USB Bridge Error: "_s + *error, u"Error probing USB telephony bridge."_s);
    // Without a connected phone, the check is a warning whether or not ADB was found; adbPath only
    // chooses the message.
    if (!phone || !phone->isConnected())
        co_return check.warning(adbPath
                ? u"ADB ready; no USB phone attached"_s
                : u"Cable Standby (No USB Debugging required - use Mobile App or Bluetooth)"_s,
            u"Direct cellular calls work without USB Debugging via Bluetooth HFP or the TAVRO "
            "Mobile App."_s);
    // With no battery reading, the summary shows "Ready" in its place.
    co_return check.passed(
        u"Device Connected: %1 (%2)"_s.arg(phone->name(), phone->battery().value_or(u"Ready"_s)),
        adbPath
            ? u"ADB bridge (%1) and USB hardware link ready."_s.arg(*adbPath)
            : u"USB hardware detected via %1 (Mobile App Cloud Relay handles call control)."_s.arg(
                probes->wording().usbScanName));
}

} // namespace tavro
