/*
 * Carries out the navigator's duties over its host widget. Screen requests and refresh notices go
 * out as signals. For calls, it opens the live call's dialog and waits for its result, raises that
 * dialog on request, shows the owner's notices as toasts, and opens each incoming call in a dialog
 * of its own.
 */
#include "views/navigation/navigator.h"

#include "views/calls/active_call_dialog.h"
#include "views/calls/incoming_call_dialog.h"
#include "widgets/dialog_finished.h"
#include "widgets/toast.h"

#include <QWidget>

namespace tavro {

Navigator::Navigator(QWidget *host) : CallPresenter(host), _host(host)
{
    setObjectName(QStringLiteral("navigator"));
}

Navigator *Navigator::of(QWidget *widget)
{
    // Each level searches only its direct children, so the navigator closest to the widget wins
    // over one installed higher up.
    for (QWidget *w = widget; w; w = w->parentWidget()) {
        if (auto *found = w->findChild<Navigator *>(QString(), Qt::FindDirectChildrenOnly))
            return found;
    }
    // The new navigator sits on the window, so the next lookup from any widget in that window
    // walks up to it and finds the same one.
    return new Navigator(widget->window());
}

void Navigator::onRefresh(QWidget *page, std::function<void()> retry)
{
    // The page is the connection's context, so the retry stops being called once the page is
    // destroyed.
    connect(of(page), &Navigator::workspaceRefreshed, page, std::move(retry));
}

QCoro::Task<bool> Navigator::presentCall(CallSession *session)
{
    auto *dialog = new ActiveCallDialog(session, _host);
    QPointer<ActiveCallDialog> guard(dialog);
    _callDialog = dialog;
    emit callDialogOpened(dialog);
    dialog->open();
    // Only locals from here on: the navigator may be gone when the dialog closes.
    const int result = co_await DialogFinished(dialog);
    // The guard is null when the dialog was already destroyed, so deleteLater only runs on a
    // dialog that still exists.
    if (guard)
        guard->deleteLater();
    co_return result == QDialog::Accepted;
}

void Navigator::raiseCall(CallSession *)
{
    // _callDialog is a QPointer, so it reads null both before any call dialog opened and after the
    // last one was destroyed.
    if (!_callDialog)
        return;
    _callDialog->raise();
    _callDialog->setFocus();
}

void Navigator::notify(const CallNotice &notice)
{
    Toast::show(_host, notice.text, QColor::fromRgba(notice.argb), notice.durationMs);
}

void Navigator::showIncomingCall(const IncomingCallEvent &event)
{
    auto *dialog = new IncomingCallDialog(event, _host);
    dialog->setDismissOnOutsideClick(false);
    // Each incoming-call dialog deletes itself on finishing, whatever the answer, so repeated
    // rings do not pile up hidden dialogs on the host.
    connect(dialog, &QDialog::finished, dialog, &QObject::deleteLater);
    dialog->open();
}

} // namespace tavro
