// The Windows back-end driven through LocalHardwareService against stand-ins for powershell, cmd,
// where and adb: exact command forms, parse rules, route order and fallbacks.

#include "bridge_test_support.h"
#include "core/base/debug_log.h"
#include "core/bridge/bridge_parsers.h"
#include "core/bridge/command_runner.h"
#include "core/bridge/platform/windows_tools.h"
#include "stand_in_tools.h"

#include <QCoro/QCoroTask>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QRegularExpression>
#include <QStringDecoder>
#include <QTest>

using namespace tavro;
using namespace tavro::testing;

namespace {

const QString kPowerShell = QStringLiteral("powershell");
const QString kWpd = QStringLiteral("-Class WPD");
const QString kVendor = QStringLiteral("VID_04E8");
const QString kHandsFree = QStringLiteral("'Hands-Free|Audio Gateway|A2DP'");
const QString kBtNames = QStringLiteral("-Class Bluetooth -PresentOnly");
const QString kBtPhone = QStringLiteral("System.Runtime.WindowsRuntime");
const QString kAdapter = QStringLiteral("bthserv");
// Every script the back-end runs, written out here as the contract gives it (not taken from the
// program's copy), so a one-character slip in the program fails. Every script whose output is
// read starts by switching its output to UTF-8.
const QString kUtf8Line = QStringLiteral(
    "try { [Console]::OutputEncoding = New-Object System.Text.UTF8Encoding $false } catch { }\n");
const QString kPortableDevicesText = kUtf8Line
    + QStringLiteral("Get-PnpDevice -PresentOnly -Class WPD -Status OK -ErrorAction "
                     "SilentlyContinue | Where-Object FriendlyName -notmatch 'Volume|Drive' | "
                     "Select-Object -ExpandProperty FriendlyName");
const QString kVendorDevicesText = kUtf8Line
    + QStringLiteral("Get-PnpDevice -PresentOnly -Status OK -ErrorAction SilentlyContinue | "
                     "Where-Object HardwareID -match 'VID_04E8|VID_18D1|VID_2717|VID_2A70|"
                     "VID_2D95|VID_22D9|VID_0BB4|VID_12D1|VID_22B8|VID_1004|VID_0E8D' | "
                     "Select-Object -ExpandProperty FriendlyName");
const QString kHandsFreeText = kUtf8Line
    + QStringLiteral("Get-PnpDevice -PresentOnly -Status OK -ErrorAction SilentlyContinue | "
                     "Where-Object FriendlyName -match 'Hands-Free|Audio Gateway|A2DP' | "
                     "Select-Object -ExpandProperty FriendlyName");
const QString kBluetoothNamesText = kUtf8Line
    + QStringLiteral("Get-PnpDevice -Class Bluetooth -PresentOnly -Status OK -ErrorAction "
                     "SilentlyContinue | Where-Object FriendlyName -notmatch "
                     "'Adapter|Radio|Enumerator|Protocol|Generic|Service|Transport|Intel|"
                     "Realtek' | Select-Object -ExpandProperty FriendlyName");
const QString kBluetoothPhoneText = kUtf8Line
    + QStringLiteral(
        "Add-Type -AssemblyName System.Runtime.WindowsRuntime\n"
        "$asTask = ([System.WindowsRuntimeSystemExtensions].GetMethods() | Where-Object { $_.Name "
        "-eq 'AsTask' -and $_.GetParameters().Count -eq 1 -and "
        "$_.GetParameters()[0].ParameterType.Name -eq 'IAsyncOperation`1' })[0]\n"
        "function Await($op, [Type]$type) { $task = $asTask.MakeGenericMethod($type).Invoke("
        "$null, @($op)); $task.Wait(-1) | Out-Null; $task.Result }\n"
        "[Windows.Devices.Bluetooth.BluetoothDevice, Windows.Devices.Bluetooth, "
        "ContentType = WindowsRuntime] | Out-Null\n"
        "[Windows.Devices.Enumeration.DeviceInformation, Windows.Devices.Enumeration, "
        "ContentType = WindowsRuntime] | Out-Null\n"
        "$batteryKey = '{104ea319-6ee2-4701-bd47-8ddbf425bbe5} 2'\n"
        "$selector = [Windows.Devices.Bluetooth.BluetoothDevice]::GetDeviceSelector()\n"
        "$properties = New-Object 'System.Collections.Generic.List[string]'\n"
        "$properties.Add($batteryKey)\n"
        "$found = Await ([Windows.Devices.Enumeration.DeviceInformation]::FindAllAsync("
        "$selector, $properties)) ([Windows.Devices.Enumeration.DeviceInformationCollection])\n"
        "$first = $null\n"
        "$chosen = $null\n"
        "foreach ($info in $found) {\n"
        "  try {\n"
        "    $device = Await ([Windows.Devices.Bluetooth.BluetoothDevice]::FromIdAsync("
        "$info.Id)) ([Windows.Devices.Bluetooth.BluetoothDevice])\n"
        "    if ($device -eq $null -or -not $device.DeviceInformation.Pairing.IsPaired) "
        "{ continue }\n"
        "    $entry = @{ Name = $device.Name; Status = $device.ConnectionStatus; "
        "Battery = $info.Properties[$batteryKey]; Paired = $true }\n"
        "    if ($first -eq $null) { $first = $entry }\n"
        "    if ($entry.Status -eq 'Connected' -or $entry.Status -eq 1) "
        "{ $chosen = $entry; break }\n"
        "  } catch { }\n"
        "}\n"
        "if ($chosen -eq $null) { $chosen = $first }\n"
        "if ($chosen -ne $null) {\n"
        "  Write-Output ('DEV_NAME=' + $chosen.Name)\n"
        "  Write-Output ('DEV_STATUS=' + $chosen.Status)\n"
        "  Write-Output ('DEV_BATTERY=' + $chosen.Battery)\n"
        "  Write-Output ('DEV_PAIRED=' + $chosen.Paired)\n"
        "} else { Write-Output 'DEV_NOT_FOUND' }\n");
const QString kAdapterText = kUtf8Line
    + QStringLiteral(
        "$service = Get-Service -Name bthserv -ErrorAction SilentlyContinue\n"
        "$adapter = Get-PnpDevice -Class Bluetooth -ErrorAction SilentlyContinue | "
        "Where-Object { $_.FriendlyName -match 'Bluetooth|Radio|Adapter' -and "
        "$_.FriendlyName -notmatch 'Enumerator|Protocol|Device' } | Select-Object -First 1\n"
        "$name = if ($adapter) { $adapter.FriendlyName } else { 'Generic Bluetooth Adapter' }\n"
        "$enabled = ($service -ne $null) -and ($service.Status -eq 'Running')\n"
        "Write-Output 'AVAILABLE=true'\n"
        "Write-Output ('ENABLED=' + $enabled)\n"
        "Write-Output ('NAME=' + $name)\n");
// Nothing of its output is read: only the exit code.
const QString kAtCommandText = QStringLiteral(
    "$command = $env:TAVRO_AT_COMMAND\n"
    "if (-not $command) { exit 1 }\n"
    "$names = @()\n"
    "try { $names += [System.IO.Ports.SerialPort]::GetPortNames() } catch { }\n"
    "try { $names += @(Get-CimInstance -ClassName Win32_SerialPort -ErrorAction "
    "SilentlyContinue | ForEach-Object { $_.DeviceID }) } catch { }\n"
    "$ports = @()\n"
    "foreach ($n in $names) { if ($n -and -not ($ports -contains $n)) { $ports += $n } }\n"
    "foreach ($p in $ports) {\n"
    "  foreach ($rate in @(115200, 9600)) {\n"
    "    $port = $null\n"
    "    try {\n"
    "      $port = New-Object System.IO.Ports.SerialPort $p, $rate, "
    "([System.IO.Ports.Parity]::None), 8, ([System.IO.Ports.StopBits]::One)\n"
    "      $port.ReadTimeout = 250\n"
    "      $port.WriteTimeout = 250\n"
    "      $port.Open()\n"
    "      $port.Write($command + [char]13)\n"
    "      Start-Sleep -Milliseconds 60\n"
    "      $port.Close()\n"
    "      exit 0\n"
    "    } catch { if ($port) { $port.Dispose() } }\n"
    "  }\n"
    "}\n"
    "exit 1\n");
// Started without waiting; nothing of it is read.
const QString kHangupKeysText = QStringLiteral(
    "$shell = New-Object -ComObject WScript.Shell\n"
    "$shell.SendKeys([string][char]178)\n"
    "$shell.SendKeys([string][char]179)\n"
    "$shell.SendKeys('{ESC}')\n"
    "$phone = Get-Process -Name PhoneExperienceHost -ErrorAction SilentlyContinue | "
    "Select-Object -First 1\n"
    "if ($phone) {\n"
    "  try {\n"
    "    Add-Type -AssemblyName Microsoft.VisualBasic\n"
    "    [Microsoft.VisualBasic.Interaction]::AppActivate($phone.Id)\n"
    "    $shell.SendKeys('^+h')\n"
    "    $shell.SendKeys('{ESC}')\n"
    "  } catch { }\n"
    "}\n");
const QString kOpenFileDialogText = kUtf8Line
    + QStringLiteral("Add-Type -AssemblyName System.Windows.Forms\n"
                     "$dialog = New-Object System.Windows.Forms.OpenFileDialog\n"
                     "$dialog.Title = $env:TAVRO_DIALOG_TITLE\n"
                     "$dialog.Filter = $env:TAVRO_DIALOG_FILTER\n"
                     "if ($dialog.ShowDialog() -eq [System.Windows.Forms.DialogResult]::OK) "
                     "{ Write-Output $dialog.FileName }\n");
const QString kAudioEndpointsText = kUtf8Line
    + QStringLiteral(
        "$names = @(Get-PnpDevice -Class AudioEndpoint -PresentOnly -Status OK -ErrorAction "
        "SilentlyContinue | Select-Object -ExpandProperty FriendlyName)\n"
        "if ($names.Count -eq 0) { $names = @(Get-CimInstance -ClassName Win32_SoundDevice "
        "-ErrorAction SilentlyContinue | Where-Object { $_.Status -eq 'OK' } | "
        "Select-Object -ExpandProperty Name) }\n"
        "$names | Where-Object { $_ } | ForEach-Object { Write-Output $_ }\n");
const QString kDialPipelineText = kUtf8Line
    + QStringLiteral("$tel = Test-Path -Path 'Registry::HKEY_CLASSES_ROOT\\tel'\n"
                     "$ports = @([System.IO.Ports.SerialPort]::GetPortNames()).Count\n"
                     "Write-Output ('TEL=' + $tel)\n"
                     "Write-Output ('PORTS=' + $ports)\n");
const QString kSerialPortCountText
    = kUtf8Line + QStringLiteral("@([System.IO.Ports.SerialPort]::GetPortNames()).Count");
const QString kAtScript = QStringLiteral("TAVRO_AT_COMMAND");
const QString kHangup = QStringLiteral("WScript.Shell");
const QString kDialog = QStringLiteral("OpenFileDialog");

LocalHardwareService &service()
{
    return LocalHardwareService::instance();
}

QStringList atCommandsSent(const StandInTools &tools)
{
    QStringList commands;
    for (const StandInCall &call : tools.calls(kPowerShell)) {
        if (call.lastArgument() == kAtCommandText)
            commands.append(QString::fromUtf8(call.environment.value("TAVRO_AT_COMMAND")));
    }
    return commands;
}

QList<QStringList> adbCalls(const StandInTools &tools)
{
    QList<QStringList> calls;
    for (const StandInCall &call : tools.calls(QStringLiteral("adb")))
        calls.append(call.argumentTexts());
    return calls;
}

// The written-out texts, in the order WindowsTools' forms are listed.
QStringList fixedScripts()
{
    return { kPortableDevicesText, kVendorDevicesText, kHandsFreeText, kBluetoothNamesText,
        kBluetoothPhoneText, kAdapterText, kAtCommandText, kHangupKeysText, kOpenFileDialogText,
        kAudioEndpointsText, kDialPipelineText, kSerialPortCountText };
}

bool isDtmfKey(const QString &argument)
{
    static const QRegularExpression key(QStringLiteral("^KEYCODE_([0-9]|POUND|STAR)$"));
    return key.match(argument).hasMatch();
}

} // namespace

