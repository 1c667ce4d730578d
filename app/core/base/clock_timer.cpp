#include "core/base/clock_timer.h"

#include "core/base/clock.h"

#include <QPointer>
#include <QTimer>
#include <algorithm>

namespace tavro {

namespace {

// Every running timer, so that moving a pinned clock reaches them. The event loop is the only
// thread that starts, stops or moves them.
QList<ClockTimer *> &running()
{
    static QList<ClockTimer *> timers;
    return timers;
}

} // namespace

ClockTimer::ClockTimer(QObject *parent) : QObject(parent), _wallTimer(new QTimer(this))
{
    _wallTimer->setSingleShot(true);
    _wallTimer->setTimerType(Qt::PreciseTimer);
    connect(_wallTimer, &QTimer::timeout, this, &ClockTimer::_check);
}

ClockTimer::~ClockTimer()
{
    running().removeAll(this);
}

void ClockTimer::setInterval(std::chrono::milliseconds interval)
{
    _interval = std::max(interval, std::chrono::milliseconds(1));
}

void ClockTimer::start()
{
    _active = true;
    if (!running().contains(this))
        running().append(this);
    _due = Clock::now().addMSecs(_interval.count());
    _schedule();
}

void ClockTimer::stop()
{
    _active = false;
    _wallTimer->stop();
    running().removeAll(this);
}

void ClockTimer::_schedule()
{
    _wallTimer->stop();
    // A pinned clock moves only when a test moves it; nothing waits on the wall clock then.
    if (!_active || Clock::isFixed())
        return;
    const qint64 wait = std::max<qint64>(0, Clock::now().msecsTo(_due));
    _wallTimer->start(int(std::min<qint64>(wait, 24LL * 3600 * 1000)));
}

void ClockTimer::_check()
{
    if (!_active)
        return;
    const QDateTime now = Clock::now();
    if (now < _due) {
        _schedule();
        return;
    }
    const qint64 late = _due.msecsTo(now);
    const int periods = int(std::min<qint64>(1 + late / _interval.count(), 1 << 30));
    if (_singleShot) {
        stop();
    } else {
        _due = _due.addMSecs(qint64(periods) * _interval.count());
        _schedule();
    }
    emit timeout(periods);
}

void ClockTimer::clockChanged(bool moved)
{
    // A copy: a timeout may stop, start or destroy timers, this one among them.
    QList<QPointer<ClockTimer>> timers;
    for (ClockTimer *timer : running())
        timers.append(timer);
    for (const QPointer<ClockTimer> &timer : timers) {
        if (!timer || !timer->_active)
            continue;
        if (moved) {
            timer->_check();
        } else {
            // Pinned or released: the clock jumped to another time line, so the wait starts over.
            timer->_due = Clock::now().addMSecs(timer->_interval.count());
            timer->_schedule();
        }
    }
}

} // namespace tavro
