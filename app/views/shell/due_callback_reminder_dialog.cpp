/*
 * Builds the due-callback reminder: an alarm heading, the lead's name, the masked phone when there
 * is one, the call title with its time, and a note that the callback is queued. Each button stores
 * its choice and closes the dialog, Later by rejecting and the others by accepting; the opener
 * reads action() once it finishes. Call Now exists only when the lead has a phone number.
 */
#include "views/shell/due_callback_reminder_dialog.h"

#include "models/shown_values.h"
#include "widgets/icon_label.h"
#include "widgets/shown_text.h"
#include "widgets/styled_label.h"
#include "widgets/tab_chain.h"
#include "widgets/theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace tavro {

namespace {

// autoDefault is off so a focused button does not become the dialog's default and get pressed by
// Enter.
QPushButton *actionButton(const QString &text, const QString &objectName, const QString &role)
{
    auto *button = new QPushButton(text);
    button->setObjectName(objectName);
    button->setProperty("role", role);
    button->setAutoDefault(false);
    button->setCursor(Qt::PointingHandCursor);
    return button;
}

} // namespace

LeadModel DueCallbackReminderDialog::leadFor(const ScheduledCallModel &call)
{
    if (const std::optional<LeadModel> lead = call.lead())
        return *lead;
    return LeadModel(call.leadId(), QStringLiteral("Scheduled Contact #%1").arg(call.leadId()),
        QString(), QStringLiteral("contacted"), 50);
}

// Seconds are dropped by the format literal: 09:52:37 gives 10:07:37, written as "… 10:07:00".
// addSecs crosses days, so 23:50 becomes 00:05 on the next date.
QString DueCallbackReminderDialog::snoozeTimeText(const QDateTime &now)
{
    return now.addSecs(15 * 60).toString(QStringLiteral("yyyy-MM-dd HH:mm:00"));
}

// `_lead` is built from `_call`, which works only because `_call` is declared, and so initialised,
// first.
DueCallbackReminderDialog::DueCallbackReminderDialog(ScheduledCallModel call, QWidget *opener)
    : OverlayDialog(opener, 420), _call(std::move(call)), _lead(leadFor(_call))
{
    using namespace theme;
    setObjectName(QStringLiteral("dueCallbackReminderDialog"));
    const QString titleText = QStringLiteral("Scheduled Callback Due");
    setAccessibleName(titleText);
    QVBoxLayout *body = this->body();
    body->setSpacing(10);

    auto *header = new QHBoxLayout;
    header->setSpacing(10);
    auto *alarm = new IconLabel(Icon::Alarm, color(amber600), 26);
    alarm->setObjectName(QStringLiteral("reminderIcon"));
    header->addWidget(alarm);
    auto *title = new QLabel(titleText);
    title->setObjectName(QStringLiteral("reminderTitle"));
    title->setProperty("role", QStringLiteral("heading"));
    header->addWidget(title, 1);
    body->addLayout(header);
    body->addSpacing(4);

    body->addWidget(styledLabel(shown::line(_lead.fullName()), QStringLiteral("reminderLeadName"),
        QStringLiteral("color: %1; font-size: 16px; font-weight: 700;").arg(css(slate900)), true));
    // The phone line is shown only when there is a number, and then only masked.
    if (!_lead.phone().isEmpty())
        body->addWidget(
            styledLabel(shownvalue::maskedNumber(_lead.phone()), QStringLiteral("reminderPhone"),
                QStringLiteral("color: %1; font-size: 14px;").arg(css(slate600)), true));
    body->addWidget(styledLabel(
        shown::fenced(QStringLiteral("%1 • %2").arg(shown::isolated(shown::line(_call.title())),
            _call.scheduledAt().toString(QStringLiteral("HH:mm")))),
        QStringLiteral("reminderWhen"),
        QStringLiteral("color: %1; font-size: 13px;").arg(css(slate500)), true));
    body->addWidget(styledLabel(QStringLiteral("Auto-added to your Power Dialer Queue."),
        QStringLiteral("reminderQueued"),
        QStringLiteral("color: %1; font-size: 13px; font-weight: 600;").arg(css(green600)), true));

    auto *actions = new QHBoxLayout;
    actions->setSpacing(8);
    actions->addStretch();
    _later = actionButton(
        QStringLiteral("Later"), QStringLiteral("reminderLaterButton"), QStringLiteral("text"));
    connect(_later, &QPushButton::clicked, this, [this] { _choose(Action::Later); });
    actions->addWidget(_later);
    _snooze = actionButton(QStringLiteral("+15m Snooze"), QStringLiteral("reminderSnoozeButton"),
        QStringLiteral("secondary"));
    connect(_snooze, &QPushButton::clicked, this, [this] { _choose(Action::Snooze); });
    actions->addWidget(_snooze);
    // Without a phone number there is no Call Now button, and callNowButton() stays null.
    if (!_lead.phone().isEmpty()) {
        _callNow = actionButton(QStringLiteral("Call Now"), QStringLiteral("reminderCallNowButton"),
            QStringLiteral("success"));
        _callNow->setMinimumHeight(40);
        _callNow->setIcon(IconFont::icon(Icon::Phone, color(white), 18));
        connect(_callNow, &QPushButton::clicked, this, [this] { _choose(Action::CallNow); });
        actions->addWidget(_callNow);
    }
    body->addSpacing(6);
    body->addLayout(actions);
    // The tab chain lists only the buttons that exist.
    if (_callNow)
        setTabChain({ _later, _snooze, _callNow });
    else
        setTabChain({ _later, _snooze });
    // It pops up on its own while the agent may be typing elsewhere: a Space or Enter meant for
    // another field must not place a call, so focus starts on the choice that does nothing.
    setFocusProxy(_later);
}

// The action is stored before closing, so handlers of finished read the real choice; Escape or a
// click outside never reaches here and leaves None.
void DueCallbackReminderDialog::_choose(Action action)
{
    _action = action;
    if (action == Action::Later)
        reject();
    else
        accept();
}

} // namespace tavro
