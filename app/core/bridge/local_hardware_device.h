#pragma once

#include <QMetaType>
#include <QString>
#include <optional>

namespace tavro {

struct PlatformWording;

// A phone link found by a detection. Immutable once made.
class LocalHardwareDevice {
public:
    LocalHardwareDevice() = default;
    LocalHardwareDevice(QString name, QString linkType, bool isConnected, bool hasHandsFreeAudio,
        std::optional<QString> battery, QString carrier);

    const QString &name() const { return _name; }
    const QString &linkType() const { return _linkType; }
    bool isConnected() const { return _isConnected; }
    bool hasHandsFreeAudio() const { return _hasHandsFreeAudio; }
    const std::optional<QString> &battery() const { return _battery; }
    const QString &carrier() const { return _carrier; }

    QString status() const;
    QString details() const;
    // details() with the platform's own name for a hands-free link (the record does not know
    // which back-end found it).
    QString detailsFor(const PlatformWording &words) const;

    bool operator==(const LocalHardwareDevice &other) const = default;

private:
    QString _name;
    QString _linkType;
    bool _isConnected = false;
    bool _hasHandsFreeAudio = false;
    std::optional<QString> _battery;
    QString _carrier;
};

// How a call reaches the phone; the index is stored and compared by the console.
enum class DeviceLinkMode { bluetooth = 0, usb = 1, companion = 2 };

QString deviceLinkModeName(DeviceLinkMode mode); // "bluetooth"
QString deviceLinkModeText(DeviceLinkMode mode); // "DeviceLinkMode.bluetooth"

// A call announced to the shell, which opens one incoming-call dialog per event.
struct IncomingCallEvent {
    QString callerName;
    QString phoneNumber;
    QString callerDetail;
    QString simLabel;

    bool operator==(const IncomingCallEvent &other) const = default;
};

} // namespace tavro

Q_DECLARE_METATYPE(tavro::IncomingCallEvent)
