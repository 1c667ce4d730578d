// Every record belongs to one agent: walks every route that takes a record id (read from the
// server's own route table) with the second agent's ids and expects 404, then checks nothing of
// theirs changed. A new id route that this walk does not know makes the test fail.
#include "api_client.h"
#include "crm_server_process.h"
#include "in_process_routes.h"

#include <QtTest>

using namespace tavro::test;
using tavro::server::RouteInfo;

namespace {

// Each kind names a record type the second agent owns; the walk fills a route's <id> with her id
// of that kind. The enum's first value, Lead, is also what a default-constructed IdRoute holds.
enum class Kind { Lead, Callback, Call, Recording, Message };

// Pairs an id route with the kind of id that goes into its path and the JSON body sent with it. An
// empty body means the request is sent with no body at all.
struct IdRoute {
    // Chooses which entry of _priyaIds replaces <id>. For example, the call routes take her call
    // id, not her lead id.
    Kind kind;
    QJsonObject body; // valid apart from the id, so only ownership can refuse it
};

// How to call each id route. Keep in step with the server's routes (the test checks both ways).
const QHash<QString, IdRoute> &walk()
{
    // Built once, on the first call. Each key is the method name, one space and the path with its
    // literal <id>. The tests build their lookup keys the same way, so a difference in spacing or
    // case on either side shows up as a missing route.
    static const QHash<QString, IdRoute> routes {
        { QStringLiteral("GET /api/v1/leads/<id>"), { Kind::Lead, {} } },
        { QStringLiteral("PUT /api/v1/leads/<id>"),
            { Kind::Lead, { { QStringLiteral("company"), QStringLiteral("Taken over") } } } },
        { QStringLiteral("DELETE /api/v1/leads/<id>"), { Kind::Lead, {} } },
        { QStringLiteral("PATCH /api/v1/leads/<id>/status"),
            { Kind::Lead, { { QStringLiteral("status"), QStringLiteral("dnc") } } } },
        { QStringLiteral("POST /api/v1/scheduler/<id>/reschedule"),
            { Kind::Callback,
                { { QStringLiteral("scheduled_at"), QStringLiteral("2031-01-01 10:00:00") } } } },
        { QStringLiteral("POST /api/v1/scheduler/<id>/complete"), { Kind::Callback, {} } },
        { QStringLiteral("GET /api/v1/calls/<id>/status"), { Kind::Call, {} } },
        { QStringLiteral("POST /api/v1/calls/<id>/end"),
            { Kind::Call, { { QStringLiteral("duration_seconds"), 5 } } } },
        { QStringLiteral("POST /api/v1/calls/<id>/disposition"),
            { Kind::Call,
                { { QStringLiteral("disposition"), QStringLiteral("not_interested") },
                    { QStringLiteral("notes"), QStringLiteral("x") } } } },
        { QStringLiteral("GET /api/v1/recordings/<id>/stream"), { Kind::Recording, {} } },
        { QStringLiteral("POST /api/v1/recordings/<id>/transcribe"), { Kind::Recording, {} } },
        { QStringLiteral("GET /api/v1/companion/messages/<id>/attachment"), { Kind::Message, {} } },
    };
    // Every caller gets this one static table, so the cbegin/cend pair in walkCoversEveryIdRoute
    // walks a single container.
    return routes;
}

} // namespace

// Qt Test runs initTestCase first and then the private slots in the order they are declared. All
// slots share one server, so theOtherAgentsRecordsAreUntouched, declared last, sees whatever the
// earlier slots did to the second agent's records.
class ServerOwnershipTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void walkCoversEveryIdRoute();
    void idRoutesAnswer404ForAnotherAgentsIds();
    void idsInBodiesAnswer404ForAnotherAgentsRecords();
    void listsShowOnlyTheAgentsOwnRecords();
    void theOtherAgentsRecordsAreUntouched();

