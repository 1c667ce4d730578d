// Calls: registration and refusals, the simulated phone's relay statuses, ending, outcomes,
// quick notes, history pages and the device status.
#include "api_client.h"
#include "crm_server_process.h"

#include <QtTest>

using namespace tavro::test;

namespace {

// Builds the body for a call registration. Passing QJsonValue::Undefined as leadId leaves lead_id
// out entirely, which gives the number-only (dialpad) form. A Null value would still be inserted,
// so rows that must omit the key pass Undefined, not Null.
QJsonObject initiateBody(const QJsonValue &leadId, const QString &number,
    const QString &source = QStringLiteral("direct_mobile_relay"))
{
    // The number goes in exactly as given, even when empty, so the "no number" row sends an empty
    // phone_number rather than leaving the key out.
    QJsonObject body { { QStringLiteral("source"), source }, { QStringLiteral("sim_slot"), 1 },
        { QStringLiteral("carrier_name"), QStringLiteral("Mobile SIM") },
        { QStringLiteral("phone_number"), number } };
    if (!leadId.isUndefined())
        body.insert(QStringLiteral("lead_id"), leadId);
    return body;
}

// The expected run of verification_status values for a call carried by the companion phone.
// relayStatusesArriveInOrder compares its collapsed list of seen statuses against this. Elsewhere,
// last() serves as the final status a relayed call settles in.
const QStringList kRelayOrder { QStringLiteral("pending_relay"), QStringLiteral("relay_dialing"),
    QStringLiteral("verified_active"), QStringLiteral("relay_ended"),
    QStringLiteral("verified_by_device_log") };

} // namespace

// All slots share one server process and one signed-in client, so calls, queue entries and lead
// stages carry over from slot to slot. Tests that count things compare before and after rather
// than against fixed totals.
class ServerCallsTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void relayStatusesArriveInOrder();
    void desktopCarriedCallsAreNeverEndedByTheRelay_data();
    void desktopCarriedCallsAreNeverEndedByTheRelay();
    void refusedCalls_data();
    void refusedCalls();
    void endingEarlySkipsTheTalk();
    void dispositionStoresOutcomeAndClearsTheQueue();
    void dispositionDerivesStageFromOutcome_data();
    void dispositionDerivesStageFromOutcome();
    void dispositionRefusesBadInput_data();
    void dispositionRefusesBadInput();
    void dispositionWithStaleQueueIdStillSaves_data();
    void dispositionWithStaleQueueIdStillSaves();
    void quickNoteNeedsLeadAndText();
    void historyIsPagedNewestFirst();
    void devicesStatusReportsTheCompanion();
    void offlineCompanionTakesNoCall();

private:
    int initiate(const QJsonObject &body);
    QJsonObject waitForStatus(int callId, const QString &status);
    QString statusOf(int callId);

    // relayStepMs is the interval of the simulated relay. Waits in the slots are written as
    // multiples of 80 (10 * 80, 4 * 80), so changing this value means changing those waits too.
    // offlineCompanionTakesNoCall uses its own 40 ms server.
    CrmServerProcess _server { CrmServerProcess::Options { .relayStepMs = 80 } };
    // Held by pointer because the client needs baseUrl(), which is only known once the server has
    // started in initTestCase.
    std::unique_ptr<ApiClient> _client;
};

void ServerCallsTest::initTestCase()
{
    // login stores the token in the client, so every later request from _client is made as this
    // agent.
    QVERIFY(_server.start());
    _client = std::make_unique<ApiClient>(_server.baseUrl());
    QVERIFY(!_client->login(QStringLiteral("agent@tavro.test"), CrmServerProcess::demoPassword())
                 .isEmpty());
}

// Gives 0 for any non-200 reply, or when data has no call_attempt_id, so callers can check every
// refusal with QVERIFY(callId > 0).
int ServerCallsTest::initiate(const QJsonObject &body)
{
    const ApiReply reply = _client->post(QStringLiteral("/api/v1/calls/initiate"), body);
    return reply.status == 200 ? reply.data().value(QStringLiteral("call_attempt_id")).toInt() : 0;
}

