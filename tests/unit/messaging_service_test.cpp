// MessagingService against a scripted CRM server on loopback: loads, optimistic sends, follow-up
// refreshes, reset and the stream.

#include "core/api/api_service.h"
#include "core/base/clock.h"
#include "core/bridge/local_hardware_service.h"
#include "core/feeds/messaging_service.h"
#include "scripted_http_server.h"

#include <QCoro/QCoroTask>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace tavro;
using namespace tavro::test;
using namespace std::chrono_literals;

namespace {

// Fixed time that init installs in Clock. Sends take it as message id and timestamp, and history
// rows default to one minute before it.
const QDateTime kNow(QDate(2024, 5, 1), QTime(12, 0), Qt::UTC);

// Wraps data in the success envelope, with status "success" next to the data.
QByteArray envelope(const QJsonObject &data)
{
    return QJsonDocument(QJsonObject { { "status", "success" }, { "data", data } }).toJson();
}

// Leads sit one level deeper, in a data array inside the envelope's data.
QByteArray leadsBody(const QJsonArray &leads)
{
    return envelope(QJsonObject { { "data", leads } });
}

// History rows go under data.items.
QByteArray historyBody(const QJsonArray &items)
{
    return envelope(QJsonObject { { "items", items } });
}

// One incoming, delivered sms in thread 7 with a fixed contact name. Tests vary only id, phone,
// body and time, and the time is sent as ISO text with milliseconds.
QJsonObject historyRow(
    qint64 id, const QString &phone, const QString &body, const QDateTime &at = kNow.addSecs(-60))
{
    return QJsonObject { { "id", id }, { "contact_name", "Ravi" }, { "phone_number", phone },
        { "body", body }, { "timestamp", at.toString(Qt::ISODateWithMs) }, { "is_outgoing", false },
        { "status", "delivered" }, { "channel", "sms" }, { "thread_id", 7 } };
}

// A lead with fixed names, company and status "contacted". Its phone decides which history thread
// it joins.
QJsonObject leadJson(qint64 id, const QString &phone)
{
    return QJsonObject { { "id", id }, { "first_name", "Asha" }, { "last_name", "Rao" },
        { "phone", phone }, { "company", "Acme" }, { "status", "contacted" } };
}

// Runs an event loop until the coroutine finishes and hands back its result, so scripted answers
// and timers keep working while a test waits.
template<typename T> T wait(QCoro::Task<T> &&task)
{
    return QCoro::waitFor(std::move(task));
}

QStringList phones(const QList<ConversationThread> &threads)
{
    QStringList out;
    for (const auto &t : threads)
        out.append(t.phoneNumber());
    return out;
}

// The path of a new file in `dir`, or empty when it could not be written.
QString writeFile(const QTemporaryDir &dir, const QString &name, const QByteArray &content)
{
    QFile file(dir.filePath(name));
    if (!file.open(QIODevice::WriteOnly) || file.write(content) != content.size())
        return {};
    return file.fileName();
}

// The thread list carried by the most recent threadsStream emission.
QList<ConversationThread> lastSnapshot(const QSignalSpy &spy)
{
    return spy.constLast().constFirst().value<QList<ConversationThread>>();
}

} // namespace

class MessagingServiceTest : public QObject {
    Q_OBJECT

private:
    ScriptedHttpServer _server;
    // The service is one shared instance for the whole run, so init and cleanup reset it between
    // tests.
    MessagingService *_service = MessagingService::instance();

    // Counts recorded requests with this method and path; each match adds 1 through the
    // bool-to-int conversion.
    int requestsTo(const QByteArray &method, const QByteArray &path) const
    {
        int count = 0;
        for (const RecordedRequest &r : _server.requests())
            count += r.method == method && r.path() == path;
        return count;
    }

    QList<RecordedRequest> sends() const
    {
        QList<RecordedRequest> out;
        for (const RecordedRequest &r : _server.requests()) {
            if (r.method == "POST" && r.path() == "/api/v1/companion/sms")
                out.append(r);
        }
        return out;
    }

