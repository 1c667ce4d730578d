// What the PowerShell scripts and `where` print: "KEY=value" marker lines, the Bluetooth phone
// markers, the adapter state and the first path of `where`. Every value is one trimmed line, the
// Bluetooth battery is a whole percentage or none, and the line-end style does not matter.
#include "bridge_fuzz_support.h"
#include "core/bridge/bridge_parsers.h"

namespace {

using namespace Qt::StringLiterals;

QString marker(const QString &text, const QString &key)
{
    return tavro::bridge::markerValue(text, key).value_or(u"<none>"_s);
}

void checkMarkerValues(const QString &output)
{
    const QString text = fuzz::plainLines(output);
    for (const QString &key : { u"ENABLED"_s, u"TEL"_s, u"PORTS"_s, u"NAME"_s, u"DEV_NAME"_s }) {
        const QString value = fuzz::sameForEveryLineEnd(
            output, [&](const QString &form) { return marker(form, key); });
        fuzz::check(value == u"<none>"_s || fuzz::isCleanLine(value), "marker value trimmed");
        // Putting "KEY= first " in front must give "first". This checks both the trim and that the
        // earliest line beats anything in the text.
        fuzz::check(
            marker(key + u"= first \r\n"_s + text, key) == u"first"_s, "the first line wins");
        // Adding a later line only counts when the text has no value of its own. If the text holds
        // "TEL=5", key TEL still reads "5", not "later".
        const QString later = marker(text + u"\r\n"_s + key + u"=later\r\n"_s, key);
        fuzz::check(later == (value == u"<none>"_s ? u"later"_s : value),
            "a later line counts only when no earlier one does");
    }
}

QStringList bluetooth(const QString &text)
{
    const tavro::bridge::BluetoothMarkers markers = tavro::bridge::parseBluetoothMarkers(text);
    return { markers.name, markers.connected ? u"connected"_s : u"not connected"_s,
        markers.battery.value_or(u"<none>"_s) };
}

void checkBluetoothMarkers(const QString &output)
{
    const QStringList phone = fuzz::sameForEveryLineEnd(output, bluetooth);
    const QString text = fuzz::plainLines(output);
    const QString &name = phone.at(0);
    const QString &battery = phone.at(2);
    // Even output with no DEV_NAME line must give some non-empty name, and never the literal
    // not-found marker.
    fuzz::check(
        !name.isEmpty() && fuzz::isCleanLine(name) && name != u"DEV_NOT_FOUND"_s, "a phone name");
    fuzz::check(battery == u"<none>"_s || fuzz::isWholePercent(battery), "battery 0-100 % or none");
    fuzz::check(bluetooth(u"DEV_NOT_FOUND\r\n"_s + text) == phone, "the not-found line is ignored");
    // Unlike plain markers, the last Bluetooth line wins. The added " Pixel 7 " must come back
    // trimmed.
    fuzz::check(bluetooth(text + u"\r\nDEV_NAME= Pixel 7 \r\n"_s).at(0) == u"Pixel 7"_s,
        "the last name wins");
    fuzz::check(bluetooth(text + u"\r\nDEV_STATUS=Connected\r\n"_s).at(1) == u"connected"_s,
        "the last status wins");
    // A bare "80" must come back as "80%", with the percent sign added by the parser.
    fuzz::check(
        bluetooth(text + u"\r\nDEV_BATTERY=80\r\n"_s).at(2) == u"80%"_s, "the last battery wins");
}

void checkAdapterAndWhere(const QString &output)
{
    const bool enabled = fuzz::sameForEveryLineEnd(output, tavro::bridge::adapterOutputSaysEnabled);
    const QString text = fuzz::plainLines(output);
    // Putting AVAILABLE=true in front must not change the answer, so only the ENABLED line
    // decides.
    fuzz::check(tavro::bridge::adapterOutputSaysEnabled(u"AVAILABLE=true\r\n"_s + text) == enabled,
        "the available line is not read");
    fuzz::check(tavro::bridge::adapterOutputSaysEnabled(text + u"\r\nENABLED=True\r\n"_s),
        "an enabled line enables");

    const QString path = fuzz::sameForEveryLineEnd(output, tavro::bridge::firstOutputLine);
    fuzz::check(fuzz::isCleanLine(path), "where path trimmed");
    // For example, "  C:\adb.exe \nC:\b" gives "C:\adb.exe". Only the first line, trimmed, is the
    // path.
    fuzz::check(path == text.section(u'\n', 0, 0).trimmed(), "where path from the first line");
    fuzz::check(tavro::bridge::firstOutputLine(path + u"\r\nC:\\other\\adb.exe\r\n"_s) == path,
        "a later path does not count");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz::abortOnWarnings();
    const QString output = fuzz::toolOutput(data, size);
    // The raw text once as it came, for the sanitizers; the checks read its line-end forms.
    bluetooth(output);
    marker(output, u"ENABLED"_s);
    tavro::bridge::firstOutputLine(output);

    checkMarkerValues(output);
    checkBluetoothMarkers(output);
    checkAdapterAndWhere(output);
    return 0;
}