// Polls the status every 10 ms for up to 10 s. On timeout it returns the last data it saw instead
// of failing, so the caller's QCOMPARE reports the status the call actually got stuck in.
QJsonObject ServerCallsTest::waitForStatus(int callId, const QString &status)
{
    QJsonObject data;
    QDeadlineTimer deadline(10000);
    while (!deadline.hasExpired()) {
        data = _client->get(QStringLiteral("/api/v1/calls/%1/status").arg(callId)).data();
        if (data.value(QStringLiteral("verification_status")).toString() == status)
            return data;
        QTest::qWait(10);
    }
    return data;
}

// A single poll. It yields an empty string if the request fails or the field is absent, and that
// mismatch shows up in the caller's QCOMPARE.
QString ServerCallsTest::statusOf(int callId)
{
    return _client->get(QStringLiteral("/api/v1/calls/%1/status").arg(callId))
        .data()
        .value(QStringLiteral("verification_status"))
        .toString();
}

// Polls about every 10 ms, far faster than the 80 ms relay step, and appends a status only when it
// differs from the previous one. For example, pending, pending, dialing collapses to [pending,
// dialing]. A status that lasted less than one poll would be missing from the list and fail the
// final compare.
void ServerCallsTest::relayStatusesArriveInOrder()
{
    const int callId = initiate(initiateBody(1, QStringLiteral("+44 7700 900001")));
    QVERIFY(callId > 0);
    QStringList seen;
    QJsonObject last;
    QDeadlineTimer deadline(10000);
    while (!deadline.hasExpired()) {
        const ApiReply reply = _client->get(QStringLiteral("/api/v1/calls/%1/status").arg(callId));
        // Every poll also checks the field types, not just the final one, so a status reply that
        // briefly drops these fields fails here.
        QCOMPARE(reply.status, 200);
        last = reply.data();
        QVERIFY(last.value(QStringLiteral("talk_seconds")).isDouble());
        QVERIFY(last.value(QStringLiteral("verified_duration_seconds")).isDouble());
        QVERIFY(last.value(QStringLiteral("has_recording")).isBool());
        const QString status = last.value(QStringLiteral("verification_status")).toString();
        if (seen.isEmpty() || seen.last() != status)
            seen.append(status);
        // The loop stops as soon as the last status in kRelayOrder appears; otherwise it runs
        // until the 10 s deadline and the compare below shows how far the call got.
        if (status == kRelayOrder.last())
            break;
        // The relay never ends the talk itself. Without the end request here, the status would
        // stay verified_active and the loop would run out its deadline. Waiting ten steps first
        // proves the relay leaves an answered call alone.
        if (status == QLatin1String("verified_active")) {
            // The talk lasts until the desktop hangs up: many steps later it is still on.
            QTest::qWait(10 * 80);
            QCOMPARE(statusOf(callId), QStringLiteral("verified_active"));
            QCOMPARE(_client->post(QStringLiteral("/api/v1/calls/%1/end").arg(callId)).status, 200);
        }
        QTest::qWait(10);
    }
    QCOMPARE(seen, kRelayOrder);
    // The companion phone carried the call, so it recorded and uploaded it.
    QVERIFY(last.value(QStringLiteral("has_recording")).toBool());
    // The recording link is checked only for being a server-relative path, not for what it serves.
    QVERIFY(last.value(QStringLiteral("recording"))
                .toObject()
                .value(QStringLiteral("stream_url"))
                .toString()
                .startsWith(QLatin1Char('/')));
}

// One row for each source in which the desktop, not the companion phone, carries the call.
void ServerCallsTest::desktopCarriedCallsAreNeverEndedByTheRelay_data()
{
    QTest::addColumn<QString>("source");
    QTest::newRow("bluetooth") << QStringLiteral("car_android_bluetooth");
    QTest::newRow("usb cable") << QStringLiteral("car_android_usb_cable");
}

