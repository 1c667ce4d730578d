/*
 * Builds and runs the two-step password reset dialog: an e-mail field, a hidden block with the
 * code and two password fields, a message box and three buttons. All texts, enabled states and
 * visibility come from _redraw, which reads only the view-state fields; every handler changes
 * those fields first and then calls _redraw. The default button goes through _submit to
 * _requestCode or _updatePassword, which each await an ApiService call. "Have OTP?" moves to the
 * code step without sending anything.
 */
#include "views/sign_in/password_reset_dialog.h"

#include "core/api/api_service.h"
#include "widgets/busy_button.h"
#include "widgets/card.h"
#include "widgets/digit_code_validator.h"
#include "widgets/form_field.h"
#include "widgets/icon_label.h"
#include "widgets/notice_box.h"
#include "widgets/tab_chain.h"
#include "widgets/theme.h"
#include "widgets/toast.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace tavro {

namespace {

// The object name goes on the inner line edit, not on the FormField wrapper, and that edit is what
// the caller keeps.
QLineEdit *addField(
    QVBoxLayout *layout, const QString &caption, const QString &objectName, Icon icon)
{
    auto *field = new FormField(caption);
    field->setLeadingIcon(icon);
    field->edit()->setObjectName(objectName);
    layout->addWidget(field);
    return field->edit();
}

} // namespace

PasswordResetDialog::PasswordResetDialog(QWidget *opener, const QString &email)
    : OverlayDialog(opener, 440)
{
    setObjectName(QStringLiteral("passwordResetDialog"));
    QVBoxLayout *body = this->body();
    body->setSpacing(14);

    auto *header = new QHBoxLayout;
    header->setSpacing(10);
    _icon = new IconLabel(Icon::LockReset, theme::color(theme::primary), 24);
    header->addWidget(_icon);
    _title = new QLabel;
    _title->setObjectName(QStringLiteral("resetTitle"));
    _title->setProperty("role", QStringLiteral("heading"));
    header->addWidget(_title, 1);
    body->addLayout(header);

    _description = new QLabel;
    _description->setObjectName(QStringLiteral("resetDescription"));
    _description->setProperty("role", QStringLiteral("subtitle"));
    _description->setWordWrap(true);
    body->addWidget(_description);

    _email = addField(
        body, QStringLiteral("Employee Email"), QStringLiteral("resetEmailInput"), Icon::Email);
    _email->setPlaceholderText(QStringLiteral("agent@company.com"));
    _email->setText(email);

    _codeFields = new QWidget;
    _codeFields->setObjectName(QStringLiteral("resetCodeFields"));
    auto *codeLayout = new QVBoxLayout(_codeFields);
    codeLayout->setContentsMargins(0, 0, 0, 0);
    codeLayout->setSpacing(14);
    _code = addField(codeLayout, QStringLiteral("6-Digit Email OTP"),
        QStringLiteral("resetCodeInput"), Icon::Dialpad);
    _code->setValidator(new DigitCodeValidator(6, _code));
    _code->setInputMethodHints(Qt::ImhDigitsOnly);
    _newPassword = addField(codeLayout, QStringLiteral("New Password (min 6 chars)"),
        QStringLiteral("resetNewPasswordInput"), Icon::Lock);
    _confirmPassword = addField(codeLayout, QStringLiteral("Confirm Password"),
        QStringLiteral("resetConfirmPasswordInput"), Icon::Lock);
    // Both password fields are masked and ask the input method not to predict or remember their
    // text.
    for (QLineEdit *secret : { _newPassword, _confirmPassword }) {
        secret->setEchoMode(QLineEdit::Password);
        secret->setInputMethodHints(
            Qt::ImhHiddenText | Qt::ImhSensitiveData | Qt::ImhNoPredictiveText);
    }
    body->addWidget(_codeFields);

    _messageBox = new NoticeBox(NoticeBox::Kind::SoftError);
    _messageBox->setObjectName(QStringLiteral("resetMessage"));
    body->addWidget(_messageBox);

    auto *actions = new QHBoxLayout;
    actions->setSpacing(8);
    actions->addStretch();
    _cancel = new QPushButton(QStringLiteral("Cancel"));
    _cancel->setObjectName(QStringLiteral("resetCancelButton"));
    _cancel->setProperty("role", QStringLiteral("text"));
    // Without auto-default, focusing Cancel or "Have OTP?" does not make it the dialog's default
    // button, so Enter keeps reaching _primary.
    _cancel->setAutoDefault(false);
    connect(_cancel, &QPushButton::clicked, this, &QDialog::reject);
    _haveOtp = new QPushButton(QStringLiteral("Have OTP?"));
    _haveOtp->setObjectName(QStringLiteral("haveOtpButton"));
    _haveOtp->setProperty("role", QStringLiteral("text"));
    _haveOtp->setAutoDefault(false);
    connect(_haveOtp, &QPushButton::clicked, this, &PasswordResetDialog::_haveCode);
    _primary = new BusyButton;
    _primary->setObjectName(QStringLiteral("resetSubmitButton"));
    _primary->setProperty("role", QStringLiteral("primary"));
    _primary->setMinimumHeight(40);
    _primary->setDefault(true);
    connect(_primary, &QPushButton::clicked, this, &PasswordResetDialog::_submit);
    // The cast gives the initializer list one element type, since _primary is a BusyButton.
    for (QPushButton *b : { _cancel, _haveOtp, static_cast<QPushButton *>(_primary) }) {
        b->setCursor(Qt::PointingHandCursor);
        actions->addWidget(b);
    }
    body->addSpacing(4);
    body->addLayout(actions);

    // _code, _newPassword and _confirmPassword stay in the chain while hidden on the first step.
    setTabChain({ _email, _code, _newPassword, _confirmPassword, _cancel, _haveOtp, _primary });

    // This runs after every widget exists because _redraw touches all of them; it also fills in
    // the title, description and button text, which are left empty above.
    _redraw();
    setFocusProxy(_email);
}