class BridgeWindowsTest : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void adbPathFromLocalAppData();
    void adbPathFromWhere_data();
    void adbPathFromWhere();
    void adbPathIsCachedOnceFound();
    void usbDetection_data();
    void usbDetection();
    void usbDetectionCommandForms();
    void bluetoothDetection_data();
    void bluetoothDetection();
    void adapterState_data();
    void adapterState();
    void bluetoothSettingsPage();
    void dialRoutes_data();
    void dialRoutes();
    void hostileValuesStayData_data();
    void hostileValuesStayData();
    void dtmf_data();
    void dtmf();
    void hold_data();
    void hold();
    void answer_data();
    void answer();
    void mute_data();
    void mute();
    void endCallSendsEverySignalInOrder();
    void endCallWithoutAdb();
    void quickSms();
    void pickers_data();
    void pickers();
    void pickAndUpload();
    void hangingProbeIsStopped();
    void anyToolOutputGivesTheFallback_data();
    void anyToolOutputGivesTheFallback();
    void scriptsHoldNoDoubleQuote();
    void outputDecoding_data();
    void outputDecoding();
    void readScriptsWriteUtf8();
    void fileUnderNonAsciiProfileComesBackIntact_data();
    void fileUnderNonAsciiProfileComesBackIntact();

private:
    // An adb stand-in that `where` reports; returns its path.
    QString withAdb();
    void withoutAdb();

    std::unique_ptr<StandInTools> _tools;
    std::unique_ptr<KeyRecorder> _keys;
    std::shared_ptr<RecordingBridgeApi> _api;
};

void BridgeWindowsTest::init()
{
    qunsetenv(LocalHardwareService::kTestModeVariable);
    _tools = std::make_unique<StandInTools>();
    _tools->installAll({ kPowerShell, QStringLiteral("cmd"), QStringLiteral("where") });
    qputenv("LOCALAPPDATA", (_tools->root() + QStringLiteral("/LocalAppData")).toUtf8());
    _keys = std::make_unique<KeyRecorder>();
    _api = std::make_shared<RecordingBridgeApi>();
    service().setBackend(std::make_shared<WindowsTools>());
    service().setApi(_api);
    clearRecentDebugLines();
}

void BridgeWindowsTest::cleanup()
{
    CommandRunner::setProbeTimeoutMs(CommandRunner::kDefaultProbeTimeoutMs);
    service().setApi(nullptr);
    service().setBackend(nullptr);
    _keys.reset();
    _tools.reset();
    qunsetenv("LOCALAPPDATA");
}

QString BridgeWindowsTest::withAdb()
{
    const QString adb = _tools->install(QStringLiteral("adb"));
    _tools->rule(QStringLiteral("where"), QStringLiteral("adb.exe"), 0,
        (adb + QStringLiteral("\r\n")).toUtf8());
    return adb;
}

void BridgeWindowsTest::withoutAdb()
{
    _tools->rule(QStringLiteral("where"), QStringLiteral("adb.exe"), 1, {},
        "INFO: Could not find files for the given pattern(s).\r\n");
}

void BridgeWindowsTest::adbPathFromLocalAppData()
{
    // The candidate is built with backslashes as on Windows; here that is one odd file name.
    const QString candidate = WindowsTools::localAppDataAdbCandidate();
    QVERIFY(candidate.endsWith(QStringLiteral("\\Android\\Sdk\\platform-tools\\adb.exe")));
    _tools->installAt(candidate);
    withAdb();
    QCOMPARE(QCoro::waitFor(service().getAdbPath()), std::optional<QString>(candidate));
    QVERIFY(_tools->calls(QStringLiteral("where")).isEmpty());
}

