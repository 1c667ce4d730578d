/*
 * Holds a phone link found by detection and turns it into display text. status() picks a short
 * state from the connection, link type, hands-free audio and battery. details() gives a longer
 * line per link type, and detailsFor() swaps in the platform's wording for a hands-free Bluetooth
 * link. deviceLinkModeName and deviceLinkModeText map the link-mode enum to its lowercase name and
 * to a prefixed form.
 */
#include "core/bridge/local_hardware_device.h"

#include "core/bridge/platform/platform_wording.h"

#include <QStringList>

namespace tavro {

LocalHardwareDevice::LocalHardwareDevice(QString name, QString linkType, bool isConnected,
    bool hasHandsFreeAudio, std::optional<QString> battery, QString carrier)
    : _name(std::move(name)),
      _linkType(std::move(linkType)),
      _isConnected(isConnected),
      _hasHandsFreeAudio(hasHandsFreeAudio),
      _battery(std::move(battery)),
      _carrier(std::move(carrier))
{ }

// Examples: a disconnected link gives "Offline"; a connected USB link with battery "80%" gives
// "USB Online (80%)"; a connected Bluetooth link without hands-free audio gives "Paired".
QString LocalHardwareDevice::status() const
{
    if (!_isConnected)
        return QStringLiteral("Offline");
    if (_linkType == QLatin1String("bluetooth")) {
        return _hasHandsFreeAudio ? QStringLiteral("Hands-Free Audio OK (Zero Phone Link)")
                                  : QStringLiteral("Paired");
    }
    if (!_battery)
        return QStringLiteral("USB Ready (Zero Phone Link)");
    return QStringLiteral("USB Online (%1)").arg(*_battery);
}

QString LocalHardwareDevice::detailsFor(const PlatformWording &words) const
{
    // Only a Bluetooth link with hands-free audio takes the platform's wording; every other link
    // falls back to details().
    if (_linkType == QLatin1String("bluetooth") && _hasHandsFreeAudio)
        return words.handsFreeProfileDetail;
    return details();
}

QString LocalHardwareDevice::details() const
{
    if (_linkType == QLatin1String("bluetooth")) {
        if (_hasHandsFreeAudio) {
            return QStringLiteral(
                "Native Windows Bluetooth Hands-Free Profile (PC mic & speakers handle "
                "cellular "
                "voice like Car Android - ZERO Phone Link or phone app required)");
        }
        return QStringLiteral("Bluetooth Paired (%1) - Ready for Hands-Free voice").arg(_name);
    }
    if (_linkType == QLatin1String("usb")) {
        // For example, battery "95%" and carrier "SIM 1 Ready" give "Battery: 95% • Carrier: SIM 1
        // Ready • Zero-Latency Cable Bridge …"; without a battery the first part is left out.
        QStringList parts;
        if (_battery)
            parts.append(QStringLiteral("Battery: ") + *_battery);
        parts.append(QStringLiteral("Carrier: ") + _carrier);
        parts.append(QStringLiteral(
            "Zero-Latency Cable Bridge (Direct Android Telecom - ZERO Phone Link required)"));
        return parts.join(QStringLiteral(" • "));
    }
    // Any link type other than "bluetooth" or "usb" is described as the companion relay.
    return QStringLiteral("Cloud Companion Relay (Over-The-Air)");
}

QString deviceLinkModeName(DeviceLinkMode mode)
{
    switch (mode) {
    case DeviceLinkMode::bluetooth:
        return QStringLiteral("bluetooth");
    case DeviceLinkMode::usb:
        return QStringLiteral("usb");
    case DeviceLinkMode::companion:
        return QStringLiteral("companion");
    }
    // Reached only for a value outside the three enumerators, which gives an empty name.
    return QString();
}

QString deviceLinkModeText(DeviceLinkMode mode)
{
    return QStringLiteral("DeviceLinkMode.") + deviceLinkModeName(mode);
}

} // namespace tavro
