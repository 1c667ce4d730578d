// The outcome form of the active call dialog: outcome and lead stage, notes, the next call time
// and its note, the pitch script with three one-tap follow-ups, and saving the outcome.

#include "core/api/api_service.h"
#include "core/base/clock.h"
#include "core/bridge/local_hardware_service.h"
#include "core/bridge/win_native_audio.h"
#include "core/feeds/notification_service.h"
#include "views/calls/active_call_dialog.h"
#include "views/calls/call_dialog_parts.h"
#include "views/calls/call_followup_picker.h"
#include "views/navigation/saved_change_toast.h"
#include "widgets/busy_button.h"
#include "widgets/button_text.h"
#include "widgets/choice_chip.h"
#include "widgets/flow_layout.h"
#include "widgets/icon_font.h"
#include "widgets/toast.h"
#include "widgets/wrapping_label.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QJsonArray>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QToolButton>
#include <QVBoxLayout>
#include <qcorosignal.h>

namespace tavro {

using namespace theme;

namespace {

// key is the value kept in state and sent to the server; label is the chip text.
struct Choice {
    const char *key;
    const char *label;
};

// Chip i of _outcomeChips is built from entry i, and _refreshOutcomeForm relies on that same order
// to mark the chosen outcome.
const Choice kOutcomes[] = {
    { "interested", "Interested" },
    { "callback_requested", "Callback" },
    { "busy", "Line Busy" },
    { "no_answer", "No Answer" },
    { "not_interested", "Not Interested" },
    { "wrong_number", "Wrong Number" },
};

// The first entry's empty key means no explicit stage: _chooseStage stores it as nullopt, and
// _refreshOutcomeForm maps nullopt back to the empty key so the Auto chip shows as chosen. Order
// must match _stageChips, as with kOutcomes.
const Choice kStages[] = {
    { "", "Auto (From Outcome)" },
    { "in_progress", "Interested / In Progress" },
    { "qualified", "Qualified Lead" },
    { "converted", "Deal Won / Converted" },
    { "unqualified", "Not Interested" },
    { "dnc", "Do Not Call (DNC)" },
};

// Chips flow onto as many rows as the card's width needs.
QWidget *chipRows(const QList<ChoiceChip *> &chips)
{
    auto *holder = new QWidget;
    auto *flow = new FlowLayout(holder);
    for (ChoiceChip *chip : chips)
        flow->addWidget(chip);
    return holder;
}

// Empty when the key is missing or holds anything other than a string, so callers can test with
// isEmpty.
QString textOf(const QJsonObject &object, const char *key)
{
    const QJsonValue value = object.value(QLatin1String(key));
    return value.isString() ? value.toString() : QString();
}

} // namespace

// Builds the outcome chips, stage chips, notes, follow-up controls and callback note into one
// vertical layout appended to the dialog body. Chips and buttons only store a value and refresh;
// selection marks, the follow-up button's text and the clear button's visibility all come from
// _refreshOutcomeForm.
void ActiveCallDialog::_buildOutcomeForm()
{
    auto *form = new QVBoxLayout;
    form->setSpacing(8);

    form->addWidget(call_parts::sectionTitle(
        QStringLiteral("Select Call Outcome *"), QStringLiteral("outcomeTitle")));
    for (const Choice &choice : kOutcomes) {
        const QString key = QString::fromLatin1(choice.key);
        auto *chip = new ChoiceChip(QString::fromUtf8(choice.label));
        chip->setObjectName(QStringLiteral("outcomeChip_") + key);
        chip->setAccessibleName(chip->text());
        chip->setSelectedColour(color(primary));
        connect(chip, &QPushButton::clicked, this, [this, key] { _chooseOutcome(key); });
        _outcomeChips << chip;
    }
    form->addWidget(chipRows(_outcomeChips));

    form->addSpacing(4);
    form->addWidget(call_parts::sectionTitle(
        QStringLiteral("Customer Interest / Lead Stage"), QStringLiteral("stageTitle")));
    for (const Choice &choice : kStages) {
        const QString key = QString::fromLatin1(choice.key);
        // The shown text goes through literalButtonText, while the accessible name keeps the raw
        // label.
        auto *chip = new ChoiceChip(literalButtonText(QString::fromUtf8(choice.label)));
        chip->setObjectName(
            QStringLiteral("stageChip_") + (key.isEmpty() ? QStringLiteral("auto") : key));
        chip->setAccessibleName(QString::fromUtf8(choice.label));
        chip->setSelectedColour(color(teal700));
        connect(chip, &QPushButton::clicked, this, [this, key] { _chooseStage(key); });
        _stageChips << chip;
    }
    form->addWidget(chipRows(_stageChips));

    form->addSpacing(4);
    form->addWidget(call_parts::sectionTitle(
        QStringLiteral("Call Discussion Notes"), QStringLiteral("notesTitle")));
    _notesEdit = new QPlainTextEdit;
    _notesEdit->setObjectName(QStringLiteral("notesEdit"));
    _notesEdit->setAccessibleName(QStringLiteral("Call Discussion Notes"));
    _notesEdit->setPlaceholderText(QStringLiteral(
        "Record key points, questions, objections, or commitments from this conversation..."));
    // Tab moves on; Enter writes a new line.
    _notesEdit->setTabChangesFocus(true);
    const int line = _notesEdit->fontMetrics().lineSpacing();
    // Three text lines plus 22 pixels for padding and border; with a 16-pixel line spacing the box
    // is 70 pixels high.
    _notesEdit->setFixedHeight(line * 3 + 22);
    _notesEdit->setStyleSheet(
        QStringLiteral("QPlainTextEdit#notesEdit { background: %1; border: 1px solid %2; "
                       "border-radius: 10px; padding: 4px 6px; color: %3; }"
                       "QPlainTextEdit#notesEdit:focus { border: 2px solid %4; }")
            .arg(css(white), css(slate300), css(slate900), css(primary)));
    form->addWidget(_notesEdit);

    form->addSpacing(4);
    form->addWidget(call_parts::sectionTitle(
        QStringLiteral("Next Call Date & Time (Optional)"), QStringLiteral("followupTitle")));
    auto *followHolder = new QWidget;
    auto *followRow = new FlowLayout(followHolder);
    // Labels and names line up by index with the cases of _quickFollowup: 0 is one hour on, 1
    // tomorrow at 10:00, 2 three days on at 11:00.
    const char *quick[] = { "+1 Hr", "Tomorrow 10 AM", "+3 Days" };
    const char *quickNames[] = { "followupPlusHour", "followupTomorrow", "followupPlusThreeDays" };
    for (int i = 0; i < 3; ++i) {
        // Chips that set a time; they never stay chosen.
        auto *chip = new ChoiceChip(QString::fromLatin1(quick[i]));
        chip->setObjectName(QString::fromLatin1(quickNames[i]));
        chip->setAccessibleName(chip->text());
        connect(chip, &QPushButton::clicked, this, [this, i] { _quickFollowup(i); });
        followRow->addWidget(chip);
    }
    // Starts with empty text; _refreshOutcomeForm sets it to the chosen time or to the pick
    // prompt.
    _pickFollowupButton = call_parts::button(
        QString(), QStringLiteral("pickFollowupButton"), QStringLiteral("secondary"));
    _pickFollowupButton->setIcon(IconFont::icon(Icon::Calendar, color(primary), 16));
    connect(_pickFollowupButton, &QPushButton::clicked, this, [this] { _pickFollowupDateTime(); });
    followRow->addWidget(_pickFollowupButton);
    _clearFollowupButton = new QToolButton;
    _clearFollowupButton->setObjectName(QStringLiteral("clearFollowupButton"));
    _clearFollowupButton->setProperty("role", QStringLiteral("icon"));
    _clearFollowupButton->setToolTip(QStringLiteral("Clear scheduled time"));
    _clearFollowupButton->setAccessibleName(QStringLiteral("Clear scheduled time"));
    _clearFollowupButton->setIcon(IconFont::icon(Icon::Close, color(slate500), 16));
    _clearFollowupButton->setFocusPolicy(Qt::StrongFocus);
    // An empty optional clears the follow-up, which hides this button again on refresh.
    connect(_clearFollowupButton, &QToolButton::clicked, this, [this] { _setFollowup({}); });
    followRow->addWidget(_clearFollowupButton);
    form->addWidget(followHolder);

    form->addSpacing(4);
    form->addWidget(call_parts::sectionTitle(QStringLiteral("Next Step / Callback Note (Optional)"),
        QStringLiteral("callbackNoteTitle")));
    _callbackNoteEdit = new QLineEdit;
    _callbackNoteEdit->setObjectName(QStringLiteral("callbackNoteEdit"));
    _callbackNoteEdit->setAccessibleName(QStringLiteral("Next Step / Callback Note (Optional)"));
    _callbackNoteEdit->setPlaceholderText(
        QStringLiteral("e.g. Send quote via email tomorrow 10am"));
    _callbackNoteEdit->setMinimumHeight(38);
    form->addWidget(_callbackNoteEdit);
    body()->addLayout(form);
}

void ActiveCallDialog::_buildScriptPanel()
{
    QFrame *panel = call_parts::panel(QStringLiteral("scriptPanel"), infoBackground, 0xFFBFDBFE);
    auto *layout = new QVBoxLayout(panel);
    layout->setContentsMargins(16, 14, 16, 14);
    layout->setSpacing(10);
    auto *titleRow = new QHBoxLayout;
    titleRow->addWidget(
        styledLabel(QStringLiteral("Pitch Script & 1-Tap Follow-Up"),
            QStringLiteral("scriptPanelTitle"),
            QStringLiteral("color: %1; font-size: 14px; font-weight: 700;").arg(css(blue800))),
        1);
    // Shown only with two or more scripts, as _refreshScript decides.
    _scriptSelector = new QComboBox;
    _scriptSelector->setObjectName(QStringLiteral("scriptSelector"));
    _scriptSelector->setAccessibleName(QStringLiteral("Call script"));
    _scriptSelector->setMinimumWidth(180);
    // activated fires only on a user choice, not when _refreshScript sets the index, so storing
    // the index and refreshing cannot loop.
    connect(_scriptSelector, &QComboBox::activated, this, [this](int index) {
        _scriptIndex = index;
        _refresh();
    });
    titleRow->addWidget(_scriptSelector);
    layout->addLayout(titleRow);

    auto *sendsHolder = new QWidget;
    auto *sends = new FlowLayout(sendsHolder, 8);
    // WhatsApp and SMS take their text from _quickText; the File send uses a fixed greeting and a
    // picked file.
    QPushButton *whatsApp = call_parts::button(QStringLiteral("WhatsApp"),
        QStringLiteral("quickWhatsAppButton"), QStringLiteral("secondary"));
    whatsApp->setIcon(IconFont::icon(Icon::Message, color(green600), 16));
    connect(whatsApp, &QPushButton::clicked, this, [this] { _sendQuickWhatsApp(); });
    QPushButton *sms = call_parts::button(
        QStringLiteral("SMS"), QStringLiteral("quickSmsButton"), QStringLiteral("secondary"));
    sms->setIcon(IconFont::icon(Icon::Send, color(primary), 16));
    connect(sms, &QPushButton::clicked, this, [this] { _sendQuickSmsTemplate(); });
    QPushButton *file = call_parts::button(
        QStringLiteral("File"), QStringLiteral("quickFileButton"), QStringLiteral("secondary"));
    file->setIcon(IconFont::icon(Icon::AttachFile, color(slate700), 16));
    connect(file, &QPushButton::clicked, this, [this] { _sendQuickFileToPhone(); });
    sends->addWidget(whatsApp);
    sends->addWidget(sms);
    sends->addWidget(file);
    layout->addWidget(sendsHolder);

    _scriptText = new WrappingLabel;
    _scriptText->setObjectName(QStringLiteral("scriptText"));
    _scriptText->setStyleSheet(
        QStringLiteral("color: %1; font-size: 13px; font-style: italic;").arg(css(slate800)));
    layout->addWidget(_scriptText);
    // Hidden by _refreshScript when the chosen script has no objection tip.
    _objectionText = new WrappingLabel;
    _objectionText->setObjectName(QStringLiteral("objectionText"));
    _objectionText->setStyleSheet(
        QStringLiteral("color: %1; font-size: 12px; font-weight: 600;").arg(css(amber700)));
    layout->addWidget(_objectionText);
    body()->addWidget(panel);
}

void ActiveCallDialog::_refreshOutcomeForm()
{
    // Matches chip i against entry i of kOutcomes, so no chip is marked while no outcome is
    // chosen.
    for (int i = 0; i < _outcomeChips.size(); ++i)
        _outcomeChips.at(i)->setSelected(
            _selectedOutcome && *_selectedOutcome == QLatin1String(kOutcomes[i].key));
    const QString stage = _selectedLeadStatus.value_or(QString());
    for (int i = 0; i < _stageChips.size(); ++i)
        _stageChips.at(i)->setSelected(stage == QLatin1String(kStages[i].key));
    // "&&" shows a single ampersand on the button, and setButtonText turns it back into "&" for
    // the accessible name; a set follow-up shows day, short month, year and 12-hour time.
    call_parts::setButtonText(_pickFollowupButton,
        _followupAt ? _followupAt->toString(QStringLiteral("d MMM yyyy, h:mm AP"))
                    : QStringLiteral("Pick Date && Time"));
    _clearFollowupButton->setVisible(_followupAt.has_value());
    // Save shows busy and is disabled for the whole of _submitOutcome, which blocks a second
    // press.
    _saveButton->setBusy(_isSubmitting);
    _saveButton->setEnabled(!_isSubmitting);
    // The wording tells whether saving will also end the call: Complete while it runs, Finish once
    // _callEnded is set.
    call_parts::setButtonText(_saveButton,
        _callEnded ? QStringLiteral("Save Outcome && Finish")
                   : QStringLiteral("Save Outcome && Complete"));
}

void ActiveCallDialog::_refreshScript()
{
    // With zero or one script there is nothing to choose, so the selector is hidden.
    const bool selector = _scripts.size() >= 2;
    if (selector) {
        QStringList names;
        for (int i = 0; i < _scripts.size(); ++i) {
            const QString name = textOf(_scripts.at(i), "name");
            // A script without a name is listed by position, e.g. the second unnamed one becomes
            // "Script 2".
            names << (name.isEmpty() ? QStringLiteral("Script %1").arg(i + 1) : name);
        }
        QStringList current;
        for (int i = 0; i < _scriptSelector->count(); ++i)
            current << _scriptSelector->itemText(i);
        // Items are rebuilt only when the names changed, so a routine refresh does not clear and
        // refill the combo box.
        if (current != names) {
            _scriptSelector->clear();
            _scriptSelector->addItems(names);
        }
        // Clamped only for display: with three scripts a stored index of 5 shows script 3, while
        // _scriptIndex keeps its value.
        _scriptSelector->setCurrentIndex(qBound(0, _scriptIndex, int(_scripts.size()) - 1));
    }
    _scriptSelector->setVisible(selector);

    ApiService *api = ApiService::instance();
    QString script;
    QString objection;
    if (!_scripts.isEmpty()) {
        const QJsonObject chosen = _scripts.at(qBound(0, _scriptIndex, int(_scripts.size()) - 1));
        // The greeting has its placeholders filled from the lead by renderTemplateText and is
        // wrapped in quotes.
        script = QLatin1Char('"') + api->renderTemplateText(textOf(chosen, "greeting"), _lead)
            + QLatin1Char('"');
        const QJsonValue objections = chosen.value(QStringLiteral("objections_json"));
        // Only the first objection of the array is shown, as its objection and response; with none
        // the tip stays empty and hidden.
        if (objections.isArray() && !objections.toArray().isEmpty()) {
            const QJsonObject first = objections.toArray().first().toObject();
            objection = QStringLiteral("Objection tip (%1): %2")
                            .arg(textOf(first, "objection"), textOf(first, "response"));
        }
    } else {
        // Without scripts a built-in line is used, with the lead's first name; a lead with no
        // company gets "your business".
        const QString company = _lead.company().value_or(QString());
        script = QStringLiteral("\"Hi %1, thanks for connecting regarding %2.\"")
                     .arg(_lead.firstName(),
                         company.isEmpty() ? QStringLiteral("your business") : company);
    }
    if (_scriptText->text() != script) {
        _scriptText->setText(script);
        _scriptText->setAccessibleName(script);
    }
    _objectionText->setText(objection);
    _objectionText->setAccessibleName(objection);
    _objectionText->setVisible(!objection.isEmpty());
}

void ActiveCallDialog::_chooseOutcome(const QString &key)
{
    _selectedOutcome = key;
    _refresh();
}

void ActiveCallDialog::_chooseStage(const QString &key)
{
    // Auto becomes nullopt, which leaves options.leadStatus unset when the outcome is saved.
    _selectedLeadStatus = key.isEmpty() ? std::nullopt : std::optional<QString>(key);
    _refresh();
}

void ActiveCallDialog::_setFollowup(std::optional<QDateTime> at)
{
    // Every follow-up change goes through here so the form is redrawn; an empty value clears it.
    _followupAt = std::move(at);
    _refresh();
}

void ActiveCallDialog::_quickFollowup(int choice)
{
    // All quick times are local time from Clock::now. One hour on keeps minutes and seconds, e.g.
    // 14:20:05 becomes 15:20:05; the other two take the date one or three days ahead and set 10:00
    // or 11:00.
    const QDateTime now = Clock::now().toLocalTime();
    if (choice == 0)
        _setFollowup(now.addSecs(3600));
    else if (choice == 1)
        _setFollowup(QDateTime(now.addSecs(86400).date(), QTime(10, 0)));
    else
        _setFollowup(QDateTime(now.addSecs(259200).date(), QTime(11, 0)));
}

// Runs two pickers in turn, date then time, and sets the follow-up only when both are accepted
// with valid values; cancelling either one leaves the current follow-up as it was.
QCoro::Task<void> ActiveCallDialog::_pickFollowupDateTime()
{
    QPointer<ActiveCallDialog> self(this);
    const QDateTime now = Clock::now().toLocalTime();
    // Starts on the current follow-up's day, or tomorrow when none is set; the range runs from
    // today to 180 days ahead (15552000 seconds).
    const QDate initialDay = _followupAt ? _followupAt->date() : now.addSecs(86400).date();
    QPointer<CallFollowupPicker> dates
        = new CallFollowupPicker(initialDay, now.date(), now.addSecs(15552000).date(), this);
    dates->open();
    // The picker is opened with open() rather than run in a nested loop; the coroutine resumes on
    // finished with its result code.
    const int dateResult = co_await qCoro(dates.data(), &QDialog::finished);
    // Read through the QPointer, so a picker destroyed while open yields an invalid date and the
    // early return below.
    const QDate day = dates ? dates->selectedDate() : QDate();
    if (dates)
        dates->deleteLater();
    // Stops if this dialog was destroyed or is no longer shown, the agent cancelled, or no valid
    // day came back.
    if (!self || !_stillShown() || dateResult != QDialog::Accepted || !day.isValid())
        co_return;

    // The time picker starts at the existing follow-up's hour and minute, or at 10:30 AM.
    const QTime initialTime = _followupAt
        ? QTime(_followupAt->time().hour(), _followupAt->time().minute())
        : QTime(10, 30);
    QPointer<CallFollowupPicker> times = new CallFollowupPicker(initialTime, this);
    times->open();
    const int timeResult = co_await qCoro(times.data(), &QDialog::finished);
    const QTime time = times ? times->selectedTime() : QTime();
    if (times)
        times->deleteLater();
    if (!self || !_stillShown() || timeResult != QDialog::Accepted || !time.isValid())
        co_return;
    // Seconds are dropped, so a picked time always falls on a whole minute.
    _setFollowup(QDateTime(day, QTime(time.hour(), time.minute())));
}

QString ActiveCallDialog::_quickText(const QString &builtIn) const
{
    // The first server template's body replaces the built-in text whenever any template exists;
    // either way its placeholders are filled from the lead.
    const QString text = _templates.isEmpty() ? builtIn : textOf(_templates.first(), "body");
    return ApiService::instance()->renderTemplateText(text, _lead);
}

QCoro::Task<void> ActiveCallDialog::_sendQuickSmsTemplate()
{
    QPointer<ActiveCallDialog> self(this);
    const QString text
        = _quickText(QStringLiteral("Hi {first_name}, thank you for speaking with {agent_name}."));
    // Lead ids below 1 are sent as no id; the lead's phone number is passed either way.
    const std::optional<qint64> leadId
        = _lead.id() >= 1 ? std::optional<qint64>(_lead.id()) : std::nullopt;
    const QVariantMap answer
        = co_await ApiService::instance()->sendSms(leadId, text, _lead.phone());
    if (!self || !_stillShown())
        co_return;
    // On success the toast takes the queued flag from the answer; any failure shows a fixed amber
    // message.
    if (answer.value(QStringLiteral("success")).toBool())
        toastSavedChange(this, answer.value(QStringLiteral("queued")).toBool(),
            QStringLiteral("✓ SMS template queued on mobile SIM!"), toastGreen);
    else
        Toast::show(this, QStringLiteral("Could not queue SMS."), color(toastAmber));
}

QCoro::Task<void> ActiveCallDialog::_sendQuickWhatsApp()
{
    QPointer<ActiveCallDialog> self(this);
    const QString text = _quickText(
        QStringLiteral("Hi {first_name}, thank you for speaking with {agent_name}. - {company}"));
    const std::optional<qint64> leadId
        = _lead.id() >= 1 ? std::optional<qint64>(_lead.id()) : std::nullopt;
    const QVariantMap answer
        = co_await ApiService::instance()->sendWhatsAppViaPhone(leadId, text, _lead.phone());
    if (!self || !_stillShown())
        co_return;
    if (answer.value(QStringLiteral("success")).toBool())
        toastSavedChange(this, answer.value(QStringLiteral("queued")).toBool(),
            QStringLiteral("💬 Opening WhatsApp Business on your phone for %1...")
                .arg(_lead.fullName()),
            toastGreen);
    else
        Toast::show(this, QStringLiteral("Could not dispatch to phone WhatsApp Business."),
            color(toastAmber));
}

QCoro::Task<void> ActiveCallDialog::_sendQuickFileToPhone()
{
    QPointer<ActiveCallDialog> self(this);
    // An empty optional means no file was chosen, and nothing is sent.
    const std::optional<QString> path = co_await LocalHardwareService::instance().pickTriggerFile();
    if (!self || !_stillShown() || !path)
        co_return;
    // Uses a fixed text, not the server template that _quickText would pick.
    const QString text = ApiService::instance()->renderTemplateText(
        QStringLiteral("Hi {first_name}, sharing requested details from {agent_name}."), _lead);
    const std::optional<qint64> leadId
        = _lead.id() >= 1 ? std::optional<qint64>(_lead.id()) : std::nullopt;
    const QVariantMap answer
        = co_await ApiService::instance()->sendWhatsAppViaPhone(leadId, text, _lead.phone(), *path);
    if (!self || !_stillShown())
        co_return;
    QString message;
    // A queued answer takes precedence over success; on failure the server's message is shown, or
    // a fixed one when it is empty. All three use the amber toast.
    if (answer.value(QStringLiteral("queued")).toBool()) {
        message = kQueuedChangeText;
    } else if (answer.value(QStringLiteral("success")).toBool()) {
        message = QStringLiteral("📎 Opening WhatsApp Business on phone with attached file...");
    } else {
        message = answer.value(QStringLiteral("message")).toString();
        if (message.isEmpty())
            message = QStringLiteral("Could not dispatch file to phone.");
    }
    Toast::show(this, message, color(toastAmber));
}

// Saves the outcome, ending the call first if it still runs, and accepts the dialog on success.
// _isSubmitting blocks re-entry and drives the busy save button through _refresh.
QCoro::Task<void> ActiveCallDialog::_submitOutcome()
{
    if (_isSubmitting)
        co_return;
    // Nothing is sent without an outcome; the agent is told and the form stays as it was.
    if (!_selectedOutcome) {
        Toast::show(this, QStringLiteral("Please select an outcome for this call."),
            color(toastAmber), 4000);
        co_return;
    }
    QPointer<ActiveCallDialog> self(this);
    _isSubmitting = true;
    _refresh();

    // Three cases: an end already under way is waited for, a call still running is ended here, and
    // an ended call goes straight to saving.
    if (_isEnding) {
        // The agent's end sequence is already under way: its end request is the one sent.
        co_await qCoro(this, &ActiveCallDialog::endSequenceFinished);
        if (!self)
            co_return;
    } else if (!_callEnded) {
        // Sets the same in-progress flag the waiting branch checks, then ends the call on the
        // workstation audio, the phone hardware and the server, in that order.
        _isEnding = true;
        _talkTimer.stop();
        _refresh();
        WinNativeAudio::dropCall();
        co_await LocalHardwareService::instance().endHardwareCall();
        if (!self)
            co_return;
        co_await ApiService::instance()->endCall(_callAttemptId, _elapsedSeconds);
        if (!self)
            co_return;
        _isEnding = false;
        _callEnded = true;
        _refresh();
        // Resumes any coroutine waiting in the branch above.
        emit endSequenceFinished();
    }

    ApiService *api = ApiService::instance();
    // A nullopt stage, an unset follow-up or an empty callback note each leave their option unset;
    // the follow-up is sent as a 24-hour yyyy-MM-dd HH:mm:ss string.
    DispositionOptions options;
    options.leadStatus = _selectedLeadStatus;
    if (_followupAt)
        options.followupDatetime = _followupAt->toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    const QString title = _callbackNoteEdit->text().trimmed();
    if (!title.isEmpty())
        options.followupTitle = title;
    options.queueId = _queueEntryId;
    // The chosen outcome key and the trimmed notes are sent with the call attempt id.
    const bool saved = co_await api->submitDisposition(
        _callAttemptId, *_selectedOutcome, _notesEdit->toPlainText().trimmed(), options);
    // Read straight after the await, before any other change can replace it.
    const bool queued = lastChangeQueued();
    if (!self)
        co_return;
    // Reset before the shown check, so a dialog that is still alive gets its save button back even
    // when it is no longer shown.
    _isSubmitting = false;
    _refresh();
    if (!_stillShown())
        co_return;
    if (saved) {
        // Shown in the main window, so it stays once this dialog has closed.
        if (queued)
            toastSavedChange(this, true, QString(), toastGreen);
        NotificationService::instance()->loadRealNotifications();
        // Accepting marks the outcome as saved for whoever opened the dialog.
        accept();
        co_return;
    }
    // On failure the dialog stays open for a retry, showing the server's error when there is one.
    const QString reason = api->lastCallError.value_or(QString());
    Toast::show(this,
        reason.isEmpty() ? QStringLiteral("Failed to save disposition. Please retry.") : reason,
        color(red500));
}

} // namespace tavro
