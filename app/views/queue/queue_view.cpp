#include "views/queue/queue_view.h"

#include "core/api/api_service.h"
#include "core/base/clock.h"
#include "models/shown_values.h"
#include "views/calls/active_call_dialog.h"
#include "views/navigation/navigator.h"
#include "views/queue/queue_countdown_banner.h"
#include "views/queue/queue_dialer_panel.h"
#include "views/queue/queue_list_model.h"
#include "views/queue/queue_row_delegate.h"
#include "widgets/icon_font.h"
#include "widgets/load_failed_panel.h"
#include "widgets/pill.h"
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
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace tavro {

namespace {

// The pill shows at most this much of the companion's device id.
constexpr int kDeviceIdChars = 40;

constexpr int kMobileStatusMs = 12000;
// How often a running countdown looks at the clock; a second is counted when it has passed.
constexpr int kCountdownPollMs = 100;
const QString kRelaySource = QStringLiteral("direct_mobile_relay");

// Enter or Space on the focused row calls it, as the row's button does.
class QueueListView : public QListView {
public:
    using QListView::QListView;
    std::function<void(const QModelIndex &)> onCall;

protected:
    void keyPressEvent(QKeyEvent *event) override
    {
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

QueueView::QueueView(QWidget *parent) : QWidget(parent)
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
    _loadingState = _buildLoadingState();
    _emptyState = _buildEmptyState();
    auto *list = new QueueListView;
    _list = list;
    _list->setObjectName(QStringLiteral("queueList"));
    _list->setAccessibleName(QStringLiteral("Queue entries"));
    _list->setUniformItemSizes(true);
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

    auto callRow = [this](const QModelIndex &index) {
        if (!index.isValid() || index.data(QueueListModel::CallingRole).toBool())
            return;
        const QJsonObject entry = _queue.value(index.row());
        _startCall(QueueListModel::leadOf(entry), QueueListModel::entryIdOf(entry));
    };
    list->onCall = callRow;
    connect(_delegate, &QueueRowDelegate::callRequested, this, callRow);

    connect(_panel, &QueueDialerPanel::startClicked, this, &QueueView::_startAutoDialer);
    connect(_panel, &QueueDialerPanel::pauseClicked, this, &QueueView::_pauseAutoDialer);
    connect(_panel, &QueueDialerPanel::resumeClicked, this, &QueueView::_resumeAutoDialer);
    connect(_panel, &QueueDialerPanel::stopClicked, this, &QueueView::_stopAutoDialer);
    connect(
        _panel, &QueueDialerPanel::queueDueClicked, this, [this] { _handleAutoQueueDueCalls(); });
    connect(_panel, &QueueDialerPanel::delayChanged, this,
        [this](int seconds) { _delaySeconds = seconds; });
    connect(_banner, &QueueCountdownBanner::dialNowClicked, this, [this] {
        if (_nextQueueItem)
            _executeDialNextLead(*_nextQueueItem);
    });
    connect(_banner, &QueueCountdownBanner::pauseClicked, this, &QueueView::_pauseAutoDialer);
    connect(_banner, &QueueCountdownBanner::skipClicked, this, [this] { _skipCurrentCountdown(); });

    _bindShortcut(QStringLiteral("Alt+S"), { _panel->startButton() });
    _bindShortcut(QStringLiteral("Alt+P"), { _banner->pauseButton(), _panel->pauseButton() });
    _bindShortcut(QStringLiteral("Alt+R"), { _panel->resumeButton() });
    _bindShortcut(QStringLiteral("Alt+X"), { _panel->stopButton() });
    _bindShortcut(QStringLiteral("Alt+Q"), { _panel->queueDueButton() });
    _bindShortcut(QStringLiteral("Alt+D"), { _banner->dialNowButton() });
    _bindShortcut(QStringLiteral("Alt+K"), { _banner->skipButton() });

    _countdownTimer = new QTimer(this);
    _countdownTimer->setObjectName(QStringLiteral("queueCountdownTimer"));
    _countdownTimer->setInterval(kCountdownPollMs);
    connect(_countdownTimer, &QTimer::timeout, this, &QueueView::_countdownTick);

    _mobileStatusTimer = new QTimer(this);
    _mobileStatusTimer->setObjectName(QStringLiteral("queueMobileStatusTimer"));
    _mobileStatusTimer->setInterval(kMobileStatusMs);
    connect(_mobileStatusTimer, &QTimer::timeout, this, [this] {
        _refreshMobileStatus();
        // A list that failed to load is tried again on the page's own refresh.
        if (!_isLoading && !_loadFailure.isEmpty())
            _loadQueue();
    });

    _redraw();
    _loadQueue();
    _refreshMobileStatus();
    _mobileStatusTimer->start();
}

QueueView::~QueueView()
{
    _countdownTimer->stop();
    _mobileStatusTimer->stop();
}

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
    connect(_simBox, &QComboBox::currentIndexChanged, this,
        [this] { _simSlot = _simBox->currentData().toInt(); });
    header->addWidget(_simBox, 0, Qt::AlignVCenter);

    _countPill = new Pill(QString(), theme::color(theme::primary));
    _countPill->setObjectName(QStringLiteral("queueCountPill"));
    header->addWidget(_countPill, 0, Qt::AlignVCenter);

    _refresh = new QToolButton;
    _refresh->setObjectName(QStringLiteral("queueRefreshButton"));
    _refresh->setProperty("role", QStringLiteral("icon"));
    _refresh->setIcon(IconFont::icon(Icon::Refresh, theme::color(theme::slate600), 20));
    _refresh->setIconSize(QSize(20, 20));
    _refresh->setToolTip(QStringLiteral("Refresh Queue & Mobile Link"));
    _refresh->setAccessibleName(QStringLiteral("Refresh Queue & Mobile Link"));
    _refresh->setCursor(Qt::PointingHandCursor);
    _refresh->setFocusPolicy(Qt::StrongFocus);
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
    shortcut->setContext(Qt::WidgetWithChildrenShortcut);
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
    _isLoading = true;
    _redraw();
    Loaded<QList<QJsonObject>> loaded = co_await ApiService::instance()->loadQueue();
    if (!self)
        co_return;
    _isLoading = false;
    if (!loaded.ok()) {
        // The list on screen stays, marked as not the server's latest.
        _loadFailure = loaded.failure;
        _redraw();
        emit queueLoaded();
        co_return;
    }
    _loadFailure.clear();
    _hasList = true;
    _queue = std::move(*loaded.value);
    _redraw();
    emit queueLoaded();
}

QCoro::Task<void> QueueView::_refreshMobileStatus()
{
    QPointer<QueueView> self(this);
    const std::optional<QJsonObject> status = co_await ApiService::instance()->checkDevicesStatus();
    if (!self || !status)
        co_return;
    const QJsonValue data = status->value(QStringLiteral("data"));
    const QJsonValue companion = data.isObject()
        ? data.toObject().value(QStringLiteral("mobile_companion"))
        : QJsonValue();
    const QJsonObject mobile = companion.toObject();
    _mobileOnline = mobile.value(QStringLiteral("connected")) == QJsonValue(true);
    const QJsonValue deviceId = mobile.value(QStringLiteral("device_id"));
    if (deviceId.isString())
        _mobileDeviceId = deviceId.toString();
    else if (deviceId.isDouble())
        _mobileDeviceId = QString::number(deviceId.toDouble(), 'g', 16);
    else
        _mobileDeviceId.reset();
    _redraw();
}

QCoro::Task<void> QueueView::_startCall(LeadModel lead, std::optional<qint64> queueId)
{
    QPointer<QueueView> self(this);
    if (lead.status().toLower() == QLatin1String("dnc")) {
        Toast::show(this,
            QStringLiteral("Dialing blocked: This contact is marked Do Not Call (DNC)."),
            theme::color(theme::toastRed));
        if (_autoDialerActive)
            _autoDialerPaused = true;
        _redraw();
        co_return;
    }
    _callingLeadId = lead.id();
    _redraw();
    InitiateCallOptions options;
    // The server knows no lead 0: an entry without a lead is dialled by its number alone.
    if (lead.id() >= 1)
        options.leadId = lead.id();
    options.simSlot = _simSlot;
    options.carrierName = _simSlot == 2 ? QStringLiteral("SIM 2") : QStringLiteral("SIM 1");
    ApiService *api = ApiService::instance();
    const std::optional<qint64> callAttemptId
        = co_await api->initiateCall(lead.phone(), kRelaySource, options);
    if (!self)
        co_return;
    _callingLeadId.reset();
    _redraw();
    if (!callAttemptId || *callAttemptId <= 0) {
        const QString message = api->lastCallError.value_or(QString());
        // A dialer that cannot place its call stops where it is, so it never runs on blindly.
        if (message.isEmpty())
            Toast::show(this,
                QStringLiteral(
                    "The call could not be started. Check the connection and try again."),
                theme::color(theme::toastAmber));
        else
            Toast::show(this, message, theme::color(theme::toastRed));
        if (_autoDialerActive)
            _autoDialerPaused = true;
        _redraw();
        co_return;
    }
    const bool saved = co_await Navigator::of(this)->openActiveCall(lead, *callAttemptId, queueId);
    if (!self)
        co_return;
    co_await _loadQueue();
    if (!self)
        co_return;
    if (_autoDialerActive && !_autoDialerPaused) {
        if (saved) {
            _prepareNextAutoDialLead(false);
        } else {
            _autoDialerPaused = true;
            _redraw();
        }
    }
}

QCoro::Task<void> QueueView::_handleAutoQueueDueCalls()
{
    QPointer<QueueView> self(this);
    const int count = co_await ApiService::instance()->autoQueueDueCalls();
    if (!self)
        co_return;
    if (count < 1) {
        Toast::show(this, QStringLiteral("No overdue or due-now calls to queue at this moment."),
            theme::color(theme::toastSlate));
        co_return;
    }
    Toast::show(this,
        QStringLiteral("✓ %1 due scheduled calls prioritized to the top of your queue!").arg(count),
        theme::color(theme::toastGreen));
    _loadQueue();
}

void QueueView::_startAutoDialer()
{
    if (_queue.isEmpty()) {
        Toast::show(this,
            QStringLiteral("Dialer queue is empty. Queue contacts or due calls first."),
            theme::color(theme::toastSlate));
        return;
    }
    _autoDialerActive = true;
    _autoDialerPaused = false;
    _skippedEntryIds.clear();
    _redraw();
    _prepareNextAutoDialLead(true);
}

void QueueView::_pauseAutoDialer()
{
    _countdownTimer->stop();
    _autoDialerPaused = true;
    _redraw();
}

void QueueView::_resumeAutoDialer()
{
    _autoDialerPaused = false;
    _redraw();
    if (_nextQueueItem)
        _startCountdownForLead(*_nextQueueItem);
    else
        _prepareNextAutoDialLead(true);
}

void QueueView::_stopAutoDialer()
{
    _countdownTimer->stop();
    _autoDialerActive = false;
    _autoDialerPaused = false;
    _countdown = 0;
    _nextQueueItem.reset();
    _skippedEntryIds.clear();
    _redraw();
}

void QueueView::_prepareNextAutoDialLead(bool immediate)
{
    if (!_autoDialerActive || _autoDialerPaused)
        return;
    const QJsonObject *head = nullptr;
    for (const QJsonObject &entry : _queue) {
        const std::optional<qint64> id = QueueListModel::entryIdOf(entry);
        if (!id || !_skippedEntryIds.contains(*id)) {
            head = &entry;
            break;
        }
    }
    if (!head) {
        _stopAutoDialer();
        Toast::show(this, QStringLiteral("🎉 All prospects in queue completed!"),
            theme::color(theme::toastGreen));
        return;
    }
    const QJsonObject entry = *head;
    _nextQueueItem = entry;
    if (immediate)
        _executeDialNextLead(entry);
    else
        _startCountdownForLead(entry);
}

void QueueView::_startCountdownForLead(const QJsonObject &entry)
{
    _countdownTimer->stop();
    _countdown = _delaySeconds;
    _nextQueueItem = entry;
    _nextTickAt = Clock::now().addMSecs(1000);
    _countdownTimer->start();
    _redraw();
}

void QueueView::_countdownTick()
{
    if (_autoDialerPaused)
        return;
    const QDateTime now = Clock::now();
    bool changed = false;
    while (_countdown > 0 && now >= _nextTickAt) {
        --_countdown;
        _nextTickAt = _nextTickAt.addMSecs(1000);
        changed = true;
    }
    if (!changed)
        return;
    _redraw();
    if (_countdown <= 0) {
        _countdownTimer->stop();
        if (_nextQueueItem)
            _executeDialNextLead(*_nextQueueItem);
    }
}

QCoro::Task<void> QueueView::_executeDialNextLead(QJsonObject entry)
{
    _countdownTimer->stop();
    _countdown = 0;
    _nextQueueItem.reset();
    _redraw();
    co_await _startCall(QueueListModel::leadOf(entry), QueueListModel::entryIdOf(entry));
}

QCoro::Task<void> QueueView::_skipCurrentCountdown()
{
    QPointer<QueueView> self(this);
    _countdownTimer->stop();
    _countdown = 0;
    _redraw();
    if (_queue.isEmpty())
        co_return;
    const QJsonObject skipped = _nextQueueItem.value_or(_queue.first());
    if (const std::optional<qint64> id = QueueListModel::entryIdOf(skipped))
        _skippedEntryIds.insert(*id);
    _queue.removeFirst();
    _nextQueueItem.reset();
    co_await _loadQueue();
    if (!self)
        co_return;
    _prepareNextAutoDialLead(true);
}

void QueueView::_redraw()
{
    // Header
    const QColor pillText = theme::color(_mobileOnline ? theme::green700 : theme::amber700);
    const QColor pillIcon = theme::color(_mobileOnline ? theme::green600 : theme::amber600);
    QString pillLabel = QStringLiteral("Mobile App Offline (Open APK)");
    if (_mobileOnline) {
        pillLabel = QStringLiteral("Mobile Online");
        if (_mobileDeviceId && !_mobileDeviceId->isEmpty())
            pillLabel += QStringLiteral(" (%1)").arg(shown::line(*_mobileDeviceId, kDeviceIdChars));
    }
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
    _countPill->setText(QStringLiteral("%1 Prospects In Queue").arg(_queue.size()));

    // Dialer
    _panel->setState(!_autoDialerActive ? QueueDialerPanel::State::Standby
            : _autoDialerPaused         ? QueueDialerPanel::State::Paused
                                        : QueueDialerPanel::State::Running);
    if (_countdown > 0 && _nextQueueItem) {
        const QJsonObject lead = _nextQueueItem->value(QStringLiteral("lead")).toObject();
        const QJsonValue first = lead.value(QStringLiteral("first_name"));
        const QJsonValue phone = lead.value(QStringLiteral("phone"));
        _banner->show(_countdown,
            first.isString() ? shown::line(first.toString()) : QStringLiteral("Contact"),
            shownvalue::maskedNumber(phone.isString() ? phone.toString() : QString()));
        _banner->pauseButton()->setVisible(!_autoDialerPaused);
        _banner->dialNowButton()->setEnabled(!_autoDialerPaused);
    } else {
        _banner->setVisible(false);
    }

    // List
    if (_model->entries().constData() != _queue.constData()
        || _model->entries().size() != _queue.size())
        _model->setEntries(_queue);
    _model->setCallingLeadId(_callingLeadId);
    QWidget *shown = _isLoading && _queue.isEmpty() ? _loadingState
        : _isLoading                                ? _list
        : _queue.isEmpty()                          ? _emptyState
                                                    : _list;
    if (_isLoading && _model->rowCount() == 0)
        shown = _loadingState;
    const bool failed = !_loadFailure.isEmpty();
    if (failed && !_hasList && !_isLoading)
        shown = _failedState;
    _stack->setCurrentWidget(shown);
    _failedState->setReason(_loadFailure);
    _failedStrip->setReason(_loadFailure);
    _failedStrip->setVisible(failed && _hasList && !_isLoading);
}

} // namespace tavro
