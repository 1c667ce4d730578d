#pragma once

#include "widgets/overlay_dialog.h"

#include <QDate>
#include <QTime>

class QCalendarWidget;
class QPushButton;
class QTimeEdit;

namespace tavro {

// The date picker or the time picker of the call outcome form's next call time: a calendar between
// two days, or an hour and minute. Accepted with a choice; rejected when the agent cancels.
class CallFollowupPicker : public OverlayDialog {
    Q_OBJECT
public:
    // A date picker: `initial` clamped to [first, last].
    CallFollowupPicker(QDate initial, QDate first, QDate last, QWidget *opener);
    // A time picker.
    CallFollowupPicker(QTime initial, QWidget *opener);

    QDate selectedDate() const;
    QTime selectedTime() const;

private:
    void _buildButtons(const QString &title);

    QCalendarWidget *_calendar = nullptr;
    QTimeEdit *_timeEdit = nullptr;
    QPushButton *_ok = nullptr;
    QPushButton *_cancel = nullptr;
};

} // namespace tavro
