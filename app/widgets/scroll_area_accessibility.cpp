/*
 * Gives plain scroll areas an accessible interface whose child list is rebuilt for every question
 * from what the area shows now: the viewport, the holder of each visible scroll bar, and a visible
 * corner widget. childCount, child, indexOfChild and childAt all read that same fresh list, so an
 * index outside the current list yields null. The factory answers only for the two scroll area
 * class names and is registered by installScrollAreaAccessibility.
 */
#include "widgets/scroll_area_accessibility.h"

#include <QAbstractScrollArea>
#include <QAccessibleWidget>
#include <QScrollBar>

namespace tavro {

namespace {

class ScrollAreaAccessible : public QAccessibleWidget {
public:
    explicit ScrollAreaAccessible(QWidget *widget) : QAccessibleWidget(widget, QAccessible::Client)
    { }

    int childCount() const override { return int(_children().size()); }

    QAccessibleInterface *child(int index) const override
    {
        const QWidgetList children = _children();
        // The bounds are checked against the list as it is now, so an index taken from a count
        // made before a scroll bar hid yields null.
        if (index < 0 || index >= children.size())
            return nullptr;
        return QAccessible::queryAccessibleInterface(children.at(index));
    }

    int indexOfChild(const QAccessibleInterface *child) const override
    {
        if (!child || !child->object() || !child->object()->isWidgetType())
            return -1;
        // Gives -1 when the widget is not among the current children.
        return int(_children().indexOf(static_cast<QWidget *>(child->object())));
    }

    QAccessibleInterface *childAt(int x, int y) const override
    {
        const QPoint point(x, y);
        // Screen coordinates: each child's rectangle is placed at its global origin, and the first
        // visible child holding the point wins.
        for (QWidget *widget : _children()) {
            if (widget->isVisible()
                && QRect(widget->mapToGlobal(QPoint(0, 0)), widget->size()).contains(point))
                return QAccessible::queryAccessibleInterface(widget);
        }
        return nullptr;
    }

private:
    // The children a reader walks, worked out afresh on every question: what is visible now.
    QWidgetList _children() const
    {
        QWidgetList children;
        const auto *area = qobject_cast<const QAbstractScrollArea *>(object());
        if (!area)
            return children;
        if (QWidget *viewport = area->viewport())
            children.append(viewport);
        for (QScrollBar *bar : { area->horizontalScrollBar(), area->verticalScrollBar() }) {
            // The holder is listed rather than the bar, and only once. The area itself is never
            // added, so the area is never its own child.
            QWidget *holder = bar ? bar->parentWidget() : nullptr;
            if (bar && bar->isVisible() && holder && holder != area && !children.contains(holder))
                children.append(holder);
        }
        if (QWidget *corner = area->cornerWidget(); corner && corner->isVisible())
            children.append(corner);
        return children;
    }
};

QAccessibleInterface *scrollAreaInterface(const QString &className, QObject *object)
{
    if (!object || !object->isWidgetType())
        return nullptr;
    // For any other class name, null lets other factories answer.
    if (className != QLatin1String("QAbstractScrollArea")
        && className != QLatin1String("QScrollArea"))
        return nullptr;
    return new ScrollAreaAccessible(static_cast<QWidget *>(object));
}

} // namespace

void installScrollAreaAccessibility()
{
    // Factories installed last are asked first, so this one answers before the toolkit's.
    QAccessible::installFactory(scrollAreaInterface);
}

} // namespace tavro
