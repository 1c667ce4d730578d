// Dialer queue order, bulk enqueue, scheduler filters on a pinned server clock, auto-queue-due.
#include "api_client.h"
#include "crm_server_process.h"

#include <QtTest>

using namespace tavro::test;

namespace {

// The server clock starts here; the demo book is dated relative to it.
const QString kNoon = QStringLiteral("2030-06-15T12:00:00");

// Keeps the server's order, so comparing a list of titles also checks how the server sorted the
// callbacks.
QStringList titles(const QJsonArray &calls)
{
    QStringList out;
    for (const QJsonValue &call : calls)
        out.append(call.toObject().value(QStringLiteral("title")).toString());
    return out;
}

// Reads the nested lead.id of each entry, in queue order. Each entry's own id is a queue entry id,
// which these tests never compare.
QList<int> leadIdsInQueue(ApiClient &client)
{
    QList<int> ids;
    for (const QJsonValue &entry :
        client.list(QStringLiteral("/api/v1/dialer/queue"), QStringLiteral("items")))
        ids.append(entry.toObject()
                       .value(QStringLiteral("lead"))
                       .toObject()
                       .value(QStringLiteral("id"))
                       .toInt());
    return ids;
}

} // namespace

// All slots share one server and run in declaration order, so each expected queue carries the
// earlier slots' changes forward. For example, lead 12, added by the bulk enqueue test, appears in
// the queue tail that autoQueueDuePutsDueCallbacksOnTop expects.
class ServerQueueSchedulerTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void queueIsInPriorityThenAgeOrder();
    void bulkEnqueueSkipsLeadsAlreadyQueued();
    void bulkEnqueueRefusesBadInput_data();
    void bulkEnqueueRefusesBadInput();
    void filtersFollowTheServerClock_data();
    void filtersFollowTheServerClock();
    void todayEndsAtLocalMidnight();
    void scheduleCallValidates_data();
    void scheduleCallValidates();
    void autoQueueDuePutsDueCallbacksOnTop();
    void rescheduleAndComplete();
    void autoQueueLeavesCallbacksMarkedNotToQueue();
    void movingACallbackMovesItsQueueEntry_data();
    void movingACallbackMovesItsQueueEntry();

private:
    // Returns the new callback's id. It returns 0 on any non-200 reply, so QVERIFY(schedule(...))
    // fails whenever the server refuses. auto_queue defaults to 1, and notes are always sent as
    // JSON null.
    int schedule(
        ApiClient &client, int leadId, const QString &title, const QString &at, int autoQueue = 1);
    // Returns queued_count on 200 and -1 on any other status, so a failed call never compares
    // equal to an expected 0.
    int autoQueueDue();

    // --now pins the server clock at kNoon, so the due, today and upcoming filters give the same
    // answers on every run.
    CrmServerProcess _server { CrmServerProcess::Options {
        .extraArgs = { QStringLiteral("--now"), kNoon } } };
    std::unique_ptr<ApiClient> _client;
};

int ServerQueueSchedulerTest::schedule(
    ApiClient &client, int leadId, const QString &title, const QString &at, int autoQueue)
{
    const ApiReply reply = client.post(QStringLiteral("/api/v1/scheduler/schedule-call"),
        { { QStringLiteral("lead_id"), leadId }, { QStringLiteral("title"), title },
            { QStringLiteral("scheduled_at"), at }, { QStringLiteral("notes"), QJsonValue::Null },
            { QStringLiteral("auto_queue"), autoQueue } });
    // Scheduling success is 200 here, not 201.
    return reply.status == 200 ? reply.data().value(QStringLiteral("id")).toInt() : 0;
}

int ServerQueueSchedulerTest::autoQueueDue()
{
    const ApiReply reply = _client->post(QStringLiteral("/api/v1/scheduler/auto-queue-due"));
    return reply.status == 200 ? reply.data().value(QStringLiteral("queued_count")).toInt() : -1;
}