// Checks that registration reports verified_active right away. It then polls every 40 ms for ten
// relay steps, expecting no change, ends the call with a reported duration, and confirms the
// status stays at relay_ended.
void ServerCallsTest::desktopCarriedCallsAreNeverEndedByTheRelay()
{
    QFETCH(QString, source);
    const ApiReply registered = _client->post(QStringLiteral("/api/v1/calls/initiate"),
        initiateBody(1, QStringLiteral("+44 7700 900001"), source));
    QCOMPARE(registered.status, 200);
    const int callId = registered.data().value(QStringLiteral("call_attempt_id")).toInt();
    // The desktop dialled before registering: the call is on the line, not waiting for the phone.
    QCOMPARE(registered.data().value(QStringLiteral("verification_status")).toString(),
        QStringLiteral("verified_active"));

    // Ten relay steps (80 ms each, see _server) go by without the relay touching the call.
    QDeadlineTimer steps(10 * 80);
    while (!steps.hasExpired()) {
        QCOMPARE(statusOf(callId), QStringLiteral("verified_active"));
        QTest::qWait(40);
    }

    // The duration_seconds sent here is the one read back from the status below, so the server
    // keeps the client-reported length for desktop-carried calls.
    const ApiReply ended = _client->post(QStringLiteral("/api/v1/calls/%1/end").arg(callId),
        { { QStringLiteral("duration_seconds"), 7 } });
    QCOMPARE(ended.status, 200);
    QCOMPARE(ended.data().value(QStringLiteral("verification_status")).toString(),
        QStringLiteral("relay_ended"));
    // Four relay steps (320 ms) give the relay time to act. A relayed call would move on to
    // verified_by_device_log, but a desktop-carried one must stay at relay_ended.
    QTest::qWait(4 * 80);
    const QJsonObject final
        = _client->get(QStringLiteral("/api/v1/calls/%1/status").arg(callId)).data();
    QCOMPARE(final.value(QStringLiteral("verification_status")).toString(),
        QStringLiteral("relay_ended"));
    QCOMPARE(final.value(QStringLiteral("duration_seconds")).toInt(), 7);
    // The phone did not carry it, so it has no recording of it either.
    QVERIFY(!final.value(QStringLiteral("has_recording")).toBool());
}

// Expected codes: 403 for a do-not-call lead, and for the same number in another format without a
// lead. That shows the refusal matches the number even with spaces removed. 422 for malformed
// fields and 404 for a lead the agent may not see. The "sim slot 3" and "lead as text" rows build
// their bodies directly, without source or carrier.
void ServerCallsTest::refusedCalls_data()
{
    QTest::addColumn<QJsonObject>("body");
    QTest::addColumn<int>("status");
    // Lead 7 (Oliver's book, seventh) is "dnc" in the demo book; its number is +44 7700 900007.
    QTest::newRow("dnc lead") << initiateBody(7, QStringLiteral("+44 7700 900007")) << 403;
    QTest::newRow("dnc number without lead")
        << initiateBody(QJsonValue::Undefined, QStringLiteral("+447700900007")) << 403;
    QTest::newRow("no number") << initiateBody(QJsonValue::Undefined, QString()) << 422;
    QTest::newRow("number is words")
        << initiateBody(QJsonValue::Undefined, QStringLiteral("reception")) << 422;
    QTest::newRow("sim slot 3") << QJsonObject {
        { QStringLiteral("phone_number"), QStringLiteral("+447700900001") },
        { QStringLiteral("sim_slot"), 3 }
    } << 422;
    QTest::newRow("lead as text") << QJsonObject {
        { QStringLiteral("phone_number"), QStringLiteral("+447700900001") },
        { QStringLiteral("lead_id"), QStringLiteral("1") }
    } << 422;
    // The same lead 60 is used as the not-found case in quickNoteNeedsLeadAndText.
    QTest::newRow("another agent's lead")
        << initiateBody(60, QStringLiteral("+91 98000 00012")) << 404;
}

// Reads the history total before and after. An unchanged total shows that a refused registration
// stores no call row. Each refusal must also carry a non-empty message in its envelope.
void ServerCallsTest::refusedCalls()
{
    QFETCH(QJsonObject, body);
    QFETCH(int, status);
    const int before = _client->get(QStringLiteral("/api/v1/calls/history"))
                           .data()
                           .value(QStringLiteral("total"))
                           .toInt();
    const ApiReply reply = _client->post(QStringLiteral("/api/v1/calls/initiate"), body);
    QCOMPARE(reply.status, status);
    QVERIFY(!reply.message().isEmpty());
    QCOMPARE(_client->get(QStringLiteral("/api/v1/calls/history"))
                 .data()
                 .value(QStringLiteral("total"))
                 .toInt(),
        before);
}

