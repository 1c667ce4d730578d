#pragma once

#include <QDialog>
#include <QObject>
#include <QPointer>
#include <coroutine>

namespace tavro {

// `co_await DialogFinished(dialog)` resumes with the dialog's result when it finishes, or with
// Rejected when it is destroyed first (or was already gone), so the awaiting screen never waits on
// a dialog that no longer exists.
//
// A destroyed dialog resumes the awaiter from the event loop, not from inside its destructor:
// QWidget announces its destruction while pointers to it (QPointer guards in the awaiting code)
// are still set, and code resumed there would read a half-destroyed dialog.
class DialogFinished {
public:
    explicit DialogFinished(QDialog *dialog) : _dialog(dialog) { }

    bool await_ready() const noexcept { return !_dialog; }

    void await_suspend(std::coroutine_handle<> handle)
    {
        auto *context = new QObject;
        auto resume = [this, handle, context](int result) {
            _result = result;
            // Whichever signal comes first ends both connections, so the resume happens once.
            QObject::disconnect(context, nullptr, nullptr, nullptr);
            QObject::disconnect(_finished);
            QObject::disconnect(_destroyed);
            context->deleteLater();
            handle.resume();
        };
        _finished = QObject::connect(_dialog, &QDialog::finished, context, resume);
        _destroyed = QObject::connect(
            _dialog, &QObject::destroyed, context, [resume] { resume(QDialog::Rejected); },
            Qt::QueuedConnection);
    }

    int await_resume() const noexcept { return _result; }

private:
    QPointer<QDialog> _dialog;
    int _result = QDialog::Rejected;
    QMetaObject::Connection _finished;
    QMetaObject::Connection _destroyed;
};

} // namespace tavro
