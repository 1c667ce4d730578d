/*
 * Shows a live call driven by a CallSession. The constructor builds a header and status panel, a
 * scroll area holding the controls, outcome, script and recording panels, and a footer, then
 * subscribes to the session's changed and notice signals. _refresh redraws labels and buttons from
 * session state on every change. _applyWidth and _arrange re-lay the header and footer when the
 * window crosses a width threshold. The coroutines _endCall, _submitOutcome and _dismiss forward
 * button presses to the session, and _closed marks the dialog finished so late notices and resumed
 * coroutines do nothing.
 */
#include "views/calls/active_call_dialog.h"

#include "core/calls/call_session.h"
#include "models/shown_values.h"
#include "views/calls/call_controls_panel.h"
#include "views/calls/call_dialog_parts.h"
#include "views/calls/call_outcome_panel.h"
#include "views/calls/call_recording_panel.h"
#include "views/calls/call_script_panel.h"
#include "views/calls/end_call_question.h"
#include "views/navigation/saved_change_toast.h"
#include "widgets/busy_button.h"
#include "widgets/card.h"
#include "widgets/dialog_finished.h"
#include "widgets/fitting_scroll_area.h"
#include "widgets/flow_layout.h"
#include "widgets/icon_label.h"
#include "widgets/keyboard_rules.h"
#include "widgets/pill.h"
#include "widgets/shown_text.h"
#include "widgets/toast.h"
#include "widgets/wrapping_label.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QResizeEvent>
#include <QVBoxLayout>
#include <cmath>