// Adds five callbacks whose titles appear in the filter expectations below. The auto-queue tests
// also count the 12:15 one.
void ServerQueueSchedulerTest::initTestCase()
{
    QVERIFY(_server.start());
    _client = std::make_unique<ApiClient>(_server.baseUrl());
    // A non-empty login result is taken as success.
    QVERIFY(!_client->login(QStringLiteral("agent@tavro.test"), CrmServerProcess::demoPassword())
                 .isEmpty());
    // Fixed points around the pinned noon (lead ids 17..22 have no demo callbacks).
    QVERIFY(
        schedule(*_client, 17, QStringLiteral("edge due"), QStringLiteral("2030-06-15 12:15:00")));
    // 12:15 is exactly 15 minutes after the pinned noon and is expected under due; 12:17 is
    // expected under upcoming only. Both accepted formats, with a space or with T and
    // milliseconds, are used.
    QVERIFY(schedule(
        *_client, 18, QStringLiteral("edge upcoming"), QStringLiteral("2030-06-15T12:17:00.000")));
    QVERIFY(schedule(
        *_client, 19, QStringLiteral("late tonight"), QStringLiteral("2030-06-15 23:59:00")));
    QVERIFY(schedule(*_client, 20, QStringLiteral("just after midnight"),
        QStringLiteral("2030-06-16 00:00:00")));
    // Before the pinned day, so it counts as due (overdue) but not as today.
    QVERIFY(schedule(
        *_client, 22, QStringLiteral("yesterday evening"), QStringLiteral("2030-06-14 23:00:00")));
}

void ServerQueueSchedulerTest::queueIsInPriorityThenAgeOrder()
{
    const QJsonArray items
        = _client->list(QStringLiteral("/api/v1/dialer/queue"), QStringLiteral("items"));
    // The demo book starts with five queue entries.
    QCOMPARE(items.size(), 5);
    // INT_MAX lets the first entry pass the descending-priority check.
    int previousPriority = INT_MAX;
    QString previousQueuedAt;
    for (const QJsonValue &value : items) {
        const QJsonObject entry = value.toObject();
        QVERIFY(entry.value(QStringLiteral("id")).toInt() > 0);
        QVERIFY(!entry.value(QStringLiteral("lead"))
                     .toObject()
                     .value(QStringLiteral("phone"))
                     .toString()
                     .isEmpty());
        const int priority = entry.value(QStringLiteral("priority")).toInt();
        QVERIFY(priority <= previousPriority);
        const QDateTime queuedAt = QDateTime::fromString(
            entry.value(QStringLiteral("queued_at")).toString(), Qt::ISODateWithMs);
        // Among equal priorities, entries must be in ascending queued_at order, oldest first.
        if (priority == previousPriority)
            QVERIFY(QDateTime::fromString(previousQueuedAt, Qt::ISODateWithMs) <= queuedAt);
        previousPriority = priority;
        previousQueuedAt = entry.value(QStringLiteral("queued_at")).toString();
    }
    // Demo book: priority 20, then the two 10s oldest first, then 5, then 0.
    QCOMPARE(leadIdsInQueue(*_client), (QList<int> { 5, 2, 4, 9, 10 }));
}

void ServerQueueSchedulerTest::bulkEnqueueSkipsLeadsAlreadyQueued()
{
    // Lead 2 is already queued and 12 is listed twice, so only one entry is added. An
    // enqueued_count of 1 shows duplicates in the request are merged, not inserted twice.
    const ApiReply first = _client->post(QStringLiteral("/api/v1/dialer/bulk-enqueue"),
        { { QStringLiteral("lead_ids"), QJsonArray { 12, 2, 12 } },
            { QStringLiteral("priority"), 10 } });
    QCOMPARE(first.status, 200);
    QCOMPARE(first.data().value(QStringLiteral("enqueued_count")).toInt(), 1);
    // The newcomer waits behind the older priority-10 entries and ahead of priority 5.
    QCOMPARE(leadIdsInQueue(*_client), (QList<int> { 5, 2, 4, 12, 9, 10 }));

    // A second request for lead 12 at priority 50 adds nothing. If it re-prioritised the lead, 12
    // would move to index 0; index 3 proves it did not.
    const ApiReply again = _client->post(QStringLiteral("/api/v1/dialer/bulk-enqueue"),
        { { QStringLiteral("lead_ids"), QJsonArray { 12 } }, { QStringLiteral("priority"), 50 } });
    QCOMPARE(again.data().value(QStringLiteral("enqueued_count")).toInt(), 0);
    QCOMPARE(leadIdsInQueue(*_client).indexOf(12), 3); // kept its place and priority
}

