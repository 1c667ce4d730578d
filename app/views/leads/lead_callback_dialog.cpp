/*
 * Builds the dialog that books a callback: a title field filled in with the lead's first name, a
 * date-time picker and a notes box, with Cancel rejecting and Schedule accepting. The picker's
 * range and starting value come from the now passed in, not from the system clock, so that one
 * moment drives all three. Once the agent edits the title, the notes or the moment, the dialog no
 * longer closes on an outside click. After it finishes, the opener reads the result through
 * moment, titleText and notesText.
 */
#include "views/leads/lead_callback_dialog.h"

#include "widgets/form_field.h"
#include "widgets/icon_label.h"
#include "widgets/theme.h"

#include <QDateTimeEdit>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace tavro {

LeadCallbackDialog::LeadCallbackDialog(
    const QString &firstName, const QDateTime &now, QWidget *opener)
    : OverlayDialog(opener, 380)
{
    setObjectName(QStringLiteral("leadCallbackDialog"));
    const QString titleText = QStringLiteral("Schedule Callback / Reminder");
    setAccessibleName(titleText);
    auto *header = new QHBoxLayout;
    header->setSpacing(10);
    header->addWidget(new IconLabel(Icon::Alarm, theme::color(theme::primary), 24));
    auto *title = new QLabel(titleText);
    title->setObjectName(QStringLiteral("callbackTitle"));
    title->setProperty("role", QStringLiteral("heading"));
    title->setWordWrap(true);
    header->addWidget(title, 1);
    body()->addLayout(header);

    auto *titleField = new FormField(QStringLiteral("Title *"));
    titleField->setObjectName(QStringLiteral("callbackTitleField"));
    _title = titleField->edit();
    _title->setObjectName(QStringLiteral("callbackTitleEdit"));
    // The title starts as "Callback with" followed by the first name given.
    _title->setText(QStringLiteral("Callback with %1").arg(firstName));
    body()->addWidget(titleField);

    auto *whenCaption = new QLabel(QStringLiteral("Callback Time"));
    whenCaption->setProperty("role", QStringLiteral("fieldCaption"));
    body()->addWidget(whenCaption);
    _moment = new QDateTimeEdit;
    _moment->setObjectName(QStringLiteral("callbackMomentEdit"));
    // A fixed English locale keeps the month names and the AM/PM marker of the display format in
    // English whatever the system locale is.
    _moment->setLocale(QLocale(QLocale::English, QLocale::UnitedStates));
    _moment->setDisplayFormat(QStringLiteral("dd MMM yyyy, hh:mm AP"));
    _moment->setCalendarPopup(true);
    // The moment can be set from 24 hours before now to 365 days after it, so a callback may be
    // booked slightly in the past.
    _moment->setMinimumDateTime(now.addSecs(-24 * 3600));
    _moment->setMaximumDateTime(now.addDays(365));
    // The picker starts two hours after now, e.g. 09:30 becomes 11:30.
    _moment->setDateTime(now.addSecs(2 * 3600));
    _moment->setMinimumHeight(40);
    _moment->setStyleSheet(
        QStringLiteral("QDateTimeEdit { background: white; border: 1px solid %1;"
                       " border-radius: 10px; padding: 0px 10px; font-size: 14px; }"
                       "QDateTimeEdit:focus { border: 2px solid %2; }")
            .arg(theme::css(theme::slate300), theme::css(theme::primary)));
    _moment->setAccessibleName(whenCaption->text());
    whenCaption->setBuddy(_moment);
    body()->addWidget(_moment);

    auto *notesCaption = new QLabel(QStringLiteral("Scheduling Notes"));
    notesCaption->setProperty("role", QStringLiteral("fieldCaption"));
    body()->addWidget(notesCaption);
    _notes = new QPlainTextEdit;
    _notes->setObjectName(QStringLiteral("callbackNotesEdit"));
    _notes->setAccessibleName(notesCaption->text());
    _notes->setTabChangesFocus(true);
    _notes->setFixedHeight(60);
    _notes->setStyleSheet(
        QStringLiteral("QPlainTextEdit { border: 1px solid %1; border-radius: 10px;"
                       " padding: 6px; background: white; font-size: 14px; }")
            .arg(theme::css(theme::slate300)));
    notesCaption->setBuddy(_notes);
    body()->addWidget(_notes);

    auto *actions = new QHBoxLayout;
    actions->addStretch();
    _cancel = new QPushButton(QStringLiteral("Cancel"));
    _cancel->setObjectName(QStringLiteral("callbackCancelButton"));
    _cancel->setProperty("role", QStringLiteral("text"));
    connect(_cancel, &QPushButton::clicked, this, &QDialog::reject);
    _schedule = new QPushButton(QStringLiteral("Schedule"));
    _schedule->setObjectName(QStringLiteral("callbackScheduleButton"));
    _schedule->setProperty("role", QStringLiteral("primary"));
    _schedule->setMinimumHeight(40);
    // Schedule accepts without checking the title; an empty title is not refused here, and the
    // booking falls back to "Callback with" and the first name.
    connect(_schedule, &QPushButton::clicked, this, &QDialog::accept);
    for (QPushButton *button : { _cancel, _schedule }) {
        button->setAutoDefault(false);
        button->setAccessibleName(button->text());
        actions->addWidget(button);
    }
    body()->addLayout(actions);
    // Focus given to the dialog goes to the title field.
    setFocusProxy(_title);
    // What the agent typed or picked is not thrown away by Escape or a stray click.
    connect(_title, &QLineEdit::textEdited, this, [this] { setDismissOnOutsideClick(false); });
    connect(
        _notes, &QPlainTextEdit::textChanged, this, [this] { setDismissOnOutsideClick(false); });
    // Unlike textEdited, dateTimeChanged also fires for setMoment, so a moment set in code also
    // stops the dialog closing on an outside click.
    connect(_moment, &QDateTimeEdit::dateTimeChanged, this,
        [this] { setDismissOnOutsideClick(false); });
}

// The value is bounded by the picker's minimum and maximum.
QDateTime LeadCallbackDialog::moment() const
{
    return _moment->dateTime();
}

void LeadCallbackDialog::setMoment(const QDateTime &moment)
{
    _moment->setDateTime(moment);
}

QString LeadCallbackDialog::titleText() const
{
    return _title->text();
}

QString LeadCallbackDialog::notesText() const
{
    // The notes are returned as typed, without trimming.
    return _notes->toPlainText();
}

} // namespace tavro
