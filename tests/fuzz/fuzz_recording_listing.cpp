// The recording search over a phone's folder listing and the local name a found recording gets.
// The input's first line is the dialled number, the rest the `ls` output of one folder. The pick
// follows the documented order; the local name is one safe file name on Windows and Linux alike.
#include "bridge_fuzz_support.h"
#include "core/bridge/bridge_parsers.h"

namespace {

using namespace Qt::StringLiterals;

const QString kFolder = u"/sdcard/Recordings/Call"_s;

bool isReservedOnWindows(const QString &name)
{
    // Windows reads the superscript digits as digits in port names.
    static const QStringList ports { u"COM"_s, u"LPT"_s };
    const QString stem = name.section(u'.', 0, 0).trimmed().toUpper();
    if (stem == u"CON"_s || stem == u"PRN"_s || stem == u"AUX"_s || stem == u"NUL"_s)
        return true;
    return stem.size() == 4 && ports.contains(stem.left(3))
        && ((stem.at(3) >= u'0' && stem.at(3) <= u'9') || QStringView(u"¹²³").contains(stem.at(3)));
}

bool hasValidUtf16(const QString &text)
{
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar ch = text.at(i);
        if (ch.isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate())
            ++i;
        else if (ch.isSurrogate())
            return false;
    }
    return true;
}

void checkLocalName(const QString &remote)
{
    const QString name = tavro::bridge::safeLocalFileName(remote);
    fuzz::check(!name.isEmpty() && name != u"."_s && name != u".."_s, "a real name");
    for (const QChar ch : name) {
        fuzz::check(ch.unicode() >= 0x20 && ch.unicode() != 0x7f, "no control characters");
        fuzz::check(!QStringView(u"<>:\"/\\|?*").contains(ch), "no character Windows refuses");
    }
    fuzz::check(!name.endsWith(u'.') && !name.endsWith(u' '), "no trailing dot or blank");
    fuzz::check(!isReservedOnWindows(name), "no device name");
    // NTFS counts UTF-16 units, Linux file systems UTF-8 bytes; both stop at 255.
    fuzz::check(name.size() <= 255 && name.toUtf8().size() <= 255, "fits one file name");
    fuzz::check(hasValidUtf16(name) || !hasValidUtf16(remote), "no pair of surrogates split");
    fuzz::check(tavro::bridge::safeLocalFileName(name) == name, "a safe name stays as it is");
    const QString remoteName = remote.section(u'/', -1).section(u'\\', -1);
    fuzz::check(!tavro::bridge::hasRecordingExtension(remoteName.toLower())
            || tavro::bridge::hasRecordingExtension(name.toLower()),
        "a recording keeps its extension");
}

struct Scan {
    std::optional<QString> candidate;
    bool stop = false;
    bool operator==(const Scan &) const = default;
};

Scan scan(const QString &digits, const QString &listing)
{
    tavro::bridge::RecordingSearch search { digits, std::nullopt };
    const bool stop = search.scanFolder(kFolder, listing);
    return { search.candidate, stop };
}

// The documented pick, written straight from the rule: the first recording whose name holds the
// digits ends the search; otherwise the first recording named like a call or recording is kept.
Scan expectedScan(const QString &digits, const QString &listing)
{
    Scan expected;
    for (const QString &raw : listing.split(u'\n')) {
        const QString name = raw.trimmed();
        const QString lower = name.toLower();
        if (name.isEmpty() || !tavro::bridge::hasRecordingExtension(lower))
            continue;
        if (!digits.isEmpty() && lower.contains(digits))
            return { kFolder + u'/' + name, true };
        if (!expected.candidate && (lower.contains(u"call"_s) || lower.contains(u"rec"_s)))
            expected.candidate = kFolder + u'/' + name;
    }
    return expected;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz::abortOnWarnings();
    const QString input = fuzz::toolOutput(data, size);
    const qsizetype cut = input.indexOf(u'\n');
    const QString number = input.left(cut);
    const QString output = cut < 0 ? QString() : input.mid(cut + 1);

    const QString digits = tavro::bridge::matchDigits(number);
    fuzz::check(digits.size() <= 10 && fuzz::asciiDigits(digits) == digits.size(), "ten digits");
    QString allDigits;
    for (const QChar ch : number)
        allDigits += (ch >= u'0' && ch <= u'9') ? QString(ch) : QString();
    fuzz::check(allDigits.endsWith(digits) && (digits.size() == 10 || digits == allDigits),
        "the last digits of the number");

    scan(digits, output);
    const Scan found = fuzz::sameForEveryLineEnd(
        output, [&](const QString &form) { return scan(digits, form); });
    const QString listing = fuzz::plainLines(output);
    fuzz::check(found == expectedScan(digits, listing), "the documented pick");

    checkLocalName(number);
    if (found.candidate)
        checkLocalName(*found.candidate);
    for (const QString &line : listing.split(u'\n'))
        checkLocalName(kFolder + u'/' + line);
    return 0;
}
