/*
 * Builds the dialpad page once, in the constructor: a fixed-width card centred in a scroll area,
 * holding the optional name field, the number field with a backspace button laid over it, a
 * twelve-key grid, and the call and SMS buttons. Digits reach the number through the key buttons,
 * through keyPressEvent, or by typing in the field, and every one of these paths ends in _redraw,
 * which keeps backspace visibility and the call button in step with the text and _isCalling.
 * _makeCall and _openQuickSmsDialog are coroutines that block re-entry with _isCalling and
 * _quickDialog, and they check a guarded self pointer after each await. _send passes the accepted
 * dialog's message to the messaging service and reports the result with a toast.
 */
#include "views/dialpad/dialpad_view.h"

#include "core/api/api_service.h"
#include "core/calls/call_owner.h"
#include "core/feeds/messaging_service.h"
#include "views/dialpad/quick_message_dialog.h"
#include "views/navigation/navigator.h"
#include "views/navigation/saved_change_toast.h"
#include "widgets/busy_button.h"
#include "widgets/card.h"
#include "widgets/form_field.h"
#include "widgets/icon_font.h"
#include "widgets/theme.h"
#include "widgets/toast.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

namespace tavro {

namespace {
// The order of kKeys is the keypad's reading order, because index i goes to row i / 3, column i %
// 3: "*" (index 9) lands at row 3, column 0 and "#" (index 11) at row 3, column 2. It is also the
// set of characters that keyPressEvent accepts.
constexpr int kCardWidth = 440;
const QString kKeys = QStringLiteral("123456789*0#");
} // namespace

DialpadView::DialpadView(QWidget *parent) : QWidget(parent)
{
    // "Calling Phone..." while the call owner sets the call up, not while the call runs.
    connect(CallOwner::instance(), &CallOwner::phaseChanged, this, [this](CallOwner::Phase phase) {
        if (phase != CallOwner::Phase::SettingUp && _isCalling) {
            _isCalling = false;
            _redraw();
        }
    });
    setObjectName(QStringLiteral("dialpadView"));
    setAccessibleName(QStringLiteral("PC Softphone Dialpad"));
    // Clicking empty page area gives focus to this view, because the holder and the scroll area
    // take none, so keys typed afterwards reach keyPressEvent.
    setFocusPolicy(Qt::ClickFocus);

    auto *scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("dialpadScroll"));
    scroll->setProperty("role", QStringLiteral("page"));
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setFocusPolicy(Qt::NoFocus);
    scroll->setWidgetResizable(true);
    scroll->viewport()->setAutoFillBackground(false);
    auto *holder = new QWidget;
    auto *centre = new QGridLayout(holder);
    scroll->setWidget(holder);
    holder->setAutoFillBackground(false);
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(scroll);

    auto *card = new Card(Card::Look::Light);
    card->setObjectName(QStringLiteral("dialpadCard"));
    // The card keeps a fixed width of 440. The AlignCenter grid cell keeps it centred however wide
    // the page grows, and the scroll area scrolls once the page is shorter than the card.
    card->setFixedWidth(kCardWidth);
    card->setRadius(16);
    centre->addWidget(card, 0, 0, Qt::AlignCenter);
    QVBoxLayout *body = card->body();
    body->setSpacing(12);

    auto *title = new QLabel(QStringLiteral("PC Softphone Dialpad"));
    title->setObjectName(QStringLiteral("dialpadTitle"));
    title->setProperty("role", QStringLiteral("title"));
    title->setAlignment(Qt::AlignCenter);
    body->addWidget(title);
    auto *line
        = new QLabel(QStringLiteral("Direct Mobile Relay • Triggers call on your phone SIM"));
    line->setObjectName(QStringLiteral("dialpadLine"));
    line->setProperty("role", QStringLiteral("subtitle"));
    line->setAlignment(Qt::AlignCenter);
    body->addWidget(line);

