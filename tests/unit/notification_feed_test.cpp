// Entries of the notification feed and their order, without any network or detection.

#include "core/feeds/notification_feed.h"

#include <QJsonArray>
#include <QTest>

using namespace tavro;

namespace {

// Fixed reference instant in local time that every builder here receives as "now", so the split
// between due and upcoming callbacks and the fallback stamps of call records do not depend on when
// the test runs.
const QDateTime kNow(QDate(2024, 5, 1), QTime(12, 0), Qt::LocalTime);

// Decodes a callback fixture against kNow. It aborts the whole run instead of failing one row,
// because a fixture that does not decode is a mistake in the test and not a case under test.
ScheduledCallModel callback(const QJsonObject &json)
{
    const auto call = ScheduledCallModel::fromJson(json, kNow);
    if (!call)
        qFatal("scheduled call fixture did not decode");
    return *call;
}

// Builds a scheduled call minutesFromNow minutes away from kNow, written as a local time with no
// zone. For example, -40 gives "2024-05-01 11:20:00", which the overdue row expects back as "01/05
// 11:20".
QJsonObject callbackJson(qint64 id, int minutesFromNow)
{
    return QJsonObject { { "id", id }, { "title", "Demo" },
        { "scheduled_at", kNow.addSecs(minutesFromNow * 60).toString("yyyy-MM-dd HH:mm:ss") },
        { "lead", QJsonObject { { "id", 3 }, { "first_name", "Asha" }, { "last_name", "Rao" } } } };
}

// A complete call-history item that the rows below change one field at a time. Its UTC start time
// is expected back as 2024-04-30 10:15 UTC.
QJsonObject record(qint64 id)
{
    return QJsonObject { { "id", id }, { "lead_name", "Ravi" }, { "lead_phone", "+91 98765 43210" },
        { "disposition", "interested" }, { "duration_seconds", 42 },
        { "initiated_at", "2024-04-30T10:15:00Z" } };
}

// Reduces a feed to its ids so that order checks read as plain lists.
QStringList ids(const QList<PhoneNotificationModel> &feed)
{
    QStringList out;
    for (const auto &e : feed)
        out.append(e.id());
    return out;
}

} // namespace

class NotificationFeedTest : public QObject {
    Q_OBJECT

private slots:
    // The rows show where the due/upcoming split falls. At 40 minutes past and 10 minutes ahead, a
    // callback is an unread "Callback Due". At 60 minutes ahead and beyond, it is a read "Upcoming
    // Callback". So the cutoff lies between 10 and 60 minutes ahead of kNow.
    void callbackEntry_data()
    {
        QTest::addColumn<QJsonObject>("json");
        QTest::addColumn<QString>("id");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("body");
        QTest::addColumn<bool>("isRead");

        // Non-empty notes are added in parentheses after the scheduled time.
        QJsonObject overdue = callbackJson(11, -40);
        overdue["notes"] = "bring pricing";
        QTest::newRow("overdue with notes")
            << overdue << "sched_11"
            << "⚠️ Callback Due: Asha Rao"
            << "Demo • Scheduled: 01/05 11:20 (bring pricing)" << false;
        QTest::newRow("due soon") << callbackJson(12, 10) << "sched_12"
                                  << "⚠️ Callback Due: Asha Rao"
                                  << "Demo • Scheduled: 01/05 12:10" << false;
        QTest::newRow("future") << callbackJson(13, 24 * 60 + 5) << "sched_13"
                                << "Upcoming Callback: Asha Rao"
                                << "Demo • Scheduled: 02/05 12:05" << true;

        // With no lead and no title, the title falls back to "Scheduled Contact" and the body
        // starts with "Callback". Empty notes add no parentheses. A time with a "Z" suffix is
        // shown at its own clock reading (09:05) and is not converted to local time.
        QJsonObject noLead { { "id", 14 }, { "scheduled_at", "2024-05-03T09:05:00Z" },
            { "notes", "" } };
        QTest::newRow("no lead, default title, empty notes, UTC shown as held")
            << noLead << "sched_14"
            << "Upcoming Callback: Scheduled Contact"
            << "Callback • Scheduled: 03/05 09:05" << true;

        // A first name made only of digits is masked down to its first two and last two digits.
        // The ten digits "9876543210" become "98", six stars, then "10". With no last name,
        // nothing follows the mask.
        QJsonObject masked = callbackJson(15, 60);
        masked["lead"] = QJsonObject { { "first_name", "9876543210" } };
        QTest::newRow("number as name is masked") << masked << "sched_15"
                                                  << "Upcoming Callback: 98******10"
                                                  << "Demo • Scheduled: 01/05 13:00" << true;
    }
    // Every callback entry shares the same app, package and category. Its timestamp is the decoded
    // scheduled time, not kNow.
    void callbackEntry()
    {
        QFETCH(QJsonObject, json);
        QFETCH(QString, id);
        QFETCH(QString, title);
        QFETCH(QString, body);
        QFETCH(bool, isRead);
        const ScheduledCallModel call = callback(json);
        const PhoneNotificationModel entry = callbackNotification(call);
        QCOMPARE(entry.id(), id);
        QCOMPARE(entry.title(), title);
        QCOMPARE(entry.body(), body);
        QCOMPARE(entry.isRead(), isRead);
        QCOMPARE(entry.appName(), "Call Scheduler");
        QCOMPARE(entry.packageName(), "com.tavro.nuvaline.scheduler");
        QCOMPARE(entry.category(), "calls");
        QCOMPARE(entry.timestamp(), call.scheduledAt());
    }

