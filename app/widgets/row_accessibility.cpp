/*
 * Gives screen readers a view of lists whose rows are painted or built lazily.
 * installRowAccessibility installs a factory that gives each view registered through
 * exposeRowActions a RowsAccessible. It hands out a RowAccessible per row and a
 * RowButtonAccessible per named action, all registered with QAccessible and found by row number,
 * and drops them all whenever the model's rows may have been renumbered. A LazyRowView instead
 * gets WidgetRowsAccessible, which exposes the row widgets built at that moment. Each view's names
 * and press callbacks live in one process-wide table keyed by the view.
 */
#include "widgets/row_accessibility.h"

#include "widgets/lazy_row_view.h"

#include <QAbstractItemModel>
#include <QAccessibleWidget>
#include <QHash>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QPointer>
#include <QScrollBar>
#include <QTreeView>
#include <algorithm>
#include <memory>

namespace tavro {

namespace {

// The table of registered views, keyed by address. exposeRowActions fills it, and an entry leaves
// when its view is destroyed. The factory builds a RowsAccessible only for a view found here.
QHash<const QObject *, RowActionSource> &sources()
{
    static QHash<const QObject *, RowActionSource> all;
    return all;
}

class RowsAccessible;

// One of a row's painted buttons.
class RowButtonAccessible : public QAccessibleInterface, public QAccessibleActionInterface {
public:
    // Keeps only the row and action numbers: its name and state are fetched through the list on
    // every call, and it turns invalid once the row has fewer actions than its number.
    RowButtonAccessible(RowsAccessible *list, int row, int action)
        : _list(list), _row(row), _action(action)
    { }

    bool isValid() const override;
    // There is no QObject behind a painted button; everything about it comes through the list.
    QObject *object() const override { return nullptr; }
    QWindow *window() const override;
    QAccessibleInterface *parent() const override;
    QAccessibleInterface *child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface *) const override { return -1; }
    QAccessibleInterface *childAt(int, int) const override { return nullptr; }
    QString text(QAccessible::Text t) const override;
    void setText(QAccessible::Text, const QString &) override { }
    QRect rect() const override;
    QAccessible::Role role() const override { return QAccessible::Button; }
    QAccessible::State state() const override;
    void *interface_cast(QAccessible::InterfaceType type) override
    {
        // Only the action interface is offered; every other interface type gets null.
        return type == QAccessible::ActionInterface
            ? static_cast<QAccessibleActionInterface *>(this)
            : nullptr;
    }

    QStringList actionNames() const override { return { pressAction() }; }
    void doAction(const QString &name) override;
    QStringList keyBindingsForAction(const QString &) const override { return {}; }

private:
    RowsAccessible *_list;
    int _row;
    int _action;
};

// One row: its text, and its buttons as children.
class RowAccessible : public QAccessibleInterface {
public:
    RowAccessible(RowsAccessible *list, int row) : _list(list), _row(row) { }
    // Deleting a row also deletes every button interface it registered.
    ~RowAccessible() override { dropButtons(); }

    bool isValid() const override;
    QObject *object() const override { return nullptr; }
    QWindow *window() const override;
    QAccessibleInterface *parent() const override;
    QAccessibleInterface *child(int index) const override;
    int childCount() const override;
    int indexOfChild(const QAccessibleInterface *child) const override
    {
        // Searches only the buttons made so far; a button never asked for has no interface yet and
        // so no index.
        for (auto it = _buttons.cbegin(); it != _buttons.cend(); ++it) {
            if (QAccessible::accessibleInterface(it.value()) == child)
                return it.key();
        }
        return -1;
    }
    QAccessibleInterface *childAt(int, int) const override { return nullptr; }
    QString text(QAccessible::Text t) const override;
    void setText(QAccessible::Text, const QString &) override { }
    QRect rect() const override;
    QAccessible::Role role() const override { return QAccessible::ListItem; }
    QAccessible::State state() const override;

    void dropButtons()
    {
        // The map is emptied before the deletions run, so it never holds ids that are being
        // deleted.
        const auto ids = std::exchange(_buttons, {});
        for (QAccessible::Id id : ids)
            QAccessible::deleteAccessibleInterface(id);
    }

private:
    RowsAccessible *_list;
    int _row;
    // Action number to registered id, filled lazily by child(); mutable because child() is const.
    mutable QHash<int, QAccessible::Id> _buttons;
};

// A list whose rows are painted: a child per row (below the header cell a tree view has, so that
// the indexes match the focus events the view sends), each with its buttons.
class RowsAccessible : public QAccessibleWidget {
public:
    explicit RowsAccessible(QAbstractItemView *view)
        : QAccessibleWidget(view, QAccessible::List), _view(view)
    {
        _watch();
    }
    ~RowsAccessible() override { _dropRows(); }

