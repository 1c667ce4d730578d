#pragma once

#include "widgets/overlay_dialog.h"

#include <QString>
#include <optional>
#include <qcorotask.h>

class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QToolButton;

namespace tavro {

// Starts a conversation with any number: an SMS, a WhatsApp Business message or a file pushed to
// the phone. It only gathers the request; the messages screen sends it once the dialog has closed.
class NewMessageDialog : public OverlayDialog {
    Q_OBJECT
public:
    struct Request {
        QString channel; // "sms", "whatsapp_business" or "file"
        QString name;
        QString message;
        QString phone;
        std::optional<QString> attachmentPath;
    };

    explicit NewMessageDialog(QWidget *opener);

    // The request of the action that closed the dialog; empty after "Cancel" or a dismissal.
    std::optional<Request> request() const { return _request; }

    QLineEdit *phoneField() const { return _phone; }
    QLineEdit *nameField() const { return _name; }
    QPlainTextEdit *messageField() const { return _message; }
    QPushButton *attachButton() const { return _attach; }
    QToolButton *removeAttachmentButton() const { return _removeAttachment; }
    QPushButton *pushFileButton() const { return _pushFile; }
    QPushButton *whatsAppButton() const { return _whatsApp; }
    QPushButton *smsButton() const { return _sms; }
    QPushButton *cancelButton() const { return _cancel; }

private:
    QCoro::Task<void> _pickAttachment();
    void _showAttachment();
    void _finish(const QString &channel);

    std::optional<QString> _attachmentPath;
    std::optional<Request> _request;
    QLineEdit *_phone;
    QLineEdit *_name;
    QPlainTextEdit *_message;
    QPushButton *_attach;
    QToolButton *_removeAttachment;
    QPushButton *_cancel;
    QPushButton *_pushFile;
    QPushButton *_whatsApp;
    QPushButton *_sms;
};

// The part of a path after its last slash or backslash.
QString attachmentFileName(const QString &path);

} // namespace tavro
