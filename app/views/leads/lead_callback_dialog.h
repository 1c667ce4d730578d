#pragma once

#include "widgets/overlay_dialog.h"

#include <QDateTime>

class QDateTimeEdit;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;

namespace tavro {

// Books a callback at a moment the agent picks: a title, the moment (from a day before the dialog
// opened to a year ahead) and notes. Accepted by "Schedule".
class LeadCallbackDialog : public OverlayDialog {
    Q_OBJECT
public:
    LeadCallbackDialog(const QString &firstName, const QDateTime &now, QWidget *opener);

    QDateTime moment() const;
    void setMoment(const QDateTime &moment);
    QString titleText() const;
    QString notesText() const;

    QLineEdit *titleEdit() const { return _title; }
    QDateTimeEdit *momentEdit() const { return _moment; }
    QPlainTextEdit *notesEdit() const { return _notes; }
    QPushButton *cancelButton() const { return _cancel; }
    QPushButton *scheduleButton() const { return _schedule; }

private:
    QLineEdit *_title;
    QDateTimeEdit *_moment;
    QPlainTextEdit *_notes;
    QPushButton *_cancel;
    QPushButton *_schedule;
};

} // namespace tavro
