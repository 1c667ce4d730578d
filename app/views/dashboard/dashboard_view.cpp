/*
 * Drives the dashboard through a stacked layout that shows a spinner page until the first refresh
 * finishes, then the content built by the section builders. _loadHardwareStatus is the refresh
 * coroutine: it scans the phone links and runs the self-test; when signed in, it also fetches the
 * first history page and the companion status. It then stores the results in _links, _report and
 * _recentCalls and calls _redraw. _redraw pushes the stored state into the widgets through the
 * content functions, and rebuilds the call and conversation lists only when their data changed.
 * The timer, the Rescan button, thread updates and call-phase changes all lead back to _redraw,
 * while the quick dial and quick SMS coroutines set _dialing and _sending for it to show.
 */
#include "views/dashboard/dashboard_view.h"

#include "core/api/api_service.h"
#include "core/base/clock_timer.h"
#include "core/calls/call_owner.h"
#include "core/diagnostics/hardware_runs.h"
#include "core/feeds/messaging_service.h"
#include "models/companion_status.h"
#include "models/lead_model.h"
#include "views/navigation/navigator.h"
#include "views/navigation/saved_change_toast.h"
#include "widgets/avatar.h"
#include "widgets/busy_button.h"
#include "widgets/device_page_kit.h"
#include "widgets/icon_label.h"
#include "widgets/pill.h"
#include "widgets/shown_text.h"
#include "widgets/spinner.h"
#include "widgets/theme.h"
#include "widgets/toast.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QStackedLayout>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace tavro {

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {

// The constructor starts this timer, and each tick runs _loadHardwareStatus.
constexpr std::chrono::milliseconds kRefreshInterval = 15s;
// At most this many calls are kept from the first history page.
constexpr int kRecentCallCount = 4;
// At most this many threads are listed.
constexpr int kConversationCount = 2;

// Empties the layout from the front until takeAt returns null. Widgets are released with
// deleteLater, so a row whose button signal is still being handled is not destroyed while it runs.
void clearRows(QVBoxLayout *rows)
{
    while (QLayoutItem *item = rows->takeAt(0)) {
        if (QWidget *widget = item->widget())
            widget->deleteLater();
        delete item;
    }
}

// A 1 px rule placed between call rows.
QFrame *divider()
{
    auto *line = new QFrame;
    line->setFixedHeight(1);
    line->setStyleSheet(u"background: %1; border: none;"_s.arg(theme::css(theme::slate800)));
    return line;
}

} // namespace

// Page 0 of the stack is the loading page. The content is added later as a second page.
DashboardView::DashboardView(QWidget *parent) : QWidget(parent), _refreshTimer(new ClockTimer(this))
{
    setObjectName(u"dashboardView"_s);
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet(u"tavro--DashboardView { background: %1; }"_s.arg(theme::css(theme::night)));

    _stack = new QStackedLayout(this);
    auto *loadingPage = new QWidget;
    auto *loadingLayout = new QVBoxLayout(loadingPage);
    auto *spinner = new Spinner(nullptr, 36, theme::color(theme::sky400));
    spinner->setObjectName(u"dashboardSpinner"_s);
    loadingLayout->addWidget(spinner, 0, Qt::AlignCenter);
    _stack->addWidget(loadingPage);
    // The content is built on the first finished refresh: the loading page needs none of it, and
    // a workspace that opens on another page does not pay for it up front.

    _refreshTimer->setObjectName(u"dashboardRefreshTimer"_s);
    _refreshTimer->setInterval(kRefreshInterval);
    // Every tick starts its own refresh; runs may overlap and the last to finish wins.
    connect(_refreshTimer, &ClockTimer::timeout, this, [this] { _loadHardwareStatus(); });
    // Acts only once the content exists; before that there are no tile labels or rows to update.
    connect(MessagingService::instance(), &MessagingService::threadsStream, this, [this] {
        if (_content)
            _redraw();
    });
    // The quick dial is busy while the call owner sets its call up, not while the call runs.
    connect(CallOwner::instance(), &CallOwner::phaseChanged, this, [this](CallOwner::Phase phase) {
        // Leaving SettingUp ends the busy state. _handleQuickDial also clears the flag when
        // startCall returns, and whichever comes first wins.
        if (phase != CallOwner::Phase::SettingUp && _dialing) {
            _dialing = false;
            if (_content)
                _redraw();
        }
    });
    // The first refresh starts at once instead of waiting a full interval for the first tick.
    _refreshTimer->start();
    _loadHardwareStatus();
}

