/*
 * Draws a three-quarter arc that a 16 ms timer turns 6 degrees per tick, about one full turn per
 * second. The timer runs only between show and hide.
 */
#include "main/busy_ring.h"

#include <QPainter>
#include <QTimer>

namespace tavro {

BusyRing::BusyRing(QColor colour, int diameter, QWidget *parent)
    : QWidget(parent)
    , _colour(colour)
    , _diameter(diameter)
    , _timer(new QTimer(this))
{
    setFixedSize(diameter, diameter);
    setAttribute(Qt::WA_TranslucentBackground);
    _timer->setInterval(16);
    connect(_timer, &QTimer::timeout, this, [this] {
        // Kept in 0..359; 354 + 6 wraps to 0.
        _angle = (_angle + 6) % 360;
        update();
    });
}

void BusyRing::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // A ninth of the diameter, never under 2 px: 36 gives 4 px.
    const qreal stroke = qMax(2.0, _diameter / 9.0);
    QPen pen(_colour, stroke, Qt::SolidLine, Qt::RoundCap);
    painter.setPen(pen);
    // Inset by the whole stroke so the round caps stay inside the widget.
    const QRectF box = QRectF(rect()).adjusted(stroke, stroke, -stroke, -stroke);
    // QPainter angles are in sixteenths of a degree, and positive means counter-clockwise;
    // starting at -_angle makes the arc travel clockwise as _angle grows.
    painter.drawArc(box, -_angle * 16, 270 * 16);
}

void BusyRing::showEvent(QShowEvent *)
{
    _timer->start();
}

void BusyRing::hideEvent(QHideEvent *)
{
    _timer->stop();
}

} // namespace tavro
