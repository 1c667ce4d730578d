/*
 * Follows one call after the owner creates it. begin starts a one-second talk timer and an 800 ms
 * status poll. Each status answer updates the verification status, the elapsed seconds and the
 * ended flag, which the label, text and tone accessors read. When the call ends, through the
 * server's status or endCall, a recording search runs: a USB pull when a USB phone is up, or a
 * bounded server poll when neither USB nor Bluetooth is up. submitOutcome ends a running call
 * first, then sends the disposition. Each coroutine checks its QPointer, and usually _closed,
 * after awaiting, because the dialog may close and the owner delete the session meanwhile.
 */
#include "core/calls/call_session.h"

#include "core/api/api_service.h"
#include "core/base/clock_timer.h"
#include "core/bridge/local_hardware_service.h"
#include "core/bridge/win_native_audio.h"
#include "core/feeds/notification_service.h"

#include <QJsonValue>
#include <QPointer>
#include <QVariantMap>
#include <cmath>
#include <qcorosignal.h>

namespace tavro {

using namespace std::chrono_literals;

namespace {

// Checks run every 2 seconds, so the poll gives up after about 30 seconds.
constexpr int kMaxRecordingChecks = 15;
const QString kCompanionUpload = QStringLiteral("Uploaded by Mobile Companion App");

bool isEndedStatus(const QString &status)
{
    return status == QLatin1String("relay_ended")
        || status == QLatin1String("verified_by_device_log");
}

// A count of seconds from the server: a whole, finite, non-negative number, else 0. A string or a
// fraction from a misbehaving server is not a time.
int secondsFrom(const QJsonValue &value)
{
    // A JSON string, bool or null yields 0.
    if (!value.isDouble())
        return 0;
    const double d = value.toDouble();
    // Example: 12.7 gives 12, while -3, NaN or anything over 366 days gives 0.
    if (!std::isfinite(d) || d <= 0 || d > 24.0 * 3600 * 366)
        return 0;
    return int(d);
}

bool isUp(const std::optional<LocalHardwareDevice> &device)
{
    // No device, or a device not connected, counts as down.
    return device && device->isConnected();
}

bool hasRecording(const std::optional<QJsonObject> &status)
{
    const QJsonValue value = status ? status->value(QStringLiteral("has_recording")) : QJsonValue();
    // Only a JSON true counts. A missing status, a missing key or the string "true" does not.
    return value.isBool() && value.toBool();
}

} // namespace

CallSession::CallSession(
    LeadModel lead, qint64 callAttemptId, std::optional<qint64> queueEntryId, QObject *parent)
    : QObject(parent),
      _lead(std::move(lead)),
      _callAttemptId(callAttemptId),
      _queueEntryId(queueEntryId),
      _talkTimer(new ClockTimer(this)),
      _statusPollTimer(new ClockTimer(this)),
      _recordingPollTimer(new ClockTimer(this))
{
    qRegisterMetaType<CallNotice>();
    _talkTimer->setInterval(1s);
    connect(_talkTimer, &ClockTimer::timeout, this, &CallSession::_onTalkTimeout);
    _statusPollTimer->setInterval(800ms);
    // Polls are not serialised: each answer is applied when it arrives.
    connect(_statusPollTimer, &ClockTimer::timeout, this, [this] { _pollStatus(); });
    _recordingPollTimer->setInterval(2s);
    connect(_recordingPollTimer, &ClockTimer::timeout, this, &CallSession::_onRecordingPollTimeout);
}

CallSession::~CallSession()
{
    _closed = true;
}

void CallSession::begin()
{
    // A closed session never starts.
    if (_closed)
        return;
    _talkTimer->start();
    // The first poll goes out at once rather than after 800 ms.
    _pollStatus();
    _statusPollTimer->start();
}

void CallSession::close()
{
    // endCall can still run after close, which the owner relies on, but its notice and recording
    // search are skipped.
    _closed = true;
    _talkTimer->stop();
    _statusPollTimer->stop();
    _recordingPollTimer->stop();
}

bool CallSession::isPollingForRecording() const
{
    return _recordingPollTimer->isActive();
}

QString CallSession::formatElapsed(int seconds)
{
    // Negative input shows 00:00. Example: 75 gives "01:15" and 3725 gives "62:05", since minutes
    // are not capped.
    const int s = qMax(0, seconds);
    return QStringLiteral("%1:%2")
        .arg(s / 60, 2, 10, QLatin1Char('0'))
        .arg(s % 60, 2, 10, QLatin1Char('0'));
}

QString CallSession::fileNameOf(const QString &path)
{
    // The bridge writes Windows separators there; elsewhere the local path has its own.
    const qsizetype cut
        = qMax(path.lastIndexOf(QLatin1Char('\\')), path.lastIndexOf(QLatin1Char('/')));
    // Without any separator, lastIndexOf gives -1 and the whole string is kept. Example:
    // "C:\rec\a.m4a" gives "a.m4a".
    return path.mid(cut + 1);
}

QString CallSession::timeLabel() const
{
    // After the end, less than one second of elapsed time reads as no answer.
    if (!_callEnded && !isEndedStatus(_verificationStatus))
        return _verificationStatus == QLatin1String("verified_active")
            ? QStringLiteral("Talk Time: ")
            : QStringLiteral("Dialing: ");
    return _elapsedSeconds < 1 ? QStringLiteral("No Answer: ") : QStringLiteral("Real Time: ");
}

QString CallSession::relayStatusText() const
{
    // Order matters: an ended call wins, and the pending warning waits past 8 seconds. Unknown
    // statuses fall through to the sending text.
    if (_callEnded || _verificationStatus == QLatin1String("relay_ended"))
        return QStringLiteral("🔴 Call disconnected from phone. Please select outcome disposition "
                              "and save below.");
    if (_verificationStatus == QLatin1String("relay_dialing"))
        return QStringLiteral("📲 Phone received command & dialing on SIM now!");
    if (_verificationStatus == QLatin1String("verified_active"))
        return QStringLiteral("📞 Call active on phone SIM • Real cellular talk time in progress");
    if (_elapsedSeconds > 8 && _verificationStatus == QLatin1String("pending_relay"))
        return QStringLiteral(
            "⚠️ Phone app waiting for dispatch. Keep TAVRO Companion open on phone.");
    return QStringLiteral("📡 Sending direct dial command to your mobile phone app...");
}

CallSession::Tone CallSession::statusTone() const
{
    // Green once the phone has the call, blue for the first eight seconds, red while the phone app
    // still has not taken the command.
    if (_verificationStatus == QLatin1String("relay_dialing")
        || _verificationStatus == QLatin1String("verified_active"))
        return Tone::Green;
    // Blue covers elapsed seconds 0 to 8, matching the status text's wait past 8 seconds.
    if (_elapsedSeconds < 9)
        return Tone::Blue;
    if (_verificationStatus == QLatin1String("pending_relay"))
        return Tone::Red;
    return Tone::Blue;
}

void CallSession::_onTalkTimeout(int seconds)
{
    // After the end the local count freezes, although a status answer may still overwrite it.
    if (_closed || _callEnded)
        return;
    _elapsedSeconds += seconds;
    emit changed();
}

QCoro::Task<void> CallSession::_pollStatus()
{
    QPointer<CallSession> self(this);
    const std::optional<QJsonObject> status
        = co_await ApiService::instance()->checkCallStatus(_callAttemptId);
    // A failed status request leaves every field as it was.
    if (!self || _closed || !status)
        co_return;
    _applyStatus(*status);
}

void CallSession::_applyStatus(const QJsonObject &status)
{
    const QJsonValue statusValue = status.value(QStringLiteral("verification_status"));
    // A missing, non-string or empty status counts as pending_relay.
    const QString verification = statusValue.isString() && !statusValue.toString().isEmpty()
        ? statusValue.toString()
        : QStringLiteral("pending_relay");
    const int talkSeconds = secondsFrom(status.value(QStringLiteral("talk_seconds")));
    const int verifiedSeconds
        = secondsFrom(status.value(QStringLiteral("verified_duration_seconds")));
    const bool wasEnded = _callEnded;

    _verificationStatus = verification;
    // The server's talk time replaces the local count only while the call is active, positive and
    // not yet ended.
    if (verification == QLatin1String("verified_active") && talkSeconds > 0) {
        if (!_callEnded)
            _elapsedSeconds = talkSeconds;
    } else if (isEndedStatus(verification)) {
        _callEnded = true;
        _talkTimer->stop();
        // Without a positive verified duration, the local count stands.
        if (verifiedSeconds > 0)
            _elapsedSeconds = verifiedSeconds;
    }
    // A recording seen in a status answer is marked without a toast.
    if (hasRecording(status) && !_recordingUploaded)
        _markRecording(kCompanionUpload);
    emit changed();
    // Polling continues after the end, so only the transition to ended starts the recording
    // search.
    if (!wasEnded && isEndedStatus(verification))
        _checkAutoPullUsbRecording();
}

QCoro::Task<void> CallSession::endCall()
{
    // Already ended: nothing is sent again.
    if (_callEnded)
        co_return;
    if (_isEnding) {
        // Someone else's end sequence runs: its requests are the ones sent.
        co_await qCoro(this, &CallSession::endSequenceFinished);
        co_return;
    }
    QPointer<CallSession> self(this);
    co_await _runEndSequence();
    // When the dialog has already closed, the toast and the recording search are skipped.
    if (!self || _closed)
        co_return;
    emit notice({ QStringLiteral("🔴 Call terminated. Please record call outcome below."),
        CallNotice::kRefused, 2000 });
    _checkAutoPullUsbRecording();
}

QCoro::Task<void> CallSession::_runEndSequence()
{
    QPointer<CallSession> self(this);
    _isEnding = true;
    _talkTimer->stop();
    emit changed();
    // The server hears of the end while the phone hangs up.
    QCoro::Task<bool> serverEnd = ApiService::instance()->endCall(_callAttemptId, _elapsedSeconds);
    // Sends the hang-up key presses while the server request is under way.
    WinNativeAudio::dropCall();
    co_await LocalHardwareService::instance().endHardwareCall();
    // The server's answer is not used; the call counts as ended either way.
    co_await std::move(serverEnd);
    if (!self)
        co_return;
    _isEnding = false;
    _callEnded = true;
    _verificationStatus = QStringLiteral("relay_ended");
    emit changed();
    emit endSequenceFinished();
}

QCoro::Task<bool> CallSession::submitOutcome(CallOutcome outcome)
{
    // A second submit while one runs fails at once without sending anything.
    if (_isSubmitting)
        co_return false;
    QPointer<CallSession> self(this);
    _isSubmitting = true;
    emit changed();
    // Waits for another caller's end sequence instead of starting a second one.
    if (_isEnding) {
        co_await qCoro(this, &CallSession::endSequenceFinished);
        if (!self)
            co_return false;
    } else if (!_callEnded) {
        // Saving while the call runs ends it first; the automatic recording fetch is left to the
        // agent's buttons then.
        co_await _runEndSequence();
        if (!self)
            co_return false;
    }

    ApiService *api = ApiService::instance();
    DispositionOptions options;
    options.leadStatus = outcome.leadStatus;
    if (outcome.followupAt)
        options.followupDatetime
            = outcome.followupAt->toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    // A blank title is not sent at all.
    const QString title = outcome.followupTitle.value_or(QString()).trimmed();
    if (!title.isEmpty())
        options.followupTitle = title;
    options.queueId = _queueEntryId;
    const bool saved = co_await api->submitDisposition(
        _callAttemptId, outcome.disposition, outcome.notes.trimmed(), options);
    // Read right after the await, before other API use can change it.
    const bool queued = api->lastWriteQueued;
    if (!self)
        co_return saved;
    _isSubmitting = false;
    // Queued means the outcome was kept locally to reach the server later.
    _outcomeQueued = saved && queued;
    emit changed();
    if (saved) {
        NotificationService::instance()->loadRealNotifications();
        co_return true;
    }
    // No toast once the dialog is gone.
    if (!_closed) {
        const QString reason = api->lastCallError.value_or(QString());
        emit notice({ reason.isEmpty() ? QStringLiteral("Failed to save disposition. Please retry.")
                                       : reason,
            CallNotice::kSaveFailed, 4000 });
    }
    co_return false;
}

void CallSession::_markRecording(std::optional<QString> label, bool queued)
{
    // Stops the server poll. A USB upload without a path leaves the label empty.
    _recordingUploaded = true;
    _recordingLabel = std::move(label);
    _recordingQueued = queued;
    _recordingPollTimer->stop();
}

QCoro::Task<void> CallSession::_checkAutoPullUsbRecording()
{
    QPointer<CallSession> self(this);
    LocalHardwareService &bridge = LocalHardwareService::instance();
    // The two detections run one after the other, each followed by a guard.
    const bool usb = isUp(co_await bridge.detectUsbDevice());
    if (!self || _closed)
        co_return;
    const bool bluetooth = isUp(co_await bridge.detectBluetoothPhone());
    if (!self || _closed)
        co_return;
    // USB wins even when Bluetooth is also up. With only Bluetooth up, nothing is searched.
    if (usb && !_recordingUploaded) {
        // Both ends of a call (the phone's report and the agent's button) may get here; one pull
        // at a time uploads the recording once.
        if (!_isSyncingRecording)
            co_await pullUsbRecording(true);
    } else if (!usb && !bluetooth) {
        _pollForMobileAppRecordingUpload();
    }
}

QCoro::Task<void> CallSession::pullUsbRecording(bool silent)
{
    if (_isSyncingRecording || _closed)
        co_return;
    QPointer<CallSession> self(this);
    _isSyncingRecording = true;
    emit changed();
    const QVariantMap answer = co_await LocalHardwareService::instance().syncRecordingsFromUsb(
        _callAttemptId, _lead.phone());
    if (!self || _closed)
        co_return;
    _isSyncingRecording = false;
    const bool uploaded = answer.value(QStringLiteral("uploaded")).toBool();
    // A later upload does not replace the first recording's label.
    if (uploaded && !_recordingUploaded) {
        const QString path = answer.value(QStringLiteral("filePath")).toString();
        _markRecording(path.isEmpty() ? std::nullopt : std::optional<QString>(fileNameOf(path)),
            answer.value(QStringLiteral("queued")).toBool());
    }
    emit changed();
    // A silent pull only speaks when it uploaded. The success flag picks the colour independently
    // of uploaded.
    if (silent && !uploaded)
        co_return;
    const QString message = answer.value(QStringLiteral("message")).toString();
    emit notice({ message.isEmpty() ? QStringLiteral("Recording sync completed.") : message,
        answer.value(QStringLiteral("success")).toBool() ? CallNotice::kDone : CallNotice::kWarning,
        4000 });
}

void CallSession::_pollForMobileAppRecordingUpload()
{
    // A restart resets the check count to zero.
    _recordingPollTimer->stop();
    _recordingChecks = 0;
    if (_recordingUploaded || _closed)
        return;
    _recordingPollTimer->start();
    emit changed();
}

void CallSession::_onRecordingPollTimeout()
{
    ++_recordingChecks;
    // Checks 1 to 15 each query the server; the 15th also stops the timer.
    if (_recordingUploaded || _closed || _recordingChecks > kMaxRecordingChecks) {
        _recordingPollTimer->stop();
        return;
    }
    // The last allowed check stops the timer itself, so no timeout is left waiting to be refused.
    if (_recordingChecks == kMaxRecordingChecks)
        _recordingPollTimer->stop();
    // Not awaited, so one check's answer may arrive after the next tick.
    checkServerRecording(false);
}

QCoro::Task<void> CallSession::checkServerRecording(bool showFeedback)
{
    if (_recordingUploaded || _closed)
        co_return;
    QPointer<CallSession> self(this);
    // The busy flag is shown only for the agent's own button.
    if (showFeedback) {
        _isCheckingServerRecording = true;
        emit changed();
    }
    const std::optional<QJsonObject> status
        = co_await ApiService::instance()->checkCallStatus(_callAttemptId);
    if (!self || _closed)
        co_return;
    if (hasRecording(status)) {
        // Another check or a status poll may have seen it first: one toast for one recording.
        const bool first = !_recordingUploaded;
        _markRecording(kCompanionUpload);
        _isCheckingServerRecording = false;
        emit changed();
        if (first)
            emit notice({ QStringLiteral("✓ Call recording auto-uploaded by Mobile App!"),
                CallNotice::kDone, 3000 });
        co_return;
    }
    // Also reached when the status request failed, which gives the same "locating" toast.
    _isCheckingServerRecording = false;
    emit changed();
    if (showFeedback)
        emit notice({ QStringLiteral("Mobile app is locating recording or syncing. Please try "
                                     "again in a few moments."),
            CallNotice::kNeutral, 2000 });
}

QCoro::Task<void> CallSession::attachRecordingFile()
{
    if (_isSyncingRecording || _closed)
        co_return;
    QPointer<CallSession> self(this);
    _isSyncingRecording = true;
    emit changed();
    const bool uploaded
        = co_await LocalHardwareService::instance().pickAndUploadRecording(_callAttemptId);
    if (!self || _closed)
        co_return;
    _isSyncingRecording = false;
    // lastWriteQueued is read right after the upload, and only counts for an upload that happened.
    const bool queued = uploaded && ApiService::instance()->lastWriteQueued;
    // A recording already marked keeps its label, but the toast still reports this upload.
    if (uploaded && !_recordingUploaded)
        _markRecording(QStringLiteral("Audio File"), queued);
    emit changed();
    if (queued)
        emit notice(
            { QStringLiteral("✓ Call recording saved — will upload when the server answers"),
                CallNotice::kDone, 4000 });
    else if (uploaded)
        emit notice({ QStringLiteral("✓ Call recording uploaded successfully to live CRM!"),
            CallNotice::kDone, 4000 });
    else
        emit notice({ QStringLiteral("No file selected or upload cancelled."), CallNotice::kWarning,
            4000 });
}

} // namespace tavro
