// `adb devices -l` and `adb devices` output: the ready phone found is a usable serial and name,
// start-up noise and headers change nothing, the first ready line wins, and the line-end style
// does not matter. The line splitter under every bridge parser is checked on the same text.
#include "bridge_fuzz_support.h"
#include "core/bridge/bridge_parsers.h"

namespace {

using tavro::bridge::AdbDevice;

const QString kDaemonNoise = QStringLiteral("* daemon not running; starting now at tcp:5037\r\n"
                                            "* daemon started successfully\r\n");
const QString kHeader = QStringLiteral("List of devices attached\r\n");
const QString kKnownLine = QStringLiteral(
    "emulator-5554          device product:sdk_gphone64 model:Pixel_7 transport_id:4");

QStringList reading(const std::optional<AdbDevice> &device)
{
    return device ? QStringList { device->serial, device->name } : QStringList {};
}

QStringList parse(const QString &text)
{
    return reading(tavro::bridge::parseAdbDevicesLong(text));
}

void checkLines(const QString &text)
{
    const QStringList lines = tavro::bridge::trimmedLines(text);
    for (const QString &line : lines)
        fuzz::check(!line.isEmpty() && fuzz::isCleanLine(line), "lines are trimmed and whole");
    fuzz::check(
        tavro::bridge::trimmedLines(lines.join(u'\n')) == lines, "lines read back the same");
    fuzz::check(tavro::bridge::firstNonEmptyLine(text) == lines.value(0), "first line");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz::abortOnWarnings();
    const QString output = fuzz::toolOutput(data, size);
    checkLines(output);
    // The raw text once as it came, for the sanitizers; the checks read its line-end forms.
    parse(output);
    tavro::bridge::adbDevicesListsDevice(output);

    const QStringList device = fuzz::sameForEveryLineEnd(output, parse);
    const bool listed = fuzz::sameForEveryLineEnd(output, tavro::bridge::adbDevicesListsDevice);
    const QString text = fuzz::plainLines(output);
    if (!device.isEmpty()) {
        const QString &serial = device.at(0);
        const QString &name = device.at(1);
        fuzz::check(!serial.isEmpty(), "serial not empty");
        fuzz::check(!fuzz::hasWhiteSpace(serial), "serial without white space");
        fuzz::check(!fuzz::hasControlCharacter(serial), "serial without control characters");
        fuzz::check(!name.isEmpty() && !fuzz::hasWhiteSpace(name), "name is one word");
        fuzz::check(!fuzz::hasControlCharacter(name), "name without control characters");
        fuzz::check(text.contains(serial) && text.contains(name), "both come from the output");
    }

    fuzz::check(parse(kDaemonNoise + kHeader + text) == parse(text), "start-up noise is no device");
    fuzz::check(
        parse(kHeader + kKnownLine + u'\n' + text) == QStringList({ "emulator-5554", "Pixel_7" }),
        "the first ready line wins");
    const QStringList withKnownAfter = parse(text + u'\n' + kKnownLine);
    fuzz::check(
        withKnownAfter == (device.isEmpty() ? QStringList({ "emulator-5554", "Pixel_7" }) : device),
        "a later ready line counts only when no earlier one did");

    fuzz::check(tavro::bridge::adbDevicesListsDevice(kDaemonNoise + kHeader + text) == listed,
        "start-up noise lists nothing");
    return 0;
}
