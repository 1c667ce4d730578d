#include "widgets/fitting_scroll_area.h"

#include <QApplication>
#include <QScrollBar>

namespace tavro {

namespace {

// Below this the area gives up its share and the card around it scrolls instead.
constexpr int kSmallestHeight = 160;

} // namespace

FittingScrollArea::FittingScrollArea(QWidget *content, QWidget *parent) : QScrollArea(parent)
{
    setFrameShape(QFrame::NoFrame);
    setWidgetResizable(true);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setFocusPolicy(Qt::NoFocus);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Expanding);
    setWidget(content);
    // Tab into a field below the fold brings the field into view.
    connect(qApp, &QApplication::focusChanged, this, [this](QWidget *, QWidget *now) {
        if (now && widget() && widget()->isAncestorOf(now))
            ensureWidgetVisible(now, 0, 24);
    });
}

QSize FittingScrollArea::sizeHint() const
{
    if (!widget())
        return QScrollArea::sizeHint();
    const int width = viewport()->width() > 0 ? viewport()->width() : widget()->sizeHint().width();
    const int height = widget()->hasHeightForWidth() ? widget()->heightForWidth(width)
                                                     : widget()->sizeHint().height();
    return QSize(widget()->sizeHint().width() + verticalScrollBar()->sizeHint().width(),
        height + 2 * frameWidth());
}

QSize FittingScrollArea::minimumSizeHint() const
{
    return QSize(
        QScrollArea::minimumSizeHint().width(), qMin(kSmallestHeight, sizeHint().height()));
}

} // namespace tavro