    QAbstractItemView *view() const { return _view; }
    // A tree view's header is child 0, so row r is child r + 1; a list view has no header and row
    // r is child r.
    int headerCells() const
    {
        auto *tree = qobject_cast<QTreeView *>(_view.data());
        return tree && tree->header() ? 1 : 0;
    }
    int rowCount() const
    {
        // _follow comes first, so if the view has been given another model, the old rows are
        // dropped and the new model is watched before counting.
        _follow();
        return _view && _view->model() ? _view->model()->rowCount(_view->rootIndex()) : 0;
    }
    QModelIndex indexAt(int row) const
    {
        // Out of range, no view or no model all give an invalid index, which every caller treats
        // as no row.
        if (!_view || !_view->model() || row < 0 || row >= rowCount())
            return {};
        return _view->model()->index(row, 0, _view->rootIndex());
    }
    QStringList names(int row) const
    {
        // The source is looked up on each call, so a later exposeRowActions with new callbacks
        // takes effect without a new interface. The callback is asked only for a row that exists.
        const auto found = sources().constFind(_view.data());
        if (!_view || found == sources().cend() || !found->names || !indexAt(row).isValid())
            return {};
        return found->names(row);
    }
    void press(int row, int action) const
    {
        const auto found = sources().constFind(_view.data());
        if (!_view || found == sources().cend() || !found->press)
            return;
        // The action is checked against the row's current names, so a stale button whose action
        // the row no longer has presses nothing.
        if (action >= 0 && action < names(row).size())
            found->press(row, action);
    }
    QRect rowRect(int row) const
    {
        const QModelIndex index = indexAt(row);
        if (!index.isValid())
            return {};
        // For a tree view the rectangle is widened to the viewport's full width, then moved into
        // global coordinates, which accessibility rectangles use.
        QRect place = _view->visualRect(index);
        if (auto *tree = qobject_cast<QTreeView *>(_view.data()))
            place.setWidth(tree->viewport()->width());
        return QRect(_view->viewport()->mapToGlobal(place.topLeft()), place.size());
    }

    int childCount() const override { return headerCells() + rowCount(); }
    QAccessibleInterface *child(int index) const override
    {
        if (index < 0 || index >= childCount())
            return nullptr;
        if (index < headerCells())
            return QAccessible::queryAccessibleInterface(
                static_cast<QTreeView *>(_view.data())->header());
        const int row = index - headerCells();
        // operator[] inserts a zero id for a row not seen before. A new interface is registered
        // when the id is zero or its interface has since been deleted; const_cast gives the row a
        // non-const parent.
        QAccessible::Id &id = _rows[row];
        if (!id || !QAccessible::accessibleInterface(id))
            id = QAccessible::registerAccessibleInterface(
                new RowAccessible(const_cast<RowsAccessible *>(this), row));
        return QAccessible::accessibleInterface(id);
    }
    int indexOfChild(const QAccessibleInterface *child) const override
    {
        if (!child)
            return -1;
        // The header is recognised by its widget, since its interface comes from the toolkit and
        // is never stored in _rows.
        if (headerCells() && child->object()
            && child->object() == static_cast<QTreeView *>(_view.data())->header())
            return 0;
        for (auto it = _rows.cbegin(); it != _rows.cend(); ++it) {
            if (QAccessible::accessibleInterface(it.value()) == child)
                return headerCells() + it.key();
        }
        return -1;
    }
    QAccessibleInterface *childAt(int x, int y) const override
    {
        if (!_view)
            return nullptr;
        // Screen point to viewport point, then to a model index whose row, offset by the header,
        // picks the child.
        const QPoint inside = _view->viewport()->mapFromGlobal(QPoint(x, y));
        const QModelIndex index = _view->indexAt(inside);
        return index.isValid() ? child(headerCells() + index.row()) : nullptr;
    }

private:
    // Rows are numbered; when the rows change, every row's interface goes and is made afresh.
    void _dropRows() const
    {
        // Deleting a row interface runs its destructor, which also deletes that row's button
        // interfaces.
        const auto ids = std::exchange(_rows, {});
        for (QAccessible::Id id : ids)
            QAccessible::deleteAccessibleInterface(id);
    }
    void _follow() const
    {
        // A destroyed model reads as null through the QPointer, so a view that now has no model,
        // or a new one, triggers _watch.
        if (_view && _view->model() != _model)
            const_cast<RowsAccessible *>(this)->_watch();
    }
    void _watch()
    {
        _dropRows();
        // The connections are made with the watcher as context. Replacing it destroys the old one,
        // which cuts every connection to the old model, and the list owns the watcher, so the
        // lambda's `this` does not outlive it.
        _watcher = std::make_unique<QObject>();
        _model = _view ? _view->model() : nullptr;
        if (!_model)
            return;
        QObject *w = _watcher.get();
        const auto drop = [this] {
            _dropRows();
        };
        // Any change that can renumber rows drops every row interface; the next child() makes
        // fresh ones. Data changes need nothing, since row text and names are read on each call.
        QObject::connect(_model, &QAbstractItemModel::modelReset, w, drop);
        QObject::connect(_model, &QAbstractItemModel::layoutChanged, w, drop);
        QObject::connect(_model, &QAbstractItemModel::rowsInserted, w, drop);
        QObject::connect(_model, &QAbstractItemModel::rowsRemoved, w, drop);
        QObject::connect(_model, &QAbstractItemModel::rowsMoved, w, drop);
        QObject::connect(_model, &QObject::destroyed, w, drop);
    }

