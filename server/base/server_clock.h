#pragma once

#include <QDateTime>

namespace tavro::server {

// The server's one source of "now". It runs with the system clock, shifted when a test pins the
// start (--now), so that due windows and "today" can be checked at any chosen moment.
class ServerClock {
public:
    static QDateTime now();
    static qint64 nowMs();
    static void startAt(const QDateTime &start); // invalid: back to the system clock

private:
    static qint64 s_offsetMs;
};

} // namespace tavro::server
