/*
 * Turns the USB, Bluetooth and cloud link state held in DashboardLinks into plain content structs
 * for the dashboard: the device card, the header pill, the engine tile and each recent-call row.
 * The free functions hold every choice and return only values. DashboardDeviceCard lays out fixed
 * widgets once and copies a DeviceCardContent into them in setContent, so the card can be redrawn
 * whenever the links change.
 */
#include "views/dashboard/dashboard_device_card.h"

#include "core/bridge/local_hardware_service.h"
#include "models/companion_status.h"
#include "models/lead_model.h"
#include "models/shown_values.h"
#include "widgets/device_page_kit.h"
#include "widgets/icon_label.h"
#include "widgets/pill.h"
#include "widgets/shown_text.h"
#include "widgets/theme.h"

#include <QHBoxLayout>
#include <QJsonValue>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace tavro {

using namespace Qt::StringLiterals;

std::optional<LocalHardwareDevice> DashboardLinks::shownDevice() const
{
    // A linked device wins, USB before Bluetooth. With neither linked, a known USB device is shown
    // before a Bluetooth one, and the result is nullopt when neither exists.
    if (usbLinked())
        return usb;
    if (bluetoothLinked())
        return bluetooth;
    return usb ? usb : bluetooth;
}

DeviceCardContent deviceCardContent(const DashboardLinks &links)
{
    const std::optional<LocalHardwareDevice> device = links.shownDevice();
    const bool linked = links.linked();
    // Cloud-only means the phone app is online while no device is shown or the shown one is not
    // connected. In that case the name and SIM line describe the cloud relay instead of a device.
    const bool cloudOnly = links.mobileAppOnline && (!device || !device->isConnected());
    DeviceCardContent content;

    if (cloudOnly)
        content.name = links.companionDeviceId
            ? shown::line(*links.companionDeviceId, CompanionStatus::kShownIdChars)
                + u" (Cloud Link)"_s
            : u"Android Phone App"_s;
    else
        content.name = device ? device->name() : u"No Phone Linked Yet"_s;

    // The pill has three states: green when linked, red with no device at all, and amber for a
    // known device that is not linked.
    if (linked) {
        content.pillText = u"LINK CONNECTED"_s;
        content.pillColour = theme::color(theme::green500);
    } else if (!device) {
        content.pillText = u"DISCONNECTED"_s;
        content.pillColour = theme::color(theme::red500);
    } else {
        content.pillText = u"PAIRED (DISCONNECTED)"_s;
        content.pillColour = theme::color(theme::amber500);
    }

    if (cloudOnly)
        content.simLine = u"Live Cloud Relay Active (Calls, SMS & WhatsApp)"_s;
    else if (!linked)
        content.simLine = device ? u"Bluetooth Paired (Disconnected)"_s
                                 : u"Open Android Companion App on your phone"_s;
    else
        content.simLine
            = device && !device->carrier().isEmpty() ? device->carrier() : u"Cellular SIM Link"_s;

    // A battery reading needs a connected device, and a connected device without a reading shows
    // "Battery: Connected". Otherwise the line shows "Online" when the app is online, else "--".
    if (device && device->isConnected())
        content.batteryLine = u"Battery: "_s + device->battery().value_or(u"Connected"_s);
    else
        content.batteryLine = links.mobileAppOnline ? u"Online"_s : u"--"_s;

    // The link line takes the first that applies, in order: USB, Bluetooth, the online app, a
    // paired but idle device, and finally no link.
    if (links.usbLinked())
        content.linkLine = u"High-Speed USB Link"_s;
    else if (links.bluetoothLinked())
        content.linkLine = u"Bluetooth HFP Audio Link"_s;
    else if (links.mobileAppOnline)
        content.linkLine = u"Live Cloud Mobile Link"_s;
    else
        content.linkLine = device ? u"Bluetooth Paired • Ready to Connect"_s : u"No Active Link"_s;

    if (links.adapter) {
        const QVariant enabled = links.adapter->value(u"enabled"_s);
        // Only a real boolean true counts as on; a missing or non-boolean value reads as Off.
        const bool on = enabled.typeId() == QMetaType::Bool && enabled.toBool();
        content.adapterLine = on ? u"Host BT: On"_s : u"Host BT: Off"_s;
        // The check could not see Bluetooth at all: neither on nor off is true.
        if (LocalHardwareService::adapterUnavailable(*links.adapter)) {
            // When the check could not see Bluetooth, a missing tool is reported in preference to
            // a missing adapter.
            content.adapterLine = LocalHardwareService::adapterToolMissing(*links.adapter)
                ? u"Host BT: tool missing"_s
                : u"Host BT: no adapter"_s;
        }
    }

    content.buttonText = linked ? u"Manage Link"_s : u"Connect / Manage"_s;
    // The accent is sky when linked, amber for a known but unlinked device, and slate when there
    // is no device. It colours both the icon and the card border.
    content.accent = theme::color(linked ? theme::sky400
            : device                     ? theme::amber500
                                         : theme::slate500);
    return content;
}

