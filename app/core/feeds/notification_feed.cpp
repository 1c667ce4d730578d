/*
 * Turns scheduled callbacks, call-history rows, live phone links and refused CRM changes into
 * notification entries. Each entry gets an id built from its source, so a dismissal recorded by id
 * still matches when the feed is rebuilt. assembleFeed puts entries in a fixed order and then
 * drops every dismissed id. callRecordNotifications skips dismissed rows early and gives up on the
 * whole batch when one row is rejected. The caller passes in the current time, so rebuilding from
 * the same sources gives the same entries.
 */
#include "core/feeds/notification_feed.h"

#include "models/iso_date_time.h"
#include "models/json_fields.h"
#include "models/key_words.h"

namespace tavro {

namespace {

// A live link is news until the agent dismisses it.
PhoneNotificationModel linkNotification(PhoneNotificationModel::Fields fields)
{
    // These values override whatever the caller set, so both phone-link entries are always unread
    // system notices.
    fields.isRead = false;
    fields.category = QStringLiteral("system");
    return PhoneNotificationModel(fields);
}

} // namespace

QString callbackNotificationId(const ScheduledCallModel &call)
{
    // The id depends only on the call's id, so a callback keeps its id across rebuilds and stays
    // dismissed. Call 42 gives "sched_42".
    return QStringLiteral("sched_%1").arg(call.id());
}

QString callRecordNotificationId(const QJsonObject &item)
{
    // A row with no readable id gets just "call_", so all such rows share that one id and a single
    // dismissal hides them all.
    return QStringLiteral("call_") + jsonText(item.value(u"id")).value_or(QString());
}

PhoneNotificationModel callbackNotification(const ScheduledCallModel &call)
{
    // A callback that is overdue or due now is shown unread with the warning title. A later one
    // arrives already read.
    const bool due = call.isOverdue() || call.isDueNow();
    const std::optional<LeadModel> lead = call.lead();
    const QString name = lead ? lead->fullName() : QStringLiteral("Scheduled Contact");
    const QString when = call.scheduledAt().toString(QStringLiteral("dd/MM HH:mm"));
    QString body = QStringLiteral("%1 • Scheduled: %2").arg(call.title(), when);
    const std::optional<QString> notes = call.notes();
    // An empty notes string adds nothing, just like having no notes.
    if (notes && !notes->isEmpty())
        body += QStringLiteral(" (%1)").arg(*notes);

    PhoneNotificationModel::Fields fields;
    fields.id = callbackNotificationId(call);
    fields.appName = QStringLiteral("Call Scheduler");
    fields.packageName = QStringLiteral("com.tavro.nuvaline.scheduler");
    fields.title = due ? QStringLiteral("⚠️ Callback Due: ") + name
                       : QStringLiteral("Upcoming Callback: ") + name;
    fields.body = body;
    fields.timestamp = call.scheduledAt();
    fields.isRead = !due;
    fields.category = QStringLiteral("calls");
    return PhoneNotificationModel(fields);
}

std::optional<PhoneNotificationModel> callRecordNotification(
    const QJsonObject &item, const QDateTime &now)
{
    const TypedField<QString> leadName = textField(item, u"lead_name");
    const TypedField<QString> leadPhone = textField(item, u"lead_phone");
    const TypedField<QString> disposition = textField(item, u"disposition");
    // A field that textField marks invalid rejects the row. Fields with no value fall back below
    // to "Contact", an empty phone and "pending".
    if (leadName.invalid || leadPhone.invalid || disposition.invalid)
        return std::nullopt;

    // The duration is shown as text and reads "0" when the row has none jsonText can read.
    const QString seconds = jsonText(item.value(u"duration_seconds")).value_or(QStringLiteral("0"));
    const std::optional<QString> initiatedAt = jsonText(item.value(u"initiated_at"));
    const std::optional<QDateTime> started
        = initiatedAt ? parseIsoDateTime(*initiatedAt) : std::nullopt;

    PhoneNotificationModel::Fields fields;
    fields.id = callRecordNotificationId(item);
    fields.appName = QStringLiteral("Cellular SIM Link");
    fields.packageName = QStringLiteral("com.android.dialer");
    fields.title
        = QStringLiteral("Call Record: ") + leadName.value.value_or(QStringLiteral("Contact"));
    fields.body = QStringLiteral("Dialed %1 • Status: %2 • Duration: %3s")
                      .arg(leadPhone.value.value_or(QString()),
                          keyWords(disposition.value.value_or(QStringLiteral("pending"))), seconds);
    // A missing or unparsable initiated_at places the entry at the time passed in.
    fields.timestamp = started.value_or(now);
    // Call records are history, so they arrive already read.
    fields.isRead = true;
    fields.category = QStringLiteral("calls");
    return PhoneNotificationModel(fields);
}

PhoneNotificationModel bluetoothLinkNotification(const QString &deviceName, const QDateTime &now)
{
    return linkNotification({ .id = QStringLiteral("hw_bt"),
        .appName = QStringLiteral("Bluetooth Gateway"),
        .packageName = QStringLiteral("com.android.bluetooth"),
        .title = QStringLiteral("Bluetooth Hands-Free HFP Active"),
        .body = QStringLiteral("Linked with %1. Voice routed to PC audio.").arg(deviceName),
        .timestamp = now });
}

PhoneNotificationModel usbLinkNotification(const QString &deviceName, const QDateTime &now)
{
    return linkNotification({ .id = QStringLiteral("hw_usb"),
        .appName = QStringLiteral("USB ADB Bridge"),
        .packageName = QStringLiteral("com.android.shell"),
        .title = QStringLiteral("High-Speed USB Cable Modem Linked"),
        .body = QStringLiteral("Direct hardware connection with %1. Zero latency calling.")
                    .arg(deviceName),
        .timestamp = now });
}

PhoneNotificationModel refusedChangeNotification(
    const QString &key, const QString &change, const QString &serverMessage, const QDateTime &now)
{
    // The id comes from the key alone, so a later refusal for the same key reuses the id. Numbers
    // in both the change and the server's message are masked.
    return PhoneNotificationModel({ .id = QStringLiteral("sync_") + key,
        .appName = QStringLiteral("CRM Sync"),
        .packageName = QStringLiteral("com.tavro.nuvaline.sync"),
        .title = QStringLiteral("Not saved: ") + LeadModel::maskNumbersInText(change),
        .body = LeadModel::maskNumbersInText(serverMessage),
        .timestamp = now,
        .isRead = false,
        .category = QStringLiteral("system") });
}

std::optional<QList<PhoneNotificationModel>> callRecordNotifications(
    const QList<QJsonObject> &historyItems, const QSet<QString> &dismissed, const QDateTime &now)
{
    QList<PhoneNotificationModel> entries;
    // Only the first kFeedCallRecordLimit rows are read. Dismissed rows still use up that limit,
    // so fewer entries than the limit may come back.
    for (const QJsonObject &item : historyItems.mid(0, kFeedCallRecordLimit)) {
        if (dismissed.contains(callRecordNotificationId(item)))
            continue;
        const std::optional<PhoneNotificationModel> entry = callRecordNotification(item, now);
        // One rejected row discards every entry built so far: the result is nothing rather than a
        // partial list.
        if (!entry)
            return std::nullopt;
        entries.append(*entry);
    }
    return entries;
}

QList<PhoneNotificationModel> assembleFeed(
    const FeedSources &sources, const QSet<QString> &dismissed, const QDateTime &now)
{
    QList<PhoneNotificationModel> feed;
    // Notices are added in reverse of their stored order.
    for (auto notice = sources.notices.crbegin(); notice != sources.notices.crend(); ++notice)
        feed.append(*notice);
    if (sources.usbPhone)
        feed.append(usbLinkNotification(*sources.usbPhone, now));
    if (sources.bluetoothPhone)
        feed.append(bluetoothLinkNotification(*sources.bluetoothPhone, now));
    for (const ScheduledCallModel &call : sources.callbacks)
        feed.append(callbackNotification(call));
    // The feed order is fixed: notices, then the USB link, the Bluetooth link, callbacks, and
    // finally call records.
    feed.append(sources.callRecordEntries);
    // Filtering after assembly also covers notices and link entries. The link ids "hw_bt" and
    // "hw_usb" never change, so one dismissal hides a link for as long as its id stays in the set.
    feed.removeIf(
        [&](const PhoneNotificationModel &entry) { return dismissed.contains(entry.id()); });
    return feed;
}

} // namespace tavro
