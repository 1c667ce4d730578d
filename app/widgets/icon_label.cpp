#include "widgets/icon_label.h"

#include "widgets/theme.h"

namespace tavro {

IconLabel::IconLabel(Icon icon, const QColor &colour, int pixelSize, QWidget *parent)
    : QLabel(parent), _icon(icon), _colour(colour), _pixelSize(pixelSize)
{
    setAlignment(Qt::AlignCenter);
    setFixedSize(pixelSize + 4, pixelSize + 4);
    // Icons are decoration; the text next to them says what they mean.
    setAccessibleName(QString());
    _apply();
}

void IconLabel::setIcon(Icon icon)
{
    _icon = icon;
    _apply();
}

void IconLabel::setColour(const QColor &colour)
{
    _colour = colour;
    _apply();
}

void IconLabel::_apply()
{
    const bool iconFont = IconFont::available();
    setFont(IconFont::font(iconFont ? _pixelSize : qMax(8, _pixelSize * 3 / 4)));
    // A font set through a style sheet would override the icon font; keep only the colour here.
    setStyleSheet(QStringLiteral("color: %1; background: transparent; border: none;")
                      .arg(theme::css(_colour)));
    setText(IconFont::glyph(_icon));
}

} // namespace tavro