    // Answers both load requests with success envelopes. init calls it with empty lists, and tests
    // call it again before a load that needs other rows.
    void serve(const QJsonArray &history, const QJsonArray &leads = {})
    {
        _server.route("GET", "/api/v1/companion/sms/history",
            ScriptedResponse::json(200, historyBody(history)));
        _server.route("GET", "/api/v1/leads", ScriptedResponse::json(200, leadsBody(leads)));
    }

    // Handles pending events once, which is enough to deliver a deferred threadsStream emission
    // before a spy is created or checked.
    void drainEvents() { QCoreApplication::processEvents(); }

private slots:
    void initTestCase()
    {
        QVERIFY(_server.listen());
        // The API base URL comes from the environment and is pointed at the loopback server before
        // any test runs.
        qputenv("TAVRO_API_BASE_URL", _server.baseUrl().toUtf8());
        // The relay must really be asked, so the bridge runs outside its test mode.
        qunsetenv(LocalHardwareService::kTestModeVariable);
    }

    void init()
    {
        _server.reset();
        _server.route("POST", "/api/v1/companion/sms",
            ScriptedResponse::json(200, R"({"status":"success","data":{"id":1}})"));
        serve({});
        ApiService::instance()->resetForTests();
        ApiService::instance()->token = QStringLiteral("test-token");
        Clock::setFixed(kNow);
        MessagingService::setRefreshTimeScaleForTests(1.0);
        _service->reset();
        // Each test starts with a fresh server script, a signed-in API, the clock fixed at kNow
        // and refresh delays at full scale. This drain delivers the reset's deferred emission now,
        // so it cannot land in a spy the test creates.
        drainEvents();
    }

    void cleanup()
    {
        // Resetting and draining here stops pending refreshes and deferred emissions from this
        // test from reaching the next one.
        _service->reset();
        drainEvents();
        Clock::setFixed({});
    }

    // A lead with no matching history becomes its own thread, using the lead's id, its company and
    // worded status as last message, and kNow as time. A history thread whose phone digits match a
    // lead keeps its own id but takes the lead's name and phone text.
    void loadMergesHistoryAndLeads()
    {
        serve({ historyRow(1, "+91 98765 43210", "hello"), historyRow(2, "5550100", "bye") },
            { leadJson(30, "9876543210"), leadJson(31, "555-0100") });
        QSignalSpy spy(_service, &MessagingService::threadsStream);
        wait(_service->loadRealConversations());
        drainEvents();

        const auto threads = _service->threads();
        // Different digits stay apart: 919876543210 is not 9876543210.
        QCOMPARE(phones(threads), QStringList({ "9876543210", "+91 98765 43210", "555-0100" }));
        QCOMPARE(threads[0].id(), 30);
        QCOMPARE(threads[0].lastMessage(), "Acme • Status: Contacted");
        QCOMPARE(threads[0].lastTimestamp(), kNow);
        QCOMPARE(threads[1].contactName(), "Ravi");
        QCOMPARE(threads[2].id(), 7); // from the history, renamed by its lead
        QCOMPARE(threads[2].contactName(), "Asha Rao");
        QCOMPARE(threads[2].messages().size(), 1);
        QCOMPARE(_service->totalUnreadCount(), 0);
        // One load publishes once, and the published list equals the stored one.
        QCOMPARE(spy.count(), 1);
        QCOMPARE(lastSnapshot(spy), threads);
        // The token set in init is sent as a bearer token.
        QCOMPARE(_server.lastRequest().header("Authorization"), "Bearer test-token");
    }

    // Without a token the load returns before any request and publishes nothing.
    void loadWithoutTokenDoesNothing()
    {
        ApiService::instance()->token.reset();
        QSignalSpy spy(_service, &MessagingService::threadsStream);
        wait(_service->loadRealConversations());
        drainEvents();
        QCOMPARE(_server.requestCount(), 0);
        QCOMPARE(spy.count(), 0);
    }

    void failedFetchesKeepThreads()
    {
        // A local thread from a send must survive the failed load.
        QVERIFY(wait(_service->sendSms("Asha", "hi", "111")));
        // History answers 500 and the leads connection is cut, so both fetches fail.
        _server.route("GET", "/api/v1/companion/sms/history", ScriptedResponse::json(500, "{}"));
        _server.route("GET", "/api/v1/leads", ScriptedResponse::cut());
        drainEvents();
        QSignalSpy spy(_service, &MessagingService::threadsStream);
        wait(_service->loadRealConversations());
        drainEvents();
        QCOMPARE(phones(_service->threads()), QStringList({ "111" }));
        QCOMPARE(spy.count(), 1); // kept, and published again with the failure
        // The failure text is kept, and hasLoaded stays false.
        QVERIFY(!_service->lastLoadFailure().isEmpty());
        QVERIFY(!_service->hasLoaded());
    }

