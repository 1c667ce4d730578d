/*
 * Keeps one process-wide offset added to the system clock; startAt sets it, and now and nowMs then
 * run on from the chosen moment.
 */
#include "base/server_clock.h"

namespace tavro::server {

qint64 ServerClock::s_offsetMs = 0;

QDateTime ServerClock::now()
{
    return QDateTime::fromMSecsSinceEpoch(nowMs());
}

qint64 ServerClock::nowMs()
{
    return QDateTime::currentMSecsSinceEpoch() + s_offsetMs;
}

void ServerClock::startAt(const QDateTime &start)
{
    // e.g. a start one hour ahead gives an offset of 3,600,000, and time keeps advancing from
    // there.
    s_offsetMs
        = start.isValid() ? start.toMSecsSinceEpoch() - QDateTime::currentMSecsSinceEpoch() : 0;
}

} // namespace tavro::server