// Ends the call straight after registering, before the relay reaches verified_active. The call
// still reaches the final relay status, but verified_duration_seconds stays 0 and there is no
// recording, while the client-reported 42 s is kept.
void ServerCallsTest::endingEarlySkipsTheTalk()
{
    // Number only (dialpad), with the device-test "mode" key.
    QJsonObject body = initiateBody(QJsonValue::Undefined, QStringLiteral("+44 20 7946 0123"));
    // An extra "mode" key does not make the server refuse the registration, as callId > 0 checks.
    body.insert(QStringLiteral("mode"), QStringLiteral("usb"));
    const int callId = initiate(body);
    QVERIFY(callId > 0);
    const ApiReply ended = _client->post(QStringLiteral("/api/v1/calls/%1/end").arg(callId),
        { { QStringLiteral("duration_seconds"), 42 } });
    QCOMPARE(ended.status, 200);
    QCOMPARE(ended.data().value(QStringLiteral("verification_status")).toString(),
        QStringLiteral("relay_ended"));
    const QJsonObject final = waitForStatus(callId, kRelayOrder.last());
    QCOMPARE(final.value(QStringLiteral("verification_status")).toString(), kRelayOrder.last());
    QCOMPARE(final.value(QStringLiteral("duration_seconds")).toInt(), 42);
    QCOMPARE(final.value(QStringLiteral("verified_duration_seconds")).toInt(), 0); // never answered
    QVERIFY(!final.value(QStringLiteral("has_recording")).toBool());

    // Ending an already ended call still answers 200. Yet the next request, a duration sent as
    // text, is refused with 422 on the same ended call, so type checks apply whatever state the
    // call is in.
    QCOMPARE(_client->post(QStringLiteral("/api/v1/calls/%1/end").arg(callId)).status,
        200); // again: harmless
    QCOMPARE(_client
                 ->post(QStringLiteral("/api/v1/calls/%1/end").arg(callId),
                     { { QStringLiteral("duration_seconds"), QStringLiteral("42") } })
                 .status,
        422);
    // A call id the test assumes no call has; ending it gives 404.
    QCOMPARE(_client->post(QStringLiteral("/api/v1/calls/999999/end")).status, 404);
}

