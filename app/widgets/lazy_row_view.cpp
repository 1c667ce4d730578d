/*
 * Shows each model row as a widget placed with setIndexWidget, and builds widgets only around the
 * visible range. syncRows does the work: it releases built rows lying more than kKeepMargin rows
 * outside the visible range, and builds missing rows up to kBuildMargin beyond it. Built rows are
 * tracked as persistent indexes in _built. Model signals, resizes and showing queue a single sync
 * for the next turn of the event loop through _scheduleSync, while scrolling syncs at once.
 * Changed data rebuilds only rows that are already built, and a factory that returns null leaves
 * its row empty.
 */
#include "widgets/lazy_row_view.h"

#include "widgets/row_accessibility.h"

#include <QPainter>
#include <QScrollBar>
#include <QStyledItemDelegate>
#include <QTimer>

namespace tavro {

namespace {

// Rows are drawn by their widgets; the delegate only reserves their height.
class FixedHeightDelegate : public QStyledItemDelegate {
public:
    FixedHeightDelegate(int height, QObject *parent) : QStyledItemDelegate(parent), _height(height)
    { }

    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &) const override
    {
        // Every row reports the same height, which lets syncRows find rows by dividing the scroll
        // offset by that height.
        return QSize(option.rect.width(), _height);
    }

    // Paints nothing; the row's widget covers it.
    void paint(QPainter *, const QStyleOptionViewItem &, const QModelIndex &) const override { }

private:
    int _height;
};

// Rows kept alive beyond the screen on each side, so a small scroll builds nothing.
constexpr int kBuildMargin = 1;
// The keep margin is wider than the build margin, so rows scrolled just off screen stay built and
// scrolling back a few rows rebuilds nothing.
constexpr int kKeepMargin = 6;

} // namespace

