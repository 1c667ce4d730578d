/*
 * Runs the car console page: it builds the sections, lays them out in one or two columns by width,
 * and keeps state fields that each action sets before and after its await, with each change
 * followed by _redraw. A ClockTimer rescans the Bluetooth and USB links every 10 seconds and picks
 * the route from what is linked. Calls go through the shared CallOwner, test dials through
 * LocalHardwareService, and self-tests through HardwareRuns. Each coroutine holds a QPointer and
 * stops after an await if the view is gone.
 */
#include "views/devices/car_android_view.h"

#include "core/api/api_service.h"
#include "core/base/clock_timer.h"
#include "core/bridge/local_hardware_service.h"
#include "core/calls/call_owner.h"
#include "core/diagnostics/hardware_runs.h"
#include "views/devices/console_dialpad.h"
#include "views/devices/console_route_tiles.h"
#include "views/devices/console_test_strip.h"
#include "views/devices/self_test_card.h"
#include "views/devices/test_dial_result_dialog.h"
#include "views/navigation/navigator.h"
#include "widgets/busy_button.h"
#include "widgets/elided_label.h"
#include "widgets/pill.h"
#include "widgets/theme.h"
#include "widgets/toast.h"

#include <QBoxLayout>
#include <QComboBox>
#include <QLineEdit>
#include <QPointer>
#include <QScrollArea>
#include <QTimer>
#include <qcorotimer.h>