void ServerQueueSchedulerTest::bulkEnqueueRefusesBadInput_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<int>("status");
    // Each row pairs a body that must be refused with the expected status. The rows cover 422 for
    // bad shape or type, 404 for a missing or foreign lead, and 400 for a body that is not JSON.
    QTest::newRow("empty list") << QByteArray(R"({"lead_ids":[],"priority":10})") << 422;
    QTest::newRow("no list") << QByteArray(R"({"priority":10})") << 422;
    QTest::newRow("ids as text") << QByteArray(R"({"lead_ids":["13"],"priority":10})") << 422;
    QTest::newRow("negative id") << QByteArray(R"({"lead_ids":[-3]})") << 422;
    QTest::newRow("priority as text")
        << QByteArray(R"({"lead_ids":[13],"priority":"high"})") << 422;
    // Lead 13 is valid, but the request also names an unknown lead. The whole request is answered
    // 404, and the queue check in the test shows lead 13 was not added either.
    QTest::newRow("unknown lead") << QByteArray(R"({"lead_ids":[13, 987654]})") << 404;
    // A lead of another agent gets the same 404 as an unknown one.
    QTest::newRow("another agent's lead") << QByteArray(R"({"lead_ids":[13, 60]})") << 404;
    QTest::newRow("not json") << QByteArray("lead_ids=13") << 400;
}

void ServerQueueSchedulerTest::bulkEnqueueRefusesBadInput()
{
    QFETCH(QByteArray, body);
    QFETCH(int, status);
    // The queue is read before and after the request, so a refused request that still enqueued
    // some leads would fail.
    const QList<int> before = leadIdsInQueue(*_client);
    const ApiReply reply
        = _client->send("POST", QStringLiteral("/api/v1/dialer/bulk-enqueue"), body);
    QCOMPARE(reply.status, status);
    QVERIFY(!reply.message().isEmpty());
    QCOMPARE(leadIdsInQueue(*_client), before); // nothing half-done
}

void ServerQueueSchedulerTest::filtersFollowTheServerClock_data()
{
    QTest::addColumn<QString>("filter");
    QTest::addColumn<QStringList>("expected");
    // Demo callbacks at noon: 10:00 overdue, 11:20 overdue, 12:10 due, 15:00 later today,
    // tomorrow 10:00, next week, and one completed yesterday.
    const QString overdue1 = QStringLiteral("Send revised quote");
    const QString overdue2 = QStringLiteral("Callback after lunch");
    const QString due = QStringLiteral("Confirm installation date");
    const QString later = QStringLiteral("Check on paperwork");
    const QString tomorrow = QStringLiteral("Callback");
    const QString nextWeek = QStringLiteral("Renewal review");
    const QString done = QStringLiteral("Brochure follow-up");
    // At noon, due holds earlier pending callbacks plus those up to 15 minutes ahead, in scheduled
    // order. The callback completed yesterday is excluded, and 12:17 is excluded.
    QTest::newRow("due") << QStringLiteral("due")
                         << QStringList { QStringLiteral("yesterday evening"), overdue1, overdue2,
                                due, QStringLiteral("edge due") };
    // Today covers pending callbacks on the pinned day only, 23:59 included. It excludes yesterday
    // evening and the midnight that starts the next day.
    QTest::newRow("today") << QStringLiteral("today")
                           << QStringList { overdue1, overdue2, due, QStringLiteral("edge due"),
                                  QStringLiteral("edge upcoming"), later,
                                  QStringLiteral("late tonight") };
    // Upcoming starts just past the due window, at 12:17, and runs into later days. Callbacks
    // already due are not listed here.
    QTest::newRow("upcoming") << QStringLiteral("upcoming")
                              << QStringList { QStringLiteral("edge upcoming"), later,
                                     QStringLiteral("late tonight"),
                                     QStringLiteral("just after midnight"), tomorrow, nextWeek };
    // all lists every callback, completed ones included, in scheduled order. That puts yesterday's
    // completed one first.
    const QStringList everything { done, QStringLiteral("yesterday evening"), overdue1, overdue2,
        due, QStringLiteral("edge due"), QStringLiteral("edge upcoming"), later,
        QStringLiteral("late tonight"), QStringLiteral("just after midnight"), tomorrow, nextWeek };
    QTest::newRow("all") << QStringLiteral("all") << everything;
    // No filter parameter gives the same list as all.
    QTest::newRow("none") << QString() << everything;
}

