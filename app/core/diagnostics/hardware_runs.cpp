/*
 * Shares one link scan and one self-test among all callers. A public call starts the private
 * coroutine only when none is running. It then returns the stored result, or awaits the finished
 * signal that carries the same value to every joined caller.
 */
#include "core/diagnostics/hardware_runs.h"

#include "core/bridge/local_hardware_service.h"
#include "core/diagnostics/diagnostics_service.h"

#include <qcorosignal.h>

namespace tavro {

HardwareRuns &HardwareRuns::instance()
{
    // Lives until the process ends, like the services it fronts.
    static HardwareRuns *runs = new HardwareRuns;
    return *runs;
}

QCoro::Task<LinkScan> HardwareRuns::scanLinks()
{
    // _scan runs synchronously up to its first suspension. If detection completes without
    // suspending, _scanning is already false again and _lastScan holds the answer.
    if (!_scanning)
        _scan();
    // A run that finished without ever waiting has already left its answer.
    if (!_scanning)
        co_return _lastScan;
    co_return co_await qCoro(this, &HardwareRuns::scanFinished);
}

QCoro::Task<void> HardwareRuns::_scan()
{
    _scanning = true;
    ++_scansStarted;
    LocalHardwareService &hardware = LocalHardwareService::instance();
    LinkScan scan;
    scan.bluetooth = co_await hardware.detectBluetoothPhone();
    scan.usb = co_await hardware.detectUsbDevice();
    scan.adapter = co_await hardware.checkBluetoothAdapterState();
    _lastScan = scan;
    _scanning = false;
    emit scanFinished(scan);
}

QCoro::Task<DiagnosticsReport> HardwareRuns::runSelfTest()
{
    if (!_selfTesting)
        _selfTest();
    if (!_selfTesting)
        co_return _lastReport;
    co_return co_await qCoro(this, &HardwareRuns::selfTestFinished);
}

QCoro::Task<void> HardwareRuns::_selfTest()
{
    _selfTesting = true;
    ++_selfTestsStarted;
    _progressText.clear();
    // Progress is cleared when a new run starts, so pollers never see the previous run's last step
    // as current.
    _progressValue = 0;
    const DiagnosticsReport report = co_await DiagnosticsService::instance().runFullDiagnostics(
        [this](const QString &text, double fraction) {
            _progressText = text;
            _progressValue = fraction;
            emit selfTestProgress(text, fraction);
        });
    _lastReport = report;
    _selfTesting = false;
    emit selfTestFinished(report);
}

} // namespace tavro
