/*
 * Builds a green banner row with a round seconds counter, a headline, a target line, and Dial Now,
 * Pause and Skip buttons. The buttons only re-emit their clicks as the banner's own signals, and
 * the owner decides what follows. show(seconds, ...) rewrites all three texts and makes the banner
 * visible, so each step of a countdown is drawn by calling it again. Nothing here hides the
 * banner.
 */
#include "views/queue/queue_countdown_banner.h"

#include "views/queue/queue_dialer_panel.h"
#include "widgets/theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace tavro {

QueueCountdownBanner::QueueCountdownBanner(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("queueCountdownBanner"));
    // WA_StyledBackground makes a plain QWidget subclass paint the style sheet's background and
    // border; without it the rule draws nothing.
    setAttribute(Qt::WA_StyledBackground);
    // The rule is scoped to the object name, so the background and border do not spread to the
    // child labels and buttons.
    setStyleSheet(QStringLiteral("#queueCountdownBanner { background: %1; border: 1px solid %2; "
                                 "border-radius: 12px; }")
                      .arg(theme::css(theme::successBackground), theme::css(theme::successBorder)));
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(16, 12, 16, 12);
    row->setSpacing(14);

    _seconds = new QLabel;
    _seconds->setObjectName(QStringLiteral("queueCountdownSeconds"));
    _seconds->setAlignment(Qt::AlignCenter);
    // A fixed 48 by 48 size with a 24px radius (half the side) draws the count inside a circle.
    _seconds->setFixedSize(48, 48);
    _seconds->setStyleSheet(QStringLiteral("background: %1; color: %2; border-radius: 24px; "
                                           "font-size: 20px; font-weight: 700;")
                                .arg(theme::css(theme::green600), theme::css(theme::white)));
    row->addWidget(_seconds);

    auto *texts = new QVBoxLayout;
    texts->setSpacing(2);
    _headline = new QLabel;
    _headline->setObjectName(QStringLiteral("queueCountdownHeadline"));
    _headline->setStyleSheet(
        QStringLiteral("color: %1; font-weight: 700;").arg(theme::css(theme::green800)));
    _target = new QLabel;
    _target->setObjectName(QStringLiteral("queueCountdownTarget"));
    _target->setStyleSheet(QStringLiteral("color: %1;").arg(theme::css(theme::green700)));
    // Plain text, because the name and number come from the entry.
    _target->setTextFormat(Qt::PlainText);
    texts->addWidget(_headline);
    texts->addWidget(_target);
    row->addLayout(texts, 1);

    // queueButton only writes the Alt shortcut into the tooltip; no key binding is made here.
    _dialNow = queueButton(QStringLiteral("Dial Now"), QStringLiteral("queueDialNowButton"),
        QStringLiteral("success"), QStringLiteral("Alt+D"));
    _pause = queueButton(QStringLiteral("Pause"), QStringLiteral("queueBannerPauseButton"),
        QStringLiteral("secondary"), QStringLiteral("Alt+P"));
    _skip = queueButton(QStringLiteral("Skip"), QStringLiteral("queueSkipButton"),
        QStringLiteral("secondary"), QStringLiteral("Alt+K"));
    row->addWidget(_dialNow);
    row->addWidget(_pause);
    row->addWidget(_skip);
    connect(_dialNow, &QPushButton::clicked, this, &QueueCountdownBanner::dialNowClicked);
    connect(_pause, &QPushButton::clicked, this, &QueueCountdownBanner::pauseClicked);
    connect(_skip, &QPushButton::clicked, this, &QueueCountdownBanner::skipClicked);
}

// Example: show(5, "Sam", m) sets the circle to "5", the headline to "…in 5 seconds..." and the
// target to "Dialing Sam (m) via phone SIM".
void QueueCountdownBanner::show(int seconds, const QString &firstName, const QString &maskedPhone)
{
    _seconds->setText(QString::number(seconds));
    _headline->setText(
        QStringLiteral("Next Call Starting Automatically in %1 seconds...").arg(seconds));
    _target->setText(QStringLiteral("Dialing %1 (%2) via phone SIM").arg(firstName, maskedPhone));
    setVisible(true);
}

} // namespace tavro