// Uses the agent's queue entry for lead 2. A disposition that names queue_id removes that entry. A
// callback_requested with a follow-up time adds exactly one scheduled call, and an explicit
// lead_status is stored as given.
void ServerCallsTest::dispositionStoresOutcomeAndClearsTheQueue()
{
    // Lead 2 waits in the demo queue.
    int queueId = 0;
    // If lead 2 has several queue entries, the last one listed is used.
    for (const QJsonValue &entry :
        _client->list(QStringLiteral("/api/v1/dialer/queue"), QStringLiteral("items"))) {
        if (entry.toObject().value(QStringLiteral("lead_id")).toInt() == 2)
            queueId = entry.toObject().value(QStringLiteral("id")).toInt();
    }
    QVERIFY(queueId > 0);
    const int callId = initiate(initiateBody(2, QStringLiteral("+44 7700 900002")));
    QVERIFY(callId > 0);
    const int callbacksBefore = _client
                                    ->list(QStringLiteral("/api/v1/scheduler/scheduled-calls"),
                                        QStringLiteral("scheduled_calls"))
                                    .size();

    const ApiReply saved = _client->post(QStringLiteral("/api/v1/calls/%1/disposition").arg(callId),
        { { QStringLiteral("disposition"), QStringLiteral("callback_requested") },
            { QStringLiteral("notes"), QStringLiteral("Call back after the school run.") },
            { QStringLiteral("followup_datetime"), QStringLiteral("2031-01-10 15:30:00") },
            { QStringLiteral("followup_title"), QStringLiteral("School-run callback") },
            { QStringLiteral("queue_id"), queueId },
            { QStringLiteral("lead_status"), QStringLiteral("qualified") } });
    QCOMPARE(saved.status, 200);
    QCOMPARE(
        saved.data().value(QStringLiteral("lead_status")).toString(), QStringLiteral("qualified"));

    for (const QJsonValue &entry :
        _client->list(QStringLiteral("/api/v1/dialer/queue"), QStringLiteral("items")))
        QVERIFY(entry.toObject().value(QStringLiteral("id")).toInt() != queueId);
    const QJsonArray callbacks = _client->list(
        QStringLiteral("/api/v1/scheduler/scheduled-calls"), QStringLiteral("scheduled_calls"));
    // Exactly one new callback, counted against the size taken just before the disposition, since
    // earlier slots may already have booked some.
    QCOMPARE(callbacks.size(), callbacksBefore + 1);
    bool booked = false;
    for (const QJsonValue &callback : callbacks) {
        const QJsonObject object = callback.toObject();
        if (object.value(QStringLiteral("title")).toString()
            == QLatin1String("School-run callback")) {
            booked = true;
            // The follow-up time goes in with a space separator and comes back in ISO form with a
            // 'T'.
            QCOMPARE(object.value(QStringLiteral("scheduled_at")).toString(),
                QStringLiteral("2031-01-10T15:30:00"));
            QCOMPARE(object.value(QStringLiteral("lead_id")).toInt(), 2);
        }
    }
    QVERIFY(booked);
    const QJsonObject lead = _client->get(QStringLiteral("/api/v1/leads/2")).data();
    QCOMPARE(lead.value(QStringLiteral("status")).toString(), QStringLiteral("qualified"));
    const QJsonObject status
        = _client->get(QStringLiteral("/api/v1/calls/%1/status").arg(callId)).data();
    QCOMPARE(status.value(QStringLiteral("disposition")).toString(),
        QStringLiteral("callback_requested"));
    QCOMPARE(status.value(QStringLiteral("notes")).toString(),
        QStringLiteral("Call back after the school run."));
}

// Rows give the stage a lead ends in when no lead_status is sent. Some outcomes move a lead on
// (interested to qualified), no_answer leaves a later stage as it was, and a converted lead keeps
// its stage even after not_interested.
void ServerCallsTest::dispositionDerivesStageFromOutcome_data()
{
    QTest::addColumn<QString>("startStage");
    QTest::addColumn<QString>("disposition");
    QTest::addColumn<QString>("expected");
    QTest::newRow("interested") << "new"
                                << "interested"
                                << "qualified";
    QTest::newRow("callback") << "new"
                              << "callback_requested"
                              << "in_progress";
    QTest::newRow("busy on new") << "new"
                                 << "busy"
                                 << "contacted";
    QTest::newRow("no answer keeps later stage") << "qualified"
                                                 << "no_answer"
                                                 << "qualified";
    QTest::newRow("not interested") << "contacted"
                                    << "not_interested"
                                    << "unqualified";
    QTest::newRow("wrong number") << "in_progress"
                                  << "wrong_number"
                                  << "unqualified";
    QTest::newRow("converted stays") << "converted"
                                     << "not_interested"
                                     << "converted";
}

// Lead 12 is reused by every row, so each row first PATCHes it to startStage. That way one row's
// result never becomes the next row's starting point.
void ServerCallsTest::dispositionDerivesStageFromOutcome()
{
    QFETCH(QString, startStage);
    QFETCH(QString, disposition);
    QFETCH(QString, expected);
    const int leadId = 12;
    QCOMPARE(_client
                 ->patch(QStringLiteral("/api/v1/leads/%1/status").arg(leadId),
                     { { QStringLiteral("status"), startStage } })
                 .status,
        200);
    const int callId = initiate(initiateBody(leadId, QStringLiteral("+44 7700 900012")));
    QVERIFY(callId > 0);
    // The follow-up, title and queue fields are sent as JSON null, and notes as an empty string.
    // The reply must still be 200, so nulls count as "not given".
    const ApiReply saved = _client->post(QStringLiteral("/api/v1/calls/%1/disposition").arg(callId),
        { { QStringLiteral("disposition"), disposition }, { QStringLiteral("notes"), QString() },
            { QStringLiteral("followup_datetime"), QJsonValue::Null },
            { QStringLiteral("followup_title"), QJsonValue::Null },
            { QStringLiteral("queue_id"), QJsonValue::Null } });
    QCOMPARE(saved.status, 200);
    QCOMPARE(_client->get(QStringLiteral("/api/v1/leads/%1").arg(leadId))
                 .data()
                 .value(QStringLiteral("status"))
                 .toString(),
        expected);
}

