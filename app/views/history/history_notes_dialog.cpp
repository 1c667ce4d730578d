/*
 * Builds the notes editor dialog: a heading, a line with the masked phone and the outcome, a
 * plain-text editor, and Cancel and Save buttons. Save emits saveRequested with the trimmed text
 * and leaves saving and closing to the listener. setSaving only toggles the button's busy look. A
 * note longer than kEditableChars is loaded cut short and read-only with Save disabled, so the cut
 * copy can never be sent back.
 */
#include "views/history/history_notes_dialog.h"

#include "widgets/busy_button.h"
#include "widgets/shown_text.h"

#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace tavro {

HistoryNotesDialog::HistoryNotesDialog(const QString &leadName, const QString &maskedPhone,
    const QString &dispositionShown, const QString &notes, QWidget *opener)
    : OverlayDialog(opener, 480)
{
    setObjectName(QStringLiteral("historyNotesDialog"));
    const QString title = QStringLiteral("Edit Notes: %1").arg(shown::line(leadName));
    setAccessibleName(title);
    QVBoxLayout *body = this->body();
    auto *heading = new QLabel(title);
    heading->setObjectName(QStringLiteral("historyNotesTitle"));
    heading->setProperty("role", QStringLiteral("heading"));
    // Plain text format keeps markup-like characters in a lead's name from being rendered.
    heading->setTextFormat(Qt::PlainText);
    heading->setWordWrap(true);
    body->addWidget(heading);
    auto *line = new QLabel(shown::fenced(QStringLiteral("%1 • Outcome: %2")
                                              .arg(shown::isolated(shown::line(maskedPhone)),
                                                  shown::isolated(shown::line(dispositionShown)))));
    line->setObjectName(QStringLiteral("historyNotesLine"));
    line->setProperty("role", QStringLiteral("subtitle"));
    line->setTextFormat(Qt::PlainText);
    body->addWidget(line);

    // A note longer than any an agent writes is shown, not edited: laid out whole in an editor, a
    // megabyte stalls the window for seconds, and saving a cut copy would lose the rest.
    const bool tooLong = notes.size() > kEditableChars;
    // Only the first kEditableChars characters, taken through shown::block, reach a read-only
    // editor. A 25000-character note therefore shows just its start.
    _editor = new QPlainTextEdit(tooLong ? shown::block(notes, kEditableChars) : notes);
    _editor->setObjectName(QStringLiteral("historyNotesEditor"));
    _editor->setReadOnly(tooLong);
    _editor->setAccessibleName(QStringLiteral("Discussion Notes"));
    _editor->setPlaceholderText(
        QStringLiteral("Enter updated discussion text, action items, or customer requirements..."));
    _editor->setTabChangesFocus(true);
    const int lineHeight = QFontMetrics(_editor->font()).lineSpacing();
    // The editor is five lines of its font plus 20 pixels. At a 17 px line spacing that gives 17 ×
    // 5 + 20 = 105 px.
    _editor->setFixedHeight(lineHeight * 5 + 20);
    body->addWidget(_editor);
    if (tooLong) {
        auto *notice = new QLabel(QStringLiteral(
            "This note is too long to edit here (%1 characters); its start is shown.")
                                      .arg(notes.size()));
        notice->setObjectName(QStringLiteral("historyNotesTooLong"));
        notice->setProperty("role", QStringLiteral("subtitle"));
        notice->setWordWrap(true);
        body->addWidget(notice);
    }
    // Focusing the dialog puts the caret in the editor.
    setFocusProxy(_editor);
    connect(
        _editor, &QPlainTextEdit::textChanged, this, [this] { setDismissOnOutsideClick(false); });

    auto *actions = new QHBoxLayout;
    actions->addStretch(1);
    auto *cancel = new QPushButton(QStringLiteral("Cancel"));
    cancel->setObjectName(QStringLiteral("historyNotesCancel"));
    cancel->setProperty("role", QStringLiteral("secondary"));
    // Neither button becomes the default, so Return never presses one implicitly.
    cancel->setAutoDefault(false);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    _save = new BusyButton(QStringLiteral("Save Notes"));
    _save->setObjectName(QStringLiteral("historyNotesSave"));
    _save->setProperty("role", QStringLiteral("primary"));
    _save->setAutoDefault(false);
    connect(_save, &QPushButton::clicked, this,
        [this] { emit saveRequested(_editor->toPlainText().trimmed()); });
    // A cut note cannot be saved, since only its start would be written back.
    _save->setEnabled(!tooLong);
    actions->addWidget(cancel);
    actions->addWidget(_save);
    body->addLayout(actions);
}

void HistoryNotesDialog::setSaving(bool saving)
{
    _save->setBusy(saving);
}

} // namespace tavro
