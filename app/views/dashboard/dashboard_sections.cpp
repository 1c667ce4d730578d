// The dashboard's sections, built once when the first refresh has finished.

#include "views/dashboard/dashboard_view.h"
#include "views/navigation/navigator.h"
#include "widgets/busy_button.h"
#include "widgets/card.h"
#include "widgets/device_page_kit.h"
#include "widgets/icon_label.h"
#include "widgets/pill.h"
#include "widgets/theme.h"

#include <QAction>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace tavro {

using namespace Qt::StringLiterals;

namespace {

// Shared style for the dashboard's entry fields, with four placeholders: %1 background, %2 text
// colour, %3 border and %4 the border shown while the field has focus. One rule covers both
// QLineEdit and QPlainTextEdit, so the dial, recipient and message fields look the same.
const QString kFieldStyle = u"QLineEdit, QPlainTextEdit { background: %1; color: %2;"
                            " border: 1px solid %3; border-radius: 8px; padding: 8px 10px;"
                            " font-size: 13px; }"
                            "QLineEdit:focus, QPlainTextEdit:focus { border: 1px solid %4; }"_s;

// Fills the four placeholders from the theme in that order. Each field calls it and gets its own
// finished string.
QString fieldStyle()
{
    return kFieldStyle.arg(theme::css(theme::slate900), theme::css(theme::white),
        theme::css(theme::slate700), theme::css(theme::sky400));
}

// A summary tile that leads to a page when clicked, or on Enter / Space.
class SummaryTile : public QFrame {
public:
    // The object name doubles as the style-sheet selector (QFrame#name), so each tile needs its
    // own name for its rules to apply to it alone. The colour is used only for the focus border.
    // StrongFocus lets the tile take Tab and click focus, which keyPressEvent needs before it
    // receives any key.
    SummaryTile(const QString &objectName, QRgb colour, std::function<void()> onClick)
        : _onClick(std::move(onClick))
    {
        setObjectName(objectName);
        setFocusPolicy(Qt::StrongFocus);
        setCursor(Qt::PointingHandCursor);
        setStyleSheet(
            u"QFrame#%1 { background: %2; border: 1px solid %3; border-radius: 12px; }"
            "QFrame#%1:focus { border: 1px solid %4; }"_s.arg(objectName,
                theme::css(theme::nightCard), theme::css(theme::slate800), theme::css(colour)));
    }

protected:
    // Fires only when the left button is released inside the tile. A press that is dragged off the
    // tile and released outside does nothing.
    void mouseReleaseEvent(QMouseEvent *event) override
    {
        if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
            _onClick();
    }
    // Return, keypad Enter and Space activate the tile. Every other key goes to QFrame, so focus
    // moves such as Tab keep working.
    void keyPressEvent(QKeyEvent *event) override
    {
        if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter
            || event->key() == Qt::Key_Space)
            _onClick();
        else
            QFrame::keyPressEvent(event);
    }

private:
    // Called with no check. Each tile built here is given a lambda that opens its page.
    std::function<void()> _onClick;
};

// Puts the title on the left, then a stretch that pushes the optional link button to the right
// edge. Zero margins line the heading up with the rest of the card body. Without a link, the row
// holds only the title.
QWidget *cardHeading(const QString &title, const QString &objectName, QPushButton *link = nullptr)
{
    auto *row = new QWidget;
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(devicekit::label(title, objectName, 12, theme::slate300, 800));
    layout->addStretch(1);
    if (link)
        layout->addWidget(link);
    return row;
}

} // namespace