private:
    // The server's route table, read in initTestCase. Both walks iterate it, so a route added to
    // the server is visited without any change here.
    QList<RouteInfo> _routes;
    CrmServerProcess _server;
    // The agent who tries the foreign ids. It is created only after _server.start(), because its
    // base URL depends on the running server.
    std::unique_ptr<ApiClient> _amira;
    // The agent who owns every id in _priyaIds. She reads her own records back to prove they still
    // exist and have not changed.
    std::unique_ptr<ApiClient> _priya;
    // Filled in initTestCase, which requires every kind to map to a positive id. An id of 0 could
    // draw a 404 for reasons other than ownership.
    QHash<Kind, int> _priyaIds;
    // Kept apart from _priyaIds because no id route takes a queue entry. The entry only travels
    // inside a disposition body, as queue_id.
    int _priyaQueueEntry = 0;
    // Her lead as read before any foreign request. Its status and company are compared later,
    // because the walked PATCH and PUT routes try to change exactly those fields.
    QJsonObject _priyaLeadBefore;
    // Her call status as read before the walk, with talk_seconds removed. The same field is
    // removed before the later equality check.
    QJsonObject _priyaCallBefore;
};

void ServerOwnershipTest::initTestCase()
{
    // The route table, straight from a server built in-process.
    _routes = inProcessRoutes();
    // A floor on the table's size. It catches a table that failed to load here, instead of letting
    // the walks run over a near-empty list.
    QVERIFY(_routes.size() > 20);

    QVERIFY(_server.start());
    _amira = std::make_unique<ApiClient>(_server.baseUrl());
    _priya = std::make_unique<ApiClient>(_server.baseUrl());
    // A non-empty result from login is treated as a successful sign-in. Both agents share the demo
    // password but use different accounts.
    QVERIFY(!_amira->login(QStringLiteral("agent@tavro.test"), CrmServerProcess::demoPassword())
                 .isEmpty());
    QVERIFY(
        !_priya->login(QStringLiteral("second.agent@tavro.test"), CrmServerProcess::demoPassword())
             .isEmpty());

    // One record of each kind from Priya's own answers.
    _priyaIds[Kind::Lead]
        = _priya->list(QStringLiteral("/api/v1/leads?per_page=100"), QStringLiteral("data"))
              .first()
              .toObject()
              .value(QStringLiteral("id"))
              .toInt();
    // The upcoming filter returns only pending callbacks, so the reschedule and complete routes
    // have a live target to refuse.
    _priyaIds[Kind::Callback]
        = _priya
              ->list(QStringLiteral("/api/v1/scheduler/scheduled-calls?filter=upcoming"),
                  QStringLiteral("scheduled_calls"))
              .first()
              .toObject()
              .value(QStringLiteral("id"))
              .toInt();
    // Her first dialer queue entry. Its id is the entry's own id, not the id of the lead it holds.
    _priyaQueueEntry = _priya->list(QStringLiteral("/api/v1/dialer/queue"), QStringLiteral("items"))
                           .first()
                           .toObject()
                           .value(QStringLiteral("id"))
                           .toInt();
    // Scans her call history once. The first call supplies the Call id, and the first call with
    // has_recording supplies the Recording id, taken from its nested recording object. The
    // contains() checks stop later calls from overwriting either pick.
    for (const QJsonValue &value :
        _priya->list(QStringLiteral("/api/v1/calls/history"), QStringLiteral("items"))) {
        const QJsonObject call = value.toObject();
        if (!_priyaIds.contains(Kind::Call))
            _priyaIds[Kind::Call] = call.value(QStringLiteral("id")).toInt();
        if (!_priyaIds.contains(Kind::Recording)
            && call.value(QStringLiteral("has_recording")).toBool())
            _priyaIds[Kind::Recording] = call.value(QStringLiteral("recording"))
                                             .toObject()
                                             .value(QStringLiteral("id"))
                                             .toInt();
    }
    // A file she sent, which her phone may fetch and no one else.
    const ApiReply file = _priya->postMultipart(QStringLiteral("/api/v1/companion/sms"),
        { { QStringLiteral("phone"), "+447700900123" }, { QStringLiteral("message"), "Quote" },
            { QStringLiteral("channel"), "file" },
            { QStringLiteral("attachment"), "%PDF-1.4", QStringLiteral("quote.pdf"),
                "application/pdf" } });
    // 201 means the message with its attachment was created. Its id becomes the Message id.
    QCOMPARE(file.status, 201);
    _priyaIds[Kind::Message] = file.data().value(QStringLiteral("id")).toInt();
    // She can fetch her own attachment here, so the other agent's later 404 on the same path can
    // only come from ownership, not from a missing file.
    QCOMPARE(_priya
                 ->get(QStringLiteral("/api/v1/companion/messages/%1/attachment")
                           .arg(_priyaIds[Kind::Message]))
                 .status,
        200);
    // Every kind must have a record, or the walk would send id 0 for that kind.
    for (const Kind kind :
        { Kind::Lead, Kind::Callback, Kind::Call, Kind::Recording, Kind::Message })
        QVERIFY(_priyaIds.value(kind) > 0);
    QVERIFY(_priyaQueueEntry > 0);
    // These snapshots are taken after all ids are known and before any foreign request is made.
    _priyaLeadBefore
        = _priya->get(QStringLiteral("/api/v1/leads/%1").arg(_priyaIds[Kind::Lead])).data();
    _priyaCallBefore
        = _priya->get(QStringLiteral("/api/v1/calls/%1/status").arg(_priyaIds[Kind::Call])).data();
    // talk_seconds is excluded from the before/after comparison.
    _priyaCallBefore.remove(QStringLiteral("talk_seconds"));
}

