// The console's top bar, connection card, speed dials, explanation dialog and redraw.

#include "core/bridge/local_hardware_service.h"
#include "core/bridge/platform/hardware_backend.h"
#include "core/bridge/platform/platform_wording.h"
#include "views/devices/car_android_view.h"
#include "views/devices/console_dialpad.h"
#include "views/devices/console_route_tiles.h"
#include "views/devices/console_test_strip.h"
#include "views/devices/self_test_card.h"
#include "widgets/avatar.h"
#include "widgets/card.h"
#include "widgets/device_page_kit.h"
#include "widgets/elided_label.h"
#include "widgets/icon_label.h"
#include "widgets/overlay_dialog.h"
#include "widgets/pill.h"
#include "widgets/spinner.h"
#include "widgets/theme.h"

#include <QBoxLayout>
#include <QComboBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QResizeEvent>
#include <QToolButton>

namespace tavro {

using namespace Qt::StringLiterals;

namespace {

// Each tile's fixed width and the gap between tiles; SpeedDialGrid works out its column count and
// its height from both.
constexpr int kSpeedDialTileWidth = 250;
constexpr int kSpeedDialGap = 12;

// A device counts as linked only when it was found and also reports itself connected; a phone that
// was found but is not connected does not count.
bool linked(const std::optional<LocalHardwareDevice> &device)
{
    return device && device->isConnected();
}

// Lays the speed-dial tiles out 250 pixels wide, as many to a row as fit.
class SpeedDialGrid : public QWidget {
public:
    explicit SpeedDialGrid(QWidget *parent = nullptr)
        : QWidget(parent), _grid(new QGridLayout(this))
    {
        _grid->setContentsMargins(0, 0, 0, 0);
        _grid->setSpacing(kSpeedDialGap);
        // The row count follows the width, so the grid must not hold the page at its current
        // width: it may shrink to one tile and re-flow.
        _grid->setSizeConstraint(QLayout::SetNoConstraint);
    }

    // Asks for only one tile's width, so the surrounding layout can narrow the grid to a single
    // column; the height floor is whatever _arrange last set.
    QSize minimumSizeHint() const override { return QSize(kSpeedDialTileWidth, minimumHeight()); }

    // Replaces the tiles: every widget the layout held is scheduled for deletion, then _columns is
    // reset to 0 so that _arrange places the new list even when the width has not changed.
    void setTiles(const QList<QWidget *> &tiles)
    {
        while (QLayoutItem *item = _grid->takeAt(0)) {
            if (QWidget *widget = item->widget())
                widget->deleteLater();
            delete item;
        }
        _tiles = tiles;
        _columns = 0;
        _arrange();
    }

protected:
    // Each resize counts the columns again; _arrange returns at once when the count is unchanged.
    void resizeEvent(QResizeEvent *event) override
    {
        QWidget::resizeEvent(event);
        _arrange();
    }

private:
    void _arrange()
    {
        // Counts the columns that fit with a gap between each pair; adding one gap to the width
        // pays for the missing trailing gap. At 800 px, (800 + 12) / (250 + 12) = 3; at 523 px,
        // 535 / 262 = 2; below 250 px the result is 0 and is raised to 1.
        const int columns
            = std::max(1, (width() + kSpeedDialGap) / (kSpeedDialTileWidth + kSpeedDialGap));
        // The same count as last time means the placement is already right, so no widget moves.
        if (columns == _columns)
            return;
        _columns = columns;
        // Tiles are taken out and re-added in reading order, so tile i lands at row i / columns
        // and column i % columns; with 3 columns, tile 4 goes to row 1, column 1.
        for (QWidget *tile : _tiles)
            _grid->removeWidget(tile);
        for (int i = 0; i < _tiles.size(); ++i)
            _grid->addWidget(_tiles.at(i), i / columns, i % columns, Qt::AlignLeft);
        // Only the first column past the tiles stretches. It takes the spare width, so the tiles
        // stay packed to the left. The other columns get 0, which clears any stretch left from an
        // earlier count. Only the first eight columns are set.
        for (int c = 0; c < 8; ++c)
            _grid->setColumnStretch(c, c == columns ? 1 : 0);
        // Rows round up: 6 tiles in 4 columns give (6 + 3) / 4 = 2 rows, and an empty list gives 0
        // rows.
        const int rows = (int(_tiles.size()) + columns - 1) / columns;
        // Every tile is taken to be as tall as the first one; with no tiles the height is 0.
        const int tileHeight = _tiles.isEmpty() ? 0 : _tiles.first()->sizeHint().height();
        // The minimum height is set by hand because the layout's size constraint is off. Two rows
        // of 80 px tiles need 2 * 80 + 12 = 172 px.
        setMinimumHeight(rows * tileHeight + std::max(0, rows - 1) * kSpeedDialGap);
    }