HeaderPillContent headerPillContent(const DashboardLinks &links)
{
    const bool linked = links.linked();
    QString text;
    // The text puts the app being online first, but the colour follows only linked(). So an online
    // app without a link reads "MOBILE APP ONLINE" in amber.
    if (links.mobileAppOnline)
        text = u"MOBILE APP ONLINE"_s;
    else if (!linked)
        text = u"MOBILE APP OFFLINE"_s;
    else
        text = u"HANDS-FREE ACTIVE"_s;
    return { text, theme::color(linked ? theme::green500 : theme::amber500) };
}

EngineTileContent engineTileContent(const DashboardLinks &links)
{
    EngineTileContent tile;
    tile.colour = theme::color(links.linked() ? theme::sky400 : theme::slate500);
    // A USB or Bluetooth link takes precedence over the app being online when choosing the tile
    // text.
    if (links.mobileAppOnline && !links.usbLinked() && !links.bluetoothLinked()) {
        tile.value = u"Mobile App Online"_s;
        tile.line = u"Remote Dial, SMS, WhatsApp & Audio Sync"_s;
    } else if (!links.linked()) {
        tile.value = u"Standby (Offline)"_s;
        tile.line = u"Open Mobile APK or link via BT/USB"_s;
    } else {
        tile.value = links.usbLinked() ? u"USB Link Active"_s : u"Bluetooth Audio Active"_s;
        tile.line = u"Voice handled on PC Speakers & Mic"_s;
    }
    return tile;
}

QString callDurationText(qint64 seconds)
{
    // A length no call can have is not shown as if it were one.
    if (!shownvalue::callSeconds(seconds))
        return shownvalue::kUnknown;
    // For example 125 seconds gives "2m 5s" and 45 gives "0m 45s". A value below 1 that passes the
    // check is printed as plain seconds.
    if (seconds < 1)
        return u"%1s"_s.arg(seconds);
    return u"%1m %2s"_s.arg(seconds / 60).arg(seconds % 60);
}

RecentCallRow recentCallRow(const HistoryEntry &call)
{
    RecentCallRow row;
    // The name is masked and cut to the line length; an empty name is shown as "Contact".
    row.name = shown::line(shownvalue::maskedText(
        call.leadName.isEmpty() ? u"Contact"_s : call.leadName, shown::kLineChars));
    row.rawPhone = call.leadPhone;
    row.maskedPhone = shownvalue::maskedNumber(call.leadPhone);
    row.duration = callDurationText(call.durationSeconds);

    const QString key = call.dispositionKey();
    const QString lower = key.toLower();
    // Missed is found by a case-insensitive substring match, so "NO_ANSWER_BUSY" and "Missed" both
    // count.
    const bool missed = lower.contains(u"missed"_s) || lower.contains(u"no_answer"_s);
    row.label = missed ? u"Missed"_s : shown::line(key.toUpper(), 40);
    // Any source other than "incoming" is shown as outgoing in green, even when its label reads
    // "Missed". Only incoming calls can be Missed (red) or Incoming (sky).
    if (call.source != u"incoming"_s) {
        row.kind = RecentCallRow::Kind::Outgoing;
        row.colour = theme::color(theme::green500);
    } else if (missed) {
        row.kind = RecentCallRow::Kind::Missed;
        row.colour = theme::color(theme::red500);
    } else {
        row.kind = RecentCallRow::Kind::Incoming;
        row.colour = theme::color(theme::sky400);
    }
    return row;
}