    QPointer<QAbstractItemView> _view;
    QPointer<QAbstractItemModel> _model;
    std::unique_ptr<QObject> _watcher;
    mutable QHash<int, QAccessible::Id> _rows;
};

bool RowAccessible::isValid() const
{
    // Invalid once the view is gone or the row count no longer reaches this row's number.
    return _list->view() && _row < _list->rowCount();
}

QWindow *RowAccessible::window() const
{
    return _list->window();
}

QAccessibleInterface *RowAccessible::parent() const
{
    return _list;
}

int RowAccessible::childCount() const
{
    // As many buttons as the source names for the row now; no source or no such row gives zero.
    return int(_list->names(_row).size());
}

QAccessibleInterface *RowAccessible::child(int index) const
{
    if (index < 0 || index >= childCount())
        return nullptr;
    QAccessible::Id &id = _buttons[index];
    if (!id || !QAccessible::accessibleInterface(id))
        id = QAccessible::registerAccessibleInterface(new RowButtonAccessible(_list, _row, index));
    return QAccessible::accessibleInterface(id);
}

QString RowAccessible::text(QAccessible::Text t) const
{
    const QModelIndex index = _list->indexAt(_row);
    if (!index.isValid() || t != QAccessible::Name)
        return {};
    // The accessible text role is preferred; when it is empty the display text is spoken instead.
    // Only the Name text is answered.
    const QString spoken = index.data(Qt::AccessibleTextRole).toString();
    return spoken.isEmpty() ? index.data(Qt::DisplayRole).toString() : spoken;
}

QRect RowAccessible::rect() const
{
    return _list->rowRect(_row);
}

QAccessible::State RowAccessible::state() const
{
    QAccessible::State s;
    QAbstractItemView *view = _list->view();
    const QModelIndex index = _list->indexAt(_row);
    if (!view || !index.isValid()) {
        s.invalid = true;
        return s;
    }
    s.selectable = view->selectionMode() != QAbstractItemView::NoSelection;
    s.focusable = true;
    s.selected = view->selectionModel() && view->selectionModel()->isSelected(index);
    // Focused only while the view itself has focus and its current index is this row.
    s.focused = view->hasFocus() && view->currentIndex() == index;
    const QRect place = view->visualRect(index);
    // A row scrolled out of the viewport is reported offscreen and invisible.
    if (!place.intersects(view->viewport()->rect()))
        s.offscreen = s.invisible = true;
    return s;
}

bool RowButtonAccessible::isValid() const
{
    return _list->view() && _action < _list->names(_row).size();
}

QWindow *RowButtonAccessible::window() const
{
    return _list->window();
}

QAccessibleInterface *RowButtonAccessible::parent() const
{
    // The parent comes through the list's child(), which returns the row's registered interface,
    // making one if needed.
    return _list->child(_list->headerCells() + _row);
}

QString RowButtonAccessible::text(QAccessible::Text t) const
{
    if (t != QAccessible::Name)
        return {};
    const QStringList names = _list->names(_row);
    return _action < names.size() ? names.at(_action) : QString();
}

QRect RowButtonAccessible::rect() const
{
    // The whole row's rectangle: the list has no geometry for single buttons.
    return _list->rowRect(_row);
}

QAccessible::State RowButtonAccessible::state() const
{
    QAccessible::State s;
    if (!isValid()) {
        s.invalid = true;
        return s;
    }
    const QRect place = _list->rowRect(_row);
    QAbstractItemView *view = _list->view();
    // The viewport in global coordinates, to compare with the global row rectangle.
    const QRect shown(view->viewport()->mapToGlobal(QPoint(0, 0)), view->viewport()->size());
    if (!place.intersects(shown))
        s.offscreen = s.invisible = true;
    return s;
}

void RowButtonAccessible::doAction(const QString &name)
{
    // Only the press action on a valid button; press checks the action number again.
    if (name == pressAction() && isValid())
        _list->press(_row, _action);
}

// A list whose rows are widgets: the rows built now (those on screen and a few beyond), in order,
// each with the labels and buttons it holds.
class WidgetRowsAccessible : public QAccessibleWidget {
public:
    explicit WidgetRowsAccessible(LazyRowView *view)
        : QAccessibleWidget(view, QAccessible::List), _view(view)
    { }

