/*
 * Opens the active-call dialog over the host widget and lets a coroutine wait for its outcome.
 * DialogResult suspends the caller until the dialog either finishes or is destroyed, and resumes
 * it once with the result, or with Rejected when the dialog vanished. Navigator::of finds the
 * nearest installed navigator or makes one on the window. openActiveCall refuses to stack a second
 * call dialog.
 */
#include "views/navigator.h"

#include "views/active_call_dialog.h"

#include <QDialog>
#include <QWidget>
#include <coroutine>

namespace tavro {

namespace {

// Resumes with the dialog's result when it finishes, or with Rejected when it is destroyed first,
// so an awaiting page never waits on a dialog that is gone.
class DialogResult {
public:
    explicit DialogResult(QDialog *dialog) : _dialog(dialog) {}

    // A null dialog resumes at once, and await_resume then gives the default Rejected.
    bool await_ready() const noexcept { return !_dialog; }

    void await_suspend(std::coroutine_handle<> handle)
    {
        // Both connections use this context object; disconnecting everything on it inside resume
        // makes whichever signal fires second find nothing connected.
        auto *context = new QObject;
        auto resume = [this, handle, context](int result) {
            _result = result;
            // Both connections end here, so the coroutine is resumed once.
            QObject::disconnect(context, nullptr, nullptr, nullptr);
            context->deleteLater();
            QObject::disconnect(_finished);
            QObject::disconnect(_destroyed);
            handle.resume();
        };
        _finished = QObject::connect(_dialog, &QDialog::finished, context, resume);
        // The destroyed path reuses the same resume with Rejected, so a dialog deleted without
        // finishing still wakes the coroutine.
        _destroyed = QObject::connect(
            _dialog, &QObject::destroyed, context, [resume] { resume(QDialog::Rejected); });
    }

    int await_resume() const noexcept { return _result; }

private:
    QPointer<QDialog> _dialog;
    int _result = QDialog::Rejected;
    QMetaObject::Connection _finished;
    QMetaObject::Connection _destroyed;
};

} // namespace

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

QCoro::Task<bool> Navigator::openActiveCall(
    LeadModel lead, qint64 callAttemptId, std::optional<qint64> queueEntryId)
{
    // While _activeCall still points at a dialog, a second request returns false without opening
    // anything.
    if (_activeCall)
        co_return false;
    auto *dialog = new ActiveCallDialog(std::move(lead), callAttemptId, queueEntryId, _host);
    QPointer<ActiveCallDialog> guard(dialog);
    _activeCall = dialog;
    emit activeCallOpened(dialog);
    dialog->open();
    const int result = co_await DialogResult(dialog);
    // If the dialog was destroyed while awaited, the guard is null and the result is Rejected, so
    // this returns false.
    if (guard)
        guard->deleteLater();
    co_return result == QDialog::Accepted;
}

} // namespace tavro
