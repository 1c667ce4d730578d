/*
 * Answers the bridge's hardware questions on Linux, in the same text shape the Windows scripts
 * use. Answers are an exit code plus one name per line or KEY=value markers, built with
 * CommandResult::fromText. bluetoothctl supplies paired phones and adapter state, sysfs supplies
 * USB phones by vendor id, pactl lists audio endpoints, and xdg-mime reports the tel handler. AT
 * commands go out through QSerialPort. While incoming calls are watched, a HandsFreeListener holds
 * the named ports open, and writeAtCommand writes through those held ports rather than opening
 * them again.
 */
#include "core/bridge/platform/posix_tools.h"

#include "core/bridge/bridge_parsers.h"
#include "core/bridge/file_picker.h"
#include "core/bridge/platform/hands_free_listener.h"

#include <QCoro/QCoroTimer>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QRegularExpression>
#include <QSerialPort>
#include <QSerialPortInfo>
#include <QStandardPaths>
#include <chrono>

namespace tavro {

namespace {

// The same name is what missingTool reports for the Bluetooth facility, so the probe and the
// missing-tool check cannot drift apart.
const QString kBluetoothctl = QStringLiteral("bluetoothctl");
// After a flush the write sleeps kSettleMs, then waits up to kWriteTimeoutMs for bytes still
// queued. A port with bytes left after that counts as not written.
constexpr int kSettleMs = 60;
constexpr int kWriteTimeoutMs = 250;

bool isExecutableFile(const QString &path)
{
    const QFileInfo info(path);
    return info.isFile() && info.isExecutable();
}

QCoro::Task<CommandResult> bluetoothctl(QStringList arguments)
{
    co_return co_await CommandRunner::create()->run(
        kBluetoothctl, arguments, CommandRunner::probeOptions());
}

// The paired devices with what `bluetoothctl info` tells about each; stops at the first error.
struct PairedDevices {
    CommandResult listing;
    QList<bridge::BluetoothctlInfo> infos;
};

// Runs "devices <filter>" once, then "info <address>" for each listed device. An info result that
// isError replaces the listing and ends the walk, and callers check only the listing. A non-zero
// info exit just skips that device. When info gives no name, the name from the listing is used.
QCoro::Task<PairedDevices> pairedDevices(QString filter)
{
    PairedDevices paired;
    const QStringList listDevices = { QStringLiteral("devices"), filter };
    paired.listing = co_await bluetoothctl(listDevices);
    if (!paired.listing.succeeded())
        co_return paired;
    for (const bridge::BluetoothctlDevice &device :
        bridge::parseBluetoothctlDevices(paired.listing.standardOutput)) {
        const QStringList readInfo = { QStringLiteral("info"), device.address };
        const CommandResult info = co_await bluetoothctl(readInfo);
        if (info.isError()) {
            paired.listing = info;
            co_return paired;
        }
        if (info.exitCode != 0)
            continue;
        bridge::BluetoothctlInfo parsed = bridge::parseBluetoothctlInfo(info.standardOutput);
        if (parsed.name.isEmpty())
            parsed.name = device.name;
        paired.infos.append(parsed);
    }
    co_return paired;
}

// Reads at most 256 bytes and trims them. A file that cannot be opened gives an empty string, so
// the vendor comparison fails instead of stopping the scan.
QString readSmallFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    return QString::fromUtf8(file.read(256)).trimmed();
}

// Writes one AT line through a port already held open, as the opening path does.
QCoro::Task<bool> writeThroughHeld(QPointer<QSerialPort> port, QByteArray line)
{
    if (port->write(line) != line.size())
        co_return false;
    port->flush();
    co_await QCoro::sleepFor(std::chrono::milliseconds(kSettleMs));
    if (!port)
        co_return false;
    // The QPointer is checked again after the sleep because the listener may have dropped and
    // deleted the port meanwhile. Success means no bytes are left queued.
    if (port->bytesToWrite() > 0)
        port->waitForBytesWritten(kWriteTimeoutMs);
    co_return port && port->bytesToWrite() == 0;
}

} // namespace

