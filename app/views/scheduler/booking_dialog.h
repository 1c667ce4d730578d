#pragma once

#include "models/lead_model.h"
#include "widgets/overlay_dialog.h"

#include <QDateTime>
#include <QList>
#include <qcorotask.h>

class QCheckBox;
class QComboBox;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QLabel;

namespace tavro {

class BusyButton;

// Books a callback for one of the agent's leads. Accepted when the server booked it; a failed
// booking closes it rejected, without a message.
class BookingDialog : public OverlayDialog {
    Q_OBJECT
public:
    BookingDialog(const QList<LeadModel> &leads, QWidget *opener);

    QComboBox *leadBox() const { return _leadBox; }
    QLineEdit *titleField() const { return _title; }
    QPlainTextEdit *notesField() const { return _notes; }
    QCheckBox *autoQueueBox() const { return _autoQueue; }
    QPushButton *pickButton() const { return _pick; }
    QPushButton *cancelButton() const { return _cancel; }
    BusyButton *scheduleButton() const { return _schedule; }
    QDateTime selectedTime() const { return _selectedTime; }
    // The accepted booking waits in the outbox for the server.
    bool bookingQueued() const { return _bookingQueued; }
    // The picker opened by "Pick Date/Time" (first the date, then the time), while open.
    OverlayDialog *openPicker() const { return _picker; }

private:
    QCoro::Task<void> _pickDateTime();
    QCoro::Task<void> _submit();
    void _showTime();

    QList<LeadModel> _leads;
    QDateTime _selectedTime;
    bool _bookingQueued = false;
    QComboBox *_leadBox;
    QLineEdit *_title;
    QPushButton *_pick;
    QLabel *_timeText;
    QPlainTextEdit *_notes;
    QCheckBox *_autoQueue;
    QPushButton *_cancel;
    BusyButton *_schedule;
    QPointer<OverlayDialog> _picker;
};

} // namespace tavro
