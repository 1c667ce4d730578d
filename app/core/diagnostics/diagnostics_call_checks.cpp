// The checks of what calls need on this workstation: audio, dial routes, inbound calls, in-call
// keys.

#include "core/diagnostics/diagnostics_check_support.h"
#include "core/diagnostics/diagnostics_probes.h"
#include "core/diagnostics/diagnostics_service.h"

#include <QRegularExpression>
#include <QStringList>
#include <algorithm>
#include <optional>

// The service is never destroyed (see DiagnosticsService::instance()), so its coroutines need no
// lifetime guard.

namespace tavro {

using namespace Qt::StringLiterals;
using namespace diagnostics_internal;

// Runs the audio check: Test Mode passes without probing. Otherwise the back-end first names a
// missing tool, and only if none is missing are the endpoint names listed. A caught error outranks
// a missing tool, which outranks an empty listing. For example, the lines "Speakers", "Headset
// Hands-Free AG Audio" and "Mic" give "3 active audio endpoint(s) detected (HFP Ready)", with
// those three names as the detail.
QCoro::Task<DiagnosticCheckResult> DiagnosticsService::_checkAudioRouting()
{
    CheckRecorder check(u"In-Car / PC Hands-Free Audio Subsystem"_s, u"Audio"_s);
    if (_isTestMode())
        co_return check.passed(u"Test Mode: Audio endpoint subsystem ready"_s,
            u"Simulated test audio validation completed."_s);
    // A local copy of the shared pointer keeps the probes alive across the awaits below, even if
    // the service's member is replaced meanwhile.
    const std::shared_ptr<DiagnosticsProbes> probes = _probes;
    const PlatformWording words = probes->wording();
    CommandResult listing;
    std::optional<QString> missing;
    std::optional<QString> error;
    try {
        missing = probes->missingTool(HardwareFacility::Audio);
        if (!missing) {
            listing = co_await probes->audioEndpointNames();
            // An error that carries no text still gets readable wording, so the failed result
            // never ends in an empty reason.
            if (listing.isError())
                error = listing.errorText.isEmpty() ? u"the audio query could not run"_s
                                                    : listing.errorText;
        }
    } catch (...) {
        error = currentErrorText();
    }
    // Stopped before any text is built, so the duration covers the probing alone.
    check.stop();
    if (error)
        co_return check.failed(
            u"Audio subsystem query error: "_s + *error, words.audioQueryErrorDetail);
    // A check the platform cannot make is skipped with its reason; it is not a broken workstation.
    if (missing)
        co_return check.warning(
            u"Audio check skipped: %1 is not installed"_s.arg(*missing), words.audioToolHint);
    const QStringList endpoints = nonEmptyTrimmedLines(listing.standardOutput);
    // A non-zero exit or a listing of only blank lines is a warning rather than a failure: the
    // query ran but found nothing usable.
    if (listing.exitCode != 0 || endpoints.isEmpty())
        co_return check.warning(words.noAudioEndpointsMessage,
            u"Check speaker/microphone connections or Bluetooth Hands-Free Audio Gateway."_s);
    // Matched case-insensitively on the lowered name; it only adds the HFP suffix and never
    // changes the outcome.
    const bool handsFree = std::any_of(endpoints.cbegin(), endpoints.cend(),
        [](const QString &name) { return name.toLower().contains(u"hands-free"_s); });
    QString message = u"%1 active audio endpoint(s) detected"_s.arg(endpoints.size());
    if (handsFree)
        message += u" (HFP Ready)"_s;
    co_return check.passed(message, u"Endpoints: "_s + endpoints.mid(0, 3).join(u", "_s));
}

// Runs the dial route check: cloud counts as a route only while signed in, and the route list is
// built before the Test Mode shortcut. The result is always passed, warning only when no route
// exists and no COM port was counted. For example, cloud on but signed out, Bluetooth and USB off,
// and "PORTS=2" give "Ready via 2 COM port(s)" with no warning.
QCoro::Task<DiagnosticCheckResult> DiagnosticsService::_checkDialPipeline(
    bool cloud, bool bluetooth, bool usb)
{
    CheckRecorder check(u"Direct Cellular SIM Dial Intent Pipeline"_s, u"Dialer"_s);
    const std::shared_ptr<DiagnosticsProbes> probes = _probes;
    bool signedIn = false;
    try {
        // A sign-in probe that throws counts as signed out.
        signedIn = probes->isSignedIn();
    } catch (...) { }
    const bool cloudRelay = cloud && signedIn;
    QStringList routes;
    if (cloudRelay)
        routes.append(u"Cloud Mobile Relay"_s);
    if (bluetooth)
        routes.append(u"Bluetooth HFP"_s);
    if (usb)
        routes.append(u"USB ADB Bridge"_s);

    if (_isTestMode()) {
        check.stop();
        co_return check.passed(
            u"Test Mode: Hardware dial pipeline ready"_s, u"Simulated pipeline probe passed."_s);
    }

    bool telHandler = false;
    int portCount = 0;
    try {
        const CommandResult markers = co_await probes->dialPipelineMarkers();
        if (!markers.isError()) {
            const QString &output = markers.standardOutput;
            // Only "True" or "true" after the marker counts; any other spelling reads as no
            // handler.
            telHandler = output.contains(u"TEL=True"_s) || output.contains(u"TEL=true"_s);
            static const QRegularExpression ports(u"PORTS=(\\d+)"_s);
            const QRegularExpressionMatch match = ports.match(output);
            if (match.hasMatch())
                portCount = match.captured(1).toInt(); // 0 when it overflows
        }
    } catch (...) {
        telHandler = false;
        portCount = 0;
    }
    check.stop();

    // Named routes take precedence over ports in the message: Bluetooth on with 2 ports reads
    // "Ready via Bluetooth HFP", and the ports show only in the detail.
    const bool ready = !routes.isEmpty() || portCount >= 1;
    QString message = u"No active dial route (sign in or connect phone)"_s;
    if (ready)
        message = u"Ready via "_s
            + (routes.isEmpty() ? u"%1 COM port(s)"_s.arg(portCount) : routes.join(u" + "_s));
    const QString detail
        = u"Authenticated Cloud Relay: %1 • Bluetooth HFP: %2 • USB Link: %3 • "
          "Serial COM Ports: %4 • tel: Handler: %5"_s.arg(yesNo(cloudRelay), yesNo(bluetooth),
              yesNo(usb), QString::number(portCount), telHandler ? u"Registered"_s : u"Absent"_s);
    co_return check.result(true, !ready, message, detail);
}

// Runs the inbound check: paused notification sync is a warning whatever the transport. Otherwise
// the check passes, warning only outside Test Mode when no transport is connected. For example,
// sync on, no listener and USB on give "awaiting DesktopShell" with transport "Connected" and no
// warning.
QCoro::Task<DiagnosticCheckResult> DiagnosticsService::_checkIncomingCallEngine(
    bool cloud, bool bluetooth, bool usb)
{
    CheckRecorder check(u"Incoming Call Reception & Heads-Up HUD"_s, u"Inbound Call"_s);
    const std::shared_ptr<DiagnosticsProbes> probes = _probes;
    // Unreadable switches count as off: the agent is told to look rather than reassured.
    bool syncEnabled = false;
    bool listening = false;
    bool signedIn = false;
    try {
        syncEnabled = probes->notificationSyncEnabled();
        listening = probes->hasIncomingCallListener();
        // The three reads share one guard, so a throw from an earlier one leaves the later ones at
        // false as well.
        signedIn = probes->isSignedIn();
    } catch (...) { }
    const bool connected = bluetooth || usb || (cloud && signedIn);
    check.stop();
    if (!syncEnabled)
        co_return check.warning(u"Incoming notification sync paused by privacy toggle"_s,
            u"Re-enable User Privacy & Notification Consent in Notification Center to receive "
            "inbound popups."_s);
    co_return check.result(true, !_isTestMode() && !connected,
        listening ? u"Inbound HUD listener active (Sync enabled)"_s
                  : u"Inbound HUD stream ready (Sync enabled, awaiting DesktopShell)"_s,
        u"Stream Listener Attached: %1 • Notification Sync: Enabled • Active Transport: %2"_s.arg(
            yesNo(listening), connected ? u"Connected"_s : u"Standby"_s));
}

// Runs the in-call key check: each probe has its own guard, and the serial count is skipped in
// Test Mode. The check passes when the key function or an adb path exists and never warns. For
// example, no key function but an adb path gives "ADB keyevent control ready", passed.
QCoro::Task<DiagnosticCheckResult> DiagnosticsService::_checkInCallKeyevents()
{
    CheckRecorder check(u"In-Call Controls & Keyevent Transmission"_s, u"Telephony Control"_s);
    const bool testMode = _isTestMode();
    const std::shared_ptr<DiagnosticsProbes> probes = _probes;
    const PlatformWording words = probes->wording();
    // Each probe on its own: one that fails reads as "absent" and the others still count.
    std::optional<QString> adbPath;
    try {
        adbPath = co_await probes->getAdbPath();
    } catch (...) {
        adbPath.reset();
    }
    bool keyFunction = false;
    try {
        keyFunction = probes->isKeybdEventAvailable();
    } catch (...) {
        keyFunction = false;
    }
    int portCount = 0;
    if (!testMode) {
        try {
            const CommandResult count = co_await probes->serialPortCount();
            if (!count.isError())
                portCount = std::max(count.standardOutput.trimmed().toInt(), 0);
        } catch (...) {
            portCount = 0;
        }
    }
    check.stop();

    // Test Mode passes even when the key function is unavailable; only the wording says so.
    if (testMode)
        co_return check.passed(u"%1 %2 (Test Mode)"_s.arg(words.keyBridgeName,
                                   keyFunction ? u"verified"_s : u"unavailable"_s),
            words.keyTestModeDetail);

    QString message = u"No local keyevent bridge available"_s;
    if (keyFunction)
        message = words.keyBridgeName + u" ready"_s + (adbPath ? u" + ADB CLI"_s : QString());
    else if (adbPath)
        message = u"ADB keyevent control ready"_s;
    const QString detail = u"%1: %2 • ADB Path: %3 • Serial AT Ports: %4"_s.arg(
        words.keyFunctionLabel, keyFunction ? words.keyFunctionFound : words.keyFunctionMissing,
        adbPath.value_or(u"Not installed"_s), QString::number(portCount));
    co_return check.result(keyFunction || adbPath.has_value(), false, message, detail);
}

} // namespace tavro