    QGridLayout *_grid;
    QList<QWidget *> _tiles;
    // Column count of the current placement; 0 means nothing is placed yet and forces the next
    // _arrange to lay out.
    int _columns = 0;
};

} // namespace

// Builds the dark top bar and keeps _topBar and _topRow. resizeEvent turns _topRow from a row into
// a column on narrow pages, and _redraw reads _topBar's width to decide whether the phone name
// shows. The heading takes all spare width (stretch 1), ahead of the audio choice and the link
// pill.
QWidget *CarAndroidView::_buildTopBar()
{
    auto *bar = new QFrame;
    bar->setObjectName(u"consoleTopBar"_s);
    bar->setStyleSheet(
        u"QFrame#consoleTopBar { background: %1; border-bottom: 1px solid %2; }"_s.arg(
            theme::css(theme::nightCard), theme::css(theme::slate800)));
    _topBar = bar;
    _topRow = new QBoxLayout(QBoxLayout::LeftToRight, bar);
    _topRow->setContentsMargins(24, 14, 24, 14);
    _topRow->setSpacing(14);
    auto *heading = new QHBoxLayout;
    heading->setSpacing(14);
    _topRow->addLayout(heading, 1);
    heading->addWidget(new IconLabel(Icon::Car, theme::color(theme::sky400), 30));
    auto *text = new QVBoxLayout;
    text->setSpacing(3);
    auto *titleRow = new QHBoxLayout;
    titleRow->setSpacing(8);
    auto *title
        = devicekit::label(u"CAR ANDROID AUTO CONSOLE"_s, u"consoleTitle"_s, 18, theme::white, 800);
    // On a narrow bar the tag is cut with an ellipsis rather than holding the whole page wide.
    auto *tag = new ElidedLabel(u"• Hands-Free Head Unit"_s);
    tag->setObjectName(u"consoleTitleTag"_s);
    tag->setStyleSheet(u"QLabel { color: %1; font-size: 13px; font-weight: 700; }"_s.arg(
        theme::css(theme::sky400)));
    titleRow->addWidget(title, 0, Qt::AlignBottom);
    titleRow->addWidget(tag, 1, Qt::AlignBottom);
    text->addLayout(titleRow);
    auto *subtitle = devicekit::label(
        u"Connected cellular SIM calling via Bluetooth Wireless & High-Speed Data Cable"_s,
        u"consoleSubtitle"_s, 12, theme::slate400, 400, true);
    text->addWidget(subtitle);
    heading->addLayout(text, 1);
    // Every word-wrapping label in the bar gets a 60 px floor, so the heading can narrow with the
    // bar without collapsing to nothing.
    for (QLabel *label : bar->findChildren<QLabel *>()) {
        if (label->wordWrap())
            label->setMinimumWidth(60);
    }

    auto *controls = new QHBoxLayout;
    controls->setSpacing(14);
    _topRow->addLayout(controls);
    _audioChoice = new QComboBox;
    _audioChoice->setObjectName(u"audioOutputChoice"_s);
    _audioChoice->setAccessibleName(u"Audio output"_s);
    // Each item shows a short name and carries the longer output description as its data. The
    // _audioOutput value set in the constructor matches the first item's data.
    _audioChoice->addItem(u"Car / PC Audio"_s, u"PC / Car Stereo Speakers & Mic"_s);
    _audioChoice->addItem(u"Phone Earpiece"_s, u"Phone Earpiece"_s);
    _audioChoice->addItem(u"BT Headset"_s, u"Bluetooth Headset"_s);
    _audioChoice->setStyleSheet(
        u"QComboBox { background: %1; color: %2; border: 1px solid %3; border-radius: 8px;"
        " padding: 6px 10px; font-size: 12px; font-weight: 600; }"
        "QComboBox:focus { border: 1px solid %4; }"
        "QComboBox QAbstractItemView { background: %1; color: %2; selection-background-color: %3; }"_s
            .arg(theme::css(theme::slate900), theme::css(theme::white), theme::css(theme::slate700),
                theme::css(theme::sky400)));
    // activated is emitted only when the user picks an item, so _audioOutput changes only through
    // the agent's own choice.
    connect(_audioChoice, &QComboBox::activated, this,
        [this](int index) { _audioOutput = _audioChoice->itemData(index).toString(); });
    controls->addWidget(_audioChoice, 0, Qt::AlignVCenter);

    auto *pillBox = new QWidget;
    auto *pillRow = new QHBoxLayout(pillBox);
    pillRow->setContentsMargins(0, 0, 0, 0);
    pillRow->setSpacing(6);
    // _redraw fills the pill and the phone name from the selected route. The 120 px cap here
    // matches the limit _redraw uses for the name's minimum width.
    _linkPill = new Pill;
    _linkPill->setObjectName(u"consoleLinkPill"_s);
    _phoneLabel = new ElidedLabel;
    _phoneLabel->setObjectName(u"consolePhoneLabel"_s);
    _phoneLabel->setMaximumWidth(120);
    _phoneLabel->setStyleSheet(u"QLabel { color: %1; font-size: 12px; font-weight: 600; }"_s.arg(
        theme::css(theme::slate300)));
    pillRow->addWidget(_linkPill);
    pillRow->addWidget(_phoneLabel);
    controls->addWidget(pillBox, 0, Qt::AlignVCenter);
    // Spare space inside the controls group goes after the pill, which keeps the audio choice and
    // the pill side by side.
    controls->addStretch(1);
    return bar;
}

// Builds the connection card: a heading with the rescan button, the explanation banner, the route
// tiles and the test strip. The route tiles and the test strip only emit choices; the handlers
// here turn those choices into state changes and runs.
QWidget *CarAndroidView::_buildConnectionCard()
{
    Card *card = devicekit::card(true, u"connectionCard"_s, 20);
    card->body()->setSpacing(14);

    auto *head = new QHBoxLayout;
    head->setSpacing(10);
    auto *titles = new QVBoxLayout;
    titles->setSpacing(3);
    titles->addWidget(devicekit::label(
        u"DEVICE CONNECTION METHOD"_s, u"connectionTitle"_s, 14, theme::white, 800));
    titles->addWidget(devicekit::label(u"Select how your mobile phone is linked to this "
                                       "workstation (Bluetooth HFP or USB Cable)"_s,
        u"connectionSubtitle"_s, 12, theme::slate400, 400, true));
    head->addLayout(titles, 1);
    auto *refresh = devicekit::iconButton(Icon::Refresh, u"Rescan Hardware (Bluetooth & USB)"_s,
        u"consoleRescanButton"_s, theme::sky400);
    // Rescan runs the same check as the timer, so a press during a running check is dropped by
    // _checkHardware's guard.
    connect(refresh, &QToolButton::clicked, this, [this] { _checkHardware(); });
    _refreshButton = refresh;
    // The spinner takes the button's place while a check runs; _redraw swaps the two according to
    // _isCheckingHardware.
    _refreshSpinner = new Spinner(nullptr, 20, theme::color(theme::sky400));
    _refreshSpinner->setObjectName(u"consoleRescanSpinner"_s);
    _refreshSpinner->hide();
    head->addWidget(refresh, 0, Qt::AlignTop);
    head->addWidget(_refreshSpinner, 0, Qt::AlignTop);
    card->body()->addLayout(head);

    auto *banner = new QFrame;
    banner->setObjectName(u"zeroAppBanner"_s);
    banner->setStyleSheet(
        u"QFrame#zeroAppBanner { background: %1; border: 1px solid %2;"
        " border-radius: 10px; }"_s.arg(theme::css(theme::withAlpha(theme::sky400, 22)),
            theme::css(theme::withAlpha(theme::sky400, 80))));
    auto *bannerRow = new QHBoxLayout(banner);
    bannerRow->setContentsMargins(14, 10, 14, 10);
    bannerRow->setSpacing(12);
    auto *bannerText = new QVBoxLayout;
    bannerText->setSpacing(3);
    // One label, so the tag wraps after the heading like a sentence on a narrow card.
    auto *bannerTitle = new QLabel(
        u"<span style=\"color:%1; font-size:12px; font-weight:800;\">ZERO PHONE APP REQUIRED</span>"
        "&nbsp;&nbsp;<span style=\"color:%2; font-size:11px; font-weight:700;\">• NATIVE "
        "CAR-AUDIO TELEPHONY</span>"_s.arg(theme::css(theme::sky400), theme::css(theme::slate300)));
    bannerTitle->setObjectName(u"zeroAppTitle"_s);
    bannerTitle->setTextFormat(Qt::RichText);
    bannerTitle->setWordWrap(true);
    bannerTitle->setMinimumWidth(40);
    // Screen readers get the plain wording, because the label's visible text is HTML markup.
    bannerTitle->setAccessibleName(u"ZERO PHONE APP REQUIRED • NATIVE CAR-AUDIO TELEPHONY"_s);
    bannerText->addWidget(bannerTitle);
    bannerText->addWidget(devicekit::label(
        u"PC microphone & speakers handle 100% of cellular calls via Bluetooth HFP 1.7 & USB "
        "Cable — No Microsoft Phone Link or companion apps needed."_s,
        u"zeroAppLine"_s, 12, theme::slate300, 400, true));
    bannerRow->addLayout(bannerText, 1);
    auto *how = devicekit::outlineButton(u"How It Works"_s, u"howItWorksButton"_s, theme::sky400);
    // The explanation dialog is built new on each press.
    connect(how, &QPushButton::clicked, this, &CarAndroidView::_showZeroAppExplanationDialog);
    bannerRow->addWidget(how, 0, Qt::AlignVCenter);
    card->body()->addWidget(banner);

    _routeTiles = new ConsoleRouteTiles;
    // A route picked by hand takes effect at once and redraws the page, but the next hardware
    // check chooses the route again from what is linked.
    connect(_routeTiles, &ConsoleRouteTiles::routeSelected, this, [this](DeviceLinkMode mode) {
        _linkMode = mode;
        _redraw();
    });
    card->body()->addWidget(_routeTiles);

    _testStrip = new ConsoleTestStrip;
    // Each test id maps to a run. SelfTest, and any id not listed, falls to the default case and
    // runs the full diagnostics.
    connect(_testStrip, &ConsoleTestStrip::testRequested, this, [this](int test) {
        switch (test) {
        case ConsoleTestStrip::BluetoothDial:
            _testHardwareDial(u"bluetooth"_s);
            break;
        case ConsoleTestStrip::UsbDial:
            _testHardwareDial(u"usb"_s);
            break;
        case ConsoleTestStrip::IncomingCall:
            _testIncomingCall();
            break;
        default:
            _runDiagnostics();
            break;
        }
    });
    card->body()->addWidget(_testStrip);
    return card;
}

// The speed-dial body starts with a spinner; _redrawSpeedDials replaces its contents once the
// leads have loaded.
QWidget *CarAndroidView::_buildSpeedDialCard()
{
    Card *card = devicekit::card(true, u"speedDialCard"_s, 20);
    card->body()->setSpacing(12);
    card->body()->addWidget(devicekit::label(
        u"CAR ANDROID SPEED DIAL & RECENT CONTACTS"_s, u"speedDialTitle"_s, 13, theme::white, 800));
    card->body()->addWidget(
        devicekit::label(u"One-tap cellular SIM dialing like on a steering wheel / car screen"_s,
            u"speedDialSubtitle"_s, 12, theme::slate400, 400, true));
    _speedDialBody = new QWidget;
    auto *body = new QVBoxLayout(_speedDialBody);
    body->setContentsMargins(0, 0, 0, 0);
    body->addWidget(new Spinner(nullptr, 22, theme::color(theme::sky400)), 0, Qt::AlignLeft);
    card->body()->addWidget(_speedDialBody);
    return card;
}

// Rebuilds the speed-dial body from scratch on each call. It shows a spinner while leads load, a
// notice when there are none, and otherwise one tile per lead in a new SpeedDialGrid.
void CarAndroidView::_redrawSpeedDials()
{
    auto *body = static_cast<QVBoxLayout *>(_speedDialBody->layout());
    // The old widgets, including the previous grid, are scheduled with deleteLater and are freed
    // once control returns to the event loop.
    while (QLayoutItem *item = body->takeAt(0)) {
        if (QWidget *widget = item->widget())
            widget->deleteLater();
        delete item;
    }
    if (_isLoadingLeads) {
        body->addWidget(new Spinner(nullptr, 22, theme::color(theme::sky400)), 0, Qt::AlignLeft);
        return;
    }
    if (_speedDialLeads.isEmpty()) {
        body->addWidget(devicekit::label(u"No assigned contacts available for speed dial."_s,
            u"speedDialEmpty"_s, 13, theme::slate400));
        return;
    }
    QList<QWidget *> tiles;
    // _loadInitialData keeps at most six leads, so there are at most six tiles.
    for (int i = 0; i < _speedDialLeads.size(); ++i) {
        const LeadModel &lead = _speedDialLeads.at(i);
        auto *tile = new QFrame;
        // Each tile gets its own object name, so its style sheet selector matches only that frame
        // and not the labels inside it. The first arg(i) fills %1, and the second call fills %2
        // and %3.
        tile->setObjectName(u"speedDial%1"_s.arg(i));
        tile->setFixedWidth(kSpeedDialTileWidth);
        tile->setStyleSheet(u"QFrame#speedDial%1 { background: %2; border: 1px solid %3;"
                            " border-radius: 12px; }"_s.arg(i)
                                .arg(theme::css(theme::slate900), theme::css(theme::slate800)));
        auto *row = new QHBoxLayout(tile);
        row->setContentsMargins(12, 10, 10, 10);
        row->setSpacing(10);
        row->addWidget(new Avatar(
            Avatar::initialOf(lead.firstName(), u"C"_s), theme::color(theme::primaryLight), 38));
        auto *text = new QVBoxLayout;
        text->setSpacing(1);
        auto *name = new ElidedLabel(lead.fullName());
        name->setObjectName(u"speedDialName"_s);
        name->setStyleSheet(u"QLabel { color: %1; font-size: 13px; font-weight: 700; }"_s.arg(
            theme::css(theme::white)));
        text->addWidget(name);
        text->addWidget(
            devicekit::label(lead.maskedPhone(), u"speedDialPhone"_s, 12, theme::slate300, 600));
        // A lead with no company is shown as an individual client.
        auto *company = new ElidedLabel(lead.company().value_or(u"Individual Client"_s));
        company->setObjectName(u"speedDialCompany"_s);
        company->setStyleSheet(
            u"QLabel { color: %1; font-size: 11px; }"_s.arg(theme::css(theme::slate500)));
        text->addWidget(company);
        row->addLayout(text, 1);
        // The call button's handler holds its own copy of the lead, so it dials the same contact
        // even after _speedDialLeads is replaced.
        auto *call = devicekit::iconButton(
            Icon::Phone, u"One-Tap Call"_s, u"speedDialCall"_s, theme::green500);
        // Not disabled while a call starts: each tap starts its own call.
        connect(call, &QToolButton::clicked, this, [this, lead] { _startCarAndroidCall(lead); });
        row->addWidget(call);
        tiles.append(tile);
    }
    // A new grid is made on every redraw; setTiles places the tiles, and its first _arrange picks
    // the column count from the grid's width at that moment.
    auto *grid = new SpeedDialGrid;
    grid->setObjectName(u"speedDialGrid"_s);
    grid->setTiles(tiles);
    body->addWidget(grid);
}

// Shows the explanation as an overlay dialog 560 px wide. open() returns at once, and the dialog
// deletes itself when either button closes it.
void CarAndroidView::_showZeroAppExplanationDialog()
{
    auto *dialog = new OverlayDialog(this, 560);
    dialog->setObjectName(u"zeroAppDialog"_s);
    QVBoxLayout *body = dialog->body();
    body->setSpacing(12);
    auto *top = new QHBoxLayout;
    auto *titles = new QVBoxLayout;
    titles->setSpacing(3);
    titles->addWidget(devicekit::label(
        u"Zero Phone App Architecture"_s, u"zeroAppDialogTitle"_s, 18, theme::slate900, 800));
    titles->addWidget(
        devicekit::label(u"Direct In-Car Bluetooth HFP 1.7 & High-Speed Cable Telephony"_s,
            u"zeroAppDialogSubtitle"_s, 12, theme::slate500, 400, true));
    top->addLayout(titles, 1);
    auto *close
        = devicekit::iconButton(Icon::Close, u"Close"_s, u"zeroAppDialogClose"_s, theme::slate500);
    connect(close, &QToolButton::clicked, dialog, &QDialog::reject);
    top->addWidget(close, 0, Qt::AlignTop);
    body->addLayout(top);
    // The first heading comes from the platform backend's wording; the other two headings are
    // fixed.
    const std::pair<QString, QString> points[] = {
        { LocalHardwareService::instance().backend()->wording().handsFreeGatewayHeading,
            u"Your PC acts as an in-car infotainment head unit. Cellular voice packets route "
            "directly to your PC microphone and speakers. No Android/iOS app or Microsoft Phone "
            "Link software is needed."_s },
        { u"2. High-Speed USB Cable & Mobile Telephony Link"_s,
            u"Connect with standard USB cable or Mobile App. Zero developer options and zero USB "
            "debugging required. Cellular dialing, answering, and audio route seamlessly."_s },
        { u"3. Zero Phone Touching & Full CRM Integration"_s,
            u"Place and receive calls, send follow-up SMS, and sync call recordings directly "
            "from this desktop console while your phone remains in your pocket or charging on "
            "your desk."_s },
    };
    for (const auto &[heading, text] : points) {
        body->addWidget(
            devicekit::label(heading, u"zeroAppPointHeading"_s, 13, theme::slate900, 700, true));
        body->addWidget(
            devicekit::label(text, u"zeroAppPointText"_s, 12, theme::slate600, 400, true));
    }
    auto *understood = devicekit::filledButton(
        u"Understand & Close"_s, u"understandCloseButton"_s, theme::primary);
    connect(understood, &QPushButton::clicked, dialog, &QDialog::accept);
    body->addWidget(understood, 0, Qt::AlignRight);
    connect(dialog, &QDialog::finished, dialog, &QObject::deleteLater);
    dialog->open();
}

// Copies every state field into the widgets and changes no state itself. The async actions, the
// resize handler and the number field all call it after each change.
void CarAndroidView::_redraw()
{
    // Top bar: the link pill for the selected route, with the phone's name on a wide bar.
    QString pillText;
    QString phone;
    bool active = false;
    // Companion mode always shows a green pill, because it needs no local link. Bluetooth shows
    // the phone's name whenever a phone was found, connected or not. USB shows a name only when
    // connected, with "Android Phone" for a device that has no name.
    switch (_linkMode) {
    case DeviceLinkMode::bluetooth:
        active = linked(_bluetoothDevice);
        pillText = active ? u"BT HFP Active"_s : u"BT Standby"_s;
        phone = _bluetoothDevice ? _bluetoothDevice->name() : u"No BT Phone"_s;
        break;
    case DeviceLinkMode::usb:
        active = linked(_usbDevice);
        pillText = active ? u"USB Cable Active"_s : u"USB Disconnected"_s;
        phone = active ? (_usbDevice->name().isEmpty() ? u"Android Phone"_s : _usbDevice->name())
                       : u"No USB"_s;
        break;
    case DeviceLinkMode::companion:
        active = true;
        pillText = u"Cloud Mode"_s;
        phone = u"Mobile"_s;
        break;
    }
    devicekit::setPill(
        _linkPill, pillText, theme::color(active ? theme::green500 : theme::amber500));
    // The label keeps the whole name and elides it to fit. The floor set next is the text width
    // plus 2 px, capped at 120, so 80 px of text gets an 82 px floor and 200 px of text gets 120.
    _phoneLabel->setFullText(phone);
    // Its own width up to the 120-pixel cut, so the bar does not squeeze it away.
    _phoneLabel->setMinimumWidth(
        std::min(_phoneLabel->fontMetrics().horizontalAdvance(phone) + 2, 120));
    // On a bar narrower than kPhoneLabelWidth the name is hidden, leaving only the pill.
    _phoneLabel->setVisible(_topBar->width() >= kPhoneLabelWidth);

    _refreshButton->setVisible(!_isCheckingHardware);
    _refreshSpinner->setVisible(_isCheckingHardware);
    _routeTiles->setState(_linkMode, _bluetoothDevice, _usbDevice);

    // The strip shows the typed number, or the spaced form of the fallback when the field is
    // empty; testNumber() dials the unspaced form.
    const QString typed = _dialpad->numberField()->text().trimmed();
    _testStrip->setTargetNumber(typed.isEmpty() ? kFallbackTestNumberShown : typed);
    _testStrip->setBusy(ConsoleTestStrip::BluetoothDial, _isTestingBluetooth);
    _testStrip->setBusy(ConsoleTestStrip::UsbDial, _isTestingUsb);
    _testStrip->setBusy(ConsoleTestStrip::IncomingCall, _isTestingIncoming);
    _testStrip->setBusy(ConsoleTestStrip::SelfTest, _isRunningDiagnostics);
    // The dialpad's call button follows _isCalling, which covers only the set-up of this view's
    // own call.
    _dialpad->setCalling(_isCalling);

    // The self-test card is given a complete state on each redraw rather than being told of single
    // changes.
    SelfTestCardState selfTest;
    selfTest.running = _isRunningDiagnostics;
    selfTest.progressText = _progressText;
    selfTest.progressValue = _progressValue;
    selfTest.report = _report;
    selfTest.showFullReport = _showFullReport;
    _selfTestCard->setState(selfTest);
}

} // namespace tavro