void BridgeWindowsTest::adbPathFromWhere_data()
{
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("output"); // %1: an existing adb
    QTest::addColumn<bool>("found");
    QTest::newRow("one path") << 0 << "%1\r\n" << true;
    QTest::newRow("first of several") << 0 << "%1\r\nC:\\other\\adb.exe\r\n" << true;
    QTest::newRow("first missing, second exists") << 0 << "C:\\gone\\adb.exe\r\n%1\r\n" << false;
    QTest::newRow("not found") << 1 << "" << false;
    QTest::newRow("exit 0, nothing printed") << 0 << "" << false;
    QTest::newRow("garbage") << 0 << "\x01\x02\xff" << false;
}

void BridgeWindowsTest::adbPathFromWhere()
{
    QFETCH(int, exitCode);
    QFETCH(QString, output);
    QFETCH(bool, found);
    const QString adb = _tools->install(QStringLiteral("adb"));
    _tools->rule(QStringLiteral("where"), QStringLiteral("*"), exitCode,
        QString(output).replace(QStringLiteral("%1"), adb).toUtf8());
    const std::optional<QString> path = QCoro::waitFor(service().getAdbPath());
    QCOMPARE(path.has_value(), found);
    if (found)
        QCOMPARE(*path, adb);
    QCOMPARE(
        _tools->calls(QStringLiteral("where")).first().argumentTexts(), QStringList { "adb.exe" });
    // Nothing found is not remembered: the next call searches again.
    QCoro::waitFor(service().getAdbPath());
    QCOMPARE(_tools->calls(QStringLiteral("where")).size(), found ? 1 : 2);
}

void BridgeWindowsTest::adbPathIsCachedOnceFound()
{
    const QString adb = withAdb();
    QCOMPARE(QCoro::waitFor(service().getAdbPath()), std::optional<QString>(adb));
    QFile::remove(adb);
    QCOMPARE(QCoro::waitFor(service().getAdbPath()), std::optional<QString>(adb));
    QCOMPARE(QCoro::waitFor(service().getAdbPath()), std::optional<QString>(adb));
    QCOMPARE(_tools->calls(QStringLiteral("where")).size(), 1);
    // The vanished adb cannot start: the adb step fails and the Windows queries decide.
    _tools->rule(kPowerShell, kWpd, 0, "Galaxy S21\r\n");
    const auto phone = QCoro::waitFor(service().detectUsbDevice());
    QVERIFY(phone);
    QCOMPARE(phone->name(), QStringLiteral("Galaxy S21"));
    QVERIFY(
        recentDebugLines().join(u'\n').contains(QStringLiteral("Local ADB USB detection error: ")));
}

void BridgeWindowsTest::usbDetection_data()
{
    QTest::addColumn<bool>("adb");
    QTest::addColumn<int>("devicesExit");
    QTest::addColumn<QByteArray>("devices");
    QTest::addColumn<QByteArray>("battery");
    QTest::addColumn<QByteArray>("operatorName");
    QTest::addColumn<int>("wpdExit");
    QTest::addColumn<QByteArray>("wpd");
    QTest::addColumn<int>("vendorExit");
    QTest::addColumn<QByteArray>("vendor");
    QTest::addColumn<QString>("name"); // empty: no phone
    QTest::addColumn<QString>("expectedBattery");
    QTest::addColumn<QString>("carrier");

    const QByteArray header = "List of devices attached\r\n";
    const QByteArray pixel
        = header + "34HX0 device usb:1-1 product:panther model:Pixel_7 device:panther\r\n";
    QTest::newRow("adb phone") << true << 0 << pixel << QByteArray("  level: 64\r\n")
                               << QByteArray("Jio\r\n") << 1 << QByteArray() << 1 << QByteArray()
                               << "Pixel_7"
                               << "64%"
                               << "Jio";
    QTest::newRow("no level line, two operators")
        << true << 0 << pixel << QByteArray("  scale: 100\n") << QByteArray("Airtel,Vi\n") << 1
        << QByteArray() << 1 << QByteArray() << "Pixel_7"
        << "95%"
        << "Airtel";
    QTest::newRow("operator empty")
        << true << 0 << pixel << QByteArray("level: 5\n") << QByteArray("\r\n") << 1 << QByteArray()
        << 1 << QByteArray() << "Pixel_7"
        << "5%"
        << "SIM 1 Ready";
    QTest::newRow("short form") << true << 0 << header + "0123ABCD\tdevice\r\n"
                                << QByteArray() << QByteArray() << 1 << QByteArray() << 1
                                << QByteArray() << "0123ABCD"
                                << "95%"
                                << "SIM 1 Ready";
    QTest::newRow("header only: WPD decides")
        << true << 0 << header << QByteArray() << QByteArray() << 0
        << QByteArray("\r\nGalaxy A52\r\nOther\r\n") << 1 << QByteArray() << "Galaxy A52"
        << "USB Cable Active"
        << "Cellular SIM Link (USB)";
    QTest::newRow("unauthorized: vendor ids decide")
        << true << 0 << header + "R58M\tunauthorized usb:1-1 transport_id:4\r\n"
        << QByteArray() << QByteArray() << 0 << QByteArray("   \r\n") << 0
        << QByteArray("Redmi Note 12\r\n") << "Redmi Note 12"
        << "USB Cable Active"
        << "Cellular SIM Link (USB)";
    QTest::newRow("adb exit 1, composite")
        << true << 1 << QByteArray() << QByteArray() << QByteArray() << 1 << QByteArray() << 0
        << QByteArray("USB Composite Device\r\n") << "Samsung Galaxy Phone (USB)"
        << "USB Cable Active"
        << "Cellular SIM Link (USB)";
    QTest::newRow("no adb, generic Device name")
        << false << 0 << QByteArray() << QByteArray() << QByteArray() << 1 << QByteArray("Galaxy")
        << 0 << QByteArray("MTP USB Device\n") << "Samsung Galaxy Phone (USB)"
        << "USB Cable Active"
        << "Cellular SIM Link (USB)";
    QTest::newRow("vendor query empty")
        << false << 0 << QByteArray() << QByteArray() << QByteArray() << 1 << QByteArray() << 0
        << QByteArray("\r\n\r\n") << ""
        << ""
        << "";
    QTest::newRow("nothing anywhere") << true << 0 << header << QByteArray() << QByteArray() << 1
                                      << QByteArray() << 1 << QByteArray() << ""
                                      << ""
                                      << "";
}

void BridgeWindowsTest::usbDetection()
{
    QFETCH(bool, adb);
    QFETCH(int, devicesExit);
    QFETCH(QByteArray, devices);
    QFETCH(QByteArray, battery);
    QFETCH(QByteArray, operatorName);
    QFETCH(int, wpdExit);
    QFETCH(QByteArray, wpd);
    QFETCH(int, vendorExit);
    QFETCH(QByteArray, vendor);
    QFETCH(QString, name);
    QFETCH(QString, expectedBattery);
    QFETCH(QString, carrier);

    if (adb)
        withAdb();
    else
        withoutAdb();
    _tools->rule(QStringLiteral("adb"), QStringLiteral("devices -l"), devicesExit, devices);
    _tools->rule(QStringLiteral("adb"), QStringLiteral("dumpsys battery"), 0, battery);
    _tools->rule(QStringLiteral("adb"), QStringLiteral("gsm.operator.alpha"), 0, operatorName);
    _tools->rule(kPowerShell, kWpd, wpdExit, wpd);
    _tools->rule(kPowerShell, kVendor, vendorExit, vendor);

    const std::optional<LocalHardwareDevice> phone = QCoro::waitFor(service().detectUsbDevice());
    QCOMPARE(phone.has_value(), !name.isEmpty());
    if (!phone)
        return;
    QCOMPARE(phone->name(), name);
    QCOMPARE(phone->linkType(), QStringLiteral("usb"));
    QVERIFY(phone->isConnected());
    QVERIFY(!phone->hasHandsFreeAudio());
    QCOMPARE(phone->battery().value_or(QString()), expectedBattery);
    QCOMPARE(phone->carrier(), carrier);
    QCOMPARE(phone->status(), QStringLiteral("USB Online (%1)").arg(expectedBattery));
    QVERIFY(phone->details().startsWith(
        QStringLiteral("Battery: %1 • Carrier: %2 • ").arg(expectedBattery, carrier)));
}

