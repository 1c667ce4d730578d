#pragma once

#include "core/bridge/local_hardware_device.h"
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
// Accepted after answering (the call owner opens the call's dialog), rejected after
// declining or replying. It pops up on its own, so it never starts with focus on "ANSWER".
class IncomingCallDialog : public OverlayDialog {
    Q_OBJECT
public:
    explicit IncomingCallDialog(IncomingCallEvent event, QWidget *opener = nullptr);
    ~IncomingCallDialog() override;

    static const QStringList &quickReplies();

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
