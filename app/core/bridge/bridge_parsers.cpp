/*
 * Pure text helpers for the phone bridge. They parse output from adb, bluetoothctl, pactl and
 * KEY=value marker lines, reduce numbers to dialable or AT characters, pick a call recording from
 * folder listings, and turn remote paths into local file names. Most parsers start from
 * trimmedLines, which splits on any run of CR or LF and drops blank lines. The bluetoothctl
 * parsers also strip terminal codes and prompts first. None of the shown helpers touch a process
 * or the file system.
 */
#include "core/bridge/bridge_parsers.h"

#include <QRegularExpression>
#include <algorithm>

namespace tavro::bridge {

namespace {

const QRegularExpression &lineBreaks()
{
    // Matching whole runs of CR and LF treats CRLF, a lone CR and blank lines alike.
    static const QRegularExpression re(QStringLiteral("[\r\n]+"));
    return re;
}

bool isAsciiDigit(QChar c)
{
    return c >= u'0' && c <= u'9';
}

// Colour codes, readline markers and the interactive prompt that bluetoothctl may mix into its
// output when it thinks it talks to a terminal.
QString cleanBluetoothctlLine(QString line)
{
    // Sequences such as ESC[0;94m or ESC[?2004h are removed whole.
    static const QRegularExpression ansi(QStringLiteral("\x1b\\[[0-9;?]*[A-Za-z]"));
    static const QRegularExpression prompt(QStringLiteral("^\\[[^\\]]*\\][#>]\\s*"));
    line.remove(ansi);
    line.remove(QChar(0x01));
    line.remove(QChar(0x02));
    line = line.trimmed();
    // The prompt pattern is anchored at the start, hence the trim before it; "[bluetooth]# Device
    // ..." loses "[bluetooth]# ".
    line.remove(prompt);
    return line.trimmed();
}

QStringList bluetoothctlLines(const QString &text)
{
    QStringList lines;
    for (const QString &raw : trimmedLines(text)) {
        const QString line = cleanBluetoothctlLine(raw);
        if (!line.isEmpty())
            lines.append(line);
    }
    return lines;
}

bool hasControlCharacter(const QString &text)
{
    return std::any_of(
        text.cbegin(), text.cend(), [](QChar c) { return c.category() == QChar::Other_Control; });
}

// Pieces of a line between runs of white space, Unicode blanks included: adb pads its columns
// with blanks, and a serial or model never holds one.
QStringList words(const QString &line)
{
    QStringList pieces;
    qsizetype start = -1;
    // Running one step past the end treats the end as a blank, so the last word is closed with no
    // separate step; "abc  device" gives two pieces.
    for (qsizetype i = 0; i <= line.size(); ++i) {
        const bool blank = i == line.size() || line.at(i).isSpace();
        if (blank && start >= 0) {
            pieces.append(line.mid(start, i - start));
            start = -1;
        } else if (!blank && start < 0) {
            start = i;
        }
    }
    return pieces;
}

// A battery reading: a whole number from 0 to 100, written back without leading zeros.
std::optional<QString> batteryPercent(const QString &value)
{
    static const QRegularExpression number(QStringLiteral("^[0-9]{1,3}$"));
    // The pattern allows one to three ASCII digits only, so "-5", "50.5" and "1000" fail; "007"
    // passes and becomes "7%".
    if (!number.match(value).hasMatch() || value.toInt() > 100)
        return std::nullopt;
    return QString::number(value.toInt()) + u'%';
}

bool isWindowsReservedName(const QString &name)
{
    // Windows counts the superscript digits as digits in port names too.
    static const QRegularExpression reserved(
        QStringLiteral("^(CON|PRN|AUX|NUL|COM[0-9\u00b9\u00b2\u00b3]|"
                       "LPT[0-9\u00b9\u00b2\u00b3])$"),
        QRegularExpression::CaseInsensitiveOption);
    // Only the part before the first dot counts, so "con.txt" and "Com1.tar.gz" are reserved while
    // "console.txt" is not.
    const QString stem = name.section(u'.', 0, 0).trimmed();
    return reserved.match(stem).hasMatch();
}

QString withoutDeviceName(const QString &name)
{
    // A leading underscore is enough: "_CON" no longer matches the anchored pattern.
    return isWindowsReservedName(name) ? u'_' + name : name;
}

// UTF-8 bytes of the code point starting at `at`, and how many UTF-16 units it takes.
std::pair<int, int> codePointSize(const QString &text, qsizetype at)
{
    const char16_t u = text.at(at).unicode();
    if (QChar::isHighSurrogate(u) && at + 1 < text.size() && text.at(at + 1).isLowSurrogate())
        return { 4, 2 };
    // A high surrogate without its low partner, or a lone low one, is sized like any other unit
    // above 0x7FF: three bytes and one unit.
    return { u < 0x80 ? 1 : u < 0x800 ? 2 : 3, 1 };
}

// Linux file systems allow 255 bytes of UTF-8 in a name and NTFS 255 UTF-16 units; 200 bytes fit
// both with room for a prefix. A longer name loses the end of its stem, never a recording's
// extension, and is cut between characters, never inside one.
QString withinNameLength(const QString &name)
{
    constexpr int kMaxBytes = 200;
    qsizetype bytes = 0;
    for (qsizetype i = 0; i < name.size();) {
        const auto [size, units] = codePointSize(name, i);
        bytes += size;
        i += units;
    }
    if (bytes <= kMaxBytes)
        return name;
    const qsizetype dot = name.lastIndexOf(u'.');
    // A suffix counts as an extension only when the dot is not the first character and the suffix
    // is at most ten units including the dot, as ".m4a"; otherwise the whole name is stem.
    const QString extension = (dot > 0 && name.size() - dot <= 10) ? name.mid(dot) : QString();
    // A 250-byte ASCII name ending ".m4a" keeps its first 196 characters plus ".m4a", exactly 200
    // bytes.
    qsizetype budget = kMaxBytes - extension.toUtf8().size();
    qsizetype end = 0;
    while (end < name.size()) {
        const auto [size, units] = codePointSize(name, end);
        // Stops before a character that does not fit whole, so a surrogate pair is never split.
        if (size > budget)
            break;
        budget -= size;
        end += units;
    }
    return name.left(end) + extension;
}

} // namespace

QStringList trimmedLines(const QString &text)
{
    QStringList lines;
    for (const QString &piece : text.split(lineBreaks(), Qt::SkipEmptyParts)) {
        const QString line = piece.trimmed();
        if (!line.isEmpty())
            lines.append(line);
    }
    return lines;
}

QString firstNonEmptyLine(const QString &text)
{
    const QStringList lines = trimmedLines(text);
    return lines.isEmpty() ? QString() : lines.first();
}

QString firstOutputLine(const QString &text)
{
    qsizetype end = 0;
    while (end < text.size() && text.at(end) != u'\n' && text.at(end) != u'\r')
        ++end;
    // Unlike firstNonEmptyLine, a blank first line gives an empty result rather than the next
    // line.
    return text.left(end).trimmed();
}

std::optional<AdbDevice> parseAdbDevicesLong(const QString &text)
{
    for (const QString &line : trimmedLines(text)) {
        if (line.startsWith(QLatin1String("List of")))
            continue;
        // Only a cheap prefilter; the word check below decides. "emulator-5554 device product:x
        // model:Phone_A" passes and yields serial "emulator-5554" and name "Phone_A".
        if (!line.contains(QLatin1String("device ")) && !line.endsWith(QLatin1String("device")))
            continue;
        const QStringList pieces = words(line);
        // The state word follows the serial; "device" anywhere else (an error message, a model
        // name) does not make a ready phone. A serial with control characters is garbage that
        // `adb -s` could never name.
        if (pieces.size() < 2 || pieces.at(1) != QLatin1String("device")
            || hasControlCharacter(pieces.first()))
            continue;
        // Both fields start as the serial, so a line without a usable model entry still names the
        // device; the first ready line wins.
        AdbDevice device { pieces.first(), pieces.first() };
        for (const QString &piece : pieces) {
            // The size test drops an empty "model:"; a later model piece overrides an earlier one.
            if (piece.startsWith(QLatin1String("model:")) && piece.size() > 6
                && !hasControlCharacter(piece))
                device.name = piece.mid(6);
        }
        return device;
    }
    return std::nullopt;
}

bool adbDevicesListsDevice(const QString &text)
{
    // Only a tab followed by "device" counts, so the header "List of devices attached" does not.
    return text.contains(QLatin1String("\tdevice"));
}

QString parseBatteryLevel(const QString &text, const QString &fallback)
{
    QString battery = fallback;
    // The last valid level line wins; an invalid one, such as "level: 120", leaves the earlier
    // value or the fallback.
    for (const QString &line : trimmedLines(text)) {
        if (!line.startsWith(QLatin1String("level:")))
            continue;
        if (const std::optional<QString> level = batteryPercent(line.split(u':').last().trimmed()))
            battery = *level;
    }
    return battery;
}

QString parseOperatorAlpha(const QString &text)
{
    // The first non-empty comma-separated field wins, so ",Carrier," gives "Carrier"; all fields
    // empty gives the fixed SIM text.
    for (const QString &piece : text.trimmed().split(u',')) {
        const QString name = firstNonEmptyLine(piece);
        if (!name.isEmpty())
            return name;
    }
    return QStringLiteral("SIM 1 Ready");
}

std::optional<QString> markerValue(const QString &text, const QString &key)
{
    const QString prefix = key + u'=';
    for (const QString &line : trimmedLines(text)) {
        // The first matching line wins; the key must match from the line start, case included.
        if (line.startsWith(prefix))
            return line.mid(prefix.size()).trimmed();
    }
    return std::nullopt;
}

BluetoothMarkers parseBluetoothMarkers(const QString &text)
{
    BluetoothMarkers markers;
    for (const QString &line : trimmedLines(text)) {
        if (line.startsWith(QLatin1String("DEV_NAME="))) {
            // DEV_NOT_FOUND marks no device and leaves the name as it was.
            const QString name = line.mid(9).trimmed();
            if (!name.isEmpty() && name != QLatin1String("DEV_NOT_FOUND"))
                markers.name = name;
        } else if (line.startsWith(QLatin1String("DEV_STATUS="))) {
            const QString status = line.mid(11).trimmed().toLower();
            // Any other status sets connected to false, and the last DEV_STATUS line decides.
            markers.connected
                = status == QLatin1String("connected") || status == QLatin1String("1");
        } else if (line.startsWith(QLatin1String("DEV_BATTERY="))) {
            // Empty or "null" when Windows has no reading; anything but a percentage is none.
            if (const std::optional<QString> battery = batteryPercent(line.mid(12).trimmed()))
                markers.battery = battery;
        }
    }
    return markers;
}

bool adapterOutputSaysEnabled(const QString &text)
{
    // Only these two exact spellings count; "ENABLED=TRUE" or blanks around the equals sign do
    // not.
    return text.contains(QLatin1String("ENABLED=True"))
        || text.contains(QLatin1String("ENABLED=true"));
}

QString reduceToDialCharacters(const QString &number)
{
    QString reduced;
    for (const QChar c : number.trimmed()) {
        // Blanks, dashes, brackets and letters vanish, so " +1 (555) 010-9999 " becomes
        // "+15550109999".
        if (isAsciiDigit(c) || c == u'+' || c == u'*' || c == u'#')
            reduced.append(c);
    }
    return reduced;
}

QString telUri(const QString &dialCharacters)
{
    QString uri = QStringLiteral("tel:") + dialCharacters;
    // The hash must be percent-encoded because a URI would read it as the start of a fragment;
    // plus and star stay as they are.
    uri.replace(u'#', QStringLiteral("%23"));
    return uri;
}

bool isDtmfDigit(const QString &digit)
{
    // Exactly one character: "12" or an empty string is rejected.
    return digit.size() == 1 && (isAsciiDigit(digit.at(0)) || digit == u"*" || digit == u"#");
}

QString reduceToAtCharacters(const QString &command)
{
    QString reduced;
    for (const QChar c : command) {
        const char16_t u = c.unicode();
        const bool letter = (u >= u'A' && u <= u'Z') || (u >= u'a' && u <= u'z');
        // Every other character, blanks and line breaks included, is dropped.
        if (letter || isAsciiDigit(c) || u == u'+' || u == u'*' || u == u'#' || u == u';'
            || u == u'=' || u == u',')
            reduced.append(c);
    }
    return reduced;
}

QString matchDigits(const QString &phoneNumber)
{
    QString digits;
    for (const QChar c : phoneNumber) {
        if (isAsciiDigit(c))
            digits.append(c);
    }
    // Keeps the last ten digits, so "+1 555 010 9999" and "5550109999" both give "5550109999",
    // which a file name holding either form contains.
    return digits.size() > 10 ? digits.right(10) : digits;
}

QStringList recordingFolders()
{
    return { QStringLiteral("/sdcard/Recordings/Call"), QStringLiteral("/sdcard/Recordings"),
        QStringLiteral("/sdcard/Sounds/Call"), QStringLiteral("/sdcard/Voice Recorder"),
        QStringLiteral("/sdcard/MIUI/sound_recorder/call_rec"),
        QStringLiteral("/sdcard/CallRecordings"), QStringLiteral("/sdcard/PhoneRecord") };
}

bool hasRecordingExtension(const QString &lowerCaseName)
{
    static const QStringList extensions { QStringLiteral(".m4a"), QStringLiteral(".mp3"),
        QStringLiteral(".wav"), QStringLiteral(".amr"), QStringLiteral(".aac"),
        QStringLiteral(".ogg") };
    for (const QString &extension : extensions) {
        if (lowerCaseName.endsWith(extension))
            return true;
    }
    return false;
}

bool RecordingSearch::scanFolder(const QString &folder, const QString &listing)
{
    for (const QString &name : trimmedLines(listing)) {
        const QString lower = name.toLower();
        if (!hasRecordingExtension(lower))
            continue;
        // A name holding the number wins at once and ends this folder's scan; otherwise the first
        // name with "call" or "rec" is kept as a fallback.
        if (!digits.isEmpty() && lower.contains(digits)) {
            candidate = folder + u'/' + name;
            break;
        }
        // candidate lasts across calls, so a fallback from an earlier folder blocks later
        // fallbacks, but a later digit match still replaces it.
        if (!candidate
            && (lower.contains(QLatin1String("call")) || lower.contains(QLatin1String("rec"))))
            candidate = folder + u'/' + name;
    }
    // True only for a digit match; a fallback alone, or empty digits, gives false.
    return candidate && !digits.isEmpty() && candidate->contains(digits);
}

QString safeLocalFileName(const QString &remotePath)
{
    QString name = remotePath;
    // Both separators are cut, so a backslash path also reduces to its last part.
    const qsizetype cut = std::max(name.lastIndexOf(u'/'), name.lastIndexOf(u'\\'));
    if (cut >= 0)
        name = name.mid(cut + 1);
    for (QChar &c : name) {
        const char16_t u = c.unicode();
        // Control characters and the characters Windows forbids in names each become an
        // underscore: "a:b?.m4a" gives "a_b_.m4a".
        if (u < 0x20 || u == 0x7f || QStringView(u"<>:\"/\\|?*").contains(c))
            c = u'_';
    }
    // The device-name mark goes on before the cut, which then leaves room for it; a name that the
    // cut and the trimming below leave as a bare device name gets it afterwards.
    name = withinNameLength(withoutDeviceName(name));
    // Windows drops trailing dots and blanks, which would let two phone names meet in one file.
    while (!name.isEmpty() && (name.endsWith(u'.') || name.endsWith(u' ')))
        name.chop(1);
    // A name made only of dots and blanks, or an empty path end such as "dir/", ends up here.
    if (name.isEmpty())
        name = QStringLiteral("recording");
    return withoutDeviceName(name);
}

QString qtNameFilter(const QString &windowsFilter)
{
    const QStringList parts = windowsFilter.split(u'|');
    QStringList filters;
    // Works on pairs of label and pattern list, and a trailing label without patterns is dropped:
    // "Audio (*.m4a;*.mp3)|*.m4a;*.mp3|All|*.*" becomes "Audio (*.m4a *.mp3);;All (*)".
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
        QString label = parts.at(i);
        const qsizetype open = label.indexOf(QLatin1String(" ("));
        if (open >= 0)
            label = label.left(open);
        QStringList patterns = parts.at(i + 1).split(u';', Qt::SkipEmptyParts);
        for (QString &pattern : patterns) {
            if (pattern == QLatin1String("*.*"))
                pattern = QStringLiteral("*");
        }
        filters.append(label + QStringLiteral(" (") + patterns.join(u' ') + u')');
    }
    return filters.join(QStringLiteral(";;"));
}