    // Call-record rows show the body rules. The disposition is title-cased with underscores turned
    // into spaces, and is "Pending" when missing. A missing phone leaves two spaces after
    // "Dialed". A start time that cannot be read falls back to the now that was passed in.
    void callRecordEntry_data()
    {
        QTest::addColumn<QJsonObject>("item");
        QTest::addColumn<QString>("id");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("body");
        QTest::addColumn<QDateTime>("timestamp");

        const QDateTime started(QDate(2024, 4, 30), QTime(10, 15), Qt::UTC);
        QTest::newRow("complete") << record(7) << "call_7"
                                  << "Call Record: Ravi"
                                  << "Dialed +91 98765 43210 • Status: Interested • Duration: 42s"
                                  << started;
        // A record with only an id still builds: the name becomes "Contact", the duration becomes
        // 0s and the timestamp becomes kNow.
        QTest::newRow("pending, no duration, no name, no phone, no time")
            << QJsonObject { { "id", 8 } } << "call_8"
            << "Call Record: Contact"
            << "Dialed  • Status: Pending • Duration: 0s" << kNow;

        // Null text fields are treated as absent, not as malformed. A duration sent as the text
        // "17" is still shown as 17s, and an unreadable start time falls back to kNow.
        QJsonObject nulls { { "id", 9 }, { "lead_name", QJsonValue::Null },
            { "lead_phone", QJsonValue::Null }, { "disposition", QJsonValue::Null },
            { "duration_seconds", "17" }, { "initiated_at", "yesterday" } };
        QTest::newRow("nulls count as absent, duration as sent")
            << nulls << "call_9"
            << "Call Record: Contact"
            << "Dialed  • Status: Pending • Duration: 17s" << kNow;

        // A text id is used as it stands in "call_A-17". A number in initiated_at is not taken as
        // a time, so the stamp is kNow.
        QJsonObject textId = record(0);
        textId["id"] = "A-17";
        textId["disposition"] = "callback_requested";
        textId["initiated_at"] = 12345;
        QTest::newRow("text id, number as start time")
            << textId << "call_A-17"
            << "Call Record: Ravi"
            << "Dialed +91 98765 43210 • Status: Callback Requested • Duration: 42s" << kNow;
    }
    // Every row here is well formed, so the builder must return an entry. Call records are always
    // marked read, unlike callbacks.
    void callRecordEntry()
    {
        QFETCH(QJsonObject, item);
        QFETCH(QString, id);
        QFETCH(QString, title);
        QFETCH(QString, body);
        QFETCH(QDateTime, timestamp);
        const auto entry = callRecordNotification(item, kNow);
        QVERIFY(entry);
        QCOMPARE(entry->id(), id);
        QCOMPARE(entry->title(), title);
        QCOMPARE(entry->body(), body);
        QCOMPARE(entry->timestamp(), timestamp);
        QCOMPARE(entry->appName(), "Cellular SIM Link");
        QCOMPARE(entry->packageName(), "com.android.dialer");
        QVERIFY(entry->isRead());
        QCOMPARE(entry->category(), "calls");
    }