PosixTools::PosixTools() = default;

PosixTools::~PosixTools() = default;

std::optional<QString> PosixTools::missingTool(HardwareFacility facility) const
{
    const QString tool
        = facility == HardwareFacility::Bluetooth ? kBluetoothctl : QStringLiteral("pactl");
    // Found on PATH means nothing is reported. Otherwise the bare tool name is returned for the
    // screens to show.
    if (QStandardPaths::findExecutable(tool).isEmpty())
        return tool;
    return std::nullopt;
}

// ANDROID_HOME comes first when it is set. For example, /opt/sdk gives
// /opt/sdk/platform-tools/adb. The home-folder SDK path is always added second.
QStringList PosixTools::sdkAdbCandidates()
{
    QStringList candidates;
    const QString androidHome = qEnvironmentVariable("ANDROID_HOME");
    if (!androidHome.isEmpty())
        candidates.append(QDir(androidHome).absoluteFilePath(QStringLiteral("platform-tools/adb")));
    candidates.append(QDir::homePath() + QStringLiteral("/Android/Sdk/platform-tools/adb"));
    return candidates;
}

// The SDK candidates are tried before PATH. The first path that is an executable regular file wins
// and is returned as an absolute path.
QCoro::Task<std::optional<QString>> PosixTools::locateAdb()
{
    for (const QString &candidate : sdkAdbCandidates()) {
        if (isExecutableFile(candidate))
            co_return QFileInfo(candidate).absoluteFilePath();
    }
    const QString onPath = QStandardPaths::findExecutable(QStringLiteral("adb"));
    if (!onPath.isEmpty() && isExecutableFile(onPath))
        co_return QFileInfo(onPath).absoluteFilePath();
    co_return std::nullopt;
}

QCoro::Task<CommandResult> PosixTools::portableDeviceNames()
{
    // Linux has no portable-device class of its own; the vendor-id scan finds the phones.
    co_return CommandResult::fromText(1, QString());
}

// Walks <sysfs root>/bus/usb/devices in name order. Interface folders have no idVendor file, so
// they read as empty and never match the list. The name is manufacturer and product joined by a
// space and trimmed, falling back to "USB Device <vendor>". Exit code 1 means no matching device.
QCoro::Task<CommandResult> PosixTools::androidVendorDeviceNames()
{
    static const QStringList vendors { QStringLiteral("04e8"), QStringLiteral("18d1"),
        QStringLiteral("2717"), QStringLiteral("2a70"), QStringLiteral("2d95"),
        QStringLiteral("22d9"), QStringLiteral("0bb4"), QStringLiteral("12d1"),
        QStringLiteral("22b8"), QStringLiteral("1004"), QStringLiteral("0e8d") };
    QStringList names;
    const QDir devices(_sysfsRoot + QStringLiteral("/bus/usb/devices"));
    for (const QString &entry : devices.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name)) {
        const QString base = devices.absoluteFilePath(entry);
        const QString vendor = readSmallFile(base + QStringLiteral("/idVendor")).toLower();
        if (!vendors.contains(vendor))
            continue;
        const QString manufacturer = readSmallFile(base + QStringLiteral("/manufacturer"));
        const QString product = readSmallFile(base + QStringLiteral("/product"));
        const QString name = QStringList { manufacturer, product }.join(u' ').trimmed();
        names.append(name.isEmpty() ? QStringLiteral("USB Device %1").arg(vendor) : name);
    }
    co_return CommandResult::fromText(names.isEmpty() ? 1 : 0, names.join(u'\n'));
}

