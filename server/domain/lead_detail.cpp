/*
 * Builds the detail object for one lead: it starts from the plain lead JSON and adds arrays read
 * from the call, follow-up, recording and message tables, plus notes and summary figures. Each
 * history query is filtered by both the lead id and the lead row's user_id, so only records of the
 * agent who owns the lead appear. Each summary figure comes from the same loop that fills its
 * array, so the figures match the arrays sent alongside them.
 */
#include "domain/lead_detail.h"

#include "domain/records.h"
#include "base/date_text.h"

#include <QJsonArray>

namespace tavro::server {

namespace {

// Gives one line per note, oldest first by id, as "yyyy-MM-dd HH:mm — text" in local time; a lead
// with no notes yields an empty string.
QString profileNotes(Database &db, qint64 leadId)
{
    QStringList lines;
    for (const Row &note : db.all(QStringLiteral("SELECT note, created_at FROM lead_notes "
                                                 "WHERE lead_id = ? ORDER BY id"),
             { leadId })) {
        const QString when
            = QDateTime::fromMSecsSinceEpoch(note.value(QStringLiteral("created_at")).toLongLong())
                  .toString(QStringLiteral("yyyy-MM-dd HH:mm"));
        lines.append(when + QStringLiteral(" — ") + note.value(QStringLiteral("note")).toString());
    }
    return lines.join(QLatin1Char('\n'));
}

} // namespace

QJsonObject leadDetailJson(Database &db, Records &records, const Row &lead)
{
    // The row is expected to carry id, user_id and agent_name, as rows from Records::leadSelect()
    // do; a missing id or user_id reads as 0 and matches no history.
    const qint64 leadId = lead.value(QStringLiteral("id")).toLongLong();
    const qint64 userId = lead.value(QStringLiteral("user_id")).toLongLong();
    QJsonObject detail = Records::leadJson(lead);

    QJsonArray calls;
    qint64 talkSeconds = 0;
    for (const Row &call : db.all(Records::callSelect()
                 + QStringLiteral("WHERE a.lead_id = ? AND a.user_id = ? "
                                  "ORDER BY a.initiated_at DESC, a.id DESC"),
             { leadId, userId })) {
        calls.append(records.callJson(call));
        // Only the verified duration counts toward the talk total; a call whose verified duration
        // is NULL adds 0.
        talkSeconds += call.value(QStringLiteral("verified_duration_seconds")).toLongLong();
    }

    QJsonArray followUps;
    int pending = 0;
    for (const Row &scheduled :
        db.all(QStringLiteral("SELECT s.*, u.name AS agent_name FROM scheduled_calls s "
                              "JOIN users u ON u.id = s.user_id "
                              "WHERE s.lead_id = ? AND s.user_id = ? "
                              "ORDER BY s.scheduled_at DESC"),
            { leadId, userId })) {
        QJsonObject item = records.scheduledCallJson(scheduled);
        item.remove(QStringLiteral("lead")); // the dialog already has the lead
        followUps.append(item);
        // Only rows still pending add to pending_followups_count, while the array keeps rows of
        // every status.
        if (scheduled.value(QStringLiteral("status")).toString() == QLatin1String("pending"))
            ++pending;
    }

    QJsonArray recordings;
    for (const Row &recording : db.all(Records::recordingSelect()
                 + QStringLiteral("WHERE a.lead_id = ? AND r.user_id = ? "
                                  "ORDER BY r.id DESC"),
             { leadId, userId }))
        recordings.append(Records::recordingJson(recording));

    // Messages the phone sent for the agent, and what came back (replies, WhatsApp cloud).
    QJsonArray dispatched;
    QJsonArray replies;
    for (const Row &message :
        db.all(QStringLiteral("SELECT * FROM messages WHERE lead_id = ? AND user_id = ? "
                              "ORDER BY created_at DESC, id DESC"),
            { leadId, userId })) {
        // The split is by direction only: sms_messages receives each outbound row and
        // whatsapp_messages each other row, whatever the channel column holds.
        if (message.value(QStringLiteral("direction")).toString() == QLatin1String("outbound"))
            dispatched.append(Records::messageJson(message));
        else
            replies.append(Records::messageJson(message));
    }

    QJsonObject customFields { { QStringLiteral("profile_notes"), profileNotes(db, leadId) },
        { QStringLiteral("initial_notes"), lead.value(QStringLiteral("notes")).toString() } };
    // import_notes is added only when its column is not NULL, while initial_notes is always
    // present and is empty when notes is NULL.
    if (!lead.value(QStringLiteral("import_notes")).isNull())
        customFields.insert(
            QStringLiteral("import_notes"), lead.value(QStringLiteral("import_notes")).toString());

    detail.insert(QStringLiteral("call_attempts"), calls);
    detail.insert(QStringLiteral("follow_ups"), followUps);
    detail.insert(QStringLiteral("recordings"), recordings);
    detail.insert(QStringLiteral("sms_messages"), dispatched);
    detail.insert(QStringLiteral("whatsapp_messages"), replies);
    detail.insert(QStringLiteral("custom_fields"), customFields);
    detail.insert(QStringLiteral("assigned_user"),
        QJsonObject { { QStringLiteral("id"), userId },
            { QStringLiteral("name"), lead.value(QStringLiteral("agent_name")).toString() } });
    detail.insert(QStringLiteral("summary"),
        QJsonObject { { QStringLiteral("total_calls"), calls.size() },
            { QStringLiteral("verified_talk_seconds"), talkSeconds },
            { QStringLiteral("pending_followups_count"), pending },
            { QStringLiteral("recordings_count"), recordings.size() } });
    // in_queue is true when at least one dialer_queue row exists for this lead and this agent.
    detail.insert(QStringLiteral("in_queue"),
        db.scalar(
              QStringLiteral("SELECT count(*) FROM dialer_queue WHERE lead_id = ? AND user_id = ?"),
              { leadId, userId }, 0)
                .toInt()
            > 0);
    return detail;
}

} // namespace tavro::server
