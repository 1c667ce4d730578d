#pragma once

#include "widgets/overlay_dialog.h"

#include <QList>
#include <QPair>

namespace tavro {

// The keys of what is on screen now, as (keys, what they do): the keys every screen takes, the
// keys of the visible buttons (their shortcuts), of the keyboard shortcuts under `scope` that say
// what they do (QShortcut::whatsThis), of visible widgets that take keys themselves (their
// "keyHelp" property: keys, what they do), and of the visible lists' rows.
QList<QPair<QString, QString>> shortcutsOnScreen(const QWidget *scope);

// F1: a sheet listing shortcutsOnScreen for the page or dialog the agent is in. Closes with
// Escape or Enter on "Close".
class ShortcutSheet : public OverlayDialog {
    Q_OBJECT
public:
    ShortcutSheet(const QWidget *scope, const QString &pageName, QWidget *opener);
};

} // namespace tavro