// Builds the whole page once; _redraw calls it on the first refresh that finishes. It assigns the
// member widget pointers that _redraw later writes to, so _redraw may only touch them after this
// has run. The layout is header, device card and tiles stacked, then two columns below them.
QWidget *DashboardView::_buildContent()
{
    // widgetResizable makes the body follow the viewport's width. Only the height grows past the
    // viewport and scrolls.
    auto *scroll = new QScrollArea;
    scroll->setObjectName(u"dashboardScroll"_s);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setStyleSheet(u"QScrollArea { background: transparent; border: none; }"_s);
    auto *body = new QWidget;
    body->setObjectName(u"dashboardBody"_s);
    body->setStyleSheet(
        u"QWidget#dashboardBody { background: %1; }"_s.arg(theme::css(theme::night)));
    auto *column = new QVBoxLayout(body);
    column->setContentsMargins(28, 24, 28, 28);
    column->setSpacing(18);
    column->addWidget(_buildHeader());
    // "Manage Link" on the device card opens the Devices screen.
    _deviceCard = new DashboardDeviceCard;
    connect(_deviceCard, &DashboardDeviceCard::manageClicked, this,
        [this] { Navigator::of(this)->showScreen(WorkScreen::Devices); });
    column->addWidget(_deviceCard);
    column->addWidget(_buildTiles());

    // The columns share extra width 5:6. On 1100 px of spare width, the left gets 500 and the
    // right 600.
    auto *columns = new QHBoxLayout;
    columns->setSpacing(18);
    auto *left = new QVBoxLayout;
    left->setSpacing(18);
    left->addWidget(_buildQuickDialCard());
    left->addWidget(_buildQuickMessageCard());
    // The stretch keeps the cards at the top when this column is shorter than the other.
    left->addStretch(1);
    auto *right = new QVBoxLayout;
    right->setSpacing(18);
    right->addWidget(_buildRecentCallsCard());
    right->addWidget(_buildConversationsCard());
    right->addWidget(_buildHealthCard());
    right->addStretch(1);
    columns->addLayout(left, 5);
    columns->addLayout(right, 6);
    column->addLayout(columns);
    column->addStretch(1);
    scroll->setWidget(body);
    return scroll;
}

// The status pill and the logged-in line start empty; _redraw fills them from the links and the
// current user.
QWidget *DashboardView::_buildHeader()
{
    auto *header = new QWidget;
    header->setObjectName(u"dashboardHeader"_s);
    auto *row = new QHBoxLayout(header);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(12);
    auto *text = new QVBoxLayout;
    text->setSpacing(6);
    auto *titleRow = new QHBoxLayout;
    titleRow->setSpacing(12);
    titleRow->addWidget(devicekit::label(
        u"PHONE MANAGEMENT DASHBOARD"_s, u"dashboardTitle"_s, 22, theme::white, 800));
    _headerPill = new Pill;
    _headerPill->setObjectName(u"dashboardStatusPill"_s);
    titleRow->addWidget(_headerPill);
    titleRow->addStretch(1);
    text->addLayout(titleRow);
    _loggedInLine = devicekit::label({}, u"dashboardLoggedIn"_s, 13, theme::slate400);
    text->addWidget(_loggedInLine);
    row->addLayout(text, 1);
    auto *rescan = devicekit::filledButton(
        u"Rescan Hardware"_s, u"rescanHardwareButton"_s, theme::slate800, theme::slate100);
    rescan->setIcon(IconFont::icon(Icon::Refresh, theme::color(theme::slate100), 16));
    // Starts a refresh at once, apart from the timer. It can overlap a refresh already running,
    // and whichever finishes last writes the shown state.
    connect(rescan, &QPushButton::clicked, this, [this] { _loadHardwareStatus(); });
    row->addWidget(rescan, 0, Qt::AlignVCenter);
    return header;
}

// Builds the three tiles from a table. The notifications tile keeps its fixed texts. The engine
// tile's empty value and line, and the SMS tile's value, are filled later by _redraw.
QWidget *DashboardView::_buildTiles()
{
    auto *tiles = new QWidget;
    auto *row = new QHBoxLayout(tiles);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(18);
    struct Spec {
        QString name;
        Icon icon;
        QRgb colour;
        QString caption;
        QString value;
        QString line;
        WorkScreen::Screen target;
    };
    const Spec specs[] = {
        { u"engineTile"_s, Icon::PhoneInTalk, theme::slate500, u"CALLING ENGINE"_s, {}, {},
            WorkScreen::PhoneConsole },
        { u"smsTile"_s, Icon::Message, theme::green500, u"SMS MESSAGES"_s, {},
            u"Direct cellular delivery via SIM"_s, WorkScreen::Messages },
        { u"notificationsTile"_s, Icon::Notifications, theme::amber500, u"PHONE NOTIFICATIONS"_s,
            u"Forwarding Ready"_s, u"Consent & App Filter Configured"_s,
            WorkScreen::Notifications },
    };
    // The screen is copied into a local, so each lambda captures its own target by value.
    for (const Spec &spec : specs) {
        const WorkScreen::Screen target = spec.target;
        auto *tile = new SummaryTile(
            spec.name, spec.colour, [this, target] { Navigator::of(this)->showScreen(target); });
        tile->setAccessibleName(spec.caption);
        auto *layout = new QHBoxLayout(tile);
        layout->setContentsMargins(16, 14, 16, 14);
        layout->setSpacing(12);
        auto *icon = new IconLabel(spec.icon, theme::color(spec.colour), 24);
        icon->setFixedSize(40, 40);
        icon->setAlignment(Qt::AlignCenter);
        layout->addWidget(icon);
        auto *text = new QVBoxLayout;
        text->setSpacing(3);
        text->addWidget(
            devicekit::label(spec.caption, spec.name + u"Caption"_s, 11, theme::slate400, 800));
        auto *value = devicekit::label(spec.value, spec.name + u"Value"_s, 15, theme::white, 800);
        text->addWidget(value);
        auto *line = devicekit::label(spec.line, spec.name + u"Line"_s, 12, theme::slate400);
        line->setWordWrap(true);
        text->addWidget(line);
        layout->addLayout(text, 1);
        row->addWidget(tile, 1);
        // The labels _redraw updates are found by tile name. A spec renamed without changing these
        // comparisons leaves the matching members unset.
        if (spec.name == u"engineTile"_s) {
            _engineIcon = icon;
            _engineValue = value;
            _engineLine = line;
        } else if (spec.name == u"smsTile"_s) {
            _threadsValue = value;
        }
    }
    return tiles;
}

