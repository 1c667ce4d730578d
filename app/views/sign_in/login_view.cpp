/*
 * Shows the employee sign-in card and runs a two-step login against ApiService: email and password
 * first, then, when the server asks for it, a 6-digit emailed code. Handlers change a few state
 * members and then call _redraw, the one place that shows a step, fills the notice boxes and sets
 * the button. Coroutine handlers hold a QPointer to the view and stop if it was destroyed while a
 * request ran. A footer line tracks server reachability through a signal and a repeating ping.
 * signedIn is emitted only after a heartbeat that follows a successful login.
 */
#include "views/sign_in/login_view.h"

#include "core/api/api_service.h"
#include "views/sign_in/password_reset_dialog.h"
#include "widgets/busy_button.h"
#include "widgets/button_text.h"
#include "widgets/card.h"
#include "widgets/digit_code_validator.h"
#include "widgets/form_field.h"
#include "widgets/icon_label.h"
#include "widgets/notice_box.h"
#include "widgets/status_dot.h"
#include "widgets/tab_chain.h"
#include "widgets/theme.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QTimer>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>

namespace tavro {

namespace {

// The card keeps this width at every window size; only its spacing changes in _fitToHeight.
constexpr int kCardWidth = 460;
// Ping period of 15 seconds for the connection line, used while nobody makes requests.
constexpr int kServerCheckMs = 15000;
const QString kEmailHint = QStringLiteral("agent@company.com");

// A one-pixel rule whose look comes from the style matching its role property.
QFrame *divider()
{
    auto *line = new QFrame;
    line->setProperty("role", QStringLiteral("divider"));
    line->setFixedHeight(1);
    return line;
}

// Plain text format, so label text is never read as rich-text markup.
QLabel *label(const QString &text, const QString &objectName, const QString &role)
{
    auto *l = new QLabel(text);
    l->setObjectName(objectName);
    l->setProperty("role", role);
    l->setTextFormat(Qt::PlainText);
    return l;
}

QPushButton *textButton(const QString &text, const QString &objectName)
{
    auto *b = new QPushButton(text);
    b->setObjectName(objectName);
    b->setProperty("role", QStringLiteral("text"));
    b->setCursor(Qt::PointingHandCursor);
    return b;
}

} // namespace

LoginView::LoginView(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("loginView"));
    setAccessibleName(tr("Employee Sign In"));

    // The page scrolls when the window is shorter than the card (small windows, scaled displays).
    auto *scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("loginScroll"));
    scroll->setProperty("role", QStringLiteral("page"));
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setFocusPolicy(Qt::NoFocus);
    scroll->setWidgetResizable(true);
    scroll->viewport()->setAutoFillBackground(false);
    auto *holder = new QWidget;
    // _centre keeps the holder so _fitToHeight can change its grid margins.
    _centre = holder;
    auto *centre = new QGridLayout(holder);
    scroll->setWidget(holder);
    // setWidget turns background filling on; the dark page must show through.
    holder->setAutoFillBackground(false);
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(scroll);

    auto *card = new Card(Card::Look::Light);
    _card = card;
    card->setObjectName(QStringLiteral("loginCard"));
    card->setFixedWidth(kCardWidth);
    card->setRadius(16);
    // A single grid cell with AlignCenter keeps the card in the middle both ways when the page is
    // larger than the card.
    centre->addWidget(card, 0, 0, Qt::AlignCenter);

    QVBoxLayout *body = card->body();
    body->addWidget(_buildBrandRow());
    body->addSpacing(2);
    body->addWidget(divider());
    body->addSpacing(2);

    auto *headingBlock = new QVBoxLayout;
    headingBlock->setSpacing(6);
    headingBlock->addWidget(label(QStringLiteral("Employee Sign In"),
        QStringLiteral("loginHeading"), QStringLiteral("heading")));
    QLabel *intro
        = label(QStringLiteral("Access CRM power dialer and call prospects hands-free via PC."),
            QStringLiteral("loginIntro"), QStringLiteral("subtitle"));
    intro->setWordWrap(true);
    headingBlock->addWidget(intro);
    body->addLayout(headingBlock);

    // Both boxes stay in the layout; _redraw decides what each one shows.
    _errorBox = new NoticeBox(NoticeBox::Kind::Error);
    _errorBox->setObjectName(QStringLiteral("loginError"));
    body->addWidget(_errorBox);
    _infoBox = new NoticeBox(NoticeBox::Kind::Info);
    _infoBox->setObjectName(QStringLiteral("loginInfo"));
    body->addWidget(_infoBox);

    _credentialsStep = _buildCredentialsStep();
    _codeStepWidget = _buildCodeStep();
    // Both steps are added; _redraw shows exactly one of them, depending on _codeStep.
    body->addWidget(_credentialsStep);
    body->addWidget(_codeStepWidget);

    _submit = new BusyButton;
    _submit->setObjectName(QStringLiteral("signInButton"));
    _submit->setProperty("role", QStringLiteral("primary"));
    _submit->setMinimumHeight(48);
    _submit->setCursor(Qt::PointingHandCursor);
    _submit->setSpinnerColour(theme::color(theme::white));
    connect(_submit, &QPushButton::clicked, this, [this] { _handleLogin(); });
    body->addSpacing(2);
    body->addWidget(_submit);
    body->addWidget(_buildFooter());

    // A setting that stops sign-in (plain http, an unusable CA bundle) is said before anyone types.
    const QStringList problems = ApiService::instance()->settingsProblems();
    // The problems are only stored here; the _redraw below puts them in the error box.
    if (!problems.isEmpty())
        _errorMessage = problems.join(QLatin1Char('\n'));

    // These run last because they touch widgets built above: _redraw needs both steps, the eye and
    // the submit button.
    _setTabOrder();
    _fitToHeight();
    _redraw();
    // Focusing the view focuses the email field.
    setFocusProxy(_email);
}