DashboardView::~DashboardView() = default;

// Awaits each step in turn. After every resume it checks the QPointer, because the view may have
// been destroyed meanwhile. No member is written until every await is done, so an abandoned run
// leaves the earlier state whole. When signed out, calls and companion stay empty.
QCoro::Task<void> DashboardView::_loadHardwareStatus()
{
    QPointer<DashboardView> self(this);
    const LinkScan scan = co_await HardwareRuns::instance().scanLinks();
    if (!self)
        co_return;
    const DiagnosticsReport report = co_await HardwareRuns::instance().runSelfTest();
    if (!self)
        co_return;

    ApiService *api = ApiService::instance();
    QList<QJsonObject> calls;
    std::optional<CompanionStatus> companion;
    if (api->isAuthenticated()) {
        const QVariantMap history = co_await api->fetchHistory(1);
        if (!self)
            co_return;
        // mid(0, 4) keeps the first four items, or all of them if fewer came back.
        calls = history.value(u"items"_s).value<QList<QJsonObject>>().mid(0, kRecentCallCount);
        const std::optional<QJsonObject> devices = co_await api->checkDevicesStatus();
        if (!self)
            co_return;
        if (devices)
            companion = CompanionStatus::fromDevicesStatus(*devices);
    }

    // Link records are replaced on every run, empty ones included, so a phone that went away shows
    // as missing at the next refresh.
    _links.bluetooth = scan.bluetooth;
    _links.usb = scan.usb;
    _links.adapter = scan.adapter;
    // No answer from the server keeps what it said last.
    if (companion) {
        _links.mobileAppOnline = companion->online;
        _links.companionDeviceId = companion->deviceId;
    }
    _report = report;
    // An empty answer (a failing server among them) keeps the rows already shown.
    if (!calls.isEmpty())
        _recentCalls = calls;
    // Clearing both flags makes the first finished run switch from spinner to content. From then
    // on, an empty call list shows the "no activity" text instead of a spinner.
    _loading = false;
    _callsLoading = false;
    _redraw();
    // Emitted after the widgets show the new state.
    emit refreshed();
}

QCoro::Task<void> DashboardView::_handleQuickDial()
{
    // Enter and the button, or two quick presses: one intent, one call.
    if (_dialing)
        co_return;
    // Surrounding spaces are trimmed, so a blank field counts as empty.
    const QString number = _dialField->text().trimmed();
    if (number.isEmpty()) {
        Toast::show(
            this, u"Please enter a phone number to dial."_s, theme::color(theme::toastSlate), 4000);
        co_return;
    }
    QPointer<DashboardView> self(this);
    // Prefers USB when it is linked and otherwise labels the call as Bluetooth, even if Bluetooth
    // is not linked. The carrier always comes from the Bluetooth record when it has one, falling
    // back to "Mobile SIM".
    const bool usb = _links.usbLinked();
    CallRequest request = CallRequest::dialled(
        LeadModel(0, u"Direct Dial"_s, number, u"contacted"_s, 50), usb ? u"usb"_s : u"bluetooth"_s,
        usb ? u"car_android_usb_cable"_s : u"car_android_bluetooth"_s,
        _links.bluetooth && !_links.bluetooth->carrier().isEmpty() ? _links.bluetooth->carrier()
                                                                   : u"Mobile SIM"_s);
    // The phone places this call itself: an unreachable server still leaves it dialled and
    // followed.
    request.followWithoutServer = true;
    // Set before the await, so a second press arriving during setup hits the guard above.
    _dialing = true;
    if (_content)
        _redraw();
    co_await CallOwner::instance()->startCall(request, Navigator::of(this));
    if (!self)
        co_return;
    _dialing = false;
    if (_content)
        _redraw();
}

