#pragma once

#include "widgets/confirm_dialog.h"

namespace tavro {

// Asks before the workstation session ends; accepted by "Sign Out". Changes still waiting for the
// server are counted in the question: they stay on this computer for the agent's next sign-in.
class SignOutDialog : public ConfirmDialog {
    Q_OBJECT
public:
    explicit SignOutDialog(QWidget *opener, int pendingChanges = 0);

    // The question's text, for a given number of waiting changes.
    static QString questionText(int pendingChanges);
};

} // namespace tavro
