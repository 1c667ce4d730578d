/*
 * Writes the call_attempts table. insert stores a new attempt; the relay's steps markDialing,
 * markAnswered and markEnded move verification_status through relay_dialing, verified_active and
 * relay_ended, and confirmByDeviceLog sets verified_by_device_log. Each step also sets or clears
 * relay_next_at, the time of the relay's next step for that call. None of these updates checks
 * user_id or the current status, so callers must pass a call id they have already resolved.
 * dispose is the one change scoped to the owning agent.
 */
#include "stores/call_attempt_store.h"

namespace tavro::server {

std::optional<qint64> CallAttemptStore::insert(const NewCallAttempt &call)
{
    // The bind list follows the seventeen columns in order. An empty contactName is stored as
    // NULL, not as empty text, and empty optionals go through valueOrNull.
    return _db.insert(
        QStringLiteral("INSERT INTO call_attempts (user_id, lead_id, phone_number, contact_name, "
                       "source, sim_slot, carrier_name, verification_status, relay_next_at, "
                       "initiated_at, answered_at, ended_at, duration_seconds, "
                       "verified_duration_seconds, disposition, notes, disposed_at) "
                       "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"),
        { call.userId, valueOrNull(call.leadId), call.phoneNumber,
            call.contactName.isEmpty() ? sqlNull() : QVariant(call.contactName), call.source,
            call.simSlot, call.carrierName, call.status, valueOrNull(call.relayNextAt),
            call.initiatedAt, valueOrNull(call.answeredAt), valueOrNull(call.endedAt),
            call.durationSeconds, call.verifiedDurationSeconds, valueOrNull(call.disposition),
            valueOrNull(call.notes), valueOrNull(call.disposedAt) });
}

void CallAttemptStore::setReportedDuration(qint64 callId, qint64 seconds)
{
    // Touches only duration_seconds. Status, verified duration and relay timing stay as they are,
    // so a duration the client reports does not count as verified.
    _db.change(QStringLiteral("UPDATE call_attempts SET duration_seconds = ? WHERE id = ?"),
        { seconds, callId });
}

void CallAttemptStore::markDialing(qint64 callId, std::optional<qint64> nextStepAt)
{
    // nextStepAt replaces relay_next_at. An empty value clears it, which leaves the relay no
    // further step for the call.
    _db.change(QStringLiteral("UPDATE call_attempts SET verification_status = 'relay_dialing', "
                              "relay_next_at = ? WHERE id = ?"),
        { valueOrNull(nextStepAt), callId });
}

void CallAttemptStore::markAnswered(qint64 callId, qint64 at, std::optional<qint64> nextStepAt)
{
    // Records when the call was answered together with the next relay time, in one statement.
    _db.change(QStringLiteral("UPDATE call_attempts SET verification_status = 'verified_active', "
                              "answered_at = ?, relay_next_at = ? WHERE id = ?"),
        { at, valueOrNull(nextStepAt), callId });
}

void CallAttemptStore::markEnded(qint64 callId, qint64 at, std::optional<qint64> nextStepAt)
{
    // Records when the call ended; the next relay time is set or cleared in the same statement.
    _db.change(QStringLiteral("UPDATE call_attempts SET verification_status = 'relay_ended', "
                              "ended_at = ?, relay_next_at = ? WHERE id = ?"),
        { at, valueOrNull(nextStepAt), callId });
}

void CallAttemptStore::confirmByDeviceLog(
    qint64 callId, qint64 verifiedSeconds, qint64 durationSeconds)
{
    // relay_next_at is always cleared here because the device log ends the relay's work. Both
    // durations are written, for example 42 seconds verified and 45 reported.
    _db.change(
        QStringLiteral("UPDATE call_attempts SET verification_status = 'verified_by_device_log', "
                       "verified_duration_seconds = ?, duration_seconds = ?, "
                       "relay_next_at = NULL WHERE id = ?"),
        { verifiedSeconds, durationSeconds, callId });
}

void CallAttemptStore::stopRelay(qint64 callId)
{
    // Leaves status and timestamps as they are; only the pending relay step goes.
    _db.change(
        QStringLiteral("UPDATE call_attempts SET relay_next_at = NULL WHERE id = ?"), { callId });
}

bool CallAttemptStore::dispose(
    qint64 userId, qint64 callId, const QString &disposition, const QString &notes, qint64 at)
{
    // user_id in the WHERE limits this to the agent's own call. It is true only when exactly one
    // row changed, so an unknown id or another agent's call gives false. Calling it again
    // overwrites the earlier disposition and notes.
    return _db.change(QStringLiteral(
                          "UPDATE call_attempts SET disposition = ?, notes = ?, disposed_at = ? "
                          "WHERE id = ? AND user_id = ?"),
               { disposition, notes, at, callId, userId })
        == 1;
}

} // namespace tavro::server
