// Call registration and its refusals, the outcome save with its messages, notes and history.
#include "api_test_support.h"

#include <QTcpServer>

using namespace tavro;
using namespace tavro::test;

// Drives the call-related client methods against a scripted local HTTP server. Each data-driven
// slot is paired with a _data slot, and Qt Test runs it once per row.
class ApiCallsTest : public QObject {
    Q_OBJECT

private:
    // Shared by every test function. It is started once in initTestCase and reset before each
    // function, so scripted answers and recorded requests from one row never reach the next.
    ApiFixture _f;

private slots:
    void initTestCase() { QVERIFY(_f.start()); }
    void init()
    {
        // Reset comes before signIn, so each function begins with a fresh, signed-in client. Rows
        // that need a signed-out client drop the token afterwards.
        _f.reset();
        _f.signIn();
    }

    void initiateCallOutcomes_data()
    {
        QTest::addColumn<int>("status"); // 0: server down
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<qint64>("id"); // 0: absent
        QTest::addColumn<QString>("error"); // null: lastCallError clear
        // The rows establish that only 403 and 422 count as refusals. A JSON message is used as
        // given, and a numeric message becomes its decimal text, as 451 becomes "451". A refusal
        // with no usable message gets the fixed policy text. 401, 500 and a dead server leave
        // lastCallError clear.
        QTest::newRow("registered")
            << 200 << QByteArray(R"({"data":{"call_attempt_id":901}})") << qint64(901) << QString();
        // A 200 answer alone gives no id. Without data.call_attempt_id, the result is empty and no
        // error is recorded.
        QTest::newRow("200 without id")
            << 200 << QByteArray(R"({"data":{}})") << qint64(0) << QString();
        QTest::newRow("200 HTML") << 200 << QByteArray("<html/>") << qint64(0) << QString();
        QTest::newRow("403 with message")
            << 403 << QByteArray(R"({"message":"Lead is on the do-not-call list."})") << qint64(0)
            << "Lead is on the do-not-call list.";
        QTest::newRow("422 with message")
            << 422 << QByteArray(R"({"status":"error","message":"Outside calling hours."})")
            << qint64(0) << "Outside calling hours.";
        QTest::newRow("422 numeric message")
            << 422 << QByteArray(R"({"message":451})") << qint64(0) << "451";
        QTest::newRow("422 HTML") << 422 << QByteArray("<html>blocked</html>") << qint64(0)
                                  << "Call blocked by CRM policy.";
        QTest::newRow("403 without message") << 403 << QByteArray(R"({"status":"error"})")
                                             << qint64(0) << "Call blocked by CRM policy.";
        QTest::newRow("403 empty body")
            << 403 << QByteArray() << qint64(0) << "Call blocked by CRM policy.";
        QTest::newRow("401 is no refusal")
            << 401 << QByteArray(R"({"message":"Unauthenticated."})") << qint64(0) << QString();
        QTest::newRow("500") << 500 << QByteArray(R"({"message":"boom"})") << qint64(0)
                             << QString();
        QTest::newRow("server down") << 0 << QByteArray() << qint64(0) << QString();
    }