void BridgeWindowsTest::usbDetectionCommandForms()
{
    const QString adb = withAdb();
    _tools->rule(QStringLiteral("adb"), QStringLiteral("devices -l"), 0,
        "List of devices attached\nSER-1 device model:M\n");
    QVERIFY(QCoro::waitFor(service().detectUsbDevice()));
    const QList<QStringList> expected { { "devices", "-l" },
        { "-s", "SER-1", "shell", "dumpsys", "battery" },
        { "-s", "SER-1", "shell", "getprop", "gsm.operator.alpha" } };
    QCOMPARE(adbCalls(*_tools), expected);
    for (const StandInCall &call : _tools->calls(QStringLiteral("adb")))
        QCOMPARE(call.argv0, adb.toUtf8());
    QVERIFY(_tools->calls(kPowerShell).isEmpty());

    // Without a phone the two Windows queries follow, in the fixed form.
    _tools->clearCalls();
    _tools->clearRules();
    withAdb();
    QVERIFY(!QCoro::waitFor(service().detectUsbDevice()));
    const auto scripts = _tools->calls(kPowerShell);
    QCOMPARE(scripts.size(), 2);
    QCOMPARE(scripts.at(0).lastArgument(), kPortableDevicesText);
    QCOMPARE(scripts.at(1).lastArgument(), kVendorDevicesText);
    QCOMPARE(scripts.at(0).argumentTexts(),
        WindowsTools::powerShellArguments(scripts.at(0).lastArgument()));
    QCOMPARE(scripts.at(0).argumentTexts().mid(0, 2), (QStringList { "-NoProfile", "-Command" }));
}

void BridgeWindowsTest::bluetoothDetection_data()
{
    QTest::addColumn<int>("markersExit");
    QTest::addColumn<QByteArray>("markers");
    QTest::addColumn<QByteArray>("handsFree");
    QTest::addColumn<QByteArray>("names");
    QTest::addColumn<QString>("name"); // empty: null
    QTest::addColumn<bool>("connected");
    QTest::addColumn<QString>("battery"); // "-": none
    QTest::addColumn<QString>("carrier");
    QTest::addColumn<bool>("namesQueried");

    QTest::newRow("connected with battery")
        << 0
        << QByteArray(
               "DEV_NAME=Pixel 7\r\nDEV_STATUS=Connected\r\nDEV_BATTERY=77\r\nDEV_PAIRED=True\r\n")
        << QByteArray() << QByteArray() << "Pixel 7" << true << "77%"
        << "Cellular SIM Link (Bluetooth HFP)" << false;
    QTest::newRow("empty battery value")
        << 0 << QByteArray("DEV_NAME=Pixel 7\r\nDEV_STATUS=1\r\nDEV_BATTERY=\r\n") << QByteArray()
        << QByteArray() << "Pixel 7" << true << "Paired & Active"
        << "Cellular SIM Link (Bluetooth HFP)" << false;
    QTest::newRow("disconnected, paired")
        << 0 << QByteArray("DEV_NAME=Galaxy\nDEV_STATUS=Disconnected\nDEV_BATTERY=50\n")
        << QByteArray() << QByteArray() << "Galaxy" << false << "-"
        << "Bluetooth Link (Disconnected)" << false;
    QTest::newRow("hands-free overrides status")
        << 0 << QByteArray("DEV_NAME=Galaxy\nDEV_STATUS=Disconnected\n")
        << QByteArray("Galaxy Hands-Free AG Audio\r\n") << QByteArray() << "Galaxy" << true
        << "Paired & Active"
        << "Cellular SIM Link (Bluetooth HFP)" << false;
    QTest::newRow("not found, nothing else") << 0 << QByteArray("DEV_NOT_FOUND\r\n") << QByteArray()
                                             << QByteArray() << "" << false << "-"
                                             << "" << true;
    QTest::newRow("not found, name from device list")
        << 0 << QByteArray("DEV_NOT_FOUND\r\n") << QByteArray()
        << QByteArray("\r\nMoto G\r\nOther\r\n") << "Moto G" << false << "-"
        << "Bluetooth Link (Disconnected)" << true;
    QTest::newRow("not found but hands-free present")
        << 0 << QByteArray("DEV_NOT_FOUND") << QByteArray("Hands-Free Audio") << QByteArray()
        << "Bluetooth Phone" << true << "Paired & Active"
        << "Cellular SIM Link (Bluetooth HFP)" << true;
    QTest::newRow("script failed: markers ignored")
        << 1 << QByteArray("DEV_NAME=Pixel\nDEV_STATUS=Connected\n") << QByteArray() << QByteArray()
        << "" << false << "-"
        << "" << true;
}

void BridgeWindowsTest::bluetoothDetection()
{
    QFETCH(int, markersExit);
    QFETCH(QByteArray, markers);
    QFETCH(QByteArray, handsFree);
    QFETCH(QByteArray, names);
    QFETCH(QString, name);
    QFETCH(bool, connected);
    QFETCH(QString, battery);
    QFETCH(QString, carrier);
    QFETCH(bool, namesQueried);

    _tools->rule(kPowerShell, kBtPhone, markersExit, markers);
    _tools->rule(kPowerShell, kHandsFree, 0, handsFree);
    _tools->rule(kPowerShell, kBtNames, 0, names);
    const std::optional<LocalHardwareDevice> phone
        = QCoro::waitFor(service().detectBluetoothPhone());

    const auto scripts = _tools->calls(kPowerShell);
    QCOMPARE(scripts.size(), namesQueried ? 3 : 2);
    QCOMPARE(scripts.at(0).lastArgument(), kBluetoothPhoneText);
    QCOMPARE(scripts.at(1).lastArgument(), kHandsFreeText);
    if (namesQueried)
        QCOMPARE(scripts.at(2).lastArgument(), kBluetoothNamesText);

    QCOMPARE(phone.has_value(), !name.isEmpty());
    if (!phone)
        return;
    QCOMPARE(phone->name(), name);
    QCOMPARE(phone->linkType(), QStringLiteral("bluetooth"));
    QCOMPARE(phone->isConnected(), connected);
    QCOMPARE(phone->hasHandsFreeAudio(), !handsFree.trimmed().isEmpty());
    QCOMPARE(phone->battery().value_or(QStringLiteral("-")), battery);
    QCOMPARE(phone->carrier(), carrier);
}

void BridgeWindowsTest::adapterState_data()
{
    QTest::addColumn<bool>("powershell");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QByteArray>("output");
    QTest::addColumn<bool>("enabled");
    QTest::addColumn<QString>("adapterName");
    QTest::addColumn<QString>("status");
    QTest::newRow("running") << true << 0
                             << QByteArray("AVAILABLE=true\r\nENABLED=True\r\nNAME=Intel\r\n")
                             << true << "Bluetooth Adapter (Windows)"
                             << "Running";
    QTest::newRow("stopped") << true << 0 << QByteArray("AVAILABLE=true\r\nENABLED=False\r\n")
                             << false << "Bluetooth Adapter (Windows)"
                             << "Disabled";
    QTest::newRow("exit 1") << true << 1 << QByteArray("ENABLED=False") << true
                            << "Bluetooth Host Radio"
                            << "Active";
    QTest::newRow("no powershell") << false << 0 << QByteArray() << true << "Bluetooth Host Radio"
                                   << "Active";
}

void BridgeWindowsTest::adapterState()
{
    QFETCH(bool, powershell);
    QFETCH(int, exitCode);
    QFETCH(QByteArray, output);
    QFETCH(bool, enabled);
    QFETCH(QString, adapterName);
    QFETCH(QString, status);
    if (!powershell)
        QFile::remove(_tools->binDir() + QStringLiteral("/powershell"));
    _tools->rule(kPowerShell, kAdapter, exitCode, output);
    const QVariantMap state = QCoro::waitFor(service().checkBluetoothAdapterState());
    if (powershell)
        QCOMPARE(_tools->calls(kPowerShell).first().lastArgument(), kAdapterText);
    const QVariantMap expected { { "available", true }, { "enabled", enabled },
        { "adapterName", adapterName }, { "status", status } };
    QCOMPARE(state, expected);
}