// The channel is taken by value. The coroutine frame keeps its own copy across the suspension,
// while the callers pass temporaries.
QCoro::Task<void> DashboardView::_handleQuickSendSms(QString channel)
{
    const QString phone = _recipientField->text().trimmed();
    const QString message = _messageField->toPlainText().trimmed();
    if (phone.isEmpty() || message.isEmpty()) {
        Toast::show(this, u"Please enter phone number and message."_s,
            theme::color(theme::toastSlate), 4000);
        co_return;
    }
    QPointer<DashboardView> self(this);
    // Both send buttons are disabled for the length of the send, which blocks a second send.
    _sending = true;
    _redraw();
    const bool sent = co_await MessagingService::instance()->sendSms(
        u"Direct Contact"_s, message, phone, channel);
    // Read right after the send resumes, before anything else can record another change.
    const bool queued = lastChangeQueued();
    if (!self)
        co_return;
    _sending = false;
    _redraw();
    // Only the message is cleared, so the recipient stays ready for another message to the same
    // number.
    if (sent) {
        _messageField->clear();
        const bool whatsApp = channel == u"whatsapp_business"_s;
        toastSavedChange(this, queued,
            whatsApp ? u"💬 WhatsApp Business queued on phone for %1!"_s.arg(phone)
                     : u"✓ SMS dispatched to %1 via phone SIM."_s.arg(phone),
            theme::toastGreen);
    } else {
        Toast::show(this, u"Could not queue message on mobile phone. Check connection."_s,
            theme::color(theme::toastAmber), 4000);
    }
}

// Goes through the normal dial path, so its guards apply. While a dial is setting up, the field is
// overwritten but no second call starts.
void DashboardView::_callBack(const QString &phone)
{
    _dialField->setText(phone);
    _handleQuickDial();
}

// While loading, only the spinner page is shown. The first call after loading builds the content,
// then every call fills it from the stored links, user, report, flags and lists.
void DashboardView::_redraw()
{
    if (_loading) {
        _stack->setCurrentIndex(0);
        return;
    }
    if (!_content) {
        _content = _buildContent();
        _stack->addWidget(_content);
    }
    _stack->setCurrentWidget(_content);

    const HeaderPillContent pill = headerPillContent(_links);
    devicekit::setPill(_headerPill, pill.text, pill.colour);
    // No signed-in user, or an empty name, shows "Staff Account".
    const std::optional<QJsonObject> &user = ApiService::instance()->currentUser;
    const QString name = user ? user->value(u"name"_s).toString() : QString();
    _loggedInLine->setText(u"Logged in as %1 • Ferrow Workspace"_s.arg(
        name.isEmpty() ? u"Staff Account"_s : shown::line(name)));
    _deviceCard->setContent(deviceCardContent(_links));

    const EngineTileContent engine = engineTileContent(_links);
    _engineValue->setText(engine.value);
    _engineLine->setText(engine.line);
    // _engineIcon is the IconLabel assigned in _buildTiles, so the cast holds.
    devicekit::setIconColour(static_cast<IconLabel *>(_engineIcon), engine.colour);
    _threadsValue->setText(
        u"%1 Active Threads"_s.arg(MessagingService::instance()->threads().size()));

    _whatsAppButton->setEnabled(!_sending);
    _sendSmsButton->setEnabled(!_sending);
    _sendSmsButton->setBusy(_sending);
    _dialButton->setEnabled(!_dialing);
    _dialButton->setBusy(_dialing);

    const int score = _report ? _report->healthScore() : 88;
    const int passed = _report ? _report->passedCount() : 7;
    const int total = _report ? _report->totalChecks() : 8;
    _healthScore->setText(u"%1%"_s.arg(score));
    _healthLine->setText(u"%1 of %2 subsystems verified (Bluetooth HFP, USB Cable, Hands-Free "
                         "Audio, Telecom Engine)"_s.arg(passed)
                             .arg(total));
    // Each list is redrawn last and skips itself when nothing changed.
    _redrawRecentCalls();
    _redrawConversations();
}