    auto *name = new FormField(QStringLiteral("Prospect Name (Optional)"));
    name->setObjectName(QStringLiteral("dialpadNameField"));
    _nameController = name->edit();
    _nameController->setObjectName(QStringLiteral("dialpadName"));
    _nameController->setPlaceholderText(QStringLiteral("e.g. Emma Clarke"));
    body->addWidget(name);

    _numberController = new QLineEdit;
    _numberController->setObjectName(QStringLiteral("dialpadNumber"));
    _numberController->setAccessibleName(QStringLiteral("Phone Number"));
    _numberController->setPlaceholderText(QStringLiteral("+44 7700 900123"));
    _numberController->setAlignment(Qt::AlignCenter);
    // The hint only affects input methods; it does not stop other characters from being typed or
    // pasted into the field.
    _numberController->setInputMethodHints(Qt::ImhDialableCharactersOnly);
    // The 44 px horizontal padding keeps the centred digits clear of the backspace button that
    // sits over the right end of the field.
    _numberController->setStyleSheet(
        QStringLiteral("QLineEdit { font-size: 26px; font-weight: 700; padding: 10px 44px; }"));
    // The field is the button's parent, so the button floats inside the field; eventFilter sets
    // its geometry each time the field is resized.
    _backspaceButton = new QToolButton(_numberController);
    _backspaceButton->setObjectName(QStringLiteral("dialpadBackspace"));
    _backspaceButton->setProperty("role", QStringLiteral("icon"));
    _backspaceButton->setText(QStringLiteral("⌫"));
    _backspaceButton->setToolTip(QStringLiteral("Backspace"));
    _backspaceButton->setAccessibleName(QStringLiteral("Backspace"));
    _backspaceButton->setCursor(Qt::PointingHandCursor);
    _backspaceButton->setStyleSheet(QStringLiteral("QToolButton { font-size: 20px; color: %1; }")
                                        .arg(theme::css(theme::slate500)));
    // With no focus, a click on backspace leaves keyboard focus where it was.
    _backspaceButton->setFocusPolicy(Qt::NoFocus);
    connect(_backspaceButton, &QToolButton::clicked, this, &DialpadView::_backspace);
    _numberController->installEventFilter(this);
    // The field's own edits also redraw, so text typed straight into the field shows or hides
    // backspace in the same way the keypad does.
    connect(_numberController, &QLineEdit::textChanged, this, &DialpadView::_redraw);
    // Enter in either field starts a call; the returned task is dropped.
    connect(_numberController, &QLineEdit::returnPressed, this, [this] { _makeCall(); });
    connect(_nameController, &QLineEdit::returnPressed, this, [this] { _makeCall(); });
    body->addWidget(_numberController);

    auto *keypad = new QGridLayout;
    keypad->setSpacing(12);
    for (int i = 0; i < kKeys.size(); ++i) {
        const QString key = kKeys.at(i);
        auto *button = new QPushButton(key);
        // Object names follow the index, not the label, so the "0" key is dialpadKey_10.
        button->setObjectName(QStringLiteral("dialpadKey_%1").arg(i));
        button->setAccessibleName(key);
        button->setFixedSize(72, 56);
        button->setCursor(Qt::PointingHandCursor);
        button->setStyleSheet(QStringLiteral(
            "QPushButton { font-size: 22px; font-weight: 600; color: %1; background: %2; "
            "border: 1px solid %3; border-radius: 28px; } QPushButton:hover { background: %4; } "
            "QPushButton:focus { border: 2px solid %5; }")
                                  .arg(theme::css(theme::slate800), theme::css(theme::slate50),
                                      theme::css(theme::slate200), theme::css(theme::slate100),
                                      theme::css(theme::primary)));
        connect(button, &QPushButton::clicked, this, [this, key] { _appendDigit(key); });
        keypad->addWidget(button, i / 3, i % 3, Qt::AlignCenter);
        // _keys is kept so that keyPressEvent can tell a focused digit button apart from the call
        // or SMS button.
        _keys.append(button);
    }
    body->addLayout(keypad);

