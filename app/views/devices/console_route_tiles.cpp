/*
 * Draws the console's three call-route tiles (Bluetooth, data cable, companion app) and a status
 * panel for the selected route. Each ConsoleRouteTile fixes its title, icon and colour from its
 * mode at construction time. After that it only changes through setState(), which restyles it as
 * selected or not and ready or on standby. ConsoleRouteTiles owns one tile per mode, turns a tile
 * click into routeSelected(mode), and expects its own setState() to be called with the chosen mode
 * and both devices so the tiles and panel follow. It also switches the tiles between a row and a
 * stack as its width changes.
 */
#include "views/devices/console_route_tiles.h"

#include "core/bridge/local_hardware_service.h"
#include "core/bridge/platform/hardware_backend.h"
#include "core/bridge/platform/platform_wording.h"
#include "widgets/device_page_kit.h"
#include "widgets/icon_label.h"
#include "widgets/pill.h"
#include "widgets/theme.h"

#include <QBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>

namespace tavro {

using namespace Qt::StringLiterals;

namespace {

// At this width or more the tiles sit in one row, and below it they stack vertically.
constexpr int kSideBySideWidth = 520;
// At this width or more the tiles are 12 pixels apart, and below it 8.
constexpr int kWideGapWidth = 650;

// The fixed wording, accent colour and icon for one route; both tiles and the status panel take
// their colour from here.
struct RouteText {
    QString title;
    QString subtitle;
    QString tagline;
    QRgb colour;
    Icon icon;
};

RouteText routeText(DeviceLinkMode mode)
{
    switch (mode) {
    case DeviceLinkMode::bluetooth:
        return { u"PC App to Bluetooth"_s, u"Wireless Hands-Free HFP"_s,
            u"DIRECT HFP 1.7 • ZERO APP"_s, theme::primaryLight, Icon::Bluetooth };
    case DeviceLinkMode::usb:
        return { u"PC App to Data Cable"_s, u"High-Speed Tether / ADB"_s,
            u"DIRECT CABLE • ZERO LATENCY"_s, theme::green500, Icon::Usb };
    case DeviceLinkMode::companion:
        // Companion leaves the switch and takes the return below, which is also what any mode not
        // listed here gets.
        break;
    }
    return { u"PC App to Android App"_s, u"Mobile App Relay Link"_s, u"OVER-THE-AIR RELAY"_s,
        theme::violet500, Icon::Smartphone };
}

// A device counts as linked only when it is present and reports being connected; an absent device
// is not linked.
bool linked(const std::optional<LocalHardwareDevice> &device)
{
    return device && device->isConnected();
}

// Always yields a value: "--" when the device is not linked, otherwise its battery text, or
// "Connected" when no battery is reported.
std::optional<QString> badgeFor(const std::optional<LocalHardwareDevice> &device)
{
    if (!linked(device))
        return u"--"_s;
    return device->battery().value_or(u"Connected"_s);
}

} // namespace

ConsoleRouteTile::ConsoleRouteTile(DeviceLinkMode mode, QWidget *parent)
    : QFrame(parent),
      _mode(mode),
      _colour(routeText(mode).colour),
      _check(new IconLabel(Icon::CheckCircle, theme::color(_colour), 20)),
      _deviceLine(devicekit::label({}, u"routeDeviceLine"_s, 12, theme::slate200, 600, true)),
      _circle(new QLabel),
      _badge(new Pill),
      _readyPill(new Pill)
{
    const RouteText text = routeText(mode);
    // The object name includes the mode name so that the stylesheet selector in _apply() matches
    // this tile only.
    setObjectName(u"routeTile_"_s + deviceLinkModeName(mode));
    setAccessibleName(text.title);
    // Strong focus lets the tile be reached with Tab and activated through keyPressEvent.
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
    _check->setObjectName(u"routeCheck"_s);
    _circle->setObjectName(u"routeCircle"_s);
    _circle->setFixedSize(18, 18);
    _circle->setStyleSheet(
        u"QLabel { border: 2px solid %1; border-radius: 9px; background: transparent; }"_s.arg(
            theme::css(theme::slate600)));
    _badge->setObjectName(u"routeBadge"_s);
    _readyPill->setObjectName(u"routeReadyPill"_s);

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(14, 12, 14, 12);
    column->setSpacing(6);
    auto *top = new QHBoxLayout;
    top->setSpacing(8);
    top->addWidget(new IconLabel(text.icon, theme::color(_colour), 22));
    top->addStretch(1);
    top->addWidget(_check);
    top->addWidget(_circle);
    column->addLayout(top);
    // Everything wraps, so three tiles fit side by side down to the narrowest card that shows them
    // so.
    auto *title = devicekit::label(text.title, u"routeTitle"_s, 14, theme::white, 800, true);
    column->addWidget(title);
    column->addWidget(
        devicekit::label(text.subtitle, u"routeSubtitle"_s, 12, theme::slate400, 400, true));
    auto *device = new QHBoxLayout;
    device->setSpacing(6);
    device->addWidget(_deviceLine, 1);
    device->addWidget(_badge, 0, Qt::AlignTop);
    column->addLayout(device);
    column->addWidget(devicekit::label(text.tagline, u"routeTagline"_s, 10, _colour, 800, true));
    column->addWidget(_readyPill, 0, Qt::AlignLeft);
    // Gives the tile its first look from the current _selected and _ready values before any
    // setState() call.
    _apply();
}

// Stores the flags, shows the device line in full as a tooltip in case the label is cut short, and
// restyles the tile.
void ConsoleRouteTile::setState(
    bool selected, bool ready, const QString &deviceLine, const std::optional<QString> &badge)
{
    _selected = selected;
    _ready = ready;
    _deviceLine->setText(deviceLine);
    _deviceLine->setToolTip(deviceLine);
    // An empty optional hides the badge; the pill's text and colour change only when a badge is
    // given.
    _badge->setVisible(badge.has_value());
    if (badge)
        devicekit::setPill(_badge, *badge, theme::color(_colour));
    _apply();
}

void ConsoleRouteTile::_apply()
{
    // A ready tile shows a green "READY" pill and any other tile a grey "STANDBY" pill; a selected
    // tile shows the check mark instead of the empty circle.
    devicekit::setPill(_readyPill, _ready ? u"READY"_s : u"STANDBY"_s,
        theme::color(_ready ? theme::green500 : theme::slate500));
    _check->setVisible(_selected);
    _circle->setVisible(!_selected);
    const QString name = objectName();
    // A selected tile gets a 2-pixel border in its route colour over a tinted background (alpha
    // 38); any other tile gets a 1-pixel slate border over the dark card colour.
    devicekit::setStyle(this,
        u"QFrame#%1 { background: %2; border: %3px solid %4; border-radius: 12px; }"
        "QFrame#%1:focus { border-color: %5; }"_s.arg(name,
            theme::css(_selected ? theme::withAlpha(_colour, 38) : theme::color(theme::slate900)),
            _selected ? u"2"_s : u"1"_s, theme::css(_selected ? _colour : theme::slate700),
            theme::css(theme::white)));
}

void ConsoleRouteTile::mouseReleaseEvent(QMouseEvent *event)
{
    // Emitting only when the left button is released inside the tile lets the user cancel by
    // dragging off it before letting go.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        emit clicked();
}

void ConsoleRouteTile::keyPressEvent(QKeyEvent *event)
{
    // Return, Enter and Space act like a click; any other key goes to QFrame so normal focus
    // handling still works.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter
        || event->key() == Qt::Key_Space)
        emit clicked();
    else
        QFrame::keyPressEvent(event);
}