// Rows are rebuilt only when something changed, since most refreshes bring the same rows. The
// state is 1 for empty while loading, 2 for empty after loading and 3 for rows present. A second
// refresh returning the same four calls gives state 3 with an equal list, so it returns early and
// leaves the widgets and their focus alone.
void DashboardView::_redrawRecentCalls()
{
    // Rebuilt only when something changed: most refreshes bring the same rows.
    const int state = _recentCalls.isEmpty() ? (_callsLoading ? 1 : 2) : 3;
    if (state == _shownCallsState && _recentCalls == _shownCalls)
        return;
    _shownCallsState = state;
    _shownCalls = _recentCalls;
    clearRows(_callRows);
    if (_recentCalls.isEmpty()) {
        if (_callsLoading) {
            _callRows->addWidget(
                new Spinner(nullptr, 22, theme::color(theme::sky400)), 0, Qt::AlignCenter);
        } else {
            _callRows->addWidget(devicekit::label(u"No recent call activity found in CRM."_s,
                u"noRecentCalls"_s, 13, theme::slate400));
        }
        return;
    }
    // A divider goes before every row but the first, so four calls make seven widgets.
    for (int i = 0; i < _recentCalls.size(); ++i) {
        if (i > 0)
            _callRows->addWidget(divider());
        const RecentCallRow call = recentCallRow(HistoryEntry::fromJson(_recentCalls.at(i)));
        auto *row = new QWidget;
        row->setObjectName(u"recentCall%1"_s.arg(i));
        auto *layout = new QHBoxLayout(row);
        layout->setContentsMargins(0, 8, 0, 8);
        layout->setSpacing(12);
        const Icon icon = call.kind == RecentCallRow::Kind::Outgoing ? Icon::Phone
            : call.kind == RecentCallRow::Kind::Missed               ? Icon::PhoneDisabled
                                                                     : Icon::PhoneInTalk;
        auto *kindIcon = new IconLabel(icon, call.colour, 20);
        kindIcon->setObjectName(u"recentCallIcon"_s);
        layout->addWidget(kindIcon);
        auto *names = new QVBoxLayout;
        names->setSpacing(2);
        names->addWidget(devicekit::label(call.name, u"recentCallName"_s, 13, theme::white, 700));
        names->addWidget(
            devicekit::label(call.maskedPhone, u"recentCallPhone"_s, 12, theme::slate400));
        layout->addLayout(names, 1);
        auto *facts = new QVBoxLayout;
        facts->setSpacing(2);
        facts->addWidget(
            devicekit::label(call.duration, u"recentCallDuration"_s, 13, theme::slate200, 700), 0,
            Qt::AlignRight);
        facts->addWidget(
            devicekit::label(call.label, u"recentCallLabel"_s, 11, call.colour.rgba(), 800), 0,
            Qt::AlignRight);
        layout->addLayout(facts);
        auto *back = devicekit::iconButton(Icon::Phone, u"Callback %1"_s.arg(call.maskedPhone),
            u"recentCallBack"_s, theme::green500, 16);
        // The callback dials the raw number while the row shows the masked one.
        const QString phone = call.rawPhone;
        connect(back, &QToolButton::clicked, this, [this, phone] { _callBack(phone); });
        layout->addWidget(back);
        _callRows->addWidget(row);
    }
}

// Fingerprints each shown thread by name, last message and phone, so two threads give six strings.
// It skips the rebuild when the fingerprint matches and the layout holds one row per thread.
void DashboardView::_redrawConversations()
{
    const QList<ConversationThread> threads
        = MessagingService::instance()->threads().mid(0, kConversationCount);
    QStringList shown;
    for (const ConversationThread &thread : threads)
        shown << thread.contactName() << thread.lastMessage() << thread.phoneNumber();
    if (shown == _shownThreads && _threadRows->count() == threads.size())
        return;
    _shownThreads = shown;
    clearRows(_threadRows);
    for (int i = 0; i < std::min<int>(kConversationCount, int(threads.size())); ++i) {
        const ConversationThread &thread = threads.at(i);
        auto *row = new QWidget;
        row->setObjectName(u"conversation%1"_s.arg(i));
        auto *layout = new QHBoxLayout(row);
        layout->setContentsMargins(0, 6, 0, 6);
        layout->setSpacing(12);
        // "?" is passed as the fallback for the initial.
        layout->addWidget(new Avatar(
            Avatar::initialOf(thread.contactName(), u"?"_s), theme::color(theme::green600), 34));
        auto *text = new QVBoxLayout;
        text->setSpacing(2);
        text->addWidget(devicekit::label(
            shown::line(thread.contactName()), u"conversationName"_s, 13, theme::white, 700));
        auto *last = devicekit::label(shown::line(thread.lastMessage()).simplified(),
            u"conversationLast"_s, 12, theme::slate400);
        // The ignored horizontal policy keeps a long last message from widening the card. The
        // label never shrinks below 40 px.
        last->setMinimumWidth(40);
        last->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        text->addWidget(last);
        layout->addLayout(text, 1);
        auto *reply = devicekit::iconButton(Icon::Message,
            u"Reply to %1"_s.arg(shown::line(thread.contactName())), u"conversationReply"_s,
            theme::sky400, 16);
        const QString phone = thread.phoneNumber();
        // Replying only fills the recipient and moves focus to the message field; nothing is sent.
        connect(reply, &QToolButton::clicked, this, [this, phone] {
            _recipientField->setText(phone);
            _messageField->setFocus();
        });
        layout->addWidget(reply);
        _threadRows->addWidget(row);
    }
}

} // namespace tavro
