#pragma once

#include "core/bridge/local_hardware_device.h"
#include "models/lead_model.h"
#include "widgets/overlay_dialog.h"

#include <QPointer>
#include <qcorotask.h>

class QLabel;
class QPushButton;
class QToolButton;
class QVariantAnimation;

namespace tavro {

class IncomingCallPulse;

// Announces a call ringing on the agent's phone: answer, decline or decline with a text reply.
// Accepted after answering (the active call dialog follows through the navigator), rejected after
// declining or replying. It pops up on its own, so it never starts with focus on "ANSWER".
class IncomingCallDialog : public OverlayDialog {
    Q_OBJECT
public:
    explicit IncomingCallDialog(IncomingCallEvent event, QWidget *opener = nullptr);
    ~IncomingCallDialog() override;

    const IncomingCallEvent &incomingEvent() const { return _event; }
    bool isProcessing() const { return _isProcessing; }
    bool quickRepliesShown() const { return _showQuickReplies; }
    // The pulse runs only outside test mode.
    bool isPulsing() const;
    static const QStringList &quickReplies();
    // The lead the active call dialog gets for an answered call.
    static LeadModel leadFor(const IncomingCallEvent &event);

public slots:
    void done(int result) override;

private:
    void _refresh();
    QCoro::Task<void> _handleAccept();
    QCoro::Task<void> _handleDecline();
    QCoro::Task<void> _handleSendQuickSms(QString text);

    IncomingCallEvent _event;
    bool _showQuickReplies = false;
    bool _isProcessing = false;
    bool _closed = false;
    IncomingCallPulse *_pulse = nullptr;
    QVariantAnimation *_pulseAnimation = nullptr;
    QWidget *_repliesPanel = nullptr;
    QPushButton *_declineButton = nullptr;
    QToolButton *_replyToggle = nullptr;
    QPushButton *_answerButton = nullptr;
};

} // namespace tavro
