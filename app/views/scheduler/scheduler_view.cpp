/*
 * Runs the scheduler screen: a header with queue, book and refresh actions, four filter chips, and
 * a stacked body that shows a loading, empty, list or failed page. A successful booking, snooze,
 * completion, due-call queueing or saved call ends in _loadScheduledCalls, which fetches the list
 * for the active filter into SchedulerListModel, from which LazyRowView builds a SchedulerRow per
 * index through _buildRow. The flags _isLoading and _hasList with the text _loadFailure decide in
 * _showList which page shows and whether the refresh-failed strip appears. Each coroutine holds a
 * QPointer to the view and checks it after awaiting, before touching the view.
 */
#include "views/scheduler/scheduler_view.h"

#include "core/api/api_service.h"
#include "core/base/clock.h"
#include "core/calls/call_owner.h"
#include "views/navigation/navigator.h"
#include "views/navigation/saved_change_toast.h"
#include "views/scheduler/booking_dialog.h"
#include "views/scheduler/scheduler_list_model.h"
#include "views/scheduler/scheduler_row.h"
#include "widgets/button_text.h"
#include "widgets/choice_chip.h"
#include "widgets/icon_label.h"
#include "widgets/icon_tool_button.h"
#include "widgets/lazy_row_view.h"
#include "widgets/load_failed_panel.h"
#include "widgets/spinner.h"
#include "widgets/theme.h"
#include "widgets/toast.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>
#include <qcorosignal.h>

