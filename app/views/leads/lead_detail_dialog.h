#pragma once

#include "models/lead_model.h"
#include "widgets/overlay_dialog.h"

#include <QDateTime>
#include <QJsonObject>
#include <QMap>
#include <functional>
#include <optional>
#include <qcorotask.h>

class QLabel;
class QLineEdit;
class QPushButton;
class QStackedWidget;
class QTabWidget;
class QToolButton;

namespace tavro {

class BusyButton;
class ChoiceChip;
class LeadCallbackDialog;
class Spinner;

// What the profile hands back to the screen that opened it.
struct LeadDetailActions {
    std::function<void(LeadModel)> onCall;
    std::function<void(LeadModel)> onEnqueue;
    std::function<void(LeadModel)> onSms;
    // Resolves when the edit form has closed.
    std::function<QCoro::Task<void>(LeadModel)> onEdit;
};

// The complete profile of one lead: key figures, contact data, stage, notes and four tabs of
// history loaded in one request, with stage changes, notes, callback bookings, playback and
// transcription. A detail answer of any shape shows; what it lacks shows the empty texts.
class LeadDetailDialog : public OverlayDialog {
    Q_OBJECT
public:
    LeadDetailDialog(LeadModel lead, LeadDetailActions actions, QWidget *opener);

    // The stages in order, key and chip label.
    static const QList<QPair<QString, QString>> &stages();

    const LeadModel &lead() const { return _lead; }
    bool isLoading() const { return _isLoading; }
    QString status() const { return _status; }
    std::optional<QJsonObject> detail() const { return _detail; }
    std::optional<qint64> playingRecordingId() const { return _playingRecordingId; }
    std::optional<qint64> transcribingRecordingId() const { return _transcribingRecordingId; }
    bool isBooking() const { return _isBooking; }
    LeadCallbackDialog *callbackDialog() const;

    QTabWidget *tabs() const { return _tabs; }
    QLineEdit *noteEdit() const { return _noteEdit; }
    BusyButton *noteSaveButton() const { return _noteSave; }
    ChoiceChip *stageChip(const QString &key) const;

    // Resolves when the answer has been shown (what the refresh icon does).
    QCoro::Task<void> reload() { return _loadDetail(); }

signals:
    void detailLoaded();

private:
    QWidget *_buildHeader();
    QWidget *_buildLeftColumn();
    void _redraw();
    void _redrawTabs();
    QWidget *_buildCallsTab();
    QWidget *_buildRecordingsTab();
    QWidget *_buildSchedulingTab();
    QWidget *_buildMessagesTab();
    QWidget *_infoRow(const QString &label, QLabel **value);
    QWidget *_kpiPill(const QString &name, QRgb colour);
    void _setKpi(const QString &name, const QString &label, const QString &value);

    QCoro::Task<void> _loadDetail();
    QCoro::Task<void> _changeStage(QString key);
    QCoro::Task<void> _saveQuickNote();
    QCoro::Task<void> _bookCallback(
        QDateTime when, std::optional<QString> customTitle, std::optional<QString> customNotes);
    QCoro::Task<void> _pickAndScheduleCallback();
    QCoro::Task<void> _playRecording(QJsonObject recording);
    QCoro::Task<void> _transcribe(QJsonObject recording);
    QCoro::Task<void> _edit();

    LeadModel _lead;
    LeadDetailActions _actions;
    std::optional<QJsonObject> _detail;
    bool _isLoading = true;
    QString _status;
    bool _isSavingNote = false;
    std::optional<qint64> _playingRecordingId;
    std::optional<qint64> _transcribingRecordingId;
    bool _isBooking = false;
    QPointer<LeadCallbackDialog> _callbackDialog;

    QLabel *_headerTags;
    QMap<QString, QLabel *> _kpis;
    QPushButton *_callButton, *_smsButton, *_queueButton, *_editButton;
    QLabel *_emailValue, *_scoreValue, *_executiveValue, *_altPhoneValue;
    QWidget *_altPhoneRow;
    QList<ChoiceChip *> _stageChips;
    QLabel *_profileNotes, *_initialNotes;
    QLineEdit *_noteEdit;
    BusyButton *_noteSave;
    QStackedWidget *_tabStack;
    QTabWidget *_tabs;
    Spinner *_tabSpinner;
};

} // namespace tavro
