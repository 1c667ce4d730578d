// maskNumbersInText on any text, against a plain scan written straight from the rule (so a matcher
// that gives up early or a slip in the replacement shows as a difference), and no run of seven
// digits may survive.
#include "models/lead_model.h"
#include "models_fuzz_support.h"

namespace {

bool isDigit(char32_t ch)
{
    return ch >= U'0' && ch <= U'9';
}

// Digits, hyphen and the white space the pattern's \s stands for.
bool inRun(char32_t ch)
{
    return isDigit(ch) || ch == U'-' || ch == U' ' || (ch >= U'\t' && ch <= U'\r');
}

// The text as code points with the index of each in the UTF-16 text; a lone surrogate stands alone.
struct CodePoints {
    QList<char32_t> points;
    QList<qsizetype> offsets;
};

CodePoints codePoints(const QString &text)
{
    CodePoints out;
    for (qsizetype i = 0; i < text.size(); ++i) {
        out.offsets.append(i);
        const QChar ch = text.at(i);
        if (ch.isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) {
            out.points.append(QChar::surrogateToUcs4(ch, text.at(i + 1)));
            ++i;
        } else {
            out.points.append(ch.unicode());
        }
    }
    out.offsets.append(text.size());
    return out;
}

// End (exclusive, in code points) of the number run starting at `at`, or -1: an optional "+", a
// digit, at least five run characters, and a last digit that no digit follows.
qsizetype runEnd(const QList<char32_t> &points, qsizetype at)
{
    qsizetype p = at;
    if (p < points.size() && points[p] == U'+')
        ++p;
    if (p >= points.size() || !isDigit(points[p]))
        return -1;
    const qsizetype first = p;
    qsizetype end = p + 1;
    while (end < points.size() && inRun(points[end]))
        ++end;
    qsizetype last = end - 1;
    while (!isDigit(points[last]))
        --last;
    return last - first >= 6 ? last + 1 : -1;
}

QString reference(const QString &input)
{
    const QString text = input.trimmed();
    const CodePoints cp = codePoints(text);
    const QList<char32_t> &points = cp.points;
    QString out;
    qsizetype copied = 0; // in code points
    qsizetype from = 0;
    while (from < points.size()) {
        qsizetype runStart = -1;
        qsizetype end = -1;
        for (qsizetype s = from; s < points.size() && end < 0; ++s) {
            if (s == 0 && (end = runEnd(points, 0)) >= 0) {
                runStart = 0;
                break;
            }
            if (!isDigit(points[s]) && (end = runEnd(points, s + 1)) >= 0)
                runStart = s + 1;
        }
        if (end < 0)
            break;
        const QString run = text.mid(cp.offsets[runStart], cp.offsets[end] - cp.offsets[runStart]);
        if (fuzz::asciiDigits(run) >= 7) {
            out += text.mid(cp.offsets[copied], cp.offsets[runStart] - cp.offsets[copied]);
            out += tavro::LeadModel::maskNumber(run);
            copied = end;
        }
        from = end;
    }
    out += text.mid(cp.offsets[copied]);
    return out;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz::abortOnWarnings();
    const QString input = fuzz::text(data, size);
    const QString masked = tavro::LeadModel::maskNumbersInText(input);

    fuzz::check(masked.isEmpty() == input.trimmed().isEmpty(), "empty exactly for blank input");
    fuzz::check(fuzz::longestDigitRun(masked) < 7, "no run of seven digits left");
    fuzz::check(masked == reference(input), "same as a plain scan of the rule");
    return 0;
}