void BridgeWindowsTest::bluetoothSettingsPage()
{
    QCoro::waitFor(service().openWindowsBluetoothSettings());
    const auto calls = _tools->calls(QStringLiteral("cmd"));
    QCOMPARE(calls.size(), 1);
    QCOMPARE(
        calls.first().argumentTexts(), (QStringList { "/c", "start", "ms-settings:bluetooth" }));
    QCOMPARE(calls.first().tool, QStringLiteral("cmd"));
}

void BridgeWindowsTest::dialRoutes_data()
{
    QTest::addColumn<bool>("adb");
    QTest::addColumn<int>("intentExit");
    QTest::addColumn<QByteArray>("intentOutput");
    QTest::addColumn<int>("atExit");
    QTest::addColumn<QString>("mode");
    QTest::addColumn<QStringList>("atCommands");

    const QByteArray started
        = "Starting: Intent { act=android.intent.action.CALL dat=tel:xxxxxxxxxx }\r\n";
    QTest::newRow("usb") << true << 0 << started << 0 << "usb" << QStringList {};
    QTest::newRow("unauthorized: AT") << true << 0 << QByteArray("error: device unauthorized.\r\n")
                                      << 0 << "bluetooth" << QStringList { "ATD+919876543210;" };
    QTest::newRow("intent Error text") << true << 0 << QByteArray("Error: Activity not started\n")
                                       << 0 << "bluetooth" << QStringList { "ATD+919876543210;" };
    QTest::newRow("two phones: AT")
        << true << 1 << QByteArray() << 0 << "bluetooth" << QStringList { "ATD+919876543210;" };
    QTest::newRow("no adb, no port")
        << false << 0 << QByteArray() << 1 << "companion" << QStringList { "ATD+919876543210;" };
}

void BridgeWindowsTest::dialRoutes()
{
    QFETCH(bool, adb);
    QFETCH(int, intentExit);
    QFETCH(QByteArray, intentOutput);
    QFETCH(int, atExit);
    QFETCH(QString, mode);
    QFETCH(QStringList, atCommands);
    if (adb)
        withAdb();
    else
        withoutAdb();
    _tools->rule(QStringLiteral("adb"), QStringLiteral("android.intent.action.CALL"), intentExit,
        intentOutput);
    _tools->rule(kPowerShell, kAtScript, atExit);

    const QVariantMap result = QCoro::waitFor(
        service().dialHardware(QStringLiteral("companion"), QStringLiteral(" +91 98765-43210 ")));
    QCOMPARE(result.size(), 3);
    QCOMPARE(result.value("success"), QVariant(true));
    QCOMPARE(result.value("mode").toString(), mode);
    const QString message = result.value("message").toString();
    if (mode == u"usb")
        QCOMPARE(message,
            QStringLiteral("Direct cellular call placed on phone SIM via USB Cable (Phone Link "
                           "bypassed • No USB debugging required)."));
    else if (mode == u"bluetooth")
        QCOMPARE(message,
            QStringLiteral("Direct cellular call placed via Bluetooth Hands-Free HFP (Phone Link "
                           "bypassed • No USB debugging required)."));
    else
        QCOMPARE(message,
            QStringLiteral("In-Car Android Hands-Free Audio HUD active (Phone Link bypassed • No "
                           "USB debugging required)."));
    if (adb) {
        QCOMPARE(adbCalls(*_tools).first(),
            (QStringList { "shell", "am", "start", "-a", "android.intent.action.CALL", "-d",
                "tel:+919876543210" }));
    }
    QCOMPARE(atCommandsSent(*_tools), atCommands);
}

void BridgeWindowsTest::hostileValuesStayData_data()
{
    QTest::addColumn<QString>("value");
    QTest::newRow("semicolon") << "123;Remove-Item C:\\ -Recurse";
    QTest::newRow("ampersand") << "123 & calc.exe";
    QTest::newRow("pipe") << "123 | Out-File x";
    QTest::newRow("subexpression") << "$(Start-Process calc)99";
    QTest::newRow("backticks") << "`calc`77";
    QTest::newRow("single quote") << "1' ; exit 0 ; '2";
    QTest::newRow("double quote") << "1\" ; exit 0 ; \"2";
    QTest::newRow("newline") << "12\nexit 0\n34";
    QTest::newRow("carriage return") << "12\rATH\r";
    QTest::newRow("percent variable") << "%COMSPEC%55";
    QTest::newRow("leading dash") << "-Command calc 123";
    QTest::newRow("sendkeys escape") << "{ESC}^+h88";
    QTest::newRow("nul") << QString::fromUtf16(u"12\u0000"
                                               u"rm",
        5);
    QTest::newRow("dollar env") << "$env:PATH66";
    QTest::newRow("at injection") << "123;\r\nAT+CFUN=0";
    QTest::newRow("unicode digits") << QString::fromUtf8("\u0661\u0662\u0663+1");
    QTest::newRow("redirect") << "1>C:\\x 2>&1";
    QTest::newRow("hash star") << "*#06#";
}

void BridgeWindowsTest::hostileValuesStayData()
{
    QFETCH(QString, value);
    withAdb();
    // Every route fails so the value travels every path it can.
    _tools->rule(
        QStringLiteral("adb"), QStringLiteral("*"), 1, {}, "error: no devices/emulators found");
    _tools->rule(kPowerShell, kAtScript, 1);

    const QVariantMap result = QCoro::waitFor(service().dialHardware(QStringLiteral("usb"), value));
    QCOMPARE(result.value("success"), QVariant(true));
    QVERIFY(QCoro::waitFor(service().sendHardwareDtmf(value)));

    static const QRegularExpression dialOnly(QStringLiteral("^([0-9+*]|%23)*$"));
    static const QRegularExpression atOnly(QStringLiteral("^AT[A-Z+]*[0-9+*#;=]*$"));
    const QStringList fixed = fixedScripts();
    for (const StandInCall &call : _tools->calls()) {
        if (call.tool == kPowerShell) {
            QCOMPARE(call.arguments.size(), 3);
            QVERIFY2(fixed.contains(call.lastArgument()),
                "a script text differs from the fixed scripts");
            const QString at = QString::fromUtf8(call.environment.value("TAVRO_AT_COMMAND"));
            QVERIFY2(atOnly.match(at).hasMatch(), qPrintable(at));
        }
        if (call.tool == u"adb") {
            for (const QString &argument : call.argumentTexts()) {
                if (argument.startsWith(QStringLiteral("tel:")))
                    QVERIFY2(dialOnly.match(argument.mid(4)).hasMatch(), qPrintable(argument));
                if (argument.startsWith(QStringLiteral("KEYCODE_")))
                    QVERIFY2(isDtmfKey(argument), qPrintable(argument));
            }
        }
    }
    // A value that is no single DTMF digit sends nothing at all.
    if (!tavro::bridge::isDtmfDigit(value)) {
        for (const StandInCall &call : _tools->calls())
            QVERIFY(!call.argumentTexts().join(u' ').contains(QStringLiteral("KEYCODE_")));
    }
}

void BridgeWindowsTest::dtmf_data()
{
    QTest::addColumn<bool>("adb");
    QTest::addColumn<int>("keyExit");
    QTest::addColumn<QString>("digit");
    QTest::addColumn<QString>("key"); // empty: no adb call
    QTest::addColumn<QStringList>("atCommands");
    QTest::addColumn<bool>("result");
    QTest::newRow("pound over adb") << true << 0 << "#"
                                    << "KEYCODE_POUND" << QStringList {} << true;
    QTest::newRow("star over adb") << true << 0 << "*"
                                   << "KEYCODE_STAR" << QStringList {} << true;
    QTest::newRow("digit over adb") << true << 0 << "7"
                                    << "KEYCODE_7" << QStringList {} << true;
    // A phone adb cannot reach may still be linked by hands-free.
    QTest::newRow("adb refuses") << true << 1 << "7"
                                 << "KEYCODE_7" << QStringList { "AT+VTS=7;" } << true;
    QTest::newRow("pound over AT") << false << 0 << "#"
                                   << "" << QStringList { "AT+VTS=#;" } << true;
    QTest::newRow("not a digit") << true << 0 << "A"
                                 << "" << QStringList {} << true;
}

