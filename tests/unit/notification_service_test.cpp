// NotificationService against a scripted CRM server on loopback, with the bridge in its test mode
// (a fixed connected Bluetooth phone, no USB device).

#include "core/api/api_service.h"
#include "core/base/clock.h"
#include "core/bridge/local_hardware_service.h"
#include "core/bridge/platform/hardware_backend.h"
#include "core/feeds/notification_service.h"
#include "scripted_http_server.h"

#include <QCoro/QCoroTask>
#include <QJsonArray>
#include <QJsonDocument>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTest>

using namespace tavro;
using namespace tavro::test;

namespace {

// Wraps a payload in the status/data envelope that the service reads.
QByteArray envelope(const QJsonObject &data)
{
    return QJsonDocument(QJsonObject { { "status", "success" }, { "data", data } }).toJson();
}

// Times are offset from Clock::now(), which init fixes, so the test and the service agree on which
// callbacks are due. The lead comes as flat lead_name and phone fields, and the titles expected
// below show that this shape also yields "Asha Rao".
QJsonObject callbackJson(qint64 id, int minutesFromNow)
{
    return QJsonObject { { "id", id }, { "lead_id", 3 }, { "title", "Follow-up" },
        { "scheduled_at",
            Clock::now().addSecs(minutesFromNow * 60).toString("yyyy-MM-dd HH:mm:ss") },
        { "lead_name", "Asha Rao" }, { "phone", "9876543210" } };
}

// A listed call with disposition "busy", which is expected back in the body as "Status: Busy".
QJsonObject record(qint64 id)
{
    return QJsonObject { { "id", id }, { "lead_name", "Ravi" }, { "lead_phone", "5550100" },
        { "disposition", "busy" }, { "duration_seconds", 12 },
        { "initiated_at", "2024-04-30T10:15:00.000Z" } };
}

QStringList ids(const QList<PhoneNotificationModel> &feed)
{
    QStringList out;
    for (const auto &e : feed)
        out.append(e.id());
    return out;
}

// A workstation with a phone on the cable and another paired over Bluetooth: the probes answer as
// the Windows scripts would, and everything else finds nothing.
class TwoPhonesBackend : public HardwareBackend {
public:
    QString name() const override { return QStringLiteral("two phones"); }
    const PlatformWording &wording() const override { return windowsWording(); }
    QCoro::Task<std::optional<QString>> locateAdb() override { co_return std::nullopt; }
    // The probe output ends in CRLF, yet the USB entry shows "Galaxy S23", so the trailing line
    // break is expected to be dropped.
    QCoro::Task<CommandResult> portableDeviceNames() override
    {
        co_return CommandResult::fromText(0, QStringLiteral("Galaxy S23\r\n"));
    }
    QCoro::Task<CommandResult> androidVendorDeviceNames() override { co_return none(); }
    // Key=value lines. The expected Bluetooth body shows that DEV_NAME supplies the phone name.
    QCoro::Task<CommandResult> bluetoothPhoneMarkers() override
    {
        co_return CommandResult::fromText(
            0, QStringLiteral("DEV_NAME=Pixel 8\nDEV_STATUS=Connected\nDEV_BATTERY=64\n"));
    }
    QCoro::Task<CommandResult> handsFreeDeviceNames() override { co_return none(); }
    QCoro::Task<CommandResult> bluetoothDeviceNames() override { co_return none(); }
    QCoro::Task<CommandResult> bluetoothAdapterMarkers() override { co_return none(); }
    QCoro::Task<void> openBluetoothSettings() override { co_return; }
    QCoro::Task<bool> writeAtCommand(QString) override { co_return false; }
    bool startHangupKeySequence() override { return false; }
    QCoro::Task<CommandResult> pickFile(QString, QString) override { co_return none(); }
    QCoro::Task<CommandResult> audioEndpointNames() override { co_return none(); }
    QCoro::Task<CommandResult> dialPipelineMarkers() override { co_return none(); }
    QCoro::Task<CommandResult> serialPortCount() override { co_return none(); }

private:
    // Exit code 1 with no output, which is how every other probe reports that it found nothing.
    static CommandResult none() { return CommandResult::fromText(1, QString()); }
};

// Blocks until the task finishes while letting events run, so the loopback server can answer the
// service's requests.
void wait(QCoro::Task<void> &&task)
{
    QCoro::waitFor(std::move(task));
}

} // namespace

// NotificationService is a singleton shared by every test function. Its dismissals and feed would
// carry over from one function to the next, which is why init and cleanup both reset it.
class NotificationServiceTest : public QObject {
    Q_OBJECT

private:
    ScriptedHttpServer _server;
    NotificationService *_service = NotificationService::instance();