void LoginView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    _fitToHeight();
}

void LoginView::_fitToHeight()
{
    // Short windows (small screens, 150 % scaling) get tighter spacing so the whole card, button
    // included, usually fits without scrolling; the page still scrolls when it does not.
    const bool compact = height() < 640;
    const int outer = compact ? 12 : 24;
    _centre->layout()->setContentsMargins(outer, outer, outer, outer);
    if (compact)
        _card->body()->setContentsMargins(28, 20, 28, 16);
    else
        _card->body()->setContentsMargins(32, 32, 32, 28);
    _card->body()->setSpacing(compact ? 10 : 16);
}

QWidget *LoginView::_buildBrandRow()
{
    auto *row = new QWidget;
    row->setObjectName(QStringLiteral("brandRow"));
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(14);

    auto *tile = new QFrame;
    tile->setObjectName(QStringLiteral("brandTile"));
    tile->setFixedSize(48, 48);
    tile->setStyleSheet(
        QStringLiteral("QFrame#brandTile { border-radius: 12px; background: qlineargradient("
                       "x1:0, y1:0, x2:1, y2:1, stop:0 %1, stop:1 %2); }")
            .arg(theme::css(theme::primaryLight), theme::css(theme::primaryDark)));
    auto *tileLayout = new QVBoxLayout(tile);
    tileLayout->setContentsMargins(0, 0, 0, 0);
    tileLayout->addWidget(
        new IconLabel(Icon::Desktop, theme::color(theme::white), 26), 0, Qt::AlignCenter);
    layout->addWidget(tile);

    auto *names = new QVBoxLayout;
    names->setSpacing(2);
    names->addStretch();
    names->addWidget(
        label(QStringLiteral("TAVRO CRM"), QStringLiteral("brandTitle"), QStringLiteral("title")));
    names->addWidget(label(QStringLiteral("Desktop Edition • Direct Phone Relay"),
        QStringLiteral("brandSubtitle"), QStringLiteral("muted")));
    names->addStretch();
    layout->addLayout(names, 1);
    return row;
}