    // Each row breaks one field type that MessageModel::fromJson checks: a text id, a phone sent
    // as a JSON number, or an object as body.
    void undecodableHistoryRowDropsTheLoad_data()
    {
        QTest::addColumn<QJsonObject>("bad");
        QJsonObject textId = historyRow(1, "222", "x");
        textId["id"] = "12";
        QTest::newRow("id as text") << textId;
        QJsonObject numberPhone = historyRow(1, "", "x");
        numberPhone["phone_number"] = 2223334444.0;
        QTest::newRow("number as a JSON number") << numberPhone;
        QJsonObject objectBody = historyRow(1, "222", "x");
        objectBody["body"] = QJsonObject { { "text", "x" } };
        QTest::newRow("body as object") << objectBody;
    }
    void undecodableHistoryRowDropsTheLoad()
    {
        QFETCH(QJsonObject, bad);
        QVERIFY(wait(_service->sendSms("Asha", "hi", "111")));
        const auto before = _service->threads();
        // The bad row comes after a good row and next to a valid lead, which shows that one bad
        // row throws away the whole answer.
        serve({ historyRow(5, "333", "fine"), bad }, { leadJson(9, "444") });
        drainEvents();
        QSignalSpy spy(_service, &MessagingService::threadsStream);
        wait(_service->loadRealConversations());
        drainEvents();
        // The threads stay as they were; the failure is published, not an emptied list.
        QCOMPARE(_service->threads(), before);
        // The failure is reported with this exact text.
        QCOMPARE(
            _service->lastLoadFailure(), QStringLiteral("The server's answer could not be read."));
        QCOMPARE(spy.count(), 1);
        QCOMPARE(spy.first().first().value<QList<ConversationThread>>(), before);
    }

    // Rows whose phone has no digit, a missing phone included, never become threads. The same
    // holds for leads with an empty, wordy or missing phone.
    void rowsAndLeadsWithoutDigitsAreSkipped()
    {
        QJsonObject noPhone = historyRow(1, "", "x");
        noPhone.remove("phone_number");
        noPhone["id"] = "would not decode"; // never read: skipped before decoding
        serve({ noPhone, historyRow(2, "call me maybe", "y"), historyRow(3, "777", "z") },
            { leadJson(1, ""), leadJson(2, "n/a"), QJsonObject { { "id", 3 } } });
        wait(_service->loadRealConversations());
        QCOMPARE(phones(_service->threads()), QStringList({ "777" }));
    }

    void overlappingLoadMergesIntoCurrentList()
    {
        // The history answer of the first load arrives only after a send has added a thread.
        _server.reset();
        _server.route("POST", "/api/v1/companion/sms",
            ScriptedResponse::json(200, R"({"status":"success"})"));
        _server.route("GET", "/api/v1/leads", ScriptedResponse::json(200, leadsBody({})));
        // Only this history answer is held back, by one second, so the send can finish while the
        // load waits.
        _server.enqueue(
            ScriptedResponse::json(200, historyBody({ historyRow(1, "333", "from server") }))
                .withDelay(1000));

        auto load = _service->loadRealConversations();
        // Both load requests, history and leads, have reached the server before the send starts.
        QVERIFY(_server.waitForRequests(2));
        QVERIFY(wait(_service->sendSms("Asha", "sent meanwhile", "111")));
        QCOMPARE(phones(_service->threads()), QStringList({ "111" }));
        wait(std::move(load));

        const auto threads = _service->threads();
        // The load merges into the list as it stands when the answer arrives, so the sent thread
        // stays and comes first as the newest.
        QCOMPARE(phones(threads), QStringList({ "111", "333" }));
        QCOMPARE(threads[0].messages()[0].body(), "sent meanwhile");
    }

