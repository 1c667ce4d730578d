#pragma once

// What the call dialog tests share: the active call dialog's parts by name, and the program clock
// that moves its timers.

#include "core/api/api_service.h"
#include "core/base/clock.h"
#include "core/calls/call_owner.h"
#include "core/calls/call_session.h"
#include "views/calls/active_call_dialog.h"
#include "views/navigation/navigator.h"
#include "widget_helpers.h"
#include "widgets/busy_button.h"
#include "widgets/pill.h"
#include "widgets/wrapping_label.h"

#include <QCoro/QCoroTask>
#include <QFrame>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>

namespace tavro::test {

// The parts of an open call dialog, found as a person finds them: by what they are called.
struct CallDialogParts {
    ActiveCallDialog *dialog;

    QString statusTone() const
    {
        return findByName<QFrame>(dialog, "callStatusPanel")->property("tone").toString();
    }
    QString statusText() const
    {
        return findByName<WrappingLabel>(dialog, "callStatusText")->text();
    }
    Pill *timerChip() const { return findByName<Pill>(dialog, "callTimerChip"); }
    BusyButton *endCallButton() const { return findByName<BusyButton>(dialog, "endCallButton"); }
    BusyButton *endCallNowButton() const
    {
        return findByName<BusyButton>(dialog, "endCallNowButton");
    }
    BusyButton *saveButton() const { return findByName<BusyButton>(dialog, "saveOutcomeButton"); }
    QPushButton *dismissButton() const { return findByName<QPushButton>(dialog, "dismissButton"); }
    // Scrolls the dialog so that the named part is in view (for pictures of the lower sections):
    // the sections between the header and the footer scroll on their own, the card as a whole
    // only when the window is too small even for that.
    void scrollTo(const char *name) const
    {
        QWidget *part = findByName<QWidget>(dialog, name);
        for (const char *scrollName : { "callSectionsScroll", "dialogScroll" }) {
            auto *scroll = findByName<QScrollArea>(dialog, scrollName);
            if (scroll && scroll->widget() && scroll->widget()->isAncestorOf(part))
                scroll->ensureWidgetVisible(part, 0, 40);
        }
        settle();
    }
};

// Moves the pinned program clock one second at a time, so the talk timer counts each second and
// the status polls that fall due go out.
inline void advanceSeconds(int seconds)
{
    for (int i = 0; i < seconds; ++i)
        Clock::advance(1000);
}

// A call started through the call owner from a host window of its own, as a screen starts one, and
// followed to its dialog.
struct OwnerCall {
    std::unique_ptr<QWidget> host;
    QPointer<ActiveCallDialog> dialog;
    std::optional<CallResult> result;

    // The first of the agent's leads on the server with a number that may be called.
    static LeadModel firstCallableLead()
    {
        for (const LeadModel &lead : QCoro::waitFor(ApiService::instance()->fetchLeads())) {
            if (!lead.phone().isEmpty() && lead.status() != QLatin1String("dnc"))
                return lead;
        }
        return {};
    }

    // Starts the call; its dialog once open, or null.
    ActiveCallDialog *start(const CallRequest &request, QObject *context)
    {
        result.reset();
        host = std::make_unique<QWidget>();
        if (!showActive(host.get(), QSize(1280, 900)))
            return nullptr;
        QCoro::connect(CallOwner::instance()->startCall(request, Navigator::of(host.get())),
            context, [this](const CallResult &ended) { result = ended; });
        waitFor([this] { return host->findChild<ActiveCallDialog *>() != nullptr; }, 10000);
        dialog = host->findChild<ActiveCallDialog *>();
        return dialog;
    }

    // Closes what is still open and waits until the owner is free again.
    bool finish()
    {
        if (dialog)
            dialog->done(QDialog::Rejected);
        const bool idle = waitFor([] { return !CallOwner::instance()->isBusy(); }, 10000);
        host.reset();
        return idle;
    }
};

} // namespace tavro::test
