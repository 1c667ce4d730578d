/*
 * Builds the outcome form of a call dialog from chip rows, a notes box, a follow-up time row and a
 * callback note line, and keeps the chosen values in three optional fields. Each click goes
 * through _chooseOutcome, _chooseStage or _setFollowup. That method stores the value, calls
 * _refresh to repaint every chip and the follow-up button from those fields, then emits the
 * matching signal. The follow-up time comes either from the quick chips, computed from the local
 * clock, or from a coroutine that opens a date picker and then a time picker. outcome() combines
 * the stored choices with the live text of both edits, and stays empty until an outcome is picked.
 */
#include "views/calls/call_outcome_panel.h"

#include "core/base/clock.h"
#include "views/calls/call_dialog_parts.h"
#include "views/calls/call_followup_picker.h"
#include "widgets/button_text.h"
#include "widgets/choice_chip.h"
#include "widgets/dialog_finished.h"
#include "widgets/flow_layout.h"
#include "widgets/icon_font.h"

#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QToolButton>
#include <QVBoxLayout>

namespace tavro {

using namespace theme;

namespace {

// One selectable chip. key is the value stored and emitted, and label is the chip text. Stage
// entries leave shortcut null, and the stage loop never shows a key hint.
struct Choice {
    const char *key;
    const char *label;
    const char *shortcut = nullptr; // one key that picks it, shown on the chip
};

// Letters, not digits: digits go to the in-call keypad while it is open.
const Choice kOutcomes[] = {
    { "interested", "Interested", "I" },
    { "callback_requested", "Callback", "C" },
    { "busy", "Line Busy", "B" },
    { "no_answer", "No Answer", "N" },
    { "not_interested", "Not Interested", "X" },
    { "wrong_number", "Wrong Number", "W" },
};

// The empty key stands for the automatic stage. Choosing it clears _selectedLeadStatus, and
// _refresh shows it selected whenever no stage is stored, so it is the chip selected at start.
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
    // holder has no parent here; it gets one once the caller adds it to a layout.
    auto *holder = new QWidget;
    auto *flow = new FlowLayout(holder);
    for (ChoiceChip *chip : chips)
        flow->addWidget(chip);
    return holder;
}

} // namespace

CallOutcomePanel::CallOutcomePanel(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("outcomePanel"));
    auto *form = new QVBoxLayout(this);
    form->setContentsMargins(0, 0, 0, 0);
    form->setSpacing(8);

    form->addWidget(call_parts::sectionTitle(
        QStringLiteral("Select Call Outcome *"), QStringLiteral("outcomeTitle")));
    // Chips are appended in table order, and _refresh relies on that: chip i matches
    // kOutcomes[i].key.
    for (const Choice &choice : kOutcomes) {
        const QString key = QString::fromLatin1(choice.key);
        auto *chip = new ChoiceChip(QString::fromUtf8(choice.label));
        chip->setObjectName(QStringLiteral("outcomeChip_") + key);
        chip->setAccessibleName(chip->text());
        chip->setSelectedColour(color(primary));
        chip->setKeyHint(QString::fromLatin1(choice.shortcut));
        // key is captured by value, so each chip reports its own key when clicked.
        connect(chip, &QPushButton::clicked, this, [this, key] { _chooseOutcome(key); });
        _outcomeChips << chip;
    }
    form->addWidget(chipRows(_outcomeChips));

    form->addSpacing(4);
    form->addWidget(call_parts::sectionTitle(
        QStringLiteral("Customer Interest / Lead Stage"), QStringLiteral("stageTitle")));
    for (const Choice &choice : kStages) {
        const QString key = QString::fromLatin1(choice.key);
        // The chip text goes through literalButtonText, while the accessible name below takes the
        // raw label.
        auto *chip = new ChoiceChip(literalButtonText(QString::fromUtf8(choice.label)));
        // The empty auto key is named stageChip_auto, so every stage chip gets a distinct object
        // name.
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
    // The height fits three text lines plus 22 px for padding and border. With a 16 px line
    // spacing the box is 70 px tall.
    const int line = _notesEdit->fontMetrics().lineSpacing();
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
    const char *quick[] = { "+1 Hr", "Tomorrow 10 AM", "+3 Days" };
    const char *quickNames[] = { "followupPlusHour", "followupTomorrow", "followupPlusThreeDays" };
    const char *quickKeys[] = { "O", "T", "D" };
    // Index i is both the position in the three parallel arrays and the choice number that
    // _quickFollowup switches on, so the arrays and that switch must stay in step.
    for (int i = 0; i < 3; ++i) {
        // Chips that set a time; they never stay chosen.
        auto *chip = new ChoiceChip(QString::fromLatin1(quick[i]));
        chip->setObjectName(QString::fromLatin1(quickNames[i]));
        chip->setAccessibleName(chip->text());
        chip->setKeyHint(QString::fromLatin1(quickKeys[i]));
        connect(chip, &QPushButton::clicked, this, [this, i] { _quickFollowup(i); });
        followRow->addWidget(chip);
    }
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
    // An empty optional clears the time, and _setFollowup then emits an invalid QDateTime.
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

    // The dialog opens on the notes: typing starts there, and no key press there ends the call.
    setFocusProxy(_notesEdit);
    // Paints the start state: no outcome chip selected, Auto stage selected, the button reading
    // Pick Date && Time and the clear button hidden.
    _refresh();
}

