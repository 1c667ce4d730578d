/*
 * Reads leads, call attempts, recordings, scheduled calls and messages for one agent and turns
 * their rows into the JSON shapes the API returns. The shared SELECT prefixes end in a space, so
 * callers append their own WHERE and ORDER clauses; the four lookup methods scope every id by
 * user_id. Most output is a QJsonObject built from Row values. leadPageJson and callStatusJson
 * instead step a native SQLite statement, read its columns by position and write JSON text
 * directly through JsonWriter. callJson and scheduledCallJson run further queries per row, for the
 * latest recording and for the lead.
 */
#include "domain/records.h"

#include "base/date_text.h"
#include "base/json_writer.h"
#include "base/server_clock.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QSqlQuery>
#include <sqlite3.h>

namespace tavro::server {

namespace {

// SQL NULL becomes JSON null; any other value is sent as its text form.
QJsonValue textOrNull(const QVariant &value)
{
    return value.isNull() ? QJsonValue(QJsonValue::Null) : QJsonValue(value.toString());
}

QString text(const Row &row, const QString &key)
{
    return row.value(key).toString();
}

qint64 number(const Row &row, const QString &key)
{
    return row.value(key).toLongLong();
}

// ai_objections is stored as JSON text; text that is not a JSON array, including an empty string,
// yields an empty array.
QJsonArray jsonArrayOf(const QString &stored)
{
    return QJsonDocument::fromJson(stored.toUtf8()).array();
}

} // namespace

Records::Records(Database &db) : _db(db) { }

// The string is built once, on first use. The campaign comes through a LEFT JOIN, so leads without
// one are kept with a NULL campaign_name; the inner join on users drops a lead whose user row is
// missing.
const QString &Records::leadSelect()
{
    static const QString sql = QStringLiteral(
        "SELECT l.*, c.name AS campaign_name, u.name AS agent_name FROM leads l "
        "JOIN users u ON u.id = l.user_id LEFT JOIN campaigns c ON c.id = l.campaign_id ");
    return sql;
}

const QString &Records::callSelect()
{
    // recording_count lets callJson skip the recording query for calls that have none; leads are
    // LEFT JOINed, so calls with no matching lead still appear with NULL lead names.
    static const QString sql = QStringLiteral(
        "SELECT a.*, u.name AS agent_name, l.first_name AS lead_first_name, "
        "l.last_name AS lead_last_name, "
        "(SELECT count(*) FROM recordings r WHERE r.call_attempt_id = a.id) AS recording_count "
        "FROM call_attempts a JOIN users u ON u.id = a.user_id LEFT JOIN leads l ON l.id = "
        "a.lead_id ");
    return sql;
}

const QString &Records::recordingSelect()
{
    // The inner join on call_attempts keeps only recordings linked to an existing call attempt,
    // and adds that call's start time and lead id.
    static const QString sql = QStringLiteral(
        "SELECT r.*, a.initiated_at AS call_initiated_at, a.lead_id AS call_lead_id, "
        "u.name AS agent_name FROM recordings r JOIN call_attempts a ON a.id = r.call_attempt_id "
        "JOIN users u ON u.id = r.user_id ");
    return sql;
}

// Returns nullopt both when the lead does not exist and when it belongs to another user, as call,
// recording and scheduledCall do for their records.
std::optional<Row> Records::lead(qint64 userId, qint64 leadId)
{
    return _db.one(
        leadSelect() + QStringLiteral("WHERE l.id = ? AND l.user_id = ?"), { leadId, userId });
}

std::optional<Row> Records::call(qint64 userId, qint64 callId)
{
    return _db.one(
        callSelect() + QStringLiteral("WHERE a.id = ? AND a.user_id = ?"), { callId, userId });
}

std::optional<Row> Records::recording(qint64 userId, qint64 recordingId)
{
    return _db.one(recordingSelect() + QStringLiteral("WHERE r.id = ? AND r.user_id = ?"),
        { recordingId, userId });
}

std::optional<Row> Records::scheduledCall(qint64 userId, qint64 scheduledCallId)
{
    return _db.one(
        QStringLiteral("SELECT s.*, u.name AS agent_name FROM scheduled_calls s "
                       "JOIN users u ON u.id = s.user_id WHERE s.id = ? AND s.user_id = ?"),
        { scheduledCallId, userId });
}

QString Records::leadFullName(const Row &row)
{
    // Trimming drops the space when a part is empty, so first name "Leo" with a NULL last name
    // gives "Leo", not "Leo ".
    return (text(row, QStringLiteral("first_name")) + QLatin1Char(' ')
        + text(row, QStringLiteral("last_name")))
        .trimmed();
}

QJsonObject Records::leadJson(const Row &row)
{
    QJsonObject lead {
        { QStringLiteral("id"), number(row, QStringLiteral("id")) },
        { QStringLiteral("first_name"), text(row, QStringLiteral("first_name")) },
        { QStringLiteral("last_name"), textOrNull(row.value(QStringLiteral("last_name"))) },
        { QStringLiteral("phone"), text(row, QStringLiteral("phone")) },
        { QStringLiteral("alternate_phone"),
            textOrNull(row.value(QStringLiteral("alternate_phone"))) },
        { QStringLiteral("email"), textOrNull(row.value(QStringLiteral("email"))) },
        { QStringLiteral("company"), textOrNull(row.value(QStringLiteral("company"))) },
        { QStringLiteral("category"), textOrNull(row.value(QStringLiteral("category"))) },
        { QStringLiteral("status"), text(row, QStringLiteral("status")) },
        { QStringLiteral("lead_score"), number(row, QStringLiteral("lead_score")) },
        { QStringLiteral("notes"), textOrNull(row.value(QStringLiteral("notes"))) },
        { QStringLiteral("source"), text(row, QStringLiteral("source")) },
        { QStringLiteral("assigned_user_id"), number(row, QStringLiteral("user_id")) },
        { QStringLiteral("created_at"), isoMoment(number(row, QStringLiteral("created_at"))) },
        { QStringLiteral("updated_at"), isoMoment(number(row, QStringLiteral("updated_at"))) },
    };
    // A lead without a campaign sends both campaign keys as null; otherwise the name appears
    // twice, nested in campaign and flat as campaign_name.
    if (row.value(QStringLiteral("campaign_id")).isNull()) {
        lead.insert(QStringLiteral("campaign"), QJsonValue::Null);
        lead.insert(QStringLiteral("campaign_name"), QJsonValue::Null);
    } else {
        const QString name = text(row, QStringLiteral("campaign_name"));
        lead.insert(QStringLiteral("campaign"),
            QJsonObject { { QStringLiteral("id"), number(row, QStringLiteral("campaign_id")) },
                { QStringLiteral("name"), name } });
        lead.insert(QStringLiteral("campaign_name"), name);
    }
    return lead;
}

// Writes one page of the agent's leads, newest id first, as a JSON array with the same keys and
// shapes as leadJson; an empty stage means every stage. For example, limit 50 with offset 100
// returns the third page of 50.
std::optional<QByteArray> Records::leadPageJson(
    qint64 userId, const QString &stage, int limit, qint64 offset)
{
    // Columns are read by position below, so the order of this select list must match the indexes
    // 0 to 16 used in the loop.
    sqlite3_stmt *statement = _db.nativeStatement(
        "SELECT l.id, l.first_name, l.last_name, l.phone, l.alternate_phone, l.email, l.company, "
        "l.category, l.status, l.lead_score, l.notes, l.source, l.user_id, l.created_at, "
        "l.updated_at, l.campaign_id, c.name FROM leads l "
        "LEFT JOIN campaigns c ON c.id = l.campaign_id "
        "WHERE l.user_id = ? AND (? = '' OR l.status = ?) ORDER BY l.id DESC LIMIT ? OFFSET ?");
    if (!statement)
        return std::nullopt;
    const QByteArray stageText = stage.toUtf8();
    sqlite3_bind_int64(statement, 1, userId);
    // The same stage bytes fill both placeholders of (? = '' OR l.status = ?): "" matches every
    // row, and a non-empty stage matches only rows with that status. SQLITE_STATIC holds because
    // stageText lives until the statement is reset at the end.
    sqlite3_bind_text(statement, 2, stageText.constData(), int(stageText.size()), SQLITE_STATIC);
    sqlite3_bind_text(statement, 3, stageText.constData(), int(stageText.size()), SQLITE_STATIC);
    sqlite3_bind_int(statement, 4, limit);
    sqlite3_bind_int64(statement, 5, offset);
    const auto text = [statement](int column) {
        return QByteArrayView(
            reinterpret_cast<const char *>(sqlite3_column_text(statement, column)),
            sqlite3_column_bytes(statement, column));
    };
    const auto isNull = [statement](int column) {
        return sqlite3_column_type(statement, column) == SQLITE_NULL;
    };
    JsonWriter json;
    // Writes JSON null for a NULL column instead of an empty string, as the file-level textOrNull
    // does for QJsonObject output.
    const auto textOrNull = [&](const char *key, int column) {
        if (isNull(column))
            json.null(key);
        else
            json.utf8(key, text(column));
    };
    json.beginArray();
    int step = SQLITE_ROW;
    // Steps until SQLite returns anything other than a row; that final code decides between
    // success and failure.
    while ((step = sqlite3_step(statement)) == SQLITE_ROW) {
        json.beginObject()
            .number("id", sqlite3_column_int64(statement, 0))
            .utf8("first_name", text(1));
        textOrNull("last_name", 2);
        json.utf8("phone", text(3));
        textOrNull("alternate_phone", 4);
        textOrNull("email", 5);
        textOrNull("company", 6);
        textOrNull("category", 7);
        json.utf8("status", text(8)).number("lead_score", sqlite3_column_int64(statement, 9));
        textOrNull("notes", 10);
        json.utf8("source", text(11))
            .number("assigned_user_id", sqlite3_column_int64(statement, 12))
            .text("created_at", isoMoment(sqlite3_column_int64(statement, 13)))
            .text("updated_at", isoMoment(sqlite3_column_int64(statement, 14)));
        if (isNull(15)) {
            json.null("campaign").null("campaign_name");
        } else {
            json.beginObject("campaign")
                .number("id", sqlite3_column_int64(statement, 15))
                .utf8("name", text(16))
                .endObject()
                .utf8("campaign_name", text(16));
        }
        json.endObject();
    }
    // The reset runs before the error check so the statement is freed from its read in both cases.
    // A step that ended in an error rather than SQLITE_DONE yields nullopt, and the partial array
    // is dropped.
    sqlite3_reset(statement);
    if (step != SQLITE_DONE)
        return std::nullopt;
    json.endArray();
    return json.bytes();
}

// Reads answered_at and ended_at from the row; a NULL column counts as 0, so a NULL answered_at
// yields 0.
qint64 Records::talkSeconds(const Row &callRow, qint64 nowMs)
{
    return talkSeconds(number(callRow, QStringLiteral("answered_at")),
        number(callRow, QStringLiteral("ended_at")), nowMs);
}

// Talk time runs from answer to end, or to nowMs while the call is still open, in whole seconds.
// Example: answered at 10000 ms, not ended, now 75500 ms gives 65. An unanswered call gives 0, and
// an end time before the answer is floored at 0.
qint64 Records::talkSeconds(qint64 answeredAt, qint64 endedAt, qint64 nowMs)
{
    if (answeredAt <= 0)
        return 0;
    return qMax<qint64>(0, ((endedAt > 0 ? endedAt : nowMs) - answeredAt) / 1000);
}

std::optional<QByteArray> Records::callStatusJson(qint64 userId, qint64 callId)
{
    // Every open call dialog polls this several times a second: one statement on SQLite's own
    // interface, read by position, written straight to JSON text.
    sqlite3_stmt *statement = _db.nativeStatement(
        "SELECT a.verification_status, a.answered_at, a.ended_at, a.duration_seconds, "
        "a.verified_duration_seconds, a.disposition, a.notes, a.lead_id, "
        "r.id, r.mime_type, r.file_size, r.duration_seconds FROM call_attempts a "
        "LEFT JOIN recordings r ON r.id = (SELECT max(id) FROM recordings WHERE call_attempt_id = "
        "a.id) "
        "WHERE a.id = ? AND a.user_id = ?");
    if (!statement)
        return std::nullopt;
    sqlite3_bind_int64(statement, 1, callId);
    sqlite3_bind_int64(statement, 2, userId);
    // No row means an unknown call or one owned by another user; the statement is still reset
    // before nullopt is returned.
    if (sqlite3_step(statement) != SQLITE_ROW) {
        sqlite3_reset(statement);
        return std::nullopt;
    }
    const auto text = [statement](int column) {
        return QByteArrayView(
            reinterpret_cast<const char *>(sqlite3_column_text(statement, column)),
            sqlite3_column_bytes(statement, column));
    };
    const auto isNull = [statement](int column) {
        return sqlite3_column_type(statement, column) == SQLITE_NULL;
    };

    JsonWriter json;
    // id and call_attempt_id carry the same value. talk_seconds is computed at request time, so it
    // grows with each poll while the call is open.
    json.beginObject()
        .number("id", callId)
        .number("call_attempt_id", callId)
        .utf8("verification_status", text(0))
        .number("talk_seconds",
            talkSeconds(sqlite3_column_int64(statement, 1), sqlite3_column_int64(statement, 2),
                ServerClock::nowMs()))
        .number("duration_seconds", sqlite3_column_int64(statement, 3))
        .number("verified_duration_seconds", sqlite3_column_int64(statement, 4))
        .utf8("notes", text(6))
        .flag("has_recording", !isNull(8));
    // disposition and lead_id are left out entirely when NULL, rather than sent as null.
    if (!isNull(5))
        json.utf8("disposition", text(5));
    if (!isNull(7))
        json.number("lead_id", sqlite3_column_int64(statement, 7));
    // Column 8 is the id of the call's highest-numbered recording, and is NULL when the call has
    // none; has_recording and the recording object both follow from it.
    if (!isNull(8)) {
        const qint64 recordingId = sqlite3_column_int64(statement, 8);
        json.beginObject("recording")
            .number("id", recordingId)
            .text("stream_url", QStringLiteral("/api/v1/recordings/%1/stream").arg(recordingId))
            .utf8("mime_type", text(9))
            .number("file_size", sqlite3_column_int64(statement, 10))
            .number("duration", sqlite3_column_int64(statement, 11))
            .endObject();
    } else {
        json.null("recording");
    }
    json.endObject();
    // The reset comes only after every column has been written, because the text() views point
    // into the current row and are invalid once it is reset.
    sqlite3_reset(statement);
    return json.bytes();
}

QJsonObject Records::recordingJson(const Row &row)
{
    // stream_url is derived from the recording id, so id 12 gives "/api/v1/recordings/12/stream".
    // duration is the stored duration_seconds, and initiated_at comes from the joined call.
    const qint64 id = number(row, QStringLiteral("id"));
    return QJsonObject {
        { QStringLiteral("id"), id },
        { QStringLiteral("call_attempt_id"), number(row, QStringLiteral("call_attempt_id")) },
        { QStringLiteral("stream_url"), QStringLiteral("/api/v1/recordings/%1/stream").arg(id) },
        { QStringLiteral("mime_type"), text(row, QStringLiteral("mime_type")) },
        { QStringLiteral("file_size"), number(row, QStringLiteral("file_size")) },
        { QStringLiteral("duration"), number(row, QStringLiteral("duration_seconds")) },
        { QStringLiteral("uploaded_by"), text(row, QStringLiteral("uploaded_by")) },
        { QStringLiteral("transcription_status"),
            text(row, QStringLiteral("transcription_status")) },
        { QStringLiteral("transcript_text"), text(row, QStringLiteral("transcript_text")) },
        { QStringLiteral("ai_summary"), text(row, QStringLiteral("ai_summary")) },
        { QStringLiteral("ai_objections"),
            jsonArrayOf(text(row, QStringLiteral("ai_objections"))) },
        { QStringLiteral("agent_name"), text(row, QStringLiteral("agent_name")) },
        { QStringLiteral("initiated_at"),
            isoMoment(number(row, QStringLiteral("call_initiated_at"))) },
        { QStringLiteral("created_at"), isoMoment(number(row, QStringLiteral("created_at"))) },
    };
}

std::optional<QJsonObject> Records::latestRecordingJson(qint64 callId)
{
    // The highest id stands for the call's latest recording; this lookup is filtered by call id
    // only, not by user.
    const auto row = _db.one(recordingSelect()
            + QStringLiteral("WHERE r.call_attempt_id = ? ORDER BY r.id DESC LIMIT 1"),
        { callId });
    if (!row)
        return std::nullopt;
    return recordingJson(*row);
}

QJsonObject Records::callJson(const Row &row)
{
    const qint64 id = number(row, QStringLiteral("id"));
    const QString leadName = (text(row, QStringLiteral("lead_first_name")) + QLatin1Char(' ')
        + text(row, QStringLiteral("lead_last_name")))
                                 .trimmed();
    // lead_phone and phone_number both carry the call's own phone_number column, not the lead's
    // phone.
    QJsonObject call {
        { QStringLiteral("id"), id },
        { QStringLiteral("call_attempt_id"), id },
        { QStringLiteral("lead_phone"), text(row, QStringLiteral("phone_number")) },
        { QStringLiteral("phone_number"), text(row, QStringLiteral("phone_number")) },
        { QStringLiteral("source"), text(row, QStringLiteral("source")) },
        { QStringLiteral("sim_slot"), number(row, QStringLiteral("sim_slot")) },
        { QStringLiteral("carrier_name"), text(row, QStringLiteral("carrier_name")) },
        { QStringLiteral("verification_status"), text(row, QStringLiteral("verification_status")) },
        { QStringLiteral("notes"), text(row, QStringLiteral("notes")) },
        { QStringLiteral("duration_seconds"), number(row, QStringLiteral("duration_seconds")) },
        { QStringLiteral("verified_duration_seconds"),
            number(row, QStringLiteral("verified_duration_seconds")) },
        { QStringLiteral("talk_seconds"), talkSeconds(row, ServerClock::nowMs()) },
        { QStringLiteral("initiated_at"), isoMoment(number(row, QStringLiteral("initiated_at"))) },
        { QStringLiteral("answered_at"),
            isoMomentOrNull(number(row, QStringLiteral("answered_at"))) },
        { QStringLiteral("ended_at"), isoMomentOrNull(number(row, QStringLiteral("ended_at"))) },
        { QStringLiteral("user"),
            QJsonObject { { QStringLiteral("id"), number(row, QStringLiteral("user_id")) },
                { QStringLiteral("name"), text(row, QStringLiteral("agent_name")) } } },
    };
    if (!row.value(QStringLiteral("lead_id")).isNull())
        call.insert(QStringLiteral("lead_id"), number(row, QStringLiteral("lead_id")));
    // The joined lead's name comes first. When it trims to empty, contact_name is used instead,
    // and with neither the key is omitted.
    if (!leadName.isEmpty())
        call.insert(QStringLiteral("lead_name"), leadName);
    else if (!text(row, QStringLiteral("contact_name")).isEmpty())
        call.insert(QStringLiteral("lead_name"), text(row, QStringLiteral("contact_name")));
    if (!row.value(QStringLiteral("disposition")).isNull())
        call.insert(QStringLiteral("disposition"), text(row, QStringLiteral("disposition")));

    // The extra query runs only when recording_count from callSelect is positive, so a row not
    // built from callSelect reports no recording.
    const std::optional<QJsonObject> recording = number(row, QStringLiteral("recording_count")) > 0
        ? latestRecordingJson(id)
        : std::nullopt;
    call.insert(QStringLiteral("has_recording"), recording.has_value());
    call.insert(QStringLiteral("recording"), recording ? QJsonValue(*recording) : QJsonValue::Null);
    return call;
}

QJsonObject Records::scheduledCallJson(const Row &row)
{
    const qint64 leadId = number(row, QStringLiteral("lead_id"));
    // is_overdue compares scheduled_at with the current server time, so a pending call set for
    // 09:00 reads as overdue from 09:00:00.001 on, and calls in any other status never do.
    // scheduled_at is sent as local date-time text, while created_at goes through isoMoment.
    QJsonObject scheduled {
        { QStringLiteral("id"), number(row, QStringLiteral("id")) },
        { QStringLiteral("lead_id"), leadId },
        { QStringLiteral("title"), text(row, QStringLiteral("title")) },
        { QStringLiteral("scheduled_at"),
            localDateTimeText(number(row, QStringLiteral("scheduled_at"))) },
        { QStringLiteral("status"), text(row, QStringLiteral("status")) },
        { QStringLiteral("auto_queue"), number(row, QStringLiteral("auto_queue")) != 0 },
        { QStringLiteral("is_overdue"),
            text(row, QStringLiteral("status")) == QLatin1String("pending")
                && number(row, QStringLiteral("scheduled_at")) < ServerClock::nowMs() },
        { QStringLiteral("user"),
            QJsonObject { { QStringLiteral("id"), number(row, QStringLiteral("user_id")) },
                { QStringLiteral("name"), text(row, QStringLiteral("agent_name")) } } },
        { QStringLiteral("created_at"), isoMoment(number(row, QStringLiteral("created_at"))) },
    };
    // The desktop refuses a record whose notes are present but not text, so absent notes stay
    // absent.
    if (!row.value(QStringLiteral("notes")).isNull())
        scheduled.insert(QStringLiteral("notes"), text(row, QStringLiteral("notes")));
    if (!row.value(QStringLiteral("completed_at")).isNull())
        scheduled.insert(
            QStringLiteral("completed_at"), isoMoment(number(row, QStringLiteral("completed_at"))));
    // The lead is looked up by id alone, one query per scheduled call; when it is missing, the
    // lead, lead_name, phone and company keys are all left out.
    if (const auto lead = _db.one(leadSelect() + QStringLiteral("WHERE l.id = ?"), { leadId })) {
        const QJsonObject leadObject = leadJson(*lead);
        scheduled.insert(QStringLiteral("lead"), leadObject);
        scheduled.insert(QStringLiteral("lead_name"), leadFullName(*lead));
        scheduled.insert(QStringLiteral("phone"), leadObject.value(QStringLiteral("phone")));
        scheduled.insert(QStringLiteral("company"), leadObject.value(QStringLiteral("company")));
    }
    return scheduled;
}

QJsonObject Records::messageJson(const Row &row)
{
    // A message counts as outgoing only when direction is exactly "outbound"; the body and the
    // creation time are each sent under two keys.
    const bool outgoing = text(row, QStringLiteral("direction")) == QLatin1String("outbound");
    const QString created = isoMoment(number(row, QStringLiteral("created_at")));
    QJsonObject message {
        { QStringLiteral("id"), number(row, QStringLiteral("id")) },
        { QStringLiteral("thread_id"), number(row, QStringLiteral("thread_id")) },
        { QStringLiteral("contact_name"), text(row, QStringLiteral("contact_name")) },
        { QStringLiteral("phone_number"), text(row, QStringLiteral("phone_number")) },
        { QStringLiteral("body"), text(row, QStringLiteral("body")) },
        { QStringLiteral("message"), text(row, QStringLiteral("body")) },
        { QStringLiteral("timestamp"), created },
        { QStringLiteral("created_at"), created },
        { QStringLiteral("is_outgoing"), outgoing },
        { QStringLiteral("direction"), text(row, QStringLiteral("direction")) },
        { QStringLiteral("status"), text(row, QStringLiteral("status")) },
        { QStringLiteral("channel"), text(row, QStringLiteral("channel")) },
    };
    // lead_id, error_message and attachment_name appear only when their column is not NULL.
    if (!row.value(QStringLiteral("lead_id")).isNull())
        message.insert(QStringLiteral("lead_id"), number(row, QStringLiteral("lead_id")));
    if (!row.value(QStringLiteral("error_message")).isNull())
        message.insert(QStringLiteral("error_message"), text(row, QStringLiteral("error_message")));
    if (!row.value(QStringLiteral("attachment_name")).isNull())
        message.insert(
            QStringLiteral("attachment_name"), text(row, QStringLiteral("attachment_name")));
    return message;
}

} // namespace tavro::server
