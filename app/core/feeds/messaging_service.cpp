#include "core/feeds/messaging_service.h"

#include "core/api/api_service.h"
#include "core/base/clock.h"
#include "core/base/debug_log.h"
#include "core/bridge/local_hardware_service.h"
#include "core/feeds/thread_merge.h"

#include <QMetaObject>
#include <QPointer>
#include <QTimer>
#include <exception>
#include <limits>

namespace tavro {

namespace {

using std::chrono::milliseconds;

// The server's copy of a sent message shows up a few seconds after the relay took it; two follow-up
// loads pick it up without waiting for the next periodic one.
constexpr milliseconds kRefreshShort { 4000 };
constexpr milliseconds kRefreshLong { 10000 };

double g_refreshTimeScale = 1.0;

milliseconds scaled(milliseconds delay)
{
    return milliseconds(qMax<qint64>(1, qRound64(double(delay.count()) * g_refreshTimeScale)));
}

} // namespace

MessagingService *MessagingService::instance()
{
    static MessagingService *service = new MessagingService;
    return service;
}

MessagingService::MessagingService()
    : _refreshTimerShort(new QTimer(this)), _refreshTimerLong(new QTimer(this))
{
    for (QTimer *timer : { _refreshTimerShort, _refreshTimerLong }) {
        timer->setSingleShot(true);
        connect(timer, &QTimer::timeout, this, [this] { loadRealConversations(); });
    }
}

int MessagingService::totalUnreadCount() const
{
    int total = 0;
    for (const ConversationThread &thread : _threads)
        total += thread.unreadCount();
    return total;
}

QString MessagingService::_digitsKey(const QString &text)
{
    return phoneDigitsKey(text);
}

QCoro::Task<void> MessagingService::loadRealConversations()
{
    try {
        ApiService *api = ApiService::instance();
        if (!api->isAuthenticated())
            co_return;
        QPointer<MessagingService> self(this);
        const quint64 session = _session;

        const Loaded<QList<LeadModel>> leads = co_await api->loadLeads();
        if (!self || session != _session)
            co_return;
        const Loaded<QList<QJsonObject>> history = co_await api->loadSmsHistory();
        if (!self || session != _session)
            co_return;
        if (!leads.ok() || !history.ok()) {
            // The threads stay as they were; the failure is published with them, so a screen can
            // say the list is not the server's latest rather than show it as such.
            _lastLoadFailure = !history.ok() ? history.failure : leads.failure;
            _publish();
            co_return;
        }

        // No suspension from here on: the merge reads and replaces the list in one step.
        const std::optional<QList<ConversationThread>> merged
            = mergeConversations(_threads, *history.value, *leads.value, Clock::now());
        if (!merged) {
            debugLog(QStringLiteral("Conversation load error"),
                QStringLiteral("a history message did not decode"));
            _lastLoadFailure = api::kUnreadableAnswer;
            _publish();
            co_return;
        }
        _threads = *merged;
        _lastLoadFailure.clear();
        _hasLoaded = true;
        _publish();
    } catch (const std::exception &error) {
        debugLog(QStringLiteral("Conversation load error"), QString::fromUtf8(error.what()));
    } catch (...) {
        debugLog(QStringLiteral("Conversation load error"), QStringLiteral("unknown"));
    }
}

QCoro::Task<bool> MessagingService::sendSms(QString contactName, QString body, QString phoneNumber,
    QString channel, std::optional<qint64> leadId, std::optional<QString> attachmentPath)
{
    try {
        const std::optional<PreparedSend> prepared
            = prepareSend(body, phoneNumber, channel, attachmentPath);
        if (!prepared)
            co_return false;
        QPointer<MessagingService> self(this);
        const quint64 session = _session;

        // The relay takes 32-bit lead ids; a larger one cannot name a lead there.
        std::optional<int> relayLeadId;
        if (leadId && *leadId >= std::numeric_limits<int>::min()
            && *leadId <= std::numeric_limits<int>::max())
            relayLeadId = int(*leadId);
        // The bridge may answer by itself (test mode) without asking the server: nothing waits
        // then.
        ApiService::instance()->lastWriteQueued = false;
        const bool ok = co_await LocalHardwareService::instance().sendQuickSms(
            prepared->text, prepared->phone, attachmentPath, prepared->channel, relayLeadId);
        if (!self || session != _session)
            co_return ok;

        _threads = withOutgoingMessage(_threads,
            { .contactName = contactName,
                .phone = prepared->phone,
                .text = prepared->text,
                .channel = prepared->channel,
                .attachmentName = prepared->attachmentName,
                .accepted = ok,
                .now = Clock::now() });
        _publish();
        if (ok && ApiService::instance()->isAuthenticated())
            _startFollowUpRefreshes();
        co_return ok;
    } catch (const std::exception &error) {
        debugLog(QStringLiteral("Message send error"), QString::fromUtf8(error.what()));
    } catch (...) {
        debugLog(QStringLiteral("Message send error"), QStringLiteral("unknown"));
    }
    co_return false;
}

void MessagingService::markThreadAsRead(qint64 threadId)
{
    // Threads are built with no unread messages, so in practice this finds nothing to clear.
    for (ConversationThread &thread : _threads) {
        if (thread.id() != threadId)
            continue;
        if (thread.unreadCount() > 0) {
            thread = thread.copyWith({});
            _publish();
        }
        return;
    }
}

void MessagingService::reset()
{
    ++_session;
    _lastLoadFailure.clear();
    _hasLoaded = false;
    _refreshTimerShort->stop();
    _refreshTimerLong->stop();
    _threads.clear();
    _publish();
}

QList<milliseconds> MessagingService::pendingRefreshes() const
{
    QList<milliseconds> pending;
    if (_refreshTimerShort->isActive())
        pending.append(kRefreshShort);
    if (_refreshTimerLong->isActive())
        pending.append(kRefreshLong);
    return pending;
}

void MessagingService::setRefreshTimeScaleForTests(double scale)
{
    g_refreshTimeScale = scale;
}

void MessagingService::_publish()
{
    const QList<ConversationThread> snapshot = _threads;
    QMetaObject::invokeMethod(
        this, [this, snapshot] { emit threadsStream(snapshot); }, Qt::QueuedConnection);
}

void MessagingService::_startFollowUpRefreshes()
{
    _refreshTimerShort->stop();
    _refreshTimerLong->stop();
    _refreshTimerShort->start(scaled(kRefreshShort));
    _refreshTimerLong->start(scaled(kRefreshLong));
}

} // namespace tavro
