#pragma once

#include "core/calls/call_session.h"

#include <QDateTime>
#include <QList>
#include <QWidget>
#include <optional>
#include <qcorotask.h>

class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QToolButton;

namespace tavro {

class ChoiceChip;

// The outcome form of the call dialog: how the call went, the lead's stage, the discussion notes,
// the next call time with its note. The dialog's save button sends what it holds.
class CallOutcomePanel : public QWidget {
    Q_OBJECT
public:
    explicit CallOutcomePanel(QWidget *parent = nullptr);

    // What the form holds; absent until an outcome is chosen.
    std::optional<CallOutcome> outcome() const;

signals:
    void outcomeChosen(const QString &disposition);
    // The empty key is "Auto (From Outcome)".
    void leadStageChosen(const QString &stage);
    // An invalid date-time when the next call time was cleared.
    void followupChanged(const QDateTime &at);

private:
    void _refresh();
    void _chooseOutcome(const QString &key);
    void _chooseStage(const QString &key);
    void _setFollowup(std::optional<QDateTime> at);
    void _quickFollowup(int choice);
    QCoro::Task<void> _pickFollowupDateTime();

    std::optional<QString> _selectedOutcome;
    std::optional<QString> _selectedLeadStatus;
    std::optional<QDateTime> _followupAt;

    QList<ChoiceChip *> _outcomeChips;
    QList<ChoiceChip *> _stageChips;
    QPlainTextEdit *_notesEdit = nullptr;
    QPushButton *_pickFollowupButton = nullptr;
    QToolButton *_clearFollowupButton = nullptr;
    QLineEdit *_callbackNoteEdit = nullptr;
};

} // namespace tavro
