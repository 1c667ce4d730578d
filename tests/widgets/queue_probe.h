#pragma once

// What the calling page tests share: the page in a window of its own, its call dialog, its toast.

#include "shell_probe.h"
#include "views/calls/active_call_dialog.h"
#include "views/navigation/navigator.h"
#include "widgets/toast.h"

namespace tavro::test {

// The call dialog the page opened through its navigator, or null.
inline ActiveCallDialog *openCallDialog(QWidget *page)
{
    return Navigator::of(page)->activeCallDialog();
}

// Waits for a call dialog to open over `page`; null when none did.
inline ActiveCallDialog *waitForCallDialog(QWidget *page, int timeoutMs = 8000)
{
    waitFor([page] { return openCallDialog(page) != nullptr; }, timeoutMs);
    return openCallDialog(page);
}

// Closes the open call dialog and waits until the navigator has let it go.
inline bool closeCallDialog(QWidget *page, bool saved)
{
    ActiveCallDialog *dialog = openCallDialog(page);
    if (!dialog)
        return false;
    saved ? dialog->accept() : dialog->reject();
    return waitFor([page] { return openCallDialog(page) == nullptr; });
}

inline QString toastText(QWidget *page)
{
    Toast *toast = Toast::find(page);
    return toast && toast->isVisible() ? toast->text() : QString();
}

inline bool waitForToast(QWidget *page, const QString &text, int timeoutMs = 8000)
{
    return waitFor([&] { return toastText(page) == text; }, timeoutMs);
}

} // namespace tavro::test
