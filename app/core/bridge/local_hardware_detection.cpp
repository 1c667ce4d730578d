// Phone and adapter detection of LocalHardwareService.

#include "core/base/debug_log.h"
#include "core/bridge/bridge_parsers.h"
#include "core/bridge/local_hardware_internal.h"
#include "core/bridge/local_hardware_service.h"

namespace tavro {

using hardware_internal::runAdb;
using hardware_internal::testModeOn;

namespace {

const QString kUsbLink = QStringLiteral("usb");
const QString kBluetoothLink = QStringLiteral("bluetooth");
const QString kDefaultBluetoothName = QStringLiteral("Bluetooth Phone");

// A USB phone found by Plug and Play: connected, without hands-free audio. The battery slot holds
// the fixed text "USB Cable Active" in place of a level.
LocalHardwareDevice pnpPhone(const QString &name)
{
    return LocalHardwareDevice(name, kUsbLink, true, false, QStringLiteral("USB Cable Active"),
        QStringLiteral("Cellular SIM Link (USB)"));
}

// True when the command exited 0 and printed something other than blanks.
bool hasOutput(const CommandResult &result)
{
    return result.exitCode == 0 && !result.standardOutput.trimmed().isEmpty();
}

// Asks two queries in order: portable device names, then Android vendor names only when the first
// printed nothing. A query that cannot be run at all ends detection with no phone and a log line.
QCoro::Task<std::optional<LocalHardwareDevice>> detectPnpPhone(
    std::shared_ptr<HardwareBackend> backend)
{
    const QString prefix = QStringLiteral("Local USB PnP detection error");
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
    // For example, a first line "USB Composite Device" contains both words and is replaced by the
    // fixed phone name.
    co_return pnpPhone(generic ? QStringLiteral("Samsung Galaxy Phone (USB)") : line);
}

// The phone is the device that parseAdbDevicesLong returns from "adb devices -l". Its battery and
// operator are then read by serial, and all three runs use the probe time limit.
QCoro::Task<std::optional<LocalHardwareDevice>> detectAdbPhone(QString adbPath)
{
    const QStringList listDevices = { QStringLiteral("devices"), QStringLiteral("-l") };
    const CommandResult list = co_await runAdb(adbPath, listDevices, true);
    if (list.isError()) {
        debugLog(QStringLiteral("Local ADB USB detection error"), list.errorText);
        co_return std::nullopt;
    }
    if (list.exitCode != 0)
        co_return std::nullopt;
    const std::optional<bridge::AdbDevice> device
        = bridge::parseAdbDevicesLong(list.standardOutput);
    if (!device)
        co_return std::nullopt;

    // "-s serial" aims the command at this device when several are attached.
    const QStringList readBattery = { QStringLiteral("-s"), device->serial, QStringLiteral("shell"),
        QStringLiteral("dumpsys"), QStringLiteral("battery") };
    const CommandResult battery = co_await runAdb(adbPath, readBattery, true);
    // Only a run that could not be started falls back to the fixed "95%". A run that ran but
    // printed nothing is left to parseBatteryLevel, and the carrier below works the same way.
    const QString level = battery.isError() ? QStringLiteral("95%")
                                            : bridge::parseBatteryLevel(battery.standardOutput);

    const QStringList readOperator = { QStringLiteral("-s"), device->serial,
        QStringLiteral("shell"), QStringLiteral("getprop"), QStringLiteral("gsm.operator.alpha") };
    const CommandResult operatorName = co_await runAdb(adbPath, readOperator, true);
    const QString carrier = operatorName.isError()
        ? QStringLiteral("SIM 1 Ready")
        : bridge::parseOperatorAlpha(operatorName.standardOutput);
    co_return LocalHardwareDevice(device->name, kUsbLink, true, false, level, carrier);
}

QCoro::Task<std::optional<LocalHardwareDevice>> detectBluetooth(
    std::shared_ptr<HardwareBackend> backend)
{
    const QString prefix = QStringLiteral("Local Bluetooth detection error");
    // Asked every few seconds: a tool that is not installed is said once, then nothing is run.
    if (const std::optional<QString> tool = backend->missingTool(HardwareFacility::Bluetooth)) {
        debugLogOnce(prefix, QStringLiteral("%1 is not installed").arg(*tool));
        co_return std::nullopt;
    }
    const CommandResult markers = co_await backend->bluetoothPhoneMarkers();
    if (markers.isError()) {
        debugLog(prefix, markers.errorText);
        co_return std::nullopt;
    }
    bridge::BluetoothMarkers phone;
    // When the markers command exits nonzero, the default-constructed markers are kept (not
    // connected, no name).
    if (markers.exitCode == 0)
        phone = bridge::parseBluetoothMarkers(markers.standardOutput);

    const CommandResult handsFree = co_await backend->handsFreeDeviceNames();
    if (handsFree.isError()) {
        debugLog(prefix, handsFree.errorText);
        co_return std::nullopt;
    }
    const bool hasHandsFree = hasOutput(handsFree);

    // A default or empty name is replaced by the first line of the Bluetooth device list, when
    // that list has one.
    if (phone.name == kDefaultBluetoothName || phone.name.isEmpty()) {
        const CommandResult names = co_await backend->bluetoothDeviceNames();
        if (names.isError()) {
            debugLog(prefix, names.errorText);
            co_return std::nullopt;
        }
        if (hasOutput(names)) {
            // The text before the first newline of the trimmed output, trimmed again.
            const QString first = names.standardOutput.trimmed().section(u'\n', 0, 0).trimmed();
            if (!first.isEmpty())
                phone.name = first;
        }
    }

    // Either the markers' own connected flag or any hands-free device output makes the phone count
    // as connected.
    const bool connected = phone.connected || hasHandsFree;
    // A disconnected phone with no real name yields nothing. A disconnected phone that has a name
    // is still returned, marked disconnected and without a battery.
    if (!connected && (phone.name == kDefaultBluetoothName || phone.name.isEmpty()))
        co_return std::nullopt;
    std::optional<QString> battery;
    // A battery is reported only for a connected phone; "Paired & Active" stands in when the
    // markers gave no level.
    if (connected)
        battery = phone.battery.value_or(QStringLiteral("Paired & Active"));
    co_return LocalHardwareDevice(phone.name, kBluetoothLink, connected, hasHandsFree, battery,
        connected ? QStringLiteral("Cellular SIM Link (Bluetooth HFP)")
                  : QStringLiteral("Bluetooth Link (Disconnected)"));
}

const QString kToolMissingStatus = QStringLiteral("Not installed");

// The map the console reads: the keys available, enabled, adapterName and status.
QVariantMap adapterState(bool available, bool enabled, const QString &name, const QString &status)
{
    return { { QStringLiteral("available"), available }, { QStringLiteral("enabled"), enabled },
        { QStringLiteral("adapterName"), name }, { QStringLiteral("status"), status } };
}

} // namespace

QCoro::Task<std::optional<LocalHardwareDevice>> LocalHardwareService::detectUsbDevice()
{
    const std::shared_ptr<HardwareBackend> backend = _backend;
    // adb is tried first; PnP detection runs only when adb is absent or finds no phone, and never
    // in test mode.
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
    // Test mode returns a fixed connected hands-free phone without running any command.
    if (testModeOn()) {
        co_return LocalHardwareDevice(QStringLiteral("Test Android Phone"), kBluetoothLink, true,
            true, QStringLiteral("85%"), QStringLiteral("Cellular SIM Link (Bluetooth)"));
    }
    co_return co_await detectBluetooth(_backend);
}

QCoro::Task<QVariantMap> LocalHardwareService::checkBluetoothAdapterState()
{
    if (testModeOn()) {
        co_return adapterState(true, true, QStringLiteral("Intel(R) Wireless Bluetooth(R)"),
            QStringLiteral("Operational"));
    }
    const std::shared_ptr<HardwareBackend> backend = _backend;
    // Where the tool is missing, nothing can be known: said as such, never as a working radio.
    if (const std::optional<QString> tool = backend->missingTool(HardwareFacility::Bluetooth)) {
        co_return adapterState(false, false,
            QStringLiteral("Bluetooth tool missing (%1)").arg(*tool), kToolMissingStatus);
    }
    const CommandResult result = co_await backend->bluetoothAdapterMarkers();
    // When the marker query does not succeed, a fixed present-and-active adapter state is returned
    // rather than an error.
    if (!result.succeeded())
        co_return adapterState(
            true, true, QStringLiteral("Bluetooth Host Radio"), QStringLiteral("Active"));
    // An explicit "AVAILABLE=false" marker in the output means no adapter, whatever else the
    // output says.
    if (result.standardOutput.contains(QLatin1String("AVAILABLE=false")))
        co_return adapterState(
            false, false, QStringLiteral("No Bluetooth adapter"), QStringLiteral("Not found"));
    const bool enabled = bridge::adapterOutputSaysEnabled(result.standardOutput);
    co_return adapterState(true, enabled, backend->wording().bluetoothAdapterName,
        enabled ? QStringLiteral("Running") : QStringLiteral("Disabled"));
}

bool LocalHardwareService::adapterUnavailable(const QVariantMap &state)
{
    // A map without "available" counts as available; only an explicit false makes it unavailable.
    return state.value(QStringLiteral("available"), true).toBool() == false;
}

bool LocalHardwareService::adapterToolMissing(const QVariantMap &state)
{
    // Matches the state built for a missing tool: unavailable, with the "Not installed" status
    // text.
    return adapterUnavailable(state) && state.value(QStringLiteral("status")) == kToolMissingStatus;
}

QCoro::Task<void> LocalHardwareService::openWindowsBluetoothSettings()
{
    if (testModeOn())
        co_return;
    co_await _backend->openBluetoothSettings();
}

} // namespace tavro
