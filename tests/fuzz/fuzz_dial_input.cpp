// Numbers, DTMF keys and AT commands on their way to adb and the serial port: whatever comes in,
// only the allowed characters leave, in their order, and a second pass changes nothing.
#include "bridge_fuzz_support.h"
#include "core/bridge/bridge_parsers.h"

namespace {

bool onlyOf(const QString &text, QStringView allowed, bool lettersToo)
{
    for (const QChar ch : text) {
        const bool letter = (ch >= u'A' && ch <= u'Z') || (ch >= u'a' && ch <= u'z');
        const bool digit = ch >= u'0' && ch <= u'9';
        if (!digit && !(lettersToo && letter) && !allowed.contains(ch))
            return false;
    }
    return true;
}

// `part` is `whole` with characters left out, none reordered.
bool isSubsequence(const QString &part, const QString &whole)
{
    qsizetype at = 0;
    for (const QChar ch : part) {
        at = whole.indexOf(ch, at);
        if (at < 0)
            return false;
        ++at;
    }
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz::abortOnWarnings();
    const QString input = fuzz::text(data, size);

    const QString dial = tavro::bridge::reduceToDialCharacters(input);
    fuzz::check(onlyOf(dial, u"+*#", false), "dial string of 0-9 + * #");
    fuzz::check(isSubsequence(dial, input), "dial characters kept in order");
    fuzz::check(tavro::bridge::reduceToDialCharacters(dial) == dial, "dial string stays");
    fuzz::check(fuzz::asciiDigits(dial) == fuzz::asciiDigits(input), "every digit kept");

    const QString at = tavro::bridge::reduceToAtCharacters(input);
    fuzz::check(onlyOf(at, u"+*#;=,", true), "AT command of its characters only");
    fuzz::check(isSubsequence(at, input), "AT characters kept in order");
    fuzz::check(tavro::bridge::reduceToAtCharacters(at) == at, "AT command stays");
    fuzz::check(tavro::bridge::reduceToAtCharacters(dial) == dial, "a dial string passes to AT");

    const bool key = tavro::bridge::isDtmfDigit(input);
    fuzz::check(!key || (input.size() == 1 && dial == input && input != u"+"), "DTMF key");
    return 0;
}
