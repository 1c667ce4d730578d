// Leads: the agent's page, validation of what is saved, the detail with its history.
#include "api_client.h"
#include "crm_server_process.h"

#include <QtTest>

using namespace tavro::test;

namespace {

// Builds a complete lead body that the create tests send as is or alter one field at a time. Two
// values are there to test normalising: the padded category is expected back trimmed as
// "Referral", and the empty company and alternate phone are expected back as null. A body with no
// "status" or "lead_score" is checked separately for its defaults.
QJsonObject validLead()
{
    return { { QStringLiteral("first_name"), QStringLiteral("Nadia") },
        { QStringLiteral("last_name"), QStringLiteral("Haddad") },
        { QStringLiteral("phone"), QStringLiteral("+44 7700 900555") },
        { QStringLiteral("alternate_phone"), QString() },
        { QStringLiteral("email"), QStringLiteral("nadia@example.com") },
        { QStringLiteral("company"), QString() },
        { QStringLiteral("category"), QStringLiteral("  Referral  ") },
        { QStringLiteral("status"), QStringLiteral("new") }, { QStringLiteral("lead_score"), 70 },
        { QStringLiteral("notes"), QStringLiteral("Met at the expo.") },
        { QStringLiteral("source"), QStringLiteral("desktop_crm") } };
}

} // namespace

// Qt Test runs these slots in the order they are declared, all against one server whose data
// carries over from slot to slot. The expected counts depend on that order. Slots that add leads
// to the agent's book delete them again, so later checks of a total of 24 still hold. The bulk
// test adds to the second agent instead.
class ServerLeadsTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void listIsTheAgentsOwnPage();
    void perPageIsHonouredUpToHundred_data();
    void perPageIsHonouredUpToHundred();
    void createStoresWhatWasSent();
    void createRefusesBadFields_data();
    void createRefusesBadFields();
    void updateChangesOnlyWhatIsSentAndKeepsRequiredFields();
    void statusChangeAcceptsOnlyStageKeys_data();
    void statusChangeAcceptsOnlyStageKeys();
    void detailCarriesHistoryAndNotes();
    void deleteRemovesLeadAndItsQueueEntry();
    void moreThanHundredLeadsGiveOneFullPage();
    void dataAndCallsSurviveARestart();
    void demoPasswordComesFromTheEnvironmentOrIsPrintedOnce();

private:
    // A single server process started in initTestCase and shared by every slot; only the restart
    // and password tests start their own.
    CrmServerProcess _server;
    // Non-owning alias of _agent. The slots call the server through it, and it is valid only after
    // initTestCase has logged in.
    ApiClient *_client = nullptr;
    std::unique_ptr<ApiClient> _agent;
};

// Runs once before any slot. If the server does not start or the login returns an empty result,
// the case stops here, and no slot runs against a missing server or an unauthenticated client.
void ServerLeadsTest::initTestCase()
{
    QVERIFY(_server.start());
    _agent = std::make_unique<ApiClient>(_server.baseUrl());
    QVERIFY(!_agent->login(QStringLiteral("agent@tavro.test"), CrmServerProcess::demoPassword())
                 .isEmpty());
    _client = _agent.get();
}

// Asks for 100 per page so that the agent's whole seeded book comes back in one page and can be
// counted.
void ServerLeadsTest::listIsTheAgentsOwnPage()
{
    const ApiReply reply = _client->get(QStringLiteral("/api/v1/leads?per_page=100"));
    QCOMPARE(reply.status, 200);
    const QJsonArray leads = reply.data().value(QStringLiteral("data")).toArray();
    // The seeded book for this agent holds 24 leads, and each one must be assigned to user 1.
    QCOMPARE(leads.size(), 24);
    QSet<QString> stages;
    for (const QJsonValue &lead : leads) {
        QCOMPARE(lead.toObject().value(QStringLiteral("assigned_user_id")).toInt(), 1);
        stages.insert(lead.toObject().value(QStringLiteral("status")).toString());
    }
    // This runs before statusChangeAcceptsOnlyStageKeys alters lead 2, so the seeded spread of
    // stages is still intact.
    QCOMPARE(stages.size(), 7); // every stage, "dnc" included

    // A second logged-in agent also sees 24 leads. None of them may appear in the first agent's
    // page, so each agent's list is scoped to their own leads.
    ApiClient second(_server.baseUrl());
    second.login(QStringLiteral("second.agent@tavro.test"), CrmServerProcess::demoPassword());
    const QJsonArray theirs = second.get(QStringLiteral("/api/v1/leads?per_page=100"))
                                  .data()
                                  .value(QStringLiteral("data"))
                                  .toArray();
    QCOMPARE(theirs.size(), 24);
    for (const QJsonValue &lead : theirs)
        QVERIFY(!leads.contains(lead));
}

