/*
 * Turns palette ARGB values into style sheet text and into copies of themselves at another
 * opacity.
 */
#include "widgets/theme.h"

namespace tavro::theme {

QString css(const QColor &colour)
{
    // Opaque colours keep the short hex form; any alpha below 255 gives, for example, "rgba(r, g,
    // b, 128)".
    if (colour.alpha() == 255)
        return colour.name(QColor::HexRgb);
    return QStringLiteral("rgba(%1, %2, %3, %4)")
        .arg(colour.red())
        .arg(colour.green())
        .arg(colour.blue())
        .arg(colour.alpha());
}

QColor withAlpha(QRgb argb, int alpha)
{
    QColor c = color(argb);
    // Out-of-range opacity is clamped: 300 becomes 255 and -5 becomes 0.
    c.setAlpha(qBound(0, alpha, 255));
    return c;
}

} // namespace tavro::theme