void ServerOwnershipTest::walkCoversEveryIdRoute()
{
    // Collects the key of every id route the server serves, for the reverse check below.
    QSet<QString> served;
    for (const RouteInfo &route : _routes) {
        if (!route.takesId())
            continue;
        // Every id route must require a logged-in agent. On failure the offending path is printed.
        QVERIFY2(route.needsAgent, qPrintable(route.path));
        // Same key format as the walk() table, for example "GET /api/v1/leads/<id>".
        const QString key = route.methodName() + QLatin1Char(' ') + route.path;
        served.insert(key);
        QVERIFY2(walk().contains(key),
            qPrintable(QStringLiteral("route %1 takes an id but the ownership walk "
                                      "does not know it")
                           .arg(key)));
    }
    // The reverse direction: a walk entry the server no longer serves fails here, so the table
    // cannot keep stale routes.
    for (auto it = walk().cbegin(); it != walk().cend(); ++it)
        QVERIFY2(served.contains(it.key()),
            qPrintable(
                QStringLiteral("walk names %1, which the server no longer has").arg(it.key())));
}

// Sends each id route, with the second agent's id, through the first agent's session.
void ServerOwnershipTest::idRoutesAnswer404ForAnotherAgentsIds()
{
    int walked = 0;
    for (const RouteInfo &route : _routes) {
        if (!route.takesId())
            continue;
        // A route missing from walk() would yield a default IdRoute: Kind::Lead with an empty
        // body. walkCoversEveryIdRoute reports that case separately.
        const IdRoute how = walk().value(route.methodName() + QLatin1Char(' ') + route.path);
        QString path = route.path;
        // For example, "/api/v1/calls/<id>/end" with her call id 7 becomes "/api/v1/calls/7/end".
        path.replace(QStringLiteral("<id>"), QString::number(_priyaIds.value(how.kind)));
        // An empty body becomes an empty QByteArray, so GET and DELETE carry no JSON.
        const ApiReply reply = _amira->send(route.methodName().toLatin1(), path,
            how.body.isEmpty() ? QByteArray() : QJsonDocument(how.body).toJson());
        // The expected answer is 404, the same status a missing record gets. The failure message
        // names the method, the filled path and the status actually returned.
        QVERIFY2(reply.status == 404,
            qPrintable(QStringLiteral("%1 %2 answered %3")
                           .arg(route.methodName(), path)
                           .arg(reply.status)));
        // Even a refusal must carry an error message.
        QVERIFY(!reply.message().isEmpty());
        ++walked;
    }
    // walked counts the id routes sent. It must equal the number of walk entries, so both the
    // table and the walk are non-empty and agree in size.
    QCOMPARE(walked, walk().size());
}