// Each row gives a query string, the expected HTTP status, the number of rows returned and the
// per_page the server reports back; the last two are ignored for the 422 rows.
void ServerLeadsTest::perPageIsHonouredUpToHundred_data()
{
    QTest::addColumn<QString>("query");
    QTest::addColumn<int>("status");
    QTest::addColumn<int>("count");
    QTest::addColumn<int>("perPage");
    QTest::newRow("five") << QStringLiteral("per_page=5") << 200 << 5 << 5;
    QTest::newRow("second page of five") << QStringLiteral("per_page=5&page=2") << 200 << 5 << 5;
    // With 24 leads and 10 per page, pages 1 and 2 hold 20 leads, so page 3 holds the remaining 4.
    QTest::newRow("last partial page") << QStringLiteral("per_page=10&page=3") << 200 << 4 << 10;
    // A page past the end is not an error: it returns 200 with an empty data array.
    QTest::newRow("past the end") << QStringLiteral("per_page=10&page=9") << 200 << 0 << 10;
    // An oversized per_page is clamped rather than refused: the reply reports 100 per page and,
    // since 24 is below that, returns every lead.
    QTest::newRow("capped at 100") << QStringLiteral("per_page=5000") << 200 << 24 << 100;
    QTest::newRow("default") << QString() << 200 << 20 << 20;
    // These four rows must be refused with 422: a zero page size, a non-numeric page size, a
    // negative page number, and a status filter that is not one of the seven stage keys.
    QTest::newRow("zero") << QStringLiteral("per_page=0") << 422 << 0 << 0;
    QTest::newRow("text") << QStringLiteral("per_page=all") << 422 << 0 << 0;
    QTest::newRow("negative page") << QStringLiteral("page=-1") << 422 << 0 << 0;
    QTest::newRow("unknown stage") << QStringLiteral("status=lost") << 422 << 0 << 0;
}

void ServerLeadsTest::perPageIsHonouredUpToHundred()
{
    QFETCH(QString, query);
    QFETCH(int, status);
    QFETCH(int, count);
    QFETCH(int, perPage);
    const ApiReply reply = _client->get(QStringLiteral("/api/v1/leads?") + query);
    QCOMPARE(reply.status, status);
    // A refused query must still carry a readable message, and its body is not checked for rows.
    if (status != 200) {
        QVERIFY(!reply.message().isEmpty());
        return;
    }
    QCOMPARE(reply.data().value(QStringLiteral("data")).toArray().size(), count);
    QCOMPARE(reply.data().value(QStringLiteral("per_page")).toInt(), perPage);
    // The total stays 24 on every accepted row, whatever the page or size, so it counts the whole
    // book and not just the page returned.
    QCOMPARE(reply.data().value(QStringLiteral("total")).toInt(), 24);
}

