#include "relay/companion_relay.h"

#include "base/server_clock.h"
#include "domain/audio_format.h"
#include "domain/recording_store.h"
#include "domain/vocabulary.h"
#include "storage/database.h"
#include "stores/stores.h"

namespace tavro::server {

CompanionRelay::CompanionRelay(Database &db, Stores &stores, RecordingStore &recordings, int stepMs,
    bool online, QObject *parent)
    : QObject(parent),
      _db(db),
      _stores(stores),
      _recordings(recordings),
      _stepMs(stepMs),
      _online(online)
{
    // Ticking a few times per step keeps each status visible for about one step.
    _ticker.setInterval(qBound(5, stepMs / 4, 1000));
    connect(&_ticker, &QTimer::timeout, this, &CompanionRelay::advance);
}

void CompanionRelay::start()
{
    _ticker.start();
}

qint64 CompanionRelay::nextStepAt() const
{
    return ServerClock::nowMs() + _stepMs;
}

void CompanionRelay::endCall(qint64 callId, qint64 durationSeconds)
{
    // One step for whoever polls the call meanwhile.
    Transaction step(_db);
    const auto row = _db.one(QStringLiteral("SELECT verification_status, source FROM call_attempts "
                                            "WHERE id = ?"),
        { callId });
    if (!row)
        return;
    const QString status = row->value(QStringLiteral("verification_status")).toString();
    if (durationSeconds > 0)
        _stores.calls.setReportedDuration(callId, durationSeconds);
    if (status == QLatin1String("relay_ended") || status == QLatin1String("verified_by_device_log"))
        return;
    // Only the phone's own calls get a device-log confirmation one step later; a call the desktop
    // carried ends here.
    const bool companion = isCompanionCarried(row->value(QStringLiteral("source")).toString());
    _stores.calls.markEnded(callId, ServerClock::nowMs(),
        companion ? std::optional<qint64>(nextStepAt()) : std::nullopt);
    step.commit();
}

void CompanionRelay::advance()
{
    if (!_online)
        return;
    const qint64 now = ServerClock::nowMs();
    const QList<Row> due
        = _db.all(QStringLiteral("SELECT id FROM call_attempts "
                                 "WHERE relay_next_at IS NOT NULL AND relay_next_at <= ?"),
            { now });
    for (const Row &row : due)
        advanceCall(row.value(QStringLiteral("id")).toLongLong());

    _stores.messages.deliverDue(now);
    // This thread idles until the next tick: its read snapshot must not hold the WAL back.
    _db.releaseThisThread();
}

void CompanionRelay::advanceCall(qint64 callId)
{
    // A step is seen whole by whoever polls the call meanwhile: the device log's confirmation
    // comes with the phone's recording.
    Transaction step(_db);
    const auto row
        = _db.one(QStringLiteral("SELECT * FROM call_attempts WHERE id = ?"), { callId });
    if (!row)
        return;
    const qint64 now = ServerClock::nowMs();
    const QString status = row->value(QStringLiteral("verification_status")).toString();

    if (!isCompanionCarried(row->value(QStringLiteral("source")).toString())) {
        // Not the phone's call: nothing for the relay to do.
        _stores.calls.stopRelay(callId);
    } else if (status == QLatin1String("pending_relay")) {
        _stores.calls.markDialing(callId, nextStepAt());
    } else if (status == QLatin1String("relay_dialing")) {
        // Answered: the talk lasts until the desktop ends it.
        _stores.calls.markAnswered(callId, now, std::nullopt);
    } else if (status == QLatin1String("verified_active")) {
        // The talk lasts until the agent hangs up (POST .../end); the phone never ends it alone.
        _stores.calls.stopRelay(callId);
    } else if (status == QLatin1String("relay_ended")) {
        const qint64 answered = row->value(QStringLiteral("answered_at")).toLongLong();
        const qint64 ended = row->value(QStringLiteral("ended_at")).toLongLong();
        const qint64 verified = answered > 0 && ended > answered ? (ended - answered) / 1000 : 0;
        const qint64 reported = row->value(QStringLiteral("duration_seconds")).toLongLong();
        _stores.calls.confirmByDeviceLog(callId, verified, reported > 0 ? reported : verified);

        const bool answeredCall = answered > 0;
        const bool hasRecording = _db.scalar(QStringLiteral("SELECT count(*) FROM recordings "
                                                            "WHERE call_attempt_id = ?"),
                                         { callId }, 0)
                                      .toInt()
            > 0;
        if (answeredCall && !hasRecording
            && isCompanionCarried(row->value(QStringLiteral("source")).toString())) {
            NewRecording recording;
            recording.userId = row->value(QStringLiteral("user_id")).toLongLong();
            recording.callAttemptId = callId;
            recording.durationSeconds = int(qBound<qint64>(qint64(1), verified, qint64(30)));
            recording.audio = makeToneWav(recording.durationSeconds);
            recording.format = { QStringLiteral("audio/wav"), QStringLiteral("wav") };
            recording.originalName = QStringLiteral("companion_call_%1.wav").arg(callId);
            recording.uploadedBy = QStringLiteral("mobile_companion");
            _recordings.store(recording);
        }
    } else {
        _stores.calls.stopRelay(callId);
    }
    step.commit();
}

} // namespace tavro::server
