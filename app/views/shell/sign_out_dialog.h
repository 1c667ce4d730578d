#pragma once

#include "widgets/overlay_dialog.h"

class QPushButton;

namespace tavro {

// Asks before the workstation session ends; accepted by "Sign Out". Changes still waiting for the
// server are counted in the question: they stay on this computer for the agent's next sign-in.
class SignOutDialog : public OverlayDialog {
    Q_OBJECT
public:
    explicit SignOutDialog(QWidget *opener, int pendingChanges = 0);

    // The question's text, for a given number of waiting changes.
    static QString questionText(int pendingChanges);

    QPushButton *cancelButton() const { return _cancel; }
    QPushButton *confirmButton() const { return _confirm; }

private:
    QPushButton *_cancel;
    QPushButton *_confirm;
};

} // namespace tavro
