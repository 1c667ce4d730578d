/*
 * Builds the workspace's left column from top to bottom: a brand row, a scrolling list of
 * navigation entries, the link card, and an agent footer with live, sync and sign-out controls.
 * Clicks are only forwarded as signals: entryClicked with the entry's index, linkCardClicked and
 * signOutClicked. The owner pushes state back through setSelected, setBadge, setAgentName,
 * setServerAnswering and setSyncState. The last two do nothing when the shown state would not
 * change.
 */
#include "views/shell/shell_sidebar.h"

#include "views/shell/shell_link_card.h"
#include "views/shell/shell_nav_entry.h"
#include "widgets/avatar.h"
#include "widgets/elided_label.h"
#include "widgets/icon_font.h"
#include "widgets/icon_label.h"
#include "widgets/styled_label.h"
#include "widgets/theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

namespace tavro {

ShellSidebar::ShellSidebar(const QStringList &entryLabels, QWidget *parent)
    : QFrame(parent), _linkCard(new ShellLinkCard)
{
    using namespace theme;
    setObjectName(QStringLiteral("shellSidebar"));
    setAttribute(Qt::WA_StyledBackground);
    // The column never grows or shrinks with the window.
    setFixedWidth(kWidth);
    setStyleSheet(QStringLiteral("tavro--ShellSidebar { background: %1; }").arg(css(slate900)));

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(_buildBrand());

    // The entries scroll on short windows so the card and the footer always stay in view.
    auto *navHolder = new QWidget;
    navHolder->setObjectName(QStringLiteral("shellNavigation"));
    auto *nav = new QVBoxLayout(navHolder);
    nav->setContentsMargins(12, 8, 12, 8);
    nav->setSpacing(4);
    // Entry i gets the object name navEntry<i>. The lambda captures i by value, so each click
    // reports its own index, the same index that setSelected and setBadge take.
    for (int i = 0; i < entryLabels.size(); ++i) {
        auto *entry = new ShellNavEntry(entryLabels.at(i));
        entry->setObjectName(QStringLiteral("navEntry%1").arg(i));
        connect(entry, &QPushButton::clicked, this, [this, i] { emit entryClicked(i); });
        nav->addWidget(entry);
        _entries.append(entry);
    }
    // The stretch keeps the entries packed at the top when the list is shorter than the scroll
    // area.
    nav->addStretch();
    auto *scroll = new QScrollArea;
    scroll->setObjectName(QStringLiteral("shellNavigationScroll"));
    scroll->setProperty("role", QStringLiteral("page"));
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // A resizable widget keeps the holder as wide as the viewport, and with no horizontal bar long
    // labels cannot scroll sideways.
    scroll->setWidgetResizable(true);
    scroll->setWidget(navHolder);
    // Turned off after setWidget, which turns filling on, so the sidebar colour shows behind the
    // entries.
    navHolder->setAutoFillBackground(false);
    scroll->viewport()->setAutoFillBackground(false);
    // Stretch 1 gives all spare height to the entries, so brand, card and footer keep their own
    // heights.
    column->addWidget(scroll, 1);

    auto *cardHolder = new QVBoxLayout;
    cardHolder->setContentsMargins(12, 8, 12, 12);
    cardHolder->addWidget(_linkCard);
    column->addLayout(cardHolder);
    // Forwarded signal to signal; the sidebar itself does nothing on a card click.
    connect(_linkCard, &ShellLinkCard::clicked, this, &ShellSidebar::linkCardClicked);

    column->addWidget(_buildFooter());
}

QWidget *ShellSidebar::_buildBrand()
{
    using namespace theme;
    auto *brand = new QWidget;
    brand->setObjectName(QStringLiteral("shellBrand"));
    auto *row = new QHBoxLayout(brand);
    row->setContentsMargins(20, 22, 16, 18);
    row->setSpacing(12);

    auto *tile = new QFrame;
    tile->setObjectName(QStringLiteral("brandTile"));
    tile->setFixedSize(40, 40);
    tile->setStyleSheet(QStringLiteral("QFrame#brandTile { background: %1; border-radius: 10px; }")
                            .arg(css(primary)));
    auto *tileLayout = new QHBoxLayout(tile);
    tileLayout->setContentsMargins(0, 0, 0, 0);
    tileLayout->addWidget(new IconLabel(Icon::PhoneInTalk, color(white), 22), 0, Qt::AlignCenter);
    row->addWidget(tile, 0, Qt::AlignVCenter);

    auto *words = new QVBoxLayout;
    words->setSpacing(2);
    words->addWidget(styledLabel(QStringLiteral("TAVRO CRM"), QStringLiteral("brandName"),
        QStringLiteral("color: %1; font-size: 17px; font-weight: 800;").arg(css(white))));
    words->addWidget(
        styledLabel(QStringLiteral("Desktop Dialer & Phone Sync"), QStringLiteral("brandTagline"),
            QStringLiteral("color: %1; font-size: 11px;").arg(css(slate400))));
    row->addLayout(words, 1);
    return brand;
}

QWidget *ShellSidebar::_buildFooter()
{
    using namespace theme;
    auto *footer = new QFrame;
    footer->setObjectName(QStringLiteral("agentFooter"));
    footer->setStyleSheet(
        QStringLiteral("QFrame#agentFooter { background: %1; }").arg(css(sidebarFooter)));
    auto *row = new QHBoxLayout(footer);
    row->setContentsMargins(16, 14, 10, 14);
    row->setSpacing(10);

    auto *avatar = new Avatar(Icon::Person, color(slate700), 36);
    avatar->setObjectName(QStringLiteral("agentAvatar"));
    row->addWidget(avatar, 0, Qt::AlignVCenter);

    auto *words = new QVBoxLayout;
    words->setSpacing(2);
    _agentName = new ElidedLabel;
    _agentName->setObjectName(QStringLiteral("agentName"));
    _agentName->setStyleSheet(
        QStringLiteral("color: %1; font-size: 13px; font-weight: 700;").arg(css(white)));
    words->addWidget(_agentName);
    _liveLine = styledLabel(QString(), QStringLiteral("agentLiveLine"), QString());
    words->addWidget(_liveLine);
    // Must run after _liveLine exists. _serverAnswering starts empty, so this first call is not
    // skipped by the equality check and writes the green text.
    setServerAnswering(true);
    _syncLine = styledLabel(QString(), QStringLiteral("agentSyncLine"), QString());
    words->addWidget(_syncLine);
    // Likewise, this runs after _syncLine exists. _syncText starts empty, so (0, false) produces
    // different text and writes "Synced".
    setSyncState(0, false);
    row->addLayout(words, 1);

    _signOut = new QToolButton;
    _signOut->setObjectName(QStringLiteral("signOutButton"));
    _signOut->setToolTip(QStringLiteral("Sign Out"));
    _signOut->setAccessibleName(QStringLiteral("Sign Out"));
    _signOut->setIcon(IconFont::icon(Icon::Logout, color(slate400), 20));
    _signOut->setIconSize(QSize(20, 20));
    _signOut->setFixedSize(34, 34);
    _signOut->setCursor(Qt::PointingHandCursor);
    _signOut->setStyleSheet(
        QStringLiteral("QToolButton#signOutButton { background: transparent; border: 1px solid "
                       "transparent; border-radius: 8px; }"
                       "QToolButton#signOutButton:hover { background: %1; }"
                       "QToolButton#signOutButton:focus { border-color: %2; }")
            .arg(css(slate800), css(primarySoft)));
    // Forwarded as signOutClicked; the sidebar opens no dialog itself.
    connect(_signOut, &QToolButton::clicked, this, &ShellSidebar::signOutClicked);
    row->addWidget(_signOut, 0, Qt::AlignVCenter);
    return footer;
}

void ShellSidebar::setSelected(int index)
{
    // Every entry is set, so selecting one clears the others, and an index outside the range, such
    // as -1, leaves none selected.
    for (int i = 0; i < _entries.size(); ++i)
        _entries.at(i)->setSelected(i == index);
}

void ShellSidebar::setBadge(int index, int count)
{
    // Out-of-range indices are ignored.
    if (index >= 0 && index < _entries.size())
        _entries.at(index)->setBadge(count);
}

void ShellSidebar::setAgentName(const QString &name)
{
    // Long names end in an ellipsis rather than pushing the sign-out button away.
    _agentName->setFullText(name);
}

void ShellSidebar::setServerAnswering(bool answering)
{
    // Comparing against the optional means the first call always applies and later equal calls do
    // nothing.
    if (_serverAnswering == answering)
        return;
    _serverAnswering = answering;
    const QString text
        = answering ? QStringLiteral("● Live Cloud CRM") : QStringLiteral("● Server unreachable");
    _liveLine->setText(text);
    _liveLine->setAccessibleName(text);
    _liveLine->setStyleSheet(QStringLiteral("color: %1; font-size: 11px; font-weight: 600;")
                                 .arg(theme::css(answering ? theme::green500 : theme::red500)));
}

void ShellSidebar::setSyncState(int pending, bool waitingForServer)
{
    // Pending changes show only while the server is awaited and the count is positive. (3, true)
    // gives "Offline · 3 pending" in amber; (0, true) and (3, false) both give "Synced".
    const bool waiting = waitingForServer && pending > 0;
    const QString text
        = waiting ? QStringLiteral("Offline · %1 pending").arg(pending) : QStringLiteral("Synced");
    // The text doubles as the state, so a call that would show the same words changes nothing,
    // tooltip and style included.
    if (text == _syncText)
        return;
    _syncText = text;
    _syncLine->setText(text);
    _syncLine->setAccessibleName(text);
    _syncLine->setToolTip(waiting
            ? QStringLiteral("Saved on this computer; sent to the CRM when the server answers.")
            : QString());
    _syncLine->setStyleSheet(QStringLiteral("color: %1; font-size: 11px; font-weight: 600;")
                                 .arg(theme::css(waiting ? theme::amber500 : theme::slate400)));
}

} // namespace tavro
