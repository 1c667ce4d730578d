#pragma once

#include "widgets/confirm_dialog.h"

namespace tavro {

// Asks before a contact is deleted; accepted by "Delete".
class LeadDeleteDialog : public ConfirmDialog {
    Q_OBJECT
public:
    LeadDeleteDialog(const QString &fullName, QWidget *opener);

    QPushButton *deleteButton() const { return confirmButton(); }
};

} // namespace tavro