// Creates three leads (full, minimal, hostile text), checks what comes back, then deletes all
// three so that the agent's total returns to 24 for later slots.
void ServerLeadsTest::createStoresWhatWasSent()
{
    const ApiReply created = _client->post(QStringLiteral("/api/v1/leads"), validLead());
    QCOMPARE(created.status, 201);
    const QJsonObject lead = created.data();
    QVERIFY(lead.value(QStringLiteral("id")).toInt() > 0);
    QCOMPARE(lead.value(QStringLiteral("first_name")).toString(), QStringLiteral("Nadia"));
    // The create trims surrounding spaces from the category, so "  Referral  " is stored as
    // "Referral".
    QCOMPARE(lead.value(QStringLiteral("category")).toString(), QStringLiteral("Referral"));
    QCOMPARE(lead.value(QStringLiteral("lead_score")).toInt(), 70);
    QVERIFY(lead.value(QStringLiteral("company")).isNull()); // "" is "no company"
    QVERIFY(lead.value(QStringLiteral("alternate_phone")).isNull());

    // Defaults for what the form left out.
    const ApiReply minimal = _client->post(QStringLiteral("/api/v1/leads"),
        { { QStringLiteral("first_name"), QStringLiteral("Solo") },
            { QStringLiteral("phone"), QStringLiteral("020 7946 0011") } });
    // Only first_name and phone are sent here; the server fills in status "new" and lead_score 50.
    QCOMPARE(minimal.status, 201);
    QCOMPARE(minimal.data().value(QStringLiteral("status")).toString(), QStringLiteral("new"));
    QCOMPARE(minimal.data().value(QStringLiteral("lead_score")).toInt(), 50);

    // Text is stored as text, never run.
    QJsonObject hostile = validLead();
    hostile.insert(QStringLiteral("last_name"), QStringLiteral("'); DROP TABLE leads; --"));
    const ApiReply stored = _client->post(QStringLiteral("/api/v1/leads"), hostile);
    QCOMPARE(stored.status, 201);
    const ApiReply detail = _client->get(
        QStringLiteral("/api/v1/leads/%1").arg(stored.data().value(QStringLiteral("id")).toInt()));
    QCOMPARE(detail.data().value(QStringLiteral("last_name")).toString(),
        QStringLiteral("'); DROP TABLE leads; --"));
    // 24 seeded leads plus the three created above gives 27. If the hostile name had been run as
    // SQL, this total or the read above would fail.
    QCOMPARE(_client->get(QStringLiteral("/api/v1/leads?per_page=100"))
                 .data()
                 .value(QStringLiteral("total"))
                 .toInt(),
        27);

    // Each of the three ids is deleted. A 200 for each confirms the agent owned it and brings the
    // book back to 24.
    for (const int id : { created.data().value(QStringLiteral("id")).toInt(),
             minimal.data().value(QStringLiteral("id")).toInt(),
             stored.data().value(QStringLiteral("id")).toInt() })
        QCOMPARE(_client->del(QStringLiteral("/api/v1/leads/%1").arg(id)).status, 200);
}

// Each row names one field and a bad value to put into an otherwise valid lead. An Undefined value
// means the field is removed rather than set.
void ServerLeadsTest::createRefusesBadFields_data()
{
    QTest::addColumn<QString>("field");
    QTest::addColumn<QJsonValue>("value");
    // The rows cover a missing, blank or non-string name; a missing, null, lettered, too short or
    // too long phone; bad or wrongly cased stage keys; scores out of range, as text or fractional;
    // a malformed email; a non-string category; notes of 6000 characters; and a campaign id that
    // does not exist.
    QTest::newRow("no first name")
        << QStringLiteral("first_name") << QJsonValue(QJsonValue::Undefined);
    QTest::newRow("blank first name")
        << QStringLiteral("first_name") << QJsonValue(QStringLiteral("   "));
    QTest::newRow("first name as number") << QStringLiteral("first_name") << QJsonValue(42);
    QTest::newRow("no phone") << QStringLiteral("phone") << QJsonValue(QJsonValue::Undefined);
    QTest::newRow("null phone") << QStringLiteral("phone") << QJsonValue(QJsonValue::Null);
    QTest::newRow("phone with letters")
        << QStringLiteral("phone") << QJsonValue(QStringLiteral("call me maybe"));
    QTest::newRow("phone too short")
        << QStringLiteral("phone") << QJsonValue(QStringLiteral("123"));
    QTest::newRow("phone too long")
        << QStringLiteral("phone") << QJsonValue(QStringLiteral("1234567890123456"));
    QTest::newRow("unknown stage") << QStringLiteral("status") << QJsonValue(QStringLiteral("hot"));
    QTest::newRow("stage in capitals")
        << QStringLiteral("status") << QJsonValue(QStringLiteral("DNC"));
    QTest::newRow("score above 100") << QStringLiteral("lead_score") << QJsonValue(101);
    QTest::newRow("score as text")
        << QStringLiteral("lead_score") << QJsonValue(QStringLiteral("50"));
    QTest::newRow("fractional score") << QStringLiteral("lead_score") << QJsonValue(72.5);
    QTest::newRow("email without at")
        << QStringLiteral("email") << QJsonValue(QStringLiteral("nadia.example.com"));
    QTest::newRow("category as list")
        << QStringLiteral("category") << QJsonValue(QJsonArray { QStringLiteral("SME") });
    QTest::newRow("huge notes") << QStringLiteral("notes")
                                << QJsonValue(QString(6000, QLatin1Char('n')));
    // This is the row for which 404 is accepted as well as 422, because it points at a campaign
    // the server cannot find.
    QTest::newRow("unknown campaign") << QStringLiteral("campaign_id") << QJsonValue(999999);
}

