#pragma once

// Reaches the parts of the sign-in screen and its reset dialog by object name, as the login tests
// drive them.

#include "core/api/api_service.h"
#include "core/session/platform/secret_service_key.h"
#include "main/tavro_desktop_crm_app.h"
#include "views/shell/desktop_shell.h"
#include "views/sign_in/login_view.h"
#include "views/sign_in/password_reset_dialog.h"
#include "widget_helpers.h"
#include "widget_test_process.h"
#include "widgets/busy_button.h"
#include "widgets/notice_box.h"
#include "widgets/spinner.h"
#include "widgets/theme.h"
#include "widgets/toast.h"

#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

namespace tavro::test {

struct LoginProbe {
    // Guarded: a successful sign-in replaces the route and deletes the view under the test.
    QPointer<LoginView> view;

    QLineEdit *email() const { return findByName<QLineEdit>(view, QStringLiteral("emailInput")); }
    QLineEdit *password() const
    {
        return findByName<QLineEdit>(view, QStringLiteral("passwordInput"));
    }
    QLineEdit *code() const { return findByName<QLineEdit>(view, QStringLiteral("codeInput")); }
    BusyButton *submit() const
    {
        return findByName<BusyButton>(view, QStringLiteral("signInButton"));
    }
    NoticeBox *error() const { return findByName<NoticeBox>(view, QStringLiteral("loginError")); }
    NoticeBox *info() const { return findByName<NoticeBox>(view, QStringLiteral("loginInfo")); }
    QPushButton *resend() const
    {
        return findByName<QPushButton>(view, QStringLiteral("resendOtpButton"));
    }
    QPushButton *changeAccount() const
    {
        return findByName<QPushButton>(view, QStringLiteral("changeAccountButton"));
    }
    QPushButton *forgot() const
    {
        return findByName<QPushButton>(view, QStringLiteral("forgotPasswordButton"));
    }
    QToolButton *eye() const
    {
        return findByName<QToolButton>(view, QStringLiteral("passwordVisibilityButton"));
    }
    QWidget *credentialsStep() const { return findByName(view, QStringLiteral("credentialsStep")); }
    QWidget *codeStep() const { return findByName(view, QStringLiteral("codeStep")); }

    // The error text when the red box is shown, else empty.
    QString shownError() const { return isShown(error()) ? error()->text() : QString(); }
    QString shownInfo() const { return isShown(info()) ? info()->text() : QString(); }

    void enterCredentials(const QString &mail, const QString &secret) const
    {
        typeInto(email(), mail);
        typeInto(password(), secret);
    }
    void signIn(const QString &mail, const QString &secret) const
    {
        enterCredentials(mail, secret);
        click(submit());
    }
    // Runs the event loop until the request started by the last click has been answered.
    bool waitUntilIdle(int timeoutMs = 20000) const
    {
        return waitFor([this] { return !view || !view->isLoading(); }, timeoutMs);
    }
};

struct ResetProbe {
    PasswordResetDialog *dialog;

    QLineEdit *email() const
    {
        return findByName<QLineEdit>(dialog, QStringLiteral("resetEmailInput"));
    }
    QLineEdit *code() const
    {
        return findByName<QLineEdit>(dialog, QStringLiteral("resetCodeInput"));
    }
    QLineEdit *newPassword() const
    {
        return findByName<QLineEdit>(dialog, QStringLiteral("resetNewPasswordInput"));
    }
    QLineEdit *confirmation() const
    {
        return findByName<QLineEdit>(dialog, QStringLiteral("resetConfirmPasswordInput"));
    }
    QLabel *title() const { return findByName<QLabel>(dialog, QStringLiteral("resetTitle")); }
    QLabel *description() const
    {
        return findByName<QLabel>(dialog, QStringLiteral("resetDescription"));
    }
    NoticeBox *message() const
    {
        return findByName<NoticeBox>(dialog, QStringLiteral("resetMessage"));
    }
    BusyButton *primary() const
    {
        return findByName<BusyButton>(dialog, QStringLiteral("resetSubmitButton"));
    }
    QPushButton *haveOtp() const
    {
        return findByName<QPushButton>(dialog, QStringLiteral("haveOtpButton"));
    }
    QPushButton *cancel() const
    {
        return findByName<QPushButton>(dialog, QStringLiteral("resetCancelButton"));
    }
    QString shownMessage() const { return isShown(message()) ? message()->text() : QString(); }
    void fillCodeStep(const QString &otp, const QString &secret, const QString &again) const
    {
        typeInto(code(), otp);
        typeInto(newPassword(), secret);
        typeInto(confirmation(), again);
    }
};

// The open reset dialog of the screen, opened through "Forgot Password?".
inline PasswordResetDialog *openResetDialog(const LoginProbe &login)
{
    click(login.forgot());
    return login.view->resetDialog();
}

// The sign-in screen inside the root application, as the session gate shows it.
inline LoginView *loginInApp(TavroDesktopCrmApp &app)
{
    LoginView *view = nullptr;
    waitFor(
        [&] {
            view = app.findChild<LoginView *>();
            return view != nullptr;
        },
        10000);
    return view;
}

// The root application at the sign-in screen, as after a start without a saved session.
struct AppAtSignIn {
    TavroDesktopCrmApp app;
    LoginProbe login { nullptr };

    bool open()
    {
        if (!showActive(&app))
            return false;
        login.view = loginInApp(app);
        return login.view != nullptr;
    }
};

inline bool routeIsShell(const TavroDesktopCrmApp &app)
{
    return qobject_cast<DesktopShell *>(app.currentRoute()) != nullptr;
}

} // namespace tavro::test