namespace tavro {

namespace {

// Shared by LazyRowView for every row and by the divider, which sits on the row's last pixel at
// kRowHeight - 1.
constexpr int kRowHeight = 84;

// Values are the stack indices: the pages are inserted in this order, so setCurrentIndex(ListPage)
// shows the list.
enum Page { LoadingPage, EmptyPage, ListPage, FailedPage };

QPushButton *headerButton(const QString &text, Icon icon, QRgb colour, const QString &name)
{
    auto *button = new QPushButton(text);
    button->setObjectName(name);
    button->setAccessibleName(text);
    button->setIcon(IconFont::icon(icon, Qt::white, 18));
    button->setCursor(Qt::PointingHandCursor);
    button->setAutoDefault(false);
    button->setMinimumHeight(38);
    button->setStyleSheet(QStringLiteral(
        "QPushButton { background: %1; color: white; border: none; border-radius: 8px;"
        " padding: 0 14px; font-weight: 700; }"
        "QPushButton:focus { border: 2px solid %2; }")
                              .arg(theme::css(colour), theme::css(theme::slate900)));
    return button;
}

} // namespace

SchedulerView::SchedulerView(QWidget *parent)
    : QWidget(parent), _model(new SchedulerListModel(this))
{
    setObjectName(QStringLiteral("schedulerView"));
    setAttribute(Qt::WA_StyledBackground);
    // A row reads "Calling..." while the call owner sets its call up, not while the call runs.
    connect(CallOwner::instance(), &CallOwner::phaseChanged, this, [this](CallOwner::Phase phase) {
        if (phase != CallOwner::Phase::SettingUp)
            _model->setDialingLeadId(std::nullopt);
    });
    setStyleSheet(
        QStringLiteral("tavro--SchedulerView { background: %1; }").arg(theme::css(theme::surface)));

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(28, 24, 28, 24);
    layout->setSpacing(16);
    layout->addWidget(_buildHeader());

    auto *chips = new QHBoxLayout;
    chips->setSpacing(8);
    // The key names the chip object and is the filter sent to the server, except "all", which
    // _loadScheduledCalls sends as an empty filter.
    chips->addWidget(_buildFilterChip(QStringLiteral("all"), QStringLiteral("All Booked Calls")));
    chips->addWidget(_buildFilterChip(QStringLiteral("due"), QStringLiteral("Due Now & Overdue")));
    chips->addWidget(_buildFilterChip(QStringLiteral("today"), QStringLiteral("Today")));
    chips->addWidget(_buildFilterChip(QStringLiteral("upcoming"), QStringLiteral("Upcoming")));
    chips->addStretch(1);
    layout->addLayout(chips);

    auto *panel = new QFrame;
    panel->setObjectName(QStringLiteral("schedulerPanel"));
    panel->setStyleSheet(QStringLiteral("#schedulerPanel { background: white; border: 1px solid %1;"
                                        " border-radius: 12px; }")
                             .arg(theme::css(theme::slate200)));
    auto *panelLayout = new QVBoxLayout(panel);
    panelLayout->setContentsMargins(1, 6, 1, 6);
    _body = new QStackedWidget;
    _body->setObjectName(QStringLiteral("schedulerBody"));

    auto *loading = new QWidget;
    auto *loadingLayout = new QVBoxLayout(loading);
    _spinner = new Spinner(loading, 28, theme::color(theme::primary));
    _spinner->setObjectName(QStringLiteral("schedulerSpinner"));
    loadingLayout->addWidget(_spinner, 0, Qt::AlignCenter);
    _body->insertWidget(LoadingPage, loading);

    auto *empty = new QWidget;
    empty->setObjectName(QStringLiteral("schedulerEmpty"));
    auto *emptyLayout = new QVBoxLayout(empty);
    emptyLayout->setSpacing(8);
    emptyLayout->addStretch(1);
    emptyLayout->addWidget(
        new IconLabel(Icon::Calendar, theme::color(theme::slate300), 48), 0, Qt::AlignHCenter);
    auto *emptyTitle = new QLabel(QStringLiteral("No scheduled calls found"));
    emptyTitle->setObjectName(QStringLiteral("schedulerEmptyTitle"));
    emptyTitle->setStyleSheet(QStringLiteral("color: %1; font-size: 16px; font-weight: 700;")
                                  .arg(theme::css(theme::slate700)));
    emptyLayout->addWidget(emptyTitle, 0, Qt::AlignHCenter);
    auto *emptyLine = new QLabel(
        QStringLiteral("Click \"Book Call\" above to schedule a callback for any contact."));
    emptyLine->setObjectName(QStringLiteral("schedulerEmptyLine"));
    emptyLine->setProperty("role", QStringLiteral("subtitle"));
    emptyLayout->addWidget(emptyLine, 0, Qt::AlignHCenter);
    emptyLayout->addStretch(1);
    _body->insertWidget(EmptyPage, empty);

    _list = new LazyRowView(kRowHeight);
    _list->setObjectName(QStringLiteral("schedulerList"));
    _list->setAccessibleName(QStringLiteral("Scheduled calls"));
    _list->setModel(_model);
    // Row widgets come from _buildRow for each model index, so all row content is read through the
    // model roles.
    _list->setRowFactory([this](const QModelIndex &index) { return _buildRow(index); });
    _list->setStyleSheet(QStringLiteral("QListView { background: white; border: none; }"));
    _body->insertWidget(ListPage, _list);
    // One retry for both failure forms: the full panel when no list has loaded yet, the strip
    // above a list that failed to refresh.
    const auto retry = [this] {
        _loadScheduledCalls();
    };
    _failed = LoadFailedPanel::create(LoadFailedPanel::Form::Panel,
        QStringLiteral("Couldn't load your scheduled calls."),
        QStringLiteral("schedulerFailedPanel"), this, retry);
    _body->insertWidget(FailedPage, _failed);
    _failedStrip = LoadFailedPanel::create(LoadFailedPanel::Form::Strip,
        QStringLiteral("Couldn't refresh your scheduled calls."),
        QStringLiteral("schedulerFailedStrip"), this, retry);
    panelLayout->addWidget(_failedStrip);
    panelLayout->addWidget(_body);
    layout->addWidget(panel, 1);
    // Picks the page from the current state; the first load waits for the first showing.
    _showList();
}

QWidget *SchedulerView::_buildHeader()
{
    auto *header = new QWidget;
    auto *row = new QHBoxLayout(header);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(10);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(4);
    auto *title = new QLabel(QStringLiteral("📅 Call Scheduler & Callbacks"));
    title->setObjectName(QStringLiteral("schedulerTitle"));
    title->setProperty("role", QStringLiteral("title"));
    texts->addWidget(title);
    auto *subtitle = new QLabel(QStringLiteral(
        "Scheduled prospect callbacks with automated queueing & cellular SIM dialing"));
    subtitle->setObjectName(QStringLiteral("schedulerSubtitle"));
    subtitle->setProperty("role", QStringLiteral("subtitle"));
    texts->addWidget(subtitle);
    row->addLayout(texts, 1);

    QPushButton *queueDue = headerButton(QStringLiteral("Queue Due Calls"), Icon::Alarm,
        theme::amber600, QStringLiteral("schedulerQueueDueButton"));
    connect(queueDue, &QPushButton::clicked, this, [this] { _handleAutoQueueDue(); });
    QPushButton *book = headerButton(QStringLiteral("Book Call"), Icon::Add, theme::primary,
        QStringLiteral("schedulerBookButton"));
    connect(book, &QPushButton::clicked, this, [this] { _openScheduleDialog(); });
    QToolButton *refresh = iconToolButton(Icon::Refresh, theme::color(theme::slate600), 20,
        QStringLiteral("Refresh"), QStringLiteral("schedulerRefreshButton"));
    refresh->setMinimumSize(38, 38);
    connect(refresh, &QToolButton::clicked, this, [this] { _loadScheduledCalls(); });
    row->addWidget(queueDue, 0, Qt::AlignVCenter);
    row->addWidget(book, 0, Qt::AlignVCenter);
    row->addWidget(refresh, 0, Qt::AlignVCenter);
    return header;
}

QWidget *SchedulerView::_buildFilterChip(const QString &key, const QString &label)
{
    auto *chip = new ChoiceChip(literalButtonText(label));
    chip->setObjectName(QStringLiteral("schedulerFilter_") + key);
    chip->setAccessibleName(label);
    // Only the chip whose key equals _activeFilter starts selected.
    chip->setSelected(_activeFilter == key);
    _chips.insert(key, chip);
    connect(chip, &QPushButton::clicked, this, [this, key] {
        // The selected view is already on screen; choosing it again changes nothing.
        if (_activeFilter == key)
            return;
        _activeFilter = key;
        // Exactly one chip stays selected after a change; the new filter is loaded at once, even
        // while an earlier load is still running.
        for (auto it = _chips.cbegin(); it != _chips.cend(); ++it)
            it.value()->setSelected(it.key() == _activeFilter);
        _loadScheduledCalls();
    });
    return chip;
}

QWidget *SchedulerView::_buildRow(const QModelIndex &index)
{
    // The record is copied out of the model and captured by value in each action below, so the
    // action still targets this call after a reload resets the model.
    const auto call = index.data(SchedulerListModel::CallRole).value<ScheduledCallModel>();
    auto *row = new SchedulerRow(call, index.data(SchedulerListModel::DialingRole).toBool());
    row->setAccessibleName(index.data(Qt::AccessibleTextRole).toString());
    // A thin divider under every row but the last.
    if (index.row() + 1 < _model->rowCount()) {
        auto *divider = new QFrame(row);
        divider->setStyleSheet(QStringLiteral("background: %1;").arg(theme::css(theme::slate100)));
        // At y = 83 in an 84 px row; the 4000 px width is cut off by the row's own edge.
        divider->setGeometry(20, kRowHeight - 1, 4000, 1);
    }
    connect(row, &SchedulerRow::snoozeHourClicked, this,
        [this, call] { _snoozeCall(call, std::chrono::hours(1)); });
    connect(row, &SchedulerRow::tomorrowClicked, this,
        [this, call] { _snoozeCall(call, std::chrono::seconds(0), true); });
    connect(row, &SchedulerRow::doneClicked, this, [this, call] { _completeCall(call); });
    connect(row, &SchedulerRow::callClicked, this, [this, call] { _dialScheduledLead(call); });
    return row;
}

void SchedulerView::_showList()
{
    const bool failed = !_loadFailure.isEmpty();
    // Loading wins over everything; a failure shows the full failed page only before any list has
    // loaded. After that a failed refresh keeps the list or empty page and shows the strip above
    // it instead: a refresh that fails while 5 rows are shown leaves the 5 rows with the strip.
    if (_isLoading)
        _body->setCurrentIndex(LoadingPage);
    else if (failed && !_hasList)
        _body->setCurrentIndex(FailedPage);
    else
        _body->setCurrentIndex(_model->rowCount() == 0 ? EmptyPage : ListPage);
    _failed->setReason(_loadFailure);
    _failedStrip->setReason(_loadFailure);
    _failedStrip->setVisible(failed && _hasList && !_isLoading);
}

void SchedulerView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // The first showing loads; a load that failed is tried again whenever the page comes back,
    // and on the workspace's next refresh.
    if (!_started) {
        // Registered only on the first showing, before _started is set, so the refresh hook is
        // added once.
        Navigator::onRefresh(this, [this] {
            if (!_isLoading && !_loadFailure.isEmpty())
                _loadScheduledCalls();
        });
    }
    // Later showings reload only when no load is running and the last one failed; a successfully
    // loaded list is kept as it is.
    if (_started && (_isLoading || _loadFailure.isEmpty()))
        return;
    _started = true;
    _loadScheduledCalls();
}