    // A route keeps answering every matching request until it is replaced, so reloads within one
    // test see the same callbacks.
    void serveCallbacks(const QJsonArray &calls)
    {
        _server.route("GET", "/api/v1/scheduler/scheduled-calls",
            ScriptedResponse::json(200, envelope({ { "scheduled_calls", calls } })));
    }
    // A single page of history whose total equals the number of items.
    static ScriptedResponse historyAnswer(const QJsonArray &items)
    {
        return ScriptedResponse::json(200,
            envelope({ { "items", items }, { "total", items.size() }, { "current_page", 1 } }));
    }
    void serveHistory(const QJsonArray &items)
    {
        _server.route("GET", "/api/v1/calls/history", historyAnswer(items));
    }
    // Flushes queued events, such as signal emissions left over from an earlier step, so a spy
    // created afterwards counts only what follows.
    void drainEvents() { QCoreApplication::processEvents(); }

private slots:
    // The runner must set test mode so the bridge reports its fixed Bluetooth phone. The API base
    // URL is pointed at the loopback server before any test makes a request.
    void initTestCase()
    {
        QVERIFY(qEnvironmentVariableIsSet("TAVRO_TEST_MODE"));
        QVERIFY(_server.listen());
        qputenv("TAVRO_API_BASE_URL", _server.baseUrl().toUtf8());
    }

    // A token is set because a load without one does nothing (see
    // reloadWithoutTokenChangesNothing). Empty routes mean a bare load yields only the test-mode
    // link entry.
    void init()
    {
        // Both the decoder's due flags and the entries' stamps read this clock.
        Clock::setFixed(QDateTime::currentDateTime());
        _server.reset();
        serveCallbacks({});
        serveHistory({});
        ApiService::instance()->resetForTests();
        ApiService::instance()->token = QStringLiteral("test-token");
        _service->reset();
        drainEvents();
    }

    // Resets and drains here so that emissions queued by this test do not reach the next test's
    // spies.
    void cleanup()
    {
        _service->reset();
        drainEvents();
        Clock::setFixed({});
    }

    // Seven history items come back, but only the first five appear. The first item has no
    // disposition, so it shows as Pending with 0s. One load emits the stream exactly once,
    // carrying the same list that notifications() returns. The requests must ask for all scheduled
    // calls and history page 1.
    void feedOrderAndUnreadCount()
    {
        serveCallbacks({ callbackJson(1, -5), callbackJson(2, 24 * 60) });
        QJsonObject pending { { "id", 1 }, { "lead_name", "Ravi" }, { "lead_phone", "5550100" } };
        QJsonArray items { pending };
        for (int id = 2; id <= 7; ++id)
            items.append(record(id));
        serveHistory(items);

        QSignalSpy spy(_service, &NotificationService::notificationsStream);
        wait(_service->loadRealNotifications());
        drainEvents();

        const auto feed = _service->notifications();
        QCOMPARE(ids(feed),
            QStringList({ "hw_bt", "sched_1", "sched_2", "call_1", "call_2", "call_3", "call_4",
                "call_5" }));
        QCOMPARE(_service->unreadCount(), 2); // the link and the due callback
        QCOMPARE(feed[0].body(), "Linked with Test Android Phone. Voice routed to PC audio.");
        // Exact equality holds only because init fixed the clock that stamps link entries.
        QCOMPARE(feed[0].timestamp(), Clock::now());
        QCOMPARE(feed[1].title(), "⚠️ Callback Due: Asha Rao");
        QCOMPARE(feed[2].title(), "Upcoming Callback: Asha Rao");
        QCOMPARE(feed[3].body(), "Dialed 5550100 • Status: Pending • Duration: 0s");
        QCOMPARE(feed[4].body(), "Dialed 5550100 • Status: Busy • Duration: 12s");
        QCOMPARE(spy.count(), 1);
        QCOMPARE(spy.constFirst().constFirst().value<QList<PhoneNotificationModel>>(), feed);

        QStringList targets;
        for (const RecordedRequest &r : _server.requests())
            targets.append(QString::fromUtf8(r.target));
        QVERIFY(targets.contains("/api/v1/scheduler/scheduled-calls?filter=all"));
        QVERIFY(targets.contains("/api/v1/calls/history?page=1"));
    }

