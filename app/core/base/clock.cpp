/*
 * Keeps an optional pinned time that now() returns instead of the system clock; pinning, releasing
 * and moving it each tell ClockTimer, so timers follow.
 */
#include "core/base/clock.h"

#include "core/base/clock_timer.h"

namespace tavro {

QDateTime Clock::s_fixed;

QDateTime Clock::now()
{
    return s_fixed.isValid() ? s_fixed : QDateTime::currentDateTime();
}

void Clock::setFixed(const QDateTime &fixed)
{
    s_fixed = fixed;
    ClockTimer::clockChanged(false);
}

void Clock::advance(qint64 msecs)
{
    if (!s_fixed.isValid())
        return;
    s_fixed = s_fixed.addMSecs(msecs);
    ClockTimer::clockChanged(true);
}

} // namespace tavro
