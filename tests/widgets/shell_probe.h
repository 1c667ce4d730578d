#pragma once

// What the workspace shell tests share: the process set-up, signing in, and the shell's parts by
// name.

#include "core/api/api_service.h"
#include "core/base/clock.h"
#include "core/feeds/messaging_service.h"
#include "core/feeds/notification_service.h"
#include "core/session/platform/secret_service_key.h"
#include "views/desktop_shell.h"
#include "views/shell_link_card.h"
#include "views/shell_nav_entry.h"
#include "views/shell_sidebar.h"
#include "widget_helpers.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <QCoro/QCoroTask>

namespace tavro::test {

// The theme, a private application-data folder for the session file, the telephony bridge in test
// mode and a keychain that gives up fast (tests run without a desktop session).
inline bool prepareShellTestProcess(QTemporaryDir &appData)
{
    if (!appData.isValid())
        return false;
    qputenv("APPDATA", appData.path().toUtf8());
    qputenv("TAVRO_TEST_MODE", "1");
    qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/bus");
    SecretServiceKey::setTimeout(std::chrono::milliseconds(300));
    applyApplicationLook();
    return true;
}

// Signs in through the client against `baseUrl`, forgetting the services' state of earlier cases.
inline bool signInFresh(const QString &baseUrl, const QString &email, const QString &password)
{
    ApiService *api = ApiService::instance();
    api->resetForTests();
    api->baseUrl = baseUrl;
    MessagingService::instance()->reset();
    NotificationService::instance()->reset();
    return QCoro::waitFor(api->login(email, password));
}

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
