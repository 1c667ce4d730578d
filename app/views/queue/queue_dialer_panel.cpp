/*
 * Builds the dialer's control card and defines queueButton, the button factory the queue widgets
 * share. The buttons and the delay box only re-emit as signals. setState decides which buttons
 * show and the colour of the badge and dot. The constructor ends in Standby, so the first frame
 * already matches a stopped dialer. Skip stays hidden until setSkipOffered shows it, and setState
 * never touches it.
 */
#include "views/queue/queue_dialer_panel.h"

#include "widgets/card.h"
#include "widgets/pill.h"
#include "widgets/status_dot.h"
#include "widgets/theme.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QKeySequence>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace tavro {

namespace {
// The wrap-up delays on offer, in seconds. Each item stores its number as item data, which
// delaySeconds reads back.
const int kDelays[] = { 3, 5, 10, 15 };
}

QPushButton *queueButton(
    const QString &text, const QString &objectName, const QString &role, const QString &shortcut)
{
    auto *button = new QPushButton(text);
    button->setObjectName(objectName);
    button->setProperty("role", role);
    button->setCursor(Qt::PointingHandCursor);
    button->setAccessibleName(text);
    // An empty shortcut leaves the button with no tooltip.
    if (!shortcut.isEmpty()) {
        // NativeText renders the key sequence in the platform's own form; on macOS, for example,
        // Alt is shown as the Option symbol.
        const QString shown = QKeySequence(shortcut).toString(QKeySequence::NativeText);
        button->setToolTip(QStringLiteral("%1 (%2)").arg(text, shown));
    }
    return button;
}

