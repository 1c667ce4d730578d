#pragma once

#include <QDateTime>

namespace tavro {

// The one source of "now" for logic that depends on it (due windows, snooze times, countdowns), so
// that tests can pin it. Production code never sets it. Timers that follow it: ClockTimer.
class Clock {
public:
    static QDateTime now();
    static void setFixed(const QDateTime &fixed); // invalid QDateTime returns to the system clock
    static void advance(qint64 msecs); // moves a fixed clock; no effect otherwise
    static bool isFixed() { return s_fixed.isValid(); }

private:
    static QDateTime s_fixed;
};

} // namespace tavro
