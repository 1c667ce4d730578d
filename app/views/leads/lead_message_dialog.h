#pragma once

#include "models/lead_model.h"
#include "widgets/overlay_dialog.h"

#include <QJsonObject>
#include <optional>
#include <qcorotask.h>

class QComboBox;
class QLabel;
class QPlainTextEdit;
class QPushButton;
class QToolButton;

namespace tavro {

// Sends one lead an SMS, a WhatsApp Business message or a file through the agent's phone. The
// dialog gathers the text and the attachment and finishes with the chosen send; the screen that
// opened it does the sending, since the dialog is gone by the time the answer comes.
class LeadMessageDialog : public OverlayDialog {
    Q_OBJECT
public:
    enum Send { SendSms = 10, SendWhatsApp, PushFile };

    LeadMessageDialog(LeadModel lead, QList<QJsonObject> templates, QWidget *opener);

    QString messageText() const;
    std::optional<QString> attachedPath() const { return _attachedPath; }
    void setAttachedPath(std::optional<QString> path);

    QComboBox *templateBox() const { return _templates; } // null without templates
    QPlainTextEdit *messageEdit() const { return _message; }
    QPushButton *attachButton() const { return _attach; }
    QToolButton *removeAttachmentButton() const { return _removeAttachment; }
    QPushButton *cancelButton() const { return _cancel; }
    QPushButton *pushFileButton() const { return _pushFile; }
    QPushButton *whatsAppButton() const { return _whatsApp; }
    QPushButton *smsButton() const { return _sms; }

private:
    QCoro::Task<void> _pickAttachment();
    void _chooseTemplate(int index);
    void _sendSms();

    LeadModel _lead;
    QList<QJsonObject> _templateList;
    std::optional<QString> _attachedPath;
    QComboBox *_templates = nullptr;
    QPlainTextEdit *_message;
    QPushButton *_attach;
    QToolButton *_removeAttachment;
    QPushButton *_cancel, *_pushFile, *_whatsApp, *_sms;
};

} // namespace tavro
