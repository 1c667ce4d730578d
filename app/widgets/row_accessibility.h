#pragma once

#include <QList>
#include <QPair>
#include <QStringList>
#include <functional>

class QAbstractItemView;
class QWidget;

namespace tavro {

// The buttons a list paints on its rows, for a screen reader: each row of the list becomes an
// item whose children are its buttons, each with its visible name and a press action that does
// what a click on it does. `names` answers for one row (empty when the row offers nothing);
// `press` runs the row's button at that position of `names`.
struct RowActionSource {
    std::function<QStringList(int row)> names;
    std::function<void(int row, int action)> press;
    // The keys the list's rows take, as (keys, what they do), for the sheet of keys.
    QList<QPair<QString, QString>> keys;
};

// Gives `view` (a QListView, or a QTreeView of one column) these row buttons. Call before the
// view is first shown, after installRowAccessibility.
void exposeRowActions(QAbstractItemView *view, RowActionSource source);

// The keys the rows of `view` take, as given to exposeRowActions; empty for other views.
QList<QPair<QString, QString>> rowKeysOf(const QAbstractItemView *view);

// Drops the accessible interface the toolkit may have made for `widget` before it was fully made
// (an event sent while a base class was being constructed, or before exposeRowActions), so the
// next reader's question gets the interface meant for it.
void renewAccessibleInterface(QWidget *widget);

// Installs the accessible interfaces of our lists: lists with row buttons (above), and lists
// whose rows are widgets (LazyRowView), whose rows are listed with the buttons they hold. Once
// per process, before the first screen is built. Safe to call again.
void installRowAccessibility();

} // namespace tavro
