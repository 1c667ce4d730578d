/*
 * Runs the signed-in workspace around a sidebar and a page stack that starts with one placeholder
 * per screen. The real pages are swapped in by index: the selected one during construction, and
 * the others one per event-loop turn, or sooner when selected. A repeating timer runs a background
 * check that scans the phone links, asks the server for device status, reloads conversations and
 * notifications, then looks for a due callback. Service signals and check results all land in
 * member state that _redraw pushes to the sidebar. A due callback opens a reminder dialog whose
 * choice is carried out here; signing out goes through a confirmation dialog.
 */
#include "views/shell/desktop_shell.h"

#include "core/api/api_service.h"
#include "core/base/clock.h"
#include "core/base/clock_timer.h"
#include "core/bridge/local_hardware_service.h"
#include "core/calls/call_owner.h"
#include "core/diagnostics/hardware_runs.h"
#include "core/feeds/messaging_service.h"
#include "core/feeds/notification_service.h"
#include "models/companion_status.h"
#include "views/navigation/navigator.h"
#include "views/shell/due_callback_reminder_dialog.h"
#include "views/shell/shell_link_card.h"
#include "views/shell/shell_nav_entry.h"
#include "views/shell/shell_sidebar.h"
#include "views/shell/sign_out_dialog.h"
#include "widgets/theme.h"

#include <QHBoxLayout>
#include <QStackedWidget>
#include <QTimer>

