/*
 * Builds the widget for one booked callback: an avatar, the name beside a status badge, a line
 * with phone and purpose, a line with time and notes, then four action buttons whose clicks are
 * passed on as the row's own signals. The badge colours and the avatar follow the record's overdue
 * and due-now state, and the dialing flag turns the call button into a disabled "Calling..."
 * button with a spinner. The row has no setters, so a changed record or dialing state is shown by
 * building a new row.
 */
#include "views/scheduler/scheduler_row.h"

#include "models/shown_values.h"
#include "views/scheduler/scheduler_list_model.h"
#include "widgets/avatar.h"
#include "widgets/elided_label.h"
#include "widgets/icon_font.h"
#include "widgets/shown_text.h"
#include "widgets/spinner.h"
#include "widgets/theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace tavro {

namespace {

struct BadgeLook {
    QRgb text;
    QRgb background;
};

// Checks the same order as scheduler_text::badge, overdue first, so the colours match the badge
// text: red for overdue, amber for due now, slate otherwise.
BadgeLook badgeLook(const ScheduledCallModel &call)
{
    if (call.isOverdue())
        return { theme::red600, theme::errorBackground };
    if (call.isDueNow())
        return { theme::amber700, theme::warningBackground };
    return { theme::slate600, theme::slate100 };
}

QLabel *separator()
{
    auto *dot = new QLabel(QStringLiteral("•"));
    dot->setStyleSheet(QStringLiteral("color: %1;").arg(theme::css(theme::slate400)));
    return dot;
}

ElidedLabel *detail(const QString &text, const QString &name)
{
    auto *label = new ElidedLabel(text);
    label->setObjectName(name);
    label->setStyleSheet(
        QStringLiteral("color: %1; font-size: 12px;").arg(theme::css(theme::slate600)));
    // The Ignored horizontal policy lets the label shrink below its text width, so a long purpose
    // or note takes only the room left by the stretch instead of widening the row.
    label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    return label;
}

QPushButton *actionButton(const QString &text, const QString &name)
{
    auto *button = new QPushButton(text);
    button->setObjectName(name);
    button->setAccessibleName(text);
    button->setProperty("role", QStringLiteral("secondary"));
    button->setCursor(Qt::PointingHandCursor);
    // Not an auto-default button, so Enter in a surrounding dialog does not press it.
    button->setAutoDefault(false);
    button->setMinimumHeight(32);
    return button;
}

} // namespace

