#pragma once

#include "widgets/overlay_dialog.h"

#include <QJsonObject>
#include <QList>
#include <optional>
#include <qcorotask.h>

class QComboBox;
class QPlainTextEdit;
class QPushButton;

namespace tavro {

class ChoiceChip;

// A quick SMS, WhatsApp Business message or file push to a number that is not a lead. It only
// collects what to send; "Trigger on Phone" accepts it when there is something to send.
class QuickMessageDialog : public OverlayDialog {
    Q_OBJECT
public:
    QuickMessageDialog(const QString &recipientName, const QString &number,
        QList<QJsonObject> templates, QWidget *opener);

    QString channel() const { return _channel; }
    QString message() const;
    std::optional<QString> attachmentPath() const { return _attachment; }

    QList<ChoiceChip *> channelChips() const { return _chips; }
    QComboBox *templateBox() const { return _templateBox; }
    QPlainTextEdit *messageEdit() const { return _message; }
    QPushButton *attachButton() const { return _attach; }
    QPushButton *removeAttachmentButton() const { return _removeAttachment; }
    QPushButton *triggerButton() const { return _trigger; }

    void setChannel(const QString &channel);
    // The file name shown on the attachment button: the part after the last slash or backslash.
    static QString fileNameOf(const QString &path);

private:
    QCoro::Task<void> _pickAttachment();
    void _trySend();
    void _redraw();

    QString _channel = QStringLiteral("sms");
    std::optional<QString> _attachment;
    QList<QJsonObject> _templates;
    QList<ChoiceChip *> _chips;
    QComboBox *_templateBox = nullptr;
    QPlainTextEdit *_message;
    QPushButton *_attach, *_removeAttachment, *_trigger;
};

} // namespace tavro
