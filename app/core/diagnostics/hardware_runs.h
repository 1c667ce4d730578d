#pragma once

#include "core/bridge/local_hardware_device.h"
#include "core/diagnostics/diagnostics_report.h"

#include <QObject>
#include <QString>
#include <QVariantMap>
#include <optional>
#include <qcorotask.h>

namespace tavro {

// One look at the phone links: the Bluetooth phone, the USB phone and the host adapter.
struct LinkScan {
    std::optional<LocalHardwareDevice> bluetooth;
    std::optional<LocalHardwareDevice> usb;
    QVariantMap adapter;
};

// The detection and the self-test as the device pages ask for them. Each page polls on its own
// timer; a run already in flight is joined instead of starting a second one, so however many pages
// ask, at most one detection and one self-test run at a time and every asker gets the same answer.
class HardwareRuns : public QObject {
    Q_OBJECT
public:
    static HardwareRuns &instance();

    // Bluetooth detection, then USB detection, then the adapter check.
    QCoro::Task<LinkScan> scanLinks();
    // The eight-step self-test; progress goes out through selfTestProgress.
    QCoro::Task<DiagnosticsReport> runSelfTest();

    bool isScanning() const { return _scanning; }
    bool isSelfTesting() const { return _selfTesting; }
    // How many runs were started (not joined), for tests.
    int scansStarted() const { return _scansStarted; }
    int selfTestsStarted() const { return _selfTestsStarted; }
    // The latest progress of the self-test running now.
    QString progressText() const { return _progressText; }
    double progressValue() const { return _progressValue; }

signals:
    void scanFinished(const tavro::LinkScan &scan);
    void selfTestFinished(const tavro::DiagnosticsReport &report);
    void selfTestProgress(const QString &text, double fraction);

private:
    HardwareRuns() = default;
    QCoro::Task<void> _scan();
    QCoro::Task<void> _selfTest();

    bool _scanning = false;
    bool _selfTesting = false;
    int _scansStarted = 0;
    int _selfTestsStarted = 0;
    LinkScan _lastScan;
    DiagnosticsReport _lastReport;
    QString _progressText;
    double _progressValue = 0;
};

} // namespace tavro

Q_DECLARE_METATYPE(tavro::LinkScan)