void ServerQueueSchedulerTest::filtersFollowTheServerClock()
{
    QFETCH(QString, filter);
    QFETCH(QStringList, expected);
    const QString path = filter.isEmpty()
        ? QStringLiteral("/api/v1/scheduler/scheduled-calls")
        : QStringLiteral("/api/v1/scheduler/scheduled-calls?filter=") + filter;
    const ApiReply reply = _client->get(path);
    QCOMPARE(reply.status, 200);
    // The reply envelope itself must report success, not only the HTTP status.
    QCOMPARE(reply.envelopeStatus(), QStringLiteral("success"));
    const QJsonArray calls = reply.data().value(QStringLiteral("scheduled_calls")).toArray();
    QCOMPARE(titles(calls), expected);
    for (const QJsonValue &value : calls) {
        const QJsonObject call = value.toObject();
        // QJsonValue stores every JSON number as a double, so isDouble() checks that these ids are
        // numbers.
        QVERIFY(call.value(QStringLiteral("id")).isDouble());
        QVERIFY(call.value(QStringLiteral("lead_id")).isDouble());
        QVERIFY(call.value(QStringLiteral("status")).isString());
        // notes may be absent, but when present it must be a string.
        QVERIFY(!call.contains(QStringLiteral("notes"))
            || call.value(QStringLiteral("notes")).isString());
        QVERIFY(call.value(QStringLiteral("lead")).isObject());
        // Local time as booked: no zone, so the desktop shows it as written.
        QVERIFY(QRegularExpression(QStringLiteral("^\\d{4}-\\d{2}-\\d{2}T\\d{2}:\\d{2}:\\d{2}$"))
                    .match(call.value(QStringLiteral("scheduled_at")).toString())
                    .hasMatch());
    }
    // An unknown filter name is refused with 422 rather than being treated as all.
    QCOMPARE(
        _client->get(QStringLiteral("/api/v1/scheduler/scheduled-calls?filter=soon")).status, 422);
}

void ServerQueueSchedulerTest::todayEndsAtLocalMidnight()
{
    // A separate server pinned at 23:50, so today's end and the due window can be checked across
    // midnight. It lives only inside this slot.
    CrmServerProcess lateServer(CrmServerProcess::Options {
        .extraArgs = { QStringLiteral("--now"), QStringLiteral("2030-06-15T23:50:00") } });
    QVERIFY(lateServer.start());
    ApiClient client(lateServer.baseUrl());
    client.login(QStringLiteral("agent@tavro.test"), CrmServerProcess::demoPassword());
    QVERIFY(schedule(
        client, 17, QStringLiteral("before midnight"), QStringLiteral("2030-06-15 23:58:00")));
    QVERIFY(schedule(
        client, 18, QStringLiteral("after midnight"), QStringLiteral("2030-06-16 00:04:00")));
    // The titles returned by each filter on the late server.
    const QStringList today
        = titles(client.get(QStringLiteral("/api/v1/scheduler/scheduled-calls?filter=today"))
                     .data()
                     .value(QStringLiteral("scheduled_calls"))
                     .toArray());
    const QStringList due
        = titles(client.get(QStringLiteral("/api/v1/scheduler/scheduled-calls?filter=due"))
                     .data()
                     .value(QStringLiteral("scheduled_calls"))
                     .toArray());
    QVERIFY(today.contains(QStringLiteral("before midnight")));
    QVERIFY(!today.contains(QStringLiteral("after midnight")));
    QVERIFY(due.contains(QStringLiteral("before midnight")));
    // 00:04 is 14 minutes after 23:50. It falls in the due window even though it is outside today.
    QVERIFY(due.contains(QStringLiteral("after midnight"))); // within 15 minutes, even tomorrow
}

