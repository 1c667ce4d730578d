/*
 * Shows a call ringing on the phone as an overlay with a pulsing badge, caller name, masked
 * number, optional detail, a hidden panel of canned SMS replies, and decline and answer buttons.
 * Each action runs a coroutine that first sets _isProcessing, and _refresh turns that into
 * disabled controls, so a second tap cannot start a second action. Answering hands the event to
 * CallOwner, which accepts this dialog through beforeDialog. Declining and replying end the call
 * through LocalHardwareService and then reject. done and the destructor set _closed, so a
 * coroutine that resumes after closing does nothing more.
 */
#include "views/calls/incoming_call_dialog.h"

#include "core/bridge/local_hardware_service.h"
#include "core/calls/call_owner.h"
#include "views/calls/call_dialog_parts.h"
#include "views/navigation/navigator.h"
#include "widgets/icon_font.h"
#include "widgets/icon_label.h"
#include "widgets/icon_tool_button.h"
#include "widgets/pill.h"
#include "widgets/tab_chain.h"
#include "widgets/toast.h"

#include <QEasingCurve>
#include <QHBoxLayout>
#include <QPainter>
#include <QToolButton>
#include <QVBoxLayout>
#include <QVariantAnimation>

namespace tavro {

using namespace theme;

// The green call badge whose size follows the pulse.
class IncomingCallPulse : public QWidget {
public:
    IncomingCallPulse() { setFixedSize(110, 110); }
    void setScale(qreal scale)
    {
        _scale = scale;
        // update schedules a repaint, so each animation step redraws the badge at the new scale.
        update();
    }
    qreal scale() const { return _scale; }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QPointF centre = QRectF(rect()).center();
        // Circle, halo and glyph all scale together. At 0.92 the circle radius is 36.8 and the
        // halo 46.0; at 1.15 they are 46 and 57.5, all centred in the fixed 110-pixel square.
        const qreal radius = 40 * _scale;
        painter.setPen(Qt::NoPen);
        QColor halo = color(green500);
        halo.setAlpha(50);
        painter.setBrush(halo);
        painter.drawEllipse(centre, radius + 10 * _scale, radius + 10 * _scale);
        painter.setBrush(color(green600));
        painter.drawEllipse(centre, radius, radius);
        painter.setPen(color(white));
        // The glyph size follows the scale too: int(36 × 0.92) = 33 and int(36 × 1.15) = 41.
        painter.setFont(IconFont::font(int(36 * _scale)));
        painter.drawText(QRectF(centre.x() - radius, centre.y() - radius, radius * 2, radius * 2),
            Qt::AlignCenter, IconFont::glyph(Icon::PhoneInTalk));
    }

private:
    qreal _scale = 1.0;
};

const QStringList &IncomingCallDialog::quickReplies()
{
    // Built once and shared. The position of each reply in this list gives its button the object
    // name quickReply0 to quickReply3.
    static const QStringList replies = {
        QStringLiteral("🚗 Driving right now. I will call you back shortly."),
        QStringLiteral("💼 Currently in a client meeting. Please text me."),
        QStringLiteral("📱 Received your call. Please send details on WhatsApp."),
        QStringLiteral("⏱️ Can I call you back in 15 minutes?"),
    };
    return replies;
}