QList<BluetoothctlDevice> parseBluetoothctlDevices(const QString &text)
{
    static const QRegularExpression device(
        QStringLiteral("^Device\\s+((?:[0-9A-Fa-f]{2}:){5}[0-9A-Fa-f]{2})(?:\\s+(.*))?$"));
    QList<BluetoothctlDevice> devices;
    for (const QString &line : bluetoothctlLines(text)) {
        const QRegularExpressionMatch match = device.match(line);
        if (!match.hasMatch())
            continue;
        // Addresses are uppercased before the duplicate check, so one device written in two cases
        // is listed once, with the first line's name.
        const QString address = match.captured(1).toUpper();
        bool seen = false;
        for (const BluetoothctlDevice &known : std::as_const(devices))
            seen = seen || known.address == address;
        if (!seen)
            devices.append({ address, match.captured(2).trimmed() });
    }
    return devices;
}

BluetoothctlInfo parseBluetoothctlInfo(const QString &text)
{
    // Takes the number in brackets, as in "0x4b (75)", rather than the hex form.
    static const QRegularExpression battery(QStringLiteral("\\((\\d{1,3})\\)"));
    static const QRegularExpression audio(
        QStringLiteral("hands-?free|audio gateway|audio source|audio sink|a2dp"),
        QRegularExpression::CaseInsensitiveOption);
    BluetoothctlInfo info;
    QString alias;
    for (const QString &line : bluetoothctlLines(text)) {
        const qsizetype colon = line.indexOf(u':');
        if (colon < 0)
            continue;
        const QString key = line.left(colon).trimmed();
        const QString value = line.mid(colon + 1).trimmed();
        if (key == QLatin1String("Name"))
            info.name = value;
        else if (key == QLatin1String("Alias"))
            alias = value;
        else if (key == QLatin1String("Paired"))
            info.paired = value == QLatin1String("yes");
        else if (key == QLatin1String("Connected"))
            info.connected = value == QLatin1String("yes");
        else if (key == QLatin1String("UUID"))
            info.handsFree = info.handsFree || audio.match(value).hasMatch();
        else if (key == QLatin1String("Battery Percentage")) {
            // A value over 100 is ignored and leaves batteryPercent as it was.
            const QRegularExpressionMatch match = battery.match(value);
            if (match.hasMatch() && match.captured(1).toInt() <= 100)
                info.batteryPercent = match.captured(1).toInt();
        }
    }
    // The alias stands in only when no Name line gave a non-empty value.
    if (info.name.isEmpty())
        info.name = alias;
    return info;
}