// A refused create must not leave a partial lead behind, so the total is read before and after and
// must be equal.
void ServerLeadsTest::createRefusesBadFields()
{
    QFETCH(QString, field);
    QFETCH(QJsonValue, value);
    QJsonObject body = validLead();
    // QJsonObject::insert with an Undefined value would not make the field absent, so removal is
    // done explicitly.
    if (value.isUndefined())
        body.remove(field);
    else
        body.insert(field, value);
    // per_page=1 keeps the reply small; only the "total" field is used.
    const int before = _client->get(QStringLiteral("/api/v1/leads?per_page=1"))
                           .data()
                           .value(QStringLiteral("total"))
                           .toInt();
    const ApiReply reply = _client->post(QStringLiteral("/api/v1/leads"), body);
    // On failure the raw reply body is printed, which shows which check the server did or did not
    // apply.
    QVERIFY2(reply.status == 422 || reply.status == 404, reply.body.constData());
    QVERIFY(!reply.message().isEmpty());
    QCOMPARE(_client->get(QStringLiteral("/api/v1/leads?per_page=1"))
                 .data()
                 .value(QStringLiteral("total"))
                 .toInt(),
        before);
}

// Checks that PUT is a partial update. Fields not sent keep their values, an empty string clears
// an optional field, and any invalid field rejects the whole request.
void ServerLeadsTest::updateChangesOnlyWhatIsSentAndKeepsRequiredFields()
{
    const int id = _client->post(QStringLiteral("/api/v1/leads"), validLead())
                       .data()
                       .value(QStringLiteral("id"))
                       .toInt();
    const QString path = QStringLiteral("/api/v1/leads/%1").arg(id);

    // Only company, category and lead_score are sent. The empty category is stored as null, and
    // first_name and phone must be unchanged.
    const ApiReply updated = _client->put(path,
        { { QStringLiteral("company"), QStringLiteral("Haddad Foods") },
            { QStringLiteral("category"), QString() }, { QStringLiteral("lead_score"), 90 } });
    QCOMPARE(updated.status, 200);
    QCOMPARE(
        updated.data().value(QStringLiteral("company")).toString(), QStringLiteral("Haddad Foods"));
    QVERIFY(updated.data().value(QStringLiteral("category")).isNull());
    QCOMPARE(updated.data().value(QStringLiteral("lead_score")).toInt(), 90);
    QCOMPARE(
        updated.data().value(QStringLiteral("first_name")).toString(), QStringLiteral("Nadia"));
    QCOMPARE(updated.data().value(QStringLiteral("phone")).toString(),
        QStringLiteral("+44 7700 900555"));

    // Blanking a required field through an update is refused just as it is on create.
    QCOMPARE(_client->put(path, { { QStringLiteral("first_name"), QString() } }).status, 422);
    // This body mixes a bad phone with a valid company. The 422, and then the unchanged company
    // read back below, show that nothing in a refused update is applied.
    QCOMPARE(_client
                 ->put(path,
                     { { QStringLiteral("phone"), QStringLiteral("x") },
                         { QStringLiteral("company"), QStringLiteral("Lost") } })
                 .status,
        422);
    const QJsonObject after = _client->get(path).data();
    QCOMPARE(after.value(QStringLiteral("first_name")).toString(), QStringLiteral("Nadia"));
    QCOMPARE(after.value(QStringLiteral("company")).toString(), QStringLiteral("Haddad Foods"));
    // Updating an id that does not exist gives 404 rather than creating a lead.
    QCOMPARE(_client
                 ->put(QStringLiteral("/api/v1/leads/99999"),
                     { { QStringLiteral("company"), QStringLiteral("x") } })
                 .status,
        404);
    QCOMPARE(_client->del(path).status, 200);
}

// All seven stage keys must be accepted. An unknown word, an empty string and a number must be
// refused.
void ServerLeadsTest::statusChangeAcceptsOnlyStageKeys_data()
{
    QTest::addColumn<QJsonValue>("status");
    QTest::addColumn<int>("expected");
    // The rows run in this order, so lead 2 is left on "dnc", the last stage accepted, and the
    // refused rows that follow must leave it there.
    for (const char *stage :
        { "new", "contacted", "in_progress", "qualified", "converted", "unqualified", "dnc" })
        QTest::newRow(stage) << QJsonValue(QString::fromLatin1(stage)) << 200;
    QTest::newRow("unknown") << QJsonValue(QStringLiteral("won")) << 422;
    QTest::newRow("empty") << QJsonValue(QString()) << 422;
    QTest::newRow("number") << QJsonValue(3) << 422;
}

