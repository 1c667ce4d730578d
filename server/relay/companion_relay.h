#pragma once

#include <QObject>
#include <QTimer>

namespace tavro::server {

class Database;
struct Stores;
class RecordingStore;

// The simulated companion phone. A call it carries (isCompanionCarried) moves one relay status per
// step up to verified_active and stays there until the desktop ends it; one step after that the
// device log confirms it and the phone uploads its recording. A call the desktop carries itself
// (USB, Bluetooth) is active from registration and never advanced or ended by the relay. Queued
// messages are delivered after one step. An offline phone (--companion-offline) takes nothing.
// State lives in the database (relay_next_at, deliver_at), so a restart picks up where it stopped.
class CompanionRelay : public QObject {
    Q_OBJECT
public:
    CompanionRelay(Database &db, Stores &stores, RecordingStore &recordings, int stepMs,
        bool online = true, QObject *parent = nullptr);

    void start();
    int stepMs() const { return _stepMs; }
    bool isOnline() const { return _online; }
    qint64 nextStepAt() const;
    // The desktop hung up: the phone reports the call ended at the next step.
    void endCall(qint64 callId, qint64 durationSeconds);
    // Advances everything that is due now; the timer calls it, tests may too.
    void advance();

private:
    void advanceCall(qint64 callId);

    Database &_db;
    Stores &_stores;
    RecordingStore &_recordings;
    int _stepMs;
    bool _online;
    QTimer _ticker;
};

} // namespace tavro::server