    // Each row puts a wrong-typed value in a text field. These count as malformed, unlike nulls,
    // or a duration sent as text.
    void malformedCallRecord_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QJsonValue>("value");
        QTest::newRow("name as number") << "lead_name" << QJsonValue(42);
        QTest::newRow("phone as number") << "lead_phone" << QJsonValue(9876543210.0);
        QTest::newRow("phone as boolean") << "lead_phone" << QJsonValue(false);
        QTest::newRow("disposition as object") << "disposition" << QJsonValue(QJsonObject {});
        QTest::newRow("disposition as list") << "disposition" << QJsonValue(QJsonArray { "busy" });
    }
    // One malformed item fails the single builder, and it also fails the list builder as a whole;
    // the item is not just skipped.
    void malformedCallRecord()
    {
        QFETCH(QString, key);
        QFETCH(QJsonValue, value);
        QJsonObject bad = record(3);
        bad[key] = value;
        QVERIFY(!callRecordNotification(bad, kNow));
        QVERIFY(!callRecordNotifications({ record(1), bad }, {}, kNow));
        // A dismissed item is not looked at, and neither is one past the fifth.
        QVERIFY(callRecordNotifications({ record(1), bad }, { "call_3" }, kNow));
        // The bad item is sixth here, so it lies beyond the five that are read and the list still
        // builds.
        QVERIFY(callRecordNotifications(
            { record(1), record(2), record(4), record(5), record(6), bad }, {}, kNow));
    }

    // Of eight records with call_2 dismissed, only the first five are read. The dismissed one is
    // dropped inside that window, which leaves four entries.
    void atMostFiveCallRecords()
    {
        QList<QJsonObject> items;
        for (int i = 1; i <= 8; ++i)
            items.append(record(i));
        const auto entries = callRecordNotifications(items, { "call_2" }, kNow);
        QVERIFY(entries);
        // The dismissed one leaves a gap; it is not filled from further down the page.
        QCOMPARE(ids(*entries), QStringList({ "call_1", "call_3", "call_4", "call_5" }));
    }

    // Link entries have fixed ids, so there is at most one of each. They are unread, in the
    // "system" category, and stamped with the now passed in.
    void linkEntries()
    {
        const auto bt = bluetoothLinkNotification("Pixel 7", kNow);
        QCOMPARE(bt.id(), "hw_bt");
        QCOMPARE(bt.appName(), "Bluetooth Gateway");
        QCOMPARE(bt.packageName(), "com.android.bluetooth");
        QCOMPARE(bt.title(), "Bluetooth Hands-Free HFP Active");
        QCOMPARE(bt.body(), "Linked with Pixel 7. Voice routed to PC audio.");
        QCOMPARE(bt.timestamp(), kNow);
        QVERIFY(!bt.isRead());
        QCOMPARE(bt.category(), "system");

        const auto usb = usbLinkNotification("SM_G991B", kNow);
        QCOMPARE(usb.id(), "hw_usb");
        QCOMPARE(usb.appName(), "USB ADB Bridge");
        QCOMPARE(usb.packageName(), "com.android.shell");
        QCOMPARE(usb.title(), "High-Speed USB Cable Modem Linked");
        QCOMPARE(usb.body(), "Direct hardware connection with SM_G991B. Zero latency calling.");
        QVERIFY(!usb.isRead());
        QCOMPARE(usb.category(), "system");
    }

    // Expected order is the USB link, then the Bluetooth link, then callbacks in source order,
    // then call records. Unread counts are the links plus the due callback sched_1: 2 + 1 = 3 with
    // both links, and 1 without them. Dismissing hw_bt and sched_1 leaves only hw_usb unread.
    void feedOrder_data()
    {
        QTest::addColumn<bool>("usb");
        QTest::addColumn<bool>("bluetooth");
        QTest::addColumn<QStringList>("dismissed");
        QTest::addColumn<QStringList>("expected");
        QTest::addColumn<int>("unread");
        QTest::newRow("both links, due and future callbacks")
            << true << true << QStringList()
            << QStringList({ "hw_usb", "hw_bt", "sched_1", "sched_2", "call_5", "call_6" }) << 3;
        QTest::newRow("no links") << false << false << QStringList()
                                  << QStringList({ "sched_1", "sched_2", "call_5", "call_6" }) << 1;
        QTest::newRow("dismissed link and callback")
            << true << true << QStringList({ "hw_bt", "sched_1" })
            << QStringList({ "hw_usb", "sched_2", "call_5", "call_6" }) << 1;
        QTest::newRow("everything dismissed")
            << true << true
            << QStringList({ "hw_usb", "hw_bt", "sched_1", "sched_2", "call_5", "call_6" })
            << QStringList() << 0;
    }
    // sched_1 is 5 minutes overdue and sched_2 is 10 hours ahead. The records are built with no
    // dismissals, so the last row shows that assembleFeed applies the dismissed set to call
    // records as well as to links and callbacks.
    void feedOrder()
    {
        QFETCH(bool, usb);
        QFETCH(bool, bluetooth);
        QFETCH(QStringList, dismissed);
        QFETCH(QStringList, expected);
        QFETCH(int, unread);
        FeedSources sources;
        sources.callbacks = { callback(callbackJson(1, -5)), callback(callbackJson(2, 600)) };
        // Both records are well formed, so the list builder's result can be dereferenced directly.
        sources.callRecordEntries = *callRecordNotifications({ record(5), record(6) }, {}, kNow);
        if (usb)
            sources.usbPhone = QStringLiteral("Galaxy");
        if (bluetooth)
            sources.bluetoothPhone = QStringLiteral("Test Android Phone");
        const QSet<QString> dismissedSet(dismissed.begin(), dismissed.end());
        const auto feed = assembleFeed(sources, dismissedSet, kNow);
        QCOMPARE(ids(feed), expected);
        QCOMPARE(std::count_if(feed.begin(), feed.end(), [](const auto &e) { return !e.isRead(); }),
            unread);
    }

    // A name and a phone of 2^20 characters each pass into the body whole. The body must come out
    // longer than either one, so nothing is cut short.
    void hugeTexts()
    {
        QJsonObject big = record(1);
        big["lead_name"] = QString(1 << 20, u'n');
        big["lead_phone"] = QString(1 << 20, u'9');
        const auto entry = callRecordNotification(big, kNow);
        QVERIFY(entry);
        QVERIFY(entry->body().size() > (1 << 20));
    }
};

QTEST_GUILESS_MAIN(NotificationFeedTest)
#include "notification_feed_test.moc"
