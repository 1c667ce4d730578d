#include "widgets/shown_text.h"

#include <QTextDocument>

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

QString isolatedWith(QStringView field, char16_t opener)
{
    QString out;
    out.reserve(field.size() + 2);
    out.append(QChar(opener));
    int open = 0;
    for (const QChar c : field) {
        const char16_t unit = c.unicode();
        if (unit == kLri || unit == kRli || unit == kFsi) {
            ++open;
        } else if (unit == kPdi) {
            if (open == 0)
                continue; // would close the isolate around the field
            --open;
        } else if (breaksLine(unit)) {
            out.append(QLatin1Char(' '));
            continue;
        }
        out.append(c);
    }
    for (; open > 0; --open)
        out.append(QChar(kPdi));
    out.append(QChar(kPdi));
    return out;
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
