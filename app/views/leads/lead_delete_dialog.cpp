/*
 * Asks for confirmation before a contact is deleted, through ConfirmDialog, quoting the given full
 * name in the warning and offering Cancel and Delete.
 */
#include "views/leads/lead_delete_dialog.h"

namespace tavro {

LeadDeleteDialog::LeadDeleteDialog(const QString &fullName, QWidget *opener)
    : ConfirmDialog(
        { QStringLiteral("leadDelete"), Icon::Delete, QStringLiteral("Confirm Deletion"),
            QStringLiteral("Are you sure you want to delete \"%1\"? This action "
                           "cannot be undone.")
                .arg(fullName),
            QStringLiteral("Cancel"), QStringLiteral("Delete") },
        opener)
{
    setObjectName(QStringLiteral("leadDeleteDialog"));
}

} // namespace tavro
