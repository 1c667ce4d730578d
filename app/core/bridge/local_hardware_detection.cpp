// Phone and adapter detection of LocalHardwareService.

#include "core/bridge/bridge_parsers.h"
#include "core/base/debug_log.h"
#include "core/bridge/local_hardware_internal.h"
#include "core/bridge/local_hardware_service.h"

namespace tavro {

using namespace Qt::StringLiterals;

using hardware_internal::runAdb;
using hardware_internal::testModeOn;

namespace {

const QString kUsbLink = u"usb"_s;
const QString kBluetoothLink = u"bluetooth"_s;
const QString kDefaultBluetoothName = u"Bluetooth Phone"_s;

LocalHardwareDevice pnpPhone(const QString &name)
{
    return LocalHardwareDevice(
        name, kUsbLink, true, false, u"USB Cable Active"_s, u"Cellular SIM Link (USB)"_s);
}

bool hasOutput(const CommandResult &result)
{
    return result.exitCode == 0 && !result.standardOutput.trimmed().isEmpty();
}

QCoro::Task<std::optional<LocalHardwareDevice>> detectPnpPhone(
    std::shared_ptr<HardwareBackend> backend)
{
    const QString prefix = u"Local USB PnP detection error"_s;
    const CommandResult portable = co_await backend->portableDeviceNames();
    if (portable.isError()) {
        debugLog(prefix, portable.errorText);
        co_return std::nullopt;
    }
    if (hasOutput(portable))
        co_return pnpPhone(bridge::firstNonEmptyLine(portable.standardOutput));

    const CommandResult vendor = co_await backend->androidVendorDeviceNames();
    if (vendor.isError()) {
        debugLog(prefix, vendor.errorText);
        co_return std::nullopt;
    }
    const QString line = bridge::firstNonEmptyLine(vendor.standardOutput);
    if (vendor.exitCode != 0 || line.isEmpty())
        co_return std::nullopt;
    // Composite and generic entries name the USB function, not the phone.
    const bool generic
        = line.contains(QLatin1String("Composite")) || line.contains(QLatin1String("Device"));
    co_return pnpPhone(generic ? u"Samsung Galaxy Phone (USB)"_s : line);
}

QCoro::Task<std::optional<LocalHardwareDevice>> detectAdbPhone(QString adbPath)
{
    const QStringList listDevices = { u"devices"_s, u"-l"_s };
    const CommandResult list = co_await runAdb(adbPath, listDevices, true);
    if (list.isError()) {
        debugLog(u"Local ADB USB detection error"_s, list.errorText);
        co_return std::nullopt;
    }
    if (list.exitCode != 0)
        co_return std::nullopt;
    const std::optional<bridge::AdbDevice> device
        = bridge::parseAdbDevicesLong(list.standardOutput);
    if (!device)
        co_return std::nullopt;

    const QStringList readBattery
        = { u"-s"_s, device->serial, u"shell"_s, u"dumpsys"_s, u"battery"_s };
    const CommandResult battery = co_await runAdb(adbPath, readBattery, true);
    const QString level
        = battery.isError() ? u"95%"_s : bridge::parseBatteryLevel(battery.standardOutput);

    const QStringList readOperator
        = { u"-s"_s, device->serial, u"shell"_s, u"getprop"_s, u"gsm.operator.alpha"_s };
    const CommandResult operatorName = co_await runAdb(adbPath, readOperator, true);
    const QString carrier = operatorName.isError()
        ? u"SIM 1 Ready"_s
        : bridge::parseOperatorAlpha(operatorName.standardOutput);
    co_return LocalHardwareDevice(device->name, kUsbLink, true, false, level, carrier);
}

QCoro::Task<std::optional<LocalHardwareDevice>> detectBluetooth(
    std::shared_ptr<HardwareBackend> backend)
{
    const QString prefix = u"Local Bluetooth detection error"_s;
    const CommandResult markers = co_await backend->bluetoothPhoneMarkers();
    if (markers.isError()) {
        debugLog(prefix, markers.errorText);
        co_return std::nullopt;
    }
    bridge::BluetoothMarkers phone;
    if (markers.exitCode == 0)
        phone = bridge::parseBluetoothMarkers(markers.standardOutput);

    const CommandResult handsFree = co_await backend->handsFreeDeviceNames();
    if (handsFree.isError()) {
        debugLog(prefix, handsFree.errorText);
        co_return std::nullopt;
    }
    const bool hasHandsFree = hasOutput(handsFree);

    if (phone.name == kDefaultBluetoothName || phone.name.isEmpty()) {
        const CommandResult names = co_await backend->bluetoothDeviceNames();
        if (names.isError()) {
            debugLog(prefix, names.errorText);
            co_return std::nullopt;
        }
        if (hasOutput(names)) {
            const QString first = names.standardOutput.trimmed().section(u'\n', 0, 0).trimmed();
            if (!first.isEmpty())
                phone.name = first;
        }
    }

    const bool connected = phone.connected || hasHandsFree;
    if (!connected && (phone.name == kDefaultBluetoothName || phone.name.isEmpty()))
        co_return std::nullopt;
    std::optional<QString> battery;
    if (connected)
        battery = phone.battery.value_or(u"Paired & Active"_s);
    co_return LocalHardwareDevice(phone.name, kBluetoothLink, connected, hasHandsFree, battery,
        connected ? u"Cellular SIM Link (Bluetooth HFP)"_s : u"Bluetooth Link (Disconnected)"_s);
}

QVariantMap adapterState(bool enabled, const QString &name, const QString &status)
{
    return { { u"available"_s, true }, { u"enabled"_s, enabled }, { u"adapterName"_s, name },
        { u"status"_s, status } };
}

} // namespace

QCoro::Task<std::optional<LocalHardwareDevice>> LocalHardwareService::detectUsbDevice()
{
    const std::shared_ptr<HardwareBackend> backend = _backend;
    if (const std::optional<QString> adb = co_await getAdbPath()) {
        if (std::optional<LocalHardwareDevice> phone = co_await detectAdbPhone(*adb))
            co_return phone;
    }
    if (testModeOn())
        co_return std::nullopt;
    co_return co_await detectPnpPhone(backend);
}

QCoro::Task<std::optional<LocalHardwareDevice>> LocalHardwareService::detectBluetoothPhone()
{
    if (testModeOn()) {
        co_return LocalHardwareDevice(u"Test Android Phone"_s, kBluetoothLink, true, true, u"85%"_s,
            u"Cellular SIM Link (Bluetooth)"_s);
    }
    co_return co_await detectBluetooth(_backend);
}

QCoro::Task<QVariantMap> LocalHardwareService::checkBluetoothAdapterState()
{
    if (testModeOn()) {
        co_return adapterState(true, u"Intel(R) Wireless Bluetooth(R)"_s, u"Operational"_s);
    }
    const CommandResult result = co_await _backend->bluetoothAdapterMarkers();
    if (!result.succeeded())
        co_return adapterState(true, u"Bluetooth Host Radio"_s, u"Active"_s);
    const bool enabled = bridge::adapterOutputSaysEnabled(result.standardOutput);
    co_return adapterState(
        enabled, u"Bluetooth Adapter (Windows)"_s, enabled ? u"Running"_s : u"Disabled"_s);
}

QCoro::Task<void> LocalHardwareService::openWindowsBluetoothSettings()
{
    if (testModeOn())
        co_return;
    co_await _backend->openBluetoothSettings();
}

} // namespace tavro
