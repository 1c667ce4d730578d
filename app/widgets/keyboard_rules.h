#pragma once

#include <QKeySequence>
#include <QString>

class QAbstractButton;
class QApplication;
class QShortcut;

namespace tavro {

// Rules every screen follows, installed once on the application:
// - Enter (Return, or Enter on the keypad) presses the focused button, as Space does: a keyboard
//   user expects it of every button, not only of the default button of a dialog.
// - A slider takes the mouse wheel only while it has the focus; otherwise the wheel scrolls the
//   page around it, so a page scrolled past a volume slider never changes the volume.
// Safe to call again.
void installKeyboardRules(QApplication *app);

// A key that clicks `button` at once while the button is on screen and enabled, including
// quick presses of the same key one after the other (a button's own shortcut shows the pressed
// look first and takes only one of two quick presses). `what` is what it does in the sheet of
// keys; by default the button's name.
QShortcut *bindKey(QAbstractButton *button, const QKeySequence &key, const QString &what = {});

} // namespace tavro
