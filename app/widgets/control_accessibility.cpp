/*
 * Supplies replacement accessible interfaces through one factory registered with QAccessible. For
 * each object the factory gets its class name and returns an interface for combo boxes, for the
 * tool buttons QLineEdit makes for its actions, or for IconLabel glyphs. Otherwise it returns
 * null, so the toolkit's own interface is used. Each class overrides only text, state, children or
 * actions and leaves the rest to QAccessibleWidget. installControlAccessibility registers the
 * factory once per process.
 */
#include "widgets/control_accessibility.h"

#include <QAbstractItemView>
#include <QAccessibleWidget>
#include <QComboBox>
#include <QLineEdit>
#include <QToolButton>

namespace tavro {

namespace {

class ComboBoxAccessible : public QAccessibleWidget {
public:
    explicit ComboBoxAccessible(QComboBox *box) : QAccessibleWidget(box, QAccessible::ComboBox) { }

    QComboBox *box() const { return static_cast<QComboBox *>(object()); }

    QString text(QAccessible::Text t) const override
    {
        // The value is what an editable box's line edit holds; otherwise it is the selected item's
        // text.
        if (t == QAccessible::Value)
            return box()->isEditable() && box()->lineEdit() ? box()->lineEdit()->text()
                                                            : box()->currentText();
        if (t == QAccessible::Name) {
            const QString name = QAccessibleWidget::text(t);
            // The current choice stands in as the name only when no accessible name is set.
            return name.isEmpty() ? box()->currentText() : name;
        }
        return QAccessibleWidget::text(t);
    }

    // The list that opens, as the toolkit's own interface gives it.
    int childCount() const override { return box()->view() ? 1 : 0; }
    // The popup list view is the only child, at index 0, described by whatever interface the
    // toolkit gives it.
    QAccessibleInterface *child(int index) const override
    {
        return index == 0 && box()->view() ? QAccessible::queryAccessibleInterface(box()->view())
                                           : nullptr;
    }
    int indexOfChild(const QAccessibleInterface *child) const override
    {
        return child && box()->view() && child->object() == box()->view() ? 0 : -1;
    }

    QAccessible::State state() const override
    {
        QAccessible::State s = QAccessibleWidget::state();
        s.expandable = true;
        // Reported expanded exactly while the popup view is visible.
        s.expanded = box()->view() && box()->view()->isVisible();
        s.editable = box()->isEditable();
        return s;
    }

    QStringList actionNames() const override
    {
        return QStringList { showMenuAction(), pressAction() } + QAccessibleWidget::actionNames();
    }
    void doAction(const QString &name) override
    {
        // Both actions toggle the popup: they hide it if it is showing and open it otherwise.
        if (name == showMenuAction() || name == pressAction()) {
            if (box()->view() && box()->view()->isVisible())
                box()->hidePopup();
            else
                box()->showPopup();
            return;
        }
        QAccessibleWidget::doAction(name);
    }
};

// The button a QLineEdit makes for an action placed inside it.
class FieldIconAccessible : public QAccessibleWidget {
public:
    explicit FieldIconAccessible(QToolButton *button)
        : QAccessibleWidget(button, QAccessible::Button)
    { }

    QString text(QAccessible::Text t) const override
    {
        if (t != QAccessible::Name)
            return QAccessibleWidget::text(t);
        auto *button = static_cast<QToolButton *>(object());
        // Names are tried in order: an explicit accessible name, then the action's text with every
        // ampersand removed, then its tooltip when it differs from its icon text, then "Clear" for
        // Qt's clear action, found by object name.
        if (!button->accessibleName().isEmpty())
            return button->accessibleName();
        if (const QAction *action = button->defaultAction()) {
            if (!action->text().isEmpty())
                return QString(action->text()).remove(QLatin1Char('&'));
            if (!action->toolTip().isEmpty() && action->toolTip() != action->iconText())
                return action->toolTip();
            if (action->objectName() == QLatin1String("_q_qlineeditclearaction"))
                return QStringLiteral("Clear");
        }
        // An icon with no usable name takes its field's accessible name. The result is empty when
        // the parent is not a QLineEdit.
        const auto *field = qobject_cast<const QLineEdit *>(button->parentWidget());
        return field ? field->accessibleName() : QString();
    }
};

class IconLabelAccessible : public QAccessibleWidget {
public:
    explicit IconLabelAccessible(QWidget *label)
        : QAccessibleWidget(label, QAccessible::Graphic) { }

    QString text(QAccessible::Text t) const override
    {
        // Only the name and description are given; every other text is empty, so the glyph
        // character itself is never read.
        return t == QAccessible::Name || t == QAccessible::Description ? QAccessibleWidget::text(t)
                                                                       : QString();
    }
    QAccessible::State state() const override
    {
        QAccessible::State s = QAccessibleWidget::state();
        // An unnamed glyph is marked invisible so a screen reader skips it.
        if (widget()->accessibleName().isEmpty())
            s.invisible = true;
        return s;
    }
};

QAccessibleInterface *controlInterface(const QString &className, QObject *object)
{
    // Non-widget objects get null and keep the toolkit's interface.
    if (!object || !object->isWidgetType())
        return nullptr;
    // Matching is by the class name string, with the namespace for our own class. Each static_cast
    // relies on that name matching the object's real type.
    if (className == QLatin1String("QComboBox"))
        return new ComboBoxAccessible(static_cast<QComboBox *>(object));
    if (className == QLatin1String("QLineEditIconButton"))
        return new FieldIconAccessible(static_cast<QToolButton *>(object));
    if (className == QLatin1String("tavro::IconLabel"))
        return new IconLabelAccessible(static_cast<QWidget *>(object));
    return nullptr;
}

} // namespace

void installControlAccessibility()
{
    // The static flag makes every later call return at once, so the factory is registered a single
    // time.
    static bool installed = false;
    if (installed)
        return;
    installed = true;
    QAccessible::installFactory(controlInterface);
}

} // namespace tavro
