#include "views/calls/active_call_dialog.h"

#include "core/api/api_service.h"
#include "core/bridge/local_hardware_service.h"
#include "core/bridge/win_native_audio.h"
#include "models/shown_values.h"
#include "views/calls/call_dialog_parts.h"
#include "widgets/busy_button.h"
#include "widgets/card.h"
#include "widgets/flow_layout.h"
#include "widgets/icon_label.h"
#include "widgets/pill.h"
#include "widgets/shown_text.h"
#include "widgets/toast.h"
#include "widgets/wrapping_label.h"

#include <QHBoxLayout>
#include <QJsonValue>
#include <QPlainTextEdit>
#include <QResizeEvent>
#include <QVBoxLayout>
#include <cmath>

namespace tavro {

using namespace theme;
using namespace std::chrono_literals;

namespace {

std::chrono::milliseconds s_talkInterval = 1000ms;
std::chrono::milliseconds s_pollInterval = 800ms;
std::chrono::milliseconds s_recordingPollInterval = 2000ms;

bool isEndedStatus(const QString &status)
{
    return status == QLatin1String("relay_ended")
        || status == QLatin1String("verified_by_device_log");
}

// A count of seconds from the server: a whole, finite, non-negative number, else 0. A string or a
// fraction from a misbehaving server is not a time.
int secondsFrom(const QJsonValue &value)
{
    if (!value.isDouble())
        return 0;
    const double d = value.toDouble();
    if (!std::isfinite(d) || d <= 0 || d > 24.0 * 3600 * 366)
        return 0;
    return int(d);
}

} // namespace

void ActiveCallDialog::setIntervalsForTests(std::chrono::milliseconds talk,
    std::chrono::milliseconds poll, std::chrono::milliseconds recordingPoll)
{
    s_talkInterval = talk.count() > 0 ? talk : 1000ms;
    s_pollInterval = poll.count() > 0 ? poll : 800ms;
    s_recordingPollInterval = recordingPoll.count() > 0 ? recordingPoll : 2000ms;
}

ActiveCallDialog::ActiveCallDialog(
    LeadModel lead, qint64 callAttemptId, std::optional<qint64> queueEntryId, QWidget *opener)
    : OverlayDialog(opener, 640),
      _lead(std::move(lead)),
      _callAttemptId(callAttemptId),
      _queueEntryId(queueEntryId)
{
    setObjectName(QStringLiteral("activeCallDialog"));
    setAccessibleName(QStringLiteral("Active Call"));
    // A live call is never dropped by a stray click beside the card, nor by Escape.
    setDismissOnOutsideClick(false);
    body()->setSpacing(16);

    // Cached lists first, so the form opens with the texts it had last time.
    _scripts = ApiService::instance()->scripts;
    _templates = ApiService::instance()->templates;

    _buildHeader();
    _buildStatusPanel();
    _buildControls();
    _buildOutcomeForm();
    _buildScriptPanel();
    _buildRecordingPanel();
    _buildFooter();
    setFocusProxy(_notesEdit);
    _applyWidth();
    _refresh();

    _talkTimer.setInterval(s_talkInterval);
    connect(&_talkTimer, &QTimer::timeout, this, &ActiveCallDialog::_onTalkTick);
    _talkTimer.start();
    _statusPollTimer.setInterval(s_pollInterval);
    connect(&_statusPollTimer, &QTimer::timeout, this, [this] { _pollStatus(); });
    _recordingPollTimer.setInterval(s_recordingPollInterval);
    connect(&_recordingPollTimer, &QTimer::timeout, this, &ActiveCallDialog::_onRecordingPollTick);

    _pollStatus();
    _statusPollTimer.start();
    _loadScripts();
    _loadTemplates();
}

ActiveCallDialog::~ActiveCallDialog()
{
    _closed = true;
}

void ActiveCallDialog::done(int result)
{
    _closed = true;
    _talkTimer.stop();
    _statusPollTimer.stop();
    _recordingPollTimer.stop();
    OverlayDialog::done(result);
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
    // A narrow card stacks the header: icon, then who is called, then "End Call".
    if (_headerRow)
        _headerRow->setDirection(width < 520 ? QBoxLayout::TopToBottom : QBoxLayout::LeftToRight);
}

// ---- Header and status ------------------------------------------------------------------------

void ActiveCallDialog::_buildHeader()
{
    auto *row = new QHBoxLayout;
    row->setSpacing(14);
    _headerRow = row;
    _headerBadge = new QFrame;
    _headerBadge->setObjectName(QStringLiteral("callHeaderBadge"));
    _headerBadge->setFixedSize(56, 56);
    auto *badgeLayout = new QVBoxLayout(_headerBadge);
    badgeLayout->setContentsMargins(0, 0, 0, 0);
    _headerIcon = new IconLabel(Icon::PhoneInTalk, color(white), 28);
    _headerIcon->setObjectName(QStringLiteral("callHeaderIcon"));
    _headerIcon->setAlignment(Qt::AlignCenter);
    badgeLayout->addWidget(_headerIcon);
    row->addWidget(_headerBadge, 0, Qt::AlignTop);

    auto *texts = new QVBoxLayout;
    texts->setSpacing(3);
    auto *stateHolder = new QWidget;
    auto *stateRow = new FlowLayout(stateHolder, 6);
    _callStateLabel = styledLabel(QString(), QStringLiteral("callStateLabel"), QString());
    _relayTagLabel = styledLabel(QString(), QStringLiteral("callRelayTag"),
        QStringLiteral("color: %1; font-size: 12px; font-weight: 600;").arg(css(slate500)));
    stateRow->addWidget(_callStateLabel);
    stateRow->addWidget(_relayTagLabel);
    texts->addWidget(stateHolder);
    texts->addWidget(styledLabel(shown::line(shownvalue::shownLead(_lead).fullName()),
        QStringLiteral("callLeadName"),
        QStringLiteral("color: %1; font-size: 20px; font-weight: 800;").arg(css(slate900)), true));
    const QString company = _lead.company().value_or(QString()).trimmed();
    texts->addWidget(styledLabel(
        shown::fencedLine({ shownvalue::maskedNumber(_lead.phone()),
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
    row->addLayout(texts, 1);

    _endCallButton = new BusyButton(QStringLiteral("End Call"));
    _endCallButton->setObjectName(QStringLiteral("endCallButton"));
    _endCallButton->setProperty("role", QStringLiteral("danger"));
    _endCallButton->setAutoDefault(false);
    _endCallButton->setIcon(IconFont::icon(Icon::CallEnd, color(white), 18));
    _endCallButton->setMinimumHeight(40);
    _endCallButton->setLabelShownWhileBusy(true); // "Ending..."
    connect(_endCallButton, &QPushButton::clicked, this, [this] { _handleEndCall(); });
    row->addWidget(_endCallButton, 0, Qt::AlignTop);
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
    auto *row = new QHBoxLayout;
    row->setSpacing(8);
    _dismissButton = call_parts::button(QStringLiteral("Cancel / Dismiss"),
        QStringLiteral("dismissButton"), QStringLiteral("text"));
    connect(_dismissButton, &QPushButton::clicked, this, &QDialog::reject);
    row->addWidget(_dismissButton);
    row->addStretch();
    _endCallNowButton = new BusyButton(QStringLiteral("End Call Now"));
    _endCallNowButton->setObjectName(QStringLiteral("endCallNowButton"));
    _endCallNowButton->setProperty("role", QStringLiteral("secondary"));
    _endCallNowButton->setAutoDefault(false);
    _endCallNowButton->setSpinnerColour(color(red600));
    _endCallNowButton->setLabelShownWhileBusy(true); // "Ending Call..."
    connect(_endCallNowButton, &QPushButton::clicked, this, [this] { _handleEndCall(); });
    row->addWidget(_endCallNowButton);
    _saveButton = new BusyButton;
    _saveButton->setObjectName(QStringLiteral("saveOutcomeButton"));
    _saveButton->setProperty("role", QStringLiteral("primary"));
    _saveButton->setAutoDefault(false);
    _saveButton->setMinimumHeight(40);
    connect(_saveButton, &QPushButton::clicked, this, [this] { _submitOutcome(); });
    row->addWidget(_saveButton);
    body()->addLayout(row);
}

QString ActiveCallDialog::formatElapsed(int seconds)
{
    const int s = qMax(0, seconds);
    return QStringLiteral("%1:%2")
        .arg(s / 60, 2, 10, QLatin1Char('0'))
        .arg(s % 60, 2, 10, QLatin1Char('0'));
}

QString ActiveCallDialog::formattedTime() const
{
    return formatElapsed(_elapsedSeconds);
}

QString ActiveCallDialog::timeLabel() const
{
    if (!_callEnded && !isEndedStatus(_verificationStatus))
        return _verificationStatus == QLatin1String("verified_active")
            ? QStringLiteral("Talk Time: ")
            : QStringLiteral("Dialing: ");
    return _elapsedSeconds < 1 ? QStringLiteral("No Answer: ") : QStringLiteral("Real Time: ");
}

QString ActiveCallDialog::relayStatusText() const
{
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

void ActiveCallDialog::_refresh()
{
    _refreshHeader();
    _refreshControls();
    _refreshOutcomeForm();
    _refreshScript();
    _refreshRecording();
    emit stateChanged();
}

void ActiveCallDialog::_refreshHeader()
{
    // Style sheets are re-applied only when the look changes: each one re-polishes its widget,
    // and this runs on every tick and poll.
    if (_headerBadge->property("ended") != QVariant(_callEnded)) {
        _headerBadge->setProperty("ended", _callEnded);
        const QRgb accent = _callEnded ? red600 : green600;
        _headerBadge->setStyleSheet(
            QStringLiteral("QFrame#callHeaderBadge { background: %1; border-radius: 28px; }")
                .arg(css(accent)));
        _headerIcon->setIcon(_callEnded ? Icon::CallEnd : Icon::PhoneInTalk);
        _callStateLabel->setText(
            _callEnded ? QStringLiteral("CALL ENDED") : QStringLiteral("CALLING NOW"));
        _callStateLabel->setStyleSheet(
            QStringLiteral("color: %1; font-size: 12px; font-weight: 800; letter-spacing: 1px;")
                .arg(css(accent)));
        _relayTagLabel->setText(_callEnded ? QStringLiteral("• Disconnected")
                                           : QStringLiteral("• Direct Mobile Relay"));
        _timerChip->setColour(color(_callEnded ? slate600 : primary));
    }
    const QString chip = timeLabel() + formattedTime();
    if (_timerChip->text() != chip) {
        _timerChip->setText(chip);
        _timerChip->setAccessibleName(chip);
    }

    _endCallButton->setVisible(!_callEnded);
    _endCallButton->setBusy(_isEnding);
    call_parts::setButtonText(
        _endCallButton, _isEnding ? QStringLiteral("Ending...") : QStringLiteral("End Call"));
    _endCallButton->setEnabled(!_isEnding);
    _endCallNowButton->setVisible(!_callEnded);
    _endCallNowButton->setBusy(_isEnding);
    call_parts::setButtonText(_endCallNowButton,
        _isEnding ? QStringLiteral("Ending Call...") : QStringLiteral("End Call Now"));
    _endCallNowButton->setEnabled(!_isEnding);

    // Panel colours: green once the phone has the call, blue for the first eight seconds, red
    // while the phone app still has not taken the command.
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
    const Tone *tone = &blue;
    if (_verificationStatus == QLatin1String("relay_dialing")
        || _verificationStatus == QLatin1String("verified_active"))
        tone = &green;
    else if (_elapsedSeconds < 9)
        tone = &blue;
    else if (_verificationStatus == QLatin1String("pending_relay"))
        tone = &red;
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
    const QString text = relayStatusText();
    if (_statusText->text() != text) {
        _statusText->setText(text);
        _statusText->setAccessibleName(text);
    }
}

// ---- Progress ----------------------------------------------------------------------------------

void ActiveCallDialog::_onTalkTick()
{
    if (!_stillShown() || _callEnded)
        return;
    ++_elapsedSeconds;
    _refresh();
}

QCoro::Task<void> ActiveCallDialog::_pollStatus()
{
    QPointer<ActiveCallDialog> self(this);
    // Polls are not serialised: each answer is applied when it arrives.
    const std::optional<QJsonObject> status
        = co_await ApiService::instance()->checkCallStatus(_callAttemptId);
    if (!self || !_stillShown() || !status)
        co_return;
    _applyStatus(*status);
}

void ActiveCallDialog::_applyStatus(const QJsonObject &status)
{
    const QJsonValue statusValue = status.value(QStringLiteral("verification_status"));
    const QString verification = statusValue.isString() && !statusValue.toString().isEmpty()
        ? statusValue.toString()
        : QStringLiteral("pending_relay");
    const int talkSeconds = secondsFrom(status.value(QStringLiteral("talk_seconds")));
    const int verifiedSeconds
        = secondsFrom(status.value(QStringLiteral("verified_duration_seconds")));
    const bool wasEnded = _callEnded;

    _verificationStatus = verification;
    if (verification == QLatin1String("verified_active") && talkSeconds > 0) {
        if (!_callEnded)
            _elapsedSeconds = talkSeconds;
    } else if (isEndedStatus(verification)) {
        _callEnded = true;
        _talkTimer.stop();
        if (verifiedSeconds > 0)
            _elapsedSeconds = verifiedSeconds;
    }
    const QJsonValue hasRecording = status.value(QStringLiteral("has_recording"));
    if (hasRecording.isBool() && hasRecording.toBool() && !_recordingUploaded) {
        _recordingUploaded = true;
        _recordingLabel = QStringLiteral("Uploaded by Mobile Companion App");
        _recordingPollTimer.stop();
    }
    _refresh();
    if (!wasEnded && isEndedStatus(verification))
        _checkAutoPullUsbRecording();
}

QCoro::Task<void> ActiveCallDialog::_handleEndCall()
{
    if (_callEnded || _isEnding)
        co_return;
    QPointer<ActiveCallDialog> self(this);
    _isEnding = true;
    _talkTimer.stop();
    _refresh();
    ApiService *api = ApiService::instance();
    QCoro::Task<bool> serverEnd = api->endCall(_callAttemptId, _elapsedSeconds);
    WinNativeAudio::dropCall();
    co_await LocalHardwareService::instance().endHardwareCall();
    co_await std::move(serverEnd);
    if (!self)
        co_return;
    if (!_stillShown()) {
        _isEnding = false;
        emit endSequenceFinished();
        co_return;
    }
    _isEnding = false;
    _callEnded = true;
    _verificationStatus = QStringLiteral("relay_ended");
    _refresh();
    emit endSequenceFinished();
    Toast::show(this, QStringLiteral("🔴 Call terminated. Please record call outcome below."),
        color(toastRed), 2000);
    _checkAutoPullUsbRecording();
}

QCoro::Task<void> ActiveCallDialog::_loadScripts()
{
    QPointer<ActiveCallDialog> self(this);
    const QList<QJsonObject> scripts = co_await ApiService::instance()->fetchCallScripts();
    if (!self || !_stillShown() || scripts.isEmpty())
        co_return;
    _scripts = scripts;
    _refresh();
}

QCoro::Task<void> ActiveCallDialog::_loadTemplates()
{
    QPointer<ActiveCallDialog> self(this);
    const QList<QJsonObject> templates = co_await ApiService::instance()->fetchMessageTemplates();
    if (!self || !_stillShown() || templates.isEmpty())
        co_return;
    _templates = templates;
    _refresh();
}

} // namespace tavro
