#include "core/bridge/platform/posix_tools.h"

#include "core/bridge/bridge_parsers.h"
#include "core/bridge/file_picker.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSerialPort>
#include <QSerialPortInfo>
#include <QStandardPaths>
#include <chrono>
#include <qcoro/qcorotimer.h>

namespace tavro {

using namespace Qt::StringLiterals;

namespace {

const QString kBluetoothctl = u"bluetoothctl"_s;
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

QCoro::Task<PairedDevices> pairedDevices(QString filter)
{
    PairedDevices paired;
    const QStringList listDevices = { u"devices"_s, filter };
    paired.listing = co_await bluetoothctl(listDevices);
    if (!paired.listing.succeeded())
        co_return paired;
    for (const bridge::BluetoothctlDevice &device :
        bridge::parseBluetoothctlDevices(paired.listing.standardOutput)) {
        const QStringList readInfo = { u"info"_s, device.address };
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

QString readSmallFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    return QString::fromUtf8(file.read(256)).trimmed();
}

} // namespace

QStringList PosixTools::sdkAdbCandidates()
{
    QStringList candidates;
    const QString androidHome = qEnvironmentVariable("ANDROID_HOME");
    if (!androidHome.isEmpty())
        candidates.append(QDir(androidHome).absoluteFilePath(u"platform-tools/adb"_s));
    candidates.append(QDir::homePath() + u"/Android/Sdk/platform-tools/adb"_s);
    return candidates;
}

QCoro::Task<std::optional<QString>> PosixTools::locateAdb()
{
    for (const QString &candidate : sdkAdbCandidates()) {
        if (isExecutableFile(candidate))
            co_return QFileInfo(candidate).absoluteFilePath();
    }
    const QString onPath = QStandardPaths::findExecutable(u"adb"_s);
    if (!onPath.isEmpty() && isExecutableFile(onPath))
        co_return QFileInfo(onPath).absoluteFilePath();
    co_return std::nullopt;
}

QCoro::Task<CommandResult> PosixTools::portableDeviceNames()
{
    // Linux has no portable-device class of its own; the vendor-id scan finds the phones.
    co_return CommandResult::fromText(1, QString());
}

QCoro::Task<CommandResult> PosixTools::androidVendorDeviceNames()
{
    static const QStringList vendors { u"04e8"_s, u"18d1"_s, u"2717"_s, u"2a70"_s, u"2d95"_s,
        u"22d9"_s, u"0bb4"_s, u"12d1"_s, u"22b8"_s, u"1004"_s, u"0e8d"_s };
    QStringList names;
    const QDir devices(_sysfsRoot + u"/bus/usb/devices"_s);
    for (const QString &entry : devices.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name)) {
        const QString base = devices.absoluteFilePath(entry);
        const QString vendor = readSmallFile(base + u"/idVendor"_s).toLower();
        if (!vendors.contains(vendor))
            continue;
        const QString manufacturer = readSmallFile(base + u"/manufacturer"_s);
        const QString product = readSmallFile(base + u"/product"_s);
        const QString name = QStringList { manufacturer, product }.join(u' ').trimmed();
        names.append(name.isEmpty() ? u"USB Device %1"_s.arg(vendor) : name);
    }
    co_return CommandResult::fromText(names.isEmpty() ? 1 : 0, names.join(u'\n'));
}

QCoro::Task<CommandResult> PosixTools::bluetoothPhoneMarkers()
{
    const PairedDevices paired = co_await pairedDevices(u"Paired"_s);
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
        co_return CommandResult::fromText(0, u"DEV_NOT_FOUND\n"_s);
    QStringList lines;
    lines << u"DEV_NAME="_s + chosen->name
          << u"DEV_STATUS="_s + (chosen->connected ? u"Connected"_s : u"Disconnected"_s)
          << u"DEV_BATTERY="_s
            + (chosen->batteryPercent ? QString::number(*chosen->batteryPercent) : QString())
          << u"DEV_PAIRED=True"_s;
    co_return CommandResult::fromText(0, lines.join(u'\n') + u'\n');
}

QCoro::Task<CommandResult> PosixTools::handsFreeDeviceNames()
{
    const PairedDevices connected = co_await pairedDevices(u"Connected"_s);
    if (!connected.listing.succeeded())
        co_return connected.listing;
    QStringList names;
    for (const bridge::BluetoothctlInfo &info : connected.infos) {
        if (info.connected && info.handsFree)
            names.append(info.name);
    }
    co_return CommandResult::fromText(0, names.join(u'\n'));
}

QCoro::Task<CommandResult> PosixTools::bluetoothDeviceNames()
{
    static const QRegularExpression stackParts(
        u"Adapter|Radio|Enumerator|Protocol|Generic|Service|Transport|Intel|Realtek"_s);
    const QStringList listDevices = { u"devices"_s, u"Paired"_s };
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

QCoro::Task<CommandResult> PosixTools::bluetoothAdapterMarkers()
{
    const QStringList showController = { u"show"_s };
    const CommandResult show = co_await bluetoothctl(showController);
    if (show.isError())
        co_return show;
    const bridge::BluetoothctlController controller
        = bridge::parseBluetoothctlShow(show.standardOutput);
    if (show.exitCode != 0 || !controller.present)
        co_return CommandResult::fromText(1, QString());
    co_return CommandResult::fromText(0,
        u"AVAILABLE=true\nENABLED=%1\nNAME=%2\n"_s.arg(controller.powered ? u"True"_s : u"False"_s,
            controller.name.isEmpty() ? u"Generic Bluetooth Adapter"_s : controller.name));
}

QCoro::Task<void> PosixTools::openBluetoothSettings()
{
    // The settings tools stay open until the user closes them, so nobody waits for them.
    const QList<QPair<QString, QStringList>> tools {
        { u"gnome-control-center"_s, { u"bluetooth"_s } },
        { u"systemsettings"_s, { u"kcm_bluetooth"_s } },
        { u"blueman-manager"_s, {} },
    };
    for (const auto &[tool, arguments] : tools) {
        const QString path = QStandardPaths::findExecutable(tool);
        if (!path.isEmpty() && CommandRunner::create()->startDetached(path, arguments))
            co_return;
    }
}

QStringList PosixTools::serialPortCandidates() const
{
    QStringList ports;
    const auto add = [&ports](const QString &port) {
        if (!port.isEmpty() && !ports.contains(port))
            ports.append(port);
    };
    for (const QString &port : _extraPorts)
        add(port);
    if (_systemPorts) {
        for (const QSerialPortInfo &info : QSerialPortInfo::availablePorts())
            add(info.systemLocation());
        const QDir dev(u"/dev"_s);
        for (const QString &name : dev.entryList({ u"rfcomm*"_s }, QDir::System, QDir::Name))
            add(dev.absoluteFilePath(name));
    }
    return ports;
}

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

QCoro::Task<CommandResult> PosixTools::pickFile(QString title, QString windowsFilter)
{
    const std::shared_ptr<FilePicker> picker = FilePicker::current();
    if (!picker)
        co_return CommandResult::fromError(u"no file dialog available"_s);
    const std::optional<QString> path
        = co_await picker->pickFile(title, bridge::qtNameFilter(windowsFilter));
    co_return path ? CommandResult::fromText(0, *path + u'\n')
                   : CommandResult::fromText(0, QString());
}

QCoro::Task<CommandResult> PosixTools::audioEndpointNames()
{
    QStringList names;
    const QStringList kinds { u"sinks"_s, u"sources"_s };
    for (const QString &kind : kinds) {
        const QStringList listEndpoints = { u"list"_s, kind };
        const CommandResult listing = co_await CommandRunner::create()->run(
            u"pactl"_s, listEndpoints, CommandRunner::probeOptions());
        if (!listing.succeeded())
            co_return listing;
        names += bridge::parsePactlDescriptions(listing.standardOutput);
    }
    co_return CommandResult::fromText(0, names.join(u'\n'));
}

QCoro::Task<CommandResult> PosixTools::dialPipelineMarkers()
{
    const QStringList queryHandler = { u"query"_s, u"default"_s, u"x-scheme-handler/tel"_s };
    const CommandResult handler = co_await CommandRunner::create()->run(
        u"xdg-mime"_s, queryHandler, CommandRunner::probeOptions());
    const bool tel = handler.succeeded() && !handler.standardOutput.trimmed().isEmpty();
    co_return CommandResult::fromText(0,
        u"TEL=%1\nPORTS=%2\n"_s.arg(tel ? u"True"_s : u"False"_s)
            .arg(serialPortCandidates().size()));
}

QCoro::Task<CommandResult> PosixTools::serialPortCount()
{
    co_return CommandResult::fromText(0, QString::number(serialPortCandidates().size()) + u'\n');
}

} // namespace tavro
