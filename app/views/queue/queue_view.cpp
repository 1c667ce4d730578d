/*
 * Builds the power-dialer page and keeps it in step with an AutoDialer that holds the queue list.
 * The dialer gets three callbacks: one to call an entry, one to reload the queue, and one to ask
 * whether CallOwner is busy. Its changed signal drives _redraw. _loadQueue fetches JSON, hands the
 * parsed entries to the dialer and records any failure. _redraw then reads the dialer's queue,
 * state, countdown and next entry, together with the view's own flags, to set the pills, panel,
 * banner, list model and visible page. Each coroutine guards `this` with a QPointer, because the
 * page may be destroyed while it awaits.
 */
#include "views/queue/queue_view.h"

#include "core/api/api_service.h"
#include "core/base/clock_timer.h"
#include "core/calls/auto_dialer.h"
#include "core/calls/call_owner.h"
#include "models/companion_status.h"
#include "models/shown_values.h"
#include "views/navigation/navigator.h"
#include "views/queue/queue_countdown_banner.h"
#include "views/queue/queue_dialer_panel.h"
#include "views/queue/queue_list_model.h"
#include "views/queue/queue_row_delegate.h"
#include "widgets/icon_font.h"
#include "widgets/icon_tool_button.h"
#include "widgets/load_failed_panel.h"
#include "widgets/pill.h"
#include "widgets/row_accessibility.h"
#include "widgets/shown_text.h"
#include "widgets/spinner.h"
#include "widgets/styled_label.h"
#include "widgets/theme.h"
#include "widgets/toast.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QListView>
#include <QPointer>
#include <QPushButton>
#include <QShortcut>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

namespace tavro {

namespace {

using namespace std::chrono_literals;

// Enter or Space on the focused row calls it, as the row's button does.
class QueueListView : public QListView {
public:
    using QListView::QListView;
    // Set by the constructor to the same row-calling lambda the delegate's button uses. While it
    // is empty, Enter and Space get the list's normal handling.
    std::function<void(const QModelIndex &)> onCall;

protected:
    void keyPressEvent(QKeyEvent *event) override
    {
        // Only acts with a valid current row; every other key, or no current row, goes to
        // QListView as usual.
        if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter
                || event->key() == Qt::Key_Space)
            && currentIndex().isValid() && onCall) {
            onCall(currentIndex());
            return;
        }
        QListView::keyPressEvent(event);
    }
};

} // namespace