// The first paired device is remembered, but a connected one replaces it and ends the search. For
// example, A (disconnected) then B (connected) gives B. DEV_BATTERY is left empty when no
// percentage is known. No paired device still answers exit 0 with DEV_NOT_FOUND.
QCoro::Task<CommandResult> PosixTools::bluetoothPhoneMarkers()
{
    const PairedDevices paired = co_await pairedDevices(QStringLiteral("Paired"));
    if (!paired.listing.succeeded())
        co_return paired.listing;
    std::optional<bridge::BluetoothctlInfo> chosen;
    for (const bridge::BluetoothctlInfo &info : paired.infos) {
        if (!info.paired)
            continue;
        if (!chosen)
            chosen = info;
        if (info.connected) {
            chosen = info;
            break;
        }
    }
    if (!chosen)
        co_return CommandResult::fromText(0, QStringLiteral("DEV_NOT_FOUND\n"));
    QStringList lines;
    lines << QStringLiteral("DEV_NAME=") + chosen->name
          << QStringLiteral("DEV_STATUS=")
            + (chosen->connected ? QStringLiteral("Connected") : QStringLiteral("Disconnected"))
          << QStringLiteral("DEV_BATTERY=")
            + (chosen->batteryPercent ? QString::number(*chosen->batteryPercent) : QString())
          << QStringLiteral("DEV_PAIRED=True");
    co_return CommandResult::fromText(0, lines.join(u'\n') + u'\n');
}

// Lists only devices that are both connected and hands-free. When none qualify, the answer is exit
// 0 with empty output rather than a failure.
QCoro::Task<CommandResult> PosixTools::handsFreeDeviceNames()
{
    const PairedDevices connected = co_await pairedDevices(QStringLiteral("Connected"));
    if (!connected.listing.succeeded())
        co_return connected.listing;
    QStringList names;
    for (const bridge::BluetoothctlInfo &info : connected.infos) {
        if (info.connected && info.handsFree)
            names.append(info.name);
    }
    co_return CommandResult::fromText(0, names.join(u'\n'));
}

// Unnamed devices are dropped, as is any name containing one of the listed words. The match is a
// case-sensitive substring, so "Generic Headset" is dropped but "generic headset" is kept.
QCoro::Task<CommandResult> PosixTools::bluetoothDeviceNames()
{
    static const QRegularExpression stackParts(QStringLiteral(
        "Adapter|Radio|Enumerator|Protocol|Generic|Service|Transport|Intel|Realtek"));
    const QStringList listDevices = { QStringLiteral("devices"), QStringLiteral("Paired") };
    const CommandResult listing = co_await bluetoothctl(listDevices);
    if (!listing.succeeded())
        co_return listing;
    QStringList names;
    for (const bridge::BluetoothctlDevice &device :
        bridge::parseBluetoothctlDevices(listing.standardOutput)) {
        if (!device.name.isEmpty() && !stackParts.match(device.name).hasMatch())
            names.append(device.name);
    }
    co_return CommandResult::fromText(0, names.join(u'\n'));
}

// A show result that isError is passed back unchanged. No controller with exit 0, or the "No
// default controller" text, answers AVAILABLE=false. Any other non-zero exit, or no controller
// without that text, gives exit 1 and empty output. Otherwise the answer is AVAILABLE=true with
// the powered state and the name, defaulting to "Generic Bluetooth Adapter".
QCoro::Task<CommandResult> PosixTools::bluetoothAdapterMarkers()
{
    const QStringList showController = { QStringLiteral("show") };
    const CommandResult show = co_await bluetoothctl(showController);
    if (show.isError())
        co_return show;
    const bridge::BluetoothctlController controller
        = bridge::parseBluetoothctlShow(show.standardOutput);
    // bluetoothctl answers, but there is no controller: an honest "none", not an unknown state.
    const bool noController = show.exitCode == 0
        || show.standardOutput.contains(QLatin1String("No default controller available"));
    if (!controller.present && noController)
        co_return CommandResult::fromText(0, QStringLiteral("AVAILABLE=false\nENABLED=False\n"));
    if (show.exitCode != 0 || !controller.present)
        co_return CommandResult::fromText(1, QString());
    co_return CommandResult::fromText(0,
        QStringLiteral("AVAILABLE=true\nENABLED=%1\nNAME=%2\n")
            .arg(controller.powered ? QStringLiteral("True") : QStringLiteral("False"),
                controller.name.isEmpty() ? QStringLiteral("Generic Bluetooth Adapter")
                                          : controller.name));
}

