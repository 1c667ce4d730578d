/*
 * Drives the dialer over its copy of the queue. start dials the head at once. After a finished,
 * saved call the queue is reloaded and a countdown starts; its timer ticks lower _countdown and
 * dial at zero. A failed, refused or unsaved call records _stalledOn and pauses. The flags
 * _active, _paused, _dialing, the countdown, _next, _stalledOn and _skipped form the shared state,
 * and changed is emitted after each change so the view rereads the accessors. Calls go through the
 * CallEntry callback, and reloads come back through setQueue.
 */
#include "core/calls/auto_dialer.h"

#include "core/base/clock_timer.h"

#include <QPointer>

namespace tavro {

using namespace std::chrono_literals;

AutoDialer::AutoDialer(
    CallEntry callEntry, ReloadQueue reloadQueue, CallLive callLive, QObject *parent)
    : QObject(parent),
      _callEntry(std::move(callEntry)),
      _reloadQueue(std::move(reloadQueue)),
      _callLive(std::move(callLive)),
      _countdownTimer(new ClockTimer(this))
{
    // Registered so the notice signal can carry a CallNotice across queued connections.
    qRegisterMetaType<CallNotice>();
    _countdownTimer->setInterval(1s);
    // Each tick's second count is subtracted from the countdown.
    connect(_countdownTimer, &ClockTimer::timeout, this, &AutoDialer::_onCountdownTimeout);
}

// _paused only matters while _active; stop clears both.
AutoDialer::State AutoDialer::state() const
{
    if (!_active)
        return State::Standby;
    return _paused ? State::Paused : State::Running;
}

// Never true during a call. Example: paused with no _next, no _stalledOn and every queued entry
// already skipped gives false.
bool AutoDialer::canSkip() const
{
    if (!_active || _dialing)
        return false;
    const bool stalled = _countdown > 0 || _paused;
    return stalled && (_next || _stalledOn || _firstNotSkipped());
}

// An entry without an id can never be in _skipped, so it always qualifies. Unlike _head, this does
// not pass over Do Not Call entries.
std::optional<QueueEntry> AutoDialer::_firstNotSkipped() const
{
    for (const QueueEntry &entry : _queue) {
        if (!entry.id() || !_skipped.contains(*entry.id()))
            return entry;
    }
    return std::nullopt;
}

void AutoDialer::setDelaySeconds(int seconds)
{
    // Example: 0 becomes 1 and 7200 becomes 3600. A countdown already running keeps its value.
    _delaySeconds = qBound(1, seconds, 3600);
}

void AutoDialer::setQueue(QList<QueueEntry> queue)
{
    _queue = std::move(queue);
    // The counted entry was called or removed elsewhere meanwhile: the countdown goes on for the
    // new head instead of calling an entry that is no longer queued.
    if (_next && _countdown > 0) {
        bool stillQueued = false;
        for (const QueueEntry &entry : std::as_const(_queue))
            stillQueued = stillQueued || entry.sameEntry(*_next);
        if (!stillQueued) {
            // Without a new head, the timer stops and the dialer stays active with nothing
            // counted.
            _next = _head();
            if (!_next) {
                _countdownTimer->stop();
                _countdown = 0;
            }
        }
    }
    emit changed();
}

// Not const: Do Not Call entries are added to _skipped when they have an id, and named in a single
// warning. Example: [A (DNC), B] gives the notice "Skipped A: …" and head B. An id-less Do Not
// Call entry cannot be remembered, so it is named again on every call.
std::optional<QueueEntry> AutoDialer::_head()
{
    QStringList passedOver;
    std::optional<QueueEntry> head;
    for (const QueueEntry &entry : std::as_const(_queue)) {
        if (entry.id() && _skipped.contains(*entry.id()))
            continue;
        if (entry.isDoNotCall()) {
            // Never dialled, and never in the way of the entries after it.
            if (entry.id())
                _skipped.insert(*entry.id());
            passedOver << entry.lead().fullName();
            continue;
        }
        head = entry;
        break;
    }
    if (!passedOver.isEmpty())
        emit notice({ QStringLiteral("Skipped %1: marked Do Not Call (DNC).")
                          .arg(passedOver.join(QStringLiteral(", "))),
            CallNotice::kWarning, 4000 });
    return head;
}

void AutoDialer::start()
{
    // An empty queue leaves the state as it was.
    if (_queue.isEmpty()) {
        emit notice({ QStringLiteral("Dialer queue is empty. Queue contacts or due calls first."),
            CallNotice::kNeutral, 4000 });
        return;
    }
    _active = true;
    _paused = false;
    _skipped.clear();
    _stalledOn.reset();
    emit changed();
    // A fresh run dials its first entry without a countdown.
    _prepareNext(true);
}

void AutoDialer::pause()
{
    if (!_active)
        return;
    // _countdown and _next are kept, but resume restarts the count from the full delay.
    _countdownTimer->stop();
    _paused = true;
    emit changed();
}

// Unlike pause, this emits changed even when inactive, so a hand call's end still refreshes the
// view.
void AutoDialer::_pauseRunning()
{
    if (_active) {
        _countdownTimer->stop();
        _paused = true;
    }
    emit changed();
}

void AutoDialer::resume()
{
    if (!_active)
        return;
    _paused = false;
    emit changed();
    // After a stall, _next is empty, so the head is dialled at once. That head is the stalled
    // entry again unless it was skipped.
    if (_next)
        _startCountdown(*_next);
    else
        _prepareNext(true);
}

// A call in progress is neither ended nor reflected here; _dialing is left alone.
void AutoDialer::stop()
{
    _countdownTimer->stop();
    _active = false;
    _paused = false;
    _countdown = 0;
    _next.reset();
    _stalledOn.reset();
    _skipped.clear();
    emit changed();
}

void AutoDialer::dialNow()
{
    // Only the counted entry is dialled; without a countdown, nothing happens.
    if (_next && !_dialing && !_paused)
        _dial(*_next);
}

void AutoDialer::_prepareNext(bool immediate)
{
    if (!_active || _paused)
        return;
    const std::optional<QueueEntry> head = _head();
    // No callable entry left ends the run and reports completion.
    if (!head) {
        stop();
        emit notice(
            { QStringLiteral("🎉 All prospects in queue completed!"), CallNotice::kDone, 4000 });
        return;
    }
    _next = head;
    if (immediate)
        _dial(*head);
    else
        _startCountdown(*head);
}

void AutoDialer::_startCountdown(const QueueEntry &entry)
{
    // Stopping first makes the full interval start afresh.
    _countdownTimer->stop();
    _countdown = _delaySeconds;
    _next = entry;
    _countdownTimer->start();
    emit changed();
}

void AutoDialer::_onCountdownTimeout(int seconds)
{
    if (!_active || _paused || _countdown <= 0)
        return;
    // A call anywhere in the workspace holds the countdown where it is.
    if (_dialing || (_callLive && _callLive()))
        return;
    // qMax keeps the count from going negative. Example: 1 left with a 2-second tick gives 0, and
    // the entry is dialled.
    _countdown = qMax(0, _countdown - seconds);
    emit changed();
    if (_countdown > 0)
        return;
    _countdownTimer->stop();
    if (_next)
        _dial(*_next);
}

QCoro::Task<void> AutoDialer::_dial(QueueEntry entry)
{
    _countdownTimer->stop();
    _countdown = 0;
    // _next is cleared before the call, so a Busy outcome can restart a countdown for this entry.
    _next.reset();
    co_await callEntry(std::move(entry));
}

QCoro::Task<void> AutoDialer::callEntry(QueueEntry entry)
{
    // The dialer may be destroyed while the call runs, so self is checked after each await.
    QPointer<AutoDialer> self(this);
    _dialing = true;
    _stalledOn.reset();
    emit changed();
    const CallResult result = co_await _callEntry(entry);
    if (!self)
        co_return;
    _dialing = false;
    switch (result.outcome) {
    case CallResult::Outcome::Busy:
        // Another call is live: this entry waits its turn behind it.
        if (_active && !_paused && !_next)
            _startCountdown(entry);
        emit changed();
        co_return;
    case CallResult::Outcome::DoNotCall:
    case CallResult::Outcome::Refused:
    case CallResult::Outcome::Failed:
        // A dialer that cannot place its call stops where it is, so it never runs on blindly.
        _stalledOn = entry;
        _pauseRunning();
        co_return;
    case CallResult::Outcome::Finished:
        break;
    }
    // The reload comes before the next choice, so the queue reflects the server's changes after
    // the call.
    co_await _reloadQueue();
    if (!self)
        co_return;
    // A pause or stop during the call or the reload holds the dialer where the agent left it.
    if (!_active || _paused) {
        emit changed();
        co_return;
    }
    if (result.saved) {
        // An unsaved outcome stalls on this entry rather than moving on.
        _prepareNext(false);
    } else {
        _stalledOn = entry;
        _pauseRunning();
    }
}

QCoro::Task<void> AutoDialer::skip()
{
    if (!canSkip())
        co_return;
    QPointer<AutoDialer> self(this);
    _countdownTimer->stop();
    _countdown = 0;
    // The entry the dialer would call next: the counted one, the one it stalled on, else the
    // first one it has not skipped yet.
    std::optional<QueueEntry> skipped = _next ? _next : _stalledOn;
    if (!skipped)
        skipped = _firstNotSkipped();
    if (skipped) {
        if (skipped->id())
            _skipped.insert(*skipped->id());
        // Removes the first match from the local copy. An id-less skipped entry matches the first
        // id-less entry and returns with the next reload, since it cannot be remembered in
        // _skipped.
        for (qsizetype i = 0; i < _queue.size(); ++i) {
            const QueueEntry &entry = _queue.at(i);
            if (entry.sameEntry(*skipped) || (!skipped->id() && !entry.id())) {
                _queue.removeAt(i);
                break;
            }
        }
    }
    _next.reset();
    _stalledOn.reset();
    emit changed();
    co_await _reloadQueue();
    if (!self)
        co_return;
    // Skipping while paused leaves the dialer paused, because _prepareNext returns early. resume
    // then dials the head.
    _prepareNext(true);
}

} // namespace tavro
