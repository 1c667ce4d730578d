#pragma once

#include "widgets/overlay_dialog.h"

class QPlainTextEdit;

namespace tavro {

class BusyButton;

// Edits the discussion notes of one logged call. "Save Notes" only reports the text; the history
// page saves it, marks the button busy meanwhile and closes the dialog. Once the text has been
// changed, neither a click beside the dialog nor Escape throws it away.
class HistoryNotesDialog : public OverlayDialog {
    Q_OBJECT
public:
    HistoryNotesDialog(const QString &leadName, const QString &maskedPhone,
        const QString &dispositionShown, const QString &notes, QWidget *opener);

    // A longer note is shown read-only: its start only, and no save.
    static constexpr int kEditableChars = 20000;

    QPlainTextEdit *editor() const { return _editor; }
    BusyButton *saveButton() const { return _save; }
    void setSaving(bool saving);

signals:
    void saveRequested(const QString &text);

private:
    QPlainTextEdit *_editor;
    BusyButton *_save;
};

} // namespace tavro