    auto *actions = new QHBoxLayout;
    actions->setSpacing(10);
    _callButton = new BusyButton(QStringLiteral("Start Call on Phone"));
    _callButton->setObjectName(QStringLiteral("dialpadCallButton"));
    _callButton->setProperty("role", QStringLiteral("success"));
    _callButton->setIcon(IconFont::icon(Icon::Phone, theme::color(theme::white), 18));
    _callButton->setCursor(Qt::PointingHandCursor);
    _callButton->setLabelShownWhileBusy(true); // "Calling Phone..."
    connect(_callButton, &QPushButton::clicked, this, [this] { _makeCall(); });
    _smsButton = new QPushButton(QStringLiteral("Send SMS"));
    _smsButton->setObjectName(QStringLiteral("dialpadSmsButton"));
    _smsButton->setProperty("role", QStringLiteral("secondary"));
    _smsButton->setAccessibleName(QStringLiteral("Send SMS"));
    _smsButton->setIcon(IconFont::icon(Icon::Message, theme::color(theme::slate700), 18));
    _smsButton->setCursor(Qt::PointingHandCursor);
    connect(_smsButton, &QPushButton::clicked, this, [this] { _openQuickSmsDialog(); });
    actions->addWidget(_callButton, 1);
    actions->addWidget(_smsButton, 1);
    body->addLayout(actions);
    // The first redraw hides backspace for the empty field and sets the call button's text and
    // accessible name.
    _redraw();
}

QuickMessageDialog *DialpadView::quickMessageDialog() const
{
    return _quickDialog;
}

void DialpadView::keyPressEvent(QKeyEvent *event)
{
    // Keys the focused control did not use arrive here: keypad characters and Backspace go to
    // the number, Enter calls (or presses the focused action button).
    const QString text = event->text();
    // Only a one-character text that is one of the twelve keypad characters counts. Ctrl or Alt
    // excludes it, so a shortcut such as Ctrl+1 passes on, while Shift is allowed so that "*" and
    // "#" typed with Shift still work.
    if (text.size() == 1 && kKeys.contains(text)
        && !(event->modifiers() & (Qt::ControlModifier | Qt::AltModifier))) {
        _appendDigit(text);
        return;
    }
    if (event->key() == Qt::Key_Backspace) {
        _backspace();
        return;
    }
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        // On a focused digit button Enter dials instead of pressing that key again; on the call or
        // SMS button it clicks that button; with no push button in focus it dials.
        auto *focused = qobject_cast<QPushButton *>(focusWidget());
        if (focused && !_keys.contains(focused))
            focused->click();
        else
            _makeCall();
        return;
    }
    // Any other key goes to the base class, which passes it on to the parent.
    QWidget::keyPressEvent(event);
}

bool DialpadView::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == _numberController && event->type() == QEvent::Resize) {
        // The button is a square 8 px smaller than the field's height, inset 4 px from the top and
        // 6 px from the right. For example, a 300 x 48 field gives a 40 px button at x = 300 - 40
        // - 6 = 254, y = 4.
        const int side = _numberController->height() - 8;
        _backspaceButton->setGeometry(_numberController->width() - side - 6, 4, side, side);
    }
    // The filter only watches: the base class does not consume the event, so the resize still
    // reaches the field.
    return QWidget::eventFilter(watched, event);
}

void DialpadView::_appendDigit(const QString &key)
{
    // The digit always goes at the end of the text, wherever the cursor is.
    _numberController->setText(_numberController->text() + key);
    _redraw();
}

void DialpadView::_backspace()
{
    const QString number = _numberController->text();
    if (number.isEmpty())
        return;
    // Removes the last character, not the one at the cursor; an empty number is left as it is.
    _numberController->setText(number.left(number.size() - 1));
    _redraw();
}

