#pragma once

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QWidget>
#include <optional>

class QLabel;
class QLineEdit;
class QPushButton;
class QTimer;
class QToolButton;

namespace tavro {

class BusyButton;
class Card;
class NoticeBox;
class PasswordResetDialog;
class StatusDot;

// The sign-in screen: e-mail and password, then the e-mailed six-digit code when the account asks
// for it, and the password reset dialog. Success sends one heartbeat and then says so; the root
// replaces this screen with the workspace.
class LoginView : public QWidget {
    Q_OBJECT
public:
    explicit LoginView(QWidget *parent = nullptr);

    bool isLoading() const { return _loading; }
    bool isCodeStep() const { return _codeStep; }
    // The open reset dialog, or null; tests reach the dialog through it.
    PasswordResetDialog *resetDialog() const;
    // Puts a message in the red box, as when the root returns here after the server ended the
    // session.
    void showError(const QString &message);

signals:
    void signedIn();

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    QWidget *_buildBrandRow();
    QWidget *_buildCredentialsStep();
    QWidget *_buildCodeStep();
    QWidget *_buildFooter();
    void _setTabOrder();

    QCoro::Task<void> _handleLogin();
    QCoro::Task<void> _enterWorkspace();
    QCoro::Task<void> _resendOtp();
    void _changeAccount();
    void _togglePasswordVisibility();
    void _openPasswordReset();
    void _redraw();
    void _redrawConnection();
    QCoro::Task<void> _checkServer();
    void _fitToHeight();

    // View state.
    bool _loading = false;
    bool _passwordHidden = true;
    bool _codeStep = false;
    std::optional<QString> _infoMessage;
    std::optional<QString> _errorMessage;

    QLineEdit *_email = nullptr;
    QLineEdit *_password = nullptr;
    QLineEdit *_code = nullptr;
    QToolButton *_eye = nullptr;
    QPushButton *_forgot = nullptr;
    QPushButton *_resend = nullptr;
    QPushButton *_changeAccountButton = nullptr;
    QWidget *_centre = nullptr;
    Card *_card = nullptr;
    QWidget *_credentialsStep = nullptr;
    QWidget *_codeStepWidget = nullptr;
    NoticeBox *_errorBox = nullptr;
    NoticeBox *_infoBox = nullptr;
    BusyButton *_submit = nullptr;
    StatusDot *_connectionDot = nullptr;
    QLabel *_connectionLabel = nullptr;
    QTimer *_serverCheck = nullptr;
    QPointer<PasswordResetDialog> _resetDialog;
};

} // namespace tavro
