/*
 * Collects one message for a phone number: a channel chosen from three chips, an optional server
 * template, the text and an optional file. Each change of channel or attachment goes through
 * _redraw, which updates chip selection, the attach button's label and the trigger's colour. The
 * dialog sends nothing itself: _trySend accepts only when the input can be sent, and the opener
 * then reads the message, channel and attachment. Dismissal by an outside click is turned off once
 * there is typed text or an attachment.
 */
#include "views/dialpad/quick_message_dialog.h"

#include "core/api/api_service.h"
#include "core/bridge/local_hardware_service.h"
#include "widgets/choice_chip.h"
#include "widgets/icon_font.h"
#include "widgets/shown_text.h"
#include "widgets/theme.h"

#include <QComboBox>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace tavro {

namespace {
// The first string of each pair is the channel value that is stored on a chip and compared with
// _channel; the second is the chip's label.
const QList<QPair<QString, QString>> kChannels = {
    { QStringLiteral("sms"), QStringLiteral("📱 SIM SMS") },
    { QStringLiteral("whatsapp_business"), QStringLiteral("💬 WA Biz") },
    { QStringLiteral("file"), QStringLiteral("📎 File") },
};
}

QuickMessageDialog::QuickMessageDialog(const QString &recipientName, const QString &number,
    QList<QJsonObject> templates, QWidget *opener)
    : OverlayDialog(opener, 480), _templates(std::move(templates))
{
    setObjectName(QStringLiteral("quickMessageDialog"));
    const QString title = QStringLiteral("Send to %1").arg(recipientName);
    setAccessibleName(title);
    QVBoxLayout *body = this->body();
    body->setSpacing(10);
    auto *heading = new QLabel(title);
    heading->setObjectName(QStringLiteral("quickMessageTitle"));
    heading->setProperty("role", QStringLiteral("heading"));
    heading->setTextFormat(Qt::PlainText);
    body->addWidget(heading);
    auto *line = new QLabel(QStringLiteral("Phone: %1").arg(number));
    line->setObjectName(QStringLiteral("quickMessagePhone"));
    line->setProperty("role", QStringLiteral("subtitle"));
    line->setTextFormat(Qt::PlainText);
    body->addWidget(line);

    auto *chips = new QHBoxLayout;
    chips->setSpacing(8);
    for (const auto &[key, label] : kChannels) {
        auto *chip = new ChoiceChip(label);
        chip->setObjectName(QStringLiteral("quickMessageChannel_%1").arg(key));
        chip->setAccessibleName(label);
        // _redraw compares this property with _channel, so only the chip whose key matches is
        // selected, and a channel that matches no key leaves every chip unselected.
        chip->setProperty("channel", key);
        connect(chip, &QPushButton::clicked, this, [this, key] { setChannel(key); });
        chips->addWidget(chip);
        _chips.append(chip);
    }
    chips->addStretch(1);
    body->addLayout(chips);

    // The template row is created only when the server returned templates; otherwise no combo box
    // exists.
    if (!_templates.isEmpty()) {
        auto *caption = new QLabel(QStringLiteral("Quick Message Template"));
        caption->setProperty("role", QStringLiteral("fieldCaption"));
        body->addWidget(caption);
        _templateBox = new QComboBox;
        _templateBox->setObjectName(QStringLiteral("quickMessageTemplate"));
        _templateBox->setAccessibleName(QStringLiteral("Quick Message Template"));
        // The blank first item stands for no template, so combo index i maps to _templates[i - 1]:
        // index 2 is the second template.
        _templateBox->addItem(QString());
        for (int i = 0; i < _templates.size(); ++i) {
            const QJsonValue name = _templates.at(i).value(QStringLiteral("name"));
            // A template without a usable name is labelled by its position, so an unnamed third
            // template shows as "Template 3".
            _templateBox->addItem(name.isString() && !name.toString().isEmpty()
                    ? shown::line(name.toString())
                    : QStringLiteral("Template %1").arg(i + 1));
        }
        caption->setBuddy(_templateBox);
        // Choosing the blank item leaves the text alone. _message is created further down, and it
        // exists by the time a user can pick an entry.
        connect(_templateBox, &QComboBox::activated, this, [this](int index) {
            if (index < 1)
                return;
            const QJsonValue body = _templates.at(index - 1).value(QStringLiteral("body"));
            // A template longer than any message is cut where a text field takes it at once.
            _message->setPlainText(shown::block(ApiService::instance()->renderTemplateText(
                body.isString() ? body.toString() : QString())));
        });
        body->addWidget(_templateBox);
    }

    _message = new QPlainTextEdit;
    _message->setObjectName(QStringLiteral("quickMessageText"));
    _message->setAccessibleName(QStringLiteral("Message"));
    _message->setPlaceholderText(QStringLiteral("Type SMS, WhatsApp message, or file caption..."));
    _message->setTabChangesFocus(true);
    // The box is three text lines tall plus 20 px; with 16 px line spacing that gives 68 px.
    _message->setFixedHeight(QFontMetrics(_message->font()).lineSpacing() * 3 + 20);
    connect(_message, &QPlainTextEdit::textChanged, this, [this] {
        // Typed text is never thrown away by a stray click or Escape.
        setDismissOnOutsideClick(_message->toPlainText().isEmpty());
    });
    body->addWidget(_message);
    // Focusing the dialog puts the cursor in the message box.
    setFocusProxy(_message);

    auto *attachRow = new QHBoxLayout;
    _attach = new QPushButton;
    _attach->setObjectName(QStringLiteral("quickMessageAttach"));
    _attach->setProperty("role", QStringLiteral("secondary"));
    _attach->setIcon(IconFont::icon(Icon::AttachFile, theme::color(theme::slate700), 18));
    _attach->setAutoDefault(false);
    connect(_attach, &QPushButton::clicked, this, [this] { _pickAttachment(); });
    _removeAttachment = new QPushButton;
    _removeAttachment->setObjectName(QStringLiteral("quickMessageRemoveAttachment"));
    _removeAttachment->setProperty("role", QStringLiteral("text"));
    _removeAttachment->setIcon(IconFont::icon(Icon::Close, theme::color(theme::slate600), 16));
    _removeAttachment->setToolTip(QStringLiteral("Remove attachment"));
    _removeAttachment->setAccessibleName(QStringLiteral("Remove attachment"));
    _removeAttachment->setAutoDefault(false);
    // Clearing the attachment leaves the channel and the outside-click setting as they are.
    connect(_removeAttachment, &QPushButton::clicked, this, [this] {
        _attachment.reset();
        _redraw();
    });
    attachRow->addWidget(_attach, 1);
    attachRow->addWidget(_removeAttachment);
    body->addLayout(attachRow);

    auto *actions = new QHBoxLayout;
    actions->addStretch(1);
    auto *cancel = new QPushButton(QStringLiteral("Cancel"));
    cancel->setObjectName(QStringLiteral("quickMessageCancel"));
    cancel->setProperty("role", QStringLiteral("secondary"));
    cancel->setAutoDefault(false);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    _trigger = new QPushButton(QStringLiteral("Trigger on Phone"));
    _trigger->setObjectName(QStringLiteral("quickMessageTrigger"));
    _trigger->setAccessibleName(QStringLiteral("Trigger on Phone"));
    _trigger->setAutoDefault(false);
    connect(_trigger, &QPushButton::clicked, this, &QuickMessageDialog::_trySend);
    actions->addWidget(cancel);
    actions->addWidget(_trigger);
    body->addLayout(actions);
    _redraw();
}

