/*
 * A form for booking a call with one of the given leads. The lead combo's indexes line up with
 * _leads. The time starts one hour from Clock::now and changes only through a date picker followed
 * by a time picker. Schedule sends everything to ApiService::scheduleCall. _pickDateTime runs as a
 * coroutine with at most one picker open, tracked in _picker. _submit closes the dialog as
 * Accepted or Rejected by the result, and records in _bookingQueued whether the booking succeeded
 * while ApiService reported lastWriteQueued.
 */
#include "views/scheduler/booking_dialog.h"

#include "core/api/api_service.h"
#include "core/base/clock.h"
#include "models/shown_values.h"
#include "views/scheduler/scheduler_list_model.h"
#include "widgets/busy_button.h"
#include "widgets/icon_label.h"
#include "widgets/shown_text.h"
#include "widgets/tab_chain.h"
#include "widgets/theme.h"

#include <QCalendarWidget>
#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QTimeEdit>
#include <QVBoxLayout>
#include <qcorosignal.h>

namespace tavro {

namespace {

// The "fieldCaption" role property gives the label its caption style.
QLabel *caption(const QString &text)
{
    auto *label = new QLabel(text);
    label->setProperty("role", QStringLiteral("fieldCaption"));
    return label;
}

// A small picker card with "Cancel" and "OK" under the given control.
OverlayDialog *pickerDialog(
    QWidget *opener, const QString &name, const QString &title, QWidget *control)
{
    // Cancel rejects and OK accepts, so the caller's await on finished sees which was chosen.
    // Neither button is auto-default. Focus is proxied to the control, so opening the card puts
    // focus on the calendar or time field.
    auto *picker = new OverlayDialog(opener, 400);
    picker->setObjectName(name);
    picker->setAccessibleName(title);
    auto *heading = new QLabel(title);
    heading->setProperty("role", QStringLiteral("heading"));
    picker->body()->addWidget(heading);
    picker->body()->addWidget(control);
    auto *actions = new QHBoxLayout;
    actions->addStretch();
    auto *cancel = new QPushButton(QStringLiteral("Cancel"));
    cancel->setObjectName(name + QStringLiteral("Cancel"));
    cancel->setProperty("role", QStringLiteral("text"));
    auto *ok = new QPushButton(QStringLiteral("OK"));
    ok->setObjectName(name + QStringLiteral("Ok"));
    ok->setProperty("role", QStringLiteral("primary"));
    for (QPushButton *button : { cancel, ok }) {
        button->setAutoDefault(false);
        actions->addWidget(button);
    }
    QObject::connect(cancel, &QPushButton::clicked, picker, &QDialog::reject);
    QObject::connect(ok, &QPushButton::clicked, picker, &QDialog::accept);
    picker->body()->addLayout(actions);
    picker->setFocusProxy(control);
    return picker;
}

} // namespace

// The proposed time starts one hour after now.
BookingDialog::BookingDialog(const QList<LeadModel> &leads, QWidget *opener)
    : OverlayDialog(opener, 480),
      _leads(leads),
      _selectedTime(Clock::now().addSecs(3600)),
      _leadBox(new QComboBox),
      _title(new QLineEdit(QStringLiteral("Callback Follow-up"))),
      _pick(new QPushButton),
      _timeText(new QLabel),
      _notes(new QPlainTextEdit),
      _autoQueue(new QCheckBox(QStringLiteral("Auto-queue to Auto Dialer when due"))),
      _cancel(new QPushButton(QStringLiteral("Cancel"))),
      _schedule(new BusyButton(QStringLiteral("Schedule Call")))
{
    setObjectName(QStringLiteral("bookingDialog"));
    const QString titleText = QStringLiteral("Book Scheduled Call");
    setAccessibleName(titleText);

    // The card scrolls when the window is too low for the whole form.
    auto *scroll = new QScrollArea;
    scroll->setProperty("role", QStringLiteral("page"));
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setFrameShape(QFrame::NoFrame);
    auto *content = new QWidget;
    content->setObjectName(QStringLiteral("bookingContent"));
    content->setStyleSheet(QStringLiteral("#bookingContent { background: white; }"));
    scroll->viewport()->setStyleSheet(QStringLiteral("background: white;"));
    auto *form = new QVBoxLayout(content);
    form->setContentsMargins(0, 0, 4, 0);
    form->setSpacing(6);
    scroll->setWidget(content);

    auto *header = new QHBoxLayout;
    header->setSpacing(10);
    header->addWidget(new IconLabel(Icon::Calendar, theme::color(theme::primary), 24));
    auto *title = new QLabel(titleText);
    title->setObjectName(QStringLiteral("bookingTitle"));
    title->setProperty("role", QStringLiteral("heading"));
    header->addWidget(title, 1);
    body()->addLayout(header);

    const QString leadCaption = QStringLiteral("Select Prospect / Contact *");
    form->addWidget(caption(leadCaption));
    _leadBox->setObjectName(QStringLiteral("bookingLeadBox"));
    _leadBox->setAccessibleName(leadCaption);
    // One item per lead, in order, so the combo index is the index into _leads that _submit uses.
    for (const LeadModel &lead : leads)
        _leadBox->addItem(shown::fenced(
            QStringLiteral("%1 (%2)").arg(shown::isolated(shown::line(lead.fullName())),
                shown::isolated(shownvalue::maskedNumber(lead.phone())))));
    _leadBox->setMinimumHeight(36);
    form->addWidget(_leadBox);

    const QString titleCaption = QStringLiteral("Call Purpose / Subject *");
    form->addSpacing(6);
    form->addWidget(caption(titleCaption));
    _title->setObjectName(QStringLiteral("bookingTitleField"));
    _title->setAccessibleName(titleCaption);
    _title->setPlaceholderText(QStringLiteral("e.g. Contract Discussion, Pricing Demo"));
    _title->setMinimumHeight(36);
    form->addWidget(_title);

    const QString timeCaption = QStringLiteral("Scheduled Date & Time *");
    form->addSpacing(6);
    form->addWidget(caption(timeCaption));
    _pick->setObjectName(QStringLiteral("bookingPickButton"));
    _pick->setProperty("role", QStringLiteral("secondary"));
    _pick->setAutoDefault(false);
    _pick->setCursor(Qt::PointingHandCursor);
    _pick->setMinimumHeight(40);
    // The icon and labels sit inside the button. They ignore the mouse, so clicks on them reach
    // the button.
    auto *pickRow = new QHBoxLayout(_pick);
    pickRow->setContentsMargins(12, 0, 12, 0);
    pickRow->setSpacing(8);
    auto *clock = new IconLabel(Icon::Schedule, theme::color(theme::slate500), 18);
    clock->setAttribute(Qt::WA_TransparentForMouseEvents);
    pickRow->addWidget(clock);
    _timeText->setObjectName(QStringLiteral("bookingTimeText"));
    _timeText->setAttribute(Qt::WA_TransparentForMouseEvents);
    _timeText->setStyleSheet(
        QStringLiteral("color: %1; font-weight: 600;").arg(theme::css(theme::slate900)));
    pickRow->addWidget(_timeText, 1);
    auto *pickText = new QLabel(QStringLiteral("Pick Date/Time"));
    pickText->setAttribute(Qt::WA_TransparentForMouseEvents);
    pickText->setStyleSheet(
        QStringLiteral("color: %1; font-weight: 600;").arg(theme::css(theme::primary)));
    pickRow->addWidget(pickText);
    form->addWidget(_pick);
    connect(_pick, &QPushButton::clicked, this, [this] { _pickDateTime(); });

    const QString notesCaption = QStringLiteral("Discussion Notes / Agenda");
    form->addSpacing(6);
    form->addWidget(caption(notesCaption));
    _notes->setObjectName(QStringLiteral("bookingNotesField"));
    _notes->setAccessibleName(notesCaption);
    _notes->setPlaceholderText(
        QStringLiteral("Key topics, customer requirements, or reminders..."));
    // Tab moves focus out of the notes field instead of typing a tab.
    _notes->setTabChangesFocus(true);
    // Three lines tall plus 18 px for the frame and margins.
    _notes->setFixedHeight(_notes->fontMetrics().lineSpacing() * 3 + 18);
    form->addWidget(_notes);

    _autoQueue->setObjectName(QStringLiteral("bookingAutoQueueBox"));
    _autoQueue->setAccessibleName(_autoQueue->text());
    _autoQueue->setChecked(true);
    form->addSpacing(4);
    form->addWidget(_autoQueue);
    body()->addWidget(scroll, 1);

    auto *actions = new QHBoxLayout;
    actions->setSpacing(8);
    actions->addStretch();
    _cancel->setObjectName(QStringLiteral("bookingCancelButton"));
    _cancel->setProperty("role", QStringLiteral("text"));
    connect(_cancel, &QPushButton::clicked, this, &QDialog::reject);
    _schedule->setObjectName(QStringLiteral("bookingScheduleButton"));
    _schedule->setAccessibleName(_schedule->text());
    _schedule->setProperty("role", QStringLiteral("primary"));
    _schedule->setIcon(IconFont::icon(Icon::Calendar, Qt::white, 16));
    _schedule->setMinimumHeight(40);
    connect(_schedule, &QPushButton::clicked, this, [this] { _submit(); });
    for (QPushButton *button :
        { static_cast<QPushButton *>(_cancel), static_cast<QPushButton *>(_schedule) }) {
        button->setAutoDefault(false);
        button->setCursor(Qt::PointingHandCursor);
        actions->addWidget(button);
    }
    body()->addLayout(actions);
    // Tab order runs through the form top to bottom and ends on the action buttons.
    setTabChain({ _leadBox, _title, _pick, _notes, _autoQueue, _cancel, _schedule });
    setFocusProxy(_leadBox);
    // The content keeps its full form height, so a low window scrolls the form instead of
    // squeezing it. The scroll area asks for the form height plus 4, capped at 420. Example: a 500
    // px form gets a 420 px area and scrolls the other 80.
    content->setMinimumHeight(form->sizeHint().height());
    scroll->setMinimumHeight(qMin(form->sizeHint().height() + 4, 420));
    _showTime();
}

void BookingDialog::_showTime()
{
    // The button's accessible name carries the chosen time, so a screen reader reads it with the
    // button.
    const QString text = scheduler_text::bookingTime(_selectedTime);
    _timeText->setText(text);
    _pick->setAccessibleName(QStringLiteral("%1 Pick Date/Time").arg(text));
}

QCoro::Task<void> BookingDialog::_pickDateTime()
{
    // A second click while _picker is set does nothing, so only one picker opens at a time.
    if (_picker)
        co_return;
    QPointer<BookingDialog> self(this);
    const QDateTime now = Clock::now();
    auto *calendar = new QCalendarWidget;
    calendar->setObjectName(QStringLiteral("bookingCalendar"));
    // Dates from yesterday's date up to one year ahead can be picked.
    calendar->setMinimumDate(now.addSecs(-24 * 3600).date());
    calendar->setMaximumDate(now.addDays(365).date());
    calendar->setSelectedDate(_selectedTime.toLocalTime().date());
    QPointer<OverlayDialog> datePicker = pickerDialog(
        this, QStringLiteral("bookingDatePicker"), QStringLiteral("Pick a date"), calendar);
    _picker = datePicker;
    datePicker->open();
    // When finished arrives, either dialog may already be gone; both are checked before touching
    // the calendar.
    const int dateResult = co_await qCoro(datePicker.data(), &QDialog::finished);
    if (!self || !datePicker)
        co_return;
    // The date is read before the picker is scheduled for deletion.
    const QDate date = calendar->selectedDate();
    datePicker->deleteLater();
    // A cancelled date, or a booking dialog hidden meanwhile, stops here and no time picker opens.
    if (dateResult != QDialog::Accepted || !isVisible())
        co_return;

    auto *timeEdit = new QTimeEdit(_selectedTime.toLocalTime().time());
    timeEdit->setObjectName(QStringLiteral("bookingTimeEdit"));
    timeEdit->setDisplayFormat(QStringLiteral("HH:mm"));
    timeEdit->setMinimumHeight(36);
    QPointer<OverlayDialog> timePicker = pickerDialog(
        this, QStringLiteral("bookingTimePicker"), QStringLiteral("Pick a time"), timeEdit);
    _picker = timePicker;
    timePicker->open();
    const int timeResult = co_await qCoro(timePicker.data(), &QDialog::finished);
    if (!self || !timePicker)
        co_return;
    const QTime time = timeEdit->time();
    timePicker->deleteLater();
    if (timeResult != QDialog::Accepted)
        co_return;
    // Seconds are dropped and the result is local time. Example: a picked time of 14:37:45 gives
    // 14:37:00 on the picked date.
    _selectedTime = QDateTime(date, QTime(time.hour(), time.minute()), Qt::LocalTime);
    _showTime();
}

QCoro::Task<void> BookingDialog::_submit()
{
    const int index = _leadBox->currentIndex();
    // Only the lead is required; an empty title goes to the server as it is.
    if (index < 0 || index >= _leads.size() || _schedule->isBusy())
        co_return;
    QPointer<BookingDialog> self(this);
    _schedule->setBusy(true);
    // Sends the lead's id, trimmed notes, the time as scheduler_text::isoLocal, the trimmed title
    // and the auto-queue flag. The busy state blocks a second submit meanwhile.
    const bool booked = co_await ApiService::instance()->scheduleCall(_leads.at(index).id(),
        _notes->toPlainText().trimmed(), scheduler_text::isoLocal(_selectedTime),
        _title->text().trimmed(), _autoQueue->isChecked());
    // lastWriteQueued is read straight after the await, before any other code runs.
    const bool queued = ApiService::instance()->lastWriteQueued;
    if (!self)
        co_return;
    _bookingQueued = booked && queued;
    _schedule->setBusy(false);
    // If the dialog was closed while waiting, it is left as it is and done is not called.
    if (isVisible())
        done(booked ? QDialog::Accepted : QDialog::Rejected);
}

} // namespace tavro
