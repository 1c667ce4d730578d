#pragma once

#include <QRgb>
#include <QString>

class QWidget;

namespace tavro {

// What the agent reads when a change waits in the outbox for the server: saved, not yet synced.
inline const QString kQueuedChangeText
    = QStringLiteral("Saved — will sync when the server answers");

// Whether the write just awaited waits in the outbox rather than being taken by the server. Read it
// right after the write returns, before awaiting anything else.
bool lastChangeQueued();

// The toast after a write the screen took as done: kQueuedChangeText in amber when it waits for
// the server (`queued`), else `doneText` in `doneColour`.
void toastSavedChange(
    QWidget *anyWidgetInWindow, bool queued, const QString &doneText, QRgb doneColour);

} // namespace tavro
