#include "views/navigation/navigator.h"

#include "views/calls/active_call_dialog.h"
#include "widgets/dialog_finished.h"

#include <QWidget>

namespace tavro {

Navigator::Navigator(QWidget *host) : QObject(host), _host(host)
{
    setObjectName(QStringLiteral("navigator"));
}

Navigator *Navigator::of(QWidget *widget)
{
    for (QWidget *w = widget; w; w = w->parentWidget()) {
        if (auto *found = w->findChild<Navigator *>(QString(), Qt::FindDirectChildrenOnly))
            return found;
    }
    return new Navigator(widget->window());
}

void Navigator::onRefresh(QWidget *page, std::function<void()> retry)
{
    connect(of(page), &Navigator::workspaceRefreshed, page, std::move(retry));
}

QCoro::Task<bool> Navigator::openActiveCall(
    LeadModel lead, qint64 callAttemptId, std::optional<qint64> queueEntryId)
{
    if (_activeCall)
        co_return false;
    auto *dialog = new ActiveCallDialog(std::move(lead), callAttemptId, queueEntryId, _host);
    QPointer<ActiveCallDialog> guard(dialog);
    _activeCall = dialog;
    emit activeCallOpened(dialog);
    dialog->open();
    const int result = co_await DialogFinished(dialog);
    if (guard)
        guard->deleteLater();
    co_return result == QDialog::Accepted;
}

} // namespace tavro
