// The right-hand side of the messages screen: the open conversation and its composer.

#include "core/feeds/messaging_service.h"
#include "models/lead_model.h"
#include "models/shown_values.h"
#include "views/messages/conversation_model.h"
#include "views/messages/message_bubble_delegate.h"
#include "views/messages/messages_view.h"
#include "views/messages/new_message_dialog.h"
#include "widgets/avatar.h"
#include "widgets/flow_layout.h"
#include "widgets/icon_label.h"
#include "widgets/shown_text.h"
#include "widgets/spinner.h"
#include "widgets/theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

namespace tavro {

namespace {

// Fixed texts offered as chips above the composer. A click puts one into the composer without
// sending it.
const QStringList kQuickReplies = { QStringLiteral("In a meeting, will call shortly."),
    QStringLiteral("Delivery confirmed for Tuesday."),
    QStringLiteral("Please send your email address."),
    QStringLiteral("Quotation dispatched via CRM.") };

// Style for the solid Call, File and WhatsApp buttons: white text on the given colour, a white
// border on focus and slate colours when disabled.
QString filledButtonStyle(QRgb colour)
{
    return QStringLiteral(
        "QPushButton { background: %1; color: white; border: none; border-radius: 8px;"
        " padding: 0 12px; font-weight: 700; }"
        "QPushButton:focus { border: 2px solid white; }"
        "QPushButton:disabled { background: %2; color: %3; }")
        .arg(theme::css(colour), theme::css(theme::slate700), theme::css(theme::slate400));
}

// Flat style for the icon-only buttons, with a slate background only on hover or focus.
QString iconButtonStyle()
{
    return QStringLiteral(
        "QToolButton { background: transparent; border: none; border-radius: 8px;"
        " padding: 6px; } QToolButton:hover, QToolButton:focus { background: %1; }")
        .arg(theme::css(theme::slate800));
}

} // namespace

// Builds a two-page stack. Page 0 is the no-selection placeholder and page 1 the conversation, the
// indexes _redrawConversation switches between. The widgets stored in members here are used by the
// redraw methods, so this must run before any redraw, as the constructor arranges.
QWidget *MessagesView::_buildConversationPane()
{
    _conversationStack = new QStackedWidget;
    _conversationStack->setObjectName(QStringLiteral("messagesConversationStack"));

    auto *nothing = new QWidget;
    nothing->setObjectName(QStringLiteral("messagesNoSelection"));
    auto *nothingLayout = new QVBoxLayout(nothing);
    nothingLayout->addStretch(1);
    nothingLayout->addWidget(
        new IconLabel(Icon::Message, theme::color(theme::slate700), 56), 0, Qt::AlignHCenter);
    auto *nothingText = new QLabel(QStringLiteral("Select a conversation to start messaging"));
    nothingText->setObjectName(QStringLiteral("messagesNoSelectionText"));
    nothingText->setStyleSheet(
        QStringLiteral("color: %1; font-size: 15px;").arg(theme::css(theme::slate400)));
    nothingLayout->addWidget(nothingText, 0, Qt::AlignHCenter);
    nothingLayout->addStretch(1);
    _conversationStack->addWidget(nothing);

    auto *pane = new QWidget;
    pane->setObjectName(QStringLiteral("messagesConversation"));
    auto *layout = new QVBoxLayout(pane);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    auto *header = new QFrame;
    header->setObjectName(QStringLiteral("messagesConversationHeader"));
    header->setStyleSheet(QStringLiteral("#messagesConversationHeader { background: %1;"
                                         " border-bottom: 1px solid %2; }")
                              .arg(theme::css(theme::nightCard), theme::css(theme::slate800)));
    auto *headerRow = new QHBoxLayout(header);
    headerRow->setContentsMargins(20, 12, 20, 12);
    headerRow->setSpacing(12);
    // The avatar starts with a placeholder letter until _redrawConversation sets the contact's
    // initial.
    _contactAvatar = new Avatar(QStringLiteral("?"), theme::color(theme::primary), 42);
    _contactAvatar->setObjectName(QStringLiteral("messagesContactAvatar"));
    headerRow->addWidget(_contactAvatar);
    auto *who = new QVBoxLayout;
    who->setSpacing(2);
    _contactName = new QLabel;
    _contactName->setObjectName(QStringLiteral("messagesContactName"));
    _contactName->setStyleSheet(QStringLiteral("color: white; font-size: 16px; font-weight: 700;"));
    // An ignored horizontal size policy lets a long name shrink with the header instead of pushing
    // the call button out.
    _contactName->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    who->addWidget(_contactName);
    auto *phoneLine = new QHBoxLayout;
    phoneLine->setSpacing(4);
    phoneLine->addWidget(new IconLabel(Icon::Phone, theme::color(theme::slate400), 14));
    _contactPhone = new QLabel;
    _contactPhone->setObjectName(QStringLiteral("messagesContactPhone"));
    _contactPhone->setStyleSheet(
        QStringLiteral("color: %1; font-size: 12px;").arg(theme::css(theme::slate400)));
    phoneLine->addWidget(_contactPhone, 1);
    who->addLayout(phoneLine);
    headerRow->addLayout(who, 1);
    auto *call = new QPushButton(QStringLiteral("Call via SIM"));
    call->setObjectName(QStringLiteral("messagesCallButton"));
    call->setAccessibleName(call->text());
    call->setIcon(IconFont::icon(Icon::Phone, Qt::white, 16));
    call->setCursor(Qt::PointingHandCursor);
    call->setAutoDefault(false);
    call->setMinimumHeight(36);
    call->setStyleSheet(filledButtonStyle(theme::green600));
    // The click reads whatever thread is selected at that moment and does nothing when none is.
    connect(call, &QPushButton::clicked, this, [this] {
        if (_selectedThread)
            _callContact(_selectedThread->contactName(), _selectedThread->phoneNumber());
    });
    headerRow->addWidget(call);
    layout->addWidget(header);

    _messageList = new QListView;
    _messageList->setObjectName(QStringLiteral("messagesMessageList"));
    _messageList->setAccessibleName(QStringLiteral("Messages"));
    // The list shows the view's own _conversationModel, so _redrawConversation updates it through
    // setMessages.
    _messageList->setModel(_conversationModel);
    // The delegate is parented to the list and reads its viewport width for every size and paint.
    _messageList->setItemDelegate(new MessageBubbleDelegate(_messageList));
    _messageList->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    _messageList->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Rows can be neither selected nor edited, and the delegate shows keyboard focus with an
    // outline.
    _messageList->setSelectionMode(QAbstractItemView::NoSelection);
    _messageList->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Adjust lays the rows out again on resize, so bubble heights are measured again for the new
    // width.
    _messageList->setResizeMode(QListView::Adjust);
    // Long conversations are measured a batch at a time, so the first screen does not wait for
    // the last message.
    _messageList->setLayoutMode(QListView::Batched);
    _messageList->setBatchSize(60);
    _messageList->setFrameShape(QFrame::NoFrame);
    _messageList->setStyleSheet(QStringLiteral("QListView { background: %1; border: none; }")
                                    .arg(theme::css(theme::night)));
    layout->addWidget(_messageList, 1);

    // The quick replies wrap onto a second row rather than widen the page past a laptop window.
    auto *repliesBox = new QWidget;
    repliesBox->setObjectName(QStringLiteral("messagesQuickReplies"));
    // The flow layout has 8 px spacing and holds one chip per quick reply.
    auto *replies = new FlowLayout(repliesBox, 8);
    replies->setContentsMargins(20, 8, 20, 4);
    for (const QString &text : kQuickReplies)
        replies->addWidget(_buildTemplateChip(text));
    layout->addWidget(repliesBox);
    layout->addWidget(_buildComposer());
    _conversationStack->addWidget(pane);
    return _conversationStack;
}

// The text is captured by value, and a click replaces whatever was typed with the chip's text,
// leaving the sending to the agent.
QWidget *MessagesView::_buildTemplateChip(const QString &text)
{
    auto *chip = new QPushButton(text);
    chip->setObjectName(QStringLiteral("messagesQuickReply"));
    chip->setAccessibleName(text);
    chip->setCursor(Qt::PointingHandCursor);
    chip->setAutoDefault(false);
    chip->setStyleSheet(QStringLiteral(
        "QPushButton { background: %1; color: %2; border: 1px solid %3;"
        " border-radius: 13px; padding: 4px 12px; font-size: 12px; }"
        "QPushButton:hover, QPushButton:focus { border: 1px solid %4; color: white; }")
                            .arg(theme::css(theme::nightCard), theme::css(theme::slate300),
                                theme::css(theme::slate700), theme::css(theme::sky400)));
    connect(chip, &QPushButton::clicked, this, [this, text] { _composer->setText(text); });
    return chip;
}

// Builds the composer: an attachment chip above a row with the attach button, the text field, the
// File and WhatsApp buttons and the round send button. Which of these show and which are enabled
// is left to _redrawComposer.
QWidget *MessagesView::_buildComposer()
{
    auto *composer = new QFrame;
    composer->setObjectName(QStringLiteral("messagesComposer"));
    composer->setStyleSheet(
        QStringLiteral("#messagesComposer { background: %1; border-top: 1px solid %2; }")
            .arg(theme::css(theme::nightCard), theme::css(theme::slate800)));
    auto *outer = new QVBoxLayout(composer);
    outer->setContentsMargins(16, 8, 16, 12);
    outer->setSpacing(6);

    // The chip names the picked file and is hidden by _redrawComposer while nothing is attached.
    _attachmentChip = new QFrame;
    _attachmentChip->setObjectName(QStringLiteral("messagesAttachmentChip"));
    _attachmentChip->setStyleSheet(
        QStringLiteral("#messagesAttachmentChip { background: %1; border-radius: 12px; }")
            .arg(theme::css(theme::slate800)));
    auto *chipRow = new QHBoxLayout(_attachmentChip);
    chipRow->setContentsMargins(10, 2, 4, 2);
    chipRow->setSpacing(4);
    _attachmentName = new QLabel;
    _attachmentName->setObjectName(QStringLiteral("messagesAttachmentName"));
    _attachmentName->setStyleSheet(
        QStringLiteral("color: %1; font-size: 12px;").arg(theme::css(theme::amber500)));
    chipRow->addWidget(_attachmentName);
    auto *remove = new QToolButton;
    remove->setObjectName(QStringLiteral("messagesRemoveAttachmentButton"));
    remove->setToolTip(QStringLiteral("Remove attachment"));
    remove->setAccessibleName(remove->toolTip());
    remove->setIcon(IconFont::icon(Icon::Close, theme::color(theme::slate300), 14));
    remove->setStyleSheet(iconButtonStyle());
    // Removing the attachment clears only the path, and the typed text stays.
    connect(remove, &QToolButton::clicked, this, [this] {
        _attachmentPath.reset();
        _redrawComposer();
    });
    chipRow->addWidget(remove);
    auto *chipLine = new QHBoxLayout;
    chipLine->addWidget(_attachmentChip);
    chipLine->addStretch(1);
    outer->addLayout(chipLine);

    auto *row = new QHBoxLayout;
    row->setSpacing(8);
    _attachButton = new QToolButton;
    _attachButton->setObjectName(QStringLiteral("messagesAttachButton"));
    _attachButton->setToolTip(QStringLiteral("Attach File (PDF / Image / Quote)"));
    _attachButton->setAccessibleName(_attachButton->toolTip());
    _attachButton->setIcon(IconFont::icon(Icon::AttachFile, theme::color(theme::slate300), 20));
    _attachButton->setIconSize(QSize(20, 20));
    _attachButton->setStyleSheet(iconButtonStyle());
    // The picker runs as a coroutine, so the click handler returns as soon as it waits for the
    // file.
    connect(_attachButton, &QToolButton::clicked, this, [this] { _pickAttachment(); });
    row->addWidget(_attachButton);

    _composer = new QLineEdit;
    _composer->setObjectName(QStringLiteral("messagesComposerField"));
    _composer->setPlaceholderText(
        QStringLiteral("Type SMS, WhatsApp Business message, or file caption..."));
    _composer->setAccessibleName(_composer->placeholderText());
    _composer->setMinimumHeight(40);
    _composer->setStyleSheet(
        QStringLiteral("QLineEdit { background: %1; color: white; border: 1px solid %2;"
                       " border-radius: 10px; padding: 0 10px; font-size: 14px; }"
                       "QLineEdit:focus { border: 1px solid %3; }")
            .arg(theme::css(theme::night), theme::css(theme::slate700), theme::css(theme::sky600)));
    // Enter is not blocked while a send runs; two sends may overlap.
    connect(_composer, &QLineEdit::returnPressed, this, [this] {
        // Enter sends as WhatsApp Business with a file attached and as SMS otherwise.
        // _handleSendMessage also turns sms into whatsapp_business when a file is present.
        _handleSendMessage(
            _attachmentPath ? QStringLiteral("whatsapp_business") : QStringLiteral("sms"));
    });
    row->addWidget(_composer, 1);

    // The File button is shown only while a file is attached, which _redrawComposer decides.
    _fileButton = new QPushButton(QStringLiteral("File (Phone)"));
    _fileButton->setObjectName(QStringLiteral("messagesFileButton"));
    _fileButton->setAccessibleName(_fileButton->text());
    _fileButton->setStyleSheet(filledButtonStyle(theme::amber600));
    connect(_fileButton, &QPushButton::clicked, this,
        [this] { _handleSendMessage(QStringLiteral("file")); });
    _whatsAppButton = new QPushButton(QStringLiteral("WA Biz (Phone)"));
    _whatsAppButton->setObjectName(QStringLiteral("messagesWhatsAppButton"));
    _whatsAppButton->setAccessibleName(_whatsAppButton->text());
    _whatsAppButton->setStyleSheet(filledButtonStyle(theme::green600));
    connect(_whatsAppButton, &QPushButton::clicked, this,
        [this] { _handleSendMessage(QStringLiteral("whatsapp_business")); });
    for (QPushButton *button : { _fileButton, _whatsAppButton }) {
        button->setAutoDefault(false);
        button->setCursor(Qt::PointingHandCursor);
        button->setMinimumHeight(40);
        row->addWidget(button);
    }

    _sendButton = new QToolButton;
    _sendButton->setObjectName(QStringLiteral("messagesSendButton"));
    _sendButton->setToolTip(QStringLiteral("Send SMS via Phone SIM"));
    _sendButton->setAccessibleName(_sendButton->toolTip());
    _sendButton->setIcon(IconFont::icon(Icon::Send, Qt::white, 20));
    _sendButton->setIconSize(QSize(20, 20));
    _sendButton->setFixedSize(40, 40);
    _sendButton->setCursor(Qt::PointingHandCursor);
    _sendButton->setStyleSheet(
        QStringLiteral("QToolButton { background: %1; border: none; border-radius: 20px; }"
                       "QToolButton:focus { border: 2px solid white; }"
                       "QToolButton:disabled { background: %2; }")
            .arg(theme::css(theme::primary), theme::css(theme::slate700)));
    // The spinner is a child of the send button and is offset by 11 px, which centres 18 px in 40
    // px. It stands in for the send icon while a send runs.
    _sendSpinner = new Spinner(_sendButton, 18, Qt::white);
    _sendSpinner->setObjectName(QStringLiteral("messagesSendSpinner"));
    _sendSpinner->move(11, 11);
    _sendSpinner->hide();
    connect(_sendButton, &QToolButton::clicked, this,
        [this] { _handleSendMessage(QStringLiteral("sms")); });
    row->addWidget(_sendButton);
    outer->addLayout(row);
    return composer;
}

// With nothing selected, shows the placeholder and empties the model. Otherwise it fills the
// header and hands the thread's messages to the model, which adds new tail rows or resets.
void MessagesView::_redrawConversation()
{
    if (!_selectedThread) {
        _conversationStack->setCurrentIndex(0);
        _conversationModel->setMessages({});
        return;
    }
    _conversationStack->setCurrentIndex(1);
    const ConversationThread &thread = *_selectedThread;
    _contactAvatar->setLetter(Avatar::initialOf(thread.contactName()));
    // The name is masked and limited to shown::kLineChars, and the accessible name gets the same
    // masked text.
    const QString name = shownvalue::maskedText(thread.contactName(), shown::kLineChars);
    _contactName->setText(shown::line(name));
    _contactName->setAccessibleName(name);
    // The phone number is masked too, before being isolated and fenced together with the delivery
    // note.
    _contactPhone->setText(
        shown::fenced(shown::isolated(shownvalue::maskedNumber(thread.phoneNumber()))
            + QStringLiteral(" • Connected Phone SIM Delivery")));
    _conversationModel->setMessages(thread.messages());
}

// Matches the composer to _attachmentPath and _isSending. The chip and the File button show only
// with a file, and every send control is disabled during a send, with the spinner in place of the
// send icon.
void MessagesView::_redrawComposer()
{
    const bool attached = _attachmentPath.has_value();
    _attachmentChip->setVisible(attached);
    const QString fileName = attached ? attachmentFileName(*_attachmentPath) : QString();
    _attachmentName->setText(QStringLiteral("📎 ") + fileName);
    _fileButton->setVisible(attached);
    // The text field is not in this list, so it stays editable while a send runs.
    for (QWidget *control : std::initializer_list<QWidget *> {
             _attachButton, _fileButton, _whatsAppButton, _sendButton })
        control->setEnabled(!_isSending);
    _sendSpinner->setVisible(_isSending);
    _sendButton->setIcon(_isSending ? QIcon() : IconFont::icon(Icon::Send, Qt::white, 20));
}

} // namespace tavro