BluetoothctlController parseBluetoothctlShow(const QString &text)
{
    BluetoothctlController controller;
    QString alias;
    for (const QString &line : bluetoothctlLines(text)) {
        // Any Controller line marks the adapter present; powered needs exactly "yes".
        if (line.startsWith(QLatin1String("Controller ")))
            controller.present = true;
        else if (line.startsWith(QLatin1String("Powered:")))
            controller.powered = line.mid(8).trimmed() == QLatin1String("yes");
        else if (line.startsWith(QLatin1String("Name:")))
            controller.name = line.mid(5).trimmed();
        else if (line.startsWith(QLatin1String("Alias:")))
            alias = line.mid(6).trimmed();
    }
    if (controller.name.isEmpty())
        controller.name = alias;
    return controller;
}

QStringList parsePactlDescriptions(const QString &text)
{
    QStringList names;
    for (const QString &line : trimmedLines(text)) {
        if (!line.startsWith(QLatin1String("Description:")))
            continue;
        const QString name = line.mid(12).trimmed();
        // PulseAudio gives each sink a monitor source described as "Monitor of <sink>"; those are
        // not listed.
        if (!name.isEmpty() && !name.startsWith(QLatin1String("Monitor of ")))
            names.append(name);
    }
    return names;
}

} // namespace tavro::bridge
