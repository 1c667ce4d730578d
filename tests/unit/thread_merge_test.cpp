// Merge of SMS history, leads and local sends into conversation threads, without any network.

#include "core/feeds/thread_merge.h"

#include <QJsonArray>
#include <QSet>
#include <QTest>

using namespace tavro;

namespace {

// Every row and lead is timed as an offset from this fixed UTC instant, so merges are repeatable,
// and a lead thread is stamped with the "now" passed to the merge, which is kNow by default
// (checked at 299).
const QDateTime kNow(QDate(2024, 5, 1), QTime(12, 0), Qt::UTC);

// Keeps milliseconds in the ISO text so that offsets such as 14999 ms survive the JSON round trip;
// whole-second text would blur the 15 s window boundaries tested below.
QString iso(const QDateTime &t)
{
    return t.toUTC().toString(Qt::ISODateWithMs);
}

// Builds a history row as the server sends it. A positive secondsBeforeNow means earlier: row(1,
// "555", "hi", 60) is stamped 11:59:00.000Z. Thread id defaults to 7 and the name to "Ravi".
QJsonObject row(qint64 id, const QString &phone, const QString &body, int secondsBeforeNow,
    qint64 threadId = 7, const QString &name = QStringLiteral("Ravi"))
{
    return QJsonObject { { "id", id }, { "contact_name", name }, { "phone_number", phone },
        { "body", body }, { "timestamp", iso(kNow.addSecs(-secondsBeforeNow)) },
        { "thread_id", threadId } };
}

// Every lead gets last name "Shah", which shows up in the merged contact name (see "98******10
// Shah" at 406).
LeadModel lead(qint64 id, const QString &first, const QString &phone,
    std::optional<QString> company = std::nullopt, const QString &status = QStringLiteral("new"),
    qint64 score = 50)
{
    return LeadModel(id, first, phone, status, score,
        { .lastName = QStringLiteral("Shah"), .company = company });
}

// Builds a thread already on screen. Last message and timestamp are taken from the final message
// only when there is one; an empty list leaves them at their defaults. The default name "Old Name"
// is what 625 expects to survive a join.
ConversationThread threadWith(qint64 id, const QString &phone, const QList<MessageModel> &messages,
    const QString &name = QStringLiteral("Old Name"))
{
    ConversationThread::Fields f;
    f.id = id;
    f.contactName = name;
    f.phoneNumber = phone;
    f.messages = messages;
    if (!messages.isEmpty()) {
        f.lastMessage = messages.constLast().body();
        f.lastTimestamp = messages.constLast().timestamp();
    }
    return ConversationThread(f);
}

// Mirrors a send made on this device: the id is the send time in milliseconds since the epoch, and
// the message is outgoing and "queued". This is the same id scheme that 606 checks for
// withOutgoingMessage.
MessageModel localMessage(const QString &phone, const QString &body, const QDateTime &at)
{
    MessageModel::Fields f;
    f.id = at.toMSecsSinceEpoch();
    f.phoneNumber = phone;
    f.body = body;
    f.timestamp = at;
    f.isOutgoing = true;
    f.status = QStringLiteral("queued");
    return MessageModel(f);
}

// Unwraps the optional result for tests that feed valid input. qFatal aborts the whole test
// binary, so tests that expect a refusal call mergeConversations directly (470).
QList<ConversationThread> merged(const QList<ConversationThread> &current,
    const QList<QJsonObject> &history, const QList<LeadModel> &leads, const QDateTime &now = kNow)
{
    const auto out = mergeConversations(current, history, leads, now);
    if (!out)
        qFatal("merge unexpectedly refused its input");
    return *out;
}

// Phone numbers in thread order, so a single comparison checks both the set of threads and how
// they are sorted.
QStringList phones(const QList<ConversationThread> &threads)
{
    QStringList out;
    for (const auto &t : threads)
        out.append(t.phoneNumber());
    return out;
}

} // namespace

