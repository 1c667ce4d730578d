/*
 * Fixed PowerShell text for the Windows back-end, run by windows_tools.cpp as powershell
 * -NoProfile -Command. Each probe writes plain lines, either friendly names one per line or
 * KEY=value markers, and leaves the parsing to its caller. Inputs reach a script only through the
 * environment variables named beside it, so the script text never changes between runs.
 */
#pragma once

#include <QString>

// The fixed PowerShell scripts of the Windows back-end. None of them holds a value from outside
// the program: what a script needs from outside (an AT command, a dialog title) it reads from its
// environment, which the caller fills with already reduced text. No script contains a double quote,
// so the command line built for powershell needs no escaping beyond the platform's own quoting.
namespace tavro::windows_scripts {

// Friendly names of present, working portable devices, dropping any whose name matches Volume or
// Drive so storage entries are not counted; no output means none was found.
inline const QString kPortableDevices = QStringLiteral(
    "Get-PnpDevice -PresentOnly -Class WPD -Status OK -ErrorAction SilentlyContinue | "
    "Where-Object FriendlyName -notmatch 'Volume|Drive' | "
    "Select-Object -ExpandProperty FriendlyName");

// Keeps present devices of any class whose hardware ID matches one of the listed USB vendor IDs.
// -match reads the whole list as one regular expression, so a new ID needs a '|' before it.
inline const QString kAndroidVendorDevices = QStringLiteral(
    "Get-PnpDevice -PresentOnly -Status OK -ErrorAction SilentlyContinue | "
    "Where-Object HardwareID -match "
    "'VID_04E8|VID_18D1|VID_2717|VID_2A70|VID_2D95|VID_22D9|VID_0BB4|VID_12D1|VID_22B8|VID_1004|"
    "VID_0E8D' | Select-Object -ExpandProperty FriendlyName");

// Goes by friendly name only: a present device whose name contains Hands-Free, Audio Gateway or
// A2DP counts, whatever its class.
inline const QString kHandsFreeDevices
    = QStringLiteral("Get-PnpDevice -PresentOnly -Status OK -ErrorAction SilentlyContinue | "
                     "Where-Object FriendlyName -match 'Hands-Free|Audio Gateway|A2DP' | "
                     "Select-Object -ExpandProperty FriendlyName");

// Drops names that look like radios, adapters, protocol stacks or chipset entries; a device whose
// own name contains one of these words is dropped too.
inline const QString kBluetoothDeviceNames = QStringLiteral(
    "Get-PnpDevice -Class Bluetooth -PresentOnly -Status OK -ErrorAction SilentlyContinue | "
    "Where-Object FriendlyName -notmatch "
    "'Adapter|Radio|Enumerator|Protocol|Generic|Service|Transport|Intel|Realtek' | "
    "Select-Object -ExpandProperty FriendlyName");

// Await turns each WinRT operation into a .NET task and waits on it without limit. Every Bluetooth
// device is fetched with the battery property requested, and unpaired ones and any that throw are
// skipped. The first connected device wins, else the first paired one; the status is matched both
// as the name Connected and as the number 1. Output is four DEV_ lines, with DEV_PAIRED always
// True, or DEV_NOT_FOUND.
inline const QString kBluetoothPhone = QStringLiteral(
    "Add-Type -AssemblyName System.Runtime.WindowsRuntime\n"
    "$asTask = ([System.WindowsRuntimeSystemExtensions].GetMethods() | Where-Object { "
    "$_.Name -eq 'AsTask' -and $_.GetParameters().Count -eq 1 -and "
    "$_.GetParameters()[0].ParameterType.Name -eq 'IAsyncOperation`1' })[0]\n"
    "function Await($op, [Type]$type) { $task = $asTask.MakeGenericMethod($type).Invoke($null, "
    "@($op)); $task.Wait(-1) | Out-Null; $task.Result }\n"
    "[Windows.Devices.Bluetooth.BluetoothDevice, Windows.Devices.Bluetooth, ContentType = "
    "WindowsRuntime] | Out-Null\n"
    "[Windows.Devices.Enumeration.DeviceInformation, Windows.Devices.Enumeration, ContentType = "
    "WindowsRuntime] | Out-Null\n"
    "$batteryKey = '{104ea319-6ee2-4701-bd47-8ddbf425bbe5} 2'\n"
    "$selector = [Windows.Devices.Bluetooth.BluetoothDevice]::GetDeviceSelector()\n"
    "$properties = New-Object 'System.Collections.Generic.List[string]'\n"
    "$properties.Add($batteryKey)\n"
    "$found = Await ([Windows.Devices.Enumeration.DeviceInformation]::FindAllAsync($selector, "
    "$properties)) ([Windows.Devices.Enumeration.DeviceInformationCollection])\n"
    "$first = $null\n"
    "$chosen = $null\n"
    "foreach ($info in $found) {\n"
    "  try {\n"
    "    $device = Await ([Windows.Devices.Bluetooth.BluetoothDevice]::FromIdAsync($info.Id)) "
    "([Windows.Devices.Bluetooth.BluetoothDevice])\n"
    "    if ($device -eq $null -or -not $device.DeviceInformation.Pairing.IsPaired) { continue "
    "}\n"
    "    $entry = @{ Name = $device.Name; Status = $device.ConnectionStatus; Battery = "
    "$info.Properties[$batteryKey]; Paired = $true }\n"
    "    if ($first -eq $null) { $first = $entry }\n"
    "    if ($entry.Status -eq 'Connected' -or $entry.Status -eq 1) { $chosen = $entry; break }\n"
    "  } catch { }\n"
    "}\n"
    "if ($chosen -eq $null) { $chosen = $first }\n"
    "if ($chosen -ne $null) {\n"
    "  Write-Output ('DEV_NAME=' + $chosen.Name)\n"
    "  Write-Output ('DEV_STATUS=' + $chosen.Status)\n"
    "  Write-Output ('DEV_BATTERY=' + $chosen.Battery)\n"
    "  Write-Output ('DEV_PAIRED=' + $chosen.Paired)\n"
    "} else { Write-Output 'DEV_NOT_FOUND' }\n");

// Always prints AVAILABLE=true. ENABLED is True only when the bthserv service exists and is
// running. NAME falls back to a fixed generic name when no adapter-like device is found.
inline const QString kBluetoothAdapter = QStringLiteral(
    "$service = Get-Service -Name bthserv -ErrorAction SilentlyContinue\n"
    "$adapter = Get-PnpDevice -Class Bluetooth -ErrorAction SilentlyContinue | Where-Object { "
    "$_.FriendlyName -match 'Bluetooth|Radio|Adapter' -and $_.FriendlyName -notmatch "
    "'Enumerator|Protocol|Device' } | Select-Object -First 1\n"
    "$name = if ($adapter) { $adapter.FriendlyName } else { 'Generic Bluetooth Adapter' }\n"
    "$enabled = ($service -ne $null) -and ($service.Status -eq 'Running')\n"
    "Write-Output 'AVAILABLE=true'\n"
    "Write-Output ('ENABLED=' + $enabled)\n"
    "Write-Output ('NAME=' + $name)\n");

// Reads the command from TAVRO_AT_COMMAND.
inline const QString kAtCommandVariable = QStringLiteral("TAVRO_AT_COMMAND");
// Collects port names from two sources and keeps each once, in first-seen order. It then tries
// each port at 115200 and then 9600 baud; the first port that opens and takes the command plus a
// carriage return ends the script with exit 0, after a 60 ms pause before Close. No reply is read.
// Exit 1 means there was no command or no port took it.
inline const QString kSendAtCommand = QStringLiteral(
    "$command = $env:TAVRO_AT_COMMAND\n"
    "if (-not $command) { exit 1 }\n"
    "$names = @()\n"
    "try { $names += [System.IO.Ports.SerialPort]::GetPortNames() } catch { }\n"
    "try { $names += @(Get-CimInstance -ClassName Win32_SerialPort -ErrorAction SilentlyContinue "
    "| ForEach-Object { $_.DeviceID }) } catch { }\n"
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

// Sends two character codes and Escape to whatever window has focus. Then, if the named process is
// running, it activates that process and sends Ctrl+Shift+H and Escape; errors in this second step
// are swallowed.
inline const QString kHangupKeys = QStringLiteral(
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

// Reads the title and filter from TAVRO_DIALOG_TITLE and TAVRO_DIALOG_FILTER.
inline const QString kDialogTitleVariable = QStringLiteral("TAVRO_DIALOG_TITLE");
inline const QString kDialogFilterVariable = QStringLiteral("TAVRO_DIALOG_FILTER");
// Prints the chosen path on OK and nothing otherwise, so an empty output means no file was picked.
inline const QString kOpenFileDialog
    = QStringLiteral("Add-Type -AssemblyName System.Windows.Forms\n"
                     "$dialog = New-Object System.Windows.Forms.OpenFileDialog\n"
                     "$dialog.Title = $env:TAVRO_DIALOG_TITLE\n"
                     "$dialog.Filter = $env:TAVRO_DIALOG_FILTER\n"
                     "if ($dialog.ShowDialog() -eq [System.Windows.Forms.DialogResult]::OK) { "
                     "Write-Output $dialog.FileName }\n");

// Tries AudioEndpoint devices first; only when none are listed does it fall back to sound devices
// with Status OK. Empty names are dropped before printing.
inline const QString kAudioEndpoints = QStringLiteral(
    "$names = @(Get-PnpDevice -Class AudioEndpoint -PresentOnly -Status OK -ErrorAction "
    "SilentlyContinue | Select-Object -ExpandProperty FriendlyName)\n"
    "if ($names.Count -eq 0) { $names = @(Get-CimInstance -ClassName Win32_SoundDevice "
    "-ErrorAction SilentlyContinue | Where-Object { $_.Status -eq 'OK' } | Select-Object "
    "-ExpandProperty Name) }\n"
    "$names | Where-Object { $_ } | ForEach-Object { Write-Output $_ }\n");

// TEL= is True or False depending on whether a tel protocol key exists under HKEY_CLASSES_ROOT;
// PORTS= counts the serial port names.
inline const QString kDialPipeline
    = QStringLiteral("$tel = Test-Path -Path 'Registry::HKEY_CLASSES_ROOT\\tel'\n"
                     "$ports = @([System.IO.Ports.SerialPort]::GetPortNames()).Count\n"
                     "Write-Output ('TEL=' + $tel)\n"
                     "Write-Output ('PORTS=' + $ports)\n");

// Prints only a number; @() makes it 0 rather than nothing when no port exists.
inline const QString kSerialPortCount
    = QStringLiteral("@([System.IO.Ports.SerialPort]::GetPortNames()).Count");

} // namespace tavro::windows_scripts
