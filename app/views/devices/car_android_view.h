#pragma once

#include "core/bridge/local_hardware_device.h"
#include "core/diagnostics/diagnostics_report.h"
#include "models/lead_model.h"

#include <QList>
#include <QWidget>
#include <chrono>
#include <optional>
#include <qcorotask.h>

class QBoxLayout;
class QComboBox;
class QLabel;
class QVBoxLayout;

namespace tavro {

class ClockTimer;
class ConsoleDialpad;
class ConsoleRouteTiles;
class ConsoleTestStrip;
class ElidedLabel;
class Pill;
class SelfTestCard;
class Spinner;
class TestDialResultDialog;

// The hands-free console: how the phone is linked and which route a call takes, a dialpad, speed
// dials, one-tap hardware tests and the self-test report. Re-checks the links every 10 seconds and
// picks the route itself at each check.
class CarAndroidView : public QWidget {
    Q_OBJECT
public:
    explicit CarAndroidView(QWidget *parent = nullptr);
    ~CarAndroidView() override;

    // The body switches to two columns at this width.
    static constexpr int kTwoColumnWidth = 1080;
    // The link pill shows the phone's name from this top bar width.
    static constexpr int kPhoneLabelWidth = 1050;
    // Below this width the top bar puts its controls under the title.
    static constexpr int kTopBarRowWidth = 820;
    // The test number when the number field is empty, and how the strip shows it.
    static const QString kFallbackTestNumber;
    static const QString kFallbackTestNumberShown;

    DeviceLinkMode linkMode() const { return _linkMode; }
    bool isCalling() const { return _isCalling; }
    bool isCheckingHardware() const { return _isCheckingHardware; }
    bool isLoadingLeads() const { return _isLoadingLeads; }
    bool isRunningDiagnostics() const { return _isRunningDiagnostics; }
    bool isTestingIncoming() const { return _isTestingIncoming; }
    bool isTestingBluetooth() const { return _isTestingBluetooth; }
    bool isTestingUsb() const { return _isTestingUsb; }
    QString audioOutput() const { return _audioOutput; }
    const QList<LeadModel> &speedDialLeads() const { return _speedDialLeads; }
    const std::optional<DiagnosticsReport> &report() const { return _report; }
    bool showFullReport() const { return _showFullReport; }
    bool isTwoColumns() const { return _twoColumns; }
    bool showsPhoneLabel() const;
    TestDialResultDialog *testDialDialog() const;
    // The number the tests dial now.
    QString testNumber() const;

signals:
    // A hardware check has ended and the route was chosen.
    void hardwareChecked();
    void diagnosticsFinished();

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    QWidget *_buildTopBar();
    QWidget *_buildConnectionCard();
    QWidget *_buildSpeedDialCard();
    void _arrangeColumns();
    void _showZeroAppExplanationDialog();

    QCoro::Task<void> _loadInitialData();
    QCoro::Task<void> _checkHardware();
    QCoro::Task<void> _startCarAndroidCall(std::optional<LeadModel> targetLead);
    void _onDigitPressed(const QString &digit);
    void _backspace();
    QCoro::Task<void> _testHardwareDial(QString mode);
    void _showHardwareTestResultModal(bool success, QString message, QString mode, QString number);
    QCoro::Task<void> _testIncomingCall();
    QCoro::Task<void> _runDiagnostics();
    void _redraw();
    void _redrawSpeedDials();

    // View state.
    DeviceLinkMode _linkMode = DeviceLinkMode::bluetooth;
    bool _isCalling = false;
    bool _isCheckingHardware = false;
    QString _audioOutput;
    QList<LeadModel> _speedDialLeads;
    bool _isLoadingLeads = true;
    std::optional<LocalHardwareDevice> _bluetoothDevice;
    std::optional<LocalHardwareDevice> _usbDevice;
    bool _isRunningDiagnostics = false;
    std::optional<DiagnosticsReport> _report;
    QString _progressText;
    double _progressValue = 0;
    bool _showFullReport = true;
    bool _isTestingBluetooth = false;
    bool _isTestingUsb = false;
    bool _isTestingIncoming = false;
    bool _twoColumns = false;
    bool _speedDialsShown = false;

    ClockTimer *_hardwareTimer;
    QWidget *_topBar = nullptr;
    QBoxLayout *_topRow = nullptr;
    QComboBox *_audioChoice = nullptr;
    Pill *_linkPill = nullptr;
    ElidedLabel *_phoneLabel = nullptr;
    QWidget *_connectionCard = nullptr;
    QWidget *_refreshButton = nullptr;
    Spinner *_refreshSpinner = nullptr;
    ConsoleRouteTiles *_routeTiles = nullptr;
    ConsoleTestStrip *_testStrip = nullptr;
    ConsoleDialpad *_dialpad = nullptr;
    SelfTestCard *_selfTestCard = nullptr;
    QWidget *_speedDialCard = nullptr;
    QWidget *_speedDialBody = nullptr;
    QBoxLayout *_columns = nullptr;
    QVBoxLayout *_left = nullptr;
    QVBoxLayout *_right = nullptr;
    QWidget *_body = nullptr;
    QPointer<TestDialResultDialog> _testDialDialog;
};

} // namespace tavro
