#pragma once

#include "core/calls/call_request.h"

#include <QObject>
#include <QPointer>
#include <qcorotask.h>

namespace tavro {

class CallPresenter;
class CallSession;

// The one owner of the agent's call and the only way any screen starts one. Every start follows
// the same rules: a lead marked Do Not Call is refused before the server or the phone hears of
// it; one call at a time, so a start while another call is being set up or is live brings that
// call's dialog back and starts nothing; the server registers the call before the phone dials;
// and a started call always has its dialog. When the dialog goes away while the call still runs,
// the owner ends the call, so none is left running unseen.
//
// A process-wide service like the other services: one agent, one phone, one call at a time.
class CallOwner : public QObject {
    Q_OBJECT
public:
    enum class Phase {
        Idle,
        SettingUp, // registering the call or reaching the phone
        Live, // the call's dialog is open
    };
    Q_ENUM(Phase)

    static CallOwner *instance();

    // Starts the call and resolves when it is over (its dialog closed) or was refused. Refusals
    // are told to the agent through `presenter`, which also shows the call's dialog.
    QCoro::Task<CallResult> startCall(CallRequest request, CallPresenter *presenter);

    Phase phase() const { return _phase; }
    bool isBusy() const { return _phase != Phase::Idle; }
    // The call whose dialog is open, or null.
    CallSession *liveCall() const;
    // Brings the live call's dialog to the front; false when no dialog is open.
    bool raiseLiveCall();

signals:
    void phaseChanged(tavro::CallOwner::Phase phase);

private:
    CallOwner() = default;
    void _setPhase(Phase phase);
    QCoro::Task<std::optional<qint64>> _register(const CallRequest &request);

    Phase _phase = Phase::Idle;
    QPointer<CallSession> _session;
    QPointer<CallPresenter> _presenter;
};

} // namespace tavro
