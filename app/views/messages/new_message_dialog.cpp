/*
 * Builds the new-message form and turns a click on one of its three send buttons into a Request
 * that the opener reads once the dialog has closed. The constructor lays out the phone, name and
 * message fields, an attachment row and a two-row grid of actions, then wires each send button to
 * _finish with its channel string. _attachmentPath is the state that the attachment row, the
 * file-push button and the request all share. _pickAttachment and the remove button change it, and
 * _showAttachment must run after each change to keep the button text and visibility in step.
 * _finish stores the request and accepts only when the chosen channel's required fields are
 * filled.
 */
#include "views/messages/new_message_dialog.h"

#include "core/bridge/local_hardware_service.h"
#include "widgets/message_send_button.h"
#include "widgets/icon_label.h"
#include "widgets/tab_chain.h"
#include "widgets/theme.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace tavro {

// Cuts at whichever separator comes last, so mixed paths work: in "C:\docs/a.pdf" the backslash is
// at 2 and the slash at 7, so cut is 7 and "a.pdf" is returned. With no separator both indexes are
// -1, cut + 1 is 0 and the whole path comes back.
QString attachmentFileName(const QString &path)
{
    const qsizetype cut
        = qMax(path.lastIndexOf(QLatin1Char('\\')), path.lastIndexOf(QLatin1Char('/')));
    return path.mid(cut + 1);
}

namespace {

QLabel *caption(const QString &text)
{
    // The label has no parent here; adding it to the body layout gives it one.
    auto *label = new QLabel(text);
    label->setProperty("role", QStringLiteral("fieldCaption"));
    return label;
}

} // namespace

// Every child widget is created in the initializer list, so all members are non-null before any
// connection below captures them.
NewMessageDialog::NewMessageDialog(QWidget *opener)
    : OverlayDialog(opener, 460),
      _phone(new QLineEdit),
      _name(new QLineEdit),
      _message(new QPlainTextEdit),
      _attach(new QPushButton),
      _removeAttachment(new QToolButton),
      _cancel(new QPushButton(QStringLiteral("Cancel"))),
      _pushFile(messageSendButton(QStringLiteral("Push File (Phone)"),
          QStringLiteral("newMessagePushFileButton"), theme::amber600)),
      _whatsApp(messageSendButton(QStringLiteral("WhatsApp Biz (Phone)"),
          QStringLiteral("newMessageWhatsAppButton"), theme::green600)),
      _sms(messageSendButton(
          QStringLiteral("Send SMS (Phone)"), QStringLiteral("newMessageSmsButton"), theme::sky600))
{
    setObjectName(QStringLiteral("newMessageDialog"));
    const QString titleText = QStringLiteral("Trigger SMS / WA / File on Phone");
    setAccessibleName(titleText);
    QVBoxLayout *body = this->body();
    body->setSpacing(6);

    auto *header = new QHBoxLayout;
    header->setSpacing(10);
    header->addWidget(new IconLabel(Icon::Message, theme::color(theme::sky600), 24));
    auto *title = new QLabel(titleText);
    title->setObjectName(QStringLiteral("newMessageTitle"));
    title->setProperty("role", QStringLiteral("heading"));
    header->addWidget(title, 1);
    body->addLayout(header);
    body->addSpacing(4);

    const QString phoneCaption
        = QStringLiteral("Recipient Phone (+44... / optional for File Push)");
    body->addWidget(caption(phoneCaption));
    _phone->setObjectName(QStringLiteral("newMessagePhoneField"));
    _phone->setAccessibleName(phoneCaption);
    _phone->setMinimumHeight(36);
    body->addWidget(_phone);

    const QString nameCaption = QStringLiteral("Contact Name (Optional)");
    body->addWidget(caption(nameCaption));
    _name->setObjectName(QStringLiteral("newMessageNameField"));
    _name->setAccessibleName(nameCaption);
    _name->setMinimumHeight(36);
    body->addWidget(_name);

    const QString messageCaption = QStringLiteral("Message / File Caption");
    body->addWidget(caption(messageCaption));
    _message->setObjectName(QStringLiteral("newMessageTextField"));
    _message->setAccessibleName(messageCaption);
    // Tab moves focus instead of typing a tab character, so the tab chain set at the end also runs
    // through this field.
    _message->setTabChangesFocus(true);
    // Room for three lines of text plus 18 pixels; for example, a line spacing of 17 pixels gives
    // a height of 69.
    _message->setFixedHeight(_message->fontMetrics().lineSpacing() * 3 + 18);
    body->addWidget(_message);

    auto *attachRow = new QHBoxLayout;
    attachRow->setSpacing(6);
    _attach->setObjectName(QStringLiteral("newMessageAttachButton"));
    _attach->setStyleSheet(
        QStringLiteral("QPushButton { background: white; color: %1; border: 1px solid %2;"
                       " border-radius: 10px; padding: 8px 12px; font-weight: 600; }"
                       "QPushButton:focus { border: 2px solid %3; }")
            .arg(theme::css(theme::slate700), theme::css(theme::slate300),
                theme::css(theme::primary)));
    _attach->setIcon(IconFont::icon(Icon::AttachFile, theme::color(theme::slate600), 18));
    // Keeps this button from becoming the dialog's default when it has focus, so Return does not
    // open the file picker.
    _attach->setAutoDefault(false);
    _attach->setCursor(Qt::PointingHandCursor);
    _attach->setMinimumHeight(40);
    // The returned task is not awaited; the coroutine goes on after the lambda returns and checks
    // for itself that the dialog still exists.
    connect(_attach, &QPushButton::clicked, this, [this] { _pickAttachment(); });
    attachRow->addWidget(_attach, 1);
    _removeAttachment->setObjectName(QStringLiteral("newMessageRemoveAttachmentButton"));
    _removeAttachment->setProperty("role", QStringLiteral("icon"));
    _removeAttachment->setToolTip(QStringLiteral("Remove attachment"));
    _removeAttachment->setAccessibleName(QStringLiteral("Remove attachment"));
    _removeAttachment->setIcon(IconFont::icon(Icon::Close, theme::color(theme::slate600), 18));
    connect(_removeAttachment, &QToolButton::clicked, this, [this] {
        // Clearing the path also hides the file-push button through _showAttachment, since that
        // channel needs a file.
        _attachmentPath.reset();
        _showAttachment();
    });
    attachRow->addWidget(_removeAttachment);
    body->addLayout(attachRow);

    // Two rows: four buttons with these labels do not fit side by side in the card.
    auto *actions = new QGridLayout;
    actions->setHorizontalSpacing(8);
    actions->setVerticalSpacing(8);
    _cancel->setObjectName(QStringLiteral("newMessageCancelButton"));
    _cancel->setProperty("role", QStringLiteral("text"));
    _cancel->setAutoDefault(false);
    _cancel->setMinimumHeight(38);
    // A rejection leaves _request empty, which is how the opener tells a cancel from a send.
    connect(_cancel, &QPushButton::clicked, this, &QDialog::reject);
    actions->addWidget(_cancel, 0, 0);
    actions->addWidget(_pushFile, 0, 1);
    actions->addWidget(_whatsApp, 1, 0);
    actions->addWidget(_sms, 1, 1);
    actions->setColumnStretch(0, 1);
    actions->setColumnStretch(1, 1);
    connect(_pushFile, &QPushButton::clicked, this, [this] { _finish(QStringLiteral("file")); });
    connect(_whatsApp, &QPushButton::clicked, this,
        [this] { _finish(QStringLiteral("whatsapp_business")); });
    connect(_sms, &QPushButton::clicked, this, [this] { _finish(QStringLiteral("sms")); });
    body->addSpacing(6);
    body->addLayout(actions);
    setTabChain({ _phone, _name, _message, _attach, _removeAttachment, _cancel, _pushFile,
        _whatsApp, _sms });
    // Focusing the dialog puts the cursor in the phone field.
    setFocusProxy(_phone);
    // Runs once at construction so the form opens with the placeholder text and with the remove
    // and push-file buttons hidden.
    _showAttachment();
}

