/*
 * Builds the sign-out confirmation, whose question gains a sentence about changes that have not
 * reached the CRM when any are pending.
 */
#include "views/shell/sign_out_dialog.h"

namespace tavro {

QString SignOutDialog::questionText(int pendingChanges)
{
    const QString question
        = QStringLiteral("Are you sure you want to end your workstation session?");
    // Zero or a negative count leaves the plain question; 1 takes the singular sentence, and 2 or
    // more the plural with the number filled in.
    if (pendingChanges <= 0)
        return question;
    const QString waiting = pendingChanges == 1
        ? QStringLiteral("1 change has not reached the CRM yet. It stays on this computer and is "
                         "sent when you sign in again.")
        : QStringLiteral("%1 changes have not reached the CRM yet. They stay on this computer and "
                         "are sent when you sign in again.")
              .arg(pendingChanges);
    return question + QStringLiteral("\n\n") + waiting;
}

SignOutDialog::SignOutDialog(QWidget *opener, int pendingChanges)
    : ConfirmDialog(
        { QStringLiteral("signOut"), Icon::Logout, QStringLiteral("Sign Out of Desktop CRM"),
            questionText(pendingChanges), QStringLiteral("Cancel"), QStringLiteral("Sign Out") },
        opener)
{
    setObjectName(QStringLiteral("signOutDialog"));
}

} // namespace tavro
