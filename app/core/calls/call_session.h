#pragma once

#include "core/calls/call_notice.h"
#include "models/lead_model.h"

#include <QDateTime>
#include <QJsonObject>
#include <QObject>
#include <QString>
#include <optional>
#include <qcorotask.h>

namespace tavro {

class ClockTimer;

// What the agent records when a call is finished.
struct CallOutcome {
    QString disposition;
    QString notes; // sent trimmed
    std::optional<QString> leadStatus; // absent: the server derives the stage from the outcome
    std::optional<QDateTime> followupAt; // local time
    std::optional<QString> followupTitle; // sent trimmed; empty counts as absent
};

// One call from the server's call attempt to the saved outcome, without any widget: the relay
// progress as the server reports it, the talk time, the end sequence on the phone and the server,
// saving the outcome and getting the recording onto the server. Its timers follow the program
// clock. The call dialog shows it; the call owner creates it and ends it if the dialog goes away
// while the call still runs.
class CallSession : public QObject {
    Q_OBJECT
public:
    enum class Tone { Blue, Green, Red };

    // `callAttemptId` is 0 when there is none (an answered incoming call, an unreachable server).
    CallSession(LeadModel lead, qint64 callAttemptId, std::optional<qint64> queueEntryId,
        QObject *parent = nullptr);
    ~CallSession() override;

    const LeadModel &lead() const { return _lead; }
    qint64 callAttemptId() const { return _callAttemptId; }
    std::optional<qint64> queueEntryId() const { return _queueEntryId; }

    // Starts the talk timer, the status polls and the first poll.
    void begin();
    // Stops every timer; answers that arrive later change nothing. The end sequence, if asked for,
    // still runs to the end.
    void close();
    bool isClosed() const { return _closed; }

    // Progress
    int elapsedSeconds() const { return _elapsedSeconds; }
    QString verificationStatus() const { return _verificationStatus; }
    bool callEnded() const { return _callEnded; }
    bool isEnding() const { return _isEnding; }
    QString timeLabel() const;
    QString formattedTime() const { return formatElapsed(_elapsedSeconds); }
    QString relayStatusText() const;
    Tone statusTone() const;

    // The agent's end: the phone's hang-up keys and commands, and the server's end with the
    // elapsed time. Once per call; a second request waits for the running one.
    QCoro::Task<void> endCall();
    // Ends a running call first, then sends the outcome; true when the server saved it. A failed
    // save is announced with the server's reason and can be repeated without ending again.
    QCoro::Task<bool> submitOutcome(CallOutcome outcome);
    bool isSubmitting() const { return _isSubmitting; }
    // The last saved outcome waits in the outbox for the server rather than being taken by it.
    bool outcomeQueued() const { return _outcomeQueued; }

    // Recording
    bool recordingUploaded() const { return _recordingUploaded; }
    std::optional<QString> recordingLabel() const { return _recordingLabel; }
    // The recording is kept in the agent's outbox until the server takes it.
    bool recordingQueued() const { return _recordingQueued; }
    bool recordingBusy() const { return _isSyncingRecording || _isCheckingServerRecording; }
    bool isPollingForRecording() const;
    int recordingChecks() const { return _recordingChecks; }
    // "Mobile Sync": asks the server whether the companion app uploaded it.
    QCoro::Task<void> checkServerRecording(bool showFeedback);
    // "Pull USB": pulls the newest recording off a USB-linked phone and uploads it.
    QCoro::Task<void> pullUsbRecording(bool silent);
    // "Attach": a file picked on the PC.
    QCoro::Task<void> attachRecordingFile();

    // "mm:ss" with at least two digits each (100:00 after 100 minutes).
    static QString formatElapsed(int seconds);
    // The last part of a path after its final backslash (or slash).
    static QString fileNameOf(const QString &path);

signals:
    // Every change of what the dialog shows.
    void changed();
    // The end sequence has finished, whoever started it.
    void endSequenceFinished();
    // A message for the agent.
    void notice(const tavro::CallNotice &notice);

private:
    void _onTalkTimeout(int seconds);
    QCoro::Task<void> _pollStatus();
    void _applyStatus(const QJsonObject &status);
    QCoro::Task<void> _runEndSequence();
    QCoro::Task<void> _checkAutoPullUsbRecording();
    void _pollForMobileAppRecordingUpload();
    void _onRecordingPollTimeout();
    void _markRecording(std::optional<QString> label, bool queued = false);

    LeadModel _lead;
    qint64 _callAttemptId;
    std::optional<qint64> _queueEntryId;

    ClockTimer *_talkTimer;
    ClockTimer *_statusPollTimer;
    ClockTimer *_recordingPollTimer;
    bool _closed = false;

    int _elapsedSeconds = 0;
    QString _verificationStatus = QStringLiteral("pending_relay");
    bool _callEnded = false;
    bool _isEnding = false;
    bool _isSubmitting = false;
    bool _outcomeQueued = false;

    bool _recordingUploaded = false;
    std::optional<QString> _recordingLabel;
    bool _recordingQueued = false;
    bool _isSyncingRecording = false;
    bool _isCheckingServerRecording = false;
    int _recordingChecks = 0;
};

} // namespace tavro
