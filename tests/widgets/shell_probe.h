#pragma once

// What the workspace shell tests share: the process set-up, signing in, and the shell's parts by
// name.

#include "core/api/api_service.h"
#include "core/base/clock.h"
#include "core/feeds/messaging_service.h"
#include "core/feeds/notification_service.h"
#include "core/session/platform/secret_service_key.h"
#include "main/work_pages.h"
#include "views/calls/incoming_call_dialog.h"
#include "views/shell/desktop_shell.h"
#include "views/shell/due_callback_reminder_dialog.h"
#include "views/shell/shell_link_card.h"
#include "views/shell/shell_nav_entry.h"
#include "views/shell/shell_sidebar.h"
#include "views/shell/sign_out_dialog.h"
#include "widget_helpers.h"
#include "widget_test_process.h"

#include <QCoro/QCoroTask>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

namespace tavro::test {

struct ShellProbe {
    DesktopShell *shell;

    ShellSidebar *sidebar() const { return shell->sidebar(); }
    ShellNavEntry *entry(int index) const { return sidebar()->entries().value(index); }
    ShellLinkCard *linkCard() const { return sidebar()->linkCard(); }
    QToolButton *signOutButton() const { return sidebar()->signOutButton(); }

    // Moves the pinned program clock one refresh period at a time until `count` more background
    // refreshes have ended.
    bool waitForRefreshes(QSignalSpy &spy, int count, int timeoutMs = 10000) const
    {
        for (int i = 0; i < count; ++i) {
            const int target = int(spy.count()) + 1;
            Clock::advance(15000);
            if (!waitFor([&] { return spy.count() >= target; }, timeoutMs))
                return false;
        }
        return true;
    }

    // The dialogs the shell has open over its window.
    template<class Dialog> QList<Dialog *> shown() const
    {
        QList<Dialog *> open;
        for (Dialog *dialog : shell->window()->findChildren<Dialog *>())
            if (dialog->isVisible())
                open << dialog;
        return open;
    }
    DueCallbackReminderDialog *reminder() const
    {
        return shown<DueCallbackReminderDialog>().value(0);
    }
    QList<IncomingCallDialog *> incomingCalls() const { return shown<IncomingCallDialog>(); }
    SignOutDialog *signOutDialog() const { return shown<SignOutDialog>().value(0); }

    // A left click on a spot of the window that no dialog card covers.
    void clickOutsideDialogs() const
    {
        QWidget *window = shell->window();
        QWidget *top = window->childAt(QPoint(4, 4));
        QTest::mouseClick(top ? top : window, Qt::LeftButton, {},
            top ? top->mapFrom(window, QPoint(4, 4)) : QPoint(4, 4));
    }
};

// The shell shown as a window of the usual size, its first refresh started.
inline std::unique_ptr<DesktopShell> openShell(const QSize &size = QSize(1280, 800))
{
    auto shell = std::make_unique<DesktopShell>(createWorkPage);
    showActive(shell.get(), size);
    return shell;
}

} // namespace tavro::test