// Bodies are raw bytes sent through send(), so broken JSON and wrongly typed values reach the
// server unchanged. Unparsable JSON gives 400; any other bad content gives 422.
void ServerCallsTest::dispositionRefusesBadInput_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<int>("status");
    QTest::newRow("no disposition") << QByteArray(R"({"notes":"x"})") << 422;
    QTest::newRow("unknown disposition") << QByteArray(R"({"disposition":"maybe"})") << 422;
    QTest::newRow("bad follow-up time")
        << QByteArray(R"({"disposition":"busy","followup_datetime":"soon"})") << 422;
    QTest::newRow("bad stage") << QByteArray(R"({"disposition":"busy","lead_status":"hot"})")
                               << 422;
    QTest::newRow("queue id as text")
        << QByteArray(R"({"disposition":"busy","queue_id":"4"})") << 422;
    QTest::newRow("broken json") << QByteArray(R"({"disposition":)") << 400;
}

// Each row makes a fresh call on lead 15 and records the lead's stage first. After the refusal,
// the call must have no disposition key and the stage must be unchanged, so a refused disposition
// writes nothing, not even part of it.
void ServerCallsTest::dispositionRefusesBadInput()
{
    QFETCH(QByteArray, body);
    QFETCH(int, status);
    const int callId = initiate(initiateBody(15, QStringLiteral("+44 7700 900015")));
    QVERIFY(callId > 0);
    const QString stage = _client->get(QStringLiteral("/api/v1/leads/15"))
                              .data()
                              .value(QStringLiteral("status"))
                              .toString();
    const ApiReply reply
        = _client->send("POST", QStringLiteral("/api/v1/calls/%1/disposition").arg(callId), body);
    QCOMPARE(reply.status, status);
    QVERIFY(!reply.message().isEmpty());
    QVERIFY(!_client->get(QStringLiteral("/api/v1/calls/%1/status").arg(callId))
                 .data()
                 .contains(QStringLiteral("disposition")));
    QCOMPARE(_client->get(QStringLiteral("/api/v1/leads/15"))
                 .data()
                 .value(QStringLiteral("status"))
                 .toString(),
        stage);
}

void ServerCallsTest::dispositionWithStaleQueueIdStillSaves_data()
{
    QTest::addColumn<bool>("othersEntry");
    QTest::newRow("entry gone") << false;
    QTest::newRow("another agent's entry") << true;
}