// Each row PATCHes the status sub-resource of lead 2 and then reads the lead again to see what was
// stored.
void ServerLeadsTest::statusChangeAcceptsOnlyStageKeys()
{
    QFETCH(QJsonValue, status);
    QFETCH(int, expected);
    const QString path = QStringLiteral("/api/v1/leads/2");
    const QString before = _client->get(path).data().value(QStringLiteral("status")).toString();
    const ApiReply reply = _client->patch(
        path + QStringLiteral("/status"), { { QStringLiteral("status"), status } });
    QCOMPARE(reply.status, expected);
    const QString after = _client->get(path).data().value(QStringLiteral("status")).toString();
    // On success the stored stage equals the value sent. On refusal it equals the stage read just
    // before the PATCH, so a refused change writes nothing.
    QCOMPARE(after, expected == 200 ? status.toString() : before);
}

// The quick note is posted first so that the detail read afterwards can be checked for it in
// custom_fields.profile_notes.
void ServerLeadsTest::detailCarriesHistoryAndNotes()
{
    // Lead 1 has calls, a recording, messages and a note in the demo book.
    QCOMPARE(_client
                 ->post(QStringLiteral("/api/v1/calls/quick-note"),
                     { { QStringLiteral("lead_id"), 1 },
                         { QStringLiteral("note"), QStringLiteral("Wants a site survey.") } })
                 .status,
        200);
    const ApiReply reply = _client->get(QStringLiteral("/api/v1/leads/1"));
    QCOMPARE(reply.status, 200);
    const QJsonObject detail = reply.data();
    // Each history key must be an array even when it is empty. Then the four seeded histories are
    // checked to be non-empty.
    for (const char *key :
        { "call_attempts", "follow_ups", "recordings", "sms_messages", "whatsapp_messages" })
        QVERIFY2(detail.value(QLatin1String(key)).isArray(), key);
    QVERIFY(!detail.value(QStringLiteral("call_attempts")).toArray().isEmpty());
    QVERIFY(!detail.value(QStringLiteral("recordings")).toArray().isEmpty());
    QVERIFY(!detail.value(QStringLiteral("sms_messages")).toArray().isEmpty());
    QVERIFY(!detail.value(QStringLiteral("whatsapp_messages")).toArray().isEmpty());

    const QJsonObject summary = detail.value(QStringLiteral("summary")).toObject();
    // The summary's call count must match the call_attempts array returned beside it. The talk
    // time and pending follow-ups must be present as numbers.
    QCOMPARE(summary.value(QStringLiteral("total_calls")).toInt(),
        detail.value(QStringLiteral("call_attempts")).toArray().size());
    QVERIFY(summary.value(QStringLiteral("verified_talk_seconds")).toInt() > 0);
    QVERIFY(summary.value(QStringLiteral("pending_followups_count")).isDouble());

    const QJsonObject call
        = detail.value(QStringLiteral("call_attempts")).toArray().first().toObject();
    // The first entry of each history is checked for the keys the client reads from it. The values
    // themselves are not checked.
    for (const char *key : { "id", "disposition", "verified_duration_seconds", "duration_seconds",
             "notes", "user", "initiated_at", "sim_slot", "carrier_name", "verification_status" })
        QVERIFY2(call.contains(QLatin1String(key)), key);
    const QJsonObject recording
        = detail.value(QStringLiteral("recordings")).toArray().first().toObject();
    for (const char *key : { "id", "file_size", "ai_summary", "transcript_text", "agent_name",
             "duration", "initiated_at", "stream_url" })
        QVERIFY2(recording.contains(QLatin1String(key)), key);
    const QJsonObject sms
        = detail.value(QStringLiteral("sms_messages")).toArray().first().toObject();
    for (const char *key : { "message", "channel", "status", "created_at", "direction", "body" })
        QVERIFY2(sms.contains(QLatin1String(key)), key);

    QVERIFY(detail.value(QStringLiteral("custom_fields"))
                .toObject()
                .value(QStringLiteral("profile_notes"))
                .toString()
                .contains(QStringLiteral("Wants a site survey.")));
    QCOMPARE(detail.value(QStringLiteral("assigned_user"))
                 .toObject()
                 .value(QStringLiteral("name"))
                 .toString(),
        QStringLiteral("Amira Khan"));
    QVERIFY(!detail.value(QStringLiteral("campaign"))
                 .toObject()
                 .value(QStringLiteral("name"))
                 .toString()
                 .isEmpty());
    QVERIFY(detail.value(QStringLiteral("lead_score")).isDouble());

    // Id 0, a non-numeric id and a 20-digit id that overflows any integer all give 404 rather than
    // some other error status.
    QCOMPARE(_client->get(QStringLiteral("/api/v1/leads/0")).status, 404);
    QCOMPARE(_client->get(QStringLiteral("/api/v1/leads/abc")).status, 404);
    QCOMPARE(_client->get(QStringLiteral("/api/v1/leads/99999999999999999999")).status, 404);
}

