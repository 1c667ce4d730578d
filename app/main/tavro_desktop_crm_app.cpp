#include "main/tavro_desktop_crm_app.h"

#include "core/file_picker.h"
#include "main/desktop_auth_gate.h"
#include "main/dialog_file_picker.h"
#include "main/theme_setup.h"

#include <QPointer>
#include <QStackedLayout>

namespace tavro {

TavroDesktopCrmApp::TavroDesktopCrmApp(QWidget *parent)
    : QWidget(parent)
    , _stack(new QStackedLayout(this))
{
    setObjectName(QStringLiteral("tavroDesktopCrmApp"));
    setWindowTitle(kTitle);
    applyTheme();
    if (!FilePicker::current())
        FilePicker::setCurrent(std::make_shared<DialogFilePicker>());
    _setRoute(new DesktopAuthGate);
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

void TavroDesktopCrmApp::replaceRoute(QWidget *current, QWidget *next)
{
    for (QWidget *w = current; w; w = w->parentWidget()) {
        if (auto *app = qobject_cast<TavroDesktopCrmApp *>(w)) {
            app->_setRoute(next);
            return;
        }
    }
    delete next;
}

} // namespace tavro