void ServerQueueSchedulerTest::scheduleCallValidates_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<int>("status");
    // Each row is a body that must be refused, paired with the expected status. Lead 60 belongs to
    // another agent and must get 404.
    QTest::newRow("no lead") << QByteArray(R"({"title":"x","scheduled_at":"2030-06-16 10:00:00"})")
                             << 422;
    QTest::newRow("lead as text") << QByteArray(
        R"({"lead_id":"3","scheduled_at":"2030-06-16 10:00:00"})")
                                  << 422;
    QTest::newRow("no time") << QByteArray(R"({"lead_id":3,"title":"x"})") << 422;
    QTest::newRow("time not a date")
        << QByteArray(R"({"lead_id":3,"scheduled_at":"tomorrow at ten"})") << 422;
    // February 30 has the right format but is not a real date, and must get 422.
    QTest::newRow("impossible date")
        << QByteArray(R"({"lead_id":3,"scheduled_at":"2030-02-30 10:00:00"})") << 422;
    QTest::newRow("notes as number")
        << QByteArray(R"({"lead_id":3,"scheduled_at":"2030-06-16 10:00:00","notes":5})") << 422;
    QTest::newRow("auto queue as text")
        << QByteArray(R"({"lead_id":3,"scheduled_at":"2030-06-16 10:00:00","auto_queue":"yes"})")
        << 422;
    QTest::newRow("another agent's lead")
        << QByteArray(R"({"lead_id":60,"scheduled_at":"2030-06-16 10:00:00"})") << 404;
}

void ServerQueueSchedulerTest::scheduleCallValidates()
{
    QFETCH(QByteArray, body);
    QFETCH(int, status);
    // Counts all callbacks before and after the request, so a refused request must not create one.
    const int before = _client
                           ->list(QStringLiteral("/api/v1/scheduler/scheduled-calls"),
                               QStringLiteral("scheduled_calls"))
                           .size();
    const ApiReply reply
        = _client->send("POST", QStringLiteral("/api/v1/scheduler/schedule-call"), body);
    QCOMPARE(reply.status, status);
    QVERIFY(!reply.message().isEmpty());
    QCOMPARE(_client
                 ->list(QStringLiteral("/api/v1/scheduler/scheduled-calls"),
                     QStringLiteral("scheduled_calls"))
                 .size(),
        before);
}

// The five due callbacks, yesterday evening, 10:00, 11:20, 12:10 and 12:15, are queued. They go
// ahead of every existing entry, even the priority-20 lead 5, in scheduled order.
void ServerQueueSchedulerTest::autoQueueDuePutsDueCallbacksOnTop()
{
    const ApiReply reply = _client->post(QStringLiteral("/api/v1/scheduler/auto-queue-due"));
    QCOMPARE(reply.status, 200);
    // yesterday evening (lead 22), 10:00 (lead 3), 11:20 (lead 6), 12:10 (lead 8), 12:15 (lead 17).
    QCOMPARE(reply.data().value(QStringLiteral("queued_count")).toInt(), 5);
    const QList<int> queue = leadIdsInQueue(*_client);
    QCOMPARE(queue.mid(0, 5), (QList<int> { 22, 3, 6, 8, 17 }));
    // The tail is the queue left by the bulk enqueue test, lead 12 included, with its order
    // unchanged.
    QCOMPARE(queue.mid(5), (QList<int> { 5, 2, 4, 12, 9, 10 })); // the rest keep their order

    // A second run finds every due callback already queued. It adds none, and the queue stays the
    // same.
    QCOMPARE(_client->post(QStringLiteral("/api/v1/scheduler/auto-queue-due"))
                 .data()
                 .value(QStringLiteral("queued_count"))
                 .toInt(),
        0);
    QCOMPARE(leadIdsInQueue(*_client), queue);
}