// Puts a new lead into the dialer queue, then deletes it. Deleting a lead must also remove its
// queue entry, and a second delete of the same id gives 404.
void ServerLeadsTest::deleteRemovesLeadAndItsQueueEntry()
{
    const int id = _client->post(QStringLiteral("/api/v1/leads"), validLead())
                       .data()
                       .value(QStringLiteral("id"))
                       .toInt();
    // enqueued_count of 1 confirms the queue entry exists, so its absence after the delete means
    // the delete removed it.
    QCOMPARE(_client
                 ->post(QStringLiteral("/api/v1/dialer/bulk-enqueue"),
                     { { QStringLiteral("lead_ids"), QJsonArray { id } },
                         { QStringLiteral("priority"), 10 } })
                 .data()
                 .value(QStringLiteral("enqueued_count"))
                 .toInt(),
        1);
    QCOMPARE(_client->del(QStringLiteral("/api/v1/leads/%1").arg(id)).status, 200);
    QCOMPARE(_client->get(QStringLiteral("/api/v1/leads/%1").arg(id)).status, 404);
    QCOMPARE(_client->del(QStringLiteral("/api/v1/leads/%1").arg(id)).status, 404);
    // No entry listed under "items" in the queue may still refer to the deleted id.
    for (const QJsonValue &entry :
        _client->list(QStringLiteral("/api/v1/dialer/queue"), QStringLiteral("items")))
        QVERIFY(entry.toObject().value(QStringLiteral("lead_id")).toInt() != id);
}

// Uses the second agent so that the first agent's book stays at 24 for the other slots.
void ServerLeadsTest::moreThanHundredLeadsGiveOneFullPage()
{
    ApiClient client(_server.baseUrl());
    client.login(QStringLiteral("second.agent@tavro.test"), CrmServerProcess::demoPassword());
    // 130 leads on top of the second agent's 24 seeded leads gives 154.
    for (int i = 0; i < 130; ++i) {
        QJsonObject lead = validLead();
        lead.insert(QStringLiteral("first_name"), QStringLiteral("Bulk %1").arg(i));
        QCOMPARE(client.post(QStringLiteral("/api/v1/leads"), lead).status, 201);
    }
    const ApiReply page = client.get(QStringLiteral("/api/v1/leads?per_page=100"));
    QCOMPARE(page.data().value(QStringLiteral("data")).toArray().size(), 100);
    // 154 leads at 100 per page means a full first page of 100 and last_page 2.
    QCOMPARE(page.data().value(QStringLiteral("total")).toInt(), 154);
    QCOMPARE(page.data().value(QStringLiteral("last_page")).toInt(), 2);
}

