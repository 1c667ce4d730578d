#include "widgets/shown_text.h"

#include <QTextDocument>
#include <QVarLengthArray>

namespace tavro::shown {

namespace {

constexpr char16_t kLri = 0x2066;
constexpr char16_t kRli = 0x2067;
constexpr char16_t kFsi = 0x2068;
constexpr char16_t kPdi = 0x2069;
const QString kEllipsis = QStringLiteral("…");
constexpr int kToolTipChars = 1000;

// Where a text of more than `maxChars` is cut: never between the halves of a surrogate pair.
qsizetype cutAt(QStringView text, int maxChars)
{
    qsizetype at = qMax(0, maxChars);
    if (at > 0 && at < text.size() && QChar::isHighSurrogate(text.at(at - 1).unicode()))
        --at;
    return at;
}

// Characters that end a paragraph for the bidirectional algorithm (and so every isolate), and the
// other breaks a single line must not hold.
bool breaksLine(char16_t c)
{
    return c == u'\n' || c == u'\r' || c == u'\t' || c == 0x0B || c == 0x0C || c == 0x1C
        || c == 0x1D || c == 0x1E || c == 0x1F || c == 0x85 || c == 0x2028 || c == 0x2029;
}

constexpr char16_t kLre = 0x202A;
constexpr char16_t kRle = 0x202B;
constexpr char16_t kPdf = 0x202C;
constexpr char16_t kLro = 0x202D;
constexpr char16_t kRlo = 0x202E;
constexpr char16_t kLrm = 0x200E;

bool opensIsolate(char16_t c)
{
    return c == kLri || c == kRli || c == kFsi;
}

bool opensEmbedding(char16_t c)
{
    return c == kLre || c == kRle || c == kLro || c == kRlo;
}

QString isolatedWith(QStringView field, char16_t opener)
{
    QString out;
    out.reserve(field.size() + 2);
    out.append(QChar(opener));
    // What the field opened and has not closed: an isolate ('i') or an embedding or override ('e').
    // A closer with nothing of its kind open would close what stands around the field.
    QVarLengthArray<char, 16> open;
    for (const QChar c : field) {
        const char16_t unit = c.unicode();
        if (opensIsolate(unit)) {
            open.append('i');
        } else if (opensEmbedding(unit)) {
            open.append('e');
        } else if (unit == kPdi) {
            if (!open.contains('i'))
                continue;
            while (open.back() != 'i') { // a closing isolate ends what it holds
                open.pop_back();
            }
            open.pop_back();
        } else if (unit == kPdf) {
            if (open.isEmpty() || open.back() != 'e')
                continue;
            open.pop_back();
        } else if (breaksLine(unit)) {
            out.append(QLatin1Char(' '));
            continue;
        }
        out.append(c);
    }
    while (!open.isEmpty()) {
        out.append(QChar(open.back() == 'i' ? kPdi : kPdf));
        open.pop_back();
    }
    out.append(QChar(kPdi));
    return out;
}

// The direction an isolate starting after `from` takes: its own for LRI and RLI; for FSI, that of
// its first strong character outside isolates nested in it, left to right when it has none.
bool isolateRunsRightToLeft(QStringView text, qsizetype from, char16_t opener)
{
    if (opener != kFsi)
        return opener == kRli;
    int nested = 0;
    for (qsizetype i = from; i < text.size(); ++i) {
        const char16_t unit = text.at(i).unicode();
        if (opensIsolate(unit)) {
            ++nested;
        } else if (unit == kPdi) {
            if (nested == 0)
                return false;
            --nested;
        } else if (nested == 0) {
            switch (text.at(i).direction()) {
            case QChar::DirL:
                return false;
            case QChar::DirR:
            case QChar::DirAL:
                return true;
            default:
                break;
            }
        }
    }
    return false;
}

} // namespace

QString line(QStringView text, int maxChars)
{
    const bool cut = text.size() > maxChars;
    const QStringView kept = cut ? text.left(cutAt(text, maxChars)) : text;
    QString out;
    out.reserve(kept.size() + (cut ? 1 : 0));
    for (const QChar c : kept)
        out.append(breaksLine(c.unicode()) ? QChar(u' ') : c);
    if (cut)
        out.append(kEllipsis);
    return out;
}

QString block(QStringView text, int maxChars)
{
    if (text.size() <= maxChars)
        return text.toString();
    return text.left(cutAt(text, maxChars)).toString() + kEllipsis;
}

QString isolated(QStringView field)
{
    return isolatedWith(field, kFsi);
}

QString isolatedLtr(QStringView field)
{
    return isolatedWith(field, kLri);
}

QString fenced(QStringView text)
{
    QString out;
    out.reserve(text.size() + 8);
    int depth = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t unit = text.at(i).unicode();
        if (opensIsolate(unit)) {
            if (depth == 0)
                out.append(QChar(kLrm));
            out.append(QChar(isolateRunsRightToLeft(text, i + 1, unit) ? kRle : kLre));
            ++depth;
        } else if (unit == kPdi && depth > 0) {
            out.append(QChar(kPdf));
            if (--depth == 0)
                out.append(QChar(kLrm));
        } else if (unit != kPdi) {
            out.append(text.at(i));
        }
    }
    for (; depth > 0; --depth)
        out.append(QChar(kPdf));
    return out;
}

QString joinedLine(const QStringList &fields, QStringView separator)
{
    QString out;
    for (qsizetype i = 0; i < fields.size(); ++i) {
        if (i > 0)
            out.append(separator);
        out.append(isolated(line(fields.at(i))));
    }
    return out;
}

QString fencedLine(const QStringList &fields, QStringView separator)
{
    return fenced(joinedLine(fields, separator));
}

QString toolTip(QStringView text)
{
    const QString bounded = block(text, kToolTipChars);
    if (!Qt::mightBeRichText(bounded))
        return bounded;
    return QStringLiteral("<p style='white-space:pre-wrap'>") + bounded.toHtmlEscaped()
        + QStringLiteral("</p>");
}

QString countBadge(qint64 count)
{
    if (count <= 0)
        return {};
    return count > 99 ? QStringLiteral("99+") : QString::number(count);
}

} // namespace tavro::shown
