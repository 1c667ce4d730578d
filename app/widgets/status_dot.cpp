/*
 * Paints a borderless antialiased disc that fills the widget. The constructor fixes the widget to
 * a square of the given diameter.
 */
#include "widgets/status_dot.h"

#include <QPainter>

namespace tavro {

StatusDot::StatusDot(const QColor &colour, int diameter, QWidget *parent)
    : QWidget(parent), _colour(colour)
{
    setFixedSize(diameter, diameter);
}

void StatusDot::setColour(const QColor &colour)
{
    _colour = colour;
    // Schedules a repaint so the new colour shows without any further call.
    update();
}

void StatusDot::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(_colour);
    painter.drawEllipse(rect());
}

} // namespace tavro