// Enter in the field and the button both call _handleQuickDial. Its _dialing guard turns a double
// press into a single call.
QWidget *DashboardView::_buildQuickDialCard()
{
    Card *card = devicekit::card(true, u"quickDialCard"_s);
    card->body()->setSpacing(12);
    card->body()->addWidget(cardHeading(u"QUICK SOFTPHONE DIAL"_s, u"quickDialTitle"_s));
    _dialField = new QLineEdit;
    _dialField->setObjectName(u"quickDialField"_s);
    _dialField->setPlaceholderText(u"Enter phone number..."_s);
    _dialField->setAccessibleName(u"Enter phone number..."_s);
    _dialField->setStyleSheet(fieldStyle());
    QAction *backspace
        = _dialField->addAction(IconFont::icon(Icon::Close, theme::color(theme::slate400), 16),
            QLineEdit::TrailingPosition);
    backspace->setObjectName(u"quickDialBackspace"_s);
    backspace->setToolTip(u"Backspace"_s);
    // Removes one character from the end. On an empty field it does nothing.
    connect(backspace, &QAction::triggered, this, [this] {
        QString text = _dialField->text();
        if (!text.isEmpty()) {
            text.chop(1);
            _dialField->setText(text);
        }
    });
    connect(_dialField, &QLineEdit::returnPressed, this, [this] { _handleQuickDial(); });
    card->body()->addWidget(_dialField);
    // A busy button, so _redraw can show progress with setBusy while _dialing is set.
    _dialButton = devicekit::busyButton(
        u"Call Now via Connected Phone SIM"_s, u"quickDialButton"_s, theme::green600);
    _dialButton->setIcon(IconFont::icon(Icon::Phone, Qt::white, 16));
    connect(_dialButton, &QPushButton::clicked, this, [this] { _handleQuickDial(); });
    card->body()->addWidget(_dialButton);
    return card;
}

// Both buttons send the same recipient and text. They differ only in the channel passed on:
// "whatsapp_business" or "sms".
QWidget *DashboardView::_buildQuickMessageCard()
{
    Card *card = devicekit::card(true, u"quickMessageCard"_s);
    card->body()->setSpacing(12);
    card->body()->addWidget(cardHeading(u"QUICK SMS COMPOSER"_s, u"quickMessageTitle"_s));
    _recipientField = new QLineEdit;
    _recipientField->setObjectName(u"recipientField"_s);
    _recipientField->setPlaceholderText(u"Recipient Phone (+44...)"_s);
    _recipientField->setAccessibleName(u"Recipient Phone (+44...)"_s);
    _recipientField->setStyleSheet(fieldStyle());
    card->body()->addWidget(_recipientField);
    _messageField = new QPlainTextEdit;
    _messageField->setObjectName(u"messageField"_s);
    _messageField->setPlaceholderText(u"Type SMS message to send via connected phone..."_s);
    _messageField->setAccessibleName(u"Type SMS message to send via connected phone..."_s);
    // Tab moves focus instead of inserting a tab, so the keyboard can reach the send buttons.
    _messageField->setTabChangesFocus(true);
    _messageField->setStyleSheet(fieldStyle());
    // Fixes the height at two text lines plus 26 px for padding, border and margins. A line
    // spacing of 17 px gives 2 * 17 + 26 = 60 px.
    const int line = _messageField->fontMetrics().lineSpacing();
    _messageField->setFixedHeight(2 * line + 26);
    card->body()->addWidget(_messageField);
    auto *buttons = new QHBoxLayout;
    buttons->setSpacing(10);
    _whatsAppButton
        = devicekit::filledButton(u"WA Business"_s, u"whatsAppButton"_s, theme::green600);
    // Only the SMS button shows a busy state. While sending, _redraw just disables the WhatsApp
    // button.
    _sendSmsButton = devicekit::busyButton(u"Send SMS"_s, u"sendSmsButton"_s, theme::sky600);
    connect(_whatsAppButton, &QPushButton::clicked, this,
        [this] { _handleQuickSendSms(u"whatsapp_business"_s); });
    connect(_sendSmsButton, &QPushButton::clicked, this, [this] { _handleQuickSendSms(u"sms"_s); });
    buttons->addWidget(_whatsAppButton, 1);
    buttons->addWidget(_sendSmsButton, 1);
    card->body()->addLayout(buttons);
    return card;
}