QWidget *LoginView::_buildCredentialsStep()
{
    auto *step = new QWidget;
    step->setObjectName(QStringLiteral("credentialsStep"));
    auto *layout = new QVBoxLayout(step);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(14);

    auto *emailField = new FormField(QStringLiteral("Employee Email"));
    emailField->setLeadingIcon(Icon::Email);
    _email = emailField->edit();
    _email->setObjectName(QStringLiteral("emailInput"));
    _email->setPlaceholderText(kEmailHint);
    _email->setInputMethodHints(Qt::ImhEmailCharactersOnly | Qt::ImhNoAutoUppercase);
    // Return in any field runs the same _handleLogin as the button.
    connect(_email, &QLineEdit::returnPressed, this, [this] { _handleLogin(); });
    layout->addWidget(emailField);

    auto *passwordField = new FormField(QStringLiteral("Password"));
    passwordField->setLeadingIcon(Icon::Lock);
    _password = passwordField->edit();
    _password->setObjectName(QStringLiteral("passwordInput"));
    _password->setInputMethodHints(
        Qt::ImhHiddenText | Qt::ImhSensitiveData | Qt::ImhNoPredictiveText);
    connect(_password, &QLineEdit::returnPressed, this, [this] { _handleLogin(); });

    // The eye sits inside the field, at its end.
    _eye = new QToolButton(_password);
    _eye->setObjectName(QStringLiteral("passwordVisibilityButton"));
    _eye->setProperty("role", QStringLiteral("icon"));
    _eye->setCursor(Qt::PointingHandCursor);
    _eye->setFixedSize(32, 32);
    _eye->setIconSize(QSize(20, 20));
    connect(_eye, &QToolButton::clicked, this, &LoginView::_togglePasswordVisibility);
    // A layout on the line edit itself pushes the eye to its right end; the 34-pixel right text
    // margin keeps typed text from running under it.
    auto *eyeLayout = new QHBoxLayout(_password);
    eyeLayout->setContentsMargins(0, 0, 6, 0);
    eyeLayout->addStretch();
    eyeLayout->addWidget(_eye, 0, Qt::AlignVCenter);
    _password->setTextMargins(0, 0, 34, 0);

    auto *passwordBlock = new QVBoxLayout;
    passwordBlock->setSpacing(4);
    passwordBlock->addWidget(passwordField);
    _forgot
        = textButton(QStringLiteral("Forgot Password?"), QStringLiteral("forgotPasswordButton"));
    connect(_forgot, &QPushButton::clicked, this, &LoginView::_openPasswordReset);
    passwordBlock->addWidget(_forgot, 0, Qt::AlignRight);
    layout->addLayout(passwordBlock);
    return step;
}

QWidget *LoginView::_buildCodeStep()
{
    auto *step = new QWidget;
    step->setObjectName(QStringLiteral("codeStep"));
    auto *layout = new QVBoxLayout(step);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);

    auto *codeField = new FormField(QStringLiteral("6-Digit Email Login OTP"));
    codeField->setLeadingIcon(Icon::Dialpad);
    _code = codeField->edit();
    _code->setObjectName(QStringLiteral("codeInput"));
    // The validator is given 6 and parented to the field; _handleLogin still checks that exactly 6
    // characters were entered.
    _code->setValidator(new DigitCodeValidator(6, _code));
    _code->setInputMethodHints(Qt::ImhDigitsOnly);
    connect(_code, &QLineEdit::returnPressed, this, [this] { _handleLogin(); });
    layout->addWidget(codeField);

    auto *actions = new QHBoxLayout;
    actions->setContentsMargins(0, 0, 0, 0);
    _resend = textButton(QStringLiteral("Resend OTP"), QStringLiteral("resendOtpButton"));
    connect(_resend, &QPushButton::clicked, this, [this] { _resendOtp(); });
    _changeAccountButton
        = textButton(QStringLiteral("Change Account"), QStringLiteral("changeAccountButton"));
    connect(_changeAccountButton, &QPushButton::clicked, this, &LoginView::_changeAccount);
    actions->addWidget(_resend);
    actions->addStretch();
    actions->addWidget(_changeAccountButton);
    layout->addLayout(actions);
    return step;
}

