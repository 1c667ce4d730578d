#pragma once

#include "models/lead_model.h"
#include "models/scheduled_call_model.h"
#include "widgets/overlay_dialog.h"

class QLabel;
class QPushButton;

namespace tavro {

// Tells the agent that a booked callback is due and already in the dialer queue, and offers to
// leave it, snooze it for 15 minutes or call now. The dialog only reports the choice; the opener
// carries it out.
class DueCallbackReminderDialog : public OverlayDialog {
    Q_OBJECT
public:
    enum class Action { None, Later, Snooze, CallNow };
    Q_ENUM(Action)

    DueCallbackReminderDialog(ScheduledCallModel call, QWidget *opener);

    // The call's lead, or a stand-in named after the lead id when the server sent none.
    static LeadModel leadFor(const ScheduledCallModel &call);
    // Fifteen minutes after `now`, to the minute: "yyyy-MM-dd HH:mm:00".
    static QString snoozeTimeText(const QDateTime &now);

    const ScheduledCallModel &call() const { return _call; }
    const LeadModel &lead() const { return _lead; }
    // What closed the dialog; None while open or after a click outside or Escape.
    Action action() const { return _action; }

    QPushButton *laterButton() const { return _later; }
    QPushButton *snoozeButton() const { return _snooze; }
    QPushButton *callNowButton() const { return _callNow; } // null without a phone number

private:
    void _choose(Action action);

    ScheduledCallModel _call;
    LeadModel _lead;
    Action _action = Action::None;
    QPushButton *_later = nullptr;
    QPushButton *_snooze = nullptr;
    QPushButton *_callNow = nullptr;
};

} // namespace tavro