// The dialer calls back into _callEntry and _loadQueue and asks CallOwner whether it is busy; all
// three captures refer to this page.
QueueView::QueueView(QWidget *parent)
    : QWidget(parent),
      _dialer(new AutoDialer([this](QueueEntry entry) { return _callEntry(std::move(entry)); },
          [this] { return _loadQueue(); }, [] { return CallOwner::instance()->isBusy(); }, this)),
      _mobileStatusTimer(new ClockTimer(this))
{
    setObjectName(QStringLiteral("queueView"));
    setAccessibleName(QStringLiteral("Power Dialer Queue"));

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(28, 24, 28, 24);
    layout->setSpacing(16);
    _buildHeader(layout);

    _panel = new QueueDialerPanel;
    layout->addWidget(_panel);
    _banner = new QueueCountdownBanner;
    _banner->setVisible(false);
    layout->addWidget(_banner);

    _stack = new QStackedWidget;
    _stack->setObjectName(QStringLiteral("queueStack"));
    // The stack pages are chosen by pointer in _redraw, so their order here does not decide what
    // shows.
    _loadingState = _buildLoadingState();
    _emptyState = _buildEmptyState();
    auto *list = new QueueListView;
    _list = list;
    _list->setObjectName(QStringLiteral("queueList"));
    _list->setAccessibleName(QStringLiteral("Queue entries"));
    _list->setUniformItemSizes(true);
    // Mouse tracking gives the delegate the hover state it uses for the row background.
    _list->setMouseTracking(true);
    _list->setSelectionMode(QAbstractItemView::SingleSelection);
    _list->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    _list->setStyleSheet(QStringLiteral("#queueList { background: %1; border: 1px solid %2; "
                                        "border-radius: 12px; }")
                             .arg(theme::css(theme::white), theme::css(theme::slate200)));
    _model = new QueueListModel(this);
    _delegate = new QueueRowDelegate(this);
    _list->setModel(_model);
    _list->setItemDelegate(_delegate);
    // The full panel and the strip both retry by calling _loadQueue again.
    _failedState = LoadFailedPanel::create(LoadFailedPanel::Form::Panel,
        QStringLiteral("Couldn't load the dialer queue."), QStringLiteral("queueFailedPanel"), this,
        [this] { _loadQueue(); });
    _failedStrip = LoadFailedPanel::create(LoadFailedPanel::Form::Strip,
        QStringLiteral("Couldn't refresh the dialer queue."), QStringLiteral("queueFailedStrip"),
        this, [this] { _loadQueue(); });
    layout->addWidget(_failedStrip);
    _stack->addWidget(_loadingState);
    _stack->addWidget(_emptyState);
    _stack->addWidget(_list);
    _stack->addWidget(_failedState);
    layout->addWidget(_stack, 1);

    // The single path for button clicks, Enter/Space and accessibility actions. It skips invalid
    // indexes and rows already calling, and it takes the entry by row from the dialer's queue.
    // That relies on _redraw keeping the model's rows equal to that queue.
    auto callRow = [this](const QModelIndex &index) {
        if (!index.isValid() || index.data(QueueListModel::CallingRole).toBool())
            return;
        _dialer->callEntry(_dialer->queue().value(index.row()));
    };
    list->onCall = callRow;
    connect(_delegate, &QueueRowDelegate::callRequested, this, callRow);
    // Each row exposes one action, named with the button's current label. The action's index
    // argument is ignored because there is only one action.
    exposeRowActions(_list,
        { [this](int row) {
             return QStringList { QueueRowDelegate::buttonText(
                 _model->index(row).data(QueueListModel::CallingRole).toBool()) };
         },
            [this, callRow](int row, int) { callRow(_model->index(row)); },
            { { QStringLiteral("Enter or Space"), QStringLiteral("Call the focused lead") } } });

    connect(_dialer, &AutoDialer::changed, this, &QueueView::_redraw);
    connect(_dialer, &AutoDialer::notice, this, [this](const CallNotice &notice) {
        Toast::show(this, notice.text, QColor::fromRgba(notice.argb), notice.durationMs);
    });
    connect(_panel, &QueueDialerPanel::startClicked, _dialer, &AutoDialer::start);
    connect(_panel, &QueueDialerPanel::pauseClicked, _dialer, &AutoDialer::pause);
    connect(_panel, &QueueDialerPanel::resumeClicked, _dialer, &AutoDialer::resume);
    connect(_panel, &QueueDialerPanel::stopClicked, _dialer, &AutoDialer::stop);
    connect(_panel, &QueueDialerPanel::skipClicked, this, [this] { _dialer->skip(); });
    connect(
        _panel, &QueueDialerPanel::queueDueClicked, this, [this] { _handleAutoQueueDueCalls(); });
    connect(_panel, &QueueDialerPanel::delayChanged, _dialer, &AutoDialer::setDelaySeconds);
    connect(_banner, &QueueCountdownBanner::dialNowClicked, _dialer, &AutoDialer::dialNow);
    connect(_banner, &QueueCountdownBanner::pauseClicked, _dialer, &AutoDialer::pause);
    connect(_banner, &QueueCountdownBanner::skipClicked, this, [this] { _dialer->skip(); });
    // A row reads "Calling..." while the call owner sets its call up, not while the call runs.
    connect(CallOwner::instance(), &CallOwner::phaseChanged, this, [this](CallOwner::Phase phase) {
        if (phase != CallOwner::Phase::SettingUp && _callingLeadId) {
            _callingLeadId.reset();
            _redraw();
        }
    });

    // Each key clicks the first listed button that is visible and enabled. For example, Alt+P
    // pauses from the countdown banner when it shows, and from the panel otherwise.
    _bindShortcut(QStringLiteral("Alt+S"), { _panel->startButton() });
    _bindShortcut(QStringLiteral("Alt+P"), { _banner->pauseButton(), _panel->pauseButton() });
    _bindShortcut(QStringLiteral("Alt+R"), { _panel->resumeButton() });
    _bindShortcut(QStringLiteral("Alt+X"), { _panel->stopButton() });
    _bindShortcut(QStringLiteral("Alt+Q"), { _panel->queueDueButton() });
    _bindShortcut(QStringLiteral("Alt+D"), { _banner->dialNowButton() });
    _bindShortcut(QStringLiteral("Alt+K"), { _banner->skipButton(), _panel->skipButton() });

    _mobileStatusTimer->setObjectName(QStringLiteral("queueMobileStatusTimer"));
    _mobileStatusTimer->setInterval(12s);
    // Every 12 s the companion status is checked. The queue is reloaded only when no load is
    // running and the last one failed.
    connect(_mobileStatusTimer, &ClockTimer::timeout, this, [this] {
        _refreshMobileStatus();
        // A list that failed to load is tried again on the page's own refresh.
        if (!_isLoading && !_loadFailure.isEmpty())
            _loadQueue();
    });

    // _isLoading starts true, so this first redraw shows the loading page before the first fetch
    // starts.
    _redraw();
    _loadQueue();
    _refreshMobileStatus();
    _mobileStatusTimer->start();
}