    // A send trims body and phone before posting. It records a queued outgoing message at once and
    // schedules two follow-up refreshes.
    void sendRecordsQueuedMessageAndSchedulesRefreshes()
    {
        QSignalSpy spy(_service, &MessagingService::threadsStream);
        QVERIFY(
            wait(_service->sendSms("Asha Rao", "  Hello there ", " +91 98765 43210 ", "sms", 42)));
        const auto body = QJsonDocument::fromJson(sends().constLast().body).object();
        QCOMPARE(body.value("phone").toString(), "+91 98765 43210");
        QCOMPARE(body.value("message").toString(), "Hello there");
        QCOMPARE(body.value("channel").toString(), "sms");
        QCOMPARE(body.value("lead_id").toInt(), 42);

        const auto threads = _service->threads();
        QCOMPARE(threads.size(), 1);
        // The first local thread gets id 1.
        QCOMPARE(threads[0].id(), 1);
        QCOMPARE(threads[0].contactName(), "Asha Rao");
        QCOMPARE(threads[0].lastMessage(), "Hello there");
        const MessageModel m = threads[0].messages().constFirst();
        QCOMPARE(m.status(), "queued");
        // The message id is the clock time in milliseconds, kNow here.
        QCOMPARE(m.id(), kNow.toMSecsSinceEpoch());
        QCOMPARE(m.timestamp(), kNow);
        QVERIFY(m.isOutgoing());
        // At scale 1.0 the refreshes wait 4 and 10 seconds.
        QCOMPARE(_service->pendingRefreshes(), QList({ 4000ms, 10000ms }));
        drainEvents();
        QCOMPARE(spy.count(), 1);
        QCOMPARE(lastSnapshot(spy), threads);
    }

    void followUpRefreshesPickUpTheServerCopy()
    {
        // 800 ms and 2 s: room for the second send to land before the first timer would fire.
        MessagingService::setRefreshTimeScaleForTests(0.2);
        QVERIFY(wait(_service->sendSms("Asha", "first", "111")));
        // Moving the clock gives the second send a different time and id from the first.
        Clock::advance(2000);
        QVERIFY(wait(_service->sendSms("Asha", "second", "111")));
        // No load has run yet, since sending does not fetch leads.
        QCOMPARE(requestsTo("GET", "/api/v1/leads"), 0);
        // The server copy of "second" is 3 seconds after its local send, close enough to be taken
        // as the same message.
        serve({ historyRow(900, "111", "second", kNow.addSecs(5)) });

        // The second send restarted both timers: two loads in all, not four.
        QTRY_COMPARE(requestsTo("GET", "/api/v1/companion/sms/history"), 2);
        QTRY_VERIFY(_service->pendingRefreshes().isEmpty());
        // Waiting past the last timer shows that no third load was pending.
        QTest::qWait(300);
        QCOMPARE(requestsTo("GET", "/api/v1/companion/sms/history"), 2);

        const auto messages = _service->threads().constFirst().messages();
        QCOMPARE(messages.size(), 2);
        // The first send has no server copy, so its local queued message stays.
        QCOMPARE(messages[0].body(), "first");
        QCOMPARE(messages[0].status(), "queued");
        QCOMPARE(messages[1].id(), 900); // the server's copy replaced the local one
        QCOMPARE(messages[1].status(), "delivered");
    }

    // With the server copy 15 seconds after the send, both are kept as separate messages, local
    // first.
    void serverCopyFarFromLocalSendStaysApart()
    {
        QVERIFY(wait(_service->sendSms("Asha", "see you", "111")));
        serve({ historyRow(900, "111", "see you", kNow.addSecs(15)) });
        wait(_service->loadRealConversations());
        const auto messages = _service->threads().constFirst().messages();
        QCOMPARE(messages.size(), 2);
        QCOMPARE(messages[0].status(), "queued");
        QCOMPARE(messages[1].id(), 900);
    }

