#include "core/bridge/local_hardware_device.h"

#include <QStringList>

namespace tavro {

using namespace Qt::StringLiterals;

LocalHardwareDevice::LocalHardwareDevice(QString name, QString linkType, bool isConnected,
    bool hasHandsFreeAudio, std::optional<QString> battery, QString carrier)
    : _name(std::move(name)),
      _linkType(std::move(linkType)),
      _isConnected(isConnected),
      _hasHandsFreeAudio(hasHandsFreeAudio),
      _battery(std::move(battery)),
      _carrier(std::move(carrier))
{ }

QString LocalHardwareDevice::status() const
{
    if (!_isConnected)
        return u"Offline"_s;
    if (_linkType == QLatin1String("bluetooth")) {
        return _hasHandsFreeAudio ? u"Hands-Free Audio OK (Zero Phone Link)"_s : u"Paired"_s;
    }
    if (!_battery)
        return u"USB Ready (Zero Phone Link)"_s;
    return u"USB Online (%1)"_s.arg(*_battery);
}

QString LocalHardwareDevice::details() const
{
    if (_linkType == QLatin1String("bluetooth")) {
        if (_hasHandsFreeAudio) {
            return u"Native Windows Bluetooth Hands-Free Profile (PC mic & speakers handle "
                   u"cellular "
                   "voice like Car Android - ZERO Phone Link or phone app required)"_s;
        }
        return u"Bluetooth Paired (%1) - Ready for Hands-Free voice"_s.arg(_name);
    }
    if (_linkType == QLatin1String("usb")) {
        QStringList parts;
        if (_battery)
            parts.append(u"Battery: "_s + *_battery);
        parts.append(u"Carrier: "_s + _carrier);
        parts.append(
            u"Zero-Latency Cable Bridge (Direct Android Telecom - ZERO Phone Link required)"_s);
        return parts.join(u" • "_s);
    }
    return u"Cloud Companion Relay (Over-The-Air)"_s;
}

QString deviceLinkModeName(DeviceLinkMode mode)
{
    switch (mode) {
    case DeviceLinkMode::bluetooth:
        return u"bluetooth"_s;
    case DeviceLinkMode::usb:
        return u"usb"_s;
    case DeviceLinkMode::companion:
        return u"companion"_s;
    }
    return QString();
}

QString deviceLinkModeText(DeviceLinkMode mode)
{
    return u"DeviceLinkMode."_s + deviceLinkModeName(mode);
}

} // namespace tavro