// The rows layout starts empty; _redrawRecentCalls fills it. "View All" opens the History screen.
QWidget *DashboardView::_buildRecentCallsCard()
{
    Card *card = devicekit::card(true, u"recentCallsCard"_s);
    card->body()->setSpacing(8);
    auto *viewAll = devicekit::linkButton(u"View All"_s, u"viewAllCallsButton"_s, theme::sky400);
    connect(viewAll, &QPushButton::clicked, this,
        [this] { Navigator::of(this)->showScreen(WorkScreen::History); });
    card->body()->addWidget(cardHeading(u"RECENT CALL ACTIVITY"_s, u"recentCallsTitle"_s, viewAll));
    _callRows = new QVBoxLayout;
    _callRows->setSpacing(0);
    card->body()->addLayout(_callRows);
    return card;
}

// The rows layout starts empty; _redrawConversations fills it. "Open Messages" opens the Messages
// screen.
QWidget *DashboardView::_buildConversationsCard()
{
    Card *card = devicekit::card(true, u"conversationsCard"_s);
    card->body()->setSpacing(8);
    auto *open = devicekit::linkButton(u"Open Messages"_s, u"openMessagesButton"_s, theme::sky400);
    connect(open, &QPushButton::clicked, this,
        [this] { Navigator::of(this)->showScreen(WorkScreen::Messages); });
    card->body()->addWidget(
        cardHeading(u"RECENT SMS CONVERSATIONS"_s, u"conversationsTitle"_s, open));
    _threadRows = new QVBoxLayout;
    _threadRows->setSpacing(0);
    card->body()->addLayout(_threadRows);
    return card;
}

// The score and line start empty; _redraw sets them. "Run Test" only opens the PhoneConsole screen
// and does not start a test itself.
QWidget *DashboardView::_buildHealthCard()
{
    Card *card = devicekit::card(true, u"healthCard"_s);
    auto *row = new QHBoxLayout;
    row->setSpacing(16);
    _healthScore = devicekit::label({}, u"healthScore"_s, 16, theme::green500, 800);
    _healthScore->setAlignment(Qt::AlignCenter);
    _healthScore->setFixedSize(64, 64);
    // A 64 px square with a 32 px radius and a 4 px border draws a ring. Its colour stays green
    // whatever the score.
    _healthScore->setStyleSheet(
        u"QLabel { color: %1; font-size: 16px; font-weight: 800; border: 4px solid %1;"
        " border-radius: 32px; background: %2; }"_s.arg(
            theme::css(theme::green500), theme::css(theme::withAlpha(theme::green500, 30))));
    row->addWidget(_healthScore);
    auto *text = new QVBoxLayout;
    text->setSpacing(4);
    text->addWidget(devicekit::label(
        u"SYSTEM HARDWARE & TELEPHONY HEALTH"_s, u"healthTitle"_s, 12, theme::slate300, 800));
    _healthLine = devicekit::label({}, u"healthLine"_s, 12, theme::slate400, 400, true);
    text->addWidget(_healthLine);
    auto *run = devicekit::linkButton(u"Run Test"_s, u"runTestButton"_s, theme::sky400);
    connect(run, &QPushButton::clicked, this,
        [this] { Navigator::of(this)->showScreen(WorkScreen::PhoneConsole); });
    text->addWidget(run, 0, Qt::AlignLeft);
    row->addLayout(text, 1);
    card->body()->addLayout(row);
    return card;
}

} // namespace tavro
