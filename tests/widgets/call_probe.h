#pragma once

// The call a page started through the call owner, as a test sees it: its dialog over the page's
// window and the session the owner follows.

#include "core/calls/call_owner.h"
#include "core/calls/call_session.h"
#include "views/calls/active_call_dialog.h"
#include "views/navigation/navigator.h"
#include "widget_helpers.h"

namespace tavro::test {

// The call dialog open over the page's window, or null.
inline ActiveCallDialog *openCallDialog(QWidget *page)
{
    for (ActiveCallDialog *dialog : page->window()->findChildren<ActiveCallDialog *>())
        if (dialog->isVisible())
            return dialog;
    return nullptr;
}

// The call dialog open over the window of the navigator's host, or null.
inline ActiveCallDialog *openCallDialog(Navigator *navigator)
{
    return openCallDialog(static_cast<QWidget *>(navigator->parent()));
}

// The call the owner follows now, or null.
inline CallSession *liveCall()
{
    return CallOwner::instance()->liveCall();
}

// Waits for a call dialog to open over `page`; null when none did.
inline ActiveCallDialog *waitForCallDialog(QWidget *page, int timeoutMs = 8000)
{
    waitFor([page] { return openCallDialog(page) != nullptr; }, timeoutMs);
    return openCallDialog(page);
}

// Closes the open call dialog as saved or as dismissed and waits until the owner has let the call
// go (a dismissed call is ended on the way).
inline bool closeCallDialog(QWidget *page, bool saved)
{
    ActiveCallDialog *dialog = openCallDialog(page);
    if (!dialog)
        return false;
    dialog->done(saved ? QDialog::Accepted : QDialog::Rejected);
    return waitFor([page] { return !CallOwner::instance()->isBusy() && !openCallDialog(page); });
}

} // namespace tavro::test