IncomingCallDialog::IncomingCallDialog(IncomingCallEvent event, QWidget *opener)
    : OverlayDialog(opener, 520), _event(std::move(event))
{
    setObjectName(QStringLiteral("incomingCallDialog"));
    setAccessibleName(QStringLiteral("Incoming Call"));
    // A click outside the dialog does not close it, so it ends only through one of its own
    // actions.
    setDismissOnOutsideClick(false);
    QVBoxLayout *body = this->body();
    body->setSpacing(12);

    auto *header = new QHBoxLayout;
    header->setSpacing(8);
    auto *car = new IconLabel(Icon::Car, color(primary), 22);
    car->setObjectName(QStringLiteral("incomingCarIcon"));
    header->addWidget(car);
    header->addWidget(
        styledLabel(QStringLiteral("CAR ANDROID • INCOMING CALL"), QStringLiteral("incomingTitle"),
            QStringLiteral("color: %1; font-size: 12px; font-weight: 800; "
                           "letter-spacing: 1px;")
                .arg(css(slate700))),
        1);
    auto *sim = new Pill(_event.simLabel, color(primary));
    sim->setObjectName(QStringLiteral("incomingSimChip"));
    sim->setAccessibleName(_event.simLabel);
    // The SIM chip is hidden when the event carries no SIM label.
    sim->setVisible(!_event.simLabel.isEmpty());
    header->addWidget(sim);
    body->addLayout(header);

    _pulse = new IncomingCallPulse;
    _pulse->setObjectName(QStringLiteral("incomingPulse"));
    _pulse->setAccessibleName(QStringLiteral("Incoming call"));
    body->addWidget(_pulse, 0, Qt::AlignHCenter);
    // Not in test mode: pictures and timings stay steady there.
    if (!LocalHardwareService::instance().isTestMode()) {
        _pulseAnimation = new QVariantAnimation(this);
        _pulseAnimation->setObjectName(QStringLiteral("incomingPulseAnimation"));
        // The scale runs from 0.92 up to 1.15 at the midpoint and back to 0.92 over 2400 ms with
        // sine easing. A loop count of -1 repeats it until it is stopped.
        _pulseAnimation->setStartValue(0.92);
        _pulseAnimation->setKeyValueAt(0.5, 1.15);
        _pulseAnimation->setEndValue(0.92);
        _pulseAnimation->setDuration(2400);
        _pulseAnimation->setEasingCurve(QEasingCurve::InOutSine);
        _pulseAnimation->setLoopCount(-1);
        connect(_pulseAnimation, &QVariantAnimation::valueChanged, this,
            [this](const QVariant &value) { _pulse->setScale(value.toReal()); });
        _pulseAnimation->start();
    }

    auto centred = [](QLabel *label) {
        label->setAlignment(Qt::AlignHCenter);
        return label;
    };
    body->addWidget(centred(styledLabel(_event.callerName, QStringLiteral("incomingCallerName"),
        QStringLiteral("color: %1; font-size: 26px; font-weight: 800;").arg(css(slate900)), true)));
    // Only the masked number is displayed; the raw number stays in _event for the SMS reply.
    body->addWidget(centred(styledLabel(LeadModel::maskNumber(_event.phoneNumber),
        QStringLiteral("incomingPhone"),
        QStringLiteral("color: %1; font-size: 16px; font-weight: 600;").arg(css(slate600)), true)));
    if (!_event.callerDetail.isEmpty())
        body->addWidget(centred(styledLabel(_event.callerDetail, QStringLiteral("incomingDetail"),
            QStringLiteral("color: %1; font-size: 13px;").arg(css(slate500)), true)));
    auto *audio = new Pill(
        QStringLiteral("Hands-Free PC / Car Stereo Audio & Mic Active"), color(green600));
    audio->setObjectName(QStringLiteral("incomingAudioChip"));
    audio->setAccessibleName(audio->text());
    body->addWidget(audio, 0, Qt::AlignHCenter);

    _repliesPanel = call_parts::panel(QStringLiteral("quickRepliesPanel"), slate50, slate200);
    auto *replies = new QVBoxLayout(_repliesPanel);
    replies->setContentsMargins(14, 10, 14, 14);
    replies->setSpacing(6);
    auto *repliesHeader = new QHBoxLayout;
    repliesHeader->addWidget(
        styledLabel(QStringLiteral("SEND INSTANT AUTO-REPLY SMS"),
            QStringLiteral("quickRepliesTitle"),
            QStringLiteral("color: %1; font-size: 11px; font-weight: 800;").arg(css(slate600))),
        1);
    auto *close = new QToolButton;
    close->setObjectName(QStringLiteral("quickRepliesClose"));
    close->setProperty("role", QStringLiteral("icon"));
    close->setToolTip(QStringLiteral("Close"));
    close->setAccessibleName(QStringLiteral("Close"));
    close->setIcon(IconFont::icon(Icon::Close, color(slate500), 16));
    close->setFocusPolicy(Qt::StrongFocus);
    connect(close, &QToolButton::clicked, this, [this] {
        _showQuickReplies = false;
        _refresh();
    });
    repliesHeader->addWidget(close);
    replies->addLayout(repliesHeader);
    QList<QWidget *> chain;
    for (int i = 0; i < quickReplies().size(); ++i) {
        const QString text = quickReplies().at(i);
        QPushButton *b = call_parts::button(
            text, QStringLiteral("quickReply%1").arg(i), QStringLiteral("secondary"));
        // A single '&' in button text marks a keyboard shortcut in Qt, so it is doubled to show
        // literally. The object name and the sent SMS keep the raw text.
        b->setText(QString(text).replace(QLatin1Char('&'), QStringLiteral("&&")));
        b->setStyleSheet(QStringLiteral("text-align: left; padding: 6px 10px; font-size: 12px;"));
        // text is captured by value, so each button sends its own reply.
        connect(b, &QPushButton::clicked, this, [this, text] { _handleSendQuickSms(text); });
        replies->addWidget(b);
        chain << b;
    }
    body->addWidget(_repliesPanel);

    auto *actions = new QHBoxLayout;
    actions->setSpacing(12);
    _declineButton = call_parts::button(
        QStringLiteral("DECLINE"), QStringLiteral("declineButton"), QStringLiteral("danger"));
    _declineButton->setIcon(IconFont::icon(Icon::CallEnd, color(white), 18));
    _declineButton->setMinimumHeight(46);
    connect(_declineButton, &QPushButton::clicked, this, [this] { _handleDecline(); });
    _replyToggle = iconToolButton(Icon::Message, color(primary), 22,
        QStringLiteral("Quick SMS Response"), QStringLiteral("quickReplyToggle"));
    _replyToggle->setMinimumSize(46, 46);
    connect(_replyToggle, &QToolButton::clicked, this, [this] {
        _showQuickReplies = !_showQuickReplies;
        _refresh();
    });
    _answerButton = call_parts::button(
        QStringLiteral("ANSWER"), QStringLiteral("answerButton"), QStringLiteral("success"));
    _answerButton->setIcon(IconFont::icon(Icon::Phone, color(white), 18));
    _answerButton->setMinimumHeight(46);
    connect(_answerButton, &QPushButton::clicked, this, [this] { _handleAccept(); });
    actions->addWidget(_declineButton, 1);
    actions->addWidget(_replyToggle);
    actions->addWidget(_answerButton, 1);
    body->addSpacing(4);
    body->addLayout(actions);

    // Focus moves from the reply toggle to the panel's close button, through every reply in order,
    // and then on to decline and answer.
    QWidget::setTabOrder(_replyToggle, close);
    QWidget *previous = close;
    for (QWidget *w : chain) {
        QWidget::setTabOrder(previous, w);
        previous = w;
    }
    setTabChain({ previous, _declineButton, _answerButton });
    // A dialog that pops up by itself starts on the harmless reply toggle, never on "ANSWER".
    setFocusProxy(_replyToggle);
    _refresh();
}