void ServerQueueSchedulerTest::rescheduleAndComplete()
{
    // Lead 21 at 12:05 is five minutes after noon, so the new callback is due at once.
    const int id
        = schedule(*_client, 21, QStringLiteral("to move"), QStringLiteral("2030-06-15 12:05:00"));
    QVERIFY(id > 0);
    const auto dueTitles = [&] {
        return titles(_client->list(QStringLiteral("/api/v1/scheduler/scheduled-calls?filter=due"),
            QStringLiteral("scheduled_calls")));
    };
    QVERIFY(dueTitles().contains(QStringLiteral("to move")));

    const ApiReply moved = _client->post(QStringLiteral("/api/v1/scheduler/%1/reschedule").arg(id),
        { { QStringLiteral("scheduled_at"), QStringLiteral("2030-06-20T09:30:00.000") },
            { QStringLiteral("notes"), QStringLiteral("Snoozed by the agent") } });
    QCOMPARE(moved.status, 200);
    // The input used T and milliseconds; the reply drops the milliseconds and carries no zone.
    QCOMPARE(moved.data().value(QStringLiteral("scheduled_at")).toString(),
        QStringLiteral("2030-06-20T09:30:00"));
    QCOMPARE(moved.data().value(QStringLiteral("notes")).toString(),
        QStringLiteral("Snoozed by the agent"));
    QVERIFY(!dueTitles().contains(QStringLiteral("to move")));
    // Text that is not a date is refused, and the callback keeps the time it was moved to.
    QCOMPARE(_client
                 ->post(QStringLiteral("/api/v1/scheduler/%1/reschedule").arg(id),
                     { { QStringLiteral("scheduled_at"), QStringLiteral("next week") } })
                 .status,
        422);

    const ApiReply completed
        = _client->post(QStringLiteral("/api/v1/scheduler/%1/complete").arg(id));
    QCOMPARE(completed.status, 200);
    QCOMPARE(
        completed.data().value(QStringLiteral("status")).toString(), QStringLiteral("completed"));
    QVERIFY(
        !titles(_client->list(QStringLiteral("/api/v1/scheduler/scheduled-calls?filter=upcoming"),
                    QStringLiteral("scheduled_calls")))
             .contains(QStringLiteral("to move")));
    // Completed callbacks leave upcoming but stay under all.
    QVERIFY(titles(_client->list(QStringLiteral("/api/v1/scheduler/scheduled-calls?filter=all"),
                       QStringLiteral("scheduled_calls")))
                .contains(QStringLiteral("to move")));

    // Completing a queued callback also takes its entry off the queue (lead 3's, queued above).
    const QJsonArray due
        = _client->list(QStringLiteral("/api/v1/scheduler/scheduled-calls?filter=due"),
            QStringLiteral("scheduled_calls"));
    // Finds the 10:00 callback for lead 3, which autoQueueDuePutsDueCallbacksOnTop queued. It is
    // still pending, so it is listed under due.
    int lead3Callback = 0;
    for (const QJsonValue &call : due) {
        if (call.toObject().value(QStringLiteral("lead_id")).toInt() == 3)
            lead3Callback = call.toObject().value(QStringLiteral("id")).toInt();
    }
    QVERIFY(lead3Callback > 0);
    QCOMPARE(
        _client->post(QStringLiteral("/api/v1/scheduler/%1/complete").arg(lead3Callback)).status,
        200);
    // Completing that callback also removed the queue entry it had created.
    QVERIFY(!leadIdsInQueue(*_client).contains(3));
    // An unknown callback id gets 404.
    QCOMPARE(_client->post(QStringLiteral("/api/v1/scheduler/999999/complete")).status, 404);
}

