/*
 * Shows the signed-in agent's name, or "agent" when there is no current user, between two
 * stretches, with a Sign Out button below it. Signing out awaits the API logout and then replaces
 * this widget's route with a new LoginView.
 */
#include "views/desktop_shell.h"

#include "core/api_service.h"
#include "main/tavro_desktop_crm_app.h"
#include "views/login_view.h"

#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace tavro {

DesktopShell::DesktopShell(QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("desktopShell"));
    auto *layout = new QVBoxLayout(this);
    layout->addStretch();
    const auto user = ApiService::instance()->currentUser;
    auto *who = new QLabel(QStringLiteral("Signed in as %1")
                               .arg(user ? user->value(QStringLiteral("name")).toString()
                                         : QStringLiteral("agent")));
    who->setObjectName(QStringLiteral("shellAgentName"));
    layout->addWidget(who, 0, Qt::AlignHCenter);
    auto *placeholder = new QLabel(QStringLiteral("Workspace pages are on their way."));
    placeholder->setObjectName(QStringLiteral("shellPlaceholder"));
    layout->addWidget(placeholder, 0, Qt::AlignHCenter);
    auto *signOut = new QPushButton(QStringLiteral("Sign Out"));
    signOut->setObjectName(QStringLiteral("shellSignOut"));
    // The task _signOut returns is dropped here; the coroutine runs on by itself after the click
    // handler returns.
    connect(signOut, &QPushButton::clicked, this, [this] { _signOut(); });
    layout->addWidget(signOut, 0, Qt::AlignHCenter);
    layout->addStretch();
}

QCoro::Task<void> DesktopShell::_signOut()
{
    QPointer<DesktopShell> self(this);
    co_await ApiService::instance()->logout();
    // The shell may be destroyed while logout is awaited, for example by another route change. The
    // QPointer is then null, and nothing more is done with this widget.
    if (!self)
        co_return;
    TavroDesktopCrmApp::replaceRoute(this, new LoginView);
}

} // namespace tavro