    int childCount() const override { return int(_rows().size()); }
    QAccessibleInterface *child(int index) const override
    {
        const QWidgetList rows = _rows();
        return index >= 0 && index < rows.size()
            ? QAccessible::queryAccessibleInterface(rows.at(index))
            : nullptr;
    }
    int indexOfChild(const QAccessibleInterface *child) const override
    {
        if (!child || !child->object() || !child->object()->isWidgetType())
            return -1;
        // -1 for a widget that is not among the rows built and shown now.
        return int(_rows().indexOf(static_cast<QWidget *>(child->object())));
    }
    QAccessibleInterface *childAt(int x, int y) const override
    {
        for (QWidget *row : _rows()) {
            // The first built row whose global rectangle holds the point.
            if (QRect(row->mapToGlobal(QPoint(0, 0)), row->size()).contains(QPoint(x, y)))
                return QAccessible::queryAccessibleInterface(row);
        }
        return nullptr;
    }

private:
    QWidgetList _rows() const
    {
        QWidgetList rows;
        if (!_view || !_view->model())
            return rows;
        const int count = _view->model()->rowCount();
        for (int row = 0; row < count; ++row) {
            QWidget *widget = _view->rowWidget(row);
            // Hidden rows are skipped, and so are unbuilt rows before the first built one. For
            // example, with rows 0 to 4 unbuilt, 5 to 20 built and 21 unbuilt, the children are
            // the shown rows among 5 to 20, and the loop stops at 21.
            if (widget && !widget->isHidden())
                rows.append(widget);
            // Rows are built around the screen only: past the last built one, none follow.
            if (!widget && !rows.isEmpty())
                break;
        }
        return rows;
    }

    QPointer<LazyRowView> _view;
};

// The factory installRowAccessibility installs. A LazyRowView always gets the widget-row list, and
// a list or tree view gets RowsAccessible only when registered. Anything else gets null, leaving
// the toolkit's own interface.
QAccessibleInterface *listInterface(const QString &className, QObject *object)
{
    if (!object || !object->isWidgetType())
        return nullptr;
    if (className == QLatin1String("tavro::LazyRowView"))
        return new WidgetRowsAccessible(static_cast<LazyRowView *>(object));
    if ((className == QLatin1String("QListView") || className == QLatin1String("QTreeView"))
        && sources().contains(object))
        return new RowsAccessible(static_cast<QAbstractItemView *>(object));
    return nullptr;
}

} // namespace

void exposeRowActions(QAbstractItemView *view, RowActionSource source)
{
    if (!view)
        return;
    // The removal on destroy is connected only at the first registration, so registering a view
    // again adds no second connection.
    const bool first = !sources().contains(view);
    sources().insert(view, std::move(source));
    if (first)
        QObject::connect(view, &QObject::destroyed, [view] { sources().remove(view); });
    // Drops any interface already made for the view, so the next query goes through the factory
    // and picks up the registration.
    renewAccessibleInterface(view);
}

void renewAccessibleInterface(QWidget *widget)
{
    if (!widget)
        return;
    // Asking makes one when there is none (then dropped, which costs little); one already made
    // by the toolkit is dropped all the same, and the next question makes ours.
    if (QAccessibleInterface *made = QAccessible::queryAccessibleInterface(widget))
        QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(made));
}

QList<QPair<QString, QString>> rowKeysOf(const QAbstractItemView *view)
{
    // An unregistered view gets a default source, and so an empty key list.
    return sources().value(view).keys;
}

void installRowAccessibility()
{
    // Later calls do nothing; the factory is installed by the first call only.
    static bool installed = false;
    if (installed)
        return;
    installed = true;
    QAccessible::installFactory(listInterface);
}

} // namespace tavro