void ServerQueueSchedulerTest::autoQueueLeavesCallbacksMarkedNotToQueue()
{
    // Due at 11:30, but auto_queue is 0.
    const int id = schedule(*_client, 21, QStringLiteral("not for the dialer"),
        QStringLiteral("2030-06-15 11:30:00"), 0);
    QVERIFY(id > 0);
    const QList<int> before = leadIdsInQueue(*_client);
    // Every other due callback is already queued or completed by now, so 0 shows this one was
    // skipped as well.
    QCOMPARE(autoQueueDue(), 0);
    QCOMPARE(leadIdsInQueue(*_client), before);
    // Still the agent's due callback, only not the dialer's.
    QVERIFY(titles(_client->list(QStringLiteral("/api/v1/scheduler/scheduled-calls?filter=due"),
                       QStringLiteral("scheduled_calls")))
                .contains(QStringLiteral("not for the dialer")));
    // Completing it keeps it out of the due lists that later slots check.
    QCOMPARE(_client->post(QStringLiteral("/api/v1/scheduler/%1/complete").arg(id)).status, 200);
}

void ServerQueueSchedulerTest::movingACallbackMovesItsQueueEntry_data()
{
    QTest::addColumn<int>("leadId");
    // Rows cover both ways of moving the callback, for a lead that was not queued (20) and one
    // already waiting (5).
    QTest::addColumn<bool>("complete"); // complete instead of snoozing
    // Lead 20 waits nowhere before its callback queues it; lead 5 waits in the demo queue already.
    QTest::newRow("snooze, entry the callback made") << 20 << false;
    QTest::newRow("complete, entry the callback made") << 20 << true;
    QTest::newRow("snooze, lead that was waiting") << 5 << false;
    QTest::newRow("complete, lead that was waiting") << 5 << true;
}

void ServerQueueSchedulerTest::movingACallbackMovesItsQueueEntry()
{
    QFETCH(int, leadId);
    QFETCH(bool, complete);
    const QList<int> before = leadIdsInQueue(*_client);
    // Checks the precondition: lead 5 waits in the queue, and lead 20 does not.
    QCOMPARE(before.contains(leadId), leadId == 5);
    // 11:55 is already due at the pinned noon.
    const int id = schedule(
        *_client, leadId, QStringLiteral("lift me"), QStringLiteral("2030-06-15 11:55:00"));
    QVERIFY(id > 0);
    // Only this new callback is due and not yet queued, so exactly one entry is added.
    QCOMPARE(autoQueueDue(), 1);
    // It lands at the top of the queue. For lead 5, that means the lead's existing place is lifted
    // to the top.
    QCOMPARE(leadIdsInQueue(*_client).value(0), leadId);

    if (complete) {
        QCOMPARE(
            _client->post(QStringLiteral("/api/v1/scheduler/%1/complete").arg(id)).status, 200);
    } else {
        QCOMPARE(
            _client
                ->post(QStringLiteral("/api/v1/scheduler/%1/reschedule").arg(id),
                    { { QStringLiteral("scheduled_at"), QStringLiteral("2030-06-15T13:00:00.000") },
                        { QStringLiteral("notes"), QStringLiteral("Snoozed (+1h)") } })
                .status,
            200);
    }
    // Back where it was before the callback lifted it, or gone when the callback had queued it.
    QCOMPARE(leadIdsInQueue(*_client), before);
    // The callback is either complete or moved to 13:00, an hour past noon and outside the
    // 15-minute window, so nothing is queued.
    QCOMPARE(autoQueueDue(), 0); // an hour away, or done: not due

    // Only the snoozed callback still exists, so only it can be moved back into the window.
    if (!complete) {
        // Moved back into the due window, the callback queues it on top again.
        QCOMPARE(
            _client
                ->post(QStringLiteral("/api/v1/scheduler/%1/reschedule").arg(id),
                    { { QStringLiteral("scheduled_at"), QStringLiteral("2030-06-15 11:58:00") } })
                .status,
            200);
        // At 11:58 it is due again and goes back on top.
        QCOMPARE(autoQueueDue(), 1);
        QCOMPARE(leadIdsInQueue(*_client).value(0), leadId);
        QCOMPARE(
            _client->post(QStringLiteral("/api/v1/scheduler/%1/complete").arg(id)).status, 200);
        // Completing it restores the queue from before the test, whether or not the lead was
        // waiting originally.
        QCOMPARE(leadIdsInQueue(*_client), before);
    }
}

// Runs the test without a GUI application object.
QTEST_GUILESS_MAIN(ServerQueueSchedulerTest)
#include "server_queue_scheduler_test.moc"
