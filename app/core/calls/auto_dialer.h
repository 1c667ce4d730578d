#pragma once

#include "core/calls/call_notice.h"
#include "core/calls/call_request.h"
#include "models/queue_entry.h"

#include <QList>
#include <QObject>
#include <QSet>
#include <functional>
#include <optional>
#include <qcorotask.h>

namespace tavro {

class ClockTimer;

// The power dialer: calls the queue's entries one after another, with a wrap-up countdown on the
// program clock between calls. Widget-free; the queue page shows its state and forwards the
// agent's buttons. It holds the page's copy of the queue; how an entry is called and how the queue
// is reloaded are given to it, so it can run against anything that does those two things.
//
// Rules beyond the plain sequence: the countdown holds while any call is live (wherever it was
// started); an entry marked Do Not Call is passed over and named; and "Skip" is offered whenever
// the dialer is stalled (counting down, or paused), so an entry that cannot be called never
// blocks the rest.
class AutoDialer : public QObject {
    Q_OBJECT
public:
    enum class State { Standby, Running, Paused };
    Q_ENUM(State)

    // Calls one entry and resolves when its call is over or was refused.
    using CallEntry = std::function<QCoro::Task<CallResult>(QueueEntry)>;
    // Loads the queue again (the page shows it and hands it back through setQueue).
    using ReloadQueue = std::function<QCoro::Task<void>()>;
    // Whether a call is being set up or is live right now.
    using CallLive = std::function<bool()>;

    AutoDialer(
        CallEntry callEntry, ReloadQueue reloadQueue, CallLive callLive, QObject *parent = nullptr);

    // The queue as last loaded, in server order.
    void setQueue(QList<QueueEntry> queue);
    const QList<QueueEntry> &queue() const { return _queue; }
    // The wrap-up delay in seconds; applies from the next countdown on.
    void setDelaySeconds(int seconds);
    int delaySeconds() const { return _delaySeconds; }

    State state() const;
    bool isDialing() const { return _dialing; }
    // Seconds left before the next automatic call; 0 when no countdown is shown.
    int countdown() const { return _countdown; }
    // The entry the countdown will call.
    std::optional<QueueEntry> nextEntry() const { return _next; }
    bool canSkip() const;
    const QSet<qint64> &skippedEntryIds() const { return _skipped; }

    // The agent's buttons.
    void start();
    void pause();
    void resume();
    void stop();
    void dialNow();
    QCoro::Task<void> skip();
    // A call of one entry by hand (the row's button): the same rules as an automatic one, and a
    // running dialer goes on (or pauses) after it as after its own.
    QCoro::Task<void> callEntry(QueueEntry entry);

signals:
    void changed();
    void notice(const tavro::CallNotice &notice);

private:
    void _prepareNext(bool immediate);
    void _startCountdown(const QueueEntry &entry);
    void _onCountdownTimeout(int seconds);
    QCoro::Task<void> _dial(QueueEntry entry);
    void _pauseRunning();
    std::optional<QueueEntry> _head();
    std::optional<QueueEntry> _firstNotSkipped() const;

    CallEntry _callEntry;
    ReloadQueue _reloadQueue;
    CallLive _callLive;
    ClockTimer *_countdownTimer;

    QList<QueueEntry> _queue;
    bool _active = false;
    bool _paused = false;
    bool _dialing = false;
    int _delaySeconds = 5;
    int _countdown = 0;
    std::optional<QueueEntry> _next;
    // The entry whose call stalled the dialer (refused or not placed), for "Skip".
    std::optional<QueueEntry> _stalledOn;
    // Entries skipped while this run lasts: the server is not told of a skip, so its reloaded
    // queue still has them.
    QSet<qint64> _skipped;
};

} // namespace tavro
