// What the lead profile does: loading its detail, stage changes, notes, callback bookings,
// playback and transcription, and the edit form it hands back to the leads screen.

#include "core/api/api_service.h"
#include "core/base/clock.h"
#include "views/leads/lead_callback_dialog.h"
#include "views/leads/lead_detail_dialog.h"
#include "views/leads/lead_detail_format.h"
#include "views/navigation/local_file_opener.h"
#include "views/navigation/saved_change_toast.h"
#include "widgets/busy_button.h"
#include "widgets/choice_chip.h"
#include "widgets/dialog_finished.h"
#include "widgets/theme.h"
#include "widgets/toast.h"

#include <QLineEdit>

namespace tavro {

using namespace lead_detail;

// Marks the profile as loading and redraws so the tab area shows the spinner, then fetches the
// detail. A failed fetch stores an empty optional, so the redraw falls back to the listed lead's
// values. The stage is taken from the answer only when it has a non-null status, and detailLoaded
// is emitted after the final redraw.
QCoro::Task<void> LeadDetailDialog::_loadDetail()
{
    QPointer<LeadDetailDialog> self(this);
    _isLoading = true;
    _redraw();
    const std::optional<QJsonObject> detail
        = co_await ApiService::instance()->fetchLeadDetail(_lead.id());
    if (!self)
        co_return;
    _detail = detail;
    if (detail) {
        const QJsonValue status = detail->value(QStringLiteral("status"));
        if (!status.isUndefined() && !status.isNull())
            _status = textOr(status, _status);
    }
    _isLoading = false;
    _redraw();
    emit detailLoaded();
}

// The permission check comes after the chips are reset, so a refused or repeated click still shows
// the stage in force. For example, with stage "new" a click on "qualified" keeps the chips on
// "new" until updateLeadStatus succeeds; then _status becomes "qualified" and the redraw selects
// it, while a failure leaves "new".
QCoro::Task<void> LeadDetailDialog::_changeStage(QString key)
{
    // The chip shows the stage in force until the server agrees to the change.
    for (int i = 0; i < _stageChips.size(); ++i)
        _stageChips.at(i)->setSelected(stages().at(i).first == _status);
    if (!ApiService::instance()->hasPermission(QStringLiteral("leads.edit")) || key == _status)
        co_return;
    QPointer<LeadDetailDialog> self(this);
    const bool changed = co_await ApiService::instance()->updateLeadStatus(_lead.id(), key);
    const bool queued = lastChangeQueued();
    if (!self || !isVisible() || !changed)
        co_return;
    _status = key;
    _redraw();
    toastSavedChange(
        this, queued, QStringLiteral("Stage updated to %1").arg(key.toUpper()), theme::toastGreen);
}

QCoro::Task<void> LeadDetailDialog::_saveQuickNote()
{
    const QString note = _noteEdit->text().trimmed();
    // A whitespace-only note is not sent, and Enter pressed during a save does nothing.
    if (note.isEmpty() || _isSavingNote)
        co_return;
    QPointer<LeadDetailDialog> self(this);
    _isSavingNote = true;
    _redraw();
    const bool saved = co_await ApiService::instance()->quickSaveNote(_lead.id(), note);
    const bool queued = lastChangeQueued();
    if (!self)
        co_return;
    _isSavingNote = false;
    _redraw();
    // A failed save keeps the note in the field for another try.
    if (!saved || !isVisible())
        co_return;
    _noteEdit->clear();
    // A note waiting for the server is not in its profile yet; reloading would show it gone.
    if (!queued)
        co_await _loadDetail();
    if (self && isVisible())
        toastSavedChange(
            this, queued, QStringLiteral("✓ Note saved to contact profile."), theme::toastGreen);
}

QCoro::Task<void> LeadDetailDialog::_bookCallback(
    QDateTime when, std::optional<QString> customTitle, std::optional<QString> customNotes)
{
    if (_isBooking)
        co_return;
    QPointer<LeadDetailDialog> self(this);
    _isBooking = true;
    _redraw();
    const QString trimmed = customTitle.value_or(QString()).trimmed();
    // An empty or whitespace-only title becomes "Callback with" followed by the lead's first name.
    const QString title
        = trimmed.isEmpty() ? QStringLiteral("Callback with %1").arg(_lead.firstName()) : trimmed;
    // The moment is converted to local time and sent as text without a zone, e.g. five past two in
    // the afternoon is sent as 14:05:00 after the date.
    const bool booked = co_await ApiService::instance()->scheduleCall(_lead.id(), customNotes,
        when.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")), title);
    const bool queued = lastChangeQueued();
    if (!self)
        co_return;
    _isBooking = false;
    _redraw();
    if (!booked || !isVisible())
        co_return;
    // The profile reloads only when the booking reached the server, as with notes.
    if (!queued)
        co_await _loadDetail();
    if (self && isVisible())
        toastSavedChange(this, queued,
            QStringLiteral("✓ Scheduled callback for %1")
                .arg(formatMoment(when, QStringLiteral("dd MMM, hh:mm a"))),
            theme::toastGreen);
}

// Opens the picker as a child of this dialog, kept in _callbackDialog for callbackDialog(), and
// awaits its result. Its values are read before deleteLater, and the booking goes ahead only when
// the picker was accepted and this dialog is still shown. Title and notes are passed even when
// empty, and _bookCallback supplies the default title.
QCoro::Task<void> LeadDetailDialog::_pickAndScheduleCallback()
{
    QPointer<LeadDetailDialog> self(this);
    auto *dialog = new LeadCallbackDialog(_lead.firstName(), Clock::now(), this);
    QPointer<LeadCallbackDialog> guard(dialog);
    _callbackDialog = dialog;
    dialog->open();
    const int result = co_await DialogFinished(dialog);
    if (!guard)
        co_return;
    const QDateTime when = guard->moment();
    const QString title = guard->titleText();
    const QString notes = guard->notesText();
    guard->deleteLater();
    if (!self || !isVisible() || result != QDialog::Accepted)
        co_return;
    co_await _bookCallback(when, title, notes);
}

QCoro::Task<void> LeadDetailDialog::_playRecording(QJsonObject recording)
{
    // A recording without a stream address cannot be played and is ignored.
    const QString address = textOr(recording.value(QStringLiteral("stream_url")), {});
    if (address.isEmpty())
        co_return;
    QPointer<LeadDetailDialog> self(this);
    const std::optional<qint64> id = recordingId(recording.value(QStringLiteral("id")));
    // _playingRecordingId marks the recording being downloaded while the redraw runs, and it is
    // cleared once the download ends.
    _playingRecordingId = id;
    _redraw();
    const std::optional<QString> path
        = co_await ApiService::instance()->downloadRecordingToTemp(address, id);
    if (!self || !isVisible())
        co_return;
    _playingRecordingId.reset();
    _redraw();
    if (!path) {
        Toast::show(this, QStringLiteral("Unable to download recording stream."),
            theme::color(theme::toastRed));
        co_return;
    }
    LocalFileOpener::open(*path);
}

QCoro::Task<void> LeadDetailDialog::_transcribe(QJsonObject recording)
{
    // Without a readable id there is nothing to transcribe.
    const std::optional<qint64> id = recordingId(recording.value(QStringLiteral("id")));
    if (!id)
        co_return;
    QPointer<LeadDetailDialog> self(this);
    _transcribingRecordingId = id;
    _redraw();
    const std::optional<QJsonObject> result
        = co_await ApiService::instance()->transcribeRecording(*id);
    if (!self || !isVisible())
        co_return;
    _transcribingRecordingId.reset();
    _redraw();
    if (!result)
        co_return;
    // Reloads so that the transcript and summary in the new detail are shown.
    co_await _loadDetail();
    if (self && isVisible())
        Toast::show(this, QStringLiteral("✓ Recording transcript & AI summary ready."),
            theme::color(theme::toastGreen));
}

QCoro::Task<void> LeadDetailDialog::_edit()
{
    // Editing is handed to the onEdit callback of the actions; without one, Edit does nothing.
    // Once it finishes, the profile reloads to show the changes.
    if (!_actions.onEdit)
        co_return;
    QPointer<LeadDetailDialog> self(this);
    co_await _actions.onEdit(_lead);
    if (!self || !isVisible())
        co_return;
    co_await _loadDetail();
}

} // namespace tavro
