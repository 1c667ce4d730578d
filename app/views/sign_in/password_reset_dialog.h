#pragma once

#include "widgets/overlay_dialog.h"

#include <optional>
#include <qcorotask.h>

class QLabel;
class QLineEdit;
class QPushButton;

namespace tavro {

class BusyButton;
class IconLabel;
class NoticeBox;

// Two-step password reset: request a six-digit code by e-mail, then send it with the new password.
// Closes on success (with a green toast in the window), on "Cancel" or on a click outside.
class PasswordResetDialog : public OverlayDialog {
    Q_OBJECT
public:
    PasswordResetDialog(QWidget *opener, const QString &email);

    bool isBusy() const { return _busy; }
    bool isCodeStep() const { return _codeStep; }

private:
    QCoro::Task<void> _requestCode();
    QCoro::Task<void> _updatePassword();
    void _submit();
    void _haveCode();
    void _enterCodeStep(bool emailConfirmed);
    void _redraw();

    // View state.
    bool _busy = false;
    bool _codeStep = false;
    bool _emailConfirmed = false;
    std::optional<QString> _message;
    bool _messageIsSuccess = false;

    IconLabel *_icon;
    QLabel *_title;
    QLabel *_description;
    QLineEdit *_email;
    QWidget *_codeFields;
    QLineEdit *_code;
    QLineEdit *_newPassword;
    QLineEdit *_confirmPassword;
    NoticeBox *_messageBox;
    QPushButton *_cancel;
    QPushButton *_haveOtp;
    BusyButton *_primary;
};

} // namespace tavro