    // Swaps in a backend that reports two phones, and clears test mode so the bridge really
    // probes. The scope guard restores both even when a failed QCOMPARE returns early. The unread
    // count of 3 is both links plus sched_1, which is due at 10 minutes ahead.
    void bothLinksLeadTheFeed()
    {
        LocalHardwareService &bridge = LocalHardwareService::instance();
        const std::shared_ptr<HardwareBackend> original = bridge.backend();
        bridge.setBackend(std::make_shared<TwoPhonesBackend>());
        qunsetenv("TAVRO_TEST_MODE");
        const auto restore = qScopeGuard([&] {
            qputenv("TAVRO_TEST_MODE", "1");
            bridge.setBackend(original);
        });
        serveCallbacks({ callbackJson(1, 10), callbackJson(2, 24 * 60) });
        serveHistory({ record(4) });
        wait(_service->loadRealNotifications());

        const auto feed = _service->notifications();
        QCOMPARE(ids(feed), QStringList({ "hw_usb", "hw_bt", "sched_1", "sched_2", "call_4" }));
        QCOMPARE(
            feed[0].body(), "Direct hardware connection with Galaxy S23. Zero latency calling.");
        QCOMPARE(feed[1].body(), "Linked with Pixel 8. Voice routed to PC audio.");
        QCOMPARE(_service->unreadCount(), 3);
    }

    // Once the token is cleared, a load sends no request, emits nothing and leaves the earlier
    // feed unchanged.
    void reloadWithoutTokenChangesNothing()
    {
        wait(_service->loadRealNotifications());
        const auto before = _service->notifications();
        QCOMPARE(before.size(), 1);
        ApiService::instance()->token.reset();
        _server.reset();
        drainEvents();
        QSignalSpy spy(_service, &NotificationService::notificationsStream);
        wait(_service->loadRealNotifications());
        drainEvents();
        QCOMPARE(_service->notifications(), before);
        QCOMPARE(spy.count(), 0);
        QCOMPARE(_server.requestCount(), 0);
    }

    // A cut connection and a 500 reply add no callbacks or records, but the link entry from the
    // bridge still appears.
    void serverDownLeavesLinkEntriesAlone()
    {
        _server.route("GET", "/api/v1/scheduler/scheduled-calls", ScriptedResponse::cut());
        _server.route("GET", "/api/v1/calls/history", ScriptedResponse::json(500, "{}"));
        wait(_service->loadRealNotifications());
        QCOMPARE(ids(_service->notifications()), QStringList({ "hw_bt" }));
    }

