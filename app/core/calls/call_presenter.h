#pragma once

#include "core/calls/call_notice.h"

#include <QObject>
#include <qcorotask.h>

namespace tavro {

class CallSession;

// The view layer's side of the call owner: it shows a call's dialog, brings it back to the front
// and shows the owner's messages. The owner holds no widget; the workspace's navigator implements
// this.
class CallPresenter : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // Opens the dialog that follows `session` and resolves when it has closed: true when an
    // outcome was saved. The session outlives the dialog.
    virtual QCoro::Task<bool> presentCall(CallSession *session) = 0;
    // Brings the dialog of `session` back in front of everything else.
    virtual void raiseCall(CallSession *session) = 0;
    virtual void notify(const CallNotice &notice) = 0;
};

} // namespace tavro