    void failedSendIsRecordedAsFailed_data()
    {
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<int>("status");
        QTest::newRow("refused") << QByteArray(R"({"message":"Phone offline"})") << 503;
        QTest::newRow("not json") << QByteArray("<html>oops</html>") << 200;
    }
    // A refusal with an error status, or a 200 answer that is not JSON, makes sendSms return
    // false. The message is still recorded as failed, and no refresh is scheduled.
    void failedSendIsRecordedAsFailed()
    {
        QFETCH(QByteArray, answer);
        QFETCH(int, status);
        _server.route("POST", "/api/v1/companion/sms", ScriptedResponse::json(status, answer));
        QVERIFY(!wait(_service->sendSms("Asha", "hi", "111")));
        const auto threads = _service->threads();
        QCOMPARE(threads.size(), 1);
        QCOMPARE(threads[0].messages().constFirst().status(), "failed");
        QVERIFY(_service->pendingRefreshes().isEmpty());
    }

    // These inputs are refused before any request: a blank body, a blank number on sms or
    // whatsapp_business, or a file push with neither body nor attachment. Nothing is published or
    // recorded.
    void refusedSendLeavesNoTrace_data()
    {
        QTest::addColumn<QString>("body");
        QTest::addColumn<QString>("phone");
        QTest::addColumn<QString>("channel");
        QTest::newRow("blank body") << "   "
                                    << "111"
                                    << "sms";
        QTest::newRow("no number") << "hi"
                                   << "  "
                                   << "sms";
        QTest::newRow("no number on whatsapp") << "hi"
                                               << ""
                                               << "whatsapp_business";
        // This file push has no attachment, which is why it is refused; the next test shows an
        // empty body and number accepted once a file is attached.
        QTest::newRow("empty file push") << ""
                                         << ""
                                         << "file";
    }
    void refusedSendLeavesNoTrace()
    {
        QFETCH(QString, body);
        QFETCH(QString, phone);
        QFETCH(QString, channel);
        QSignalSpy spy(_service, &MessagingService::threadsStream);
        QVERIFY(!wait(_service->sendSms("Asha", body, phone, channel)));
        drainEvents();
        QCOMPARE(_server.requestCount(), 0);
        QCOMPARE(spy.count(), 0);
        QVERIFY(_service->threads().isEmpty());
    }

    // Signed out, the send still reaches the relay without an Authorization header and records a
    // queued message, but it schedules no refresh.
    void sendWhileSignedOutStillAsksTheRelay()
    {
        ApiService::instance()->token.reset();
        QVERIFY(wait(_service->sendSms("Asha", "hi", "111")));
        QCOMPARE(sends().size(), 1);
        QVERIFY(!sends().constFirst().hasHeader("Authorization"));
        QCOMPARE(_service->threads().constFirst().messages().constFirst().status(), "queued");
        QVERIFY(_service->pendingRefreshes().isEmpty());
    }

    // A file push with an attachment but no number goes to SELF_DEVICE as a multipart request. The
    // file goes in an attachment part, and the message is the clip sign plus the file name.
    void filePushWithoutNumberGoesToOwnPhone()
    {
        QTemporaryDir dir;
        const QString path = writeFile(dir, "brochure.pdf", "%PDF-1.4");
        QVERIFY(!path.isEmpty());

        QVERIFY(wait(_service->sendSms("Me", "", "", "file", std::nullopt, path)));
        // Sending twice shows that each push gets its own thread rather than being merged.
        QVERIFY(wait(_service->sendSms("Me", "", "", "file", std::nullopt, path)));
        const auto parts = sends().constLast().multipartParts();
        QStringList names;
        for (const auto &p : parts)
            names.append(QString::fromUtf8(p.name));
        QVERIFY(names.contains("attachment"));
        for (const auto &p : parts) {
            if (p.name == "phone")
                QCOMPARE(p.data, "SELF_DEVICE");
            if (p.name == "message")
                QCOMPARE(QString::fromUtf8(p.data), "📎 brochure.pdf");
            if (p.name == "channel")
                QCOMPARE(p.data, "file");
        }

        auto threads = _service->threads();
        QCOMPARE(phones(threads), QStringList({ "SELF_DEVICE", "SELF_DEVICE" }));
        // The newer push, thread id 2, comes first.
        QCOMPARE(threads[0].id(), 2);
        QCOMPARE(threads[0].messages().constFirst().attachmentName(),
            std::optional<QString>("brochure.pdf"));
        // A successful load with empty history and leads leaves no threads, so these own-phone
        // threads do not outlive it.
        wait(_service->loadRealConversations());
        QVERIFY(_service->threads().isEmpty());
    }