    void initiateCallOutcomes()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(qint64, id);
        QFETCH(QString, error);
        // Seeding a stale value shows that every row either clears lastCallError or overwrites it,
        // instead of carrying the previous call's text forward.
        _f.api()->lastCallError = QStringLiteral("left from the last call");
        if (status == 0)
            _f.pointAtClosedPort();
        else
            _f.answer(status, body);
        const std::optional<qint64> got
            = await(_f.api()->initiateCall("0123", "direct_mobile_relay"));
        // The two comparisons catch different faults: value_or finds a wrong id, and has_value
        // finds an id that is present but zero.
        QCOMPARE(got.value_or(0), id);
        QCOMPARE(got.has_value(), id != 0);
        QCOMPARE(shown(_f.api()->lastCallError), shown(error));
    }

    void initiateCallBody_data()
    {
        QTest::addColumn<bool>("withLead");
        QTest::addColumn<QByteArray>("body");
        // Bodies are compared byte for byte, so these rows fix the key order as well as the
        // content. Untouched options still send sim_slot 1 and the default carrier_name.
        QTest::newRow("defaults, no lead")
            << false
            << QByteArray(
                   R"({"source":"android_app_sim","sim_slot":1,"carrier_name":"Mobile SIM","phone_number":"0123"})");
        // Assigning leadId, even to 0, must emit lead_id. Whether the key is written depends on
        // the value being set, not on it being nonzero.
        QTest::newRow("lead 0 is still a lead")
            << true
            << QByteArray(
                   R"({"source":"android_app_sim","sim_slot":1,"carrier_name":"Mobile SIM","lead_id":0,"phone_number":"0123"})");
    }

    void initiateCallBody()
    {
        QFETCH(bool, withLead);
        QFETCH(QByteArray, body);
        InitiateCallOptions options;
        if (withLead)
            options.leadId = 0;
        await(_f.api()->initiateCall("0123", "android_app_sim", options));
        QCOMPARE(_f.server.lastRequest().body, body);
    }

    void checkCallStatusReturnsData_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("present");
        QTest::newRow("data") << QByteArray(
            R"({"data":{"verification_status":"verified_active","talk_seconds":12,"has_recording":false}})")
                              << true;
        // A success status without a data member yields an empty optional rather than an empty
        // object.
        QTest::newRow("no data") << QByteArray(R"({"status":"success"})") << false;
    }

    void checkCallStatusReturnsData()
    {
        QFETCH(QByteArray, body);
        QFETCH(bool, present);
        _f.answer(200, body);
        const std::optional<QJsonObject> status = await(_f.api()->checkCallStatus(901));
        QCOMPARE(status.has_value(), present);
        if (present)
            QCOMPARE(*status, jsonObject(body).value("data").toObject());
    }

    void endCallSendsDurationOnlyWhenPositive_data()
    {
        QTest::addColumn<int>("seconds");
        QTest::addColumn<QByteArray>("body");
        // Only a positive duration is sent. Zero and negative values send an empty JSON object,
        // and endCall still reports success in every row.
        QTest::newRow("42 s") << 42 << QByteArray(R"({"duration_seconds":42})");
        QTest::newRow("0 s") << 0 << QByteArray("{}");
        QTest::newRow("negative") << -3 << QByteArray("{}");
    }

    void endCallSendsDurationOnlyWhenPositive()
    {
        QFETCH(int, seconds);
        QFETCH(QByteArray, body);
        QVERIFY(await(_f.api()->endCall(901, seconds)));
        QCOMPARE(_f.server.lastRequest().body, body);
    }

    void dispositionBody_data()
    {
        QTest::addColumn<QString>("leadStatus"); // null: not given
        QTest::addColumn<QByteArray>("body");
        // notes is always sent, even when empty. The followup fields and queue_id go out as JSON
        // null, and lead_status is appended last only when it is non-empty.
        QTest::newRow("nothing optional")
            << QString()
            << QByteArray(
                   R"({"disposition":"no_answer","notes":"","followup_datetime":null,"followup_title":null,"queue_id":null})");
        // A lead status that is empty but not null is treated the same as no lead status.
        QTest::newRow("empty lead status left out")
            << ""
            << QByteArray(
                   R"({"disposition":"no_answer","notes":"","followup_datetime":null,"followup_title":null,"queue_id":null})");
        QTest::newRow("lead status last")
            << "dnc"
            << QByteArray(
                   R"({"disposition":"no_answer","notes":"","followup_datetime":null,"followup_title":null,"queue_id":null,"lead_status":"dnc"})");
    }

    void dispositionBody()
    {
        QFETCH(QString, leadStatus);
        QFETCH(QByteArray, body);
        DispositionOptions options;
        // isNull keeps the "not given" row apart from the empty-string row, so the two reach
        // submitDisposition differently.
        if (!leadStatus.isNull())
            options.leadStatus = leadStatus;
        QVERIFY(await(_f.api()->submitDisposition(901, "no_answer", "", options)));
        QCOMPARE(_f.server.lastRequest().body, body);
    }

    void dispositionOutcomes_data()
    {
        QTest::addColumn<QString>("answer"); // "<status>:<body>", "down" or "hang"
        QTest::addColumn<bool>("saved");
        QTest::addColumn<QString>("error");
        // Any 200 counts as saved, whatever the body. On failure, a JSON message is used if
        // present; otherwise the text carries the status, as with 500 below.
        QTest::newRow("saved") << R"(200:{"status":"success"})" << true << QString();
        QTest::newRow("saved, any body") << "200:<html/>" << true << QString();
        QTest::newRow("422 with message")
            << R"(422:{"message":"Notes are required for this outcome."})" << false
            << "Notes are required for this outcome.";
        QTest::newRow("403 with message")
            << R"(403:{"message":"Not your call."})" << false << "Not your call.";
        QTest::newRow("500 without message")
            << "500:{}" << false << "Failed to save disposition (500).";
        QTest::newRow("502 HTML") << "502:<html>Bad gateway</html>" << false
                                  << "Failed to save disposition (502).";
        // Transport failures carry a fixed prefix followed by the transport's own wording, which
        // is not fixed. This row therefore holds only the prefix.
        QTest::newRow("server down") << "down" << false << "Network error saving disposition: ";
        // A server that never answers is cut off, and the message names the 8-second limit.
        QTest::newRow("time limit")
            << "hang" << false
            << "Network error saving disposition: no answer from the server within 8 seconds";
    }

    void dispositionOutcomes()
    {
        QFETCH(QString, answer);
        QFETCH(bool, saved);
        QFETCH(QString, error);
        // The stale value shows that successful saves clear lastCallError, not just that failures
        // set it.
        _f.api()->lastCallError = QStringLiteral("left over");
        if (answer == QLatin1String("down")) {
            _f.pointAtClosedPort();
        } else if (answer == QLatin1String("hang")) {
            _f.server.enqueue(ScriptedResponse::hang());
        } else {
            // Splitting at the first colon keeps colons inside the body intact. For example,
            // "422:{"message":...}" yields status 422 and everything after the first colon as the
            // body.
            const qsizetype colon = answer.indexOf(QLatin1Char(':'));
            _f.answer(answer.left(colon).toInt(), answer.mid(colon + 1).toUtf8());
        }
        QCOMPARE(await(_f.api()->submitDisposition(901, "interested", "Keen")), saved);
        // There are three checks: a null error expects no message, an error ending in ": " is a
        // prefix that must be followed by more text, and anything else must match exactly.
        if (error.isNull())
            QVERIFY(!_f.api()->lastCallError);
        else if (error.endsWith(QLatin1String(": ")))
            QVERIFY2(_f.api()->lastCallError && _f.api()->lastCallError->startsWith(error)
                    && _f.api()->lastCallError->size() > error.size(),
                qPrintable(shown(_f.api()->lastCallError)));
        else
            QCOMPARE(shown(_f.api()->lastCallError), error);
    }

    void quickSaveNoteSkipsEmptyNotes_data()
    {
        QTest::addColumn<QString>("note");
        QTest::addColumn<bool>("signedIn");
        QTest::addColumn<bool>("saved");
        // The note is trimmed before sending, as the expected body shows. A note that is blank
        // after trimming, or a missing token, makes quickSaveNote return false.
        QTest::newRow("note") << " Called back \n" << true << true;
        QTest::newRow("spaces only") << "   \t" << true << false;
        QTest::newRow("empty") << "" << true << false;
        QTest::newRow("no token") << "Called" << false << false;
    }

    void quickSaveNoteSkipsEmptyNotes()
    {
        QFETCH(QString, note);
        QFETCH(bool, signedIn);
        QFETCH(bool, saved);
        if (!signedIn)
            _f.api()->token.reset();
        QCOMPARE(await(_f.api()->quickSaveNote(5, note)), saved);
        // Counting requests shows that the refused cases never contact the server, not merely that
        // they return false.
        QCOMPARE(_f.server.requestCount(), saved ? 1 : 0);
        if (saved)
            QCOMPARE(
                _f.server.lastRequest().body, QByteArray(R"({"lead_id":5,"note":"Called back"})"));
    }

    void historyPages_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QVariantMap>("expected"); // items counted
        // When the answer is complete, all four values pass through unchanged.
        QTest::newRow("full page") << QByteArray(
            R"({"status":"success","data":{"items":[{"id":1},{"id":2}],"total":45,"current_page":3,"last_page":5}})")
                                   << QVariantMap { { "items", 2 }, { "total", 45 },
                                          { "current_page", 3 }, { "last_page", 5 } };
        // Missing page numbers default to page 1 of 1, and missing items or total default to empty
        // and zero.
        QTest::newRow("no page numbers: page 1 of 1")
            << QByteArray(R"({"status":"success","data":{"items":[{"id":1}],"total":1}})")
            << QVariantMap { { "items", 1 }, { "total", 1 }, { "current_page", 1 },
                   { "last_page", 1 } };
        QTest::newRow("nothing at all") << QByteArray(R"({"status":"success","data":{}})")
                                        << QVariantMap { { "items", 0 }, { "total", 0 },
                                               { "current_page", 1 }, { "last_page", 1 } };
        // An error status, or any item that is not an object, discards the whole page. The result
        // then has only items and total, with no page keys.
        QTest::newRow("status error")
            << QByteArray(R"({"status":"error","data":{"items":[{"id":1}]}})")
            << QVariantMap { { "items", 0 }, { "total", 0 } };
        QTest::newRow("item not an object")
            << QByteArray(R"({"status":"success","data":{"items":[{"id":1},3]}})")
            << QVariantMap { { "items", 0 }, { "total", 0 } };
    }

    void historyPages()
    {
        QFETCH(QByteArray, body);
        QFETCH(QVariantMap, expected);
        _f.answer(200, body);
        QVariantMap got = await(_f.api()->fetchHistory(3));
        // The item list is replaced by its count so the map compares against plain ints. The first
        // item is then checked on its own.
        const QList<QJsonObject> items = got.value("items").value<QList<QJsonObject>>();
        got.insert("items", int(items.size()));
        QCOMPARE(got, expected);
        if (!items.isEmpty())
            QCOMPARE(items.first(), QJsonObject({ { "id", 1 } }));
        // The requested page travels as a query parameter on the history path.
        QCOMPARE(_f.server.lastRequest().target, QByteArray("/api/v1/calls/history?page=3"));
    }

    void historyWithoutTokenSendsNothing()
    {
        _f.api()->token.reset();
        const QVariantMap got = await(_f.api()->fetchHistory(1));
        // With no token, fetchHistory returns the same two-key shape as a rejected answer and
        // makes no request.
        QCOMPARE(got.keys(), (QStringList { "items", "total" }));
        QVERIFY(got.value("items").value<QList<QJsonObject>>().isEmpty());
        QCOMPARE(_f.server.requestCount(), 0);
    }

    void devicesStatusIsTheWholeAnswer()
    {
        // mobile_companion appears both at the top level and inside data with different values.
        // The expected result is the whole answer, not the unwrapped data.
        const QByteArray body
            = R"({"status":"success","mobile_companion":{"connected":false},"data":{"mobile_companion":{"connected":true,"device_id":"PX-7"}}})";
        _f.answer(200, body);
        QCOMPARE(await(_f.api()->checkDevicesStatus()).value_or(QJsonObject()), jsonObject(body));
    }
};

QTEST_GUILESS_MAIN(ApiCallsTest)
#include "api_calls_test.moc"
