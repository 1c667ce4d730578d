#pragma once

#include <QColor>
#include <QFont>
#include <QRect>
#include <QString>

class QPainter;

namespace tavro::rowpaint {

// Buttons drawn inside list rows by the delegates of the queue and the history. A filled button
// is white text on its colour; an outlined one is its colour on white with a border of it.
enum class ButtonLook { Filled, Outlined, Link };

struct RowButton {
    QString text;
    QColor colour;
    ButtonLook look = ButtonLook::Filled;
    bool enabled = true;
    bool busy = false; // a small turning arc before the text
};

// The width a button needs for its text in `font`.
int buttonWidth(const QFont &font, const RowButton &button);
void paintButton(QPainter *painter, const QRect &rect, const QFont &font, const RowButton &button);
// A circle with one letter, as the kit's Avatar draws it.
void paintAvatar(QPainter *painter, const QRect &rect, const QString &letter, const QColor &fill,
    const QColor &text, const QFont &font);
// A rounded tinted chip with text in `colour` filling `rect` (as wide as chipWidth gave: measuring
// text with colour emoji on every frame is costly, so the caller keeps the width).
void paintChip(QPainter *painter, const QRect &rect, const QFont &font, const QString &text,
    const QColor &colour);
int chipWidth(const QFont &font, const QString &text);
// Text drawn through a pixmap kept in the pixmap cache: colour emoji glyphs are costly to draw on
// every frame of a scroll, a cached picture of the same text is not.
void drawCachedText(QPainter *painter, const QRect &rect, int flags, const QString &text,
    const QFont &font, const QColor &colour);

// A rounded rectangle (or, with `ellipse`, the ellipse) filling `rect`, outlined 1 px inside it
// when `border` is set, drawn antialiased through a picture kept in the pixmap cache: rasterising
// antialiased curves for every row on every frame of a scroll is what made long lists stutter.
void drawCachedBox(QPainter *painter, const QRect &rect, qreal radius, const QColor &fill,
    const QColor &border = QColor(), bool ellipse = false);

} // namespace tavro::rowpaint
