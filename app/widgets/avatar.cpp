/*
 * Paints a filled circle of fixed diameter holding either a bold, centred letter or an icon glyph.
 * Each setter stores its value and calls update() to repaint.
 */
#include "widgets/avatar.h"

#include <QPainter>

namespace tavro {

Avatar::Avatar(const QString &letter, const QColor &background, int diameter, QWidget *parent)
    : QWidget(parent), _letter(letter), _background(background), _diameter(diameter)
{
    setFixedSize(diameter, diameter);
    setAccessibleName(letter);
}

Avatar::Avatar(Icon icon, const QColor &background, int diameter, QWidget *parent)
    : Avatar(QString(), background, diameter, parent)
{
    _icon = icon;
}

QString Avatar::initialOf(const QString &name, const QString &standIn)
{
    const QString trimmed = name.trimmed();
    if (trimmed.isEmpty())
        return standIn;
    // A surrogate pair is one character to the reader.
    const int length = trimmed.at(0).isHighSurrogate() && trimmed.size() > 1 ? 2 : 1;
    return trimmed.left(length).toUpper();
}

void Avatar::setLetter(const QString &letter)
{
    _letter = letter;
    // Setting a letter drops any icon, so the letter is what gets painted from then on.
    _icon.reset();
    setAccessibleName(letter);
    update();
}

void Avatar::setBackground(const QColor &background)
{
    _background = background;
    update();
}

void Avatar::setForeground(const QColor &foreground)
{
    _foreground = foreground;
    update();
}

QSize Avatar::sizeHint() const
{
    return { _diameter, _diameter };
}

void Avatar::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(_background);
    painter.drawEllipse(rect());
    painter.setPen(_foreground);
    if (_icon) {
        // The glyph is 11/20 of the diameter, so 40 gives 22. Without the icon font it is 3/4 of
        // that: 22 * 3 / 4 = 16.
        const int size = _diameter * 11 / 20;
        painter.setFont(IconFont::font(IconFont::available() ? size : size * 3 / 4));
        painter.drawText(rect(), Qt::AlignCenter, IconFont::glyph(*_icon));
        return;
    }
    QFont f = font();
    // The letter is 2/5 of the diameter, with a floor of 8: 40 gives 16, and 15 gives 6, which is
    // raised to 8.
    f.setPixelSize(qMax(8, _diameter * 2 / 5));
    f.setBold(true);
    painter.setFont(f);
    painter.drawText(rect(), Qt::AlignCenter, _letter);
}

} // namespace tavro