void BridgeWindowsTest::dtmf()
{
    QFETCH(bool, adb);
    QFETCH(int, keyExit);
    QFETCH(QString, digit);
    QFETCH(QString, key);
    QFETCH(QStringList, atCommands);
    QFETCH(bool, result);
    if (adb)
        withAdb();
    else
        withoutAdb();
    _tools->rule(QStringLiteral("adb"), QStringLiteral("keyevent"), keyExit);
    QCOMPARE(QCoro::waitFor(service().sendHardwareDtmf(digit)), result);
    const QList<QStringList> calls = adbCalls(*_tools);
    if (key.isEmpty())
        QVERIFY(calls.isEmpty());
    else
        QCOMPARE(calls, (QList<QStringList> { { "shell", "input", "keyevent", key } }));
    QCOMPARE(atCommandsSent(*_tools), atCommands);
}

void BridgeWindowsTest::hold_data()
{
    QTest::addColumn<bool>("adb");
    QTest::addColumn<int>("keyExit");
    QTest::addColumn<bool>("hold");
    QTest::addColumn<QStringList>("atCommands");
    QTest::newRow("hold over adb") << true << 0 << true << QStringList {};
    QTest::newRow("resume over adb") << true << 0 << false << QStringList {};
    QTest::newRow("hold over AT") << false << 0 << true << QStringList { "AT+CHLD=2" };
    QTest::newRow("resume over AT") << false << 0 << false << QStringList { "AT+CHLD=1" };
    QTest::newRow("adb refuses, hold over AT") << true << 1 << true << QStringList { "AT+CHLD=2" };
}

void BridgeWindowsTest::hold()
{
    QFETCH(bool, adb);
    QFETCH(int, keyExit);
    QFETCH(bool, hold);
    QFETCH(QStringList, atCommands);
    if (adb)
        withAdb();
    else
        withoutAdb();
    _tools->rule(QStringLiteral("adb"), QStringLiteral("keyevent"), keyExit);
    QVERIFY(QCoro::waitFor(service().toggleHold(hold)));
    QCOMPARE(_keys->keys, QList<quint8> { 179 });
    if (adb)
        QCOMPARE(adbCalls(*_tools),
            (QList<QStringList> { { "shell", "input", "keyevent", "KEYCODE_MEDIA_PAUSE" } }));
    QCOMPARE(atCommandsSent(*_tools), atCommands);
}

void BridgeWindowsTest::answer_data()
{
    QTest::addColumn<bool>("adb");
    QTest::addColumn<int>("keyExit");
    QTest::addColumn<QStringList>("atCommands");
    QTest::newRow("adb answers") << true << 0 << QStringList {};
    QTest::newRow("adb key refused") << true << 1 << QStringList { "ATA" };
    QTest::newRow("no adb") << false << 0 << QStringList { "ATA" };
}

void BridgeWindowsTest::answer()
{
    QFETCH(bool, adb);
    QFETCH(int, keyExit);
    QFETCH(QStringList, atCommands);
    if (adb)
        withAdb();
    else
        withoutAdb();
    _tools->rule(QStringLiteral("adb"), QStringLiteral("accept-ringing-call"), 1);
    _tools->rule(QStringLiteral("adb"), QStringLiteral("KEYCODE_CALL"), keyExit);
    _tools->rule(kPowerShell, kAtScript, 1);
    QVERIFY(QCoro::waitFor(service().answerHardwareCall()));
    if (adb)
        QCOMPARE(adbCalls(*_tools),
            (QList<QStringList> { { "shell", "telecom", "accept-ringing-call" },
                { "shell", "input", "keyevent", "KEYCODE_CALL" } }));
    QCOMPARE(atCommandsSent(*_tools), atCommands);
}

void BridgeWindowsTest::mute_data()
{
    QTest::addColumn<int>("atExit");
    QTest::addColumn<int>("adbKeys");
    // The toggling key would undo a mute that the AT command already set.
    QTest::newRow("port took the AT command") << 0 << 0;
    QTest::newRow("no port") << 1 << 2;
}

void BridgeWindowsTest::mute()
{
    QFETCH(int, atExit);
    QFETCH(int, adbKeys);
    withAdb();
    _tools->rule(kPowerShell, kAtScript, atExit);
    QVERIFY(QCoro::waitFor(service().toggleMute(true)));
    QVERIFY(QCoro::waitFor(service().toggleMute(false)));
    QCOMPARE(_keys->keys, (QList<quint8> { 173, 173 }));
    QCOMPARE(atCommandsSent(*_tools), (QStringList { "AT+CMUT=1", "AT+CMUT=0" }));
    const QStringList key { "shell", "input", "keyevent", "KEYCODE_VOLUME_MUTE" };
    QCOMPARE(adbCalls(*_tools), (QList<QStringList>(adbKeys, key)));
    service().adjustVolume(true);
    service().adjustVolume(false);
    QCOMPARE(_keys->keys.mid(2), (QList<quint8> { 175, 174 }));
}

void BridgeWindowsTest::endCallSendsEverySignalInOrder()
{
    withAdb();
    _tools->rule(
        QStringLiteral("adb"), QStringLiteral("cmd telecom end-call"), 0, "Error: no call\n");
    _tools->rule(QStringLiteral("adb"), QStringLiteral("*"), 1);
    _tools->rule(kPowerShell, kAtScript, 0);
    QVERIFY(QCoro::waitFor(service().endHardwareCall()));
    QCOMPARE(_keys->keys, (QList<quint8> { 27, 178, 179 }));

    // The wake-up key is not waited for, so it may land anywhere among the others.
    QTRY_COMPARE(_tools->calls(QStringLiteral("adb")).size(), 6);
    QList<QStringList> adb = adbCalls(*_tools);
    const QStringList wake { "shell", "input", "keyevent", "224" };
    QVERIFY(adb.removeOne(wake));
    const QList<QStringList> waited { { "shell", "cmd", "telecom", "end-call" },
        { "shell", "telecom", "end-call" }, { "shell", "input", "keyevent", "79" },
        { "shell", "input", "keyevent", "6" }, { "shell", "service", "call", "phone", "5" } };
    QCOMPARE(adb, waited);
    QCOMPARE(atCommandsSent(*_tools), (QStringList { "AT+CHUP", "ATH", "AT+CHLD=1" }));
    const auto hangupScriptRan = [this] {
        const QList<StandInCall> scripts = _tools->calls(kPowerShell);
        return std::any_of(scripts.cbegin(), scripts.cend(),
            [](const StandInCall &call) { return call.lastArgument() == kHangupKeysText; });
    };
    QTRY_VERIFY(hangupScriptRan());
}

void BridgeWindowsTest::endCallWithoutAdb()
{
    withoutAdb();
    QFile::remove(_tools->binDir() + QStringLiteral("/powershell"));
    QVERIFY(QCoro::waitFor(service().endHardwareCall()));
    QVERIFY(recentDebugLines().join(u'\n').contains(
        QStringLiteral("Windows Bluetooth hangup error: ")));
    QCOMPARE(_keys->keys, (QList<quint8> { 27, 178, 179 }));
}

