#pragma once

#include <QLineEdit>
#include <QString>
#include <QStringList>
#include <QWidget>
#include <functional>

class QAbstractButton;

// Helpers shared by the screen tests: pictures of the window, widgets by object name, waiting for a
// condition while the event loop runs, typing and clicking like a user.
namespace tavro::test {

// Fusion, the application font and style sheet, as the root application sets them.
void applyApplicationLook();

// Shows the widget as a window of this size and waits until it is active (keyboard focus works
// only in the active window). Returns false when the window never became active.
bool showActive(QWidget *window, const QSize &size = QSize(1280, 800));

// <TAVRO_BUILD_DIR>/screenshots (created on demand); the working folder when the variable is unset.
QString screenshotDir();

// Lays out and paints the window that holds `widget`, then writes <screenshotDir>/<name>.png.
// Returns the file path, or an empty string when the picture could not be written.
QString saveScreenshot(QWidget *widget, const QString &name);

// The descendant of `root` with this object name and type, or null.
template<class T = QWidget> T *findByName(const QObject *root, const QString &name)
{
    return root ? root->findChild<T *>(name) : nullptr;
}

// Runs the event loop until `condition` holds or `timeoutMs` passes; true when it held.
bool waitFor(const std::function<bool()> &condition, int timeoutMs = 5000);

// Shown on screen: the widget and all its parents are visible.
bool isShown(const QWidget *widget);

// Replaces the field's text by typing it key by key, as a user would (validators apply).
void typeInto(QLineEdit *field, const QString &text);

// A left click in the middle of the button; nothing happens when it is disabled or hidden.
void click(QAbstractButton *button);

// The text a button shows: its text() without mnemonic marks ("&&" shows as "&").
QString shownText(const QAbstractButton *button);

// The texts of every visible label and button under `root`, for failure messages.
QStringList visibleTexts(const QWidget *root);

// Lets pending layout and style work run, so geometry reads what the screen will show.
void settle();

// Visible labels and buttons under `root` whose text does not fit the space they were given
// (cut off or overlapped), described as "<objectName or class> '<text>' needs WxH, has WxH".
QStringList clippedTexts(const QWidget *root);

// The text without the direction controls the screens put around each server field (isolates, or
// the embeddings and marks that stand for them on screen), for comparing what a row shows with the
// fields it was built from.
QString withoutIsolates(QString text);

// Whether the characters of `part` (found in `line`) are drawn left to right, one after another,
// when the line is laid out in a left-to-right paragraph as the screens lay out theirs.
bool drawnLeftToRight(const QString &line, const QString &part);

// The geometry of `widget` inside `ancestor`'s coordinates.
QRect rectIn(const QWidget *widget, const QWidget *ancestor);

} // namespace tavro::test
