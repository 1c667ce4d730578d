/*
 * Builds a catalogue of ApiService calls as Operation records. Each record pairs a closure that
 * awaits one call with the request it must put on the wire and the answers that must become its
 * success or failure value. The summary overloads turn every return type into a QVariant, so one
 * table-driven test can compare results of different types with a single equality check.
 * operations() fills one reused Operation per call by assigning a braced list of the first six
 * members, then overrides only the flags and bodies that differ for that call. Every closure
 * captures the ApiService singleton, so all rows act on the one instance their fixture configures.
 */
#pragma once

#include "api_test_support.h"

#include <QJsonArray>
#include <functional>

// Every lead, queue, scheduler, call, messaging and recording operation of ApiService, called with
// fixed arguments and described by what goes on the wire and what comes back. The generic contract
// tables (shapes, limits, guards, broken answers) run over this list; area tests check the rest.
namespace tavro::test {

// Results in one comparable form: absent -> invalid QVariant, lists -> their length, a lead -> its
// id, objects -> QVariantMap, the history map with its items counted.
inline QVariant summary(bool v)
{
    return v;
}
inline QVariant summary(int v)
{
    return v;
}
inline QVariant summary(qint64 v)
{
    return v;
}
inline QVariant summary(const QString &v)
{
    return v;
}
// A lead is reduced to its id, so a created or updated lead is checked as one number, e.g. 77 for
// createLead.
inline QVariant summary(const LeadModel &v)
{
    return v.id();
}
// Nested JSON objects become nested maps, which is why checkDevicesStatus and testDeviceDial
// expect maps within maps.
inline QVariant summary(const QJsonObject &v)
{
    return v.toVariantMap();
}
// Takes the map by value so the items list can be swapped for its count without touching the
// caller's map; e.g. two history items become items 2 beside total 31.
inline QVariant summary(QVariantMap v)
{
    // Without an items key the map is returned unchanged.
    if (v.contains(QStringLiteral("items")))
        v.insert(QStringLiteral("items"),
            int(v.value(QStringLiteral("items")).value<QList<QJsonObject>>().size()));
    return v;
}
// Lists reduce to their length: fetchLeads' two leads give 2, and an empty list gives 0, the
// failure value of the list operations.
template<typename T> QVariant summary(const QList<T> &v)
{
    return int(v.size());
}
// An empty optional gives an invalid QVariant, matching failure = QVariant(); a present value goes
// through the overload for its own type.
template<typename T> QVariant summary(const std::optional<T> &v)
{
    return v ? summary(*v) : QVariant();
}

struct Operation {
    // Row label in every data table and the key find() looks up, so it must be unique across the
    // list.
    QString name;
    // Runs the call with its fixed arguments and returns the result's summary.
    std::function<QVariant()> invoke;
    QByteArray method;
    // Request target as seen on the wire, query string included.
    QByteArray target;
    QByteArray body; // exact bytes; empty for none
    QByteArray contentType; // empty: no Content-Type header expected
    bool multipart = false; // body checked part by part elsewhere
    bool plainHeaders = true; // Content-Type (when set), Accept and Authorization as usual
    // Deadline in unscaled seconds that the call must set; deadlines() compares it times 1000 with
    // the deadline the client recorded.
    int limitSeconds = 0;
    // True when the deadline stops counting once headers arrive, so a body still arriving after it
    // does not fail the call.
    bool limitEndsAtHeaders = false;
    bool guarded = true; // without a token: failure value, nothing sent
    bool readsBody = true; // false: decided by the status alone
    // Without it, a 201 answer must give the failure value.
    bool accepts201 = false;
    bool bodyCap = true; // a 50 MB answer is refused (recordings may be that large)
    // Expected for a 500, a 404, a cut or refused connection, an oversized or broken body, a
    // timeout and, when guarded, a missing token.
    QVariant failure; // the failure value's summary
    // Also reused as the body of the 404 answer and halved for the truncated-body row.
    QByteArray okBody; // a 200 answer that succeeds
    QVariant success; // its summary
    QByteArray wrongTypeBody; // a 200 answer with a field of the wrong type; empty: none
};

// A recording for the upload: a few bytes of WAV header are enough for the client.
inline QString sampleRecording()
{
    // Static, so the directory lives for the whole run, every call returns the same path, and the
    // file is written only the first time.
    static QTemporaryDir dir;
    const QString path = dir.path() + QStringLiteral("/call 901.wav");
    if (!QFile::exists(path)) {
        QFile file(path);
        if (file.open(QIODevice::WriteOnly))
            file.write(QByteArray("RIFF\x24\x00\x00\x00WAVEfmt ", 16) + QByteArray(64, '\x01'));
    }
    return path;
}

inline QList<Operation> operations()
{
    // Each closure copies this pointer, so every operation acts on the same service instance.
    ApiService *api = ApiService::instance();
    // Content-Type expected on requests without a body, GETs included; requests with a JSON body
    // carry jsonUtf8 instead.
    const QByteArray json = "application/json";
    const QByteArray jsonUtf8 = "application/json; charset=utf-8";
    const QString phone = QStringLiteral("+447700900123");
    // Failure summary of the messaging calls, whose result is a map with a success flag rather
    // than an optional.
    const QVariantMap sendFailed { { "success", false } };
    QList<Operation> ops;

    // Reused for every entry: assigning a braced list of the first six members resets all later
    // fields to their defaults, so no flag or body carries over from the previous operation.
    Operation op;
    // The failure value 0 is an empty list. The wrong-type body puts an object where the inner
    // data array belongs.
    op = { "fetchLeads", [=] { return summary(await(api->fetchLeads())); }, "GET",
        "/api/v1/leads?per_page=100", {}, json };
    op.limitSeconds = 8;
    op.failure = 0;
    op.okBody = R"({"data":{"data":[{"id":5,"first_name":"Ann"},{"id":6}]}})";
    op.success = 2;
    op.wrongTypeBody = R"({"data":{"data":{"id":5}}})";
    ops << op;

    // A present detail becomes the data object's map; any failure gives an absent result.
    op = { "fetchLeadDetail", [=] { return summary(await(api->fetchLeadDetail(42))); }, "GET",
        "/api/v1/leads/42", {}, json };
    op.limitSeconds = 10;
    op.failure = QVariant();
    op.okBody = R"({"data":{"id":42,"status":"new"}})";
    op.success = QVariantMap { { "id", 42 }, { "status", "new" } };
    op.wrongTypeBody = R"({"data":[42]})";
    ops << op;

    // Fields go out in a fixed key order, with the category trimmed ("  Retail  " becomes
    // "Retail") and with alternate_phone and source added though not passed. The body is compared
    // byte for byte, so a change of key order fails requestShapes.
    op = { "createLead",
        [=] {
            return summary(await(api->createLead({ .firstName = "Ann", .lastName = "Lee", .phone = phone,
                .email = "ann@x.test", .company = "Acme", .category = "  Retail  ", .status = "new",
                .leadScore = 70, .notes = "Met at expo" })));
        },
        "POST", "/api/v1/leads",
        R"({"first_name":"Ann","last_name":"Lee","phone":"+447700900123","alternate_phone":"","email":"ann@x.test","company":"Acme","category":"Retail","status":"new","lead_score":70,"notes":"Met at expo","source":"desktop_crm"})",
        jsonUtf8 };
    op.limitSeconds = 15;
    // Unguarded: without a token the request is still sent and the server decides.
    op.guarded = false;
    op.accepts201 = true;
    op.failure = QVariant();
    op.okBody = R"({"data":{"id":77,"first_name":"Ann"}})";
    op.success = qint64(77);
    op.wrongTypeBody = R"({"data":"77"})";
    ops << op;

    // Unlike createLead, the update body has no notes or source key, and a category of only spaces
    // goes out as an empty string.
    op = { "updateLead",
        [=] {
            return summary(await(api->updateLead(77,
                { .firstName = "Ann", .lastName = "Lee", .phone = phone, .email = "ann@x.test",
                    .company = "Acme", .category = "  ", .status = "contacted", .leadScore = 55 })));
        },
        "PUT", "/api/v1/leads/77",
        R"({"first_name":"Ann","last_name":"Lee","phone":"+447700900123","alternate_phone":"","email":"ann@x.test","company":"Acme","category":"","status":"contacted","lead_score":55})",
        jsonUtf8 };
    op.limitSeconds = 15;
    op.guarded = false;
    op.failure = QVariant();
    op.okBody = R"({"data":{"id":77}})";
    op.success = qint64(77);
    op.wrongTypeBody = R"({"data":null})";
    ops << op;

    // Status-only operations (readsBody false) report true or false; okBody is never parsed, so
    // they carry no wrongTypeBody and brokenBodies skips them.
    op = { "deleteLead", [=] { return summary(await(api->deleteLead(77))); }, "DELETE",
        "/api/v1/leads/77", {}, json };
    op.limitSeconds = 8;
    op.readsBody = false;
    op.failure = false;
    op.okBody = R"({"status":"success"})";
    op.success = true;
    ops << op;

    op = { "updateLeadStatus",
        [=] { return summary(await(api->updateLeadStatus(77, "qualified"))); }, "PATCH",
        "/api/v1/leads/77/status", R"({"status":"qualified"})", jsonUtf8 };
    op.limitSeconds = 8;
    op.readsBody = false;
    op.failure = false;
    op.okBody = "{}";
    op.success = true;
    ops << op;

    // The call adds a priority of 10 that the caller does not pass. The result is the server's
    // enqueued_count, and the string "2" in the wrong-type body must not count as 2.
    op = { "bulkEnqueueLeads",
        [=] {
            return summary(await(api->bulkEnqueueLeads({ 5, 9 })));
        },
        "POST", "/api/v1/dialer/bulk-enqueue", R"({"lead_ids":[5,9],"priority":10})", jsonUtf8 };
    op.limitSeconds = 10;
    op.failure = 0;
    op.okBody = R"({"data":{"enqueued_count":2}})";
    op.success = 2;
    op.wrongTypeBody = R"({"data":{"enqueued_count":"2"}})";
    ops << op;

    // Queue entries are counted: one item in okBody gives 1, and a list of bare numbers is the
    // wrong type.
    op = { "fetchQueue", [=] { return summary(await(api->fetchQueue())); }, "GET",
        "/api/v1/dialer/queue", {}, json };
    op.limitSeconds = 8;
    op.failure = 0;
    op.okBody = R"({"data":{"items":[{"id":1,"lead":{"id":5}}]}})";
    op.success = 1;
    op.wrongTypeBody = R"({"data":{"items":[1,2]}})";
    ops << op;

    op = { "fetchScheduledCalls", [=] { return summary(await(api->fetchScheduledCalls("due"))); },
        "GET", "/api/v1/scheduler/scheduled-calls?filter=due", {}, json };
    op.limitSeconds = 8;
    op.failure = 0;
    op.okBody
        = R"({"status":"success","data":{"scheduled_calls":[{"id":3,"lead_id":5,"title":"Call back","scheduled_at":"2030-01-01T10:00:00"}]}})";
    op.success = 1;
    op.wrongTypeBody = R"({"status":"success","data":{"scheduled_calls":[{"id":"3"}]}})";
    ops << op;

    // The body adds auto_queue 1 and sends notes as JSON null; the date-time string goes out
    // exactly as given.
    op = { "scheduleCall",
        [=] {
            return summary(
                await(api->scheduleCall(5, std::nullopt, "2030-01-02 10:00:00", "Follow up")));
        },
        "POST", "/api/v1/scheduler/schedule-call",
        R"({"lead_id":5,"title":"Follow up","scheduled_at":"2030-01-02 10:00:00","notes":null,"auto_queue":1})",
        jsonUtf8 };
    op.limitSeconds = 8;
    op.readsBody = false;
    op.failure = false;
    op.okBody = "{}";
    op.success = true;
    ops << op;

    // The date-time passes through untouched, milliseconds included, and the notes follow it in
    // the body.
    op = { "rescheduleScheduledCall",
        [=] {
            return summary(await(
                api->rescheduleScheduledCall(3, "Asked for Friday", "2030-01-03T09:30:00.000")));
        },
        "POST", "/api/v1/scheduler/3/reschedule",
        R"({"scheduled_at":"2030-01-03T09:30:00.000","notes":"Asked for Friday"})", jsonUtf8 };
    op.limitSeconds = 6;
    op.readsBody = false;
    op.failure = false;
    op.okBody = "{}";
    op.success = true;
    ops << op;

    // No body is sent, yet the plain JSON Content-Type is still expected, as for every GET here.
    op = { "completeScheduledCall", [=] { return summary(await(api->completeScheduledCall(3))); },
        "POST", "/api/v1/scheduler/3/complete", {}, json };
    op.limitSeconds = 6;
    op.readsBody = false;
    op.failure = false;
    op.okBody = "{}";
    op.success = true;
    ops << op;

    // queued_count must be a whole number: the 4.5 in the wrong-type body gives the failure value
    // 0 rather than a rounded count.
    op = { "autoQueueDueCalls", [=] { return summary(await(api->autoQueueDueCalls())); }, "POST",
        "/api/v1/scheduler/auto-queue-due", {}, json };
    op.limitSeconds = 8;
    op.failure = 0;
    op.okBody = R"({"data":{"queued_count":4}})";
    op.success = 4;
    op.wrongTypeBody = R"({"data":{"queued_count":4.5}})";
    ops << op;

    // The call options are written before lead_id and phone_number. The success summary is
    // call_attempt_id 901, and the same id as a string fails.
    op = { "initiateCall",
        [=] {
            return summary(await(api->initiateCall(phone, "direct_mobile_relay",
                { .leadId = 5, .simSlot = 2, .carrierName = "SIM 2" })));
        },
        "POST", "/api/v1/calls/initiate",
        R"({"source":"direct_mobile_relay","sim_slot":2,"carrier_name":"SIM 2","lead_id":5,"phone_number":"+447700900123"})",
        jsonUtf8 };
    op.limitSeconds = 8;
    op.guarded = false;
    op.failure = QVariant();
    op.okBody = R"({"status":"success","data":{"call_attempt_id":901}})";
    op.success = qint64(901);
    op.wrongTypeBody = R"({"data":{"call_attempt_id":"901"}})";
    ops << op;

    // The data object is returned as it came, so talk_seconds 0 stays in the summary map.
    op = { "checkCallStatus", [=] { return summary(await(api->checkCallStatus(901))); }, "GET",
        "/api/v1/calls/901/status", {}, json };
    op.limitSeconds = 4;
    op.failure = QVariant();
    op.okBody = R"({"data":{"verification_status":"relay_dialing","talk_seconds":0}})";
    op.success = QVariantMap { { "verification_status", "relay_dialing" }, { "talk_seconds", 0 } };
    op.wrongTypeBody = R"({"data":"relay_dialing"})";
    ops << op;

    op = { "endCall", [=] { return summary(await(api->endCall(901, 42))); }, "POST",
        "/api/v1/calls/901/end", R"({"duration_seconds":42})", jsonUtf8 };
    op.limitSeconds = 5;
    op.readsBody = false;
    op.failure = false;
    op.okBody = "{}";
    op.success = true;
    ops << op;

    // Every disposition option appears in the body, with lead_status last.
    op = { "submitDisposition",
        [=] {
            return summary(await(api->submitDisposition(901, "interested", "Wants a demo",
                { .leadStatus = "qualified",
                    .followupDatetime = "2030-01-02 10:00:00",
                    .followupTitle = "Demo",
                    .queueId = 12 })));
        },
        "POST", "/api/v1/calls/901/disposition",
        R"({"disposition":"interested","notes":"Wants a demo","followup_datetime":"2030-01-02 10:00:00","followup_title":"Demo","queue_id":12,"lead_status":"qualified"})",
        jsonUtf8 };
    op.limitSeconds = 8;
    op.guarded = false;
    op.readsBody = false;
    op.failure = false;
    op.okBody = "{}";
    op.success = true;
    ops << op;

    // The note is trimmed of its surrounding spaces and trailing newline before it is sent.
    op = { "quickSaveNote",
        [=] { return summary(await(api->quickSaveNote(5, "  Left voicemail \n"))); }, "POST",
        "/api/v1/calls/quick-note", R"({"lead_id":5,"note":"Left voicemail"})", jsonUtf8 };
    op.limitSeconds = 8;
    op.readsBody = false;
    op.failure = false;
    op.okBody = "{}";
    op.success = true;
    ops << op;

    // History is a map whose items list summary counts: the two items in okBody become 2 beside
    // total 31 and the page numbers. The failure has the same shape with zero items and total, and
    // a string total counts as the wrong type.
    op = { "fetchHistory", [=] { return summary(await(api->fetchHistory(2))); }, "GET",
        "/api/v1/calls/history?page=2", {}, json };
    op.limitSeconds = 8;
    op.failure = QVariantMap { { "items", 0 }, { "total", 0 } };
    op.okBody
        = R"({"status":"success","data":{"items":[{"id":1},{"id":2}],"total":31,"current_page":2,"last_page":4}})";
    op.success = QVariantMap { { "items", 2 }, { "total", 31 }, { "current_page", 2 },
        { "last_page", 4 } };
    op.wrongTypeBody = R"({"status":"success","data":{"items":[{"id":1}],"total":"31"}})";
    ops << op;

    // Posts to the same path as initiateCall, with a mode field added. It hands back the whole
    // answer wrapped with a success flag, hence the doubled data key in the success map.
    op = { "testDeviceDial",
        [=] { return summary(await(api->testDeviceDial("bluetooth", phone))); }, "POST",
        "/api/v1/calls/initiate",
        R"({"phone_number":"+447700900123","source":"direct_mobile_relay","mode":"bluetooth"})",
        jsonUtf8 };
    op.limitSeconds = 6;
    op.guarded = false;
    op.failure = QVariant();
    op.okBody = R"({"data":{"call_attempt_id":902}})";
    op.success = QVariantMap { { "success", true },
        { "data", QVariantMap { { "data", QVariantMap { { "call_attempt_id", 902 } } } } } };
    ops << op;

    // The whole answer is returned, not just its data member.
    op = { "checkDevicesStatus", [=] { return summary(await(api->checkDevicesStatus())); }, "GET",
        "/api/v1/devices/status", {}, json };
    op.limitSeconds = 4;
    op.failure = QVariant();
    op.okBody = R"({"data":{"mobile_companion":{"connected":true,"device_id":"PX-7"}}})";
    op.success = QVariantMap { { "data",
        QVariantMap { { "mobile_companion",
            QVariantMap { { "connected", true }, { "device_id", "PX-7" } } } } } };
    ops << op;

    op = { "fetchMessageTemplates", [=] { return summary(await(api->fetchMessageTemplates())); },
        "GET", "/api/v1/templates", {}, json };
    op.limitSeconds = 6;
    op.failure = 0; // the (empty) cache
    op.okBody = R"({"data":{"templates":[{"name":"Hi","body":"Hello {name}"}]}})";
    op.success = 1;
    op.wrongTypeBody = R"({"data":{"templates":["Hello"]}})";
    ops << op;

    op = { "fetchCallScripts", [=] { return summary(await(api->fetchCallScripts())); }, "GET",
        "/api/v1/scripts", {}, json };
    op.limitSeconds = 6;
    op.failure = 0;
    op.okBody
        = R"({"data":{"scripts":[{"name":"Intro","greeting":"Hi {first_name}"},{"name":"B"}]}})";
    op.success = 2;
    op.wrongTypeBody = R"({"data":{"scripts":{"name":"Intro"}}})";
    ops << op;

    // Messaging calls return a map: failure is sendFailed, and success wraps the answer's data
    // object. A 201 is accepted.
    op = { "sendSms", [=] { return summary(await(api->sendSms(5, "Hello", phone))); }, "POST",
        "/api/v1/companion/sms",
        R"({"phone":"+447700900123","message":"Hello","channel":"sms","lead_id":5})", jsonUtf8 };
    op.limitSeconds = 8;
    op.guarded = false;
    op.accepts201 = true;
    op.failure = sendFailed;
    op.okBody = R"({"status":"success","data":{"id":3}})";
    op.success = QVariantMap { { "success", true }, { "data", QVariantMap { { "id", 3 } } } };
    ops << op;

    // With an attachment the request is multipart, so no fixed body or Content-Type is listed; its
    // 30 s limit covers only the wait for headers.
    op = { "sendSms with attachment",
        [=] {
            return summary(
                await(api->sendSms(5, "Hello", phone, { .attachmentPath = sampleRecording() })));
        },
        "POST", "/api/v1/companion/sms", {}, {} };
    op.multipart = true;
    op.limitSeconds = 30;
    op.limitEndsAtHeaders = true;
    op.guarded = false;
    op.accepts201 = true;
    op.failure = sendFailed;
    op.okBody = R"({"status":"success","data":{"id":4}})";
    op.success = QVariantMap { { "success", true }, { "data", QVariantMap { { "id", 4 } } } };
    ops << op;

    op = { "sendWhatsAppViaPhone",
        [=] { return summary(await(api->sendWhatsAppViaPhone(5, "Hi", phone))); }, "POST",
        "/api/v1/companion/sms",
        R"({"phone":"+447700900123","message":"Hi","channel":"whatsapp_business","lead_id":5})",
        jsonUtf8 };
    op.limitSeconds = 8;
    op.guarded = false;
    op.accepts201 = true;
    op.failure = sendFailed;
    op.okBody = R"({"status":"success"})";
    op.success = QVariantMap { { "success", true } };
    ops << op;

    // The file path does not exist, yet the expected request is still the plain JSON message with
    // channel file and no attachment.
    op = { "triggerFileOnPhone",
        [=] {
            return summary(
                await(api->triggerFileOnPhone("/no/such/brochure.pdf", 5, "See file", phone)));
        },
        "POST", "/api/v1/companion/sms",
        R"({"phone":"+447700900123","message":"See file","channel":"file","lead_id":5})",
        jsonUtf8 };
    op.limitSeconds = 8;
    op.guarded = false;
    op.accepts201 = true;
    op.failure = sendFailed;
    op.okBody = R"({"data":{}})";
    op.success = QVariantMap { { "success", true }, { "data", QVariantMap() } };
    ops << op;

    op = { "fetchSmsHistory", [=] { return summary(await(api->fetchSmsHistory())); }, "GET",
        "/api/v1/companion/sms/history", {}, json };
    op.limitSeconds = 8;
    op.failure = 0;
    op.okBody = R"({"data":{"items":[{"id":1,"body":"Hi"}]}})";
    op.success = 1;
    op.wrongTypeBody = R"({"data":{"items":"Hi"}})";
    ops << op;

    // The upload's 60 s limit also ends at the headers, and its boolean result comes from the
    // status alone.
    op = { "uploadRecording",
        [=] { return summary(await(api->uploadRecording(901, sampleRecording()))); }, "POST",
        "/api/v1/recordings/upload", {}, {} };
    op.multipart = true;
    op.limitSeconds = 60;
    op.limitEndsAtHeaders = true;
    op.readsBody = false;
    op.accepts201 = true;
    op.failure = false;
    op.okBody = R"({"status":"success"})";
    op.success = true;
    ops << op;

    op = { "transcribeRecording", [=] { return summary(await(api->transcribeRecording(57))); },
        "POST", "/api/v1/recordings/57/transcribe", {}, json };
    op.limitSeconds = 30;
    op.failure = QVariant();
    op.okBody
        = R"({"status":"success","data":{"transcription_status":"completed","ai_summary":"Keen"}})";
    op.success = QVariantMap { { "transcription_status", "completed" }, { "ai_summary", "Keen" } };
    op.wrongTypeBody = R"({"status":"success","data":"done"})";
    ops << op;

    // The download sends neither Content-Type nor Accept, has no 50 MB refusal row, and succeeds
    // with the native temp-file path built from recording id 57.
    op = { "downloadRecordingToTemp",
        [=] {
            return summary(await(api->downloadRecordingToTemp("/api/v1/recordings/57/stream", 57)));
        },
        "GET", "/api/v1/recordings/57/stream", {}, {} };
    op.plainHeaders = false;
    op.limitSeconds = 30;
    op.readsBody = false;
    op.bodyCap = false;
    op.failure = QVariant();
    op.okBody = "ID3 not really audio";
    op.success = QDir::toNativeSeparators(QDir::tempPath() + QStringLiteral("/tavro_rec_57.m4a"));
    ops << op;

    return ops;
}

} // namespace tavro::test