// Every widget starts without text, so nothing meaningful is shown until setContent is called.
DashboardDeviceCard::DashboardDeviceCard(QWidget *parent)
    : QFrame(parent),
      _icon(new IconLabel(Icon::Smartphone, theme::color(theme::slate500), 34)),
      _name(devicekit::label({}, u"deviceName"_s, 18, theme::white, 800)),
      _pill(new Pill),
      _sim(devicekit::label({}, u"deviceSimLine"_s, 13, theme::slate300)),
      _battery(devicekit::label({}, u"deviceBatteryLine"_s, 12, theme::slate400, 600)),
      _link(devicekit::label({}, u"deviceLinkLine"_s, 12, theme::slate400, 600)),
      _adapter(devicekit::label({}, u"deviceAdapterLine"_s, 12, theme::slate400, 600)),
      _button(devicekit::outlineButton({}, u"manageLinkButton"_s, theme::sky400))
{
    setObjectName(u"dashboardDeviceCard"_s);
    _pill->setObjectName(u"deviceStatusPill"_s);
    _icon->setFixedSize(56, 56);
    _icon->setAlignment(Qt::AlignCenter);

    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(20, 18, 20, 18);
    row->setSpacing(16);
    row->addWidget(_icon, 0, Qt::AlignTop);

    auto *text = new QVBoxLayout;
    text->setSpacing(6);
    auto *nameRow = new QHBoxLayout;
    nameRow->setSpacing(10);
    nameRow->addWidget(_name);
    nameRow->addWidget(_pill);
    nameRow->addStretch(1);
    text->addLayout(nameRow);
    text->addWidget(_sim);
    auto *facts = new QHBoxLayout;
    facts->setSpacing(18);
    facts->addWidget(_battery);
    facts->addWidget(_link);
    facts->addWidget(_adapter);
    facts->addStretch(1);
    text->addLayout(facts);
    row->addLayout(text, 1);
    row->addWidget(_button, 0, Qt::AlignVCenter);
    // The button's click is forwarded unchanged as the card's manageClicked signal.
    connect(_button, &QPushButton::clicked, this, &DashboardDeviceCard::manageClicked);
}

void DashboardDeviceCard::setContent(const DeviceCardContent &content)
{
    _content = content;
    _name->setText(content.name);
    devicekit::setPill(_pill, content.pillText, content.pillColour);
    _sim->setText(content.simLine);
    _battery->setText(content.batteryLine);
    _link->setText(content.linkLine);
    // The adapter line is hidden when adapterLine is empty, which happens when links.adapter is
    // absent.
    _adapter->setVisible(content.adapterLine.has_value());
    _adapter->setText(content.adapterLine.value_or(QString()));
    devicekit::setButtonText(_button, content.buttonText);
    devicekit::setIconColour(_icon, content.accent);
    // The border is the accent with alpha 110, so the card frame follows the same linked, paired
    // or none state as the icon.
    devicekit::setStyle(this,
        u"tavro--DashboardDeviceCard { background: %1; border: 1px solid %2; border-radius: 14px; }"_s
            .arg(theme::css(theme::nightCard),
                theme::css(theme::withAlpha(content.accent.rgba(), 110))));
}

} // namespace tavro
