#pragma once

#include "widgets/overlay_dialog.h"

#include <QString>
#include <qcorotask.h>

class QPushButton;

namespace tavro {

class BusyButton;

// The outcome of a console test dial: dispatched or a notice, the number, the bridge's message.
// "End Call Now" hangs up on the phone, closes the dialog and confirms with a toast on the window
// that opened it. Closes when clicked beside it.
class TestDialResultDialog : public OverlayDialog {
    Q_OBJECT
public:
    TestDialResultDialog(
        bool success, QString message, QString mode, QString number, QWidget *opener);

    bool success() const { return _success; }
    QString mode() const { return _mode; }
    QString number() const { return _number; }
    QString message() const { return _message; }

private:
    QCoro::Task<void> _endCallNow();

    bool _success;
    QString _message;
    QString _mode;
    QString _number;
    QPointer<QWidget> _opener;
    BusyButton *_endCall;
};

} // namespace tavro