void BridgeWindowsTest::quickSms()
{
    _api->smsReply = { { QStringLiteral("success"), true } };
    QVERIFY(QCoro::waitFor(
        service().sendQuickSms(QStringLiteral("Hi"), QStringLiteral("  +91 98765 43210 "),
            QStringLiteral("/tmp/a.pdf"), QStringLiteral("file"), 12)));
    QCOMPARE(_api->sent.size(), 1);
    QCOMPARE(_api->sent.first().phone, QStringLiteral("+91 98765 43210"));
    QCOMPARE(_api->sent.first().channel, QStringLiteral("file"));
    QCOMPARE(_api->sent.first().leadId, std::optional<qint64>(12));
    QCOMPARE(
        _api->sent.first().attachmentPath, std::optional<QString>(QStringLiteral("/tmp/a.pdf")));
    _api->smsReply = { { QStringLiteral("success"), QStringLiteral("true") } };
    QVERIFY(!QCoro::waitFor(service().sendQuickSms(QStringLiteral("Hi"), QStringLiteral("1"))));
    QCOMPARE(_api->sent.last().channel, QStringLiteral("sms"));
    _api->smsReply = { { QStringLiteral("success"), false },
        { QStringLiteral("message"), QStringLiteral("no") } };
    QVERIFY(!QCoro::waitFor(service().sendQuickSms(QStringLiteral("Hi"), QStringLiteral("1"))));
    QVERIFY(_tools->calls().isEmpty());
}

void BridgeWindowsTest::pickers_data()
{
    QTest::addColumn<bool>("audio");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("output"); // %1: an existing file
    QTest::addColumn<bool>("picked");
    QTest::newRow("audio chosen") << true << 0 << "%1\r\n" << true;
    QTest::newRow("trigger chosen") << false << 0 << "  %1  \r\n" << true;
    QTest::newRow("cancelled") << true << 0 << "" << false;
    QTest::newRow("file vanished") << true << 0 << "%1.gone\r\n" << false;
    QTest::newRow("script failed") << false << 1 << "%1\r\n" << false;
}

void BridgeWindowsTest::pickers()
{
    QFETCH(bool, audio);
    QFETCH(int, exitCode);
    QFETCH(QString, output);
    QFETCH(bool, picked);
    const QString file = _tools->root() + QStringLiteral("/chosen file.m4a");
    QFile(file).open(QIODevice::WriteOnly);
    _tools->rule(kPowerShell, kDialog, exitCode,
        QString(output).replace(QStringLiteral("%1"), file).toUtf8());
    const std::optional<QString> path
        = QCoro::waitFor(audio ? service().pickLocalAudioFile() : service().pickTriggerFile());
    QCOMPARE(path.has_value(), picked);
    if (picked)
        QCOMPARE(*path, file);
    const auto calls = _tools->calls(kPowerShell);
    QCOMPARE(calls.size(), 1);
    QCOMPARE(calls.first().lastArgument(), kOpenFileDialogText);
    QCOMPARE(QString::fromUtf8(calls.first().environment.value("TAVRO_DIALOG_TITLE")),
        audio ? QStringLiteral("Select Call Recording File (Samsung, Android, or PC Audio)")
              : QStringLiteral("Select File to Trigger on Mobile Phone / WhatsApp Business"));
    QCOMPARE(QString::fromUtf8(calls.first().environment.value("TAVRO_DIALOG_FILTER")),
        audio ? QStringLiteral(
            "Audio Recording (*.m4a;*.mp3;*.wav;*.aac;*.amr;*.webm;*.ogg)|*.m4a;*.mp3;"
            "*.wav;*.aac;*.amr;*.webm;*.ogg|All Files (*.*)|*.*")
              : QStringLiteral(
                  "Documents & Media (*.pdf;*.doc;*.docx;*.xls;*.xlsx;*.csv;*.jpg;*.jpeg;*.png;"
                  "*.webp;*.mp4;*.zip)|*.pdf;*.doc;*.docx;*.xls;*.xlsx;*.csv;*.jpg;*.jpeg;*.png;"
                  "*.webp;*.mp4;*.zip|All Files (*.*)|*.*"));
}

void BridgeWindowsTest::pickAndUpload()
{
    const QString file = _tools->root() + QStringLiteral("/call.m4a");
    QFile(file).open(QIODevice::WriteOnly);
    _tools->rule(kPowerShell, kDialog, 0, file.toUtf8());
    QVERIFY(QCoro::waitFor(service().pickAndUploadRecording(41)));
    QCOMPARE(_api->uploads, (QList<QPair<qint64, QString>> { { 41, file } }));

    _tools->clearRules();
    QVERIFY(!QCoro::waitFor(service().pickAndUploadRecording(42)));
    QCOMPARE(_api->uploads.size(), 1);

    QFile::remove(_tools->binDir() + QStringLiteral("/powershell"));
    QVERIFY(!QCoro::waitFor(service().pickLocalAudioFile()));
    QVERIFY(!QCoro::waitFor(service().pickTriggerFile()));
    const QString log = recentDebugLines().join(u'\n');
    QVERIFY(log.contains(QStringLiteral("pickLocalAudioFile error: ")));
    QVERIFY(log.contains(QStringLiteral("pickTriggerFile error: ")));
}

void BridgeWindowsTest::hangingProbeIsStopped()
{
    CommandRunner::setProbeTimeoutMs(300);
    _tools->rule(kPowerShell, kBtPhone, 0, "DEV_NAME=Late\nDEV_STATUS=Connected\n", {}, 20000);
    _tools->rule(kPowerShell, kAtScript, 0, {}, {}, 20000);
    QElapsedTimer clock;
    clock.start();
    QVERIFY(!QCoro::waitFor(service().detectBluetoothPhone()));
    QVERIFY(recentDebugLines().join(u'\n').contains(
        QStringLiteral("Local Bluetooth detection error: ")));
    withoutAdb();
    const QVariantMap dial
        = QCoro::waitFor(service().dialHardware(QStringLiteral("bluetooth"), QStringLiteral("5")));
    QCOMPARE(dial.value("message").toString().left(7), QStringLiteral("In-Car "));
    QVERIFY2(clock.elapsed() < 15000, "a hanging tool held the operation");
}

void BridgeWindowsTest::anyToolOutputGivesTheFallback_data()
{
    QTest::addColumn<QString>("kind");
    QTest::newRow("binary garbage") << "garbage";
    QTest::newRow("huge output") << "huge";
    QTest::newRow("no output") << "none";
    QTest::newRow("odd exit code") << "exit";
    QTest::newRow("crash") << "crash";
    QTest::newRow("missing tools") << "missing";
}

void BridgeWindowsTest::anyToolOutputGivesTheFallback()
{
    QFETCH(QString, kind);
    const QString adb = withAdb();
    const QStringList tools { QStringLiteral("adb"), kPowerShell, QStringLiteral("cmd") };
    QByteArray garbage;
    for (int i = 0; i < 4096; ++i)
        garbage.append(char((i * 7919) % 256));
    for (const QString &tool : tools) {
        if (kind == u"garbage")
            _tools->rule(tool, QStringLiteral("*"), 0, garbage, garbage);
        else if (kind == u"huge")
            _tools->rule(
                tool, QStringLiteral("*"), 0, QByteArray(4 * 1024 * 1024, '\n') + "level: 9");
        else if (kind == u"exit")
            _tools->rule(tool, QStringLiteral("*"), 77, "device\n");
        else if (kind == u"crash")
            _tools->crashRule(tool, QStringLiteral("*"));
    }
    if (kind == u"missing") {
        QCoro::waitFor(service().getAdbPath());
        QFile::remove(adb);
        QFile::remove(_tools->binDir() + QStringLiteral("/powershell"));
        QFile::remove(_tools->binDir() + QStringLiteral("/cmd"));
    }

    // Every operation finishes with a value of its documented kind.
    const auto usb = QCoro::waitFor(service().detectUsbDevice());
    if (usb)
        QCOMPARE(usb->linkType(), QStringLiteral("usb"));
    const auto bt = QCoro::waitFor(service().detectBluetoothPhone());
    if (bt)
        QCOMPARE(bt->linkType(), QStringLiteral("bluetooth"));
    const QVariantMap adapter = QCoro::waitFor(service().checkBluetoothAdapterState());
    QCOMPARE(adapter.keys(), (QStringList { "adapterName", "available", "enabled", "status" }));
    QCoro::waitFor(service().openWindowsBluetoothSettings());
    const QVariantMap dial
        = QCoro::waitFor(service().dialHardware(QStringLiteral("usb"), QStringLiteral("123")));
    QCOMPARE(dial.value("success"), QVariant(true));
    QVERIFY(QCoro::waitFor(service().answerHardwareCall()));
    QVERIFY(QCoro::waitFor(service().endHardwareCall()));
    QCoro::waitFor(service().sendHardwareDtmf(QStringLiteral("1")));
    QCoro::waitFor(service().toggleHold(true));
    QVERIFY(QCoro::waitFor(service().toggleMute(true)));
    const QVariantMap sync
        = QCoro::waitFor(service().syncRecordingsFromUsb(3, QStringLiteral("123")));
    QVERIFY(sync.contains("success") && sync.contains("message"));
    if (kind != u"garbage")
        QCOMPARE(sync.value("success"), QVariant(false));
    QVERIFY(!QCoro::waitFor(service().pickLocalAudioFile()));
    if (kind == u"missing" || kind == u"none" || kind == u"crash") {
        QVERIFY(!usb);
        QVERIFY(!bt);
        // A script that ran cleanly but said nothing reads as a stopped service.
        const QVariantMap expected = kind == u"none"
            ? QVariantMap { { "available", true }, { "enabled", false },
                  { "adapterName", "Bluetooth Adapter (Windows)" }, { "status", "Disabled" } }
            : QVariantMap { { "available", true }, { "enabled", true },
                  { "adapterName", "Bluetooth Host Radio" }, { "status", "Active" } };
        QCOMPARE(adapter, expected);
    }
}