QCoro::Task<void> SchedulerView::_loadScheduledCalls()
{
    QPointer<SchedulerView> self(this);
    ++_loadCount;
    _isLoading = true;
    _showList();
    const QString filter = _activeFilter == QLatin1String("all") ? QString() : _activeFilter;
    const Loaded<QList<ScheduledCallModel>> loaded
        = co_await ApiService::instance()->loadScheduledCalls(filter);
    // The view may be destroyed while the request runs; nothing of it may be touched then.
    if (!self)
        co_return;
    // Overlapping loads are not cancelled: the last one to finish sets the list. A failed one
    // leaves the list on screen, marked as not the server's latest.
    if (loaded.ok()) {
        _model->setCalls(*loaded.value);
        _loadFailure.clear();
        _hasList = true;
    } else {
        // The model keeps the previous list, so _hasList stays as it was.
        _loadFailure = loaded.failure;
    }
    _isLoading = false;
    _showList();
}

QCoro::Task<void> SchedulerView::_openScheduleDialog()
{
    // One booking dialog at a time; checked again after the leads fetch because a second click can
    // start a second fetch while the first is awaited.
    if (_booking)
        co_return;
    QPointer<SchedulerView> self(this);
    const QList<LeadModel> leads = co_await ApiService::instance()->fetchLeads();
    if (!self || _booking)
        co_return;
    QPointer<BookingDialog> dialog = new BookingDialog(leads, this);
    _booking = dialog;
    dialog->open();
    const int result = co_await qCoro(dialog.data(), &QDialog::finished);
    // The dialog can be deleted while waiting for finished, so bookingQueued is read only through
    // the QPointer while it still exists, and a vanished dialog counts as not queued.
    const bool queued = dialog && dialog->bookingQueued();
    if (dialog)
        dialog->deleteLater();
    // Only an accepted booking toasts and reloads; a rejected one, including a failed booking,
    // shows nothing.
    if (!self || result != QDialog::Accepted)
        co_return;
    toastSavedChange(
        this, queued, QStringLiteral("✓ Call booked successfully!"), theme::toastGreen);
    _loadScheduledCalls();
}