namespace tavro {

namespace {

using namespace std::chrono_literals;

// Period of the background check started in _start.
constexpr std::chrono::milliseconds kRefreshInterval = 15s;
// A callback this close (or already past) is reminded now; later ones wait for a later refresh.
constexpr qint64 kReminderLeadMs = 2 * 60 * 1000;

// Counts the feed entries not yet read; an empty feed gives 0.
int unreadEntries(const QList<PhoneNotificationModel> &feed)
{
    return int(std::count_if(feed.begin(), feed.end(),
        [](const PhoneNotificationModel &entry) { return !entry.isRead(); }));
}

// Not a member: the snooze finishes even when the shell closes meanwhile.
QCoro::Task<void> snoozeCallback(qint64 callId, QString until)
{
    // Parameters are taken by value so they outlive the caller across the suspension; the
    // notifications reload afterwards so the feed shows the new time.
    co_await ApiService::instance()->rescheduleScheduledCall(
        callId, QStringLiteral("Snoozed +15m"), until);
    NotificationService::instance()->loadRealNotifications();
}

// The dialog deletes itself once it finishes, so no caller keeps it; open() returns at once
// instead of running a nested loop.
template<class Dialog> void openAndForget(Dialog *dialog)
{
    QObject::connect(dialog, &QDialog::finished, dialog, &QObject::deleteLater);
    dialog->open();
}

} // namespace

// Built once on first call; each label's position is its screen index, so the sidebar entries line
// up with the pages.
const QStringList &DesktopShell::screenLabels()
{
    static const QStringList labels
        = { QStringLiteral("Dashboard"), QStringLiteral("My Devices & Links"),
              QStringLiteral("📞 Phone Calls & Console"), QStringLiteral("Messages (SMS)"),
              QStringLiteral("Contacts & Leads"), QStringLiteral("Call History"),
              QStringLiteral("Notifications"), QStringLiteral("Power Dialer Queue"),
              QStringLiteral("Call Scheduler"), QStringLiteral("Direct Dialpad") };
    return labels;
}

DesktopShell::DesktopShell(PageFactory makePage, QWidget *parent)
    : QWidget(parent),
      _sidebar(new ShellSidebar(screenLabels())),
      _makePage(std::move(makePage)),
      _pages(new QStackedWidget),
      _refreshTimer(new ClockTimer(this)),
      _navigator(new Navigator(this))
{
    setObjectName(QStringLiteral("desktopShell"));
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    row->addWidget(_sidebar);

    _pages->setObjectName(QStringLiteral("shellPages"));
    _pages->setStyleSheet(QStringLiteral("QStackedWidget#shellPages { background: %1; }")
                              .arg(theme::css(theme::surface)));
    // Kept for the shell's life once built: hidden pages keep their state and their timers.
    for (int index = 0; index < ScreenCount; ++index) {
        auto *placeholder = new QWidget;
        placeholder->setObjectName(QStringLiteral("shellPagePlaceholder"));
        _pages->addWidget(placeholder);
    }
    // Only the first screen (Dashboard unless changed) is built during construction.
    _buildPage(_selectedScreen);
    _pages->setCurrentIndex(_selectedScreen);
    row->addWidget(_pages, 1);

    connect(_sidebar, &ShellSidebar::entryClicked, this, &DesktopShell::selectScreen);
    connect(_navigator, &Navigator::screenRequested, this, &DesktopShell::selectScreen);
    // The link card always leads to the phone console.
    connect(_sidebar, &ShellSidebar::linkCardClicked, this, [this] { selectScreen(PhoneConsole); });
    connect(_sidebar, &ShellSidebar::signOutClicked, this, &DesktopShell::_confirmLogout);

    // Seeded from the services' current counts so the badges are right before any stream signal
    // arrives.
    _messagesBadge = MessagingService::instance()->totalUnreadCount();
    _notificationsBadge = NotificationService::instance()->unreadCount();
    // Every incoming-call event gets its own dialog; the shell does no de-duplication.
    connect(&LocalHardwareService::instance(), &LocalHardwareService::incomingCallStream, this,
        [this](const IncomingCallEvent &event) {
            if (_stillShown())
                _navigator->showIncomingCall(event);
        });
    connect(MessagingService::instance(), &MessagingService::threadsStream, this, [this] {
        _messagesBadge = MessagingService::instance()->totalUnreadCount();
        _redraw();
    });
    connect(NotificationService::instance(), &NotificationService::notificationsStream, this,
        [this](const QList<PhoneNotificationModel> &feed) {
            // Counts from the feed the signal carries rather than asking the service again.
            _notificationsBadge = unreadEntries(feed);
            _redraw();
        });

    // Status lines follow every request the workspace makes to the server.
    connect(ApiService::instance(), &ApiService::reachabilityChanged, this, [this] { _redraw(); });
    connect(ApiService::instance()->outbox(), &Outbox::stateChanged, this, [this] { _redraw(); });

    _refreshTimer->setObjectName(QStringLiteral("shellRefreshTimer"));
    _refreshTimer->setInterval(kRefreshInterval);
    // Every tick starts its own run; a slow run does not hold back the next one.
    connect(_refreshTimer, &ClockTimer::timeout, this, [this] { _checkHardware(); });

    // First paint, with the seeded badges and default link state.
    _redraw();
    // The background work starts once the shell has taken its place in the window, so that the
    // dialogs it may open cover the whole window.
    QTimer::singleShot(0, this, &DesktopShell::_start);
    // Starts the chain that builds the remaining pages one per turn.
    QTimer::singleShot(0, this, &DesktopShell::_buildNextPage);
}

DesktopShell::~DesktopShell() = default;

// Returns an already built page, or builds it and swaps it in. Inserting at `index` pushes the
// placeholder to index+1, and removing it brings the page back to `index`: e.g. for screen 3,
// insert page at 3, placeholder moves to 4, remove it, page is at 3. Removing the current
// placeholder moves the stack's current widget, so the current index is set again.
QWidget *DesktopShell::_buildPage(int index)
{
    // Out-of-range indices return null; page() passes that through.
    if (index < 0 || index >= ScreenCount)
        return nullptr;
    if (_built.contains(index))
        return _pages->widget(index);
    // Marked before the factory runs, so a factory that returns null is not asked again.
    _built.insert(index);
    QWidget *page = _makePage(index);
    // A factory without this page (a test's bare shell) leaves the placeholder.
    if (!page)
        return _pages->widget(index);
    QWidget *placeholder = _pages->widget(index);
    const bool current = _pages->currentIndex() == index;
    _pages->insertWidget(index, page);
    _pages->removeWidget(placeholder);
    // removeWidget only takes the placeholder out of the stack; it is deleted on a later turn.
    placeholder->deleteLater();
    if (current)
        _pages->setCurrentIndex(index);
    return page;
}

// Builds the first unbuilt page and schedules itself again; pages already built by selectScreen
// are skipped, and the chain ends once every screen is built.
void DesktopShell::_buildNextPage()
{
    for (int index = 0; index < ScreenCount; ++index) {
        if (!_built.contains(index)) {
            _buildPage(index);
            QTimer::singleShot(0, this, &DesktopShell::_buildNextPage);
            return;
        }
    }
}

// Loads conversations and notifications at once, runs the first check, then starts the repeating
// timer.
void DesktopShell::_start()
{
    MessagingService::instance()->loadRealConversations();
    NotificationService::instance()->loadRealNotifications();
    _checkHardware();
    _refreshTimer->start();
}

// Out-of-range indices are ignored; a page the background chain has not reached yet is built on
// demand.
void DesktopShell::selectScreen(int index)
{
    if (index < 0 || index >= ScreenCount)
        return;
    _selectedScreen = index;
    _buildPage(index);
    _pages->setCurrentIndex(index);
    _redraw();
}

QWidget *DesktopShell::page(int index)
{
    return _buildPage(index);
}

bool DesktopShell::_stillShown() const
{
    return isVisible();
}

// The shell may be destroyed during any await, so `self` is checked after each one before any
// member is touched. The steps run in sequence, so the reminder check sees the freshly loaded
// notifications.
QCoro::Task<void> DesktopShell::_checkHardware()
{
    QPointer<DesktopShell> self(this);
    // Joins a detection the device pages may have under way instead of running a second one.
    const LinkScan scan = co_await HardwareRuns::instance().scanLinks();
    if (!self)
        co_return;
    // References into `scan`, which lives in the coroutine frame for the rest of the run.
    const std::optional<LocalHardwareDevice> &bluetooth = scan.bluetooth;
    const std::optional<LocalHardwareDevice> &usb = scan.usb;
    const std::optional<QJsonObject> devices
        = co_await ApiService::instance()->checkDevicesStatus();
    if (!self)
        co_return;
    co_await MessagingService::instance()->loadRealConversations();
    if (!self)
        co_return;
    co_await NotificationService::instance()->loadRealNotifications();
    if (!self)
        co_return;
    co_await _checkDueCallbackReminders();
    if (!self)
        co_return;

    // While the shell is hidden the link state is left as it was, but the signals below still
    // fire.
    if (_stillShown()) {
        // Either link connected is enough; a missing device counts as not connected.
        _handsFreeLinked = (bluetooth && bluetooth->isConnected()) || (usb && usb->isConnected());
        // No answer (server down, refused token) keeps what the server said last.
        if (devices) {
            const CompanionStatus companion = CompanionStatus::fromDevicesStatus(*devices);
            _mobileAppOnline = companion.online;
            _companionDeviceId = companion.deviceId;
        }
        _redraw();
    }
    emit _navigator->workspaceRefreshed();
    emit hardwareChecked();
}

// At most one reminder per run: the first due callback that qualifies. Calls already reminded in
// this session are skipped for good.
QCoro::Task<void> DesktopShell::_checkDueCallbackReminders()
{
    ApiService *api = ApiService::instance();
    // Nothing to fetch without a session, while a reminder is open, or while the shell is hidden.
    if (!api->isAuthenticated() || reminderShowing() || !_stillShown())
        co_return;
    QPointer<DesktopShell> self(this);
    const QList<ScheduledCallModel> calls
        = co_await api->fetchScheduledCalls(QStringLiteral("due"));
    if (!self)
        co_return;
    const QDateTime now = Clock::now();
    for (const ScheduledCallModel &call : calls) {
        // Reminded when due within two minutes or overdue: due in 3 minutes gives 180000 ≥ 120000
        // and is skipped; 1 minute overdue gives a negative gap and is reminded.
        if (now.msecsTo(call.scheduledAt()) >= kReminderLeadMs)
            continue;
        if (_remindedCallIds.contains(call.id()))
            continue;
        // Runs overlap: another one may have opened a reminder, or be about to, while this one
        // waited for the list. One reminder at a time.
        if (reminderShowing() || _reminderStarting)
            co_return;
        // Marked before waiting, so an overlapping run cannot remind the same callback again.
        _remindedCallIds.insert(call.id());
        _reminderStarting = true;
        // The due calls are queued before the dialog opens, since the dialog says the callback is
        // already in the queue.
        co_await api->autoQueueDueCalls();
        if (!self)
            co_return;
        _reminderStarting = false;
        if (_stillShown())
            _showDueCallbackReminderDialog(call);
        co_return;
    }
}

// The counter goes up before the dialog opens, so reminderShowing() blocks other runs at once.
void DesktopShell::_showDueCallbackReminderDialog(const ScheduledCallModel &call)
{
    auto *dialog = new DueCallbackReminderDialog(call, this);
    ++_openReminders;
    // `dialog` is still valid here: openAndForget deletes it later, not during this signal.
    connect(dialog, &QDialog::finished, this, [this, dialog] {
        --_openReminders;
        _reminderClosed(dialog);
    });
    openAndForget(dialog);
}

// Later and None (Escape or a click outside) do nothing.
void DesktopShell::_reminderClosed(DueCallbackReminderDialog *dialog)
{
    switch (dialog->action()) {
    case DueCallbackReminderDialog::Action::Snooze:
        // Not awaited: the snooze runs on its own, independent of the dialog and the shell.
        snoozeCallback(
            dialog->call().id(), DueCallbackReminderDialog::snoozeTimeText(Clock::now()));
        break;
    case DueCallbackReminderDialog::Action::CallNow:
        _callNow(dialog->lead());
        break;
    default:
        break;
    }
}

// Takes the lead by value so it outlives the dialog that supplied it.
QCoro::Task<void> DesktopShell::_callNow(LeadModel lead)
{
    if (!_stillShown())
        co_return;
    // The companion app places the call on the phone's own SIM; nothing is dialled here.
    co_await CallOwner::instance()->startCall(
        CallRequest::relay(std::move(lead), QStringLiteral("android_app_sim")), _navigator);
}

// A second click while the dialog is open or a sign-out is running is ignored; `_signOutDialog`
// becomes null once the dialog is deleted.
void DesktopShell::_confirmLogout()
{
    if (_signOutDialog || _signingOut)
        return;
    // The dialog is told how many outbox requests are still pending.
    auto *dialog = new SignOutDialog(this, ApiService::instance()->outbox()->pendingCount());
    _signOutDialog = dialog;
    connect(dialog, &QDialog::accepted, this, [this] { _signOut(); });
    openAndForget(dialog);
}

// `_signingOut` stays set, so further sign-out clicks are ignored.
QCoro::Task<void> DesktopShell::_signOut()
{
    _signingOut = true;
    QPointer<DesktopShell> self(this);
    // Ends the session locally whatever the server says, or when it cannot be reached.
    co_await ApiService::instance()->logout();
    // The services are reset even when the shell was destroyed during the logout.
    MessagingService::instance()->reset();
    NotificationService::instance()->reset();
    if (!self)
        co_return;
    // The timer stops so no refresh runs after the session has ended.
    _refreshTimer->stop();
    emit signedOut();
}

void DesktopShell::_redraw()
{
    _sidebar->setSelected(_selectedScreen);
    _sidebar->setBadge(Messages, _messagesBadge);
    _sidebar->setBadge(Notifications, _notificationsBadge);
    // While no answer has been seen yet, the server counts as answering.
    const bool answering = ApiService::instance()->serverAnswering().value_or(true);
    _sidebar->setServerAnswering(answering);
    const Outbox *outbox = ApiService::instance()->outbox();
    _sidebar->setSyncState(outbox->pendingCount(), outbox->isWaitingForServer());
    const LinkCardContent content
        = linkCardContent(_mobileAppOnline, _handsFreeLinked, _companionDeviceId, answering);
    // Set only when the content differs, so a redraw with unchanged status leaves the card alone.
    if (!(_sidebar->linkCard()->content() == content))
        _sidebar->linkCard()->setContent(content);
    const std::optional<QJsonObject> &user = ApiService::instance()->currentUser;
    const QString name = user ? user->value(QStringLiteral("name")).toString() : QString();
    // A missing user or empty name shows "Staff Account".
    _sidebar->setAgentName(name.isEmpty() ? QStringLiteral("Staff Account") : name);
}

} // namespace tavro
