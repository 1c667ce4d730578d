/*
 * A QLabel that draws itself as a small rounded badge. Every setter stores its value and calls
 * _apply, which rebuilds the whole style sheet from the colour and the look.
 */
#include "widgets/pill.h"

#include "widgets/theme.h"

namespace tavro {

Pill::Pill(const QString &text, const QColor &colour, Look look, QWidget *parent)
    : QLabel(text, parent), _colour(colour), _look(look)
{
    setAlignment(Qt::AlignCenter);
    setTextFormat(Qt::PlainText);
    // Maximum width policy: the pill never grows beyond what its text needs.
    setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
    _apply();
}

void Pill::setColour(const QColor &colour)
{
    _colour = colour;
    _apply();
}

void Pill::setLook(Look look)
{
    _look = look;
    _apply();
}

void Pill::set(const QString &text, const QColor &colour)
{
    // set changes both the text and the colour, with one style sheet rebuild through setColour.
    setText(text);
    setColour(colour);
}

void Pill::_apply()
{
    QColor wash = _colour;
    QColor edge = _colour;
    // Tinted uses the colour at alpha 30 of 255 (about 12 %) for the wash and 90 (about 35 %) for
    // the border, with text in the full colour; Filled is opaque with white text.
    wash.setAlpha(_look == Look::Filled ? 255 : 30);
    edge.setAlpha(_look == Look::Filled ? 255 : 90);
    const QColor text = _look == Look::Filled ? QColor(Qt::white) : _colour;
    setStyleSheet(
        QStringLiteral("tavro--Pill { background: %1; border: 1px solid %2;"
                       " border-radius: 9px; color: %3; padding: 1px 10px; min-height: 16px;"
                       " font-size: 11px; font-weight: 700; }")
            .arg(theme::css(wash), theme::css(edge), theme::css(text)));
}

} // namespace tavro