// Ids can also arrive inside request bodies. Each endpoint here must answer 404 for her lead or
// call, as it does for an id in the path.
void ServerOwnershipTest::idsInBodiesAnswer404ForAnotherAgentsRecords()
{
    // Her lead id, reused as the foreign id in every body below.
    const int lead = _priyaIds[Kind::Lead];
    QCOMPARE(_amira
                 ->post(QStringLiteral("/api/v1/dialer/bulk-enqueue"),
                     { { QStringLiteral("lead_ids"), QJsonArray { lead } },
                         { QStringLiteral("priority"), 10 } })
                 .status,
        404);
    QCOMPARE(
        _amira
            ->post(QStringLiteral("/api/v1/scheduler/schedule-call"),
                { { QStringLiteral("lead_id"), lead },
                    { QStringLiteral("title"), QStringLiteral("x") },
                    { QStringLiteral("scheduled_at"), QStringLiteral("2031-01-01 10:00:00") } })
            .status,
        404);
    QCOMPARE(_amira
                 ->post(QStringLiteral("/api/v1/calls/initiate"),
                     { { QStringLiteral("lead_id"), lead },
                         { QStringLiteral("phone_number"), QStringLiteral("+91 98000 00001") } })
                 .status,
        404);
    QCOMPARE(_amira
                 ->post(QStringLiteral("/api/v1/calls/quick-note"),
                     { { QStringLiteral("lead_id"), lead },
                         { QStringLiteral("note"), QStringLiteral("x") } })
                 .status,
        404);
    QCOMPARE(_amira
                 ->post(QStringLiteral("/api/v1/companion/sms"),
                     { { QStringLiteral("lead_id"), lead },
                         { QStringLiteral("phone"), QStringLiteral("+91 98000 00001") },
                         { QStringLiteral("message"), QStringLiteral("x") } })
                 .status,
        404);
    // Each multipart part gives a name, the data, a filename and a content type. The empty braces
    // leave filename and type unset for plain fields. The foreign call_attempt_id must still draw
    // a 404.
    QCOMPARE(_amira
                 ->postMultipart(QStringLiteral("/api/v1/recordings/upload"),
                     { { QStringLiteral("call_attempt_id"),
                           QByteArray::number(_priyaIds[Kind::Call]), {}, {} },
                         { QStringLiteral("employee_consent"), "1", {}, {} },
                         { QStringLiteral("audio_file"),
                             QByteArray("RIFF\x24\0\0\0WAVEfmt ", 16) + QByteArray(40, '\0'),
                             QStringLiteral("a.wav"), {} } })
                 .status,
        404);
    // Amira's own call, Priya's queue entry: Amira's outcome is saved, Priya's entry untouched.
    const int ownCall
        = _amira->list(QStringLiteral("/api/v1/calls/history"), QStringLiteral("items"))
              .first()
              .toObject()
              .value(QStringLiteral("id"))
              .toInt();
    // The call is the first agent's own, but queue_id is hers. The request still succeeds with
    // 200: the foreign entry must neither block the request nor be removed.
    QCOMPARE(_amira
                 ->post(QStringLiteral("/api/v1/calls/%1/disposition").arg(ownCall),
                     { { QStringLiteral("disposition"), QStringLiteral("busy") },
                         { QStringLiteral("queue_id"), _priyaQueueEntry } })
                 .status,
        200);
    // Becomes true if any of her queue entries still has the id passed as queue_id above.
    bool stillQueued = false;
    for (const QJsonValue &entry :
        _priya->list(QStringLiteral("/api/v1/dialer/queue"), QStringLiteral("items")))
        stillQueued = stillQueued
            || entry.toObject().value(QStringLiteral("id")).toInt() == _priyaQueueEntry;
    QVERIFY(stillQueued);
}

