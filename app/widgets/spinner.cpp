/*
 * Paints a busy indicator: a faint full ring with a 100-degree arc whose start advances 12 degrees
 * every 33 ms. The timer runs only between the show and hide events, so a hidden spinner causes no
 * repaints.
 */
#include "widgets/spinner.h"

#include <QPainter>

namespace tavro {

namespace {
constexpr int kStepMs = 33;
constexpr int kStepDegrees = 12;
} // namespace

Spinner::Spinner(QWidget *parent, int diameter, const QColor &colour)
    : QWidget(parent), _colour(colour), _diameter(diameter)
{
    setObjectName(QStringLiteral("spinner"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFixedSize(diameter, diameter);
    setAccessibleName(tr("Loading"));
    _timer.setInterval(kStepMs);
    connect(&_timer, &QTimer::timeout, this, [this] {
        // The angle stays within [0, 360). A full turn takes 30 steps, about 990 ms.
        _angle = (_angle + kStepDegrees) % 360;
        update();
    });
}

void Spinner::setColour(const QColor &colour)
{
    _colour = colour;
    update();
}

void Spinner::setDiameter(int diameter)
{
    _diameter = diameter;
    setFixedSize(diameter, diameter);
    update();
}

QSize Spinner::sizeHint() const
{
    return { _diameter, _diameter };
}

void Spinner::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The pen is an eighth of the diameter but at least 2 px, and the box is inset by half the pen
    // so the stroke stays inside. For example, a diameter of 24 gives a 3 px pen and a 21 by 21
    // box.
    const qreal pen = qMax(2.0, _diameter / 8.0);
    const QRectF box = QRectF(rect()).adjusted(pen / 2, pen / 2, -pen / 2, -pen / 2);

    QColor track = _colour;
    // The track keeps a quarter of the colour's own alpha, so a half-transparent colour draws the
    // track at one eighth.
    track.setAlphaF(0.25 * _colour.alphaF());
    painter.setPen(QPen(track, pen));
    painter.drawEllipse(box);

    painter.setPen(QPen(_colour, pen, Qt::SolidLine, Qt::RoundCap));
    // Qt angles run counter-clockwise in 1/16 degree; turn clockwise like a clock hand.
    painter.drawArc(box, (90 - _angle) * 16, -100 * 16);
}

void Spinner::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    _timer.start();
}

void Spinner::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    _timer.stop();
}

} // namespace tavro
