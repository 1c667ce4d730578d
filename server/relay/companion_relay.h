#pragma once

#include "relay/companion_links.h"
#include "relay/companion_protocol.h"
#include "storage/database.h"

#include <QObject>
#include <QTimer>
#include <optional>

namespace tavro::server {

class Database;
struct Stores;
class RecordingStore;

// Carries the agent's calls and messages to the companion phone. A phone connected on the
// companion link (CompanionLinks) gets the dial, hang-up and send commands and reports the call's
// states and the messages' fate; with a phone connected, call states come from the phone only.
//
// For tests there is also a stand-in phone, used only when asked for with a step time
// (--relay-step-ms): a call it carries (isCompanionCarried) moves one relay status per step up to
// verified_active and stays there until the desktop ends it; one step after that the device log
// confirms it and the phone uploads its recording. Queued messages are delivered after one step.
// An offline stand-in (--companion-offline) takes nothing. Its state lives in the database
// (relay_next_at, deliver_at), so a restart picks up where it stopped. Without the stand-in and
// without a connected phone, calls stay pending_relay and messages queued until a phone connects.
//
// A call the desktop carries itself (USB, Bluetooth) is active from registration and left alone.
// Routes call in from worker threads, inside their transaction; the stand-in's timer runs on the
// thread that made the relay.
class CompanionRelay : public QObject {
    Q_OBJECT
public:
    // stepMs 0: no stand-in phone.
    CompanionRelay(Database &db, Stores &stores, RecordingStore &recordings, int stepMs,
        bool online = true, QObject *parent = nullptr);

    void start();
    // 0 without the stand-in.
    int stepMs() const { return _stepMs; }
    bool hasStandIn() const { return _stepMs > 0; }
    CompanionLinks &links() { return _links; }

    // The agent's phone takes work now: connected on the companion link, or the stand-in is on.
    bool isOnline(qint64 agentId) const;
    // The name the connected phone gave itself, else `fallback`.
    QString deviceId(qint64 agentId, const QString &fallback) const;
    // When the stand-in takes its first step on the agent's new call or message; none when a
    // connected phone carries it or there is no stand-in.
    std::optional<qint64> standInStepFor(qint64 agentId) const;

    // A companion-carried call or a message was written (inside the route's transaction): a
    // connected phone is told now.
    void callRegistered(qint64 agentId, qint64 callId);
    void messageQueued(qint64 agentId, qint64 messageId);
    // The desktop hung up: the connected phone is told to hang up; the stand-in reports the call
    // ended at its next step.
    void endCall(qint64 agentId, qint64 callId, qint64 durationSeconds);
    // What a phone that has just connected missed: calls registered in the last minute that no
    // phone has dialled yet, and every queued message. Holds the writer gate, so a route writing
    // a call meanwhile is either seen here or tells the phone itself.
    void catchUp(qint64 agentId);
    // One report of the agent's connected phone, holding the writer gate. An empty answer means
    // it was taken; otherwise the reason for the phone's log.
    QString apply(qint64 agentId, quint64 generation, const companion::Report &report);

    // Advances the stand-in's due steps; its timer calls it, tests may too.
    void advance();

private:
    void advanceCall(qint64 callId);
    void sendDial(qint64 agentId, qint64 callId, const QString &number, int simSlot);
    void sendMessage(qint64 agentId, qint64 messageId);
    // The agent's call that the phone carries, or nothing (another agent's, the desktop's own).
    std::optional<Row> phonesCall(qint64 agentId, qint64 callId);
    QString applyCallState(qint64 agentId, const companion::CallState &report);
    QString applyCallLogged(qint64 agentId, const companion::CallLogged &report);

    Database &_db;
    Stores &_stores;
    RecordingStore &_recordings;
    CompanionLinks _links;
    int _stepMs;
    bool _online;
    QTimer _ticker;
};

} // namespace tavro::server