QWidget *LoginView::_buildFooter()
{
    auto *footer = new QWidget;
    footer->setObjectName(QStringLiteral("loginFooter"));
    auto *layout = new QHBoxLayout(footer);
    layout->setContentsMargins(0, 4, 0, 0);
    layout->setSpacing(8);
    layout->addStretch();
    _connectionDot = new StatusDot(theme::color(theme::slate400), 8);
    _connectionDot->setObjectName(QStringLiteral("connectedDot"));
    layout->addWidget(_connectionDot, 0, Qt::AlignVCenter);
    _connectionLabel = label(QString(), QStringLiteral("connectedLabel"), QStringLiteral("muted"));
    layout->addWidget(_connectionLabel);
    layout->addStretch();

    // The line says what the server last did: every request updates it, and a ping keeps it
    // current while the agent only looks at the screen.
    connect(ApiService::instance(), &ApiService::reachabilityChanged, this,
        &LoginView::_redrawConnection);
    _serverCheck = new QTimer(this);
    _serverCheck->setInterval(kServerCheckMs);
    connect(_serverCheck, &QTimer::timeout, this, [this] { _checkServer(); });
    _serverCheck->start();
    // A zero-delay shot pings once the event loop runs, so the first answer does not wait for the
    // 15-second timer.
    QTimer::singleShot(0, this, [this] { _checkServer(); });
    // Drawn now from whatever ApiService already knows, so the line is never blank before the
    // first answer.
    _redrawConnection();
    return footer;
}

QCoro::Task<void> LoginView::_checkServer()
{
    // The view can be destroyed while the ping is awaited; the QPointer is then null and nothing
    // is redrawn.
    QPointer<LoginView> self(this);
    co_await ApiService::instance()->ping();
    if (self)
        _redrawConnection();
}

void LoginView::_redrawConnection()
{
    const QString base = ApiService::instance()->baseUrl;
    // Uses QUrl's host part when there is one, else the whole base string, so a value QUrl cannot
    // split still shows.
    const QString host = QUrl(base).host().isEmpty() ? base : QUrl(base).host();
    // There are three cases. No answer yet (empty) stays grey with "Connecting to". True turns
    // green. False turns red, and the label text turns red600 as well.
    const std::optional<bool> answering = ApiService::instance()->serverAnswering();
    QRgb colour = theme::slate400;
    QString text = QStringLiteral("Connecting to %1...").arg(host);
    if (answering && *answering) {
        colour = theme::green500;
        text = QStringLiteral("Connected to %1").arg(host);
    } else if (answering) {
        colour = theme::red500;
        text = QStringLiteral("Cannot reach %1").arg(host);
    }
    _connectionDot->setColour(theme::color(colour));
    _connectionLabel->setText(text);
    _connectionLabel->setAccessibleName(text);
    _connectionLabel->setStyleSheet(answering && !*answering
            ? QStringLiteral("color: %1;").arg(theme::css(theme::red600))
            : QString());
}

void LoginView::showError(const QString &message)
{
    // Replaces any earlier error, including the settings problems stored by the constructor.
    _errorMessage = message;
    _redraw();
}

void LoginView::_setTabOrder()
{
    // Lists the widgets of both steps in one order; hidden widgets cannot take focus, so Tab moves
    // only through the visible step.
    setTabChain(
        { _email, _password, _eye, _forgot, _code, _resend, _changeAccountButton, _submit });
}

void LoginView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    // Fills the whole view with the secondary colour; the scroll area and holder do not fill, so
    // this is the page background behind the card.
    painter.fillRect(rect(), theme::color(theme::secondary));
}

void LoginView::_redraw()
{
    _errorBox->showMessage(_errorMessage.value_or(QString()));
    // The info box shows text only on the code step; going back to the credentials hides it
    // without clearing _infoMessage.
    _infoBox->showMessage(_codeStep ? _infoMessage.value_or(QString()) : QString());

    _credentialsStep->setVisible(!_codeStep);
    _codeStepWidget->setVisible(_codeStep);

    // _passwordHidden drives the echo mode, icon, tooltip and accessible name together, so they
    // cannot disagree.
    _password->setEchoMode(_passwordHidden ? QLineEdit::Password : QLineEdit::Normal);
    const QString eyeText = _passwordHidden ? tr("Show password") : tr("Hide password");
    _eye->setIcon(IconFont::icon(_passwordHidden ? Icon::VisibilityOff : Icon::Visibility,
        theme::color(theme::slate500), 20));
    _eye->setAccessibleName(eyeText);
    _eye->setToolTip(eyeText);

    _submit->setText(_codeStep ? literalButtonText(QStringLiteral("Verify OTP & Sign In"))
                               : QStringLiteral("Sign In to Desktop CRM"));
    // The busy state follows _loading; while it is true, _handleLogin returns at once.
    _submit->setBusy(_loading);
}

