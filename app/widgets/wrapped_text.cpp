/*
 * Breaks plain text into stacked lines with QTextLayout. Each line's text range, top, height and
 * natural width are recorded, so the layout itself can be discarded after use.
 */
#include "widgets/wrapped_text.h"

#include <QTextLayout>
#include <cmath>

namespace tavro {

WrappedText wrapText(const QString &text, const QString &fontDescription, int width)
{
    QFont font;
    // The thread-safe overload rebuilds the font from its string form and then runs the same
    // layout.
    font.fromString(fontDescription);
    return wrapText(text, font, width);
}

WrappedText wrapText(const QString &text, const QFont &font, int width)
{
    WrappedText out;
    // A zero or negative width is raised to 1, so the text still breaks, at most one narrow piece
    // per line.
    out.width = qMax(1, width);
    QString shown = text;
    // Turns newlines into line separators, which QTextLayout treats as forced breaks.
    shown.replace(QLatin1Char('\n'), QChar::LineSeparator);
    QTextLayout layout(shown, font);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    qreal top = 0;
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(out.width);
        line.setPosition(QPointF(0, top));
        out.lines.append(
            { line.textStart(), line.textLength(), top, line.height(), line.naturalTextWidth() });
        out.naturalWidth = qMax(out.naturalWidth, line.naturalTextWidth());
        top += line.height();
    }
    layout.endLayout();
    // The total height is rounded up; for example, three lines of 16.5 give 49.5, stored as 50.
    out.height = int(std::ceil(top));
    return out;
}

} // namespace tavro