// A queue_id that is either missing or owned by the second agent must not block the disposition.
// The reply reports 0 removed entries, everything else is saved, and the second agent's queue
// stays the same.
void ServerCallsTest::dispositionWithStaleQueueIdStillSaves()
{
    QFETCH(bool, othersEntry);
    ApiClient other(_server.baseUrl());
    QVERIFY(
        !other.login(QStringLiteral("second.agent@tavro.test"), CrmServerProcess::demoPassword())
             .isEmpty());
    // Reads the queue through the second agent's own client, so it lists that agent's entries, not
    // this one's.
    const auto otherQueue = [&other] {
        QList<int> ids;
        for (const QJsonValue &entry :
            other.list(QStringLiteral("/api/v1/dialer/queue"), QStringLiteral("items")))
            ids.append(entry.toObject().value(QStringLiteral("id")).toInt());
        return ids;
    };
    const QList<int> othersBefore = otherQueue();
    // The "another agent's entry" row takes the first id, so the second agent must have at least
    // one queued entry.
    QVERIFY(!othersBefore.isEmpty());
    // For the "entry gone" row, an id the test assumes no queue entry has.
    const int queueId = othersEntry ? othersBefore.first() : 987654;

    const int leadId = 16;
    const int callId = initiate(initiateBody(leadId, QStringLiteral("+44 7700 900016")));
    QVERIFY(callId > 0);
    // The data tag goes into the title, so the two rows book callbacks that can be told apart in
    // the shared scheduled-calls list.
    const QString title = QStringLiteral("Stale queue id %1").arg(QTest::currentDataTag());
    const ApiReply saved = _client->post(QStringLiteral("/api/v1/calls/%1/disposition").arg(callId),
        { { QStringLiteral("disposition"), QStringLiteral("callback_requested") },
            { QStringLiteral("notes"), QStringLiteral("Wants a quote") },
            { QStringLiteral("followup_datetime"), QStringLiteral("2031-02-01 09:00:00") },
            { QStringLiteral("followup_title"), title }, { QStringLiteral("queue_id"), queueId },
            { QStringLiteral("lead_status"), QStringLiteral("qualified") } });
    QCOMPARE(saved.status, 200);
    QCOMPARE(saved.data().value(QStringLiteral("removed_queue_entries")).toInt(), 0);

    const QJsonObject status
        = _client->get(QStringLiteral("/api/v1/calls/%1/status").arg(callId)).data();
    QCOMPARE(status.value(QStringLiteral("disposition")).toString(),
        QStringLiteral("callback_requested"));
    QCOMPARE(status.value(QStringLiteral("notes")).toString(), QStringLiteral("Wants a quote"));
    QCOMPARE(_client->get(QStringLiteral("/api/v1/leads/%1").arg(leadId))
                 .data()
                 .value(QStringLiteral("status"))
                 .toString(),
        QStringLiteral("qualified"));
    bool booked = false;
    for (const QJsonValue &callback :
        _client->list(
            QStringLiteral("/api/v1/scheduler/scheduled-calls"), QStringLiteral("scheduled_calls")))
        booked = booked || callback.toObject().value(QStringLiteral("title")).toString() == title;
    QVERIFY(booked);
    // The other agent's queue is untouched.
    QCOMPARE(otherQueue(), othersBefore);
}

// A note padded with spaces is accepted and found in the lead's profile_notes; only containment is
// checked, not the exact stored text. A note of spaces only, or one without lead_id, gives 422,
// and a lead the agent cannot see gives 404.
void ServerCallsTest::quickNoteNeedsLeadAndText()
{
    QCOMPARE(_client
                 ->post(QStringLiteral("/api/v1/calls/quick-note"),
                     { { QStringLiteral("lead_id"), 4 },
                         { QStringLiteral("note"), QStringLiteral("  Prefers email.  ") } })
                 .status,
        200);
    QVERIFY(_client->get(QStringLiteral("/api/v1/leads/4"))
                .data()
                .value(QStringLiteral("custom_fields"))
                .toObject()
                .value(QStringLiteral("profile_notes"))
                .toString()
                .contains(QStringLiteral("Prefers email.")));
    QCOMPARE(_client
                 ->post(QStringLiteral("/api/v1/calls/quick-note"),
                     { { QStringLiteral("lead_id"), 4 },
                         { QStringLiteral("note"), QStringLiteral("   ") } })
                 .status,
        422);
    QCOMPARE(_client
                 ->post(QStringLiteral("/api/v1/calls/quick-note"),
                     { { QStringLiteral("note"), QStringLiteral("x") } })
                 .status,
        422);
    QCOMPARE(_client
                 ->post(QStringLiteral("/api/v1/calls/quick-note"),
                     { { QStringLiteral("lead_id"), 60 },
                         { QStringLiteral("note"), QStringLiteral("x") } })
                 .status,
        404);
}