QCoro::Task<void> PosixTools::openBluetoothSettings()
{
    // The settings tools stay open until the user closes them, so nobody waits for them.
    const QList<QPair<QString, QStringList>> tools {
        { QStringLiteral("gnome-control-center"), { QStringLiteral("bluetooth") } },
        { QStringLiteral("systemsettings"), { QStringLiteral("kcm_bluetooth") } },
        { QStringLiteral("blueman-manager"), {} },
    };
    // The tools are tried in list order; the first one found on PATH that starts detached ends the
    // search. If none start, nothing happens and no error is reported.
    for (const auto &[tool, arguments] : tools) {
        const QString path = QStandardPaths::findExecutable(tool);
        if (!path.isEmpty() && CommandRunner::create()->startDetached(path, arguments))
            co_return;
    }
}

// Duplicates and empty names are dropped while order is kept: named ports first, then, only when
// _systemPorts is set, Qt's port list and /dev/rfcomm*. QDir::System is needed because device
// nodes are not regular files. writeAtCommand tries ports in this order.
QStringList PosixTools::serialPortCandidates() const
{
    QStringList ports;
    const auto add = [&ports](const QString &port) {
        if (!port.isEmpty() && !ports.contains(port))
            ports.append(port);
    };
    for (const QString &port : namedSerialPorts())
        add(port);
    if (_systemPorts) {
        for (const QSerialPortInfo &info : QSerialPortInfo::availablePorts())
            add(info.systemLocation());
        const QDir dev(QStringLiteral("/dev"));
        for (const QString &name :
            dev.entryList({ QStringLiteral("rfcomm*") }, QDir::System, QDir::Name))
            add(dev.absoluteFilePath(name));
    }
    return ports;
}

// _extraPorts come first. Then the environment variable is split on the platform list separator
// (':' on Linux), and each part is trimmed and added once. For example, "/dev/rfcomm0:
// /dev/rfcomm0" adds a single entry.
QStringList PosixTools::namedSerialPorts() const
{
    QStringList ports = _extraPorts;
    const QString named = qEnvironmentVariable(kExtraPortsVariable);
    for (const QString &port : named.split(QDir::listSeparator(), Qt::SkipEmptyParts)) {
        const QString trimmed = port.trimmed();
        if (!trimmed.isEmpty() && !ports.contains(trimmed))
            ports.append(trimmed);
    }
    return ports;
}

// Only explicitly named ports are listened on, never discovered system ports. Assigning a new
// listener destroys any previous one, which closes its ports. The answer is false when no port is
// named or onRing is empty.
bool PosixTools::watchIncomingCalls(RingHandler onRing)
{
    const QStringList ports = namedSerialPorts();
    if (ports.isEmpty() || !onRing)
        return false;
    _listener = std::make_unique<HandsFreeListener>(
        ports, [onRing](const bridge::CallerId &caller) { onRing(caller.number, caller.name); });
    return true;
}

void PosixTools::stopWatchingIncomingCalls()
{
    // The listener's destructor closes and deletes every port it holds.
    _listener.reset();
}