QueueView::~QueueView() = default;

void QueueView::_buildHeader(QVBoxLayout *layout)
{
    auto *header = new QHBoxLayout;
    header->setSpacing(10);
    auto *titles = new QVBoxLayout;
    titles->setSpacing(4);
    titles->addWidget(roleLabel(QStringLiteral("Power Dialer Queue"), QStringLiteral("queueTitle"),
        QStringLiteral("title")));
    QLabel *subtitle
        = roleLabel(QStringLiteral("Sequential calling pipeline • Relays to your mobile phone SIM"),
            QStringLiteral("queueSubtitle"), QStringLiteral("subtitle"));
    // Wraps beside a long companion pill instead of widening the page past the window.
    subtitle->setWordWrap(true);
    titles->addWidget(subtitle);
    header->addLayout(titles, 1);

    _mobilePill = new QPushButton;
    _mobilePill->setObjectName(QStringLiteral("queueMobilePill"));
    _mobilePill->setCursor(Qt::PointingHandCursor);
    _mobilePill->setToolTip(QStringLiteral("Check the companion app again"));
    connect(_mobilePill, &QPushButton::clicked, this, [this] { _refreshMobileStatus(); });
    header->addWidget(_mobilePill, 0, Qt::AlignVCenter);

    _simBox = new QComboBox;
    _simBox->setObjectName(QStringLiteral("queueSimBox"));
    _simBox->setAccessibleName(QStringLiteral("SIM"));
    _simBox->addItem(QStringLiteral("SIM 1"), 1);
    _simBox->addItem(QStringLiteral("SIM 2"), 2);
    // Item data is 1 or 2; _callEntry reads _simSlot when each call is built, so a change applies
    // from the next call.
    connect(_simBox, &QComboBox::currentIndexChanged, this,
        [this] { _simSlot = _simBox->currentData().toInt(); });
    header->addWidget(_simBox, 0, Qt::AlignVCenter);

    _countPill = new Pill(QString(), theme::color(theme::primary));
    _countPill->setObjectName(QStringLiteral("queueCountPill"));
    header->addWidget(_countPill, 0, Qt::AlignVCenter);

    _refresh = iconToolButton(Icon::Refresh, theme::color(theme::slate600), 20,
        QStringLiteral("Refresh Queue & Mobile Link"), QStringLiteral("queueRefreshButton"));
    // The header refresh reloads the queue and rechecks the companion app together.
    connect(_refresh, &QToolButton::clicked, this, [this] {
        _loadQueue();
        _refreshMobileStatus();
    });
    header->addWidget(_refresh, 0, Qt::AlignVCenter);
    layout->addLayout(header);
}

QWidget *QueueView::_buildLoadingState()
{
    auto *holder = new QWidget;
    holder->setObjectName(QStringLiteral("queueLoading"));
    auto *column = new QVBoxLayout(holder);
    column->addStretch(1);
    column->addWidget(new Spinner(nullptr, 28, theme::color(theme::primary)), 0, Qt::AlignHCenter);
    column->addWidget(roleLabel(QStringLiteral("Loading Power Dialer Queue..."),
                          QStringLiteral("queueLoadingText"), QStringLiteral("subtitle")),
        0, Qt::AlignHCenter);
    column->addStretch(2);
    return holder;
}

QWidget *QueueView::_buildEmptyState()
{
    auto *holder = new QWidget;
    holder->setObjectName(QStringLiteral("queueEmpty"));
    auto *column = new QVBoxLayout(holder);
    column->setSpacing(8);
    column->addStretch(1);
    column->addWidget(roleLabel(QStringLiteral("Power Dialer Queue is empty!"),
                          QStringLiteral("queueEmptyTitle"), QStringLiteral("heading")),
        0, Qt::AlignHCenter);
    QLabel *line = roleLabel(QStringLiteral("Load today's due callbacks below or add contacts in "
                                            "Contacts & Leads to start dialing."),
        QStringLiteral("queueEmptyLine"), QStringLiteral("subtitle"));
    line->setAlignment(Qt::AlignCenter);
    line->setWordWrap(true);
    column->addWidget(line);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    QPushButton *queueDue = queueButton(QStringLiteral("Queue Due Scheduled Calls"),
        QStringLiteral("queueEmptyDueButton"), QStringLiteral("primary"));
    QPushButton *refresh = queueButton(QStringLiteral("Refresh Queue"),
        QStringLiteral("queueEmptyRefreshButton"), QStringLiteral("secondary"));
    connect(queueDue, &QPushButton::clicked, this, [this] { _handleAutoQueueDueCalls(); });
    connect(refresh, &QPushButton::clicked, this, [this] { _loadQueue(); });
    buttons->addWidget(queueDue);
    buttons->addWidget(refresh);
    buttons->addStretch(1);
    column->addSpacing(6);
    column->addLayout(buttons);
    column->addStretch(2);
    return holder;
}