// Twelve calls alone cannot push the total past 20. The check also relies on calls already stored
// by earlier slots in the shared server.
void ServerCallsTest::historyIsPagedNewestFirst()
{
    for (int i = 0; i < 12; ++i)
        QVERIFY(initiate(initiateBody(16, QStringLiteral("+44 7700 900016"))) > 0);
    const ApiReply first = _client->get(QStringLiteral("/api/v1/calls/history?page=1"));
    QCOMPARE(first.status, 200);
    QCOMPARE(first.envelopeStatus(), QStringLiteral("success"));
    const int total = first.data().value(QStringLiteral("total")).toInt();
    QVERIFY(total > 20);
    QCOMPARE(first.data().value(QStringLiteral("current_page")).toInt(), 1);
    // last_page is the total divided by 20, rounded up. For example, total 23 gives (23 + 19) / 20
    // = 2.
    QCOMPARE(first.data().value(QStringLiteral("last_page")).toInt(), (total + 19) / 20);
    const QJsonArray items = first.data().value(QStringLiteral("items")).toArray();
    QCOMPARE(items.size(), 20);
    // Starting from the first item's own time makes the first comparison equal, which passes.
    QDateTime previous = QDateTime::fromString(
        items.first().toObject().value(QStringLiteral("initiated_at")).toString(),
        Qt::ISODateWithMs);
    for (const QJsonValue &item : items) {
        const QJsonObject call = item.toObject();
        const QDateTime at = QDateTime::fromString(
            call.value(QStringLiteral("initiated_at")).toString(), Qt::ISODateWithMs);
        QVERIFY(at.isValid());
        // Non-increasing, not strictly decreasing: calls registered in quick succession may share
        // a timestamp.
        QVERIFY(at <= previous);
        previous = at;
        for (const char *key :
            { "id", "lead_phone", "source", "duration_seconds", "has_recording" })
            QVERIFY2(call.contains(QLatin1String(key)), key);
    }
    const ApiReply second = _client->get(QStringLiteral("/api/v1/calls/history?page=2"));
    // The second page holds the rest, up to 20. For example, total 23 gives min(20, 3) = 3 items.
    QCOMPARE(second.data().value(QStringLiteral("items")).toArray().size(), qMin(20, total - 20));
    // contains compares whole JSON objects, so the page-one head item must not reappear on page
    // two in exactly the same form.
    QVERIFY(!second.data().value(QStringLiteral("items")).toArray().contains(items.first()));
    // A page value that is not a number is refused with 422 rather than treated as page 1.
    QCOMPARE(_client->get(QStringLiteral("/api/v1/calls/history?page=zero")).status, 422);
}

// In the default server the companion reports itself as connected, with the device id checked
// here.
void ServerCallsTest::devicesStatusReportsTheCompanion()
{
    const ApiReply reply = _client->get(QStringLiteral("/api/v1/devices/status"));
    QCOMPARE(reply.status, 200);
    const QJsonObject companion = reply.data().value(QStringLiteral("mobile_companion")).toObject();
    QCOMPARE(companion.value(QStringLiteral("connected")), QJsonValue(true));
    QCOMPARE(companion.value(QStringLiteral("device_id")).toString(),
        QStringLiteral("TAVRO-COMPANION-AK01"));
}

// Starts a second server with the companion switched off and a 40 ms relay step. Registration
// still succeeds, but after six steps (240 ms) the call has not moved past pending_relay.
void ServerCallsTest::offlineCompanionTakesNoCall()
{
    CrmServerProcess offline { CrmServerProcess::Options {
        .relayStepMs = 40, .extraArgs = { QStringLiteral("--companion-offline") } } };
    QVERIFY(offline.start());
    ApiClient client(offline.baseUrl());
    QVERIFY(!client.login(QStringLiteral("agent@tavro.test"), CrmServerProcess::demoPassword())
                 .isEmpty());
    const QJsonObject companion = client.get(QStringLiteral("/api/v1/devices/status"))
                                      .data()
                                      .value(QStringLiteral("mobile_companion"))
                                      .toObject();
    QCOMPARE(companion.value(QStringLiteral("connected")), QJsonValue(false));

    const ApiReply registered = client.post(QStringLiteral("/api/v1/calls/initiate"),
        initiateBody(1, QStringLiteral("+44 7700 900001")));
    QCOMPARE(registered.status, 200);
    const int callId = registered.data().value(QStringLiteral("call_attempt_id")).toInt();
    QTest::qWait(6 * 40);
    QCOMPARE(client.get(QStringLiteral("/api/v1/calls/%1/status").arg(callId))
                 .data()
                 .value(QStringLiteral("verification_status"))
                 .toString(),
        QStringLiteral("pending_relay"));
}

// A GUI-less test main. The moc include is needed because the Q_OBJECT class is declared in this
// .cpp file.
QTEST_GUILESS_MAIN(ServerCallsTest)
#include "server_calls_test.moc"