QCoro::Task<void> DialpadView::_makeCall()
{
    // The guard is taken before the await because the page can be destroyed while startCall is
    // running.
    QPointer<DialpadView> self(this);
    // A second Enter or click during call setup returns at once, so only one call is requested.
    if (_isCalling)
        co_return;
    // Trimming makes a number of only spaces count as empty.
    const QString number = _numberController->text().trimmed();
    if (number.isEmpty()) {
        Toast::show(this, QStringLiteral("Please enter a phone number to dial."),
            theme::color(theme::toastAmber));
        co_return;
    }
    _isCalling = true;
    _redraw();
    const QString typedName = _nameController->text().trimmed();
    const QString name = typedName.isEmpty() ? QStringLiteral("Direct Dial") : typedName;
    // The number is wrapped in a lead built on the spot, named by the typed name or "Direct Dial",
    // and is sent as a relay request.
    const LeadModel lead(0, name, number, QStringLiteral("contacted"), 50);
    co_await CallOwner::instance()->startCall(CallRequest::relay(lead), Navigator::of(this));
    if (!self)
        co_return;
    // Once startCall returns, the flag is cleared whatever the outcome; the phaseChanged slot may
    // already have cleared it.
    _isCalling = false;
    _redraw();
}

QCoro::Task<void> DialpadView::_openQuickSmsDialog()
{
    QPointer<DialpadView> self(this);
    // _quickDialog is set only after the templates arrive, so two quick clicks can both start a
    // fetch; the check after the await lets only the first of them open a dialog.
    if (_quickDialog)
        co_return;
    const QString number = _numberController->text().trimmed();
    if (number.isEmpty()) {
        Toast::show(this, QStringLiteral("Please enter a phone number first."),
            theme::color(theme::toastAmber));
        co_return;
    }
    const QString typedName = _nameController->text().trimmed();
    // Without a typed name, the number also serves as the recipient name in the dialog's title.
    const QString name = typedName.isEmpty() ? number : typedName;
    QList<QJsonObject> templates = co_await ApiService::instance()->fetchMessageTemplates();
    if (!self || _quickDialog)
        co_return;
    auto *dialog = new QuickMessageDialog(name, number, std::move(templates), this);
    _quickDialog = dialog;
    // After deleteLater runs, the guarded _quickDialog becomes null, which lets a later click open
    // a new dialog.
    connect(dialog, &QDialog::finished, dialog, &QObject::deleteLater);
    // The deletion is deferred, so the dialog's message, channel and attachment can still be read
    // in this slot when it is accepted.
    connect(dialog, &QDialog::accepted, this, [this, dialog, name, number] {
        _send(name, number, dialog->message(), dialog->channel(), dialog->attachmentPath());
    });
    // open() returns at once, so the coroutine ends here and sending happens later in the accepted
    // slot.
    dialog->open();
}

QCoro::Task<void> DialpadView::_send(QString name, QString number, QString message, QString channel,
    std::optional<QString> attachment)
{
    QPointer<DialpadView> self(this);
    const bool sent = co_await MessagingService::instance()->sendSms(
        name, message, number, channel, std::nullopt, attachment);
    // The queued flag is read right after the await and before anything else runs, so it describes
    // this send.
    const bool queued = lastChangeQueued();
    if (!self)
        co_return;
    // On failure only the red toast is shown and no success text follows.
    if (!sent) {
        Toast::show(this, QStringLiteral("Failed to queue trigger. Check mobile connection."),
            theme::color(theme::toastRed));
        co_return;
    }
    // Any channel other than whatsapp_business or file, "sms" included, gets the SMS wording.
    const QString text = channel == QLatin1String("whatsapp_business")
        ? QStringLiteral("💬 WhatsApp Business queued on connected phone!")
        : channel == QLatin1String("file")
        ? QStringLiteral("📎 File queued to open on connected phone!")
        : QStringLiteral("📱 SMS queued for phone SIM dispatch.");
    toastSavedChange(this, queued, text, theme::toastGreen);
}

void DialpadView::_redraw()
{
    _backspaceButton->setVisible(!_numberController->text().isEmpty());
    _callButton->setText(
        _isCalling ? QStringLiteral("Calling Phone...") : QStringLiteral("Start Call on Phone"));
    _callButton->setAccessibleName(_callButton->text());
    // The busy look always follows _isCalling, which makes _redraw the one place that shows the
    // state of call setup.
    _callButton->setBusy(_isCalling);
}

} // namespace tavro
