// `dumpsys battery` and `getprop gsm.operator.alpha` output: the battery is a whole percentage
// from 0 to 100 or the fallback, the last "level:" line wins, the carrier is one trimmed name, and
// the line-end style does not matter.
#include "bridge_fuzz_support.h"
#include "core/bridge/bridge_parsers.h"

namespace {

using namespace Qt::StringLiterals;

const QString kFallback = QStringLiteral("95%");
const QString kNoCarrier = QStringLiteral("SIM 1 Ready");

QString battery(const QString &text)
{
    return tavro::bridge::parseBatteryLevel(text);
}

void checkBattery(const QString &output)
{
    const QString level = fuzz::sameForEveryLineEnd(output, battery);
    const QString text = fuzz::plainLines(output);
    fuzz::check(level == kFallback || fuzz::isWholePercent(level), "battery 0-100 % or fallback");
    // With a fallback of its own the caller tells a real 95 % from none.
    const QString own = tavro::bridge::parseBatteryLevel(text, QStringLiteral("n/a"));
    fuzz::check(
        own == level || (own == u"n/a"_s && level == kFallback), "the fallback is the caller's");
    fuzz::check(battery(u"Current Battery Service state:\r\n"_s + text) == level,
        "a heading changes nothing");
    fuzz::check(battery(text + u"\r\n  level: 42\r\n"_s) == u"42%"_s, "the last level line wins");
    fuzz::check(battery(u"  level: 42\r\n"_s + text) == (own == u"n/a"_s ? u"42%"_s : level),
        "an earlier level line counts only when no later one does");
}

void checkCarrier(const QString &output)
{
    const QString carrier = fuzz::sameForEveryLineEnd(output, tavro::bridge::parseOperatorAlpha);
    const QString text = fuzz::plainLines(output);
    fuzz::check(!carrier.isEmpty() && fuzz::isCleanLine(carrier), "carrier is one trimmed line");
    fuzz::check(carrier == kNoCarrier || (!carrier.contains(u',') && text.contains(carrier)),
        "carrier is one name from the output");
    fuzz::check(tavro::bridge::parseOperatorAlpha(u"Airtel,"_s + text) == u"Airtel"_s,
        "the first name wins");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz::abortOnWarnings();
    const QString text = fuzz::toolOutput(data, size);
    // The raw text once as it came, for the sanitizers; the checks read its line-end forms.
    tavro::bridge::parseBatteryLevel(text);
    tavro::bridge::parseOperatorAlpha(text);
    checkBattery(text);
    checkCarrier(text);
    return 0;
}
