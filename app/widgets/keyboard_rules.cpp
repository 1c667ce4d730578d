/*
 * An application-wide event filter adds two rules to every widget, and bindKey attaches
 * window-wide shortcuts to buttons. installKeyboardRules marks the application with a property, so
 * the filter is installed only once. The filter is parented to the application, so it lives as
 * long as the application does. The filter consumes an event only where a rule applies and passes
 * every other event on.
 */
#include "widgets/keyboard_rules.h"

#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QApplication>
#include <QKeyEvent>
#include <QScrollBar>
#include <QShortcut>
#include <QSlider>
#include <QWheelEvent>

namespace tavro {

namespace {

class KeyboardRules : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // Only widgets are cast below; events for any other object pass through unchanged.
        if (!watched->isWidgetType())
            return false;
        if (event->type() == QEvent::KeyPress || event->type() == QEvent::KeyRelease)
            return _enterPresses(static_cast<QWidget *>(watched), static_cast<QKeyEvent *>(event));
        if (event->type() == QEvent::Wheel)
            return _wheelPastSlider(
                static_cast<QWidget *>(watched), static_cast<QWheelEvent *>(event));
        return false;
    }

private:
    static bool _enterPresses(QWidget *widget, QKeyEvent *event)
    {
        if (event->key() != Qt::Key_Return && event->key() != Qt::Key_Enter)
            return false;
        // Keypad Enter carries KeypadModifier, so that bit is masked out. Enter with Ctrl, Shift
        // or Alt is left to its own meaning.
        if ((event->modifiers() & ~Qt::KeypadModifier) != Qt::NoModifier)
            return false;
        auto *button = qobject_cast<QAbstractButton *>(widget);
        if (!button || !button->hasFocus() || !button->isEnabled() || !button->isVisible())
            return false;
        // A held Enter presses once.
        if (event->isAutoRepeat())
            return true;
        // Delivered as Space, so Enter does all that Space does: a button with a menu opens it,
        // and the click comes on release.
        QKeyEvent space(event->type(), Qt::Key_Space, Qt::NoModifier, QStringLiteral(" "));
        // The press and the release are each replaced, so the button sees a whole Space press and
        // release while the original Enter events are swallowed.
        QCoreApplication::sendEvent(button, &space);
        return true;
    }

    static bool _wheelPastSlider(QWidget *widget, QWheelEvent *event)
    {
        auto *slider = qobject_cast<QSlider *>(widget);
        // A slider that has the focus keeps the wheel for itself.
        if (!slider || slider->hasFocus())
            return false;
        // The nearest scroll area around the slider scrolls instead, as if the slider were not
        // there.
        for (QWidget *up = slider->parentWidget(); up; up = up->parentWidget()) {
            auto *area = qobject_cast<QAbstractScrollArea *>(up);
            if (!area)
                continue;
            QScrollBar *bar = area->verticalScrollBar();
            // A scroll area with nothing to scroll is skipped, and the search goes on outward.
            if (bar && bar->maximum() > bar->minimum()) {
                QWheelEvent copy(event->position(), event->globalPosition(), event->pixelDelta(),
                    event->angleDelta(), event->buttons(), event->modifiers(), event->phase(),
                    event->inverted(), event->source());
                // The rebuilt event keeps the original's deltas, buttons, modifiers, phase and
                // source.
                QCoreApplication::sendEvent(bar, &copy);
                break;
            }
        }
        // The event is accepted and consumed even when no area could scroll, so an unfocused
        // slider never moves under the wheel.
        event->accept();
        return true;
    }
};

} // namespace

QShortcut *bindKey(QAbstractButton *button, const QKeySequence &key, const QString &what)
{
    auto *shortcut = new QShortcut(key, button);
    // The key works anywhere in the button's window, not only while the button has the focus.
    shortcut->setContext(Qt::WindowShortcut);
    // Holding the key down clicks only once.
    shortcut->setAutoRepeat(false);
    QString name = what;
    if (name.isEmpty())
        name = button->accessibleName().isEmpty()
            ? QString(button->text()).replace(QStringLiteral("&&"), QStringLiteral("&"))
            : button->accessibleName();
    shortcut->setWhatsThis(name);
    QObject::connect(shortcut, &QShortcut::activated, button, [button] {
        // Checked at each activation, so a key bound to a hidden or disabled button does nothing.
        if (button->isVisible() && button->isEnabled())
            button->click();
    });
    return shortcut;
}

void installKeyboardRules(QApplication *app)
{
    // The property guard makes a second call do nothing, so the filter never runs twice for one
    // event.
    if (!app || app->property("tavroKeyboardRules").toBool())
        return;
    app->setProperty("tavroKeyboardRules", true);
    app->installEventFilter(new KeyboardRules(app));
}

} // namespace tavro