QCoro::Task<void> LoginView::_handleLogin()
{
    // Enter in a field can ask again while a request runs; the button alone could not.
    if (_loading)
        co_return;
    QPointer<LoginView> self(this);
    ApiService *api = ApiService::instance();
    // The email is read in both steps; on the code step it comes from the hidden credentials
    // field, which keeps what was typed.
    const QString email = _email->text().trimmed();
    const QString password = _password->text().trimmed();

    if (_codeStep) {
        const QString code = _code->text().trimmed();
        // A code of any other length stops here without contacting the server.
        if (code.size() != 6) {
            _errorMessage = QStringLiteral("Please enter the 6-digit login OTP.");
            _redraw();
            co_return;
        }
        _loading = true;
        _errorMessage.reset();
        _redraw();
        const bool verified = co_await api->verifyLoginOtp(email, code);
        // Returns without touching any member if the view was destroyed during the request.
        if (!self)
            co_return;
        if (verified) {
            // _loading stays true on success, so the button remains busy while _enterWorkspace
            // runs.
            co_await _enterWorkspace();
            co_return;
        }
        _loading = false;
        const std::optional<QString> reason = api->lastAuthError;
        // The server's reason is preferred; an empty or absent one falls back to the generic text.
        _errorMessage
            = reason && !reason->isEmpty() ? *reason : QStringLiteral("Invalid or expired OTP.");
        _redraw();
        co_return;
    }

    if (email.isEmpty() || password.isEmpty()) {
        _errorMessage = QStringLiteral("Please enter both employee email and password.");
        _redraw();
        co_return;
    }

    // Clears the old error and shows the spinner before the request starts.
    _loading = true;
    _errorMessage.reset();
    _redraw();
    const bool signedIn = co_await api->login(email, password);
    if (!self)
        co_return;
    if (signedIn) {
        co_await _enterWorkspace();
        co_return;
    }
    _loading = false;
    // A refused login with otpRequired set is not an error. The screen moves to the code step,
    // clears any old code, names the masked address (or the typed email when there is none) and
    // puts focus on the code field.
    if (api->otpRequired) {
        const std::optional<QString> masked = api->maskedEmail;
        _codeStep = true;
        _code->clear();
        _infoMessage = QStringLiteral("Enter the 6-digit email OTP sent to %1.")
                           .arg(masked && !masked->isEmpty() ? *masked : email);
        _redraw();
        _code->setFocus(Qt::OtherFocusReason);
        co_return;
    }
    const std::optional<QString> reason = api->lastAuthError;
    _errorMessage = reason && !reason->isEmpty()
        ? *reason
        : QStringLiteral("Invalid credentials or CRM server unreachable.");
    _redraw();
}

QCoro::Task<void> LoginView::_enterWorkspace()
{
    // The button stays busy through the heartbeat, so a second click cannot sign in twice.
    QPointer<LoginView> self(this);
    co_await ApiService::instance()->sendHeartbeat();
    if (!self)
        co_return;
    // The root replaces this screen; shown alone (a test) it stays, and must not stay busy then.
    _loading = false;
    _redraw();
    emit signedIn();
}

QCoro::Task<void> LoginView::_resendOtp()
{
    QPointer<LoginView> self(this);
    // The returned text replaces the info message as it stands.
    const QString text = co_await ApiService::instance()->resendLoginOtp(_email->text().trimmed());
    if (!self)
        co_return;
    _infoMessage = text;
    _redraw();
}

void LoginView::_changeAccount()
{
    // Goes back to the credentials step; the email and password keep their text, while the old
    // code and error are cleared.
    _codeStep = false;
    _code->clear();
    _errorMessage.reset();
    _redraw();
    _email->setFocus(Qt::OtherFocusReason);
}

void LoginView::_togglePasswordVisibility()
{
    _passwordHidden = !_passwordHidden;
    _redraw();
}

PasswordResetDialog *LoginView::resetDialog() const
{
    return _resetDialog;
}

void LoginView::_openPasswordReset()
{
    // While _resetDialog is set, another click opens nothing. The dialog starts from the trimmed
    // email and is deleted later once it finishes.
    if (_resetDialog)
        return;
    auto *dialog = new PasswordResetDialog(this, _email->text().trimmed());
    _resetDialog = dialog;
    connect(dialog, &QDialog::finished, dialog, &QObject::deleteLater);
    dialog->open();
}

} // namespace tavro
