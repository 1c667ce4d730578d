/*
 * Keeps each agent's dialer queue, one row per (user_id, lead_id), which both the OR IGNORE and
 * the ON CONFLICT target rely on. add queues a lead without moving one that is already waiting.
 * liftForCallback raises a lead for a scheduled call and saves its earlier priority in
 * priority_before_callback, and releaseCallback reverses that. After a call, entriesForCall finds
 * the rows to drop and remove deletes them one by one.
 */
#include "stores/dialer_queue_store.h"

namespace tavro::server {

bool DialerQueueStore::add(qint64 userId, qint64 leadId, qint64 priority, qint64 at)
{
    // OR IGNORE leaves an existing entry and its priority alone. change then reports 0 rows, which
    // gives false.
    return _db.change(QStringLiteral("INSERT OR IGNORE INTO dialer_queue (user_id, lead_id, "
                                     "priority, created_at) VALUES (?, ?, ?, ?)"),
               { userId, leadId, priority, at })
        == 1;
}

bool DialerQueueStore::liftForCallback(
    qint64 userId, qint64 leadId, qint64 scheduledCallId, qint64 priority, qint64 at)
{
    // coalesce keeps a priority that was already saved, so a lead lifted twice still goes back to
    // where it stood before the first callback. The CASE yields NULL for an entry that a callback
    // created. For example, priority 10 lifted to 100 stores 10.
    return _db.change(
               QStringLiteral(
                   "INSERT INTO dialer_queue (user_id, lead_id, scheduled_call_id, priority, "
                   "created_at) VALUES (?, ?, ?, ?, ?) ON CONFLICT (user_id, lead_id) DO UPDATE "
                   "SET priority_before_callback = coalesce(dialer_queue.priority_before_callback, "
                   "CASE WHEN dialer_queue.scheduled_call_id IS NULL THEN dialer_queue.priority "
                   "END), scheduled_call_id = excluded.scheduled_call_id, "
                   "priority = excluded.priority"),
               { userId, leadId, scheduledCallId, priority, at })
        == 1;
}

void DialerQueueStore::releaseCallback(qint64 userId, qint64 scheduledCallId)
{
    // This DELETE must run before the UPDATE. Run second, it would find nothing, because the
    // UPDATE clears scheduled_call_id and gives the callback's own entries a NULL priority.
    _db.change(QStringLiteral("DELETE FROM dialer_queue WHERE user_id = ? AND "
                              "scheduled_call_id = ? AND priority_before_callback IS NULL"),
        { userId, scheduledCallId });
    // Restores the saved priority, for example 100 back to 10, and detaches the callback.
    _db.change(QStringLiteral("UPDATE dialer_queue SET priority = priority_before_callback, "
                              "priority_before_callback = NULL, scheduled_call_id = NULL "
                              "WHERE user_id = ? AND scheduled_call_id = ?"),
        { userId, scheduledCallId });
}

qint64 DialerQueueStore::topPriority(qint64 userId, qint64 fallback)
{
    const QVariant top = _db.scalar(
        QStringLiteral("SELECT max(priority) FROM dialer_queue WHERE user_id = ?"), { userId });
    // max() over no rows is NULL, so an empty queue yields fallback.
    return top.isNull() ? fallback : top.toLongLong();
}

QList<Row> DialerQueueStore::entriesForCall(
    qint64 userId, std::optional<qint64> queueId, std::optional<qint64> leadId)
{
    // A missing id is bound as 0. The id/lead_id test then selects only through whichever id was
    // given.
    return _db.all(QStringLiteral("SELECT id, scheduled_call_id FROM dialer_queue WHERE "
                                  "user_id = ? AND (id = ? OR lead_id = ?)"),
        { userId, queueId.value_or(0), leadId.value_or(0) });
}

void DialerQueueStore::remove(qint64 entryId)
{
    // Has no user_id check; the ids are expected to come from entriesForCall.
    _db.change(QStringLiteral("DELETE FROM dialer_queue WHERE id = ?"), { entryId });
}

} // namespace tavro::server
