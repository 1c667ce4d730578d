#pragma once

#include <QObject>
#include <QTimer>

namespace tavro::server {

class Database;
class RecordingStore;

// The simulated companion phone. Once a call is registered it moves one relay status per step
// (pending_relay, relay_dialing, verified_active, relay_ended, verified_by_device_log); calls it
// carries itself are recorded and uploaded when the device log confirms them. Queued messages are
// delivered after one step. State lives in the database (relay_next_at, deliver_at), so a restart
// picks up where it stopped.
class CompanionRelay : public QObject {
    Q_OBJECT
public:
    CompanionRelay(Database &db, RecordingStore &recordings, int stepMs, QObject *parent = nullptr);

    void start();
    int stepMs() const { return _stepMs; }
    qint64 nextStepAt() const;
    // The desktop hung up: the phone reports the call ended at the next step.
    void endCall(qint64 callId, qint64 durationSeconds);
    // Advances everything that is due now; the timer calls it, tests may too.
    void advance();

private:
    void advanceCall(qint64 callId);

    Database &_db;
    RecordingStore &_recordings;
    int _stepMs;
    QTimer _ticker;
};

} // namespace tavro::server