QString QuickMessageDialog::message() const
{
    // Trimming makes a message of only whitespace count as empty in _trySend.
    return _message->toPlainText().trimmed();
}

// The cut is made after the later of the last '/' and the last '\\', so both kinds of separator
// work: "C:\\docs/a\\b.pdf" gives "b.pdf". With no separator, both searches give -1 and mid(0)
// returns the whole path.
QString QuickMessageDialog::fileNameOf(const QString &path)
{
    const qsizetype cut
        = qMax(path.lastIndexOf(QLatin1Char('/')), path.lastIndexOf(QLatin1Char('\\')));
    return path.mid(cut + 1);
}

// Any string is taken as it is; _redraw then selects the chip whose key matches.
void QuickMessageDialog::setChannel(const QString &channel)
{
    _channel = channel;
    _redraw();
}

QCoro::Task<void> QuickMessageDialog::_pickAttachment()
{
    QPointer<QuickMessageDialog> self(this);
    const std::optional<QString> path = co_await LocalHardwareService::instance().pickTriggerFile();
    // A cancelled pick returns no path and changes nothing.
    if (!self || !path)
        co_return;
    _attachment = *path;
    // A plain SMS cannot carry a file.
    if (_channel == QLatin1String("sms"))
        _channel = QStringLiteral("whatsapp_business");
    // Once a file is attached, a stray outside click can no longer discard it.
    setDismissOnOutsideClick(false);
    _redraw();
}

void QuickMessageDialog::_trySend()
{
    const bool hasFile = _attachment.has_value();
    // The file channel needs a file, and every channel needs either text or a file. For example,
    // sms with empty text and no file stays open, while WhatsApp with a file and no text is
    // accepted.
    if (_channel == QLatin1String("file") && !hasFile)
        return;
    if (message().isEmpty() && !hasFile)
        return;
    // Accepting emits accepted, and the opener reads the fields and sends.
    accept();
}

void QuickMessageDialog::_redraw()
{
    for (ChoiceChip *chip : _chips)
        chip->setSelected(chip->property("channel").toString() == _channel);
    const QString attachText
        = _attachment ? fileNameOf(*_attachment) : QStringLiteral("Attach File (PDF/Image/Doc)");
    _attach->setText(attachText);
    _attach->setAccessibleName(attachText);
    _removeAttachment->setVisible(_attachment.has_value());
    // WhatsApp turns the trigger green and file turns it amber; any other channel uses the primary
    // colour.
    const QRgb colour = _channel == QLatin1String("whatsapp_business") ? theme::green600
        : _channel == QLatin1String("file")                            ? theme::amber600
                                                                       : theme::primary;
    _trigger->setStyleSheet(
        QStringLiteral("QPushButton { background: %1; color: white; border: none; "
                       "border-radius: 10px; padding: 8px 16px; font-weight: 600; }")
            .arg(theme::css(colour)));
}

} // namespace tavro
