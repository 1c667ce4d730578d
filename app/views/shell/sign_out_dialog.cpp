#include "views/shell/sign_out_dialog.h"

namespace tavro {

SignOutDialog::SignOutDialog(QWidget *opener)
    : ConfirmDialog(
        { QStringLiteral("signOut"), Icon::Logout, QStringLiteral("Sign Out of Desktop CRM"),
            QStringLiteral("Are you sure you want to end your workstation session?"),
            QStringLiteral("Cancel"), QStringLiteral("Sign Out") },
        opener)
{
    setObjectName(QStringLiteral("signOutDialog"));
}

} // namespace tavro
