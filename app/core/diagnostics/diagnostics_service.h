#pragma once

#include "core/diagnostics/diagnostics_report.h"

#include <QCoro/QCoroTask>
#include <QString>
#include <functional>
#include <memory>

namespace tavro {

class DiagnosticsProbes;

// Called before each step with the step's text and its fraction of the run (0.125 ... 1.0).
using DiagnosticsProgress = std::function<void(const QString &text, double fraction)>;

// The eight-step self-test: can this workstation place and receive calls right now, and by which
// route. The checks only look: none dials, presses a key or writes to a port. Runs are independent
// of each other; nothing survives a run.
class DiagnosticsService {
public:
    static DiagnosticsService &instance();

    // Runs the eight checks one after another and never fails: every probing error becomes that
    // check's result.
    QCoro::Task<DiagnosticsReport> runFullDiagnostics(DiagnosticsProgress onProgress = {});

    // How many checks a run makes (and results its report holds).
    static constexpr int kCheckCount = 8;

    // Tests put canned probes in place of the system's; an empty pointer restores the system's.
    void setProbes(std::shared_ptr<DiagnosticsProbes> probes);

private:
    DiagnosticsService();

    // The telephony bridge's test-mode variable is present: the checks take their fixed variants.
    static bool _isTestMode();

    QCoro::Task<DiagnosticCheckResult> _checkEnvironment();
    QCoro::Task<DiagnosticCheckResult> _checkBackendApi();
    QCoro::Task<DiagnosticCheckResult> _checkBluetoothHfp();
    QCoro::Task<DiagnosticCheckResult> _checkUsbAdb();
    QCoro::Task<DiagnosticCheckResult> _checkAudioRouting();
    QCoro::Task<DiagnosticCheckResult> _checkDialPipeline(bool cloud, bool bluetooth, bool usb);
    QCoro::Task<DiagnosticCheckResult> _checkIncomingCallEngine(
        bool cloud, bool bluetooth, bool usb);
    QCoro::Task<DiagnosticCheckResult> _checkInCallKeyevents();

    std::shared_ptr<DiagnosticsProbes> _probes;
};

} // namespace tavro