    void malformedCallRecordDropsTheRun_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QJsonValue>("value");
        QTest::newRow("name as number") << "lead_name" << QJsonValue(5);
        QTest::newRow("phone as number") << "lead_phone" << QJsonValue(5550100);
        QTest::newRow("disposition as object") << "disposition" << QJsonValue(QJsonObject {});
    }
    // A malformed record discards the whole run. The new callback sched_2 does not appear either,
    // the earlier feed stays and nothing is emitted. After call_9 is dismissed, the same answers
    // load.
    void malformedCallRecordDropsTheRun()
    {
        QFETCH(QString, key);
        QFETCH(QJsonValue, value);
        serveCallbacks({ callbackJson(1, 60) });
        wait(_service->loadRealNotifications());
        drainEvents();
        const auto before = _service->notifications();

        QJsonObject bad = record(9);
        bad[key] = value;
        serveCallbacks({ callbackJson(1, 60), callbackJson(2, 90) });
        serveHistory({ record(8), bad });
        QSignalSpy spy(_service, &NotificationService::notificationsStream);
        wait(_service->loadRealNotifications());
        drainEvents();
        QCOMPARE(_service->notifications(), before);
        QCOMPARE(spy.count(), 0);

        // Once dismissed, the bad record is not looked at and the run goes through.
        _service->dismissNotification("call_9");
        wait(_service->loadRealNotifications());
        QCOMPARE(ids(_service->notifications()),
            QStringList({ "hw_bt", "sched_1", "sched_2", "call_8" }));
    }

    // A dismissal shows in notifications() at once, but its emission is queued, one per dismissal.
    // Dismissals outlast reloads even while the source still reports the entry; only reset clears
    // them.
    void dismissedEntriesStayAwayUntilReset()
    {
        serveCallbacks({ callbackJson(1, -5) });
        serveHistory({ record(4) });
        wait(_service->loadRealNotifications());
        drainEvents();

        QSignalSpy spy(_service, &NotificationService::notificationsStream);
        _service->dismissNotification("hw_bt");
        _service->dismissNotification("call_4");
        QCOMPARE(spy.count(), 0); // delivered after the call
        QCOMPARE(ids(_service->notifications()), QStringList({ "sched_1" }));
        QTRY_COMPARE(spy.count(), 2);
        QCOMPARE(ids(spy.constLast().constFirst().value<QList<PhoneNotificationModel>>()),
            QStringList({ "sched_1" }));

        // The phone is still linked and the record still listed: neither comes back.
        wait(_service->loadRealNotifications());
        QCOMPARE(ids(_service->notifications()), QStringList({ "sched_1" }));
        QCOMPARE(_service->unreadCount(), 1);

        _service->reset();
        QVERIFY(_service->notifications().isEmpty());
        wait(_service->loadRealNotifications());
        QCOMPARE(ids(_service->notifications()), QStringList({ "hw_bt", "sched_1", "call_4" }));
    }

    // clearAll empties the feed and emits an empty list. On reload, every id that was present
    // before the clear stays hidden, including the link. Only the new sched_3 and call_5 show.
    void clearAllKeepsOnlyNewEntriesOnReload()
    {
        serveCallbacks({ callbackJson(1, 60) });
        serveHistory({ record(4) });
        wait(_service->loadRealNotifications());
        drainEvents();

        QSignalSpy spy(_service, &NotificationService::notificationsStream);
        _service->clearAll();
        QVERIFY(_service->notifications().isEmpty());
        QCOMPARE(_service->unreadCount(), 0);
        QTRY_COMPARE(spy.count(), 1);
        QVERIFY(spy.constFirst().constFirst().value<QList<PhoneNotificationModel>>().isEmpty());

        serveCallbacks({ callbackJson(1, 60), callbackJson(3, 120) });
        serveHistory({ record(5), record(4) });
        wait(_service->loadRealNotifications());
        QCOMPARE(ids(_service->notifications()), QStringList({ "sched_3", "call_5" }));
    }

    // Queued answers are given out in order, so the first run gets the delayed record(1). The
    // second run finishes first and shows call_2. The slow run then overwrites it, so the feed
    // reflects the run that finished last, not the one that started last.
    void lastRunToFinishWins()
    {
        _server.reset();
        serveCallbacks({});
        _server.enqueue(historyAnswer({ record(1) }).withDelay(1000));
        _server.enqueue(historyAnswer({ record(2) }));

        auto slow = _service->loadRealNotifications();
        // Two requests (callbacks and history) mean the slow run has already taken the delayed
        // answer before the second run starts.
        QVERIFY(_server.waitForRequests(2));
        wait(_service->loadRealNotifications());
        QCOMPARE(ids(_service->notifications()), QStringList({ "hw_bt", "call_2" }));
        wait(std::move(slow));
        QCOMPARE(ids(_service->notifications()), QStringList({ "hw_bt", "call_1" }));
    }

    // Four requests means both of the second run's fetches have arrived, so its callbacks, with
    // sched_1, were read before the dismissal. The result still leaves sched_1 out.
    void dismissalDuringARunIsKept()
    {
        serveCallbacks({ callbackJson(1, 60) });
        wait(_service->loadRealNotifications());
        _server.route("GET", "/api/v1/calls/history", historyAnswer({ record(4) }).withDelay(200));

        auto run = _service->loadRealNotifications();
        QVERIFY(_server.waitForRequests(4)); // the callbacks were read before the dismissal
        _service->dismissNotification("sched_1");
        wait(std::move(run));
        QCOMPARE(ids(_service->notifications()), QStringList({ "hw_bt", "call_4" }));
    }

    // The run is still waiting for history when reset happens. Its result must then be dropped:
    // the feed stays empty and no emission follows.
    void resetDropsRunInFlight()
    {
        serveCallbacks({ callbackJson(1, 60) });
        _server.route("GET", "/api/v1/calls/history", historyAnswer({ record(4) }).withDelay(200));
        auto run = _service->loadRealNotifications();
        QVERIFY(_server.waitForRequests(1));
        _service->reset(); // sign-out while the old agent's feed is on its way
        drainEvents();
        QSignalSpy spy(_service, &NotificationService::notificationsStream);
        wait(std::move(run));
        drainEvents();
        QVERIFY(_service->notifications().isEmpty());
        QCOMPARE(spy.count(), 0);
    }

    // reset leaves syncEnabled as it was. The switch is turned back on so later tests start from
    // the default.
    void syncSwitchSurvivesReset()
    {
        QVERIFY(_service->syncEnabled);
        _service->syncEnabled = false;
        _service->reset();
        QVERIFY(!_service->syncEnabled);
        _service->syncEnabled = true;
    }
};

QTEST_GUILESS_MAIN(NotificationServiceTest)
#include "notification_service_test.moc"
