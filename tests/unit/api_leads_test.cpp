// What the lead, queue and scheduler calls read from the answers and leave out of the bodies.
#include "api_test_support.h"
#include "core/base/clock.h"

using namespace tavro;
using namespace tavro::test;

// Each slot drives one ApiService call against the fixture's scripted server. It checks what the
// call returns from the answer body and what request body or target it sent.
class ApiLeadsTest : public QObject {
    Q_OBJECT

private:
    // Started once in initTestCase, then reset and signed in before every test function, so
    // scripted answers and recorded requests from one row do not reach the next.
    ApiFixture _f;

private slots:
    void initTestCase() { QVERIFY(_f.start()); }
    void init()
    {
        _f.reset();
        _f.signIn();
        // An empty time is fixed here and again in cleanup, so a time fixed by one test function,
        // as in scheduledCallsAreDecodedAgainstTheClock, does not carry into the next.
        Clock::setFixed({});
    }
    void cleanup() { Clock::setFixed({}); }

    void fetchLeadsReadsOnePage_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QList<qint64>>("ids");
        // The second id arrives as the text "6" and still comes back as 6, so ids given as strings
        // are read as numbers.
        QTest::newRow("leads") << QByteArray(
            R"({"data":{"data":[{"id":5,"first_name":"Ann"},{"id":"6"}]}})")
                               << QList<qint64> { 5, 6 };
        // A top-level status of "error" is ignored: the leads under data.data are still returned.
        QTest::newRow("status is not checked")
            << QByteArray(R"({"status":"error","data":{"data":[{"id":7}]}})")
            << QList<qint64> { 7 };
        QTest::newRow("no data.data") << QByteArray(R"({"data":{"total":0}})") << QList<qint64> {};
        QTest::newRow("data.data null")
            << QByteArray(R"({"data":{"data":null}})") << QList<qint64> {};
        QTest::newRow("no data") << QByteArray(R"({"status":"success"})") << QList<qint64> {};
        // One element that is not an object drops the whole page, not just that element: the
        // result is empty even though {"id":5} was valid.
        QTest::newRow("one element not an object")
            << QByteArray(R"({"data":{"data":[{"id":5},"x"]}})") << QList<qint64> {};
    }

    // One answer is scripted, and a request count of 1 shows fetchLeads asks for a single page and
    // never follows up for more.
    void fetchLeadsReadsOnePage()
    {
        QFETCH(QByteArray, body);
        QFETCH(QList<qint64>, ids);
        _f.answer(200, body);
        const QList<LeadModel> leads = await(_f.api()->fetchLeads());
        QList<qint64> got;
        for (const LeadModel &lead : leads)
            got.append(lead.id());
        QCOMPARE(got, ids);
        QCOMPARE(_f.server.requestCount(), 1); // one page only
    }

    void fetchLeadsBuildsLeadModels()
    {
        _f.answer(200,
            R"({"data":{"data":[{"id":5,"first_name":"Ann","last_name":"Lee","phone":"9876543210","company":"Acme","lead_score":"72"}]}})");
        const QList<LeadModel> leads = await(_f.api()->fetchLeads());
        QCOMPARE(leads.size(), 1);
        // The fetched lead must equal one built by LeadModel::fromJson from the same record, so
        // fetchLeads decodes each element the same way fromJson does.
        QCOMPARE(leads[0],
            LeadModel::fromJson(jsonObject(
                R"({"id":5,"first_name":"Ann","last_name":"Lee","phone":"9876543210","company":"Acme","lead_score":"72"})")));
        QCOMPARE(leads[0].fullName(), QStringLiteral("Ann Lee"));
        // lead_score arrives as the text "72" and is read as the number 72.
        QCOMPARE(leads[0].leadScore(), 72);
    }

    void fetchLeadDetailKeepsTheObject()
    {
        const QByteArray detail
            = R"({"status":"qualified","campaign":{"name":"Spring"},"call_attempts":[{"id":1}],"recordings":[]})";
        // The detail object sits inside the usual status/data envelope, and fetchLeadDetail hands
        // back that inner object unchanged, nested lists and objects included.
        _f.answer(200, R"({"status":"success","data":)" + detail + "}");
        const std::optional<QJsonObject> got = await(_f.api()->fetchLeadDetail(42));
        QVERIFY(got);
        QCOMPARE(*got, jsonObject(detail));
    }

    void createLeadCategory_data()
    {
        QTest::addColumn<QString>("category");
        QTest::addColumn<QByteArray>("sent"); // the category part of the body; empty: no key
        // A category of only whitespace is treated like an empty one: the category key is dropped
        // from the body entirely.
        QTest::newRow("spaces only: left out") << "  " << QByteArray();
        QTest::newRow("empty: left out") << "" << QByteArray();
        // Spaces and a tab on both sides are trimmed, and the key is placed between company and
        // status.
        QTest::newRow("trimmed") << "  VIP \t" << QByteArray(R"("category":"VIP",)");
    }

    void createLeadCategory()
    {
        QFETCH(QString, category);
        QFETCH(QByteArray, sent);
        _f.answer(201, R"({"data":{"id":9}})");
        const auto lead
            = await(_f.api()->createLead(
                { .firstName = "Bo", .phone = "0123", .category = category, .status = "new", .leadScore = 50 }));
        QVERIFY(lead);
        QCOMPARE(lead->id(), 9);
        // The whole body is compared byte for byte, so key order matters. Fields the caller left
        // unset go out as empty strings, and source is always desktop_crm.
        const QByteArray expected
            = R"({"first_name":"Bo","last_name":"","phone":"0123","alternate_phone":"","email":"","company":"",)"
            + sent + R"("status":"new","lead_score":50,"notes":"","source":"desktop_crm"})";
        QCOMPARE(_f.server.lastRequest().body, expected);
    }

    // Unlike createLead, updateLead never drops the category key.
    void updateLeadAlwaysSendsTheTrimmedCategory_data()
    {
        QTest::addColumn<QString>("category");
        QTest::addColumn<QByteArray>("sent");
        // Whitespace only trims to an empty string, which is still sent.
        QTest::newRow("spaces only") << "   " << QByteArray(R"("category":"")");
        QTest::newRow("trimmed") << " Retail " << QByteArray(R"("category":"Retail")");
    }

    void updateLeadAlwaysSendsTheTrimmedCategory()
    {
        QFETCH(QString, category);
        QFETCH(QByteArray, sent);
        _f.answer(200, R"({"data":{"id":9,"category":"Retail"}})");
        const auto lead
            = await(_f.api()->updateLead(9,
                { .firstName = "Bo", .lastName = "Ng", .phone = "0123", .category = category, .status = "new",
                    .leadScore = 50 }));
        QVERIFY(lead);
        // Only containment is checked, since the rest of the update body is not what this test is
        // about.
        QVERIFY(_f.server.lastRequest().body.contains(sent));
    }

    void savingALeadNeedsItsRecordBack_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::newRow("no data") << 200 << QByteArray(R"({"status":"success"})");
        QTest::newRow("data null") << 201 << QByteArray(R"({"data":null})");
        // A 422 is a failure even when the body carries a full record with an id.
        QTest::newRow("422 with record")
            << 422 << QByteArray(R"({"data":{"id":9},"message":"Phone taken"})");
    }

    // Both createLead and updateLead must return an empty optional for each row. The same answer
    // is scripted again before the second call so both calls see the same reply.
    void savingALeadNeedsItsRecordBack()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        _f.answer(status, body);
        QVERIFY(!await(_f.api()->createLead(
            { .firstName = "Bo", .phone = "0123", .status = "new", .leadScore = 50 })));
        _f.answer(status, body);
        QVERIFY(!await(_f.api()->updateLead(
            9, { .firstName = "Bo", .phone = "0123", .status = "new", .leadScore = 50 })));
    }

    void bulkEnqueue_data()
    {
        QTest::addColumn<QList<qint64>>("ids");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<int>("count");
        QTest::addColumn<int>("requests");
        // The answer claims 3 enqueued, yet with no ids nothing is sent and the result is 0. An
        // empty list therefore returns before any request is made.
        QTest::newRow("empty list: nothing sent")
            << QList<qint64> {} << QByteArray(R"({"data":{"enqueued_count":3}})") << 0 << 0;
        QTest::newRow("one lead") << QList<qint64> { 12 }
                                  << QByteArray(R"({"data":{"enqueued_count":1}})") << 1 << 1;
        // A missing enqueued_count reads as 0 even though the request went out.
        QTest::newRow("count missing")
            << QList<qint64> { 12 } << QByteArray(R"({"data":{}})") << 0 << 1;
    }

    void bulkEnqueue()
    {
        QFETCH(QList<qint64>, ids);
        QFETCH(QByteArray, body);
        QFETCH(int, count);
        QFETCH(int, requests);
        _f.answer(200, body);
        QCOMPARE(await(_f.api()->bulkEnqueueLeads(ids)), count);
        QCOMPARE(_f.server.requestCount(), requests);
        // Every row that sends a request uses the single id 12, and the body carries priority 10
        // beside the ids.
        if (requests)
            QCOMPARE(
                _f.server.lastRequest().body, QByteArray(R"({"lead_ids":[12],"priority":10})"));
    }

    void fetchQueueEntries_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QList<int>>("ids");
        QTest::newRow("items") << QByteArray(
            R"({"data":{"items":[{"id":1,"lead":{"id":5}},{"id":2,"lead":{}}]}})")
                               << QList<int> { 1, 2 };
        QTest::newRow("queue instead of items")
            << QByteArray(R"({"data":{"queue":[{"id":3,"lead":{}}]}})") << QList<int> { 3 };
        // When both lists exist only items is read; queue is ignored.
        QTest::newRow("items win over queue")
            << QByteArray(R"({"data":{"items":[{"id":1}],"queue":[{"id":3}]}})")
            << QList<int> { 1 };
        // A null items counts as absent, so the fallback to queue applies.
        QTest::newRow("items null: queue")
            << QByteArray(R"({"data":{"items":null,"queue":[{"id":3}]}})") << QList<int> { 3 };
        QTest::newRow("neither") << QByteArray(R"({"data":{}})") << QList<int> {};
        QTest::newRow("no data") << QByteArray(R"({"status":"success"})") << QList<int> {};
        // An object where the list belongs gives an empty result rather than one entry.
        QTest::newRow("items not a list")
            << QByteArray(R"({"data":{"items":{"id":1}}})") << QList<int> {};
    }

    void fetchQueueEntries()
    {
        QFETCH(QByteArray, body);
        QFETCH(QList<int>, ids);
        _f.answer(200, body);
        QList<int> got;
        // Entries come back as raw JSON objects, so only their id is read here. Entries with an
        // empty lead object are still returned.
        for (const QJsonObject &entry : await(_f.api()->fetchQueue()))
            got.append(entry.value("id").toInt());
        QCOMPARE(got, ids);
    }

    void scheduledCallsFilter_data()
    {
        QTest::addColumn<QString>("filter");
        QTest::addColumn<QByteArray>("target");
        // A null filter and an empty filter both leave the query off the path entirely.
        QTest::newRow("none") << QString() << QByteArray("/api/v1/scheduler/scheduled-calls");
        QTest::newRow("empty") << "" << QByteArray("/api/v1/scheduler/scheduled-calls");
        QTest::newRow("all") << "all" << QByteArray("/api/v1/scheduler/scheduled-calls?filter=all");
        QTest::newRow("due") << "due" << QByteArray("/api/v1/scheduler/scheduled-calls?filter=due");
        // Spaces, the ampersand, the slash and the UTF-8 bytes of é are all percent-encoded, so
        // the filter cannot split the query.
        QTest::newRow("encoded")
            << "today & next/é"
            << QByteArray("/api/v1/scheduler/scheduled-calls?filter=today%20%26%20next%2F%C3%A9");
    }

    void scheduledCallsFilter()
    {
        QFETCH(QString, filter);
        QFETCH(QByteArray, target);
        // No answer is scripted here; only the request target recorded by the server is checked,
        // not the result.
        await(_f.api()->fetchScheduledCalls(filter));
        QCOMPARE(_f.server.lastRequest().target, target);
    }

    void scheduledCallsAnswers_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<int>("count");
        const QByteArray call
            = R"({"id":3,"lead_id":5,"title":"Call back","scheduled_at":"2030-01-01 10:00:00"})";
        QTest::newRow("success") << QByteArray(
            R"({"status":"success","data":{"scheduled_calls":[)" + call + "," + call + "]}}")
                                 << 2;
        // fetchScheduledCalls needs status "success": an "error" status, or none at all, gives an
        // empty list even with records present.
        QTest::newRow("status error")
            << QByteArray(R"({"status":"error","data":{"scheduled_calls":[)" + call + "]}}") << 0;
        QTest::newRow("no status")
            << QByteArray(R"({"data":{"scheduled_calls":[)" + call + "]}}") << 0;
        QTest::newRow("list missing") << QByteArray(R"({"status":"success","data":{}})") << 0;
        // The second record has a number as its title, and that one record empties the whole
        // result.
        QTest::newRow("one broken record") << QByteArray(
            R"({"status":"success","data":{"scheduled_calls":[)" + call
            + R"(,{"id":4,"title":7}]}})") << 0;
    }

    void scheduledCallsAnswers()
    {
        QFETCH(QByteArray, body);
        QFETCH(int, count);
        _f.answer(200, body);
        QCOMPARE(await(_f.api()->fetchScheduledCalls(QStringLiteral("all"))).size(), count);
    }

    void scheduledCallsAreDecodedAgainstTheClock()
    {
        // Ten minutes after the booked time: overdue and due now.
        Clock::setFixed(QDateTime(QDate(2030, 1, 1), QTime(10, 10)));
        // The record has no title and gives the lead as flat lead_name and phone fields rather
        // than a nested object.
        _f.answer(200,
            R"({"status":"success","data":{"scheduled_calls":[{"id":3,"lead_id":5,"scheduled_at":"2030-01-01 10:00:00","lead_name":"Ann","phone":"0123"}]}})");
        const QList<ScheduledCallModel> calls
            = await(_f.api()->fetchScheduledCalls(QStringLiteral("due")));
        QCOMPARE(calls.size(), 1);
        // At 10:10 against a 10:00 booking the call counts as both overdue and due now. This holds
        // only because the clock was fixed before the answer was decoded.
        QVERIFY(calls[0].isOverdue());
        QVERIFY(calls[0].isDueNow());
        // A missing title falls back to "Callback".
        QCOMPARE(calls[0].title(), QStringLiteral("Callback"));
        // The flat lead_name becomes the first name of a lead model attached to the call.
        QCOMPARE(calls[0].lead()->firstName(), QStringLiteral("Ann"));
    }

    void scheduleCallBody_data()
    {
        QTest::addColumn<QString>("notes"); // null: none given
        QTest::addColumn<bool>("autoQueue");
        QTest::addColumn<QByteArray>("body");
        QTest::newRow("no notes, queued")
            << QString() << true
            << QByteArray(
                   R"({"lead_id":5,"title":"Callback","scheduled_at":"2030-01-02T09:00:00.000","notes":null,"auto_queue":1})");
        QTest::newRow("notes, not queued")
            << "Prefers mornings" << false
            << QByteArray(
                   R"({"lead_id":5,"title":"Callback","scheduled_at":"2030-01-02T09:00:00.000","notes":"Prefers mornings","auto_queue":0})");
        // An empty string is still a value: it goes out as "" rather than null.
        QTest::newRow("empty notes stay text")
            << "" << true
            << QByteArray(
                   R"({"lead_id":5,"title":"Callback","scheduled_at":"2030-01-02T09:00:00.000","notes":"","auto_queue":1})");
    }

    void scheduleCallBody()
    {
        QFETCH(QString, notes);
        QFETCH(bool, autoQueue);
        QFETCH(QByteArray, body);
        // A null notes string is passed as std::nullopt, which is what makes notes appear as JSON
        // null. autoQueue goes out as 1 or 0, and scheduled_at is sent exactly as given.
        QVERIFY(
            await(_f.api()->scheduleCall(5, notes.isNull() ? std::nullopt : std::optional(notes),
                "2030-01-02T09:00:00.000", "Callback", autoQueue)));
        QCOMPARE(_f.server.lastRequest().body, body);
    }

    void rescheduleLeavesEmptyNotesOut_data()
    {
        QTest::addColumn<QString>("notes");
        QTest::addColumn<QByteArray>("body");
        // Unlike scheduleCall, rescheduling drops the notes key for an empty string as well as for
        // a null one.
        QTest::newRow("empty") << "" << QByteArray(R"({"scheduled_at":"2030-01-02 09:00:00"})");
        QTest::newRow("null") << QString()
                              << QByteArray(R"({"scheduled_at":"2030-01-02 09:00:00"})");
        QTest::newRow("given")
            << "Snoozed"
            << QByteArray(R"({"scheduled_at":"2030-01-02 09:00:00","notes":"Snoozed"})");
    }

    void rescheduleLeavesEmptyNotesOut()
    {
        QFETCH(QString, notes);
        QFETCH(QByteArray, body);
        QVERIFY(await(_f.api()->rescheduleScheduledCall(8, notes, "2030-01-02 09:00:00")));
        // The call id 8 goes into the path, not the body.
        QCOMPARE(_f.server.lastRequest().target, QByteArray("/api/v1/scheduler/8/reschedule"));
        QCOMPARE(_f.server.lastRequest().body, body);
    }

    void countingCallsReadTheirCount_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<int>("count");
        QTest::newRow("count") << QByteArray(R"({"data":{"queued_count":3}})") << 3;
        QTest::newRow("missing") << QByteArray(R"({"data":{}})") << 0;
        QTest::newRow("no data") << QByteArray(R"({})") << 0;
        // A count sent as text is not converted and reads as 0, unlike the lead ids and lead_score
        // above.
        QTest::newRow("text") << QByteArray(R"({"data":{"queued_count":"3"}})") << 0;
    }

    void countingCallsReadTheirCount()
    {
        QFETCH(QByteArray, body);
        QFETCH(int, count);
        _f.answer(200, body);
        // autoQueueDueCalls returns data.queued_count, or 0 when it is missing, when data is
        // missing, or when it is not a number.
        QCOMPARE(await(_f.api()->autoQueueDueCalls()), count);
    }
};

// Runs the tests without a GUI application object.
QTEST_GUILESS_MAIN(ApiLeadsTest)
#include "api_leads_test.moc"
