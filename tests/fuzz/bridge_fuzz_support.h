#pragma once

// Shared pieces of the telephony bridge fuzz targets: tool output as the command runner hands it
// over, the same text in every line-end style, and the shapes every parsed value must have.

#include "models_fuzz_support.h"

#include <QString>
#include <QStringList>
#include <initializer_list>

namespace fuzz {

// The command runner decodes what a tool printed, so the parsers only ever see decoded text: no
// lone surrogate reaches them.
inline QString toolOutput(const uint8_t *data, size_t size)
{
    return QString::fromUtf8(reinterpret_cast<const char *>(data), qsizetype(size));
}

inline bool hasLineBreak(const QString &text)
{
    return text.contains(u'\n') || text.contains(u'\r');
}

inline bool hasControlCharacter(const QString &text)
{
    for (const QChar ch : text) {
        if (ch.category() == QChar::Other_Control)
            return true;
    }
    return false;
}

inline bool hasWhiteSpace(const QString &text)
{
    for (const QChar ch : text) {
        if (ch.isSpace())
            return true;
    }
    return false;
}

// One line of text as a value: trimmed, and nothing of the next line in it.
inline bool isCleanLine(const QString &text)
{
    return text == text.trimmed() && !hasLineBreak(text);
}

inline bool isWholePercent(const QString &text)
{
    if (!text.endsWith(u'%') || text.size() < 2 || text.size() > 4)
        return false;
    const QString number = text.chopped(1);
    for (const QChar ch : number) {
        if (ch < u'0' || ch > u'9')
            return false;
    }
    // No leading zero: the value reads the same way it is shown.
    return (number.size() == 1 || number.at(0) != u'0') && number.toInt() <= 100;
}

// The lines of `text` (split at "\n", every "\r" dropped) written with `end` after each; without a
// final line end when `finalEnd` is false.
inline QString withLineEnds(const QString &text, const QString &end, bool finalEnd = true)
{
    QStringList lines = text.split(u'\n');
    for (QString &line : lines)
        line.remove(u'\r');
    return lines.join(end) + (finalEnd ? end : QString());
}

// The text as its "\n" form: what the line-end checks compare every other style with.
inline QString plainLines(const QString &text)
{
    return withLineEnds(text, QStringLiteral("\n"));
}

// Parses the lines of `text` written with "\n" (with and without a final line end), "\r\n" and
// "\r\r\n" line ends and checks that every form reads the same. Returns the reading of the "\n"
// form.
template<typename Parse> auto sameForEveryLineEnd(const QString &text, Parse parse)
{
    const auto expected = parse(plainLines(text));
    check(parse(withLineEnds(text, QStringLiteral("\n"), false)) == expected,
        "a missing final line end reads the same");
    for (const QString &end : { QStringLiteral("\r\n"), QStringLiteral("\r\r\n") })
        check(parse(withLineEnds(text, end)) == expected, "every line-end style reads the same");
    return expected;
}

} // namespace fuzz
