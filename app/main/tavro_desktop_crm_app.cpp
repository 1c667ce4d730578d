#include "main/tavro_desktop_crm_app.h"

#include "core/api/api_service.h"
#include "core/bridge/file_picker.h"
#include "core/feeds/messaging_service.h"
#include "core/feeds/notification_service.h"
#include "main/desktop_auth_gate.h"
#include "main/dialog_file_picker.h"
#include "main/engine_access.h"
#include "main/theme_setup.h"
#include "main/work_pages.h"
#include "views/navigation/local_file_opener.h"
#include "views/shell/desktop_shell.h"
#include "views/sign_in/login_view.h"

#include <QPointer>
#include <QStackedLayout>

namespace tavro {

TavroDesktopCrmApp::TavroDesktopCrmApp(QWidget *parent)
    : QWidget(parent), _stack(new QStackedLayout(this))
{
    setObjectName(QStringLiteral("tavroDesktopCrmApp"));
    setWindowTitle(kTitle);
    applyTheme();
    if (!FilePicker::current())
        FilePicker::setCurrent(std::make_shared<DialogFilePicker>());
    // The server refused the session while the agent worked: back to sign-in, saying why.
    connect(
        ApiService::instance(), &ApiService::sessionEnded, this, [this](const QString &message) {
            if (!qobject_cast<DesktopShell *>(currentRoute()))
                return;
            MessagingService::instance()->reset();
            NotificationService::instance()->reset();
            _showSignIn(message);
        });
    LocalFileOpener::setProvider(&urlOpener);
    auto *gate = new DesktopAuthGate;
    connect(gate, &DesktopAuthGate::decided, this,
        [this](bool authenticated) { authenticated ? _showWorkspace() : _showSignIn({}); });
    _setRoute(gate);
}

void TavroDesktopCrmApp::_showSignIn(const QString &message)
{
    auto *login = new LoginView;
    if (!message.isEmpty())
        login->showError(message);
    connect(login, &LoginView::signedIn, this, &TavroDesktopCrmApp::_showWorkspace);
    _setRoute(login);
}

void TavroDesktopCrmApp::_showWorkspace()
{
    auto *shell = new DesktopShell(createWorkPages());
    connect(shell, &DesktopShell::signedOut, this, [this] { _showSignIn({}); });
    _setRoute(shell);
}

QWidget *TavroDesktopCrmApp::currentRoute() const
{
    return _stack->currentWidget();
}

void TavroDesktopCrmApp::applyTheme()
{
    applyApplicationTheme();
}

void TavroDesktopCrmApp::_setRoute(QWidget *next)
{
    QWidget *old = _stack->currentWidget();
    _stack->addWidget(next);
    _stack->setCurrentWidget(next);
    if (old) {
        _stack->removeWidget(old);
        old->hide();
        // Deferred: the old screen is usually the caller, still on the stack of its own slot.
        old->deleteLater();
    }
}

} // namespace tavro