void PasswordResetDialog::_redraw()
{
    _title->setText(_codeStep ? QStringLiteral("Verify OTP & New Password")
                              : QStringLiteral("Reset Employee Password"));
    _description->setText(_codeStep
            ? QStringLiteral("Enter the 6-digit OTP emailed to you along with your new password.")
            : QStringLiteral(
                "Enter your registered employee email to receive a 6-digit password reset OTP."));
    setAccessibleName(_title->text());
    // The address is locked only after a sent code. After "Have OTP?" it stays editable, because
    // _enterCodeStep(false) leaves _emailConfirmed false.
    _email->setEnabled(!(_codeStep && _emailConfirmed));
    _codeFields->setVisible(_codeStep);
    _messageBox->showMessage(_message.value_or(QString()),
        _messageIsSuccess ? NoticeBox::Kind::Success : NoticeBox::Kind::SoftError);
    // "Have OTP?" only makes sense before the code step, so it is hidden once there.
    _haveOtp->setVisible(!_codeStep);
    _primary->setText(_codeStep ? QStringLiteral("Update Password") : QStringLiteral("Send OTP"));
    _primary->setBusy(_busy);
}

void PasswordResetDialog::_submit()
{
    // A second submit while a request is pending is dropped, so no two requests overlap.
    if (_busy)
        return;
    if (_codeStep)
        _updatePassword();
    else
        _requestCode();
}

void PasswordResetDialog::_haveCode()
{
    _enterCodeStep(false);
    _redraw();
    (_email->text().trimmed().isEmpty() ? _email : _code)->setFocus(Qt::OtherFocusReason);
}

void PasswordResetDialog::_enterCodeStep(bool emailConfirmed)
{
    _codeStep = true;
    // After a sent code the address is the one the code belongs to; after "Have OTP?" the agent
    // still has to say which account the code is for.
    _emailConfirmed = emailConfirmed;
}

QCoro::Task<void> PasswordResetDialog::_requestCode()
{
    const QString email = _email->text().trimmed();
    // A blank address only moves focus to the field and shows no message.
    if (email.isEmpty()) {
        _email->setFocus(Qt::OtherFocusReason);
        co_return;
    }
    QPointer<PasswordResetDialog> self(this);
    _busy = true;
    // The old message is cleared before the call, so a reply with success and no "message" key
    // leaves the box empty.
    _message.reset();
    _redraw();
    const QVariantMap result = co_await ApiService::instance()->requestPasswordReset(email);
    // The dialog may be closed and deleted during the await; the QPointer turns null then, and no
    // member is touched.
    if (!self)
        co_return;
    _busy = false;
    const bool success = result.value(QStringLiteral("success")).toBool();
    _messageIsSuccess = success;
    // A server message is shown whenever present, green on success. Only a failure without one
    // gets the fallback text.
    if (result.contains(QStringLiteral("message")))
        _message = result.value(QStringLiteral("message")).toString();
    else if (!success)
        _message = QStringLiteral("Could not send password reset OTP.");
    if (success)
        _enterCodeStep(true);
    _redraw();
    if (success)
        _code->setFocus(Qt::OtherFocusReason);
}

QCoro::Task<void> PasswordResetDialog::_updatePassword()
{
    const QString email = _email->text().trimmed();
    if (email.isEmpty()) {
        _email->setFocus(Qt::OtherFocusReason);
        co_return;
    }
    const QString code = _code->text().trimmed();
    const QString password = _newPassword->text();
    const QString confirmation = _confirmPassword->text();
    // The code is trimmed but the passwords are not. For example, code "12345" fails, and so do
    // "abcdef" with confirmation "abcdeg".
    if (code.size() != 6 || password.size() < 6 || confirmation != password) {
        _message = QStringLiteral("Enter valid 6-digit OTP and matching 6+ char passwords.");
        _messageIsSuccess = false;
        _redraw();
        co_return;
    }
    QPointer<PasswordResetDialog> self(this);
    _busy = true;
    _message.reset();
    _redraw();
    const QVariantMap result = co_await ApiService::instance()->confirmPasswordResetWithOtp(
        email, code, password, confirmation);
    if (!self)
        co_return;
    const QString message = result.value(QStringLiteral("message")).toString();
    if (result.value(QStringLiteral("success")).toBool()) {
        // The parent is caught in a QPointer before accept() so the toast still lands in the
        // window after the dialog closes, and is skipped if the window is gone.
        QPointer<QWidget> window = parentWidget();
        accept();
        if (window)
            Toast::show(window, message.isEmpty() ? QStringLiteral("Password updated!") : message,
                theme::color(theme::toastGreen));
        co_return;
    }
    // On failure the dialog stays on the code step with the fields kept, so the agent can correct
    // and resubmit.
    _busy = false;
    _messageIsSuccess = false;
    _message = message.isEmpty() ? QStringLiteral("Password reset failed.") : message;
    _redraw();
}

} // namespace tavro
