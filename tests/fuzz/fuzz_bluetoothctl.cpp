// bluetoothctl and pactl output on Linux: device addresses are well formed and listed once, names
// are trimmed lines, the battery is 0-100 or none, and neither the line-end style nor the colour
// codes and prompts that bluetoothctl mixes in when it thinks it talks to a terminal matter.
#include "bridge_fuzz_support.h"
#include "core/bridge/bridge_parsers.h"

#include <QRegularExpression>
#include <QSet>

namespace {

using namespace Qt::StringLiterals;

QStringList devices(const QString &text)
{
    QStringList out;
    for (const tavro::bridge::BluetoothctlDevice &device :
        tavro::bridge::parseBluetoothctlDevices(text))
        out << device.address << device.name;
    return out;
}

QStringList info(const QString &text)
{
    const tavro::bridge::BluetoothctlInfo info = tavro::bridge::parseBluetoothctlInfo(text);
    return { info.name, info.paired ? u"paired"_s : u"-"_s,
        info.connected ? u"connected"_s : u"-"_s,
        info.batteryPercent ? QString::number(*info.batteryPercent) : u"-"_s,
        info.handsFree ? u"hands-free"_s : u"-"_s };
}

QStringList show(const QString &text)
{
    const tavro::bridge::BluetoothctlController controller
        = tavro::bridge::parseBluetoothctlShow(text);
    return { controller.present ? u"present"_s : u"-"_s, controller.powered ? u"on"_s : u"off"_s,
        controller.name };
}

// Every line of the "\n" form in colour, and behind the interactive prompt when `prompt`.
QString asOnATerminal(const QString &text, bool prompt)
{
    QStringList lines = text.split(u'\n');
    for (QString &line : lines)
        line = (prompt ? u"\x1b[0;94m[Pixel 7]\x1b[0m# "_s : u"\x1b[0;94m"_s) + line + u"\x1b[0m"_s;
    return lines.join(u'\n');
}

// Colour codes always read the same; so does a prompt, where no line already starts like one (the
// parser takes off one prompt per line).
template<typename Parse, typename Reading>
void checkTerminalForms(const QString &text, Parse parse, const Reading &expected)
{
    fuzz::check(parse(asOnATerminal(text, !text.contains(u'['))) == expected,
        "colour codes and prompts change nothing");
    fuzz::check(
        parse(u"Agent registered\r\n"_s + text + u"\r\n[bluetooth]# quit\r\n"_s) == expected,
        "session noise changes nothing");
}

void checkDevices(const QString &output)
{
    const QStringList found = fuzz::sameForEveryLineEnd(output, devices);
    const QString text = fuzz::plainLines(output);
    static const QRegularExpression address(u"^(?:[0-9A-F]{2}:){5}[0-9A-F]{2}$"_s);
    QSet<QString> addresses;
    for (qsizetype i = 0; i < found.size(); i += 2) {
        fuzz::check(address.match(found.at(i)).hasMatch(), "address well formed, upper case");
        fuzz::check(!addresses.contains(found.at(i)), "each address once");
        addresses.insert(found.at(i));
        fuzz::check(fuzz::isCleanLine(found.at(i + 1)), "device name trimmed");
    }
    checkTerminalForms(text, devices, found);
    const QStringList more = devices(text + u"\r\nDevice aa:bb:cc:dd:ee:0f  Car Kit \r\n"_s);
    fuzz::check(more.mid(0, found.size()) == found, "a later line keeps the earlier devices");
    fuzz::check(addresses.contains(u"AA:BB:CC:DD:EE:0F"_s)
            || more.mid(found.size()) == QStringList({ u"AA:BB:CC:DD:EE:0F"_s, u"Car Kit"_s }),
        "a new device is listed after them");
}

void checkInfo(const QString &output)
{
    const QStringList found = fuzz::sameForEveryLineEnd(output, info);
    const QString text = fuzz::plainLines(output);
    fuzz::check(fuzz::isCleanLine(found.at(0)), "device name trimmed");
    const int battery = found.at(3).toInt();
    fuzz::check(found.at(3) == u"-"_s || (battery >= 0 && battery <= 100), "battery 0-100 or none");
    checkTerminalForms(text, info, found);
    fuzz::check(info(text + u"\r\n\tBattery Percentage: 0x55 (85)\r\n"_s).at(3) == u"85"_s,
        "the last battery line wins");
    fuzz::check(info(text + u"\r\n\tConnected: yes\r\n"_s).at(2) == u"connected"_s,
        "the last connected line wins");
}

void checkShow(const QString &output)
{
    const QStringList found = fuzz::sameForEveryLineEnd(output, show);
    const QString text = fuzz::plainLines(output);
    fuzz::check(fuzz::isCleanLine(found.at(2)), "controller name trimmed");
    checkTerminalForms(text, show, found);
    fuzz::check(
        show(text + u"\r\nController 00:1A:7D:DA:71:13 (public)\r\n"_s).at(0) == u"present"_s,
        "a controller line means a controller");
}

void checkPactl(const QString &output)
{
    const QStringList names
        = fuzz::sameForEveryLineEnd(output, tavro::bridge::parsePactlDescriptions);
    const QString text = fuzz::plainLines(output);
    for (const QString &name : names) {
        fuzz::check(!name.isEmpty() && fuzz::isCleanLine(name), "endpoint name trimmed");
        fuzz::check(!name.startsWith(u"Monitor of "_s), "no monitors");
    }
    fuzz::check(tavro::bridge::parsePactlDescriptions(text + u"\r\n\tDescription: Headset \r\n"_s)
            == names + QStringList { u"Headset"_s },
        "a later endpoint comes last");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz::abortOnWarnings();
    const QString output = fuzz::toolOutput(data, size);
    // The raw text once as it came, for the sanitizers; the checks read its line-end forms.
    devices(output);
    info(output);
    show(output);
    tavro::bridge::parsePactlDescriptions(output);

    checkDevices(output);
    checkInfo(output);
    checkShow(output);
    checkPactl(output);
    return 0;
}