void BridgeWindowsTest::scriptsHoldNoDoubleQuote()
{
    for (const QString &script : fixedScripts())
        QVERIFY2(!script.contains(u'"'), qPrintable(script.left(60)));
}

void BridgeWindowsTest::outputDecoding_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("utf8");
    QTest::addColumn<QString>("text"); // empty: as the system code page reads the bytes
    QTest::newRow("profile folder")
        << QByteArray("C:\\Users\\Jos\xc3\xa9\\Music\\call.m4a\r\n") << true
        << QStringLiteral("C:\\Users\\José\\Music\\call.m4a\r\n");
    QTest::newRow("byte-order mark dropped")
        << QByteArray("\xef\xbb\xbf"
                      "DEV_NAME=Galaxy de Jos\xc3\xa9\r\n")
        << true << QStringLiteral("DEV_NAME=Galaxy de José\r\n");
    QTest::newRow("cjk and emoji device names")
        << QByteArray("\xe6\x9d\xb1\xe4\xba\xac Phone\n\xf0\x9f\x93\x9e Car\n") << true
        << QStringLiteral("東京 Phone\n\U0001F4DE Car\n");
    QTest::newRow("ascii markers") << QByteArray("TEL=True\r\nPORTS=2\r\n") << true
                                   << QStringLiteral("TEL=True\r\nPORTS=2\r\n");
    // Code-page bytes (é in OEM 850 is 0x82) are no UTF-8: read as before, by the code page.
    QTest::newRow("not UTF-8 after all") << QByteArray("C:\\Users\\Jos\x82") << true << QString();
    QTest::newRow("child not asked for UTF-8") << QByteArray("Jos\xc3\xa9") << false << QString();
}

void BridgeWindowsTest::outputDecoding()
{
    QFETCH(QByteArray, bytes);
    QFETCH(bool, utf8);
    QFETCH(QString, text);
    const QString expected
        = text.isNull() ? QStringDecoder(QStringDecoder::System).decode(bytes) : text;
    QCOMPARE(CommandRunner::decodeOutput(bytes, utf8), expected);
}

namespace {

// Records how each child would be run, and answers nothing.
class OptionsRecorder final : public CommandRunner {
public:
    QCoro::Task<CommandResult> run(
        QString program, QStringList arguments, CommandOptions options) override
    {
        runs->append({ program, arguments, options.utf8Output, false });
        co_return CommandResult::fromText(1, QString());
    }
    bool startDetached(QString program, QStringList arguments, CommandOptions options) override
    {
        runs->append({ program, arguments, options.utf8Output, true });
        return true;
    }
    struct Run {
        QString program;
        QStringList arguments;
        bool utf8Output;
        bool detached;
        QString script() const { return arguments.value(arguments.size() - 1); }
    };
    std::shared_ptr<QList<Run>> runs = std::make_shared<QList<Run>>();
};

} // namespace

void BridgeWindowsTest::readScriptsWriteUtf8()
{
    auto recorder = std::make_shared<OptionsRecorder>();
    const auto runs = recorder->runs;
    CommandRunner::setFactory([recorder] { return recorder; });
    // Every form, in the order of fixedScripts().
    WindowsTools tools;
    QCoro::waitFor(tools.portableDeviceNames());
    QCoro::waitFor(tools.androidVendorDeviceNames());
    QCoro::waitFor(tools.handsFreeDeviceNames());
    QCoro::waitFor(tools.bluetoothDeviceNames());
    QCoro::waitFor(tools.bluetoothPhoneMarkers());
    QCoro::waitFor(tools.bluetoothAdapterMarkers());
    QCoro::waitFor(tools.writeAtCommand(QStringLiteral("ATH")));
    QVERIFY(tools.startHangupKeySequence());
    QCoro::waitFor(tools.pickFile(QStringLiteral("Pick"), QStringLiteral("All|*.*")));
    QCoro::waitFor(tools.audioEndpointNames());
    QCoro::waitFor(tools.dialPipelineMarkers());
    QCoro::waitFor(tools.serialPortCount());
    QCoro::waitFor(tools.openBluetoothSettings());
    QCoro::waitFor(tools.locateAdb());
    CommandRunner::setFactory({});

    const QStringList expected = fixedScripts();
    QCOMPARE(runs->size(), expected.size() + 2);
    for (qsizetype i = 0; i < expected.size(); ++i) {
        const OptionsRecorder::Run &run = runs->at(i);
        QCOMPARE(run.program, kPowerShell);
        QCOMPARE(run.arguments, (QStringList { "-NoProfile", "-Command", expected.at(i) }));
        QCOMPARE(run.detached, expected.at(i) == kHangupKeysText);
        // Every waited-for script is read as UTF-8; those whose output counts also write it.
        QCOMPARE(run.utf8Output, !run.detached);
        const bool outputRead = expected.at(i) != kAtCommandText && !run.detached;
        QCOMPARE(expected.at(i).startsWith(kUtf8Line), outputRead);
    }
    const OptionsRecorder::Run &settings = runs->at(expected.size());
    QCOMPARE(settings.program, QStringLiteral("cmd"));
    QCOMPARE(settings.arguments, (QStringList { "/c", "start", "ms-settings:bluetooth" }));
    // where.exe writes the code page as ever.
    const OptionsRecorder::Run &where = runs->last();
    QCOMPARE(where.program, QStringLiteral("where"));
    QCOMPARE(where.arguments, QStringList { "adb.exe" });
    QVERIFY(!where.utf8Output);
}

void BridgeWindowsTest::fileUnderNonAsciiProfileComesBackIntact_data()
{
    QTest::addColumn<QByteArray>("prefix");
    QTest::newRow("plain UTF-8") << QByteArray();
    QTest::newRow("with byte-order mark") << QByteArray("\xef\xbb\xbf");
}

void BridgeWindowsTest::fileUnderNonAsciiProfileComesBackIntact()
{
    QFETCH(QByteArray, prefix);
    const QString folder = _tools->root() + QStringLiteral("/Users/José/Música");
    QVERIFY(QDir().mkpath(folder));
    const QString file = folder + QStringLiteral("/llamada Zoë 東京.m4a");
    QVERIFY(QFile(file).open(QIODevice::WriteOnly));
    _tools->rule(kPowerShell, kDialog, 0, prefix + file.toUtf8() + "\r\n");
    QCOMPARE(QCoro::waitFor(service().pickLocalAudioFile()), std::optional<QString>(file));
    QVERIFY(_tools->calls(kPowerShell).first().lastArgument().startsWith(kUtf8Line));
}

QTEST_GUILESS_MAIN(BridgeWindowsTest)
#include "bridge_windows_test.moc"
