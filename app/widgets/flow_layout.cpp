/*
 * Places items in rows from left to right and starts a new row when the next item would pass the
 * right edge. Both setGeometry and heightForWidth go through _arrange, which works out the rows
 * once and then either places the items or only measures the total height. The layout owns its
 * items: addItem stores them, takeAt hands one back, and the destructor deletes whatever is left.
 * Empty items, such as hidden widgets, take no place in any row.
 */
#include "widgets/flow_layout.h"

#include <QWidget>

namespace tavro {

FlowLayout::FlowLayout(QWidget *parent, int spacing) : QLayout(parent), _gap(spacing)
{
    setContentsMargins(0, 0, 0, 0);
}

FlowLayout::~FlowLayout()
{
    // takeAt(0) shifts the list down each time, so the loop empties it until takeAt returns null
    // on an empty list.
    while (QLayoutItem *item = takeAt(0))
        delete item;
}

void FlowLayout::addItem(QLayoutItem *item)
{
    _items.append(item);
}

QLayoutItem *FlowLayout::takeAt(int index)
{
    if (index < 0 || index >= _items.size())
        return nullptr;
    return _items.takeAt(index);
}

QSize FlowLayout::minimumSize() const
{
    // Uses the widest and tallest single minimum, since any item may end up alone in a row. An
    // empty layout gives a null size plus the margins.
    QSize size;
    for (const QLayoutItem *item : _items)
        size = size.expandedTo(item->minimumSize());
    const QMargins m = contentsMargins();
    return size + QSize(m.left() + m.right(), m.top() + m.bottom());
}

QSize FlowLayout::sizeHint() const
{
    // One row when there is room for it.
    int width = 0;
    int height = 0;
    for (const QLayoutItem *item : _items) {
        if (item->isEmpty())
            continue;
        // The gap is added only between items. Widths 40, 50 and 60 with a gap of 6 give
        // 40+6+50+6+60 = 162.
        width += (width ? _gap : 0) + item->sizeHint().width();
        height = qMax(height, item->sizeHint().height());
    }
    return QSize(width, height);
}

void FlowLayout::setGeometry(const QRect &rect)
{
    QLayout::setGeometry(rect);
    _arrange(rect, true);
}

int FlowLayout::_arrange(const QRect &rect, bool apply) const
{
    const QRect area = rect.marginsRemoved(contentsMargins());
    struct Placed {
        QLayoutItem *item;
        QSize size;
        int x;
    };
    QList<QList<Placed>> rows(1);
    int x = area.x();
    for (QLayoutItem *item : _items) {
        if (item->isEmpty())
            continue;
        QSize hint = item->sizeHint();
        // An item wider than the area is clamped to the area's width, so it still fits a row
        // alone. The qMax(1, …) keeps the width positive when the area has none.
        hint.setWidth(qMin(hint.width(), qMax(1, area.width())));
        // A new row starts only when the current row already holds something, so the first item of
        // every row is always placed.
        if (x > area.x() && x + hint.width() > area.x() + area.width()) {
            rows.append(QList<Placed>());
            x = area.x();
        }
        rows.last().append({ item, hint, x });
        x += hint.width() + _gap;
    }
    // Items of one row share its vertical centre, so a chip sits level with a taller button.
    int y = area.y();
    for (const QList<Placed> &row : rows) {
        int height = 0;
        for (const Placed &placed : row)
            height = qMax(height, placed.size.height());
        if (apply) {
            for (const Placed &placed : row)
                placed.item->setGeometry(
                    QRect(QPoint(placed.x, y + (height - placed.size.height()) / 2), placed.size));
        }
        y += height + _gap;
    }
    // The trailing gap after the last row is taken off, and the height is counted from rect's top
    // with both margins. Two rows of 30 with a gap of 6 and no margins give 30+6+30 = 66. An empty
    // layout gives just the margins.
    return y - _gap - rect.y() + contentsMargins().bottom();
}

} // namespace tavro
