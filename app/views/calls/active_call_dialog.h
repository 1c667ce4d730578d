#pragma once

#include "models/lead_model.h"
#include "widgets/overlay_dialog.h"

#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QPointer>
#include <QTimer>
#include <chrono>
#include <optional>
#include <qcorotask.h>

class QBoxLayout;
class QComboBox;
class QFrame;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QSlider;
class QToolButton;

namespace tavro {

class BusyButton;
class ChoiceChip;
class IconLabel;
class Pill;
class Spinner;
class WrappingLabel;

// Follows one call from the server's call attempt to the saved outcome: progress as the server
// reports it, the talk timer, in-call controls, the outcome form with the pitch script and quick
// follow-ups, and the call recording. Accepted when an outcome was saved; rejecting it never ends
// the call. The section builders and handlers live in call_controls_panel.cpp,
// call_outcome_form.cpp and call_recording_panel.cpp.
class ActiveCallDialog : public OverlayDialog {
    Q_OBJECT
public:
    // `callAttemptId` is 0 when the opener has none; `queueEntryId` is given only by the queue.
    ActiveCallDialog(LeadModel lead, qint64 callAttemptId,
        std::optional<qint64> queueEntryId = std::nullopt, QWidget *opener = nullptr);
    ~ActiveCallDialog() override;

    const LeadModel &lead() const { return _lead; }
    qint64 callAttemptId() const { return _callAttemptId; }
    std::optional<qint64> queueEntryId() const { return _queueEntryId; }

    // What the agent sees, read by tests and the shell.
    int elapsedSeconds() const { return _elapsedSeconds; }
    QString verificationStatus() const { return _verificationStatus; }
    bool callEnded() const { return _callEnded; }
    bool isEnding() const { return _isEnding; }
    bool isSubmitting() const { return _isSubmitting; }
    bool recordingUploaded() const { return _recordingUploaded; }
    std::optional<QString> recordingLabel() const { return _recordingLabel; }
    std::optional<QDateTime> followupAt() const { return _followupAt; }
    double volume() const { return _volume; }
    QString audioRoute() const { return _audioRoute; }
    QString dtmfSent() const { return _dtmfSent; }
    int recordingChecks() const { return _recordingChecks; }
    QString timeLabel() const;
    QString formattedTime() const;
    QString relayStatusText() const;
    QTimer *talkTimer() { return &_talkTimer; }
    QTimer *statusPollTimer() { return &_statusPollTimer; }
    QTimer *recordingPollTimer() { return &_recordingPollTimer; }

    // "mm:ss" with at least two digits each (100:00 after 100 minutes).
    static QString formatElapsed(int seconds);
    // The last part of a Windows path after its final backslash.
    static QString fileNameOf(const QString &windowsPath);

    // Test-only: shorter periods for the talk timer, the status poll and the recording poll. A zero
    // duration restores the normal period.
    static void setIntervalsForTests(std::chrono::milliseconds talk, std::chrono::milliseconds poll,
        std::chrono::milliseconds recordingPoll);

signals:
    // Every redraw, so tests can wait on state without polling widgets.
    void stateChanged();
    // The end sequence (the agent's or the save's) has finished.
    void endSequenceFinished();

public slots:
    void done(int result) override;

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    friend class ActiveCallDialogProbe;

    // Layout
    void _buildHeader();
    void _buildStatusPanel();
    void _buildControls();
    void _buildOutcomeForm();
    void _buildScriptPanel();
    void _buildRecordingPanel();
    void _buildFooter();
    void _refresh();
    void _refreshHeader();
    void _refreshControls();
    void _refreshOutcomeForm();
    void _refreshScript();
    void _refreshRecording();
    void _applyWidth();
    bool _stillShown() const { return !_closed; }

    // Progress and ending
    void _onTalkTick();
    QCoro::Task<void> _pollStatus();
    void _applyStatus(const QJsonObject &status);
    QCoro::Task<void> _handleEndCall();
    QCoro::Task<void> _loadScripts();
    QCoro::Task<void> _loadTemplates();

    // In-call controls
    QCoro::Task<void> _toggleMute();
    QCoro::Task<void> _toggleHold();
    void _chooseRoute(int index);
    void _pressKey(const QString &key);
    void _onVolumeChanged(int sliderValue);

