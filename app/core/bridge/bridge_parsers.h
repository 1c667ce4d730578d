#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

// Pure readings of what outside tools print (adb, phone shell commands, PowerShell marker lines,
// bluetoothctl, pactl). Every function copes with CRLF and "\r\r\n" line ends, missing final
// newlines and garbage: unknown text yields the documented default, never an error.
namespace tavro::bridge {

// Lines of `text`, each trimmed, empty ones dropped.
QStringList trimmedLines(const QString &text);
// The first non-empty trimmed line, or an empty text.
QString firstNonEmptyLine(const QString &text);
// The first line exactly as printed, trimmed: empty when that line is blank, whatever follows
// (`where` lists the match that runs first on its first line).
QString firstOutputLine(const QString &text);

struct AdbDevice {
    QString serial;
    QString name; // the model as adb prints it, else the serial
};

// `adb devices -l`: the first ready device, or nothing for a header only, unauthorized or
// offline phones and garbage. Columns split at any white space; a serial with control characters
// is garbage, a model with them is not taken.
std::optional<AdbDevice> parseAdbDevicesLong(const QString &text);
// `adb devices`: true when some line holds a tab followed by "device".
bool adbDevicesListsDevice(const QString &text);
// `dumpsys battery`: "<level>%" from the last "level:" line that holds a whole number from 0 to
// 100 (written without leading zeros), else `fallback`.
QString parseBatteryLevel(const QString &text, const QString &fallback = QStringLiteral("95%"));
// `getprop gsm.operator.alpha`: the first operator name, else "SIM 1 Ready".
QString parseOperatorAlpha(const QString &text);

// The value of the first line that starts with "<key>=", trimmed; nothing when absent.
std::optional<QString> markerValue(const QString &text, const QString &key);

struct BluetoothMarkers {
    QString name = QStringLiteral("Bluetooth Phone");
    bool connected = false;
    std::optional<QString> battery; // 0-100 with its percent sign; anything else is none
};
// The DEV_NAME / DEV_STATUS / DEV_BATTERY lines of the Bluetooth enumeration.
BluetoothMarkers parseBluetoothMarkers(const QString &text);
// The adapter script reports the service as running.
bool adapterOutputSaysEnabled(const QString &text);

// Only the characters a dial string may hold: 0-9, "+", "*", "#".
QString reduceToDialCharacters(const QString &number);
// The data of a call intent for a number already reduced to dial characters. "#" is written
// "%23": the phone reads a bare "#" as the start of a URI fragment and would drop it and
// everything after it (a "*123#" code would dial "*123").
QString telUri(const QString &dialCharacters);
bool isDtmfDigit(const QString &digit);
// Characters an AT command may hold; everything else is dropped before it leaves the program.
QString reduceToAtCharacters(const QString &command);
// The digits of a phone number, at most the last ten.
QString matchDigits(const QString &phoneNumber);

// The folders on the phone searched for call recordings, in order.
QStringList recordingFolders();
bool hasRecordingExtension(const QString &lowerCaseName);

// One folder listing of the recording search. Returns true when the search may stop.
struct RecordingSearch {
    QString digits;
    std::optional<QString> candidate;
    bool scanFolder(const QString &folder, const QString &listing);
};

// A name that is safe as one file inside the recordings folder whatever the phone called it:
// only its last path part, no character Windows refuses, no reserved device name, no trailing
// dot or blank, at most about 200 bytes of UTF-8 (cut between characters, the extension kept),
// never empty, "." or "..". A safe name passes unchanged.
QString safeLocalFileName(const QString &remotePath);

// A Windows open-file filter ("Label (*.a;*.b)|*.a;*.b|...") as a Qt name filter list.
QString qtNameFilter(const QString &windowsFilter);

// bluetoothctl
struct BluetoothctlDevice {
    QString address;
    QString name;
};
QList<BluetoothctlDevice> parseBluetoothctlDevices(const QString &text);
struct BluetoothctlInfo {
    QString name;
    bool paired = false;
    bool connected = false;
    std::optional<int> batteryPercent;
    bool handsFree = false; // Hands-Free, audio gateway or A2DP profile offered
};
BluetoothctlInfo parseBluetoothctlInfo(const QString &text);
struct BluetoothctlController {
    bool present = false;
    bool powered = false;
    QString name;
};
BluetoothctlController parseBluetoothctlShow(const QString &text);

// `pactl list sinks` / `pactl list sources`: the endpoint descriptions, monitors left out.
QStringList parsePactlDescriptions(const QString &text);

} // namespace tavro::bridge