// Input that reduces to nothing sends nothing. One deadline, the probe timeout, covers every port
// and rate. It is checked only before each fresh open, so a write through a held port is not cut
// short by it.
QCoro::Task<bool> PosixTools::writeAtCommand(QString command)
{
    const QByteArray bytes = bridge::reduceToAtCharacters(command).toLatin1();
    if (bytes.isEmpty())
        co_return false;
    const QByteArray line = bytes + '\r';
    const QDeadlineTimer deadline(CommandRunner::probeTimeoutMs());
    const QStringList ports = serialPortCandidates();
    const QList<qint32> rates { 115200, 9600 };
    for (const QString &name : ports) {
        if (_listener) {
            // A port the listener holds is written through as it is, with no rate changes. If that
            // write fails, the next port is tried rather than reopening this one.
            if (QSerialPort *held = _listener->heldPort(name)) {
                if (co_await writeThroughHeld(held, line))
                    co_return true;
                continue;
            }
        }
        // Each rate gets its own fresh open, 115200 first and then 9600. The local port is closed
        // on every path before the next try.
        for (const qint32 rate : rates) {
            if (deadline.hasExpired())
                co_return false;
            QSerialPort port;
            port.setPortName(name);
            if (!port.open(QIODevice::ReadWrite))
                continue;
            if (!port.setBaudRate(rate) || !port.setDataBits(QSerialPort::Data8)
                || !port.setParity(QSerialPort::NoParity) || !port.setStopBits(QSerialPort::OneStop)
                || !port.setFlowControl(QSerialPort::NoFlowControl)) {
                port.close();
                continue;
            }
            if (port.write(line) != line.size()) {
                port.close();
                continue;
            }
            port.flush();
            co_await QCoro::sleepFor(std::chrono::milliseconds(kSettleMs));
            if (port.bytesToWrite() > 0)
                port.waitForBytesWritten(kWriteTimeoutMs);
            // Success needs an empty write queue and no port error. The first port and rate that
            // succeed end the search.
            const bool written = port.bytesToWrite() == 0 && port.error() == QSerialPort::NoError;
            port.close();
            if (written)
                co_return true;
        }
    }
    co_return false;
}

bool PosixTools::startHangupKeySequence()
{
    // The desktop has no phone app to bring forward; the media keys already sent are all there is.
    return true;
}

// Uses whichever FilePicker is current and fails as an error when there is none. The Windows-style
// filter is converted to Qt's form. A cancel gives exit 0 with empty output; a chosen path gives
// that path on one line.
QCoro::Task<CommandResult> PosixTools::pickFile(QString title, QString windowsFilter)
{
    const std::shared_ptr<FilePicker> picker = FilePicker::current();
    if (!picker)
        co_return CommandResult::fromError(QStringLiteral("no file dialog available"));
    const std::optional<QString> path
        = co_await picker->pickFile(title, bridge::qtNameFilter(windowsFilter));
    co_return path ? CommandResult::fromText(0, *path + u'\n')
                   : CommandResult::fromText(0, QString());
}

QCoro::Task<CommandResult> PosixTools::audioEndpointNames()
{
    QStringList names;
    const QStringList kinds { QStringLiteral("sinks"), QStringLiteral("sources") };
    // Sinks are listed before sources. Any listing that fails is returned as it is, and names
    // already collected are discarded.
    for (const QString &kind : kinds) {
        const QStringList listEndpoints = { QStringLiteral("list"), kind };
        const CommandResult listing = co_await CommandRunner::create()->run(
            QStringLiteral("pactl"), listEndpoints, CommandRunner::probeOptions());
        if (!listing.succeeded())
            co_return listing;
        names += bridge::parsePactlDescriptions(listing.standardOutput);
    }
    co_return CommandResult::fromText(0, names.join(u'\n'));
}

QCoro::Task<CommandResult> PosixTools::dialPipelineMarkers()
{
    const QStringList queryHandler = { QStringLiteral("query"), QStringLiteral("default"),
        QStringLiteral("x-scheme-handler/tel") };
    const CommandResult handler = co_await CommandRunner::create()->run(
        QStringLiteral("xdg-mime"), queryHandler, CommandRunner::probeOptions());
    // TEL is True only when xdg-mime succeeded and printed a handler. PORTS counts
    // serialPortCandidates, which includes system ports only when _systemPorts is set.
    const bool tel = handler.succeeded() && !handler.standardOutput.trimmed().isEmpty();
    co_return CommandResult::fromText(0,
        QStringLiteral("TEL=%1\nPORTS=%2\n")
            .arg(tel ? QStringLiteral("True") : QStringLiteral("False"))
            .arg(serialPortCandidates().size()));
}

QCoro::Task<CommandResult> PosixTools::serialPortCount()
{
    // This count comes from the same list as dialPipelineMarkers' PORTS line, so the two always
    // agree.
    co_return CommandResult::fromText(0, QString::number(serialPortCandidates().size()) + u'\n');
}

} // namespace tavro