    // Outcome form
    void _chooseOutcome(const QString &key);
    void _chooseStage(const QString &key);
    void _setFollowup(std::optional<QDateTime> at);
    void _quickFollowup(int choice);
    QCoro::Task<void> _pickFollowupDateTime();
    QCoro::Task<void> _sendQuickSmsTemplate();
    QCoro::Task<void> _sendQuickWhatsApp();
    QCoro::Task<void> _sendQuickFileToPhone();
    QCoro::Task<void> _submitOutcome();
    QString _quickText(const QString &builtIn) const;

    // Recording
    QCoro::Task<void> _checkAutoPullUsbRecording();
    QCoro::Task<void> _syncRecordingFromUsb(bool silent = false);
    void _pollForMobileAppRecordingUpload();
    void _onRecordingPollTick();
    QCoro::Task<void> _checkServerRecordingStatus(bool showFeedback);
    QCoro::Task<void> _pickAndUploadRecording();

    LeadModel _lead;
    qint64 _callAttemptId;
    std::optional<qint64> _queueEntryId;

    // Call state
    QTimer _talkTimer;
    QTimer _statusPollTimer;
    int _elapsedSeconds = 0;
    QString _verificationStatus = QStringLiteral("pending_relay");
    bool _callEnded = false;
    bool _isEnding = false;
    bool _closed = false;
    bool _isMuted = false;
    bool _isOnHold = false;
    double _volume = 0.85;
    bool _showKeypad = false;
    QString _audioRoute = QStringLiteral("Car / PC Audio");
    QString _dtmfSent;

    // Outcome state
    std::optional<QString> _selectedOutcome;
    std::optional<QString> _selectedLeadStatus;
    std::optional<QDateTime> _followupAt;
    bool _isSubmitting = false;
    QList<QJsonObject> _scripts;
    QList<QJsonObject> _templates;
    int _scriptIndex = 0;

    // Recording state
    bool _isSyncingRecording = false;
    bool _recordingUploaded = false;
    std::optional<QString> _recordingLabel;
    QTimer _recordingPollTimer;
    int _recordingChecks = 0;
    bool _isCheckingServerRecording = false;

    // Header and status
    QBoxLayout *_headerRow = nullptr;
    QFrame *_headerBadge = nullptr;
    IconLabel *_headerIcon = nullptr;
    QLabel *_callStateLabel = nullptr;
    QLabel *_relayTagLabel = nullptr;
    Pill *_timerChip = nullptr;
    BusyButton *_endCallButton = nullptr;
    QFrame *_statusPanel = nullptr;
    IconLabel *_statusIcon = nullptr;
    WrappingLabel *_statusText = nullptr;

    // Audio console
    Pill *_muteBadge = nullptr;
    QPushButton *_muteButton = nullptr;
    QPushButton *_holdButton = nullptr;
    QPushButton *_routeButton = nullptr;
    QPushButton *_keypadButton = nullptr;
    QSlider *_volumeSlider = nullptr;
    QLabel *_volumeLabel = nullptr;
    QWidget *_keypadPanel = nullptr;
    QLabel *_dtmfLabel = nullptr;

    // Outcome form and script
    QList<ChoiceChip *> _outcomeChips;
    QList<ChoiceChip *> _stageChips;
    QPlainTextEdit *_notesEdit = nullptr;
    QPushButton *_pickFollowupButton = nullptr;
    QToolButton *_clearFollowupButton = nullptr;
    QLineEdit *_callbackNoteEdit = nullptr;
    QComboBox *_scriptSelector = nullptr;
    WrappingLabel *_scriptText = nullptr;
    WrappingLabel *_objectionText = nullptr;

    // Recording panel
    IconLabel *_recordingIcon = nullptr;
    QLabel *_recordingTitle = nullptr;
    WrappingLabel *_recordingLine = nullptr;
    Spinner *_recordingSpinner = nullptr;
    QWidget *_recordingButtons = nullptr;

    // Footer
    QPushButton *_dismissButton = nullptr;
    BusyButton *_endCallNowButton = nullptr;
    BusyButton *_saveButton = nullptr;
};

} // namespace tavro