void QueueView::_bindShortcut(const QString &keys, QList<QPushButton *> buttons)
{
    auto *shortcut = new QShortcut(QKeySequence(keys), this);
    // WidgetWithChildrenShortcut keeps these keys active only while focus is inside this page.
    shortcut->setContext(Qt::WidgetWithChildrenShortcut);
    // What the key presses, for the sheet of keys.
    QStringList names;
    for (const QPushButton *button : buttons) {
        // A doubled "&&" is shown as a single "&". Empty and repeated labels are skipped, so two
        // buttons with the same label give one name, and two labels A and B give "A / B".
        const QString name
            = QString(button->text()).replace(QStringLiteral("&&"), QStringLiteral("&"));
        if (!name.isEmpty() && !names.contains(name))
            names << name;
    }
    shortcut->setWhatsThis(names.join(QStringLiteral(" / ")));
    // The button list is captured by value. Only the first visible, enabled button is clicked.
    connect(shortcut, &QShortcut::activated, this, [this, buttons] {
        for (QPushButton *button : buttons) {
            if (button->isVisibleTo(this) && button->isEnabled()) {
                button->click();
                return;
            }
        }
    });
}

QCoro::Task<void> QueueView::_loadQueue()
{
    QPointer<QueueView> self(this);
    // Set and redrawn before the await, so the spinner or the current list shows while the fetch
    // runs.
    _isLoading = true;
    _redraw();
    Loaded<QList<QJsonObject>> loaded = co_await ApiService::instance()->loadQueue();
    if (!self)
        co_return;
    _isLoading = false;
    // A failure still emits queueLoaded. _hasList is never cleared, so once any load has
    // succeeded, later failures show the strip above the old list instead of the full panel.
    if (!loaded.ok()) {
        // The list on screen stays, marked as not the server's latest.
        _loadFailure = loaded.failure;
        _redraw();
        emit queueLoaded();
        co_return;
    }
    // Success clears the failure and replaces the dialer's queue. The dialer's changed signal and
    // this _redraw both refresh the page.
    _loadFailure.clear();
    _hasList = true;
    _dialer->setQueue(QueueEntry::listFromJson(*loaded.value));
    _redraw();
    emit queueLoaded();
}

QCoro::Task<void> QueueView::_refreshMobileStatus()
{
    QPointer<QueueView> self(this);
    const std::optional<QJsonObject> status = co_await ApiService::instance()->checkDevicesStatus();
    // An empty status changes nothing, so the pill keeps its last online state.
    if (!self || !status)
        co_return;
    const CompanionStatus companion = CompanionStatus::fromDevicesStatus(*status);
    _mobileOnline = companion.online;
    _mobileDeviceId = companion.deviceId;
    _redraw();
}

QCoro::Task<CallResult> QueueView::_callEntry(QueueEntry entry)
{
    QPointer<QueueView> self(this);
    const LeadModel lead = entry.lead();
    // A relay request for the entry's lead, carrying the SIM chosen in the header. The carrier
    // name follows the slot: 2 gives "SIM 2", anything else "SIM 1".
    CallRequest request = CallRequest::relay(lead);
    request.simSlot = _simSlot;
    request.carrierName = _simSlot == 2 ? QStringLiteral("SIM 2") : QStringLiteral("SIM 1");
    request.queueEntryId = entry.id();
    CallOwner *owner = CallOwner::instance();
    // A start while another call runs only brings that call back; no row turns "Calling...".
    const bool ours = !owner->isBusy();
    if (ours) {
        _callingLeadId = lead.id();
        _redraw();
    }
    // The await can outlast the page, hence the self check afterwards. The mark is cleared only if
    // this call set it and phaseChanged has not already cleared it.
    const CallResult result = co_await owner->startCall(request, Navigator::of(this));
    if (self && ours && _callingLeadId) {
        _callingLeadId.reset();
        _redraw();
    }
    co_return result;
}

