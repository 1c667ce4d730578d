/*
 * Shows a page of phone links that switches between a loading spinner and scrolling content
 * through a two-page stacked layout. The content is built once, on the first redraw after a scan.
 * After that, every state change calls _redraw, which refreshes the adapter card, the busy
 * buttons, the account line and both link cards from the stored scan results. The scan, settings,
 * recording-sync and file-pick operations are coroutines that each follow the same order: set a
 * busy flag, redraw, await a service, check that the view still exists, then clear the flag and
 * redraw again. Each link card's body is torn down and rebuilt on every redraw, so it always
 * matches the latest scan.
 */
#include "views/devices/devices_view.h"

#include "core/api/api_service.h"
#include "core/bridge/local_hardware_service.h"
#include "core/bridge/platform/hardware_backend.h"
#include "core/diagnostics/hardware_runs.h"
#include "widgets/busy_button.h"
#include "widgets/card.h"
#include "widgets/device_page_kit.h"
#include "widgets/flow_layout.h"
#include "widgets/icon_label.h"
#include "widgets/pill.h"
#include "widgets/shown_text.h"
#include "widgets/spinner.h"
#include "widgets/theme.h"
#include "widgets/toast.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedLayout>
#include <QTimer>
#include <QVBoxLayout>
#include <qcorotimer.h>