class ThreadMergeTest : public QObject {
    Q_OBJECT

private slots:
    // Only ASCII digits make up the key. "٩٨٧ 12" keeps just "12", and text without ASCII digits,
    // such as SELF_DEVICE, gives an empty key.
    void digitsKey_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("key");
        QTest::newRow("international") << "+91 98765 43210"
                                       << "919876543210";
        QTest::newRow("local") << "9876543210"
                               << "9876543210";
        QTest::newRow("punctuation") << "(022) 555-0101"
                                     << "0225550101";
        QTest::newRow("self device") << "SELF_DEVICE"
                                     << "";
        QTest::newRow("letters only") << "abc-def"
                                      << "";
        QTest::newRow("empty") << ""
                               << "";
        QTest::newRow("other scripts' digits do not count") << "٩٨٧ 12"
                                                            << "12";
    }
    void digitsKey()
    {
        QFETCH(QString, text);
        QFETCH(QString, key);
        QCOMPARE(phoneDigitsKey(text), key);
    }

    // Two messages are the same when their ids are equal, whatever their body or time. Otherwise
    // they must have equal bodies less than 15000 ms apart in either direction, so 14999 ms
    // matches and 15000 ms does not.
    void sameMessage_data()
    {
        QTest::addColumn<qint64>("idA");
        QTest::addColumn<qint64>("idB");
        QTest::addColumn<QString>("bodyB");
        QTest::addColumn<qint64>("apartMs");
        QTest::addColumn<bool>("same");
        QTest::newRow("equal id, other body, far apart")
            << 5LL << 5LL << "other" << 3600000LL << true;
        QTest::newRow("equal body 10 s apart") << 5LL << 6LL << "hi" << 10000LL << true;
        QTest::newRow("14.999 s apart") << 5LL << 6LL << "hi" << 14999LL << true;
        QTest::newRow("15 s apart") << 5LL << 6LL << "hi" << 15000LL << false;
        QTest::newRow("14.999 s earlier") << 5LL << 6LL << "hi" << -14999LL << true;
        QTest::newRow("15 s earlier") << 5LL << 6LL << "hi" << -15000LL << false;
        QTest::newRow("other body, same time") << 5LL << 6LL << "bye" << 0LL << false;
    }
    void sameMessage()
    {
        QFETCH(qint64, idA);
        QFETCH(qint64, idB);
        QFETCH(QString, bodyB);
        QFETCH(qint64, apartMs);
        QFETCH(bool, same);
        MessageModel::Fields a;
        a.id = idA;
        a.body = QStringLiteral("hi");
        a.timestamp = kNow;
        // b starts as a copy of a, so only id, body and time can differ between the two messages.
        MessageModel::Fields b = a;
        b.id = idB;
        b.body = bodyB;
        b.timestamp = kNow.addMSecs(apartMs);
        QCOMPARE(isSameMessage(MessageModel(a), MessageModel(b)), same);
    }

    // A non-empty company gives "company • Status: …", with the status spelled out: "in_progress"
    // becomes "In Progress" and "dnc" becomes "DNC". A missing or empty company shows the priority
    // instead, and only a score from 0 to 100 is printed. The "%2 Ltd" row checks that a
    // placeholder in the company name comes out literally.
    void leadPreview_data()
    {
        QTest::addColumn<QVariant>("company");
        QTest::addColumn<QString>("status");
        QTest::addColumn<qint64>("score");
        QTest::addColumn<QString>("preview");
        QTest::newRow("company") << QVariant("Acme") << "in_progress" << 50LL
                                 << "Acme • Status: In Progress";
        QTest::newRow("no company")
            << QVariant() << "new" << 72LL << "Assigned CRM Lead • Priority: 72";
        QTest::newRow("empty company")
            << QVariant("") << "new" << 50LL << "Assigned CRM Lead • Priority: 50";
        QTest::newRow("placeholder-like company")
            << QVariant("%2 Ltd") << "dnc" << 50LL << "%2 Ltd • Status: DNC";
        // A score no lead can have is not shown as if it were one.
        QTest::newRow("negative score")
            << QVariant() << "new" << -2147483649LL << "Assigned CRM Lead • Priority: unknown";
        QTest::newRow("score past 100")
            << QVariant() << "new" << 4547LL << "Assigned CRM Lead • Priority: unknown";
        QTest::newRow("score 0") << QVariant() << "new" << 0LL << "Assigned CRM Lead • Priority: 0";
        QTest::newRow("score 100")
            << QVariant() << "new" << 100LL << "Assigned CRM Lead • Priority: 100";
    }
    void leadPreview()
    {
        QFETCH(QVariant, company);
        QFETCH(QString, status);
        QFETCH(qint64, score);
        QFETCH(QString, preview);
        // An invalid QVariant becomes no company, while QVariant("") becomes an empty one; the "no
        // company" and "empty company" rows rely on this difference.
        const std::optional<QString> c
            = company.isValid() ? std::optional(company.toString()) : std::nullopt;
        QCOMPARE(leadThreadPreview(lead(1, "A", "1", c, status, score)), preview);
    }

    // "+91 98765 43210" reduces to 919876543210 and "9876543210" stays as it is. The keys differ,
    // so no join happens. The lead thread takes the lead's id 3 and has no messages, and the
    // history thread takes the row's thread_id 7.
    void historyAndLeadWithDifferentKeysStayApart()
    {
        const auto threads = merged(
            {}, { row(1, "+91 98765 43210", "hello", 60) }, { lead(3, "Asha", "9876543210") });
        QCOMPARE(threads.size(), 2);
        // The lead thread is stamped "now", so it sorts above the message thread.
        QCOMPARE(phones(threads), QStringList({ "9876543210", "+91 98765 43210" }));
        QCOMPARE(threads[0].id(), 3);
        QCOMPARE(threads[0].lastTimestamp(), kNow);
        QCOMPARE(threads[0].messages().size(), 0);
        QCOMPARE(threads[1].id(), 7);
    }

    void historyThreadTakesFirstMessageFields()
    {
        // The surrounding spaces must be trimmed from the thread's phone. With thread_id removed,
        // the thread id falls back to the first message's id 1. The second row's digits match the
        // first row's, so both rows land in one thread.
        QJsonObject first = row(1, "  +44 20 7946 0958 ", "first", 120);
        first.remove("thread_id");
        const auto threads = merged({}, { first, row(2, "442079460958", "second", 60, 9, "") }, {});
        QCOMPARE(threads.size(), 1);
        const ConversationThread &t = threads[0];
        QCOMPARE(t.id(), 1); // the first message's default thread id
        QCOMPARE(t.phoneNumber(), "+44 20 7946 0958");
        QCOMPARE(t.contactName(), "Ravi"); // an empty name on a later message keeps the old one
        QCOMPARE(t.lastMessage(), "second");
        QCOMPARE(t.messages().size(), 2);
        QCOMPARE(t.unreadCount(), 0);
    }

    void sameBodyWithinWindowReplacesEarlierRow()
    {
        // Both rows say "ok" and are 30 s and 20 s before now, only 10 s apart. They count as one
        // message, and the later row, id 2, is the one kept.
        const auto threads
            = merged({}, { row(1, "555123", "ok", 30), row(2, "555123", "ok", 20) }, {});
        QCOMPARE(threads.size(), 1);
        QCOMPARE(threads[0].messages().size(), 1);
        QCOMPARE(threads[0].messages()[0].id(), 2);
    }

    // Each row matches its own id before a body within the window, so a thread of repeated
    // replies settles after the second load instead of gaining a copy at every poll.
    void repeatedLoadsKeepOneCopyOfEachMessage()
    {
        // The three "ok" rows sit 10 s apart, with rows 1 and 3 20 s apart. The first load
        // collapses them to one message. From the second load onward the ids must stay {2, 3}.
        const QList<QJsonObject> history { row(1, "555123", "ok", 40), row(2, "555123", "ok", 30),
            row(3, "555123", "ok", 20) };
        QList<ConversationThread> threads = merged({}, history, {});
        QCOMPARE(threads.size(), 1);
        QCOMPARE(threads[0].messages().size(), 1);
        QList<qint64> settled;
        for (int load = 2; load <= 5; ++load) {
            threads = merged(threads, history, {});
            QCOMPARE(threads.size(), 1);
            QList<qint64> ids;
            for (const MessageModel &m : threads[0].messages())
                ids.append(m.id());
            // Equal set and list sizes mean that no id appears twice in the thread.
            QCOMPARE(QSet<qint64>(ids.begin(), ids.end()).size(), ids.size());
            // The second load fixes the reference list, and loads 3 to 5 must reproduce it
            // exactly.
            if (load == 2)
                settled = ids;
            QCOMPARE(ids, settled);
        }
        QCOMPARE(settled, (QList<qint64> { 2, 3 }));
    }

    // A local send is met by a server copy of the same text at an offset in milliseconds. Inside
    // 15 s the server copy replaces the local one. The row carries no status, so "delivered" is
    // the status the merge gives that server row, while "queued" marks the surviving local copy.
    // At +15 s the local copy stays first; at −40 s the older server copy sorts first.
    void serverCopyOfLocalSend_data()
    {
        QTest::addColumn<int>("serverOffsetMs");
        QTest::addColumn<int>("messages");
        QTest::addColumn<QString>("firstStatus");
        QTest::newRow("copy 14 s later replaces") << 14999 << 1 << "delivered";
        QTest::newRow("copy 14 s earlier replaces") << -14999 << 1 << "delivered";
        QTest::newRow("copy 15 s later kept apart") << 15000 << 2 << "queued";
        QTest::newRow("copy 40 s earlier kept apart") << -40000 << 2 << "delivered";
    }
    void serverCopyOfLocalSend()
    {
        QFETCH(int, serverOffsetMs);
        QFETCH(int, messages);
        QFETCH(QString, firstStatus);
        // The local send is stamped 100 s before now, so an offset of −40 s still falls before
        // kNow.
        const QDateTime sentAt = kNow.addSecs(-100);
        const auto current
            = QList { threadWith(4, "98765", { localMessage("98765", "see you", sentAt) }) };
        // The copy is built at kNow and its timestamp is then overwritten, so the offset is
        // measured from sentAt rather than from now.
        QJsonObject copy = row(900, "98765", "see you", 0);
        copy["timestamp"] = iso(sentAt.addMSecs(serverOffsetMs));
        const auto threads = merged(current, { copy }, {});
        QCOMPARE(threads.size(), 1);
        // The existing thread keeps its id 4 rather than taking the row's default thread_id 7.
        QCOMPARE(threads[0].id(), 4);
        QCOMPARE(threads[0].messages().size(), messages);
        // Oldest first after the merge.
        QCOMPARE(threads[0].messages()[0].status(), firstStatus);
        // Only with two messages can order be checked. The older one comes first, and the thread's
        // last timestamp is the newer one's.
        if (messages == 2) {
            const auto ms = threads[0].messages();
            QVERIFY(ms[0].timestamp() <= ms[1].timestamp());
            QCOMPARE(threads[0].lastTimestamp(), ms[1].timestamp());
        }
    }

    // Thread "111" has its newest message 5 s before now and "222" 10 s before, so "111" leads.
    // Within "111" the bodies order by time: a (500 s), b (50 s), c (5 s).
    void messagesSortOldestFirstAndThreadsNewestFirst()
    {
        const auto threads = merged({},
            { row(1, "111", "b", 50), row(2, "111", "a", 500), row(3, "222", "z", 10),
                row(4, "111", "c", 5) },
            {});
        QCOMPARE(phones(threads), QStringList({ "111", "222" }));
        QStringList bodies;
        for (const auto &m : threads[0].messages())
            bodies.append(m.body());
        QCOMPARE(bodies, QStringList({ "a", "b", "c" }));
        QCOMPARE(threads[0].lastMessage(), "c");
    }

    // "+1 555 0100" and the lead's "15550100" share the key 15550100, so they make one thread. The
    // thread id 12 and the message come from history. The name comes from the lead, first and last
    // name together, with the digits in the first name masked, and the phone becomes the lead's.
    void leadRenamesExistingThreadAndKeepsItsHistory()
    {
        const auto history = QList { row(1, "+1 555 0100", "hi", 60, 12) };
        const auto threads = merged({}, history, { lead(30, "9876543210", "15550100", "Acme") });
        QCOMPARE(threads.size(), 1);
        const ConversationThread &t = threads[0];
        QCOMPARE(t.id(), 12);
        QCOMPARE(t.contactName(), "98******10 Shah"); // numbers in names are masked
        QCOMPARE(t.phoneNumber(), "15550100");
        QCOMPARE(t.lastMessage(), "hi");
        QCOMPARE(t.messages().size(), 1);
    }

    // The lead's phone is trimmed. Merging an hour later keeps the first stamp kNow while still
    // adopting the lead's newer phone text.
    void leadThreadKeepsItsFirstStamp()
    {
        const auto first = merged({}, {}, { lead(5, "Asha", " 555 7777 ") });
        QCOMPARE(first[0].phoneNumber(), "555 7777");
        const auto later = merged(first, {}, { lead(5, "Asha", "5557777") }, kNow.addSecs(3600));
        QCOMPARE(later.size(), 1);
        QCOMPARE(later[0].lastTimestamp(), kNow);
        QCOMPARE(later[0].phoneNumber(), "5557777");
    }

    // Threads whose phone has no digits are dropped even when they hold local pushes. Thread 3 is
    // absent from both history and leads, yet it is kept with its queued message untouched.
    void loadDropsThreadsWithoutDigitsAndKeepsVanishedNumbers()
    {
        const auto current = QList { threadWith(1, "SELF_DEVICE",
                                         { localMessage("SELF_DEVICE", "📎 a.pdf", kNow) }),
            threadWith(2, "SELF_DEVICE", { localMessage("SELF_DEVICE", "📎 b.pdf", kNow) }),
            threadWith(3, "4445555", { localMessage("4445555", "gone", kNow.addSecs(-9)) }) };
        const auto threads = merged(current, {}, {});
        QCOMPARE(phones(threads), QStringList({ "4445555" }));
        QCOMPARE(threads[0].messages()[0].status(), "queued");
    }

    // Each row here lacks a usable phone: missing, null, blank, letters only, or not a string. The
    // merge skips such a row instead of refusing the whole merge. The lead "xyz" has no digits
    // either, so only "777" remains.
    void rowsWithoutUsableNumberAreSkipped_data()
    {
        QTest::addColumn<QJsonValue>("phone");
        QTest::newRow("missing") << QJsonValue(QJsonValue::Undefined);
        QTest::newRow("null") << QJsonValue(QJsonValue::Null);
        QTest::newRow("letters only") << QJsonValue("call me");
        QTest::newRow("blank") << QJsonValue("   ");
        QTest::newRow("boolean") << QJsonValue(true);
    }
    void rowsWithoutUsableNumberAreSkipped()
    {
        QFETCH(QJsonValue, phone);
        // Even a row that would not decode is skipped before it is read.
        QJsonObject bad { { "id", "not a number" }, { "body", "x" } };
        if (!phone.isUndefined())
            bad["phone_number"] = phone;
        const auto threads = merged({}, { bad, row(2, "777", "fine", 1) }, { lead(1, "A", "xyz") });
        QCOMPARE(phones(threads), QStringList({ "777" }));
    }

    // Every row below has a usable phone but a field of the wrong type, and the whole merge
    // returns no result. A phone given as a JSON number lands here, while a boolean phone is
    // skipped at 440.
    void undecodableRowAbandonsTheMerge_data()
    {
        QTest::addColumn<QJsonObject>("bad");
        QTest::newRow("id as text") << QJsonObject { { "id", "12" }, { "phone_number", "555" } };
        QTest::newRow("number as a JSON number")
            << QJsonObject { { "id", 1 }, { "phone_number", 5551234 } };
        QTest::newRow("body as object")
            << QJsonObject { { "phone_number", "555" }, { "body", QJsonObject { { "a", 1 } } } };
        QTest::newRow("thread id fractional")
            << QJsonObject { { "phone_number", "555" }, { "thread_id", 1.5 } };
        QTest::newRow("channel as array")
            << QJsonObject { { "phone_number", "555" }, { "channel", QJsonArray { "sms" } } };
    }
    void undecodableRowAbandonsTheMerge()
    {
        QFETCH(QJsonObject, bad);
        // The valid current thread and valid first row show that one bad row refuses the whole
        // merge rather than just itself.
        const auto current = QList { threadWith(1, "999", { localMessage("999", "keep", kNow) }) };
        QVERIFY(!mergeConversations(current, { row(1, "555", "ok", 5), bad }, {}, kNow));
    }

    // A 2 MiB body and a phone of 100000 dashes before "12345" still reduce to the key 12345, so
    // both rows and the lead share one thread. The last message must keep its full length.
    void hugeTextsMerge()
    {
        const QString body(2 * 1024 * 1024, u'x');
        const QString phone = QString(100000, u'-') + "12345";
        const auto threads = merged({}, { row(1, phone, body, 3), row(2, "12345", body, 1) },
            { lead(1, QString(50000, u'n'), phone) });
        QCOMPARE(threads.size(), 1);
        QCOMPARE(threads[0].messages().size(), 1); // same body 2 s apart
        QCOMPARE(threads[0].lastMessage().size(), body.size());
    }

    // An unread count of 4 on the incoming thread must come out as 0 after the merge.
    void unreadCountsAreZeroAfterAMerge()
    {
        ConversationThread::Fields f;
        f.id = 1;
        f.phoneNumber = "123";
        f.unreadCount = 4;
        const auto threads = merged({ ConversationThread(f) }, { row(1, "123", "x", 1) }, {});
        QCOMPARE(threads[0].unreadCount(), 0);
    }

    // Body and phone are trimmed, and an attachment is reduced to the name after its last "/" or
    // "\". An attachment moves "sms" to "whatsapp_business", and an empty body then becomes "📎 "
    // plus the name. A "file" send without a number goes to SELF_DEVICE. A send is refused when it
    // has neither text nor attachment, or when it lacks a number on a channel other than "file".
    void prepareSend_data()
    {
        QTest::addColumn<QString>("body");
        QTest::addColumn<QString>("phone");
        QTest::addColumn<QString>("channel");
        QTest::addColumn<QVariant>("attachment");
        QTest::addColumn<bool>("accepted");
        QTest::addColumn<QString>("outPhone");
        QTest::addColumn<QString>("outText");
        QTest::addColumn<QString>("outChannel");
        QTest::addColumn<QVariant>("outAttachment");
        // An invalid QVariant stands for "no attachment", both as input and as the expected
        // attachment name.
        const QVariant none;
        QTest::newRow("plain sms") << " Hello "
                                   << " 98765 "
                                   << "sms" << none << true << "98765"
                                   << "Hello"
                                   << "sms" << none;
        QTest::newRow("attachment moves sms to whatsapp")
            << ""
            << "987"
            << "sms" << QVariant("C:\\Users\\a\\brochure.pdf") << true << "987"
            << "📎 brochure.pdf"
            << "whatsapp_business" << QVariant("brochure.pdf");
        QTest::newRow("attachment keeps body and other channel")
            << "Body"
            << "987"
            << "whatsapp_business" << QVariant("/a/b.png") << true << "987"
            << "Body"
            << "whatsapp_business" << QVariant("b.png");
        QTest::newRow("mixed separators")
            << "x"
            << "987"
            << "file" << QVariant("dir\\sub/file.txt") << true << "987"
            << "x"
            << "file" << QVariant("file.txt");
        QTest::newRow("blank attachment path is none") << "hi"
                                                       << "987"
                                                       << "sms" << QVariant("   ") << true << "987"
                                                       << "hi"
                                                       << "sms" << none;
        QTest::newRow("file push without number goes to own phone")
            << ""
            << ""
            << "file" << QVariant("/tmp/x/report.pdf") << true << "SELF_DEVICE"
            << "📎 report.pdf"
            << "file" << QVariant("report.pdf");
        QTest::newRow("file note without number") << "note"
                                                  << " "
                                                  << "file" << none << true << "SELF_DEVICE"
                                                  << "note"
                                                  << "file" << none;
        QTest::newRow("blank body, no attachment") << "  "
                                                   << "987"
                                                   << "sms" << none << false << ""
                                                   << ""
                                                   << "" << none;
        QTest::newRow("no number for sms") << "hi"
                                           << ""
                                           << "sms" << none << false << ""
                                           << ""
                                           << "" << none;
        QTest::newRow("no number even with attachment")
            << "hi"
            << "  "
            << "sms" << QVariant("/a/b.png") << false << ""
            << ""
            << "" << none;
        QTest::newRow("empty file push") << ""
                                         << ""
                                         << "file" << none << false << ""
                                         << ""
                                         << "" << none;
    }
    void prepareSend()
    {
        QFETCH(QString, body);
        QFETCH(QString, phone);
        QFETCH(QString, channel);
        QFETCH(QVariant, attachment);
        QFETCH(bool, accepted);
        const std::optional<QString> path
            = attachment.isValid() ? std::optional(attachment.toString()) : std::nullopt;
        const auto prepared = tavro::prepareSend(body, phone, channel, path);
        QCOMPARE(prepared.has_value(), accepted);
        // Rejected rows carry placeholder expectations that are never fetched.
        if (!accepted)
            return;
        QFETCH(QString, outPhone);
        QFETCH(QString, outText);
        QFETCH(QString, outChannel);
        QFETCH(QVariant, outAttachment);
        QCOMPARE(prepared->phone, outPhone);
        QCOMPARE(prepared->text, outText);
        QCOMPARE(prepared->channel, outChannel);
        QCOMPARE(prepared->attachmentName.has_value(), outAttachment.isValid());
        if (outAttachment.isValid())
            QCOMPARE(*prepared->attachmentName, outAttachment.toString());
    }

    // The two current threads both have id 1, and the new thread still gets 3, one more than the
    // thread count. It is placed in front. A false sixth field in OutgoingSend yields status
    // "failed"; true yields "queued" (628).
    void outgoingMessageStartsANewThreadInFront()
    {
        const auto current = QList { threadWith(1, "111", {}), threadWith(1, "222", {}) };
        const OutgoingSend send { "Asha", "333", "hello", "whatsapp_business",
            QStringLiteral("a.pdf"), false, kNow };
        const auto threads = withOutgoingMessage(current, send);
        QCOMPARE(phones(threads), QStringList({ "333", "111", "222" }));
        const ConversationThread &t = threads[0];
        QCOMPARE(t.id(), 3); // number of threads plus one
        QCOMPARE(t.contactName(), "Asha");
        QCOMPARE(t.lastMessage(), "hello");
        QCOMPARE(t.lastTimestamp(), kNow);
        QCOMPARE(t.messages().size(), 1);
        const MessageModel m = t.messages()[0];
        QCOMPARE(m.id(), kNow.toMSecsSinceEpoch());
        QCOMPARE(m.status(), "failed");
        QVERIFY(m.isOutgoing());
        QCOMPARE(m.channel(), "whatsapp_business");
        QCOMPARE(m.attachmentName(), std::optional<QString>("a.pdf"));
        QCOMPARE(m.threadId(), 3);
    }

    // "919876543210" matches "+91 98765 43210" by digits, so the message joins that thread where
    // it sits, at index 1. The thread keeps its id 8 and its name. The new message keeps the
    // number as typed and takes thread id 8.
    void outgoingMessageJoinsThreadByDigitsInPlace()
    {
        const auto current = QList { threadWith(1, "111", {}),
            threadWith(8, "+91 98765 43210", { localMessage("x", "old", kNow.addSecs(-60)) }),
            threadWith(2, "222", {}) };
        const OutgoingSend send { "Other Name", "919876543210", "new", "sms", std::nullopt, true,
            kNow };
        const auto threads = withOutgoingMessage(current, send);
        QCOMPARE(phones(threads), QStringList({ "111", "+91 98765 43210", "222" }));
        const ConversationThread &t = threads[1];
        QCOMPARE(t.id(), 8);
        QCOMPARE(t.contactName(), "Old Name");
        QCOMPARE(t.lastMessage(), "new");
        QCOMPARE(t.messages().size(), 2);
        QCOMPARE(t.messages()[1].status(), "queued");
        QCOMPARE(t.messages()[1].threadId(), 8);
        QCOMPARE(t.messages()[1].phoneNumber(), "919876543210");
    }

    // SELF_DEVICE has an empty digits key, so identical pushes never join. The second push becomes
    // a new thread with id 2 in front of the first.
    void selfDevicePushesNeverJoin()
    {
        const OutgoingSend send { "Me", "SELF_DEVICE", "📎 a", "file", QStringLiteral("a"), true,
            kNow };
        auto threads = withOutgoingMessage({}, send);
        threads = withOutgoingMessage(threads, send);
        QCOMPARE(phones(threads), QStringList({ "SELF_DEVICE", "SELF_DEVICE" }));
        QCOMPARE(threads[0].id(), 2);
        QCOMPARE(threads[1].id(), 1);
    }
};

QTEST_GUILESS_MAIN(ThreadMergeTest)
#include "thread_merge_test.moc"
