#pragma once

// What the workspace shell tests share: the process set-up, signing in, and the shell's parts by
// name.

#include "core/api/api_service.h"
#include "core/base/clock.h"
#include "core/feeds/messaging_service.h"
#include "core/feeds/notification_service.h"
#include "core/session/platform/secret_service_key.h"
#include "views/shell/desktop_shell.h"
#include "views/shell/shell_link_card.h"
#include "views/shell/shell_nav_entry.h"
#include "views/shell/shell_sidebar.h"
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

    // Waits until `count` more background refreshes have ended.
    bool waitForRefreshes(QSignalSpy &spy, int count, int timeoutMs = 10000) const
    {
        const int target = int(spy.count()) + count;
        return waitFor([&] { return spy.count() >= target; }, timeoutMs);
    }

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
    auto shell = std::make_unique<DesktopShell>();
    showActive(shell.get(), size);
    return shell;
}

} // namespace tavro::test