namespace tavro {

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

// Dialled when the number field is empty; the spaced copy below is only what the test strip
// displays.
const QString CarAndroidView::kFallbackTestNumber = u"+447700900123"_s;
const QString CarAndroidView::kFallbackTestNumberShown = u"+44 7700 900123"_s;

namespace {

// How often the hardware timer rescans the links.
constexpr std::chrono::milliseconds kCheckInterval = 10s;
// The speed dial shows at most the first six leads.
constexpr int kSpeedDialCount = 6;
// Health scores below 70 turn the self-test toast amber, so 69 shows amber and 70 shows green.
constexpr int kAmberBelow = 70;

bool linked(const std::optional<LocalHardwareDevice> &device)
{
    return device && device->isConnected();
}

// Routing fields for CallRequest::dialled: the mode name, the source tag and the carrier label.
struct Route {
    QString mode;
    QString source;
    QString carrier;
};

// Companion is handled after the switch, so any value outside the three cases also gets the
// companion route.
Route routeFor(DeviceLinkMode mode)
{
    switch (mode) {
    case DeviceLinkMode::bluetooth:
        return { u"bluetooth"_s, u"car_android_bluetooth"_s, u"Bluetooth HFP SIM"_s };
    case DeviceLinkMode::usb:
        return { u"usb"_s, u"car_android_usb_cable"_s, u"USB Tether SIM"_s };
    case DeviceLinkMode::companion:
        break;
    }
    return { u"companion"_s, u"car_android_companion_relay"_s, u"Bluetooth HFP SIM"_s };
}

// The SIM label shown on the simulated incoming call; companion and any other mode get the carrier
// VoLTE label.
QString simLabelFor(DeviceLinkMode mode)
{
    switch (mode) {
    case DeviceLinkMode::usb:
        return u"SIM 1 (USB ADB High-Speed)"_s;
    case DeviceLinkMode::bluetooth:
        return u"SIM 1 (Bluetooth HFP 1.7)"_s;
    case DeviceLinkMode::companion:
        break;
    }
    return u"SIM 1 (Carrier VoLTE)"_s;
}

} // namespace

// The starting audio output equals the first audio item's data, so the field and the combo agree
// before any pick.
CarAndroidView::CarAndroidView(QWidget *parent)
    : QWidget(parent),
      _audioOutput(u"PC / Car Stereo Speakers & Mic"_s),
      _hardwareTimer(new ClockTimer(this))
{
    setObjectName(u"carAndroidView"_s);
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet(u"tavro--CarAndroidView { background: %1; }"_s.arg(theme::css(theme::night)));

    auto *page = new QVBoxLayout(this);
    page->setContentsMargins(0, 0, 0, 0);
    page->setSpacing(0);
    page->addWidget(_buildTopBar());

    auto *scroll = new QScrollArea;
    scroll->setObjectName(u"consoleScroll"_s);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setStyleSheet(u"QScrollArea { background: transparent; border: none; }"_s);
    _body = new QWidget;
    _body->setObjectName(u"consoleBody"_s);
    _body->setStyleSheet(
        u"QWidget#consoleBody { background: %1; }"_s.arg(theme::css(theme::night)));
    auto *outer = new QVBoxLayout(_body);
    outer->setContentsMargins(24, 18, 24, 24);
    _columns = new QHBoxLayout;
    _columns->setSpacing(18);
    _left = new QVBoxLayout;
    _left->setSpacing(18);
    _right = new QVBoxLayout;
    _right->setSpacing(18);
    // The left and right columns share the width 6 to 5; _arrangeColumns resets these stretches in
    // one-column mode.
    _columns->addLayout(_left, 6);
    _columns->addLayout(_right, 5);
    outer->addLayout(_columns);
    outer->addStretch(1);

    _connectionCard = _buildConnectionCard();
    _dialpad = new ConsoleDialpad;
    _selfTestCard = new SelfTestCard;
    _speedDialCard = _buildSpeedDialCard();
    connect(_dialpad, &ConsoleDialpad::digitPressed, this, &CarAndroidView::_onDigitPressed);
    connect(_dialpad, &ConsoleDialpad::backspacePressed, this, &CarAndroidView::_backspace);
    connect(_dialpad, &ConsoleDialpad::callClicked, this,
        [this] { _startCarAndroidCall(std::nullopt); });
    // Every edit to the number redraws the page, so the test strip's target number follows the
    // field.
    connect(_dialpad->numberField(), &QLineEdit::textChanged, this, [this] { _redraw(); });
    connect(_selfTestCard, &SelfTestCard::runClicked, this, [this] { _runDiagnostics(); });
    connect(_selfTestCard, &SelfTestCard::toggleReportClicked, this, [this] {
        _showFullReport = !_showFullReport;
        _redraw();
    });
    // Progress reaches every view that listens to HardwareRuns; this view shows it only while it
    // is running or has joined a self-test.
    connect(&HardwareRuns::instance(), &HardwareRuns::selfTestProgress, this,
        [this](const QString &text, double fraction) {
            if (!_isRunningDiagnostics)
                return;
            _progressText = text;
            _progressValue = fraction;
            _redraw();
        });
    scroll->setWidget(_body);
    page->addWidget(scroll, 1);
    // At this first placement the dialpad has no parent yet, so _arrangeColumns lays the sections
    // out even if the width matches the default mode.
    _arrangeColumns();

    _hardwareTimer->setObjectName(u"consoleHardwareTimer"_s);
    _hardwareTimer->setInterval(kCheckInterval);
    connect(_hardwareTimer, &ClockTimer::timeout, this, [this] { _checkHardware(); });
    // "Connecting via Phone..." while the call owner sets the call up, not while the call runs.
    connect(CallOwner::instance(), &CallOwner::phaseChanged, this, [this](CallOwner::Phase phase) {
        if (phase != CallOwner::Phase::SettingUp && _isCalling) {
            _isCalling = false;
            _redraw();
        }
    });
    // The timer starts, the page is drawn in its loading state, the leads are fetched, and a first
    // check runs at once rather than after 10 seconds. Each coroutine returns here at its first
    // await.
    _hardwareTimer->start();
    _redraw();
    _loadInitialData();
    _checkHardware();
}

CarAndroidView::~CarAndroidView() = default;

TestDialResultDialog *CarAndroidView::testDialDialog() const
{
    return _testDialDialog;
}

// The trimmed typed number, or the unspaced fallback when the field is empty or holds only spaces.
QString CarAndroidView::testNumber() const
{
    const QString typed = _dialpad->numberField()->text().trimmed();
    return typed.isEmpty() ? kFallbackTestNumber : typed;
}

// isHidden reflects only the explicit hide from _redraw, so the result holds even while the page
// itself is not shown.
bool CarAndroidView::showsPhoneLabel() const
{
    return !_phoneLabel->isHidden();
}

// At kTopBarRowWidth and wider the top bar is a row, and below that it is a column; the columns
// and the phone label then follow the new width.
void CarAndroidView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    _topRow->setDirection(
        width() >= kTopBarRowWidth ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom);
    _arrangeColumns();
    _redraw();
}

void CarAndroidView::_arrangeColumns()
{
    // Returns early only when the mode is unchanged and the sections are already placed. The first
    // call, with the dialpad still unparented, always lays out.
    const bool two = width() >= kTwoColumnWidth;
    if (two == _twoColumns && _dialpad->parentWidget())
        return;
    _twoColumns = two;
    // Each section is taken out of both columns before being re-added, since either column may
    // hold it.
    for (QWidget *section : std::initializer_list<QWidget *> {
             _connectionCard, _dialpad, _selfTestCard, _speedDialCard }) {
        _left->removeWidget(section);
        _right->removeWidget(section);
    }
    // Clears what remains in the right column, which is the stretch added after the dialpad in
    // two-column mode.
    while (QLayoutItem *item = _right->takeAt(0))
        delete item;
    if (two) {
        _left->addWidget(_connectionCard);
        _left->addWidget(_selfTestCard);
        _left->addWidget(_speedDialCard);
        _right->addWidget(_dialpad);
        _right->addStretch(1);
        _columns->setStretch(0, 6);
        _columns->setStretch(1, 5);
    } else {
        // One column: the dialpad comes right after the connection card.
        _left->addWidget(_connectionCard);
        _left->addWidget(_dialpad);
        _left->addWidget(_selfTestCard);
        _left->addWidget(_speedDialCard);
        _columns->setStretch(0, 1);
        _columns->setStretch(1, 0);
    }
}