namespace tavro {

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {

// The names of what this platform looks at (BthHFSrv and Windows Settings on Windows, BlueZ
// elsewhere), from the back-end in use.
const PlatformWording &wording()
{
    return LocalHardwareService::instance().backend()->wording();
}

// Before the first check the adapter counts as present (and disabled).
bool adapterUnavailable(const std::optional<QVariantMap> &state)
{
    return state && LocalHardwareService::adapterUnavailable(*state);
}

bool bluetoothToolMissing(const std::optional<QVariantMap> &state)
{
    // With no state yet, the tool counts as present, so the usual pairing hints are shown.
    return state && LocalHardwareService::adapterToolMissing(*state);
}

// A small rounded label with an icon in front: what a link offers.
QWidget *capabilityChip(const QString &label, Icon icon, QRgb colour)
{
    // Every chip shares this object name. The style sheet is set on the chip itself, and the ID
    // selector keeps the rounded background off the labels inside, which are QFrame subclasses as
    // well.
    auto *chip = new QFrame;
    chip->setObjectName(u"capabilityChip"_s);
    chip->setAccessibleName(label);
    // The fill is the link colour at alpha 20 and the border the same colour at alpha 70, so chips
    // stay light against the card.
    chip->setStyleSheet(u"QFrame#capabilityChip { background: %1; border: 1px solid %2;"
                        " border-radius: 12px; }"_s.arg(theme::css(theme::withAlpha(colour, 20)),
                            theme::css(theme::withAlpha(colour, 70))));
    auto *row = new QHBoxLayout(chip);
    row->setContentsMargins(8, 4, 10, 4);
    row->setSpacing(6);
    row->addWidget(new IconLabel(icon, theme::color(colour), 14));
    row->addWidget(devicekit::label(label, u"capabilityChipLabel"_s, 12, theme::slate700, 600));
    return chip;
}

// The chips wrap to the card's width: fixed columns made the two link cards wider than a
// 1000-pixel page.
QWidget *chipFlow(const QList<std::pair<QString, Icon>> &chips, QRgb colour)
{
    auto *holder = new QWidget;
    auto *layout = new FlowLayout(holder, 8);
    layout->setContentsMargins(0, 0, 0, 0);
    for (const auto &[label, icon] : chips)
        layout->addWidget(capabilityChip(label, icon, colour));
    return holder;
}

bool linked(const std::optional<LocalHardwareDevice> &device)
{
    // No scan result, or a device that reports itself as not connected, both count as unlinked.
    return device && device->isConnected();
}

} // namespace

// Page 0 of the stack is the loading spinner. The content page is added later by _redraw.
DevicesView::DevicesView(QWidget *parent) : QWidget(parent), _stack(new QStackedLayout(this))
{
    setObjectName(u"devicesView"_s);
    auto *loading = new QWidget;
    auto *loadingLayout = new QVBoxLayout(loading);
    auto *spinner = new Spinner(nullptr, 36, theme::color(theme::primary));
    spinner->setObjectName(u"devicesSpinner"_s);
    loadingLayout->addWidget(spinner, 0, Qt::AlignCenter);
    _stack->addWidget(loading);
    // The coroutine runs up to its first co_await before the constructor returns. By then
    // _isScanning is set and the loading page is current.
    _scanHardware();
}

QCoro::Task<void> DevicesView::_scanHardware()
{
    // The view can be destroyed while a coroutine is suspended. Each resume therefore checks this
    // guard before touching any member.
    QPointer<DevicesView> self(this);
    _isScanning = true;
    _redraw();
    const LinkScan scan = co_await HardwareRuns::instance().scanLinks();
    if (!self)
        co_return;
    // The new results replace the old ones wholesale, including an absent device, which clears a
    // card that showed a phone.
    _bluetoothDevice = scan.bluetooth;
    _usbDevice = scan.usb;
    _adapterState = scan.adapter;
    _isScanning = false;
    _redraw();
    emit scanned();
}

QCoro::Task<void> DevicesView::_openBluetoothPairing()
{
    QPointer<DevicesView> self(this);
    // While set, the settings button is busy and disabled, which keeps it from launching the page
    // a second time.
    _isOpeningSettings = true;
    _redraw();
    co_await LocalHardwareService::instance().openWindowsBluetoothSettings();
    if (!self)
        co_return;
    // The settings page takes a moment to come up before a rescan can see a new pairing.
    QTimer wait;
    wait.setSingleShot(true);
    wait.start(2s);
    // The timer lives in the coroutine frame, so the wait ends with the frame. If the view goes
    // away meanwhile, the guard below stops the rescan.
    co_await wait;
    if (!self)
        co_return;
    _isOpeningSettings = false;
    _redraw();
    // The rescan sets _isScanning again, so the view drops back to the loading page until the new
    // results arrive.
    _scanHardware();
}

QCoro::Task<void> DevicesView::_syncRecordingsUsb()
{
    QPointer<DevicesView> self(this);
    _isSyncing = true;
    _redraw();
    const QVariantMap result = co_await LocalHardwareService::instance().syncRecordingsFromUsb();
    if (!self)
        co_return;
    _isSyncing = false;
    _redraw();
    const QString message = result.value(u"message"_s).toString();
    const QVariant success = result.value(u"success"_s);
    // Only a real boolean true counts as success. A missing key, or a "true" string, gives the
    // amber toast instead of the green one.
    const bool done = success.typeId() == QMetaType::Bool && success.toBool();
    Toast::show(this, message.isEmpty() ? u"Recording sync complete."_s : message,
        theme::color(done ? theme::toastGreen : theme::toastAmber));
}

QCoro::Task<void> DevicesView::_importLocalAudio()
{
    QPointer<DevicesView> self(this);
    const std::optional<QString> path
        = co_await LocalHardwareService::instance().pickLocalAudioFile();
    // A cancelled picker gives no path, and nothing is shown.
    if (!self || !path)
        co_return;
    // Either separator: the picker answers with the platform's own form.
    const qsizetype cut = std::max(path->lastIndexOf(u'\\'), path->lastIndexOf(u'/'));
    // For example, "C:\Rec\call.m4a" cuts after the last backslash and gives "call.m4a". With no
    // separator at all, cut is -1 and mid(0) keeps the whole string.
    const QString name = path->mid(cut + 1);
    // Only the file name is reported. The path is not kept by this view.
    Toast::show(this, u"✓ Selected: %1. Go to Call History to assign to any call."_s.arg(name),
        theme::color(theme::toastGreen));
}

void DevicesView::_redraw()
{
    // While scanning, only the loading page is shown. This return also keeps the code below from
    // touching label pointers that stay null until _buildContent has run.
    if (_isScanning) {
        _stack->setCurrentIndex(0);
        return;
    }
    // The _build methods set the label, badge, button and link-body pointers that the rest of this
    // method and _fillLinkCard rely on.
    if (!_content) {
        _content = _buildContent();
        _stack->addWidget(_content);
    }
    _stack->setCurrentWidget(_content);

    const QString adapterName
        = _adapterState ? _adapterState->value(u"adapterName"_s).toString() : QString();
    // A missing or empty adapter name falls back to a generic title.
    _adapterName->setText(adapterName.isEmpty() ? u"Bluetooth Adapter"_s : adapterName);
    const QVariant enabled = _adapterState ? _adapterState->value(u"enabled"_s) : QVariant();
    // Without a scan state, "enabled" is an invalid QVariant, so the adapter shows as DISABLED
    // with the crossed-out icon.
    const bool operational = enabled.typeId() == QMetaType::Bool && enabled.toBool();
    const bool unavailable = adapterUnavailable(_adapterState);
    // _adapterIcon is only ever assigned the IconLabel built in _buildAdapterCard, which is what
    // makes this cast hold.
    auto *icon = static_cast<IconLabel *>(_adapterIcon);
    icon->setIcon(operational ? Icon::Bluetooth : Icon::BluetoothDisabled);
    if (unavailable) {
        // Nothing is known about the radio: said as what is missing, never as working or off.
        devicekit::setPill(_adapterBadge, _adapterState->value(u"status"_s).toString().toUpper(),
            theme::color(theme::slate500));
        devicekit::setIconColour(icon, theme::color(theme::slate500));
        // A missing Bluetooth tool gets the platform's install hint. Any other unavailability is
        // reported as no controller.
        _adapterLine->setText(bluetoothToolMissing(_adapterState)
                ? wording().bluetoothToolHint
                : u"No Bluetooth controller was found on this workstation."_s);
    } else {
        devicekit::setPill(_adapterBadge, operational ? u"OPERATIONAL"_s : u"DISABLED"_s,
            theme::color(operational ? theme::green500 : theme::red500));
        devicekit::setIconColour(
            icon, theme::color(operational ? theme::primaryLight : theme::red500));
        _adapterLine->setText(wording().bluetoothServiceLine);
    }

    // Text, busy look and enabled state all follow the same flag, so the button reads
    // "Launching..." only while it cannot be pressed.
    devicekit::setButtonText(_settingsButton,
        _isOpeningSettings ? u"Launching..."_s : wording().bluetoothSettingsButton);
    _settingsButton->setBusy(_isOpeningSettings);
    _settingsButton->setEnabled(!_isOpeningSettings);
    devicekit::setButtonText(
        _syncButton, _isSyncing ? u"Scanning Phone..."_s : u"Sync Recordings from Phone (USB)"_s);
    _syncButton->setBusy(_isSyncing);
    _syncButton->setEnabled(!_isSyncing);

    const std::optional<QJsonObject> &user = ApiService::instance()->currentUser;
    // No signed-in user, or a user without an email, reads as "Not signed in".
    const QString email = user ? user->value(u"email"_s).toString() : QString();
    _companionLine->setText(
        u"Agent Account: %1 • Secure local companion synchronization for call logs, recording "
        "reconciliation, and phone notifications."_s.arg(
            email.isEmpty() ? u"Not signed in"_s : shown::line(email)));
    // The bool doubles as the index into _linkBadges and _linkBodies: 0 is Bluetooth and 1 is USB.
    _fillLinkCard(false);
    _fillLinkCard(true);
}

void DevicesView::_fillLinkCard(bool usb)
{
    const std::optional<LocalHardwareDevice> &device = usb ? _usbDevice : _bluetoothDevice;
    const bool isLinked = linked(device);
    devicekit::setPill(_linkBadges[usb], isLinked ? u"1 Connected"_s : u"0 Connected"_s,
        theme::color(isLinked ? theme::green500 : theme::slate500));
    QVBoxLayout *body = _linkBodies[usb];
    // deleteLater keeps each old widget alive until control returns to the event loop. A button
    // whose click started this redraw is therefore not destroyed inside its own signal.
    while (QLayoutItem *item = body->takeAt(0)) {
        if (QWidget *widget = item->widget())
            widget->deleteLater();
        delete item;
    }
    const QString prefix = usb ? u"usb"_s : u"bluetooth"_s;
    // A linked phone gets its name, a carrier and battery line, and a wrapping set of capability
    // chips. The early return skips the empty-state widgets.
    if (isLinked) {
        body->addWidget(
            devicekit::label(device->name(), prefix + u"PhoneName"_s, 16, theme::slate900, 800));
        // A phone that reports no battery level shows a placeholder: for USB, "USB Tethered".
        const QString battery = device->battery().value_or(usb ? u"USB Tethered"_s : u"88%"_s);
        body->addWidget(devicekit::label(u"%1 • Battery: %2"_s.arg(device->carrier(), battery),
            prefix + u"PhoneLine"_s, 13, theme::slate500, 400, true));
        const QList<std::pair<QString, Icon>> chips = usb
            ? QList<std::pair<QString, Icon>> { { u"Sub-Millisecond Intent Dialing"_s,
                                                    Icon::Dialpad },
                  { u"Direct Telecom End-Call"_s, Icon::CallEnd },
                  { u"Zero Latency Link"_s, Icon::Usb },
                  { u"Automated Battery Telemetry"_s, Icon::Info } }
            : QList<std::pair<QString, Icon>> { { u"Hands-Free HFP Audio"_s, Icon::PhoneInTalk },
                  { u"Cellular SIM Voice"_s, Icon::Phone }, { u"AT Modem Serial"_s, Icon::Dialpad },
                  { u"Microphone & Speaker Link"_s, Icon::Mic } };
        body->addWidget(chipFlow(chips, usb ? theme::green500 : theme::primaryLight));
        return;
    }
    // An unlinked phone gets a title, a hint and a single action button.
    body->addWidget(
        devicekit::label(usb ? u"No USB Phone Detected"_s : u"No Bluetooth smartphone linked"_s,
            prefix + u"EmptyTitle"_s, 15, theme::slate700, 700));
    body->addWidget(devicekit::label(usb
            ? u"Plug in Android phone via USB cable, or connect via Bluetooth / Mobile App. No "
              "USB Debugging or Developer Mode required."_s
            : (bluetoothToolMissing(_adapterState) ? wording().bluetoothToolHint
                                                   : wording().pairSmartphoneHint),
        prefix + u"EmptyLine"_s, 13, theme::slate500, 400, true));
    auto *button = devicekit::outlineButton(
        usb ? u"Scan for USB Phone"_s : u"Pair Smartphone via Bluetooth"_s,
        prefix + u"EmptyButton"_s, usb ? theme::green600 : theme::primary);
    // The USB button only rescans. The Bluetooth button opens the system pairing page, which
    // itself ends in a rescan.
    if (usb)
        connect(button, &QPushButton::clicked, this, [this] { _scanHardware(); });
    else
        connect(button, &QPushButton::clicked, this, [this] { _openBluetoothPairing(); });
    body->addWidget(button, 0, Qt::AlignLeft);
}

QWidget *DevicesView::_buildContent()
{
    auto *scroll = new QScrollArea;
    scroll->setObjectName(u"devicesScroll"_s);
    scroll->setProperty("role", u"page"_s);
    // A resizable scroll widget makes the body follow the viewport's width. That width is what
    // lets the chip flows wrap instead of widening the page.
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto *body = new QWidget;
    body->setObjectName(u"devicesBody"_s);
    auto *column = new QVBoxLayout(body);
    column->setContentsMargins(28, 24, 28, 28);
    column->setSpacing(18);
    column->addWidget(_buildHeader());
    column->addWidget(_buildAdapterCard());
    auto *links = new QHBoxLayout;
    links->setSpacing(18);
    // Equal stretch factors split the row evenly between the Bluetooth card (false) and the USB
    // card (true).
    links->addWidget(_buildLinkCard(false), 1);
    links->addWidget(_buildLinkCard(true), 1);
    column->addLayout(links);
    column->addWidget(_buildCompanionCard());
    column->addWidget(_buildRecordingsCard());
    // The trailing stretch keeps the cards packed at the top when the page is taller than its
    // content.
    column->addStretch(1);
    scroll->setWidget(body);
    return scroll;
}

QWidget *DevicesView::_buildHeader()
{
    auto *header = new QWidget;
    auto *row = new QHBoxLayout(header);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(10);
    auto *text = new QVBoxLayout;
    text->setSpacing(4);
    text->addWidget(devicekit::label(
        u"MY DEVICES & CONNECTION HUB"_s, u"devicesTitle"_s, 22, theme::slate900, 800));
    text->addWidget(devicekit::label(u"Pair, link, and manage Android smartphones via Bluetooth, "
                                     "USB Cable, and Local Wi-Fi."_s,
        u"devicesSubtitle"_s, 13, theme::slate500, 400, true));
    row->addLayout(text, 1);
    auto *add = devicekit::filledButton(
        u"Add Bluetooth Device"_s, u"addBluetoothButton"_s, theme::primary);
    add->setIcon(IconFont::icon(Icon::Bluetooth, Qt::white, 16));
    // Pairing is reachable from here, from the adapter card and from the empty Bluetooth card. All
    // three run the same coroutine.
    connect(add, &QPushButton::clicked, this, [this] { _openBluetoothPairing(); });
    auto *rescan
        = devicekit::outlineButton(u"Rescan Hardware"_s, u"devicesRescanButton"_s, theme::slate700);
    rescan->setIcon(IconFont::icon(Icon::Refresh, theme::color(theme::slate700), 16));
    connect(rescan, &QPushButton::clicked, this, [this] { _scanHardware(); });
    row->addWidget(add, 0, Qt::AlignVCenter);
    row->addWidget(rescan, 0, Qt::AlignVCenter);
    return header;
}

QWidget *DevicesView::_buildAdapterCard()
{
    Card *card = devicekit::card(false, u"adapterCard"_s);
    auto *row = new QHBoxLayout;
    row->setSpacing(14);
    auto *icon = new IconLabel(Icon::Bluetooth, theme::color(theme::primaryLight), 30);
    icon->setObjectName(u"adapterIcon"_s);
    icon->setFixedSize(48, 48);
    icon->setAlignment(Qt::AlignCenter);
    // Kept as a plain QLabel pointer. _redraw casts it back to set the icon and its colour.
    _adapterIcon = icon;
    row->addWidget(icon);
    auto *text = new QVBoxLayout;
    text->setSpacing(4);
    auto *nameRow = new QHBoxLayout;
    nameRow->setSpacing(10);
    _adapterName = devicekit::label({}, u"adapterName"_s, 16, theme::slate900, 800);
    _adapterBadge = new Pill;
    _adapterBadge->setObjectName(u"adapterBadge"_s);
    nameRow->addWidget(_adapterName);
    nameRow->addWidget(_adapterBadge);
    nameRow->addStretch(1);
    text->addLayout(nameRow);
    _adapterLine = devicekit::label(
        wording().bluetoothServiceLine, u"adapterLine"_s, 13, theme::slate500, 400, true);
    text->addWidget(_adapterLine);
    row->addLayout(text, 1);
    _settingsButton = devicekit::busyButton(wording().bluetoothSettingsButton,
        u"windowsSettingsButton"_s, theme::infoBackground, theme::primary);
    _settingsButton->setLabelShownWhileBusy(true); // "Launching..."
    connect(_settingsButton, &QPushButton::clicked, this, [this] { _openBluetoothPairing(); });
    row->addWidget(_settingsButton, 0, Qt::AlignVCenter);
    card->body()->addLayout(row);
    return card;
}

QWidget *DevicesView::_buildLinkCard(bool usb)
{
    const QString prefix = usb ? u"usb"_s : u"bluetooth"_s;
    Card *card = devicekit::card(false, prefix + u"LinkCard"_s);
    card->body()->setSpacing(12);
    auto *heading = new QHBoxLayout;
    heading->setSpacing(8);
    heading->addWidget(new IconLabel(usb ? Icon::Usb : Icon::Bluetooth,
        theme::color(usb ? theme::green600 : theme::primary), 20));
    heading->addWidget(
        devicekit::label(usb ? u"HIGH-SPEED USB CABLE LINK"_s : u"BLUETOOTH LINKED SMARTPHONES"_s,
            prefix + u"LinkTitle"_s, 13, theme::slate700, 800));
    heading->addStretch(1);
    // The badge and body layout are stored under the bool index. The body stays empty until
    // _fillLinkCard runs on the first redraw after a scan.
    _linkBadges[usb] = new Pill;
    _linkBadges[usb]->setObjectName(prefix + u"LinkBadge"_s);
    heading->addWidget(_linkBadges[usb]);
    card->body()->addLayout(heading);
    _linkBodies[usb] = new QVBoxLayout;
    _linkBodies[usb]->setSpacing(8);
    card->body()->addLayout(_linkBodies[usb]);
    // This stretch keeps a card's contents at the top when the neighbouring card in the row is
    // taller.
    card->body()->addStretch(1);
    return card;
}

QWidget *DevicesView::_buildCompanionCard()
{
    Card *card = devicekit::card(false, u"companionCard"_s);
    card->body()->setSpacing(10);
    auto *row = new QHBoxLayout;
    row->setSpacing(14);
    auto *text = new QVBoxLayout;
    text->setSpacing(4);
    text->addWidget(devicekit::label(
        u"LOCAL WI-FI / DIRECT COMPANION LINK"_s, u"companionTitle"_s, 13, theme::slate700, 800));
    // Starts empty. _redraw writes the account line on every pass.
    _companionLine = devicekit::label({}, u"companionLine"_s, 13, theme::slate500, 400, true);
    text->addWidget(_companionLine);
    row->addLayout(text, 1);
    auto *sync
        = devicekit::outlineButton(u"Sync Hub Status"_s, u"syncHubButton"_s, theme::violet600);
    connect(sync, &QPushButton::clicked, this, [this] {
        // Only says where the companion syncs; nothing is checked or sent.
        Toast::show(this,
            u"Mobile companion auto-sync active on "_s + ApiService::instance()->baseUrl + u"/"_s,
            theme::color(theme::toastSlate), 4000);
    });
    row->addWidget(sync, 0, Qt::AlignVCenter);
    card->body()->addLayout(row);
    return card;
}

QWidget *DevicesView::_buildRecordingsCard()
{
    Card *card = devicekit::card(false, u"recordingsCard"_s);
    card->body()->setSpacing(12);
    card->body()->addWidget(devicekit::label(u"PHONE CALL RECORDINGS & AUDIO RECONCILIATION"_s,
        u"recordingsTitle"_s, 13, theme::slate700, 800));
    card->body()->addWidget(devicekit::label(
        u"Automatically capture, sync, and reconcile Samsung Galaxy / Android native call "
        "recordings with live CRM records."_s,
        u"recordingsLine"_s, 13, theme::slate500, 400, true));
    auto *buttons = new QHBoxLayout;
    buttons->setSpacing(10);
    auto *browse
        = devicekit::outlineButton(u"Browse Audio File"_s, u"browseAudioButton"_s, theme::slate700);
    browse->setIcon(IconFont::icon(Icon::AttachFile, theme::color(theme::slate700), 16));
    connect(browse, &QPushButton::clicked, this, [this] { _importLocalAudio(); });
    _syncButton = devicekit::busyButton(
        u"Sync Recordings from Phone (USB)"_s, u"syncRecordingsButton"_s, theme::green600);
    // The busy state and its label are driven from _isSyncing in _redraw, not from the click
    // itself.
    _syncButton->setLabelShownWhileBusy(true); // "Scanning Phone..."
    connect(_syncButton, &QPushButton::clicked, this, [this] { _syncRecordingsUsb(); });
    buttons->addWidget(browse);
    buttons->addWidget(_syncButton);
    buttons->addStretch(1);
    card->body()->addLayout(buttons);
    card->body()->addWidget(
        chipFlow({ { u"Samsung Galaxy Native Call Record (/sdcard/Recordings/Call)"_s, Icon::Mic },
                     { u"Mobile Companion Auto-Sync (Wi-Fi & 5G)"_s, Icon::Smartphone },
                     { u"Zero-Latency USB ADB Direct Pull"_s, Icon::Usb },
                     { u"Bluetooth & Quick Share Audio Import"_s, Icon::Bluetooth } },
            theme::violet500));
    return card;
}

} // namespace tavro
