/*
 * Decides and shows how the agent's phone is reached. linkCardContent picks one of four states
 * from three flags, and ShellLinkCard renders that LinkCardContent as an icon, a bold headline and
 * a two-line detail. setContent is the only place the shown state changes, and it also recolours
 * the border. The card's minimum height follows its wrapped text. It reports a left click released
 * inside it, or Return, Enter or Space while focused, as clicked().
 */
#include "views/shell/shell_link_card.h"

#include "models/companion_status.h"
#include "models/json_fields.h"
#include "widgets/icon_label.h"
#include "widgets/shown_text.h"
#include "widgets/theme.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QVBoxLayout>

namespace tavro {

// The order of the tests matters: with mobileAppOnline true but serverAnswering false, the second
// rule wins and the card says the server cannot be reached. For example, (false, true, nullopt,
// true) fails the first two rules and gives HandsFree.
LinkCardContent linkCardContent(bool mobileAppOnline, bool handsFreeLinked,
    const std::optional<QString> &companionDeviceId, bool serverAnswering)
{
    using State = LinkCardContent::State;
    if (mobileAppOnline && serverAnswering)
        return { State::MobileApp, Icon::Smartphone, theme::color(theme::green500),
            QStringLiteral("Mobile App Online"),
            QStringLiteral("● %1 Ready\nRemote Dial, SMS & WA live.")
                .arg(companionDeviceId
                        ? shown::line(*companionDeviceId, CompanionStatus::kShownIdChars)
                        : QStringLiteral("Android Phone")) };
    if (!serverAnswering)
        return { State::ServerUnreachable, Icon::PhoneDisabled, theme::color(theme::red500),
            QStringLiteral("Cannot Reach CRM Server"),
            QStringLiteral("● No answer from the server\nCompanion status unknown.") };
    if (handsFreeLinked)
        return { State::HandsFree, Icon::Car, theme::color(theme::green500),
            QStringLiteral("Hands-Free Mode Active"),
            QStringLiteral("● Phone Audio Linked\nVoice handled by PC. Zero phone touching.") };
    return { State::Offline, Icon::PhoneDisabled, theme::color(theme::amber500),
        QStringLiteral("Mobile Companion Offline"),
        QStringLiteral("● Phone App Disconnected\nOpen Mobile APK or link BT/USB.") };
}

ShellLinkCard::ShellLinkCard(QWidget *parent)
    : QFrame(parent),
      _icon(new IconLabel(Icon::PhoneDisabled, theme::color(theme::amber500), 20)),
      _headline(new QLabel),
      _detail(new QLabel)
{
    setObjectName(QStringLiteral("linkStatusCard"));
    setAttribute(Qt::WA_StyledBackground);
    setCursor(Qt::PointingHandCursor);
    // Tab focus only, so a mouse click does not move focus here; keyboard users reach the card by
    // Tab and trigger it in keyPressEvent.
    setFocusPolicy(Qt::TabFocus);
    setAccessibleDescription(QStringLiteral("Opens the phone calls console"));

    _icon->setObjectName(QStringLiteral("linkStatusIcon"));
    _headline->setObjectName(QStringLiteral("linkStatusHeadline"));
    _headline->setTextFormat(Qt::PlainText);
    _headline->setWordWrap(true);
    _headline->setStyleSheet(QStringLiteral("color: %1; font-size: 13px; font-weight: 700;")
                                 .arg(theme::css(theme::white)));
    _detail->setObjectName(QStringLiteral("linkStatusDetail"));
    _detail->setTextFormat(Qt::PlainText);
    _detail->setWordWrap(true);
    _detail->setStyleSheet(
        QStringLiteral("color: %1; font-size: 11px;").arg(theme::css(theme::slate400)));

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(12, 12, 12, 12);
    column->setSpacing(6);
    auto *top = new QHBoxLayout;
    top->setSpacing(8);
    top->addWidget(_icon, 0, Qt::AlignVCenter);
    top->addWidget(_headline, 1, Qt::AlignVCenter);
    column->addLayout(top);
    column->addWidget(_detail);

    // Starts in the Offline state: serverAnswering defaults to true and both flags are false, so
    // only the last rule holds.
    setContent(linkCardContent(false, false, std::nullopt));
}

void ShellLinkCard::setContent(const LinkCardContent &content)
{
    _content = content;
    _icon->setIcon(content.icon);
    _icon->setColour(content.colour);
    _headline->setText(content.headline);
    _detail->setText(content.detail);
    setAccessibleName(content.headline);
    // The selector is the class name with :: written as --, as Qt style sheets need for namespaced
    // classes. The border takes the state's colour passed through theme::withAlpha with 110, and
    // it turns primarySoft while focused.
    setStyleSheet(QStringLiteral("tavro--ShellLinkCard { background: %1; border: 1px solid %2;"
                                 " border-radius: 12px; }"
                                 "tavro--ShellLinkCard:focus { border-color: %3; }")
                      .arg(theme::css(theme::slate800),
                          theme::css(theme::withAlpha(content.colour.rgba(), 110)),
                          theme::css(theme::primarySoft)));
}

QString ShellLinkCard::headline() const
{
    return _headline->text();
}

QString ShellLinkCard::detail() const
{
    return _detail->text();
}

bool ShellLinkCard::event(QEvent *event)
{
    const bool handled = QFrame::event(event);
    if (event->type() == QEvent::LayoutRequest || event->type() == QEvent::Resize)
        _fitHeight();
    return handled;
}

void ShellLinkCard::_fitHeight()
{
    // The column gives its items their minimum height when space is short; for wrapped text
    // that minimum is computed as if the card could grow wider, which cuts off the last line.
    if (width() <= 0 || !layout())
        return;
    // totalHeightForWidth covers the margins and the wrapped labels at the current width. The
    // minimum is set only when it differs, so repeated layout and resize events stop changing it
    // once it matches.
    const int needed = layout()->totalHeightForWidth(width());
    if (needed > 0 && minimumHeight() != needed)
        setMinimumHeight(needed);
}

// Buttons other than the left one are ignored, so their events go on to the parent widget.
void ShellLinkCard::mousePressEvent(QMouseEvent *event)
{
    // Accepted, so the release comes back here.
    event->setAccepted(event->button() == Qt::LeftButton);
}

void ShellLinkCard::mouseReleaseEvent(QMouseEvent *event)
{
    // Only a release still inside the card counts, so pressing and dragging off it cancels the
    // click; any other release goes to QFrame.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) {
        emit clicked();
        return;
    }
    QFrame::mouseReleaseEvent(event);
}

void ShellLinkCard::keyPressEvent(QKeyEvent *event)
{
    // Return, Enter and Space act as a click; every other key is left to QFrame so it can travel
    // on to the parent.
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Space:
        emit clicked();
        return;
    default:
        QFrame::keyPressEvent(event);
    }
}

} // namespace tavro