void ServerOwnershipTest::listsShowOnlyTheAgentsOwnRecords()
{
    // Gathers the ids the first agent sees in a list endpoint. data or items is the array key
    // inside the reply.
    const auto ids = [&](const QString &path, const QString &key) {
        QSet<int> out;
        for (const QJsonValue &value : _amira->list(path, key))
            out.insert(value.toObject().value(QStringLiteral("id")).toInt());
        return out;
    };
    // per_page=100 asks for a page large enough that her lead would show up if leads were not
    // filtered by owner.
    QVERIFY(!ids(QStringLiteral("/api/v1/leads?per_page=100"), QStringLiteral("data"))
                 .contains(_priyaIds[Kind::Lead]));
    QVERIFY(
        !ids(QStringLiteral("/api/v1/scheduler/scheduled-calls"), QStringLiteral("scheduled_calls"))
             .contains(_priyaIds[Kind::Callback]));
    QVERIFY(!ids(QStringLiteral("/api/v1/dialer/queue"), QStringLiteral("items"))
                 .contains(_priyaQueueEntry));
    QVERIFY(!ids(QStringLiteral("/api/v1/calls/history"), QStringLiteral("items"))
                 .contains(_priyaIds[Kind::Call]));
    // Her message ids, read from her own history. This includes the file message sent in
    // initTestCase.
    const QSet<int> priyaMessages = [&] {
        QSet<int> out;
        for (const QJsonValue &value :
            _priya->list(QStringLiteral("/api/v1/companion/sms/history"), QStringLiteral("items")))
            out.insert(value.toObject().value(QStringLiteral("id")).toInt());
        return out;
    }();
    // A non-empty set keeps the intersects() check below from passing vacuously.
    QVERIFY(!priyaMessages.isEmpty());
    QVERIFY(!ids(QStringLiteral("/api/v1/companion/sms/history"), QStringLiteral("items"))
                 .intersects(priyaMessages));
}

// Declared last, so it runs after every foreign request above.
void ServerOwnershipTest::theOtherAgentsRecordsAreUntouched()
{
    const ApiReply lead
        = _priya->get(QStringLiteral("/api/v1/leads/%1").arg(_priyaIds[Kind::Lead]));
    // Her lead survived the walked DELETE.
    QCOMPARE(lead.status, 200);
    // The walked PATCH tried status "dnc" and the PUT tried a new company. Both must still match
    // the snapshot.
    QCOMPARE(lead.data().value(QStringLiteral("status")),
        _priyaLeadBefore.value(QStringLiteral("status")));
    QCOMPARE(lead.data().value(QStringLiteral("company")),
        _priyaLeadBefore.value(QStringLiteral("company")));
    QJsonObject call
        = _priya->get(QStringLiteral("/api/v1/calls/%1/status").arg(_priyaIds[Kind::Call])).data();
    // talk_seconds is removed here too, so the snapshot and this read compare on the same fields.
    call.remove(QStringLiteral("talk_seconds"));
    QCOMPARE(call, _priyaCallBefore);
    // Her callback must still be pending under the upcoming filter. The walked complete route
    // would have taken it out of that list.
    bool callbackPending = false;
    for (const QJsonValue &value :
        _priya->list(QStringLiteral("/api/v1/scheduler/scheduled-calls?filter=upcoming"),
            QStringLiteral("scheduled_calls")))
        callbackPending
            |= value.toObject().value(QStringLiteral("id")).toInt() == _priyaIds[Kind::Callback];
    QVERIFY(callbackPending);
    // After the walked stream and transcribe requests, she can still stream her own recording.
    QCOMPARE(
        _priya->get(QStringLiteral("/api/v1/recordings/%1/stream").arg(_priyaIds[Kind::Recording]))
            .status,
        200);
}

// Runs the test without a GUI application object.
QTEST_GUILESS_MAIN(ServerOwnershipTest)
#include "server_ownership_test.moc"