QCoro::Task<void> CarAndroidView::_loadInitialData()
{
    QPointer<CarAndroidView> self(this);
    // The fetched leads are cut to the first kSpeedDialCount; a shorter list is kept whole.
    const QList<LeadModel> leads = co_await ApiService::instance()->fetchLeads();
    if (!self)
        co_return;
    _speedDialLeads = leads.mid(0, kSpeedDialCount);
    _isLoadingLeads = false;
    _redrawSpeedDials();
}

QCoro::Task<void> CarAndroidView::_checkHardware()
{
    // The timer never stacks checks: a tick while one runs is skipped.
    if (_isCheckingHardware)
        co_return;
    QPointer<CarAndroidView> self(this);
    // The flag is set before the scan, so the spinner shows and any timer tick or rescan press in
    // the meantime returns at once.
    _isCheckingHardware = true;
    _redraw();
    const LinkScan scan = co_await HardwareRuns::instance().scanLinks();
    if (!self)
        co_return;
    // Both devices are taken from the scan, whether they were found or not.
    _bluetoothDevice = scan.bluetooth;
    _usbDevice = scan.usb;
    _isCheckingHardware = false;
    // The automatic choice replaces a route picked by hand at every check.
    _linkMode = linked(_bluetoothDevice) ? DeviceLinkMode::bluetooth
        : linked(_usbDevice)             ? DeviceLinkMode::usb
                                         : DeviceLinkMode::companion;
    _redraw();
    // Emitted only when a scan finishes while the view still exists.
    emit hardwareChecked();
}

void CarAndroidView::_onDigitPressed(const QString &digit)
{
    // Appending through setText raises textChanged, which redraws the test strip's number.
    _dialpad->numberField()->setText(_dialpad->numberField()->text() + digit);
}

void CarAndroidView::_backspace()
{
    QString number = _dialpad->numberField()->text();
    if (number.isEmpty())
        return;
    // Removes the last character; an empty field is left as it is.
    number.chop(1);
    _dialpad->numberField()->setText(number);
}

// Dials a speed-dial lead when one is given, and otherwise the dialpad's name and number. The
// route comes from the current link mode, and the dialpad shows calling only while this view's own
// call is being set up.
QCoro::Task<void> CarAndroidView::_startCarAndroidCall(std::optional<LeadModel> targetLead)
{
    LeadModel lead;
    if (targetLead) {
        lead = *targetLead;
    } else {
        // The dialpad's own call is under way: its button is disabled, and so is its Enter key.
        if (_isCalling)
            co_return;
        const QString name = _dialpad->nameField()->text().trimmed();
        // A dialpad call uses the typed name, or "Direct Dial" when no name was typed.
        lead = LeadModel(0, name.isEmpty() ? u"Direct Dial"_s : name,
            _dialpad->numberField()->text().trimmed(), u"new"_s, 50);
    }
    // An empty number, whether from the field or from a lead, stops here with a 4-second notice,
    // and nothing is marked as calling.
    if (lead.phone().isEmpty()) {
        Toast::show(
            this, u"Please enter a phone number to dial."_s, theme::color(theme::toastSlate), 4000);
        co_return;
    }
    QPointer<CarAndroidView> self(this);
    const Route route = routeFor(_linkMode);
    CallRequest request = CallRequest::dialled(lead, route.mode, route.source, route.carrier);
    // The phone places this call itself: an unreachable server still leaves it dialled and
    // followed.
    request.followWithoutServer = true;
    CallOwner *owner = CallOwner::instance();
    // A start while another call runs only brings that call back; the dialpad stays as it is.
    const bool ours = !owner->isBusy();
    if (ours) {
        _isCalling = true;
        _redraw();
    }
    // The phase handler set up in the constructor may clear _isCalling before this await ends; it
    // is cleared again here once startCall's task finishes.
    co_await owner->startCall(request, Navigator::of(this));
    if (!self || !ours)
        co_return;
    _isCalling = false;
    _redraw();
}

