/*
 * Builds a small overlay dialog in one of two modes, chosen by constructor: a calendar limited to
 * a date range, or a 12-hour time editor. Both constructors set their own object name and width,
 * call _buildButtons for the heading and the Cancel/OK row, then insert their editor and set the
 * tab order editor, Cancel, OK. The caller reads the choice through selectedDate or selectedTime,
 * each of which returns an invalid value in the other mode.
 */
#include "views/calls/call_followup_picker.h"

#include "views/calls/call_dialog_parts.h"
#include "widgets/tab_chain.h"

#include <QCalendarWidget>
#include <QHBoxLayout>
#include <QTimeEdit>
#include <QVBoxLayout>

namespace tavro {

CallFollowupPicker::CallFollowupPicker(QDate initial, QDate first, QDate last, QWidget *opener)
    : OverlayDialog(opener, 380)
{
    setObjectName(QStringLiteral("followupDatePicker"));
    _calendar = new QCalendarWidget;
    _calendar->setObjectName(QStringLiteral("followupCalendar"));
    _calendar->setAccessibleName(QStringLiteral("Next call date"));
    _calendar->setGridVisible(false);
    _calendar->setVerticalHeaderFormat(QCalendarWidget::NoVerticalHeader);
    _calendar->setDateRange(first, last);
    // The range is set before the selection, and the initial day is clamped into it, so a day
    // before first or after last opens on first or last.
    _calendar->setSelectedDate(qBound(first, initial, last));
    _buildButtons(QStringLiteral("Select Date"));
    // _buildButtons has already appended the heading and then the button row; inserting at
    // position 1 rather than appending puts the calendar between them.
    body()->insertWidget(1, _calendar);
    setTabChain({ _calendar, _cancel, _ok });
    // Focus given to the dialog goes straight to the calendar.
    setFocusProxy(_calendar);
}

CallFollowupPicker::CallFollowupPicker(QTime initial, QWidget *opener) : OverlayDialog(opener, 320)
{
    setObjectName(QStringLiteral("followupTimePicker"));
    _timeEdit = new QTimeEdit(initial);
    _timeEdit->setObjectName(QStringLiteral("followupTimeEdit"));
    _timeEdit->setAccessibleName(QStringLiteral("Next call time"));
    // Displays 12-hour time with AM/PM, e.g. 10:30 AM; the value read back is still a plain QTime.
    _timeEdit->setDisplayFormat(QStringLiteral("h:mm AP"));
    _timeEdit->setMinimumHeight(40);
    _buildButtons(QStringLiteral("Select Time"));
    body()->insertWidget(1, _timeEdit);
    setTabChain({ _timeEdit, _cancel, _ok });
    setFocusProxy(_timeEdit);
}

// Shared by both modes: the title serves as heading and as the dialog's accessible name, Cancel
// rejects and OK accepts.
void CallFollowupPicker::_buildButtons(const QString &title)
{
    setAccessibleName(title);
    auto *heading = styledLabel(title, QStringLiteral("followupPickerTitle"), QString());
    heading->setProperty("role", QStringLiteral("heading"));
    body()->addWidget(heading);
    auto *row = new QHBoxLayout;
    row->addStretch();
    _cancel = call_parts::button(
        QStringLiteral("Cancel"), QStringLiteral("followupPickerCancel"), QStringLiteral("text"));
    connect(_cancel, &QPushButton::clicked, this, &QDialog::reject);
    _ok = call_parts::button(
        QStringLiteral("OK"), QStringLiteral("followupPickerOk"), QStringLiteral("primary"));
    connect(_ok, &QPushButton::clicked, this, &QDialog::accept);
    row->addWidget(_cancel);
    row->addWidget(_ok);
    body()->addLayout(row);
}

QDate CallFollowupPicker::selectedDate() const
{
    // Invalid QDate in the time mode, where no calendar exists.
    return _calendar ? _calendar->selectedDate() : QDate();
}

QTime CallFollowupPicker::selectedTime() const
{
    return _timeEdit ? _timeEdit->time() : QTime();
}

} // namespace tavro
