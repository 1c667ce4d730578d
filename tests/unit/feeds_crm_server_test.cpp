// Both feeds against the real crm-server with its demo data: the shapes the server really sends
// (times, ids, thread numbers) must merge the way the rules expect.

#include "core/api/api_service.h"
#include "core/bridge/local_hardware_service.h"
#include "core/feeds/messaging_service.h"
#include "core/feeds/notification_service.h"
#include "core/feeds/thread_merge.h"
#include "crm_server_process.h"

#include <QScopeGuard>
#include <QSet>
#include <QTest>
#include <QCoro/QCoroTask>

using namespace tavro;
using namespace tavro::test;

namespace {

// Blocks on the coroutine through QCoro::waitFor and hands back its result, so every test can read
// service calls in a straight line.
template<typename T> T wait(QCoro::Task<T> &&task)
{
    return QCoro::waitFor(std::move(task));
}

// Returns every message in the thread whose body matches exactly, in thread order, so a test can
// count how many copies of one text exist.
QList<MessageModel> messagesWithBody(const ConversationThread &thread, const QString &body)
{
    QList<MessageModel> out;
    for (const MessageModel &m : thread.messages()) {
        if (m.body() == body)
            out.append(m);
    }
    return out;
}

} // namespace

class FeedsCrmServerTest : public QObject {
    Q_OBJECT

private:
    // Started once in initTestCase and shared by every test; cleanupTestCase stops it.
    CrmServerProcess _server;

private slots:
    void initTestCase()
    {
        QVERIFY(_server.start());
        // The base URL is set before the reset and the login, so the session belongs to this
        // server for every test.
        qputenv("TAVRO_API_BASE_URL", _server.baseUrl().toUtf8());
        ApiService::instance()->resetForTests();
        QVERIFY(wait(ApiService::instance()->login(
            QStringLiteral("agent@tavro.test"), CrmServerProcess::demoPassword())));
    }

    void cleanupTestCase()
    {
        // The singletons are emptied before the server goes away, so no later code holds data from
        // it.
        MessagingService::instance()->reset();
        NotificationService::instance()->reset();
        _server.stop();
    }

    void conversationsFromDemoData()
    {
        MessagingService *service = MessagingService::instance();
        // Resetting first means every thread comes from this load alone.
        service->reset();
        wait(service->loadRealConversations());
        const auto threads = service->threads();
        QVERIFY(!threads.isEmpty());
        QSet<QString> keys;
        for (int i = 0; i < threads.size(); ++i) {
            // Threads are keyed by the phone's digits: each key must be non-empty and appear once,
            // so differently written numbers have been merged into one thread.
            const QString key = phoneDigitsKey(threads[i].phoneNumber());
            QVERIFY(!key.isEmpty());
            QVERIFY2(!keys.contains(key), "one thread per number");
            keys.insert(key);
            // Threads are newest first by their last timestamp, and messages inside a thread are
            // oldest first.
            if (i > 0)
                QVERIFY(threads[i - 1].lastTimestamp() >= threads[i].lastTimestamp());
            const auto messages = threads[i].messages();
            for (int m = 1; m < messages.size(); ++m)
                QVERIFY(messages[m - 1].timestamp() <= messages[m].timestamp());
        }
        bool anyHistory = false;
        for (const auto &t : threads)
            anyHistory = anyHistory || !t.messages().isEmpty();
        QVERIFY2(anyHistory, "the demo data has SMS threads");

        // A second load with nothing new changes nothing but can only keep or add threads.
        wait(service->loadRealConversations());
        QCOMPARE(service->threads().size(), threads.size());
    }

    void sentMessageIsReplacedByTheServerCopy()
    {
        // The relay must really be asked, so the bridge runs outside its test mode here.
        const QByteArray testMode = qgetenv(LocalHardwareService::kTestModeVariable);
        const bool hadTestMode = qEnvironmentVariableIsSet(LocalHardwareService::kTestModeVariable);
        qunsetenv(LocalHardwareService::kTestModeVariable);
        const auto restore = qScopeGuard([&] {
            if (hadTestMode)
                qputenv(LocalHardwareService::kTestModeVariable, testMode);
        });

        MessagingService *service = MessagingService::instance();
        service->reset();
        const QList<LeadModel> leads = wait(ApiService::instance()->fetchLeads());
        QVERIFY(!leads.isEmpty());
        const LeadModel lead = leads.constFirst();
        // The current time in the body makes it unique on a server that keeps messages from
        // earlier runs.
        const QString body
            = QStringLiteral("Feeds check %1").arg(QDateTime::currentMSecsSinceEpoch());

        QVERIFY(wait(service->sendSms(
            lead.fullName(), body, lead.phone(), QStringLiteral("sms"), lead.id())));
        // The sent message must be in the first thread, and only once.
        const auto local = messagesWithBody(service->threads().constFirst(), body);
        QCOMPARE(local.size(), 1);
        QCOMPARE(local[0].status(), "queued");
        // Before the server answers, the copy is local and queued, and a refresh is pending for
        // it.
        QVERIFY(!service->pendingRefreshes().isEmpty());

        // The server's copy (its own id and time) takes the place of the local one, and the
        // relay marks it delivered after one step.
        QTRY_VERIFY_WITH_TIMEOUT(
            [&] {
                wait(service->loadRealConversations());
                const QString key = phoneDigitsKey(lead.phone());
                for (const auto &t : service->threads()) {
                    if (phoneDigitsKey(t.phoneNumber()) != key)
                        continue;
                    const auto copies = messagesWithBody(t, body);
                    // Exactly one copy with a different id means the server copy replaced the
                    // local one rather than being added beside it.
                    return copies.size() == 1 && copies[0].id() != local[0].id()
                        && copies[0].status() == u"delivered";
                }
                return false;
            }(),
            10000);
    }

    void notificationFeedFromDemoData()
    {
        NotificationService *service = NotificationService::instance();
        service->reset();
        wait(service->loadRealNotifications());
        const auto feed = service->notifications();
        QVERIFY(!feed.isEmpty());
        // In test mode the bridge's fixed phone entry heads the feed, ahead of any server data.
        QCOMPARE(feed.constFirst().id(), "hw_bt"); // the bridge's fixed phone in test mode
        int records = 0;
        bool anyCallback = false;
        for (const auto &entry : feed) {
            // The bool adds 0 or 1, counting the call record entries.
            records += entry.id().startsWith(u"call_");
            anyCallback = anyCallback || entry.id().startsWith(u"sched_");
            QVERIFY(entry.timestamp().isValid());
        }
        // Between one and five call records are expected in the feed.
        QVERIFY(records > 0 && records <= 5);
        QVERIFY2(anyCallback, "the demo data has callbacks");
    }
};

QTEST_GUILESS_MAIN(FeedsCrmServerTest)
#include "feeds_crm_server_test.moc"
