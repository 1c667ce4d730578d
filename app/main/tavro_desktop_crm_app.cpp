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
#include "views/shell/shell_nav_entry.h"
#include "views/sign_in/login_view.h"
#include "widgets/overlay_dialog.h"
#include "widgets/scroll_area_accessibility.h"
#include "widgets/shortcut_sheet.h"

#include <QPointer>
#include <QShortcut>
#include <QStackedLayout>

namespace tavro {

TavroDesktopCrmApp::TavroDesktopCrmApp(QWidget *parent)
    : QWidget(parent), _stack(new QStackedLayout(this))
{
    setObjectName(QStringLiteral("tavroDesktopCrmApp"));
    setWindowTitle(kTitle);
    applyTheme();
    ShellNavEntry::installAccessibility();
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
    // F1 anywhere: the keys of the page or dialog in front, or closes that sheet again.
    auto *help = new QShortcut(QKeySequence(Qt::Key_F1), this);
    help->setContext(Qt::WindowShortcut);
    connect(help, &QShortcut::activated, this, &TavroDesktopCrmApp::_showShortcuts);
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
    auto *shell = new DesktopShell(createWorkPage);
    connect(shell, &DesktopShell::signedOut, this, [this] { _showSignIn({}); });
    _setRoute(shell);
}

void TavroDesktopCrmApp::_showShortcuts()
{
    // The dialog in front is the one raised last among the visible ones.
    OverlayDialog *front = nullptr;
    for (OverlayDialog *dialog :
        window()->findChildren<OverlayDialog *>(Qt::FindDirectChildrenOnly)) {
        if (dialog->isVisible())
            front = dialog;
    }
    if (auto *sheet = qobject_cast<ShortcutSheet *>(front)) {
        sheet->accept();
        return;
    }
    QWidget *scope = front ? static_cast<QWidget *>(front) : currentRoute();
    if (!scope)
        return;
    QString pageName = scope->accessibleName();
    if (auto *shell = qobject_cast<DesktopShell *>(scope))
        if (QWidget *page = shell->page(shell->selectedScreen()))
            pageName = page->accessibleName();
    auto *sheet = new ShortcutSheet(scope, pageName, scope);
    connect(sheet, &QDialog::finished, sheet, &QObject::deleteLater);
    sheet->open();
}

QWidget *TavroDesktopCrmApp::currentRoute() const
{
    return _stack->currentWidget();
}

void TavroDesktopCrmApp::applyTheme()
{
    applyApplicationTheme();
    // Before the first screen: every scroll area gets the bounds-checked accessible interface.
    installScrollAreaAccessibility();
}

void TavroDesktopCrmApp::_setRoute(QWidget *next)
{
    QWidget *old = _stack->currentWidget();
    _stack->addWidget(next);
    _stack->setCurrentWidget(next);
    // A screen that names where typing starts (the sign-in screen: the e-mail field) gets the
    // focus.
    if (next->focusProxy())
        next->setFocus(Qt::OtherFocusReason);
    if (old) {
        _stack->removeWidget(old);
        old->hide();
        // Deferred: the old screen is usually the caller, still on the stack of its own slot.
        old->deleteLater();
    }
}

} // namespace tavro