QCoro::Task<void> SchedulerView::_snoozeCall(
    ScheduledCallModel call, std::chrono::seconds duration, bool tomorrow10Am)
{
    QPointer<SchedulerView> self(this);
    // Both targets are built in local time, the zone isoLocal writes without a designator.
    const QDateTime now = Clock::now().toLocalTime();
    QDateTime target;
    QString label;
    if (tomorrow10Am) {
        // addDays rolls the last day of a month into the first of the next.
        target = QDateTime(now.date().addDays(1), QTime(10, 0), Qt::LocalTime);
        label = QStringLiteral("Tomorrow 10:00 AM");
    } else {
        // An hour's snooze from 15:20 gives 16:20 and the label "+1h"; the label counts whole
        // hours only.
        target = now.addSecs(duration.count());
        label = QStringLiteral("+%1h").arg(
            std::chrono::duration_cast<std::chrono::hours>(duration).count());
    }
    const bool moved = co_await ApiService::instance()->rescheduleScheduledCall(call.id(),
        QStringLiteral("Snoozed (%1) via Desktop CRM").arg(label),
        scheduler_text::isoLocal(target));
    // Read on resuming, before any other event runs, so it belongs to this reschedule rather than
    // a later change.
    const bool queued = lastChangeQueued();
    if (!self)
        co_return;
    // A failed reschedule leaves the list as it is, with no reload.
    if (!moved) {
        Toast::show(
            this, QStringLiteral("Failed to reschedule callback"), theme::color(theme::toastRed));
        co_return;
    }
    toastSavedChange(this, queued,
        QStringLiteral("✓ Rescheduled \"%1\" to %2").arg(call.title(), label), theme::toastGreen);
    _loadScheduledCalls();
}

