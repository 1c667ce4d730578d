#pragma once

#include <QDateTime>
#include <QObject>
#include <chrono>

class QTimer;

namespace tavro {

// A periodic timer that follows the program clock (Clock) instead of the wall clock. On the system
// clock it waits as a QTimer would and never loses a period to a busy event loop: a late timeout
// reports how many whole periods passed. On a pinned clock it waits for the clock to be moved:
// Clock::advance delivers every period it passes, at once, so a test moves a countdown, a poll or a
// talk timer exactly as far as it moves the clock.
class ClockTimer : public QObject {
    Q_OBJECT
public:
    explicit ClockTimer(QObject *parent = nullptr);
    ~ClockTimer() override;

    void setInterval(std::chrono::milliseconds interval);
    std::chrono::milliseconds interval() const { return _interval; }
    void setSingleShot(bool singleShot) { _singleShot = singleShot; }

    // The first timeout comes one interval from now; a running timer starts over.
    void start();
    void stop();
    bool isActive() const { return _active; }

    // Called by Clock when it is pinned, released or moved.
    static void clockChanged(bool moved);

signals:
    // `periods`: the whole intervals that passed since the last timeout (1 unless late).
    void timeout(int periods);

private:
    void _schedule();
    void _check();

    std::chrono::milliseconds _interval { 1000 };
    bool _singleShot = false;
    bool _active = false;
    QDateTime _due;
    QTimer *_wallTimer;
};

} // namespace tavro
