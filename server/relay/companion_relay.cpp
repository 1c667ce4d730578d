#include "relay/companion_relay.h"

#include "base/server_clock.h"
#include "domain/audio_format.h"
#include "domain/recording_store.h"
#include "domain/vocabulary.h"
#include "storage/database.h"
#include "stores/stores.h"

#include <initializer_list>

namespace tavro::server {

namespace {

// A phone that connects late still dials a call the agent has just asked for, never one the agent
// gave up on long ago.
constexpr qint64 kCatchUpWindowMs = 60 * 1000;

QByteArray callKey(qint64 callId)
{
    return QByteArrayLiteral("call:") + QByteArray::number(callId);
}

QByteArray messageKey(qint64 messageId)
{
    return QByteArrayLiteral("message:") + QByteArray::number(messageId);
}

bool isOneOf(const QString &status, std::initializer_list<const char *> statuses)
{
    for (const char *one : statuses) {
        if (status == QLatin1String(one))
            return true;
    }
    return false;
}

} // namespace

CompanionRelay::CompanionRelay(Database &db, Stores &stores, RecordingStore &recordings, int stepMs,
    bool online, QObject *parent)
    : QObject(parent),
      _db(db),
      _stores(stores),
      _recordings(recordings),
      _stepMs(qMax(0, stepMs)),
      _online(online)
{
    // Ticking a few times per step keeps each status visible for about one step.
    _ticker.setInterval(qBound(5, _stepMs / 4, 1000));
    connect(&_ticker, &QTimer::timeout, this, &CompanionRelay::advance);
}

void CompanionRelay::start()
{
    if (hasStandIn())
        _ticker.start();
}

bool CompanionRelay::isOnline(qint64 agentId) const
{
    return _links.isOnline(agentId) || (hasStandIn() && _online);
}

QString CompanionRelay::deviceId(qint64 agentId, const QString &fallback) const
{
    const std::optional<CompanionLinks::Link> link = _links.link(agentId);
    return link && !link->deviceId.isEmpty() ? link->deviceId : fallback;
}

std::optional<qint64> CompanionRelay::standInStepFor(qint64 agentId) const
{
    if (!hasStandIn() || _links.isOnline(agentId))
        return std::nullopt;
    return ServerClock::nowMs() + _stepMs;
}

void CompanionRelay::callRegistered(qint64 agentId, qint64 callId)
{
    const auto row = _db.one(QStringLiteral("SELECT phone_number, sim_slot, source, relay_next_at "
                                            "FROM call_attempts WHERE id = ? AND user_id = ?"),
        { callId, agentId });
    if (!row || !isCompanionCarried(row->value(QStringLiteral("source")).toString())
        || !row->value(QStringLiteral("relay_next_at")).isNull())
        return;
    sendDial(agentId, callId, row->value(QStringLiteral("phone_number")).toString(),
        row->value(QStringLiteral("sim_slot")).toInt());
}

void CompanionRelay::sendDial(qint64 agentId, qint64 callId, const QString &number, int simSlot)
{
    _links.sendOnce(agentId, callKey(callId), companion::dialCommand(callId, number, simSlot));
}

void CompanionRelay::messageQueued(qint64 agentId, qint64 messageId)
{
    if (_links.isOnline(agentId))
        sendMessage(agentId, messageId);
}

void CompanionRelay::sendMessage(qint64 agentId, qint64 messageId)
{
    const auto row = _db.one(QStringLiteral("SELECT channel, phone_number, body, attachment_name, "
                                            "attachment_file FROM messages "
                                            "WHERE id = ? AND user_id = ? AND status = 'queued'"),
        { messageId, agentId });
    if (!row)
        return;
    const bool attached = !row->value(QStringLiteral("attachment_file")).toString().isEmpty();
    const QByteArray command
        = companion::messageCommand(messageId, row->value(QStringLiteral("channel")).toString(),
            row->value(QStringLiteral("phone_number")).toString(),
            row->value(QStringLiteral("body")).toString(),
            row->value(QStringLiteral("attachment_name")).toString(),
            attached ? QStringLiteral("/api/v1/companion/messages/%1/attachment").arg(messageId)
                     : QString());
    if (_links.sendOnce(agentId, messageKey(messageId), command))
        _stores.messages.takeFromStandIn(messageId);
}

void CompanionRelay::catchUp(qint64 agentId)
{
    Transaction whole(_db);
    const qint64 since = ServerClock::nowMs() - kCatchUpWindowMs;
    for (const Row &call : _db.all(QStringLiteral("SELECT id FROM call_attempts "
                                                  "WHERE user_id = ? AND initiated_at >= ? "
                                                  "AND verification_status = 'pending_relay' "
                                                  "AND relay_next_at IS NULL ORDER BY id"),
             { agentId, since }))
        callRegistered(agentId, call.value(QStringLiteral("id")).toLongLong());
    for (const Row &message :
        _db.all(QStringLiteral("SELECT id FROM messages WHERE user_id = ? AND status = 'queued' "
                               "AND direction = 'outbound' AND deliver_at IS NULL ORDER BY id"),
            { agentId }))
        sendMessage(agentId, message.value(QStringLiteral("id")).toLongLong());
    whole.commit();
}

void CompanionRelay::endCall(qint64 agentId, qint64 callId, qint64 durationSeconds)
{
    // One step for whoever polls the call meanwhile.
    Transaction step(_db);
    const auto row = _db.one(QStringLiteral("SELECT verification_status, source FROM call_attempts "
                                            "WHERE id = ? AND user_id = ?"),
        { callId, agentId });
    if (!row)
        return;
    const QString status = row->value(QStringLiteral("verification_status")).toString();
    if (durationSeconds > 0)
        _stores.calls.setReportedDuration(callId, durationSeconds);
    if (isOneOf(status, { "relay_ended", "verified_by_device_log" }))
        return;
    const bool companion = isCompanionCarried(row->value(QStringLiteral("source")).toString());
    // A connected phone hangs up and confirms the call from its own log; the stand-in does it one
    // step later; a call the desktop carried ends here.
    if (companion)
        _links.send(agentId, companion::hangUpCommand(callId));
    _stores.calls.markEnded(
        callId, ServerClock::nowMs(), companion ? standInStepFor(agentId) : std::nullopt);
    step.commit();
}

QString CompanionRelay::apply(qint64 agentId, quint64 generation, const companion::Report &report)
{
    Transaction whole(_db);
    QString problem;
    if (const auto *hello = std::get_if<companion::Hello>(&report)) {
        if (!hello->deviceId.isEmpty())
            _links.setDeviceId(agentId, generation, hello->deviceId);
    } else if (const auto *state = std::get_if<companion::CallState>(&report)) {
        problem = applyCallState(agentId, *state);
    } else if (const auto *logged = std::get_if<companion::CallLogged>(&report)) {
        problem = applyCallLogged(agentId, *logged);
    } else if (const auto *message = std::get_if<companion::MessageState>(&report)) {
        const bool taken = message->delivered
            ? _stores.messages.markDelivered(agentId, message->messageId)
            : _stores.messages.markFailed(agentId, message->messageId, message->error);
        if (!taken)
            problem = QStringLiteral("no queued message %1").arg(message->messageId);
    }
    whole.commit();
    return problem;
}

std::optional<Row> CompanionRelay::phonesCall(qint64 agentId, qint64 callId)
{
    std::optional<Row> row
        = _db.one(QStringLiteral("SELECT verification_status, source, duration_seconds "
                                 "FROM call_attempts WHERE id = ? AND user_id = ?"),
            { callId, agentId });
    if (!row || !isCompanionCarried(row->value(QStringLiteral("source")).toString()))
        return std::nullopt;
    return row;
}

QString CompanionRelay::applyCallState(qint64 agentId, const companion::CallState &report)
{
    const std::optional<Row> row = phonesCall(agentId, report.callId);
    if (!row)
        return QStringLiteral("no call %1 for the phone").arg(report.callId);
    const QString status = row->value(QStringLiteral("verification_status")).toString();
    const qint64 now = ServerClock::nowMs();
    // Reports only move a call forward: a late or repeated one changes nothing.
    switch (report.state) {
    case companion::CallState::State::Dialing:
        if (status == QLatin1String("pending_relay"))
            _stores.calls.markDialing(report.callId, std::nullopt);
        break;
    case companion::CallState::State::Active:
        if (isOneOf(status, { "pending_relay", "relay_dialing" }))
            _stores.calls.markAnswered(report.callId, now, std::nullopt);
        break;
    case companion::CallState::State::Ended:
        if (isOneOf(status, { "pending_relay", "relay_dialing", "verified_active" }))
            _stores.calls.markEnded(report.callId, now, std::nullopt);
        // The desktop's own count, when it ended the call, is kept.
        if (report.durationSeconds > 0
            && row->value(QStringLiteral("duration_seconds")).toLongLong() == 0)
            _stores.calls.setReportedDuration(report.callId, report.durationSeconds);
        break;
    }
    return {};
}

QString CompanionRelay::applyCallLogged(qint64 agentId, const companion::CallLogged &report)
{
    const std::optional<Row> row = phonesCall(agentId, report.callId);
    if (!row)
        return QStringLiteral("no call %1 for the phone").arg(report.callId);
    const QString status = row->value(QStringLiteral("verification_status")).toString();
    if (status == QLatin1String("verified_by_device_log"))
        return {};
    if (status != QLatin1String("relay_ended"))
        _stores.calls.markEnded(report.callId, ServerClock::nowMs(), std::nullopt);
    const qint64 reported = row->value(QStringLiteral("duration_seconds")).toLongLong();
    _stores.calls.confirmByDeviceLog(
        report.callId, report.durationSeconds, reported > 0 ? reported : report.durationSeconds);
    return {};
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
        _stores.calls.markDialing(callId, now + _stepMs);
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