void NewMessageDialog::_showAttachment()
{
    const QString text = _attachmentPath ? attachmentFileName(*_attachmentPath)
                                         : QStringLiteral("Attach File (PDF/Doc/Image)");
    _attach->setText(text);
    _attach->setAccessibleName(text);
    _removeAttachment->setVisible(_attachmentPath.has_value());
    // File push is offered only while a file is attached; _finish also refuses the "file" channel
    // without one.
    _pushFile->setVisible(_attachmentPath.has_value());
}

QCoro::Task<void> NewMessageDialog::_pickAttachment()
{
    // The dialog may be closed and deleted while the picker is open; the QPointer is then null and
    // the coroutine returns without touching members. An empty result, such as a cancelled picker,
    // keeps the current attachment.
    QPointer<NewMessageDialog> self(this);
    const std::optional<QString> path = co_await LocalHardwareService::instance().pickTriggerFile();
    if (!self || !path)
        co_return;
    _attachmentPath = path;
    _showAttachment();
}

void NewMessageDialog::_finish(const QString &channel)
{
    Request request;
    request.channel = channel;
    request.phone = _phone->text().trimmed();
    request.message = _message->toPlainText().trimmed();
    const QString name = _name->text().trimmed();
    // A blank name falls back to the phone: name "" with phone "+44 7700" gives the name "+44
    // 7700".
    request.name = name.isEmpty() ? request.phone : name;
    request.attachmentPath = _attachmentPath;
    // SMS needs both a phone and text, and it never carries a file: a picked attachment is dropped
    // from the request.
    if (channel == QLatin1String("sms")) {
        // Returning without accept leaves the dialog open, with nothing shown, so the missing
        // field can be filled in.
        if (request.phone.isEmpty() || request.message.isEmpty())
            return;
        request.attachmentPath.reset();
    } else if (channel == QLatin1String("whatsapp_business")) {
        // WhatsApp needs a phone plus either text or an attachment.
        if (request.phone.isEmpty() || (request.message.isEmpty() && !_attachmentPath))
            return;
    } else {
        // Any other channel, here "file", needs an attachment but no phone. When both the name and
        // the phone are blank, the name becomes "Mobile Device File".
        if (!_attachmentPath)
            return;
        if (request.name.isEmpty())
            request.name = QStringLiteral("Mobile Device File");
    }
    // The request is stored before accept, so it is already set when the opener reacts to the
    // close.
    _request = request;
    accept();
}

} // namespace tavro
