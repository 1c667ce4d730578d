/*
 * Builds an overlay dialog that gathers a message and an optional file for one lead, then closes
 * with a result code naming the send that was chosen. The constructor lays out a header, the
 * recipient, an optional template list, the text edit, an attachment row and the send buttons. A
 * chosen template fills the edit with text rendered by the API service. The file picker runs
 * asynchronously and feeds setAttachedPath, which keeps the attach label, the remove button and
 * the Push File button in step with `_attachedPath`. A click outside closes the dialog only while
 * both the text and the attachment are empty, and that rule is re-applied whenever either one
 * changes.
 */
#include "views/leads/lead_message_dialog.h"

#include "core/api/api_service.h"
#include "core/bridge/local_hardware_service.h"
#include "widgets/icon_font.h"
#include "widgets/icon_label.h"
#include "widgets/message_send_button.h"
#include "widgets/shown_text.h"
#include "widgets/tab_chain.h"
#include "widgets/theme.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpression>
#include <QToolButton>
#include <QVBoxLayout>

namespace tavro {

namespace {

// Keeps the text after whichever separator, backslash or slash, comes last. With neither present,
// lastIndexOf gives -1 and mid(0) returns the whole path: for "C:\docs/a.pdf" the cut falls at
// index 7 and the result is "a.pdf".
QString baseName(const QString &path)
{
    const qsizetype cut
        = qMax(path.lastIndexOf(QLatin1Char('\\')), path.lastIndexOf(QLatin1Char('/')));
    return path.mid(cut + 1);
}

} // namespace

LeadMessageDialog::LeadMessageDialog(LeadModel lead, QList<QJsonObject> templates, QWidget *opener)
    : OverlayDialog(opener, 440), _lead(std::move(lead)), _templateList(std::move(templates))
{
    setObjectName(QStringLiteral("leadMessageDialog"));
    const QString titleText
        = QStringLiteral("Trigger WA / SMS / File — %1").arg(shown::line(_lead.fullName()));
    setAccessibleName(titleText);

    auto *header = new QHBoxLayout;
    header->setSpacing(10);
    header->addWidget(
        new IconLabel(Icon::Message, theme::color(theme::primary), 24), 0, Qt::AlignTop);
    auto *title = new QLabel(titleText);
    title->setObjectName(QStringLiteral("messageTitle"));
    title->setTextFormat(Qt::PlainText);
    title->setProperty("role", QStringLiteral("heading"));
    title->setWordWrap(true);
    header->addWidget(title, 1);
    body()->addLayout(header);

    auto *recipient = new QLabel(QStringLiteral("Recipient: %1").arg(_lead.maskedPhone()));
    recipient->setObjectName(QStringLiteral("messageRecipient"));
    recipient->setTextFormat(Qt::PlainText);
    recipient->setProperty("role", QStringLiteral("subtitle"));
    body()->addWidget(recipient);

    // The caption and list are built only when templates exist, so `_templates` stays null
    // otherwise.
    if (!_templateList.isEmpty()) {
        auto *caption = new QLabel(QStringLiteral("Quick Message Template"));
        caption->setProperty("role", QStringLiteral("fieldCaption"));
        body()->addWidget(caption);
        _templates = new QComboBox;
        _templates->setObjectName(QStringLiteral("messageTemplateBox"));
        _templates->setAccessibleName(caption->text());
        _templates->setMinimumHeight(38);
        for (int i = 0; i < _templateList.size(); ++i) {
            const QJsonValue name = _templateList.at(i).value(QStringLiteral("name"));
            // A template with no usable "name" is labelled by its 1-based position, so the third
            // becomes "Template 3". Other values are converted to text through QVariant.
            const QString text = name.isUndefined() || name.isNull()
                ? QStringLiteral("Template %1").arg(i + 1)
                : name.toVariant().toString();
            _templates->addItem(shown::line(text));
        }
        // With no current item the placeholder shows instead of the first template's name.
        _templates->setCurrentIndex(-1);
        _templates->setPlaceholderText(QStringLiteral("Choose a template"));
        caption->setBuddy(_templates);
        // activated fires only on a user's choice, so setting the index in code never overwrites
        // the typed text.
        connect(_templates, &QComboBox::activated, this, &LeadMessageDialog::_chooseTemplate);
        body()->addWidget(_templates);
    }

    _message = new QPlainTextEdit;
    _message->setObjectName(QStringLiteral("messageEdit"));
    _message->setPlaceholderText(QStringLiteral("Type SMS, WhatsApp message, or file caption..."));
    _message->setAccessibleName(_message->placeholderText());
    // Tab moves focus to the next control instead of inserting a tab character into the message.
    _message->setTabChangesFocus(true);
    _message->setFixedHeight(84);
    _message->setStyleSheet(
        QStringLiteral("QPlainTextEdit { border: 1px solid %1; border-radius: 10px;"
                       " padding: 6px; background: white; font-size: 14px; }"
                       "QPlainTextEdit:focus { border: 2px solid %2; }")
            .arg(theme::css(theme::slate300), theme::css(theme::primary)));
    body()->addWidget(_message);

    auto *attachRow = new QHBoxLayout;
    attachRow->setSpacing(6);
    _attach = new QPushButton;
    _attach->setObjectName(QStringLiteral("messageAttachButton"));
    _attach->setIcon(IconFont::icon(Icon::AttachFile, theme::color(theme::slate700), 18));
    _attach->setProperty("role", QStringLiteral("secondary"));
    // Keeps this button from becoming the default when it has focus, so Enter does not open the
    // file picker.
    _attach->setAutoDefault(false);
    _attach->setCursor(Qt::PointingHandCursor);
    // The returned task is not awaited here; the coroutine carries on by itself until the picker
    // answers.
    connect(_attach, &QPushButton::clicked, this, [this] { _pickAttachment(); });
    attachRow->addWidget(_attach, 1);
    _removeAttachment = new QToolButton;
    _removeAttachment->setObjectName(QStringLiteral("messageRemoveAttachmentButton"));
    _removeAttachment->setProperty("role", QStringLiteral("icon"));
    _removeAttachment->setIcon(IconFont::icon(Icon::Close, theme::color(theme::slate500), 18));
    _removeAttachment->setToolTip(QStringLiteral("Remove Attachment"));
    _removeAttachment->setAccessibleName(_removeAttachment->toolTip());
    connect(
        _removeAttachment, &QToolButton::clicked, this, [this] { setAttachedPath(std::nullopt); });
    attachRow->addWidget(_removeAttachment);
    body()->addLayout(attachRow);

    // The three sends share one row; "Cancel" sits beneath them, first in the keyboard order.
    auto *actions = new QHBoxLayout;
    actions->setSpacing(6);
    _cancel = new QPushButton(QStringLiteral("Cancel"));
    _cancel->setObjectName(QStringLiteral("messageCancelButton"));
    _cancel->setAccessibleName(_cancel->text());
    _cancel->setProperty("role", QStringLiteral("text"));
    _cancel->setAutoDefault(false);
    connect(_cancel, &QPushButton::clicked, this, &QDialog::reject);
    _pushFile = messageSendButton(
        QStringLiteral("Push File"), QStringLiteral("messagePushFileButton"), theme::amber600);
    connect(_pushFile, &QPushButton::clicked, this, [this] {
        // The button is hidden while no file is attached, and this check still refuses to close
        // the dialog without one.
        if (_attachedPath)
            done(PushFile);
    });
    _whatsApp = messageSendButton(QStringLiteral("WA Business (Phone)"),
        QStringLiteral("messageWhatsAppButton"), theme::green600);
    // WhatsApp closes the dialog even with empty text, unlike SMS.
    connect(_whatsApp, &QPushButton::clicked, this, [this] { done(SendWhatsApp); });
    _sms = messageSendButton(
        QStringLiteral("Send SMS"), QStringLiteral("messageSmsButton"), theme::primary);
    connect(_sms, &QPushButton::clicked, this, &LeadMessageDialog::_sendSms);
    actions->addWidget(_pushFile);
    actions->addWidget(_whatsApp, 1);
    actions->addWidget(_sms);
    setTabChain({ _cancel, _pushFile, _whatsApp, _sms });
    body()->addSpacing(2);
    body()->addLayout(actions);
    body()->addWidget(_cancel, 0, Qt::AlignRight);
    // Runs only after every button exists, since it touches `_attach`, `_removeAttachment` and
    // `_pushFile`; it sets the default label and hides the remove and Push File buttons.
    setAttachedPath(std::nullopt);
    // Focusing the dialog puts the caret in the message edit.
    setFocusProxy(_message);
    // A typed message is not thrown away by Escape or a stray click beside the dialog.
    connect(_message, &QPlainTextEdit::textChanged, this,
        [this] { setDismissOnOutsideClick(_message->toPlainText().isEmpty() && !_attachedPath); });
}

// Returns the raw, untrimmed text; the opener reads it after the dialog finishes.
QString LeadMessageDialog::messageText() const
{
    return _message->toPlainText();
}

// Passing nullopt clears the attachment; the label then goes back to its prompt.
void LeadMessageDialog::setAttachedPath(std::optional<QString> path)
{
    _attachedPath = std::move(path);
    const QString text
        = _attachedPath ? baseName(*_attachedPath) : QStringLiteral("Attach File (PDF/Image/Doc)");
    _attach->setText(text);
    _attach->setAccessibleName(text);
    _removeAttachment->setVisible(_attachedPath.has_value());
    _pushFile->setVisible(_attachedPath.has_value());
    // The same rule as the text handler, so the dialog only dismisses on an outside click when
    // nothing would be lost.
    setDismissOnOutsideClick(_message->toPlainText().isEmpty() && !_attachedPath);
}

void LeadMessageDialog::_chooseTemplate(int index)
{
    // Indexes outside the list, -1 among them, are ignored.
    if (index < 0 || index >= _templateList.size())
        return;
    // A template without a "body" renders from empty text, and the result still replaces whatever
    // was typed.
    const QJsonValue body = _templateList.at(index).value(QStringLiteral("body"));
    const QString text
        = body.isUndefined() || body.isNull() ? QString() : body.toVariant().toString();
    // A template longer than any message is cut where a text field can still take it at once.
    _message->setPlainText(shown::block(ApiService::instance()->renderTemplateText(text, _lead)));
}

// Text made only of whitespace, such as " \n", counts as empty.
void LeadMessageDialog::_sendSms()
{
    // Nothing to send: the dialog stays as it is.
    if (messageText().trimmed().isEmpty())
        return;
    done(SendSms);
}

QCoro::Task<void> LeadMessageDialog::_pickAttachment()
{
    // The dialog may be destroyed while the picker is open, so the guard is checked before any
    // member is touched.
    QPointer<LeadMessageDialog> self(this);
    const std::optional<QString> path = co_await LocalHardwareService::instance().pickTriggerFile();
    // A file picked after the dialog was hidden is dropped, and a cancelled pick (nullopt) keeps
    // any earlier attachment.
    if (!self || !isVisible() || !path)
        co_return;
    setAttachedPath(path);
}

} // namespace tavro