QueueDialerPanel::QueueDialerPanel(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("queueDialerPanel"));
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto *card = new Card(Card::Look::Light);
    card->setObjectName(QStringLiteral("queueDialerCard"));
    outer->addWidget(card);
    QVBoxLayout *body = card->body();
    body->setSpacing(10);

    auto *titleRow = new QHBoxLayout;
    titleRow->setSpacing(10);
    auto *title = new QLabel(QStringLiteral("⚡ BULK AUTO DIALER"));
    title->setObjectName(QStringLiteral("queueDialerTitle"));
    title->setProperty("role", QStringLiteral("title"));
    titleRow->addWidget(title);
    _dot = new StatusDot(theme::color(theme::slate400), 10);
    _dot->setObjectName(QStringLiteral("queueDialerDot"));
    titleRow->addWidget(_dot);
    _badge = new Pill(QStringLiteral("STANDBY"), theme::color(theme::slate400));
    _badge->setObjectName(QStringLiteral("queueDialerBadge"));
    titleRow->addWidget(_badge);
    titleRow->addStretch(1);
    auto *delayLabel = new QLabel(QStringLiteral("Delay: "));
    delayLabel->setObjectName(QStringLiteral("queueDelayLabel"));
    delayLabel->setProperty("role", QStringLiteral("muted"));
    titleRow->addWidget(delayLabel);
    _delay = new QComboBox;
    _delay->setObjectName(QStringLiteral("queueDelayBox"));
    _delay->setAccessibleName(QStringLiteral("Delay"));
    for (const int seconds : kDelays)
        _delay->addItem(QStringLiteral("%1s").arg(seconds), seconds);
    // Index 1 selects 5 seconds. This runs before the currentIndexChanged connection, as do the
    // earlier addItem calls, so building the panel emits no delayChanged.
    _delay->setCurrentIndex(1);
    delayLabel->setBuddy(_delay);
    titleRow->addWidget(_delay);
    body->addLayout(titleRow);

    auto *line = new QLabel(
        QStringLiteral("Sequential dialing with automatic wrap-up delay between calls."));
    line->setObjectName(QStringLiteral("queueDialerLine"));
    line->setProperty("role", QStringLiteral("subtitle"));
    line->setWordWrap(true);
    body->addWidget(line);

    auto *buttons = new QHBoxLayout;
    buttons->setSpacing(8);
    _start = queueButton(QStringLiteral("Start Auto Dialer"), QStringLiteral("queueStartButton"),
        QStringLiteral("success"), QStringLiteral("Alt+S"));
    _pause = queueButton(QStringLiteral("Pause"), QStringLiteral("queuePauseButton"),
        QStringLiteral("secondary"), QStringLiteral("Alt+P"));
    _resume = queueButton(QStringLiteral("Resume"), QStringLiteral("queueResumeButton"),
        QStringLiteral("success"), QStringLiteral("Alt+R"));
    _stop = queueButton(QStringLiteral("Stop"), QStringLiteral("queueStopButton"),
        QStringLiteral("danger"), QStringLiteral("Alt+X"));
    // Offered while the dialer is stalled without a countdown (paused on an entry it could not
    // call); during a countdown the banner offers it.
    _skip = queueButton(QStringLiteral("Skip"), QStringLiteral("queuePanelSkipButton"),
        QStringLiteral("secondary"), QStringLiteral("Alt+K"));
    _skip->setVisible(false);
    _queueDue = queueButton(QStringLiteral("Queue Due"), QStringLiteral("queueDueButton"),
        QStringLiteral("secondary"), QStringLiteral("Alt+Q"));
    // Order in the row is Start, Pause, Resume, Skip, Stop. Hidden buttons take no space in the
    // layout, and the stretch pushes Queue Due to the right end.
    for (QPushButton *b : { _start, _pause, _resume, _skip, _stop })
        buttons->addWidget(b);
    buttons->addStretch(1);
    buttons->addWidget(_queueDue);
    body->addLayout(buttons);

    connect(_start, &QPushButton::clicked, this, &QueueDialerPanel::startClicked);
    connect(_pause, &QPushButton::clicked, this, &QueueDialerPanel::pauseClicked);
    connect(_resume, &QPushButton::clicked, this, &QueueDialerPanel::resumeClicked);
    connect(_stop, &QPushButton::clicked, this, &QueueDialerPanel::stopClicked);
    connect(_skip, &QPushButton::clicked, this, &QueueDialerPanel::skipClicked);
    connect(_queueDue, &QPushButton::clicked, this, &QueueDialerPanel::queueDueClicked);
    // Forwards seconds, not the index: picking "10s" emits delayChanged(10). setDelaySeconds also
    // emits it whenever it changes the index.
    connect(_delay, &QComboBox::currentIndexChanged, this,
        [this] { emit delayChanged(delaySeconds()); });
    setState(State::Standby);
}

// Standby shows only Start. Running shows Pause and Stop. Paused shows Resume and Stop. In each
// state the badge and the dot share one colour.
void QueueDialerPanel::setState(State state)
{
    _state = state;
    _start->setVisible(state == State::Standby);
    _pause->setVisible(state == State::Running);
    _resume->setVisible(state == State::Paused);
    _stop->setVisible(state != State::Standby);
    switch (state) {
    case State::Standby:
        _badge->set(QStringLiteral("STANDBY"), theme::color(theme::slate400));
        _dot->setColour(theme::color(theme::slate400));
        break;
    case State::Running:
        _badge->set(QStringLiteral("ACTIVE / DIALING"), theme::color(theme::green500));
        _dot->setColour(theme::color(theme::green500));
        break;
    case State::Paused:
        _badge->set(QStringLiteral("PAUSED"), theme::color(theme::amber500));
        _dot->setColour(theme::color(theme::amber500));
        break;
    }
}

void QueueDialerPanel::setSkipOffered(bool offered)
{
    _skip->setVisible(offered);
}

int QueueDialerPanel::delaySeconds() const
{
    // Reads the item data stored with the current entry, so the result is one of the kDelays
    // values.
    return _delay->currentData().toInt();
}

void QueueDialerPanel::setDelaySeconds(int seconds)
{
    // A value not in kDelays, such as 7, is not found (-1) and leaves the selection unchanged.
    const int index = _delay->findData(seconds);
    if (index >= 0)
        _delay->setCurrentIndex(index);
}

} // namespace tavro
