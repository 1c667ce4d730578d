#pragma once

// What the call dialog tests share: the active call dialog's parts by name and its talk timer
// driven one second at a time.

#include "core/api/api_service.h"
#include "views/calls/active_call_dialog.h"
#include "widget_helpers.h"
#include "widgets/busy_button.h"
#include "widgets/pill.h"
#include "widgets/wrapping_label.h"

#include <QFrame>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>

namespace tavro {

// Friend of the dialog: one tick of its talk timer, as the timer would deliver it.
class ActiveCallDialogProbe {
public:
    ActiveCallDialog *dialog;

    void tick() const { dialog->_onTalkTick(); }
    QString statusTone() const
    {
        return test::findByName<QFrame>(dialog, "callStatusPanel")->property("tone").toString();
    }
    QString statusText() const
    {
        return test::findByName<WrappingLabel>(dialog, "callStatusText")->text();
    }
    Pill *timerChip() const { return test::findByName<Pill>(dialog, "callTimerChip"); }
    BusyButton *endCallButton() const
    {
        return test::findByName<BusyButton>(dialog, "endCallButton");
    }
    BusyButton *endCallNowButton() const
    {
        return test::findByName<BusyButton>(dialog, "endCallNowButton");
    }
    BusyButton *saveButton() const
    {
        return test::findByName<BusyButton>(dialog, "saveOutcomeButton");
    }
    // Scrolls the dialog so that the named part is in view (for pictures of the lower sections).
    void scrollTo(const char *name) const
    {
        auto *scroll = test::findByName<QScrollArea>(dialog, "dialogScroll");
        scroll->ensureWidgetVisible(test::findByName<QWidget>(dialog, name), 0, 40);
        test::settle();
    }
    QPushButton *dismissButton() const
    {
        return test::findByName<QPushButton>(dialog, "dismissButton");
    }
};

} // namespace tavro
