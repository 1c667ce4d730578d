#pragma once

#include "widgets/confirm_dialog.h"

namespace tavro {

// Asked when the agent closes the dialog of a call that still runs on the phone: accepted by
// "End Call & Close", rejected by "Keep Call" (and by Escape or a click beside it), which returns
// to the call.
class EndCallQuestion : public ConfirmDialog {
    Q_OBJECT
public:
    explicit EndCallQuestion(QWidget *opener);
};

} // namespace tavro
