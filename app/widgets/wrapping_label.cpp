#include "widgets/wrapping_label.h"

#include <QPainter>
#include <QTextLayout>
#include <cmath>

namespace tavro {

WrappingLabel::WrappingLabel(QWidget *parent) : QLabel(parent)
{
    setTextFormat(Qt::PlainText);
    setWordWrap(true);
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

int WrappingLabel::_layOut(int width, QPainter *painter, QPointF origin) const
{
    QTextOption option(alignment() & Qt::AlignHorizontal_Mask);
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    QString shown = text();
    shown.replace(QLatin1Char('\n'), QChar::LineSeparator);
    QTextLayout layout(shown, font());
    layout.setTextOption(option);
    const qreal lineWidth = qMax(1, width);
    qreal height = 0;
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(lineWidth);
        line.setPosition(QPointF(0, height));
        height += line.height();
    }
    layout.endLayout();
    if (painter)
        layout.draw(painter, origin);
    return int(std::ceil(height));
}

int WrappingLabel::heightForWidth(int width) const
{
    const QMargins m = contentsMargins();
    return _layOut(width - m.left() - m.right() - 2 * margin()) + m.top() + m.bottom()
        + 2 * margin();
}

QSize WrappingLabel::sizeHint() const
{
    const int width = QLabel::sizeHint().width();
    return { width, heightForWidth(width) };
}

QSize WrappingLabel::minimumSizeHint() const
{
    // Any width will do: a word that does not fit is broken, never cut.
    return { fontMetrics().averageCharWidth() * 4, fontMetrics().height() };
}

void WrappingLabel::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setPen(
        palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, foregroundRole()));
    const QRect area = contentsRect().adjusted(margin(), margin(), -margin(), -margin());
    const int height = _layOut(area.width());
    qreal top = area.top();
    if (alignment() & Qt::AlignVCenter)
        top += (area.height() - height) / 2.0;
    else if (alignment() & Qt::AlignBottom)
        top += area.height() - height;
    _layOut(area.width(), &painter, QPointF(area.left(), top));
}

} // namespace tavro