IncomingCallDialog::~IncomingCallDialog()
{
    // Set here as well as in done, so every way out of the dialog leaves _closed true.
    _closed = true;
}

void IncomingCallDialog::done(int result)
{
    _closed = true;
    // The animation exists only outside test mode, hence the null check. Stopping it ends its
    // endless loop before the dialog closes.
    if (_pulseAnimation)
        _pulseAnimation->stop();
    OverlayDialog::done(result);
}

void IncomingCallDialog::_refresh()
{
    _repliesPanel->setVisible(_showQuickReplies);
    // While processing, both call buttons and the whole reply panel are disabled, but the reply
    // toggle stays enabled.
    _declineButton->setEnabled(!_isProcessing);
    _answerButton->setEnabled(!_isProcessing);
    _repliesPanel->setEnabled(!_isProcessing);
}

QCoro::Task<void> IncomingCallDialog::_handleAccept()
{
    if (_isProcessing)
        co_return;
    _isProcessing = true;
    _refresh();
    QPointer<IncomingCallDialog> self(this);
    // The navigator outlives this dialog, which closes just before the call dialog opens.
    QPointer<Navigator> navigator = Navigator::of(this);
    CallRequest request = CallRequest::answering(_event);
    // CallOwner runs beforeDialog before opening the call's dialog, so this dialog is accepted
    // first. The QPointer copy makes the callback do nothing if the dialog is already gone.
    request.beforeDialog = [self] {
        if (self)
            self->accept();
    };
    const CallResult result = co_await CallOwner::instance()->startCall(request, navigator);
    // Returns if the dialog was destroyed or closed, including through beforeDialog, or if
    // startCall reports the call finished. Only the remaining case re-enables the buttons.
    if (!self || _closed || result.finished())
        co_return;
    // Another call is live: this one still rings, and the agent can still decline or reply.
    _isProcessing = false;
    _refresh();
}

QCoro::Task<void> IncomingCallDialog::_handleDecline()
{
    if (_isProcessing)
        co_return;
    _isProcessing = true;
    _refresh();
    QPointer<IncomingCallDialog> self(this);
    co_await LocalHardwareService::instance().endHardwareCall();
    if (!self || _closed)
        co_return;
    // The toast's parent is taken before reject, so the toast appears on the window behind the
    // closing dialog; a dialog without a parent uses itself.
    QWidget *window = parentWidget() ? parentWidget() : this;
    reject();
    Toast::show(
        window, QStringLiteral("Call declined on physical phone."), color(toastSlate), 2000);
}

QCoro::Task<void> IncomingCallDialog::_handleSendQuickSms(QString text)
{
    if (_isProcessing)
        co_return;
    _isProcessing = true;
    _refresh();
    QPointer<IncomingCallDialog> self(this);
    LocalHardwareService &bridge = LocalHardwareService::instance();
    // The reply goes first, then the ringing call is rejected.
    co_await bridge.sendQuickSms(text, _event.phoneNumber);
    co_await bridge.endHardwareCall();
    if (!self || _closed)
        co_return;
    QWidget *window = parentWidget() ? parentWidget() : this;
    reject();
    Toast::show(
        window, QStringLiteral("Auto-reply sent: \"%1\"").arg(text), color(toastGreen), 3000);
}

} // namespace tavro