    void attachmentWithBlankBodyGoesOnWhatsApp()
    {
        QTemporaryDir dir;
        const QString path = writeFile(dir, "photo.jpg", "jpeg");
        QVERIFY(!path.isEmpty());

        // An attachment with a blank body on sms gets the clip-and-name body and is moved to
        // whatsapp_business, both in the record and in the posted channel part.
        QVERIFY(wait(_service->sendSms("Asha", " ", "111", "sms", 7, path)));
        const auto m = _service->threads().constFirst().messages().constFirst();
        QCOMPARE(m.body(), "📎 photo.jpg");
        QCOMPARE(m.channel(), "whatsapp_business");
        for (const auto &p : sends().constLast().multipartParts()) {
            if (p.name == "channel")
                QCOMPARE(p.data, "whatsapp_business");
        }
    }

    // reset clears threads and refreshes at once but publishes the empty list only after
    // returning, and exactly once.
    void resetEmptiesAndPublishesAfterReturning()
    {
        QVERIFY(wait(_service->sendSms("Asha", "hi", "111")));
        drainEvents();
        QSignalSpy spy(_service, &MessagingService::threadsStream);
        _service->reset();
        QCOMPARE(spy.count(), 0); // not during the call
        QVERIFY(_service->threads().isEmpty());
        QVERIFY(_service->pendingRefreshes().isEmpty());
        QTRY_COMPARE(spy.count(), 1);
        QVERIFY(lastSnapshot(spy).isEmpty());
        // A short wait shows that no second emission follows.
        QTest::qWait(20);
        QCOMPARE(spy.count(), 1);
    }

    // Both requests are held for 200 ms so they are still in flight when reset runs.
    void resetDropsWorkInFlight()
    {
        _server.reset();
        _server.route("GET", "/api/v1/leads", ScriptedResponse::json(200, leadsBody({})));
        _server.route("GET", "/api/v1/companion/sms/history",
            ScriptedResponse::json(200, historyBody({ historyRow(1, "333", "old agent") }))
                .withDelay(200));
        _server.route("POST", "/api/v1/companion/sms",
            ScriptedResponse::json(200, R"({"status":"success"})").withDelay(200));

        auto load = _service->loadRealConversations();
        auto send = _service->sendSms("Asha", "old agent's message", "111");
        QVERIFY(_server.waitForRequests(2));
        _service->reset(); // sign-out
        drainEvents();
        // The spy is created after draining, so reset's own emission is not counted.
        QSignalSpy spy(_service, &MessagingService::threadsStream);
        // The old load and send still complete, and the send even reports success. Neither changes
        // the emptied list, publishes or schedules refreshes.
        wait(std::move(load));
        QVERIFY(wait(std::move(send)));
        drainEvents();
        QVERIFY(_service->threads().isEmpty());
        QCOMPARE(spy.count(), 0);
        QVERIFY(_service->pendingRefreshes().isEmpty());
    }

    // markThreadAsRead leaves the threads and the stream untouched, for a known id and for an
    // unknown one.
    void markThreadAsReadChangesNothing()
    {
        QVERIFY(wait(_service->sendSms("Asha", "hi", "111")));
        drainEvents();
        const auto before = _service->threads();
        QSignalSpy spy(_service, &MessagingService::threadsStream);
        _service->markThreadAsRead(before.constFirst().id());
        _service->markThreadAsRead(999);
        drainEvents();
        QCOMPARE(_service->threads(), before);
        QCOMPARE(spy.count(), 0);
    }

    // Eight rows of about 512 K characters each, some 4 MB in all, alternate between phones 1000
    // and 1001. They must load into two threads holding all eight messages.
    void hugeHistoryLoads()
    {
        QJsonArray rows;
        const QString body(512 * 1024, u'x');
        for (int i = 0; i < 8; ++i)
            rows.append(historyRow(i, QString::number(1000 + i % 2), body + QString::number(i)));
        serve(rows);
        wait(_service->loadRealConversations());
        const auto threads = _service->threads();
        QCOMPARE(threads.size(), 2);
        QCOMPARE(threads[0].messages().size() + threads[1].messages().size(), 8);
    }
};

QTEST_GUILESS_MAIN(MessagingServiceTest)
#include "messaging_service_test.moc"
