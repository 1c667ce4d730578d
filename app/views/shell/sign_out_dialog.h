#pragma once

#include "widgets/confirm_dialog.h"

namespace tavro {

// Asks before the workstation session ends; accepted by "Sign Out".
class SignOutDialog : public ConfirmDialog {
    Q_OBJECT
public:
    explicit SignOutDialog(QWidget *opener);
};

} // namespace tavro
