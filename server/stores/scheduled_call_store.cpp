/*
 * Writes scheduled_calls. insert books a callback as pending or already completed, reschedule
 * moves it and reopens it, and complete ticks a pending one off. Both updates are scoped by
 * user_id and are true only for exactly one changed row.
 */
#include "stores/scheduled_call_store.h"

namespace tavro::server {

std::optional<qint64> ScheduledCallStore::insert(const NewScheduledCall &call)
{
    // The status follows completedAt: set gives 'completed' with that time, empty gives 'pending'
    // with NULL. autoQueue is stored as 1 or 0.
    return _db.insert(
        QStringLiteral("INSERT INTO scheduled_calls (user_id, lead_id, title, notes, scheduled_at, "
                       "auto_queue, status, completed_at, created_at) "
                       "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)"),
        { call.userId, call.leadId, call.title,
            call.notes.isEmpty() ? sqlNull() : QVariant(call.notes), call.scheduledAt,
            call.autoQueue ? 1 : 0,
            call.completedAt ? QStringLiteral("completed") : QStringLiteral("pending"),
            call.completedAt ? QVariant(*call.completedAt) : sqlNull(), call.createdAt });
}

bool ScheduledCallStore::reschedule(qint64 userId, qint64 id, qint64 at, const QString &notes)
{
    // The bool flag picks the notes. Empty notes keep the old text, and a completed callback goes
    // back to pending.
    return _db.change(
               QStringLiteral("UPDATE scheduled_calls SET scheduled_at = ?, status = 'pending', "
                              "completed_at = NULL, notes = CASE WHEN ? THEN ? ELSE notes END "
                              "WHERE id = ? AND user_id = ?"),
               { at, !notes.isEmpty(), notes, id, userId })
        == 1;
}

bool ScheduledCallStore::complete(qint64 userId, qint64 id, qint64 at)
{
    // Only a pending callback matches, so completing it a second time returns false.
    return _db.change(
               QStringLiteral("UPDATE scheduled_calls SET status = 'completed', completed_at = ? "
                              "WHERE id = ? AND user_id = ? AND status = 'pending'"),
               { at, id, userId })
        == 1;
}

} // namespace tavro::server
