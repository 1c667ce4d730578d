/*
 * Keeps one process-wide notification feed and sends out every new version of it as a queued
 * snapshot. A rebuild in loadRealNotifications awaits the callbacks, the first history page and
 * two hardware probes in turn. After each await it checks that the service still exists and that
 * reset has not bumped the session. Refused changes arrive separately from the outbox and are put
 * on top at once. _dismissedIds is shared by every path: rebuilds filter by it,
 * dismissNotification and clearAll add to it, and only reset empties it.
 */
#include "core/feeds/notification_service.h"

#include "core/api/api_service.h"
#include "core/base/clock.h"
#include "core/base/debug_log.h"
#include "core/bridge/local_hardware_service.h"
#include "core/feeds/notification_feed.h"

#include <QMetaObject>
#include <QPointer>
#include <exception>

namespace tavro {

namespace {

// The name of a detected phone that reports its link live.
std::optional<QString> connectedPhone(const std::optional<LocalHardwareDevice> &device)
{
    if (device && device->isConnected())
        return device->name();
    return std::nullopt;
}

QList<QJsonObject> historyItems(const QVariantMap &page)
{
    return page.value(QStringLiteral("items")).value<QList<QJsonObject>>();
}

} // namespace

NotificationService *NotificationService::instance()
{
    static NotificationService *service = new NotificationService;
    return service;
}

NotificationService::NotificationService()
{
    // A change the agent was told is saved, refused by the server later, is told here once.
    connect(ApiService::instance()->outbox(), &Outbox::writeRefused, this,
        [this](const OutboxRefusal &refusal) {
            addRefusedChange(refusal.key, refusal.label, refusal.message);
        });
}

void NotificationService::addRefusedChange(
    const QString &key, const QString &change, const QString &message)
{
    const PhoneNotificationModel notice
        = refusedChangeNotification(key, change, message, Clock::now());
    // A refused change is keyed by its id, so a second refusal with the same key is dropped, and
    // so is one the agent already dismissed.
    if (_dismissedIds.contains(notice.id())
        || std::any_of(_notices.begin(), _notices.end(),
            [&](const PhoneNotificationModel &known) { return known.id() == notice.id(); }))
        return;
    // _notices stays oldest first, as FeedSources expects, and outlives rebuilds; the prepend
    // shows the notice on top without waiting for the next rebuild.
    _notices.append(notice);
    _feed.prepend(notice);
    _publish();
}

int NotificationService::unreadCount() const
{
    return int(std::count_if(_feed.begin(), _feed.end(),
        [](const PhoneNotificationModel &entry) { return !entry.isRead(); }));
}

QCoro::Task<void> NotificationService::loadRealNotifications()
{
    try {
        ApiService *api = ApiService::instance();
        if (!api->isAuthenticated())
            co_return;
        // The QPointer notices if the service is destroyed while the coroutine is suspended; the
        // session copy notices a reset in the meantime.
        QPointer<NotificationService> self(this);
        const quint64 session = _session;

        FeedSources sources;
        QStringList failures;
        // A source the server could not give keeps what it gave last, and the feed says so.
        const Loaded<QList<ScheduledCallModel>> callbacks
            = co_await api->loadScheduledCalls(QStringLiteral("all"));
        if (!self || session != _session)
            co_return;
        if (callbacks.ok())
            _lastCallbacks = *callbacks.value;
        else
            failures << callbacks.failure;
        // Before the first success, or after a reset, the last callbacks list is empty, so a
        // failure then shows no callbacks.
        sources.callbacks = _lastCallbacks;

        const Loaded<QVariantMap> page = co_await api->loadHistory(1);
        if (!self || session != _session)
            co_return;
        if (page.ok()) {
            const std::optional<QList<PhoneNotificationModel>> records
                = callRecordNotifications(historyItems(*page.value), _dismissedIds, Clock::now());
            if (!records) {
                debugLog(QStringLiteral("Notification feed error"),
                    QStringLiteral("a call record is malformed"));
                // The return leaves _feed, _lastLoadFailure and _hasLoaded untouched and publishes
                // nothing.
                co_return;
            }
            _lastCallRecords = *records;
        } else {
            failures << page.failure;
        }
        sources.callRecordEntries = _lastCallRecords;

        LocalHardwareService &hardware = LocalHardwareService::instance();
        sources.bluetoothPhone = connectedPhone(co_await hardware.detectBluetoothPhone());
        if (!self || session != _session)
            co_return;
        sources.usbPhone = connectedPhone(co_await hardware.detectUsbDevice());
        if (!self || session != _session)
            co_return;

        // Ids dismissed while this run was waiting stay dismissed; notices that came meanwhile
        // stay.
        sources.notices = _notices;
        // _notices and _dismissedIds are read only here, after the last await, so nothing that
        // changed them while the run waited is lost.
        _feed = assembleFeed(sources, _dismissedIds, Clock::now());
        failures.removeDuplicates();
        _lastLoadFailure = failures.join(QLatin1Char(' '));
        // _hasLoaded becomes true only after a run with no failures, and only reset clears it
        // again; two sources failing with the same text give that text once.
        _hasLoaded = _hasLoaded || failures.isEmpty();
        _publish();
    } catch (const std::exception &error) {
        debugLog(QStringLiteral("Notification feed error"), QString::fromUtf8(error.what()));
    } catch (...) {
        debugLog(QStringLiteral("Notification feed error"), QStringLiteral("unknown"));
    }
}

void NotificationService::dismissNotification(const QString &id)
{
    // The id stays dismissed, so later rebuilds and addRefusedChange also skip it.
    _dismissedIds.insert(id);
    _feed.removeIf([&](const PhoneNotificationModel &entry) { return entry.id() == id; });
    _publish();
}

void NotificationService::clearAll()
{
    // Only the ids shown now are dismissed; entries added later still appear.
    for (const PhoneNotificationModel &entry : std::as_const(_feed))
        _dismissedIds.insert(entry.id());
    _feed.clear();
    _publish();
}

void NotificationService::reset()
{
    // syncEnabled is not touched, so the consent survives sign-out.
    ++_session;
    _feed.clear();
    _notices.clear();
    _dismissedIds.clear();
    _lastCallbacks.clear();
    _lastCallRecords.clear();
    _lastLoadFailure.clear();
    _hasLoaded = false;
    _publish();
}

void NotificationService::_publish()
{
    // The copy fixes the emitted value at this moment; the queued call reaches listeners only
    // after the caller returns, and Qt drops it if the service is gone by then.
    const QList<PhoneNotificationModel> snapshot = _feed;
    QMetaObject::invokeMethod(
        this, [this, snapshot] { emit notificationsStream(snapshot); }, Qt::QueuedConnection);
}

} // namespace tavro
