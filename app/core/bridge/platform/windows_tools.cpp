/*
 * Implements the Windows back-end by handing each fixed script from windows_scripts to powershell
 * and returning its CommandResult unchanged, so the caller does the parsing. Probes run with the
 * runner's probe options. The AT command and the file dialog pass their inputs as environment
 * variables rather than inside the script text. The adb lookup and the Bluetooth settings page
 * call where and cmd directly, and the hang-up keys run detached without being awaited.
 */
#include "core/bridge/platform/windows_tools.h"

#include "core/bridge/bridge_parsers.h"
#include "core/bridge/platform/windows_scripts.h"

#include <QDir>
#include <QFileInfo>

namespace tavro {

namespace {

const QString kPowerShell = QStringLiteral("powershell");

QCoro::Task<CommandResult> runScript(QString script, CommandOptions options)
{
    // The scripts whose output is read switch it to UTF-8 (windows_scripts::kUtf8Output); left
    // alone, Windows PowerShell writes the console's OEM code page, which the system (ANSI) code
    // page misreads beyond ASCII: "C:\Users\José" would come back as "C:\Users\Jos‚".
    options.utf8Output = true;
    co_return co_await CommandRunner::create()->run(
        kPowerShell, WindowsTools::powerShellArguments(script), std::move(options));
}

QCoro::Task<CommandResult> runProbe(QString script)
{
    co_return co_await runScript(std::move(script), CommandRunner::probeOptions());
}

// An empty path is rejected before QFileInfo sees it. Backslashes become forward slashes first,
// and only a regular file counts, so a directory named adb.exe does not.
bool fileExists(const QString &path)
{
    return !path.isEmpty() && QFileInfo(QDir::fromNativeSeparators(path)).isFile();
}

} // namespace

// The whole script is passed as the single argument after -Command; -NoProfile keeps the user's
// profile script from running first.
QStringList WindowsTools::powerShellArguments(const QString &script)
{
    return { QStringLiteral("-NoProfile"), QStringLiteral("-Command"), script };
}

QString WindowsTools::localAppDataAdbCandidate()
{
    return qEnvironmentVariable("LOCALAPPDATA")
        + QStringLiteral("\\Android\\Sdk\\platform-tools\\adb.exe");
}

// Tries the per-user SDK path first, then asks where for adb.exe on PATH. A failed where, or a
// first line that is not an existing file, gives nullopt.
QCoro::Task<std::optional<QString>> WindowsTools::locateAdb()
{
    const QString candidate = localAppDataAdbCandidate();
    if (fileExists(candidate))
        co_return candidate;
    const QStringList lookup = { QStringLiteral("adb.exe") };
    const CommandResult where = co_await CommandRunner::create()->run(
        QStringLiteral("where"), lookup, CommandRunner::probeOptions());
    if (!where.succeeded())
        co_return std::nullopt;
    // Only the first path counts, even when a later one would exist.
    const QString first = bridge::firstOutputLine(where.standardOutput);
    if (fileExists(first))
        co_return first;
    co_return std::nullopt;
}

QCoro::Task<CommandResult> WindowsTools::portableDeviceNames()
{
    co_return co_await runProbe(windows_scripts::kPortableDevices);
}

QCoro::Task<CommandResult> WindowsTools::androidVendorDeviceNames()
{
    co_return co_await runProbe(windows_scripts::kAndroidVendorDevices);
}

QCoro::Task<CommandResult> WindowsTools::bluetoothPhoneMarkers()
{
    co_return co_await runProbe(windows_scripts::kBluetoothPhone);
}

QCoro::Task<CommandResult> WindowsTools::handsFreeDeviceNames()
{
    co_return co_await runProbe(windows_scripts::kHandsFreeDevices);
}

QCoro::Task<CommandResult> WindowsTools::bluetoothDeviceNames()
{
    co_return co_await runProbe(windows_scripts::kBluetoothDeviceNames);
}

QCoro::Task<CommandResult> WindowsTools::bluetoothAdapterMarkers()
{
    co_return co_await runProbe(windows_scripts::kBluetoothAdapter);
}

// The result of cmd is ignored; the page is opened by start with the ms-settings URI.
QCoro::Task<void> WindowsTools::openBluetoothSettings()
{
    const QStringList openPage = { QStringLiteral("/c"), QStringLiteral("start"),
        QStringLiteral("ms-settings:bluetooth") };
    co_await CommandRunner::create()->run(
        QStringLiteral("cmd"), openPage, CommandRunner::probeOptions());
}

// The command is reduced to the characters an AT command may hold and refused when nothing is
// left, so PowerShell is never started for it. The result is true only when the script exits 0
// after some port took the bytes.
QCoro::Task<bool> WindowsTools::writeAtCommand(QString command)
{
    const QString reduced = bridge::reduceToAtCharacters(command);
    if (reduced.isEmpty())
        co_return false;
    QMap<QString, QString> environment;
    environment.insert(windows_scripts::kAtCommandVariable, reduced);
    const CommandOptions options = CommandRunner::probeOptions(environment);
    const CommandResult result = co_await runScript(windows_scripts::kSendAtCommand, options);
    co_return result.succeeded();
}

// Returns only whether the detached process started, not whether any key reached a window.
bool WindowsTools::startHangupKeySequence()
{
    return CommandRunner::create()->startDetached(
        kPowerShell, powerShellArguments(windows_scripts::kHangupKeys));
}

// Uses plain options rather than probe options. The title and filter go into the environment as
// given, without reduction.
QCoro::Task<CommandResult> WindowsTools::pickFile(QString title, QString windowsFilter)
{
    CommandOptions options;
    options.extraEnvironment.insert(windows_scripts::kDialogTitleVariable, title);
    options.extraEnvironment.insert(windows_scripts::kDialogFilterVariable, windowsFilter);
    co_return co_await runScript(windows_scripts::kOpenFileDialog, options);
}

QCoro::Task<CommandResult> WindowsTools::audioEndpointNames()
{
    co_return co_await runProbe(windows_scripts::kAudioEndpoints);
}

QCoro::Task<CommandResult> WindowsTools::dialPipelineMarkers()
{
    co_return co_await runProbe(windows_scripts::kDialPipeline);
}

QCoro::Task<CommandResult> WindowsTools::serialPortCount()
{
    co_return co_await runProbe(windows_scripts::kSerialPortCount);
}

} // namespace tavro