SchedulerRow::SchedulerRow(const ScheduledCallModel &call, bool dialing, QWidget *parent)
    : QWidget(parent), _call(call)
{
    setObjectName(QStringLiteral("schedulerRow"));
    const std::optional<LeadModel> lead = call.lead();
    // Stylesheets name a namespaced class with -- in place of ::, and a plain QWidget subclass
    // paints that background only with WA_StyledBackground set.
    setStyleSheet(QStringLiteral("tavro--SchedulerRow { background: white; }"));
    setAttribute(Qt::WA_StyledBackground);

    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(20, 10, 20, 10);
    layout->setSpacing(14);

    // Only overdue records get the alarm icon on the error colour; due-now and later ones share
    // the schedule icon.
    auto *avatar = call.isOverdue()
        ? new Avatar(Icon::Alarm, theme::color(theme::errorBackground), 40)
        : new Avatar(Icon::Schedule, theme::color(theme::infoBackground), 40);
    avatar->setObjectName(QStringLiteral("schedulerRowAvatar"));
    avatar->setForeground(theme::color(call.isOverdue() ? theme::red600 : theme::primary));
    layout->addWidget(avatar, 0, Qt::AlignVCenter);

    auto *text = new QVBoxLayout;
    text->setSpacing(3);
    auto *titleLine = new QHBoxLayout;
    titleLine->setSpacing(8);
    // Shortened to a fixed room here, so a long name never squeezes the badge beside it.
    const QString fullName = lead ? shown::line(lead->fullName()) : QStringLiteral("Contact");
    QFont nameFont = font();
    nameFont.setPixelSize(14);
    nameFont.setBold(true);
    // The font is measured before it is set on the label so the elided width fits the bold 14 px
    // text; a name wider than 320 px ends in an ellipsis while the accessible name keeps it whole.
    auto *name = new QLabel(QFontMetrics(nameFont).elidedText(fullName, Qt::ElideRight, 320));
    name->setObjectName(QStringLiteral("schedulerRowName"));
    name->setAccessibleName(fullName);
    name->setFont(nameFont);
    name->setStyleSheet(QStringLiteral("color: %1;").arg(theme::css(theme::slate900)));
    titleLine->addWidget(name, 0);
    const BadgeLook look = badgeLook(call);
    _badge = new QLabel(scheduler_text::badge(call));
    _badge->setObjectName(QStringLiteral("schedulerRowBadge"));
    _badge->setStyleSheet(QStringLiteral("color: %1; background: %2; border-radius: 8px;"
                                         " padding: 1px 8px; font-size: 11px; font-weight: 700;")
                              .arg(theme::css(look.text), theme::css(look.background)));
    titleLine->addWidget(_badge, 0);
    titleLine->addStretch(1);
    text->addLayout(titleLine);

    auto *first = new QHBoxLayout;
    first->setSpacing(6);
    // The phone is shown masked; a record without a lead shows "No phone" here, as in the list
    // model's text.
    auto *phone = new QLabel(QStringLiteral("📞 ")
        + (lead ? shown::line(shownvalue::maskedNumber(lead->phone()))
                : QStringLiteral("No phone")));
    phone->setObjectName(QStringLiteral("schedulerRowPhone"));
    phone->setStyleSheet(
        QStringLiteral("color: %1; font-size: 12px;").arg(theme::css(theme::slate600)));
    first->addWidget(phone);
    first->addWidget(separator());
    first->addWidget(
        detail(QStringLiteral("Purpose: ") + call.title(), QStringLiteral("schedulerRowPurpose")),
        1);
    text->addLayout(first);

    auto *second = new QHBoxLayout;
    second->setSpacing(6);
    auto *time = new QLabel(scheduler_text::rowTime(call.scheduledAt()));
    time->setObjectName(QStringLiteral("schedulerRowTime"));
    time->setStyleSheet(
        QStringLiteral("color: %1; font-size: 12px;").arg(theme::css(theme::slate500)));
    second->addWidget(time);
    const QString notes = call.notes().value_or(QString());
    // An absent note counts as empty; then the separator and notes label are left out and a
    // stretch keeps the time at the left.
    if (!notes.isEmpty()) {
        second->addWidget(separator());
        second->addWidget(
            detail(QStringLiteral("Notes: ") + notes, QStringLiteral("schedulerRowNotes")), 1);
    } else {
        second->addStretch(1);
    }
    text->addLayout(second);
    layout->addLayout(text, 1);

    _snoozeHour = actionButton(QStringLiteral("+1h"), QStringLiteral("schedulerSnoozeHourButton"));
    _tomorrow = actionButton(QStringLiteral("Tmrw"), QStringLiteral("schedulerTomorrowButton"));
    _done = actionButton(QStringLiteral("✓ Done"), QStringLiteral("schedulerDoneButton"));
    _callNow = actionButton(dialing ? QStringLiteral("Calling...") : QStringLiteral("Call Now"),
        QStringLiteral("schedulerCallNowButton"));
    _callNow->setProperty("role", QStringLiteral("success"));
    _callNow->setMinimumWidth(112);
    if (dialing) {
        // The spinner is a child of the button placed at its left edge, and the 28 px left padding
        // moves the "Calling..." text clear of it.
        auto *spinner = new Spinner(_callNow, 14, Qt::white);
        spinner->move(10, 9);
        _callNow->setStyleSheet(QStringLiteral("padding-left: 28px;"));
    } else {
        _callNow->setIcon(IconFont::icon(Icon::Phone, Qt::white, 16));
    }
    // A row without a lead has no number to dial, and a dialing row cannot start a second call.
    _callNow->setEnabled(lead.has_value() && !dialing);
    connect(_snoozeHour, &QPushButton::clicked, this, &SchedulerRow::snoozeHourClicked);
    connect(_tomorrow, &QPushButton::clicked, this, &SchedulerRow::tomorrowClicked);
    connect(_done, &QPushButton::clicked, this, &SchedulerRow::doneClicked);
    connect(_callNow, &QPushButton::clicked, this, &SchedulerRow::callClicked);
    for (QPushButton *button : { _snoozeHour, _tomorrow, _done, _callNow })
        layout->addWidget(button, 0, Qt::AlignVCenter);
}

} // namespace tavro