ConsoleRouteTiles::ConsoleRouteTiles(QWidget *parent)
    : QWidget(parent),
      _row(new QBoxLayout(QBoxLayout::LeftToRight)),
      _headline(devicekit::label({}, u"routePanelHeadline"_s, 13, theme::white, 800, true)),
      _statusPill(new Pill),
      _detail(devicekit::label({}, u"routePanelDetail"_s, 12, theme::slate400, 400, true))
{
    setObjectName(u"consoleRouteTiles"_s);
    _statusPill->setObjectName(u"routePanelPill"_s);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);
    _row->setContentsMargins(0, 0, 0, 0);
    for (DeviceLinkMode mode :
        { DeviceLinkMode::bluetooth, DeviceLinkMode::usb, DeviceLinkMode::companion }) {
        auto *tile = new ConsoleRouteTile(mode);
        // _tiles is indexed by int(mode), so a tile's slot depends on its mode value and not on
        // the order of this loop.
        _tiles[int(mode)] = tile;
        _row->addWidget(tile, 1);
        // A click only reports the mode; the tile shows as selected only after the owner calls
        // setState() with that mode.
        connect(tile, &ConsoleRouteTile::clicked, this, [this, mode] { emit routeSelected(mode); });
    }
    column->addLayout(_row);

    auto *panel = new QFrame;
    panel->setObjectName(u"routePanel"_s);
    panel->setStyleSheet(
        u"QFrame#routePanel { background: %1; border: 1px solid %2;"
        " border-radius: 10px; }"_s.arg(theme::css(theme::slate900), theme::css(theme::slate800)));
    auto *panelLayout = new QVBoxLayout(panel);
    panelLayout->setContentsMargins(14, 12, 14, 12);
    panelLayout->setSpacing(6);
    auto *headlineRow = new QHBoxLayout;
    headlineRow->setSpacing(10);
    headlineRow->addWidget(_headline, 1);
    headlineRow->addWidget(_statusPill, 0, Qt::AlignTop);
    panelLayout->addLayout(headlineRow);
    panelLayout->addWidget(_detail);
    column->addWidget(panel);
    // Sets the row's direction and spacing for the starting width; resizeEvent repeats this each
    // time the size changes.
    _arrange(width());
}