// Returns nothing until an outcome chip is clicked; no other field is required. The notes and
// callback note are read from the edits at call time, not kept in fields.
std::optional<CallOutcome> CallOutcomePanel::outcome() const
{
    if (!_selectedOutcome)
        return std::nullopt;
    CallOutcome outcome;
    outcome.disposition = *_selectedOutcome;
    outcome.notes = _notesEdit->toPlainText();
    outcome.leadStatus = _selectedLeadStatus;
    outcome.followupAt = _followupAt;
    outcome.followupTitle = _callbackNoteEdit->text();
    return outcome;
}

void CallOutcomePanel::_refresh()
{
    // Selects at most one outcome chip, the one whose table key equals the stored outcome. With
    // none stored, every outcome chip is cleared.
    for (int i = 0; i < _outcomeChips.size(); ++i)
        _outcomeChips.at(i)->setSelected(
            _selectedOutcome && *_selectedOutcome == QLatin1String(kOutcomes[i].key));
    // A missing stage maps to the empty string, which matches the Auto entry of kStages.
    const QString stage = _selectedLeadStatus.value_or(QString());
    for (int i = 0; i < _stageChips.size(); ++i)
        _stageChips.at(i)->setSelected(stage == QLatin1String(kStages[i].key));
    // The doubled ampersand shows as one in button text. A set time shows as day, short month
    // name, year and a 12-hour clock with AM or PM.
    call_parts::setButtonText(_pickFollowupButton,
        _followupAt ? _followupAt->toString(QStringLiteral("d MMM yyyy, h:mm AP"))
                    : QStringLiteral("Pick Date && Time"));
    // The clear button is shown only while a follow-up time is set.
    _clearFollowupButton->setVisible(_followupAt.has_value());
}

void CallOutcomePanel::_chooseOutcome(const QString &key)
{
    _selectedOutcome = key;
    _refresh();
    emit outcomeChosen(key);
}

void CallOutcomePanel::_chooseStage(const QString &key)
{
    // The empty Auto key is stored as no stage, so outcome() leaves leadStatus empty while the
    // signal still carries the empty key.
    _selectedLeadStatus = key.isEmpty() ? std::nullopt : std::optional<QString>(key);
    _refresh();
    emit leadStageChosen(key);
}

void CallOutcomePanel::_setFollowup(std::optional<QDateTime> at)
{
    _followupAt = std::move(at);
    _refresh();
    emit followupChanged(_followupAt.value_or(QDateTime()));
}

void CallOutcomePanel::_quickFollowup(int choice)
{
    // Quick times are computed in local time from Clock::now().
    const QDateTime now = Clock::now().toLocalTime();
    // Choice 0 adds one hour, so 23:30 becomes 00:30 the next day. Choice 1 takes the next day's
    // date at 10:00. Any other choice takes the date three days on (259200 s) at 11:00, whatever
    // the current time.
    if (choice == 0)
        _setFollowup(now.addSecs(3600));
    else if (choice == 1)
        _setFollowup(QDateTime(now.addSecs(86400).date(), QTime(10, 0)));
    else
        _setFollowup(QDateTime(now.addSecs(259200).date(), QTime(11, 0)));
}

// Coroutine that asks for a day, then a time. It sets the follow-up only if both dialogs are
// accepted with valid values.
QCoro::Task<void> CallOutcomePanel::_pickFollowupDateTime()
{
    // The panel can be destroyed while a dialog is awaited. self then becomes null, and the checks
    // below stop before any member is touched.
    QPointer<CallOutcomePanel> self(this);
    const QDateTime now = Clock::now().toLocalTime();
    // Starts on the stored day if one is set, else on tomorrow. Days can be picked from today up
    // to 180 days ahead (15552000 s).
    const QDate initialDay = _followupAt ? _followupAt->date() : now.addSecs(86400).date();
    QPointer<CallFollowupPicker> dates
        = new CallFollowupPicker(initialDay, now.date(), now.addSecs(15552000).date(), this);
    dates->open();
    const int dateResult = co_await DialogFinished(dates);
    // The dialog may have been deleted during the wait, so dates is checked before its choice is
    // read, and the choice is read before deleteLater.
    const QDate day = dates ? dates->selectedDate() : QDate();
    if (dates)
        dates->deleteLater();
    // A destroyed or hidden panel, a cancelled dialog or an invalid day leaves the stored time
    // unchanged and skips the time picker.
    if (!self || !isVisible() || dateResult != QDialog::Accepted || !day.isValid())
        co_return;

    // Reuses the stored hour and minute, dropping seconds, or else starts at 10:30.
    const QTime initialTime = _followupAt
        ? QTime(_followupAt->time().hour(), _followupAt->time().minute())
        : QTime(10, 30);
    QPointer<CallFollowupPicker> times = new CallFollowupPicker(initialTime, this);
    times->open();
    const int timeResult = co_await DialogFinished(times);
    const QTime time = times ? times->selectedTime() : QTime();
    if (times)
        times->deleteLater();
    if (!self || !isVisible() || timeResult != QDialog::Accepted || !time.isValid())
        co_return;
    // Seconds are dropped, so a picked time always lands on a whole minute.
    _setFollowup(QDateTime(day, QTime(time.hour(), time.minute())));
}

} // namespace tavro