LazyRowView::LazyRowView(int rowHeight, QWidget *parent) : QListView(parent), _rowHeight(rowHeight)
{
    setItemDelegate(new FixedHeightDelegate(rowHeight, this));
    setUniformItemSizes(true);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setSelectionMode(QAbstractItemView::NoSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setFrameShape(QFrame::NoFrame);
    setFocusPolicy(Qt::NoFocus);
    verticalScrollBar()->setSingleStep(24);
    // A reader that asked while the list view part was being made got that part's interface.
    renewAccessibleInterface(this);
}

void LazyRowView::setRowFactory(RowFactory factory)
{
    _factory = std::move(factory);
    // Widgets made by the old factory are released, so every row is built again by the new one.
    _forgetAll();
    _scheduleSync();
}

void LazyRowView::setModel(QAbstractItemModel *model)
{
    if (QAbstractItemModel *old = this->model())
        disconnect(old, nullptr, this, nullptr);
    // The tracked indexes belong to the old model, so the set is emptied before switching.
    _built.clear();
    QListView::setModel(model);
    if (!model)
        return;
    connect(model, &QAbstractItemModel::modelReset, this, [this] {
        _built.clear(); // the view released the widgets itself
        _scheduleSync();
    });
    connect(model, &QAbstractItemModel::rowsInserted, this, &LazyRowView::_scheduleSync);
    connect(model, &QAbstractItemModel::rowsRemoved, this, [this] {
        // Persistent indexes of removed rows become invalid. Only those are dropped; the others
        // follow their rows to their new positions.
        for (auto it = _built.begin(); it != _built.end();)
            it = it->isValid() ? std::next(it) : _built.erase(it);
        _scheduleSync();
    });
    // Changed data rebuilds only rows whose widgets exist. Unbuilt rows get the current data when
    // they are built.
    connect(model, &QAbstractItemModel::dataChanged, this, &LazyRowView::_rebuild);
    _scheduleSync();
}

QWidget *LazyRowView::rowWidget(int row) const
{
    return model() ? indexWidget(model()->index(row, 0)) : nullptr;
}

void LazyRowView::syncRows()
{
    // The flag is cleared first, so a sync asked for during this one is queued again. A queued
    // sync that runs after a direct call finds the flag false and does nothing.
    _syncPending = false;
    QAbstractItemModel *model = this->model();
    if (!model || !_factory)
        return;
    const int count = model->rowCount();
    if (count == 0)
        return;
    const int top = verticalScrollBar()->value();
    // With rows of 48 pixels, scrolled 500 down in a 300-pixel viewport, first = 500/48 = 10 and
    // last = 800/48 = 16. Both are clamped to the model's rows.
    const int first = qBound(0, top / _rowHeight, count - 1);
    const int last = qBound(0, (top + viewport()->height()) / _rowHeight, count - 1);

    for (auto it = _built.begin(); it != _built.end();) {
        const int row = it->row();
        // In that example rows 4 to 22 stay built. Rows beyond them, or rows whose index became
        // invalid, are released and forgotten.
        if (!it->isValid() || row < first - kKeepMargin || row > last + kKeepMargin) {
            if (it->isValid())
                _release(*it);
            it = _built.erase(it);
        } else {
            ++it;
        }
    }
    // In the example this builds rows 9 to 17, skipping any row that already has a widget.
    const int from = qMax(0, first - kBuildMargin);
    const int to = qMin(count - 1, last + kBuildMargin);
    for (int row = from; row <= to; ++row) {
        const QModelIndex index = model->index(row, 0);
        if (indexWidget(index))
            continue;
        if (QWidget *widget = _factory(index)) {
            // A widget that does not paint every pixel itself gets its background filled, so the
            // empty delegate beneath never shows through.
            widget->setAutoFillBackground(!widget->testAttribute(Qt::WA_OpaquePaintEvent));
            setIndexWidget(index, widget);
            _built.insert(index);
        }
    }
}

void LazyRowView::scrollContentsBy(int dx, int dy)
{
    QListView::scrollContentsBy(dx, dy);
    // Built at once: a row left blank for one frame shows as a flicker while scrolling.
    syncRows();
}

void LazyRowView::resizeEvent(QResizeEvent *event)
{
    QListView::resizeEvent(event);
    _scheduleSync();
}

void LazyRowView::showEvent(QShowEvent *event)
{
    QListView::showEvent(event);
    _scheduleSync();
}

void LazyRowView::_scheduleSync()
{
    if (_syncPending)
        return;
    _syncPending = true;
    // A zero timeout runs after pending events, so many signals in one turn lead to a single sync.
    QTimer::singleShot(0, this, [this] {
        if (_syncPending)
            syncRows();
    });
}

void LazyRowView::_rebuild(const QModelIndex &topLeft, const QModelIndex &bottomRight)
{
    if (!_factory)
        return;
    for (int row = topLeft.row(); row <= bottomRight.row(); ++row) {
        const QModelIndex index = model()->index(row, 0);
        // Unbuilt rows are left alone; syncRows builds them with the current data when they come
        // into view.
        if (!indexWidget(index))
            continue;
        if (QWidget *widget = _factory(index)) {
            widget->setAutoFillBackground(!widget->testAttribute(Qt::WA_OpaquePaintEvent));
            // Replacing an index widget makes the view delete the old one, while the persistent
            // index in _built stays the same.
            setIndexWidget(index, widget);
        }
    }
}

void LazyRowView::_release(const QModelIndex &index)
{
    // The view deletes it later; hidden now, so a row scrolled away never shows for a frame.
    if (QWidget *widget = indexWidget(index))
        widget->hide();
    setIndexWidget(index, nullptr);
}

void LazyRowView::_forgetAll()
{
    // Only valid indexes still have widgets to release. Every entry is dropped afterwards.
    for (const QPersistentModelIndex &index : std::as_const(_built)) {
        if (index.isValid())
            _release(index);
    }
    _built.clear();
}

} // namespace tavro