void ConsoleRouteTiles::setState(DeviceLinkMode selected,
    const std::optional<LocalHardwareDevice> &bluetooth,
    const std::optional<LocalHardwareDevice> &usb)
{
    // The Bluetooth tile shows the device name whenever a device is present, even one that is not
    // connected, whereas the USB tile below shows a name only when linked.
    _tiles[0]->setState(selected == DeviceLinkMode::bluetooth, linked(bluetooth),
        bluetooth ? bluetooth->name() : u"No Bluetooth Phone"_s, badgeFor(bluetooth));
    _tiles[1]->setState(selected == DeviceLinkMode::usb, linked(usb),
        linked(usb) ? usb->name() : u"No Data Cable Detected"_s, badgeFor(usb));
    // The companion tile is always marked ready and never shows a badge.
    _tiles[2]->setState(
        selected == DeviceLinkMode::companion, true, u"Android Companion Link"_s, std::nullopt);

    QString headline;
    QString status;
    QString detail;
    QRgb colour = routeText(selected).colour;
    switch (selected) {
    case DeviceLinkMode::bluetooth:
        headline = u"PAIRED BLUETOOTH PHONE: "_s + (bluetooth ? bluetooth->name() : u"None"_s);
        // A Bluetooth device that is present supplies its own status and platform-worded details;
        // with no device the panel shows the built-in HFP text.
        status = bluetooth ? bluetooth->status() : u"HFP Gateway OK"_s;
        detail = bluetooth
            ? bluetooth->detailsFor(LocalHardwareService::instance().backend()->wording())
            : u"Native PC Bluetooth Hands-Free Profile (PC mic & speakers act as "
              "Car Android head unit - Zero Phone Link needed)"_s;
        break;
    case DeviceLinkMode::usb:
        // Every USB panel field falls back to standby wording unless the device is linked, so a
        // cable that is present but not connected reads as not detected.
        headline = linked(usb) ? u"CONNECTED USB DEVICE: "_s + usb->name()
                               : u"NO USB DATA CABLE DETECTED"_s;
        status = linked(usb) ? usb->status() : u"Standby"_s;
        detail = linked(usb) ? usb->details()
                             : u"Connect an Android phone via USB data cable to activate "
                               "high-speed direct cable dialing"_s;
        break;
    case DeviceLinkMode::companion:
        headline = u"PC APP TO ANDROID APP RELAY"_s;
        status = u"Relay Active"_s;
        detail = u"Wireless call dispatching through Android Mobile Companion App & Cloud "
                 "Server API"_s;
        break;
    }
    _headline->setText(headline);
    devicekit::setPill(_statusPill, status, theme::color(colour));
    _detail->setText(detail);
}

bool ConsoleRouteTiles::isSideBySide() const
{
    // Reports the result of the last _arrange() call, since only that function changes the row's
    // direction.
    return _row->direction() == QBoxLayout::LeftToRight;
}

int ConsoleRouteTiles::gap() const
{
    return _row->spacing();
}

void ConsoleRouteTiles::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    _arrange(width());
}

// For example, a width of 600 gives a row with 8-pixel gaps, 700 gives a row with 12-pixel gaps,
// and 500 gives a stack with 8-pixel gaps.
void ConsoleRouteTiles::_arrange(int available)
{
    const auto direction
        = available >= kSideBySideWidth ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom;
    const int spacing = available >= kWideGapWidth ? 12 : 8;
    // Direction and spacing are set only when they differ, so resizes that keep the same
    // arrangement leave the layout alone.
    if (_row->direction() != direction)
        _row->setDirection(direction);
    if (_row->spacing() != spacing)
        _row->setSpacing(spacing);
}

} // namespace tavro