// Places a real test call through the local hardware in the given mode, reports it to the server,
// then shows the result dialog.
QCoro::Task<void> CarAndroidView::_testHardwareDial(QString mode)
{
    // A test dial places a real call on the phone: never beside a call that is live.
    if (CallOwner::instance()->isBusy()) {
        // If the live call can be brought forward, nothing else happens; otherwise an amber toast
        // asks the agent to finish it first.
        if (!CallOwner::instance()->raiseLiveCall())
            Toast::show(this, u"Finish the current call before testing the dial."_s,
                theme::color(theme::toastAmber));
        co_return;
    }
    const QString number = testNumber();
    const bool bluetooth = mode == u"bluetooth"_s;
    (bluetooth ? _isTestingBluetooth : _isTestingUsb) = true;
    _redraw();
    QPointer<CarAndroidView> self(this);
    const QVariantMap result = co_await LocalHardwareService::instance().dialHardware(mode, number);
    if (!self)
        co_return;
    // The server hears of the test too; its answer changes nothing here.
    co_await ApiService::instance()->testDeviceDial(mode, number);
    if (!self)
        co_return;
    const QVariant success = result.value(u"success"_s);
    const QString message = result.value(u"message"_s).toString();
    // Success needs a real bool true, so a string "true" or a missing key counts as failure. An
    // empty message is replaced by a default line.
    _showHardwareTestResultModal(success.typeId() == QMetaType::Bool && success.toBool(),
        message.isEmpty() ? u"Direct physical hardware dial initiated."_s : message, mode, number);
    // Both flags are cleared, whichever one was set.
    _isTestingBluetooth = false;
    _isTestingUsb = false;
    _redraw();
}

void CarAndroidView::_showHardwareTestResultModal(
    bool success, QString message, QString mode, QString number)
{
    // Only one result dialog is shown at a time: an open one is rejected first and then deletes
    // itself through its finished connection.
    if (_testDialDialog)
        _testDialDialog->reject();
    auto *dialog = new TestDialResultDialog(
        success, std::move(message), std::move(mode), std::move(number), this);
    _testDialDialog = dialog;
    connect(dialog, &QDialog::finished, dialog, &QObject::deleteLater);
    dialog->open();
}

// Simulates an incoming call through the local hardware service, using the typed name or a sample
// caller. It keeps the test strip's incoming button busy for 600 ms, then clears it.
QCoro::Task<void> CarAndroidView::_testIncomingCall()
{
    const QString name = _dialpad->nameField()->text().trimmed();
    IncomingCallEvent event;
    event.callerName = name.isEmpty() ? u"Emma Clarke"_s : name;
    event.phoneNumber = testNumber();
    event.callerDetail = u"Clarke & Co Interiors • Lead Score 85"_s;
    event.simLabel = simLabelFor(_linkMode);
    _isTestingIncoming = true;
    _redraw();
    LocalHardwareService::instance().triggerIncomingCall(event);
    QPointer<CarAndroidView> self(this);
    // A local QTimer awaited through QCoro; it lives in the coroutine's frame and goes away with
    // it.
    QTimer wait;
    wait.setSingleShot(true);
    // A coarse timer may fire up to 5 % early; the card stays busy the full 600 ms.
    wait.setTimerType(Qt::PreciseTimer);
    wait.start(600ms);
    co_await wait;
    if (!self)
        co_return;
    _isTestingIncoming = false;
    _redraw();
}

QCoro::Task<void> CarAndroidView::_runDiagnostics()
{
    // A second request while a run is under way does nothing.
    if (_isRunningDiagnostics)
        co_return;
    QPointer<CarAndroidView> self(this);
    _isRunningDiagnostics = true;
    HardwareRuns &runs = HardwareRuns::instance();
    // Joining a run already under way (the dashboard's) shows how far it has got.
    _progressValue = runs.isSelfTesting() ? runs.progressValue() : 0;
    _progressText = runs.isSelfTesting() && !runs.progressText().isEmpty()
        ? runs.progressText()
        : u"Initializing Automated Self-Test Diagnostics..."_s;
    _redraw();
    const DiagnosticsReport report = co_await runs.runSelfTest();
    if (!self)
        co_return;
    // The report is kept for the self-test card, which shows it in full or in short according to
    // _showFullReport.
    _report = report;
    _isRunningDiagnostics = false;
    _redraw();
    // The toast gives the score and the counts, for example 85% (17/20), and is amber when the
    // score is below kAmberBelow.
    Toast::show(this,
        u"✓ Self-Analysis Complete: Health Score %1% (%2/%3 checks verified)"_s
            .arg(report.healthScore())
            .arg(report.passedCount())
            .arg(report.totalChecks()),
        theme::color(report.healthScore() < kAmberBelow ? theme::toastAmber : theme::toastGreen));
    emit diagnosticsFinished();
}

} // namespace tavro
