/*
 * Starts every call through one process-wide owner. startCall rejects in order: a busy owner, a Do
 * Not Call lead, a missing number for a placed call. It then sets SettingUp and either answers the
 * ringing call or registers with the server and, for dialled routes, dials the phone. Next it
 * creates a CallSession, records the session and presenter, goes Live and waits for the
 * presenter's dialog. Finally it ends the call if it still runs, clears both pointers and returns
 * to Idle. The presenter is held through a guarded pointer, checked after the awaits.
 */
#include "core/calls/call_owner.h"

#include "core/api/api_service.h"
#include "core/bridge/local_hardware_service.h"
#include "core/calls/call_presenter.h"
#include "core/calls/call_session.h"

namespace tavro {

namespace {

void tell(CallPresenter *presenter, const QString &text, quint32 argb)
{
    // A null presenter drops the message. Every notice lasts 4000 ms.
    if (presenter)
        presenter->notify({ text, argb, 4000 });
}

} // namespace

CallOwner *CallOwner::instance()
{
    // Heap-allocated with no parent on the first call; later calls return the same pointer.
    static CallOwner *owner = new CallOwner;
    return owner;
}

void CallOwner::_setPhase(Phase phase)
{
    // Setting the current phase again emits nothing.
    if (_phase == phase)
        return;
    _phase = phase;
    emit phaseChanged(phase);
}

CallSession *CallOwner::liveCall() const
{
    return _session;
}

bool CallOwner::raiseLiveCall()
{
    // False while SettingUp, because the session is recorded only once the call goes Live.
    if (!_session || !_presenter)
        return false;
    _presenter->raiseCall(_session);
    return true;
}

QCoro::Task<std::optional<qint64>> CallOwner::_register(const CallRequest &request)
{
    InitiateCallOptions options;
    // The server knows no lead 0: a made-up lead is called by its number alone.
    if (request.lead.id() >= 1)
        options.leadId = request.lead.id();
    options.simSlot = request.simSlot;
    options.carrierName = request.carrierName;
    // A nullopt or non-positive id is treated by startCall as no registration.
    co_return co_await ApiService::instance()->initiateCall(
        request.lead.phone(), request.source, options);
}

QCoro::Task<CallResult> CallOwner::startCall(CallRequest request, CallPresenter *presenter)
{
    // The presenter may be destroyed during the awaits, so every later use goes through view.
    QPointer<CallPresenter> view(presenter);
    if (isBusy()) {
        if (raiseLiveCall())
            tell(view, QStringLiteral("A call is already live. Finish it before starting another."),
                CallNotice::kWarning);
        else
            tell(view, QStringLiteral("A call is already being started. Please wait for it."),
                CallNotice::kWarning);
        co_return CallResult { CallResult::Outcome::Busy };
    }
    // The status comparison is case-insensitive and happens before the server or the phone is
    // asked.
    if (request.lead.status().toLower() == QLatin1String("dnc")) {
        tell(view, QStringLiteral("Dialing blocked: This contact is marked Do Not Call (DNC)."),
            CallNotice::kRefused);
        co_return CallResult { CallResult::Outcome::DoNotCall };
    }
    const QString phone = request.lead.phone().trimmed();
    // Only a placed call needs a number; answering a ringing call does not.
    if (phone.isEmpty() && request.start == CallRequest::Start::Place) {
        tell(view, QStringLiteral("No phone number recorded for this contact."),
            CallNotice::kWarning);
        co_return CallResult { CallResult::Outcome::Failed };
    }

    // Set before the first await, so a second startCall arriving meanwhile is turned away as busy.
    _setPhase(Phase::SettingUp);
    qint64 callAttemptId = 0;
    LocalHardwareService &phoneLink = LocalHardwareService::instance();
    if (request.start == CallRequest::Start::AnswerRinging) {
        co_await phoneLink.answerHardwareCall();
    } else {
        ApiService *api = ApiService::instance();
        const std::optional<qint64> registered = co_await _register(request);
        if (!registered || *registered <= 0) {
            // A non-empty lastCallError marks a server refusal; without one, the server is taken
            // as unreachable.
            const QString refusal = api->lastCallError.value_or(QString());
            if (!refusal.isEmpty()) {
                // A refusal stops the call everywhere: the phone is never asked to dial.
                _setPhase(Phase::Idle);
                tell(view, refusal, CallNotice::kRefused);
                co_return CallResult { CallResult::Outcome::Refused };
            }
            // An unreachable server only goes on when both followWithoutServer and dialMode are
            // set, and the call then keeps attempt id 0.
            if (!request.followWithoutServer || !request.dialMode) {
                _setPhase(Phase::Idle);
                tell(view,
                    QStringLiteral(
                        "The call could not be started. Check the connection and try again."),
                    CallNotice::kWarning);
                co_return CallResult { CallResult::Outcome::Failed };
            }
        } else {
            callAttemptId = *registered;
        }
        // Without dialMode, the phone is not dialled from here.
        if (request.dialMode)
            co_await phoneLink.dialHardware(*request.dialMode, request.lead.phone());
    }

    // Parented to the owner.
    auto *session = new CallSession(request.lead, callAttemptId, request.queueEntryId, this);
    if (!view) {
        // Nothing can show the call: it is not left running unseen.
        co_await session->endCall();
        session->deleteLater();
        _setPhase(Phase::Idle);
        co_return CallResult { CallResult::Outcome::Failed };
    }
    _session = session;
    _presenter = view;
    // Runs only on this path, before the phase turns Live.
    if (request.beforeDialog)
        request.beforeDialog();
    _setPhase(Phase::Live);
    session->begin();
    const bool saved = co_await view->presentCall(session);
    // Stops the session's timers, so no poll answer applies after the dialog.
    session->close();
    // However the dialog went (an outcome saved, the agent's choice, the window closing), the call
    // does not outlive it.
    if (!session->callEnded())
        co_await session->endCall();
    // Cleared before Idle, so liveCall is null when phaseChanged(Idle) is emitted.
    _session.clear();
    _presenter.clear();
    session->deleteLater();
    _setPhase(Phase::Idle);
    co_return CallResult { CallResult::Outcome::Finished, saved };
}

} // namespace tavro
