// The notification feed on any call history page (the input's JSON objects are both history items
// and scheduled calls): entries read as the rules write them, at most five call records, only the
// first five items looked at, no dismissed id ever shown, and the fixed display order.
#include "core/feeds/notification_feed.h"
#include "models/iso_date_time.h"
#include "models/json_fields.h"
#include "models_fuzz_support.h"

#include <QSet>

namespace {

using namespace Qt::StringLiterals;
using tavro::PhoneNotificationModel;

// True for a string, a JSON null, or a key the item lacks (QJsonObject::value gives undefined for
// a missing key); any number, bool, array or object fails.
bool isTextOrAbsent(const QJsonValue &value)
{
    return value.isString() || value.isNull() || value.isUndefined();
}

// The entry of one history item, written straight from the table of entries; empty when the
// item is not trusted.
std::optional<PhoneNotificationModel::Fields> expectedRecord(const QJsonObject &item)
{
    const QJsonValue name = item.value(u"lead_name");
    const QJsonValue phone = item.value(u"lead_phone");
    const QJsonValue disposition = item.value(u"disposition");
    // One of these fields of another JSON type makes the item untrusted, and the caller then
    // expects callRecordNotifications to refuse the whole list, not just skip the item.
    if (!isTextOrAbsent(name) || !isTextOrAbsent(phone) || !isTextOrAbsent(disposition))
        return std::nullopt;
    const QJsonValue started = item.value(u"initiated_at");
    // A start that is not a string, or does not parse, leaves no time, and the timestamp below
    // falls back to fuzz::now().
    const std::optional<QDateTime> at
        = started.isString() ? tavro::parseIsoDateTime(started.toString()) : std::nullopt;
    PhoneNotificationModel::Fields fields;
    // The id is "call_" followed by whatever jsonText reads from "id", or nothing when it reads
    // none.
    fields.id = u"call_"_s + tavro::jsonText(item.value(u"id")).value_or(QString());
    fields.appName = u"Cellular SIM Link"_s;
    fields.packageName = u"com.android.dialer"_s;
    // A missing or null name reads "Call Record: Contact".
    fields.title = u"Call Record: "_s + (name.isString() ? name.toString() : u"Contact"_s);
    // A null or missing phone gives an empty string here; the disposition is upper-cased
    // ("no_answer" becomes "NO_ANSWER", none becomes "PENDING"), and a missing duration reads
    // "Duration: 0s".
    fields.body = u"Dialed "_s + phone.toString() + u" • Status: "_s
        + (disposition.isString() ? disposition.toString() : u"pending"_s).toUpper()
        + u" • Duration: "_s + tavro::jsonText(item.value(u"duration_seconds")).value_or(u"0"_s)
        + u"s"_s;
    fields.timestamp = at.value_or(fuzz::now());
    fields.isRead = true;
    fields.category = u"calls"_s;
    return fields;
}

void checkCallback(const tavro::ScheduledCallModel &call, const PhoneNotificationModel &entry)
{
    // A callback counts as due when it is overdue or due now; due callbacks get the warning title
    // and stay unread.
    const bool due = call.isOverdue() || call.isDueNow();
    const QString name = call.lead() ? call.lead()->fullName() : u"Scheduled Contact"_s;
    // The time is written day first, so 5 March at 14:07 reads "05/03 14:07".
    QString body
        = call.title() + u" • Scheduled: "_s + call.scheduledAt().toString(u"dd/MM HH:mm"_s);
    // Notes go in parentheses only when present and not empty.
    if (call.notes() && !call.notes()->isEmpty())
        body += u" ("_s + *call.notes() + u')';
    fuzz::check(entry.id() == u"sched_"_s + QString::number(call.id()), "callback id");
    fuzz::check(
        entry.title() == (due ? u"⚠️ Callback Due: "_s : u"Upcoming Callback: "_s) + name,
        "callback title");
    fuzz::check(entry.body() == body, "callback body");
    fuzz::check(
        entry.isRead() == !due && entry.timestamp() == call.scheduledAt(), "callback state");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz::abortOnWarnings();
    QList<QJsonObject> items;
    // Records that are not objects are dropped, so the indices below count objects only.
    fuzz::forEachRecord(data, size, [&](const QJsonValue &item) {
        if (item.isObject())
            items.append(item.toObject());
    });

    // Every other record and every third callback dismissed; the links by the item count.
    QSet<QString> dismissed;
    QList<tavro::ScheduledCallModel> callbacks;
    // With four items, the call records of items 1 and 3 are dismissed, and item 2's callback too
    // if it decodes as a scheduled call.
    for (qsizetype i = 0; i < items.size(); ++i) {
        if (i % 2 == 1)
            dismissed.insert(tavro::callRecordNotificationId(items.at(i)));
        if (const auto call = tavro::ScheduledCallModel::fromJson(items.at(i), fuzz::now())) {
            callbacks.append(*call);
            if (i % 3 == 2)
                dismissed.insert(tavro::callbackNotificationId(*call));
        }
    }
    // For example one, four or seven items dismiss "hw_bt"; two, seven or twelve dismiss "hw_usb".
    if (items.size() % 3 == 1)
        dismissed.insert(u"hw_bt"_s);
    if (items.size() % 5 == 2)
        dismissed.insert(u"hw_usb"_s);

    // Starts as an empty list, not as nullopt; resetting it means a refusal is expected.
    std::optional<QList<PhoneNotificationModel::Fields>> expected
        = QList<PhoneNotificationModel::Fields> {};
    // A dismissed item is skipped before its fields are judged, so a bad item that is dismissed
    // causes no refusal.
    for (const QJsonObject &item : items.mid(0, tavro::kFeedCallRecordLimit)) {
        if (dismissed.contains(tavro::callRecordNotificationId(item)))
            continue;
        const auto fields = expectedRecord(item);
        if (!fields) {
            expected.reset();
            break;
        }
        expected->append(*fields);
    }

    const auto records = tavro::callRecordNotifications(items, dismissed, fuzz::now());
    fuzz::check(records.has_value() == expected.has_value(), "refused exactly for a bad item");
    QList<QJsonObject> withBadTail = items;
    // A numeric lead_name makes this extra item untrusted; once the list already fills the limit,
    // appending it must leave the result unchanged.
    withBadTail.append(QJsonObject { { u"lead_name"_s, 5 } });
    if (items.size() >= tavro::kFeedCallRecordLimit)
        fuzz::check(tavro::callRecordNotifications(withBadTail, dismissed, fuzz::now()) == records,
            "items after the fifth are not looked at");
    if (!records)
        return 0;
    fuzz::check(records->size() == expected->size(), "one entry per record shown");
    for (qsizetype i = 0; i < records->size(); ++i) {
        fuzz::check(records->at(i) == PhoneNotificationModel(expected->at(i)), "record entry");
        // Holds even for an item without a parseable start, because of the fallback to
        // fuzz::now().
        fuzz::check(records->at(i).timestamp().isValid(), "record time");
    }

    tavro::FeedSources sources;
    sources.callbacks = callbacks;
    sources.callRecordEntries = *records;
    // Odd item counts add a USB phone, named by the first item's lead_name or "Pixel 7" when that
    // is not a string; for Bluetooth an empty list also gives a default, so "Car Kit".
    if (items.size() % 2 == 1)
        sources.usbPhone = items.value(0).value(u"lead_name").toString(u"Pixel 7"_s);
    if (items.size() % 4 < 2)
        sources.bluetoothPhone = items.value(0).value(u"title").toString(u"Car Kit"_s);
    const QList<PhoneNotificationModel> feed = tavro::assembleFeed(sources, dismissed, fuzz::now());

    // `at` walks the feed in its fixed order: USB link, Bluetooth link, callbacks in input order,
    // then call records. feed.value gives a default entry past the end, so a missing entry fails
    // its id check.
    qsizetype at = 0;
    if (sources.usbPhone && !dismissed.contains(u"hw_usb"_s)) {
        fuzz::check(feed.value(at).id() == u"hw_usb"_s, "USB link first");
        fuzz::check(feed.value(at).body()
                == u"Direct hardware connection with "_s + *sources.usbPhone
                    + u". Zero latency calling."_s,
            "USB link names the phone");
        ++at;
    }
    if (sources.bluetoothPhone && !dismissed.contains(u"hw_bt"_s)) {
        fuzz::check(feed.value(at).id() == u"hw_bt"_s, "Bluetooth link next");
        fuzz::check(feed.value(at).body()
                == u"Linked with "_s + *sources.bluetoothPhone + u". Voice routed to PC audio."_s,
            "Bluetooth link names the phone");
        fuzz::check(!feed.value(at).isRead(), "a link is news");
        ++at;
    }
    for (const tavro::ScheduledCallModel &call : std::as_const(callbacks)) {
        if (dismissed.contains(tavro::callbackNotificationId(call)))
            continue;
        // Checked before feed.at reads the entry at `at`.
        fuzz::check(at < feed.size(), "every callback shown");
        checkCallback(call, feed.at(at++));
    }
    // Everything after the callbacks must be exactly the call records, in their order.
    fuzz::check(feed.mid(at) == *records, "call records last");
    for (const PhoneNotificationModel &entry : feed)
        fuzz::check(!dismissed.contains(entry.id()), "no dismissed entry");
    return 0;
}