namespace tavro {

using namespace theme;

ActiveCallDialog::ActiveCallDialog(CallSession *session, QWidget *opener)
    : OverlayDialog(opener, 640), _session(session)
{
    setObjectName(QStringLiteral("activeCallDialog"));
    setAccessibleName(QStringLiteral("Active Call"));
    // A live call is never dropped by a stray click beside the card, nor by Escape.
    setDismissOnOutsideClick(false);
    body()->setSpacing(16);

    // Build order sets vertical order in the body layout: header and status first, then the scroll
    // area, then the footer.
    _buildHeader();
    _buildStatusPanel();
    // Who is called, how the call goes and the footer's buttons stay in view; the sections
    // between them scroll when the window is too short for the whole card.
    auto *sections = new QWidget;
    sections->setObjectName(QStringLiteral("callSections"));
    auto *sectionsLayout = new QVBoxLayout(sections);
    sectionsLayout->setContentsMargins(0, 0, 4, 0);
    sectionsLayout->setSpacing(16);
    _controls = new CallControlsPanel;
    sectionsLayout->addWidget(_controls);
    _outcome = new CallOutcomePanel;
    sectionsLayout->addWidget(_outcome);
    sectionsLayout->addWidget(new CallScriptPanel(session->lead()));
    sectionsLayout->addWidget(new CallRecordingPanel(session));
    _sections = new FittingScrollArea(sections);
    _sections->setObjectName(QStringLiteral("callSectionsScroll"));
    _sections->setStyleSheet(QStringLiteral(
        "QScrollArea#callSectionsScroll, QWidget#callSections { background: transparent; }"));
    // Stretch 1 gives the scroll area all spare height, so the header and footer keep their
    // natural size.
    body()->addWidget(_sections, 1);
    _buildFooter();
    // Focus given to the dialog goes to the outcome panel.
    setFocusProxy(_outcome);
    // Runs after the footer exists, because _arrange moves the footer's buttons; it also applies
    // the first layout form.
    _applyWidth();

    connect(session, &CallSession::changed, this, &ActiveCallDialog::_refresh);
    connect(session, &CallSession::notice, this, &ActiveCallDialog::_showNotice);
    // An initial refresh fills labels and buttons before the session emits any change.
    _refresh();
}

ActiveCallDialog::~ActiveCallDialog()
{
    // Marks the dialog closed during destruction, so _showNotice treats it as finished.
    _closed = true;
}

void ActiveCallDialog::done(int result)
{
    // Set before the base class finishes the dialog, so a save or end-call question that resumes
    // afterwards does not accept or reject a second time.
    _closed = true;
    OverlayDialog::done(result);
}

void ActiveCallDialog::keyPressEvent(QKeyEvent *event)
{
    // Keys no control took (a text field takes what is typed in it) reach the dialog.
    const Qt::KeyboardModifiers typing
        = event->modifiers() & ~(Qt::ShiftModifier | Qt::KeypadModifier);
    // sendTypedTone reports whether it used the text; only otherwise does the base class handle
    // the key.
    if (_controls && typing == Qt::NoModifier && _controls->sendTypedTone(event->text())) {
        event->accept();
        return;
    }
    OverlayDialog::keyPressEvent(event);
}

void ActiveCallDialog::resizeEvent(QResizeEvent *event)
{
    OverlayDialog::resizeEvent(event);
    _applyWidth();
}

void ActiveCallDialog::_applyWidth()
{
    // 640 on a wide window, else 92 % of it (300 to 640). The overlay scrolls a card that is taller
    // than the window.
    const int windowWidth = parentWidget() ? parentWidget()->width() : 1280;
    // On a narrow window the card also leaves room for the overlay's margins (48), so that it
    // never needs sideways scrolling.
    const int width = windowWidth > 680
        ? 640
        : qBound(300, qMin(int(std::lround(windowWidth * 0.92)), windowWidth - 48), 640);
    setCardWidth(width);
    // As tall as the window allows (its margins kept), so the footer stays in view and the
    // sections between scroll; a very short window scrolls the whole card instead.
    const int windowHeight = parentWidget() ? parentWidget()->height() : 720;
    // At least 420 high: a 700-high window allows 652, while a 400-high window still gets 420 and
    // the overlay scrolls the card.
    card()->setMaximumHeight(qMax(420, windowHeight - 48));
    _arrange(width);
}

void ActiveCallDialog::_arrange(int cardWidth)
{
    // Wide: one header row and one footer row. Narrower: who is called moves under the icon and
    // "End Call", and the footer's primary button takes a row of its own; the narrowest card
    // stacks all three footer buttons. Buttons are never narrower than their labels.
    const int form = cardWidth >= 600 ? 0 : cardWidth >= 360 ? 1 : 2;
    // Acts only once the header exists and only when the form changes; _arrangedFor holds the last
    // form applied.
    if (!_header || form == _arrangedFor)
        return;
    _arrangedFor = form;
    // Everything to be moved is taken out first, so re-adding never places a widget or layout
    // twice.
    _header->removeItem(_headerTexts);
    _headerTexts->setParent(nullptr); // a layout is taken back only without a parent
    _header->removeWidget(_endCallButton);
    if (form == 0) {
        _header->addLayout(_headerTexts, 0, 1);
        _header->addWidget(_endCallButton, 0, 2, Qt::AlignTop);
    } else {
        // In forms 1 and 2 the texts span all three columns of row 1, under the badge and the
        // button.
        _header->addWidget(_endCallButton, 0, 2, Qt::AlignTop);
        _header->addLayout(_headerTexts, 1, 0, 1, 3);
    }
    // The same remove-then-add step for the three footer buttons.
    for (QWidget *button : { static_cast<QWidget *>(_dismissButton),
             static_cast<QWidget *>(_endCallNowButton), static_cast<QWidget *>(_saveButton) })
        _footer->removeWidget(button);
    if (form == 0) {
        // Column 1 is the stretching gap, so Cancel sits left and the other two sit right.
        _footer->addWidget(_dismissButton, 0, 0);
        _footer->addWidget(_endCallNowButton, 0, 2);
        _footer->addWidget(_saveButton, 0, 3);
    } else if (form == 1) {
        _footer->addWidget(_saveButton, 0, 0, 1, 4);
        _footer->addWidget(_dismissButton, 1, 0);
        _footer->addWidget(_endCallNowButton, 1, 2, 1, 2);
    } else {
        _footer->addWidget(_saveButton, 0, 0, 1, 4);
        _footer->addWidget(_endCallNowButton, 1, 0, 1, 4);
        _footer->addWidget(_dismissButton, 2, 0, 1, 4);
    }
}

void ActiveCallDialog::_showNotice(const CallNotice &notice)
{
    // Notices arriving after the dialog has closed are dropped.
    if (!_closed)
        Toast::show(this, notice.text, QColor::fromRgba(notice.argb), notice.durationMs);
}

void ActiveCallDialog::_buildHeader()
{
    auto *row = new QGridLayout;
    row->setHorizontalSpacing(14);
    row->setVerticalSpacing(10);
    row->setColumnStretch(1, 1);
    _header = row;
    _headerBadge = new QFrame;
    _headerBadge->setObjectName(QStringLiteral("callHeaderBadge"));
    _headerBadge->setFixedSize(56, 56);
    auto *badgeLayout = new QVBoxLayout(_headerBadge);
    badgeLayout->setContentsMargins(0, 0, 0, 0);
    _headerIcon = new IconLabel(Icon::PhoneInTalk, color(white), 28);
    _headerIcon->setObjectName(QStringLiteral("callHeaderIcon"));
    _headerIcon->setAlignment(Qt::AlignCenter);
    badgeLayout->addWidget(_headerIcon);
    row->addWidget(_headerBadge, 0, 0, Qt::AlignTop);

    const LeadModel &lead = _session->lead();
    auto *texts = new QVBoxLayout;
    texts->setSpacing(3);
    _headerTexts = texts;
    auto *stateHolder = new QWidget;
    // The state label and relay tag flow onto separate lines when the header is narrow.
    auto *stateRow = new FlowLayout(stateHolder, 6);
    _callStateLabel = styledLabel(QString(), QStringLiteral("callStateLabel"), QString());
    _relayTagLabel = styledLabel(QString(), QStringLiteral("callRelayTag"),
        QStringLiteral("color: %1; font-size: 12px; font-weight: 600;").arg(css(slate500)));
    stateRow->addWidget(_callStateLabel);
    stateRow->addWidget(_relayTagLabel);
    texts->addWidget(stateHolder);
    // Wrapped labels would give way first when a short window squeezes the card; who is called
    // keeps at least one whole line, and the sections below scroll instead.
    const auto keepOneLine = [texts](QLabel *label) {
        label->ensurePolished();
        label->setMinimumHeight(label->heightForWidth(QWIDGETSIZE_MAX));
        texts->addWidget(label);
    };
    keepOneLine(styledLabel(shown::line(shownvalue::shownLead(lead).fullName()),
        QStringLiteral("callLeadName"),
        QStringLiteral("color: %1; font-size: 20px; font-weight: 800;").arg(css(slate900)), true));
    // A missing or blank company shows "Individual Client".
    const QString company = lead.company().value_or(QString()).trimmed();
    keepOneLine(styledLabel(
        shown::fencedLine({ shownvalue::maskedNumber(lead.phone()),
                              company.isEmpty() ? QStringLiteral("Individual Client") : company },
            QStringLiteral(" • ")),
        QStringLiteral("callLeadLine"),
        QStringLiteral("color: %1; font-size: 13px;").arg(css(slate500)), true));
    auto *chipRow = new QHBoxLayout;
    chipRow->setSpacing(8);
    _timerChip = new Pill(QString(), color(primary));
    _timerChip->setObjectName(QStringLiteral("callTimerChip"));
    chipRow->addWidget(_timerChip);
    chipRow->addStretch();
    texts->addSpacing(4);
    texts->addLayout(chipRow);
    row->addLayout(texts, 0, 1);

    _endCallButton = new BusyButton(QStringLiteral("End Call"));
    _endCallButton->setObjectName(QStringLiteral("endCallButton"));
    _endCallButton->setProperty("role", QStringLiteral("danger"));
    // Not auto-default, so Enter in the dialog never presses it.
    _endCallButton->setAutoDefault(false);
    _endCallButton->setIcon(IconFont::icon(Icon::CallEnd, color(white), 18));
    _endCallButton->setMinimumHeight(40);
    _endCallButton->setLabelShownWhileBusy(true); // "Ending..."
    // Both end buttons, here and in the footer, run the same _endCall.
    connect(_endCallButton, &QPushButton::clicked, this, [this] { _endCall(); });
    row->addWidget(_endCallButton, 0, 2, Qt::AlignTop);
    body()->addLayout(row);
}

void ActiveCallDialog::_buildStatusPanel()
{
    _statusPanel = new QFrame;
    _statusPanel->setObjectName(QStringLiteral("callStatusPanel"));
    auto *row = new QHBoxLayout(_statusPanel);
    row->setContentsMargins(14, 12, 14, 12);
    row->setSpacing(10);
    _statusIcon = new IconLabel(Icon::Refresh, color(sky600), 20);
    _statusIcon->setObjectName(QStringLiteral("callStatusIcon"));
    row->addWidget(_statusIcon, 0, Qt::AlignTop);
    _statusText = new WrappingLabel;
    _statusText->setObjectName(QStringLiteral("callStatusText"));
    row->addWidget(_statusText, 1);
    body()->addWidget(_statusPanel);
}

void ActiveCallDialog::_buildFooter()
{
    auto *divider = new QFrame;
    divider->setProperty("role", QStringLiteral("divider"));
    body()->addWidget(divider);
    auto *row = new QGridLayout;
    row->setHorizontalSpacing(8);
    row->setVerticalSpacing(8);
    row->setColumnStretch(1, 1);
    _footer = row;
    _dismissButton = call_parts::button(QStringLiteral("Cancel / Dismiss"),
        QStringLiteral("dismissButton"), QStringLiteral("text"));
    connect(_dismissButton, &QPushButton::clicked, this, [this] { _dismiss(); });
    row->addWidget(_dismissButton, 0, 0);
    _endCallNowButton = new BusyButton(QStringLiteral("End Call Now"));
    _endCallNowButton->setObjectName(QStringLiteral("endCallNowButton"));
    _endCallNowButton->setProperty("role", QStringLiteral("secondary"));
    _endCallNowButton->setAutoDefault(false);
    _endCallNowButton->setSpinnerColour(color(red600));
    _endCallNowButton->setLabelShownWhileBusy(true); // "Ending Call..."
    connect(_endCallNowButton, &QPushButton::clicked, this, [this] { _endCall(); });
    row->addWidget(_endCallNowButton, 0, 2);
    _saveButton = new BusyButton;
    _saveButton->setObjectName(QStringLiteral("saveOutcomeButton"));
    _saveButton->setProperty("role", QStringLiteral("primary"));
    _saveButton->setAutoDefault(false);
    _saveButton->setMinimumHeight(40);
    // From anywhere in the dialog, the notes field included.
    bindKey(_saveButton, QKeySequence::Save, QStringLiteral("Save the outcome"));
    _saveButton->setToolTip(QStringLiteral("Save the outcome (Ctrl+S)"));
    connect(_saveButton, &QPushButton::clicked, this, [this] { _submitOutcome(); });
    row->addWidget(_saveButton, 0, 3);
    body()->addLayout(row);
}

void ActiveCallDialog::_refresh()
{
    if (!_session)
        return;
    const bool ended = _session->callEnded();
    const bool ending = _session->isEnding();
    // Style sheets are re-applied only when the look changes: each one re-polishes its widget,
    // and this runs on every tick and poll.
    if (_headerBadge->property("ended") != QVariant(ended)) {
        _headerBadge->setProperty("ended", ended);
        const QRgb accent = ended ? red600 : green600;
        _headerBadge->setStyleSheet(
            QStringLiteral("QFrame#callHeaderBadge { background: %1; border-radius: 28px; }")
                .arg(css(accent)));
        _headerIcon->setIcon(ended ? Icon::CallEnd : Icon::PhoneInTalk);
        _callStateLabel->setText(
            ended ? QStringLiteral("CALL ENDED") : QStringLiteral("CALLING NOW"));
        _callStateLabel->setStyleSheet(
            QStringLiteral("color: %1; font-size: 12px; font-weight: 800; letter-spacing: 1px;")
                .arg(css(accent)));
        _relayTagLabel->setText(
            ended ? QStringLiteral("• Disconnected") : QStringLiteral("• Direct Mobile Relay"));
        _timerChip->setColour(color(ended ? slate600 : primary));
    }
    const QString chip = _session->timeLabel() + _session->formattedTime();
    // The chip text changes on every tick, but is set only when it differs.
    if (_timerChip->text() != chip) {
        _timerChip->setText(chip);
        _timerChip->setAccessibleName(chip);
    }

    // Both end buttons hide once the call has ended, and are busy and disabled while it is ending,
    // so they cannot send a second end request.
    _endCallButton->setVisible(!ended);
    _endCallButton->setBusy(ending);
    call_parts::setButtonText(
        _endCallButton, ending ? QStringLiteral("Ending...") : QStringLiteral("End Call"));
    _endCallButton->setEnabled(!ending);
    _endCallNowButton->setVisible(!ended);
    _endCallNowButton->setBusy(ending);
    call_parts::setButtonText(_endCallNowButton,
        ending ? QStringLiteral("Ending Call...") : QStringLiteral("End Call Now"));
    _endCallNowButton->setEnabled(!ending);

    const bool submitting = _session->isSubmitting();
    _saveButton->setBusy(submitting);
    _saveButton->setEnabled(!submitting);
    // "&&" is Qt's escape for a literal ampersand in button text.
    call_parts::setButtonText(_saveButton,
        ended ? QStringLiteral("Save Outcome && Finish")
              : QStringLiteral("Save Outcome && Complete"));

    struct Tone {
        const char *name;
        QRgb fill, border, icon, text;
        Icon glyph;
    };
    static const Tone green { "green", 0xFFECFDF5, 0xFFA7F3D0, 0xFF059669, 0xFF065F46,
        Icon::PhoneInTalk };
    static const Tone blue { "blue", 0xFFF0F9FF, 0xFFBAE6FD, 0xFF0284C7, 0xFF0369A1,
        Icon::Refresh };
    static const Tone red { "red", 0xFFFEF2F2, 0xFFFECACA, 0xFFDC2626, 0xFF991B1B, Icon::Warning };
    const CallSession::Tone sessionTone = _session->statusTone();
    // Any tone other than Green or Red is shown as blue.
    const Tone *tone = sessionTone == CallSession::Tone::Green ? &green
        : sessionTone == CallSession::Tone::Red                ? &red
                                                               : &blue;
    // The tone name kept in a property decides whether styles are reapplied, as with "ended"
    // above.
    if (_statusPanel->property("tone").toString() != QLatin1String(tone->name)) {
        _statusPanel->setProperty("tone", QString::fromLatin1(tone->name));
        _statusPanel->setStyleSheet(QStringLiteral("QFrame#callStatusPanel { background: %1; "
                                                   "border: 1px solid %2; border-radius: 12px; }")
                                        .arg(css(tone->fill), css(tone->border)));
        _statusIcon->setIcon(tone->glyph);
        _statusIcon->setColour(color(tone->icon));
        _statusText->setStyleSheet(
            QStringLiteral("color: %1; font-size: 13px; font-weight: 600;").arg(css(tone->text)));
    }
    const QString text = _session->relayStatusText();
    if (_statusText->text() != text) {
        _statusText->setText(text);
        _statusText->setAccessibleName(text);
    }
}

QCoro::Task<void> ActiveCallDialog::_endCall()
{
    if (!_session)
        co_return;
    co_await _session->endCall();
}

QCoro::Task<void> ActiveCallDialog::_submitOutcome()
{
    // A second press while a save is in flight does nothing.
    if (!_session || _session->isSubmitting())
        co_return;
    const std::optional<CallOutcome> outcome = _outcome->outcome();
    // With no outcome chosen, a warning is shown and the dialog stays open.
    if (!outcome) {
        Toast::show(this, QStringLiteral("Please select an outcome for this call."),
            color(toastAmber), 4000);
        co_return;
    }
    // QPointer tells whether the dialog was deleted during the await; _closed tells whether it was
    // closed.
    QPointer<ActiveCallDialog> self(this);
    const bool saved = co_await _session->submitOutcome(*outcome);
    if (!self || _closed)
        co_return;
    // Only a successful save accepts; a failed one leaves the dialog open for another try.
    if (saved) {
        // Shown in the main window, so it stays once this dialog has closed.
        if (_session->outcomeQueued())
            toastSavedChange(this, true, QString(), toastGreen);
        accept();
    }
}

QCoro::Task<void> ActiveCallDialog::_dismiss()
{
    // _askingToEnd blocks a second question while one is open.
    if (!_session || _askingToEnd)
        co_return;
    QPointer<ActiveCallDialog> self(this);
    // A call that has already ended is dismissed at once; a live one asks first.
    if (!_session->callEnded()) {
        _askingToEnd = true;
        QPointer<EndCallQuestion> question = new EndCallQuestion(this);
        question->open();
        const int answer = co_await DialogFinished(question);
        // The question may already be gone, so it is deleted through the event loop only if it
        // still exists.
        if (question)
            question->deleteLater();
        // If the dialog itself was deleted during the question, none of its members may be
        // touched.
        if (!self)
            co_return;
        _askingToEnd = false;
        // Anything other than an explicit accept keeps the call going.
        if (answer != QDialog::Accepted || _closed || !_session)
            co_return;
        co_await _session->endCall();
        // The dialog may close while the call is ending, and in that case it is not rejected
        // again.
        if (!self || _closed)
            co_return;
    }
    reject();
}

} // namespace tavro
