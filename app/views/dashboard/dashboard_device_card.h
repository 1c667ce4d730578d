#pragma once

#include "core/bridge/local_hardware_device.h"
#include "models/history_entry.h"

#include <QColor>
#include <QFrame>
#include <QJsonObject>
#include <QVariantMap>
#include <optional>

class QLabel;
class QPushButton;

namespace tavro {

class IconLabel;
class Pill;

// What the dashboard knows about the phone links after its last refresh.
struct DashboardLinks {
    std::optional<LocalHardwareDevice> bluetooth;
    std::optional<LocalHardwareDevice> usb;
    std::optional<QVariantMap> adapter;
    bool mobileAppOnline = false;
    std::optional<QString> companionDeviceId;

    bool usbLinked() const { return usb && usb->isConnected(); }
    bool bluetoothLinked() const { return bluetooth && bluetooth->isConnected(); }
    bool linked() const { return usbLinked() || bluetoothLinked() || mobileAppOnline; }
    // The USB phone when linked, else the linked Bluetooth phone, else whichever record exists.
    std::optional<LocalHardwareDevice> shownDevice() const;
};

// The texts and colours of the device card, derived from the links alone.
struct DeviceCardContent {
    QString name;
    QString pillText;
    QColor pillColour;
    QString simLine;
    QString batteryLine;
    QString linkLine;
    std::optional<QString> adapterLine;
    QString buttonText;
    QColor accent;
};
DeviceCardContent deviceCardContent(const DashboardLinks &links);

// The header pill: its text and colour.
struct HeaderPillContent {
    QString text;
    QColor colour;
};
HeaderPillContent headerPillContent(const DashboardLinks &links);

// The first summary tile (calling engine): value and the line below it.
struct EngineTileContent {
    QString value;
    QString line;
    QColor colour;
};
EngineTileContent engineTileContent(const DashboardLinks &links);

// One recent call as the dashboard lists it.
struct RecentCallRow {
    enum class Kind { Outgoing, Missed, Incoming };
    QString name;
    QString maskedPhone;
    QString rawPhone;
    QString duration;
    QString label;
    Kind kind = Kind::Incoming;
    QColor colour;
};
RecentCallRow recentCallRow(const HistoryEntry &call);
// Below one second "<n>s", otherwise "<m>m <s>s".
QString callDurationText(qint64 seconds);

// The dashboard's card for the shown phone; "Manage Link" reports manageClicked().
class DashboardDeviceCard : public QFrame {
    Q_OBJECT
public:
    explicit DashboardDeviceCard(QWidget *parent = nullptr);

    void setContent(const DeviceCardContent &content);
    const DeviceCardContent &content() const { return _content; }

signals:
    void manageClicked();

private:
    DeviceCardContent _content;
    IconLabel *_icon;
    QLabel *_name;
    Pill *_pill;
    QLabel *_sim;
    QLabel *_battery;
    QLabel *_link;
    QLabel *_adapter;
    QPushButton *_button;
};

} // namespace tavro