QCoro::Task<void> QueueView::_handleAutoQueueDueCalls()
{
    QPointer<QueueView> self(this);
    const int count = co_await ApiService::instance()->autoQueueDueCalls();
    if (!self)
        co_return;
    // Any count below one, including zero, counts as nothing to queue.
    if (count < 1) {
        Toast::show(this, QStringLiteral("No overdue or due-now calls to queue at this moment."),
            theme::color(theme::toastSlate));
        co_return;
    }
    Toast::show(this,
        QStringLiteral("✓ %1 due scheduled calls prioritized to the top of your queue!").arg(count),
        theme::color(theme::toastGreen));
    // Reloads so the promoted entries appear at the top of the list.
    _loadQueue();
}

// Recomputes the whole page from current state; safe to call any number of times.
void QueueView::_redraw()
{
    // Header
    const QColor pillText = theme::color(_mobileOnline ? theme::green700 : theme::amber700);
    const QColor pillIcon = theme::color(_mobileOnline ? theme::green600 : theme::amber600);
    QString pillLabel = QStringLiteral("Mobile App Offline (Open APK)");
    if (_mobileOnline) {
        pillLabel = QStringLiteral("Mobile Online");
        if (_mobileDeviceId && !_mobileDeviceId->isEmpty())
            pillLabel += QStringLiteral(" (%1)").arg(
                shown::line(*_mobileDeviceId, CompanionStatus::kShownIdChars));
    }
    // Restyled only when the label changes. The online and offline labels always differ, so the
    // colours, which follow _mobileOnline, never go stale.
    if (_mobilePill->text() != pillLabel) {
        _mobilePill->setText(pillLabel);
        _mobilePill->setAccessibleName(pillLabel);
        _mobilePill->setIcon(IconFont::icon(Icon::Smartphone, pillIcon, 16));
        _mobilePill->setStyleSheet(
            QStringLiteral("QPushButton { color: %1; background: %2; border: 1px solid %3; "
                           "border-radius: 14px; padding: 5px 12px; font-weight: 600; }")
                .arg(theme::css(pillText.rgba()), theme::css(theme::withAlpha(pillIcon.rgba(), 24)),
                    theme::css(theme::withAlpha(pillIcon.rgba(), 90))));
    }
    const QList<QueueEntry> &queue = _dialer->queue();
    _countPill->setText(QStringLiteral("%1 Prospects In Queue").arg(queue.size()));

    // Dialer
    const AutoDialer::State state = _dialer->state();
    const bool paused = state == AutoDialer::State::Paused;
    // Any dialer state other than Standby or Paused shows as Running.
    _panel->setState(state == AutoDialer::State::Standby ? QueueDialerPanel::State::Standby
            : paused                                     ? QueueDialerPanel::State::Paused
                                                         : QueueDialerPanel::State::Running);
    const std::optional<QueueEntry> next = _dialer->nextEntry();
    // The banner shows only while a countdown runs and there is a next entry. When paused, its
    // Pause button is hidden and Dial Now is disabled.
    const bool counting = _dialer->countdown() > 0 && next;
    if (counting) {
        _banner->show(_dialer->countdown(), shown::line(next->bannerFirstName()),
            shownvalue::maskedNumber(next->rawPhone()));
        _banner->pauseButton()->setVisible(!paused);
        _banner->dialNowButton()->setEnabled(!paused);
    } else {
        _banner->setVisible(false);
    }
    // The panel offers Skip only when the banner, with its own Skip, is not showing.
    _panel->setSkipOffered(!counting && _dialer->canSkip());

    // List
    if (_model->entries().constData() != queue.constData()
        || _model->entries().size() != queue.size())
        _model->setEntries(queue);
    _model->setCallingLeadId(_callingLeadId);
    // While loading, the list stays up if it has rows, and the spinner shows otherwise. After
    // loading, an empty queue shows the empty page.
    QWidget *shown = _isLoading && queue.isEmpty() ? _loadingState
        : _isLoading                               ? _list
        : queue.isEmpty()                          ? _emptyState
                                                   : _list;
    if (_isLoading && _model->rowCount() == 0)
        shown = _loadingState;
    const bool failed = !_loadFailure.isEmpty();
    // A failure with no list ever loaded replaces the page with the full panel. A failure after an
    // earlier success keeps the list and shows the strip.
    if (failed && !_hasList && !_isLoading)
        shown = _failedState;
    _stack->setCurrentWidget(shown);
    _failedState->setReason(_loadFailure);
    _failedStrip->setReason(_loadFailure);
    _failedStrip->setVisible(failed && _hasList && !_isLoading);
}

} // namespace tavro