// Two server processes share one temporary data folder. The second must load what the first
// stored, must not seed the demo book a second time, and must carry on a call the first left
// unfinished.
void ServerLeadsTest::dataAndCallsSurviveARestart()
{
    QTemporaryDir data;
    // A later --data-dir wins over the one the helper passes, so both runs share one folder.
    const CrmServerProcess::Options options { .relayStepMs = 300,
        .extraArgs = { QStringLiteral("--data-dir"), data.path() } };
    // Kept outside the inner scope, which ends the first server, so that the second server can be
    // queried for the same lead and call.
    int leadId = 0;
    int callId = 0;
    {
        CrmServerProcess first(options);
        QVERIFY(first.start());
        ApiClient client(first.baseUrl());
        client.login(QStringLiteral("agent@tavro.test"), CrmServerProcess::demoPassword());
        leadId = client.post(QStringLiteral("/api/v1/leads"), validLead())
                     .data()
                     .value(QStringLiteral("id"))
                     .toInt();
        QVERIFY(leadId > 0);
        callId
            = client
                  .post(QStringLiteral("/api/v1/calls/initiate"),
                      { { QStringLiteral("lead_id"), 1 },
                          { QStringLiteral("phone_number"), QStringLiteral("+44 7700 900001") } })
                  .data()
                  .value(QStringLiteral("call_attempt_id"))
                  .toInt();
        QVERIFY(callId > 0);
        first.stop(); // mid-call
    }
    // Started with the same options, so it opens the same data folder.
    CrmServerProcess second(options);
    QVERIFY(second.start());
    ApiClient client(second.baseUrl());
    QVERIFY(!client.login(QStringLiteral("agent@tavro.test"), CrmServerProcess::demoPassword())
                 .isEmpty());
    const ApiReply leads = client.get(QStringLiteral("/api/v1/leads?per_page=100"));
    QCOMPARE(leads.data().value(QStringLiteral("total")).toInt(), 25); // not seeded twice
    QCOMPARE(client.get(QStringLiteral("/api/v1/leads/%1").arg(leadId))
                 .data()
                 .value(QStringLiteral("first_name"))
                 .toString(),
        QStringLiteral("Nadia"));
    // The simulated phone picks the call up where it stopped; the call lasts until it is ended.
    QString status;
    // Polls the call's status every 50 ms for at most 10 seconds. If it is "verified_active", the
    // call is ended. The loop stops once it reports "verified_by_device_log".
    QDeadlineTimer deadline(10000);
    while (!deadline.hasExpired() && status != QLatin1String("verified_by_device_log")) {
        status = client.get(QStringLiteral("/api/v1/calls/%1/status").arg(callId))
                     .data()
                     .value(QStringLiteral("verification_status"))
                     .toString();
        // The call stays active until it is ended, so without this end request the final status
        // would never be reached within the deadline.
        if (status == QLatin1String("verified_active"))
            QCOMPARE(client.post(QStringLiteral("/api/v1/calls/%1/end").arg(callId)).status, 200);
        QTest::qWait(50);
    }
    QCOMPARE(status, QStringLiteral("verified_by_device_log"));
}

// Starts two fresh servers with only --seed-demo. The first must use the password from
// CRM_SEED_PASSWORD and print nothing about it. The second, with the variable unset, must print a
// generated password that works for login.
void ServerLeadsTest::demoPasswordComesFromTheEnvironmentOrIsPrintedOnce()
{
    // The helper's own seeding is turned off and --seed-demo is passed directly, so the seeding
    // step is the one under test.
    const CrmServerProcess::Options seedOnly { .seedDemo = false,
        .extraArgs = { QStringLiteral("--seed-demo") } };
    qputenv("CRM_SEED_PASSWORD", "Env-Password-77");
    {
        CrmServerProcess fromEnvironment(seedOnly);
        QVERIFY(fromEnvironment.start());
        ApiClient client(fromEnvironment.baseUrl());
        QVERIFY(!client.login(QStringLiteral("agent@tavro.test"), QStringLiteral("Env-Password-77"))
                     .isEmpty());
        // When the password comes from the environment, no "demo password" line appears in the
        // output.
        QVERIFY(!fromEnvironment.output().contains("demo password"));
    }
    // The variable is removed before the second start, so that server has to generate its
    // password.
    qunsetenv("CRM_SEED_PASSWORD");
    CrmServerProcess printed(seedOnly);
    QVERIFY(printed.start());
    // The printed password is whatever non-space text follows "demo password: ". It must be at
    // least 12 characters long and must log the agent in.
    const QRegularExpressionMatch match
        = QRegularExpression(QStringLiteral("demo password: (\\S+)"))
              .match(QString::fromUtf8(printed.output()));
    QVERIFY(match.hasMatch());
    QVERIFY(match.captured(1).size() >= 12);
    ApiClient client(printed.baseUrl());
    QVERIFY(!client.login(QStringLiteral("agent@tavro.test"), match.captured(1)).isEmpty());
}

// Creates a QCoreApplication rather than a GUI application, because these tests talk to the server
// only over HTTP.
QTEST_GUILESS_MAIN(ServerLeadsTest)
#include "server_leads_test.moc"