QCoro::Task<void> SchedulerView::_completeCall(ScheduledCallModel call)
{
    QPointer<SchedulerView> self(this);
    const bool done = co_await ApiService::instance()->completeScheduledCall(call.id());
    // As in _snoozeCall, read before any other event can run.
    const bool queued = lastChangeQueued();
    if (!self)
        co_return;
    if (!done) {
        Toast::show(
            this, QStringLiteral("Failed to update callback"), theme::color(theme::toastRed));
        co_return;
    }
    toastSavedChange(this, queued, QStringLiteral("✓ Marked \"%1\" as completed").arg(call.title()),
        theme::toastGreen);
    _loadScheduledCalls();
}

QCoro::Task<void> SchedulerView::_dialScheduledLead(ScheduledCallModel call)
{
    const std::optional<LeadModel> lead = call.lead();
    // No lead means no number; the row's call button is disabled in that case too.
    if (!lead)
        co_return;
    QPointer<SchedulerView> self(this);
    // Marks the lead's rows "Calling..." before the call starts; the phaseChanged handler clears
    // the mark once setup ends.
    _model->setDialingLeadId(lead->id());
    const CallRequest request = CallRequest::dialled(*lead, QStringLiteral("bluetooth"),
        QStringLiteral("direct_mobile_relay"), QStringLiteral("Mobile SIM"));
    const CallResult result
        = co_await CallOwner::instance()->startCall(request, Navigator::of(this));
    if (!self)
        co_return;
    // Cleared whatever the result, so the mark does not outlive the call.
    _model->setDialingLeadId(std::nullopt);
    // The list reloads only when the call finished and its result was saved.
    if (result.finished() && result.saved)
        _loadScheduledCalls();
}

QCoro::Task<void> SchedulerView::_handleAutoQueueDue()
{
    QPointer<SchedulerView> self(this);
    const int queued = co_await ApiService::instance()->autoQueueDueCalls();
    if (!self)
        co_return;
    // Zero, or any count below one, means nothing was queued and the list is not reloaded.
    if (queued < 1) {
        Toast::show(this, QStringLiteral("No overdue or due-now calls to queue at this moment."),
            theme::color(theme::toastSlate));
        co_return;
    }
    Toast::show(this,
        QStringLiteral("✓ %1 due scheduled calls prioritized to the top of your Auto Dialer queue!")
            .arg(queued),
        theme::color(theme::toastGreen));
    // After a successful queue the list is loaded again; the toast shows the server's count, such
    // as 3 calls.
    _loadScheduledCalls();
}

} // namespace tavro
