#pragma once

#include "widgets/overlay_dialog.h"

class QPushButton;

namespace tavro {

// Asks before the workstation session ends; accepted by "Sign Out".
class SignOutDialog : public OverlayDialog {
    Q_OBJECT
public:
    explicit SignOutDialog(QWidget *opener);

    QPushButton *cancelButton() const { return _cancel; }
    QPushButton *confirmButton() const { return _confirm; }

private:
    QPushButton *_cancel;
    QPushButton *_confirm;
};

} // namespace tavro
