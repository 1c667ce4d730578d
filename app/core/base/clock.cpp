#include "core/base/clock.h"

namespace tavro {

QDateTime Clock::s_fixed;

QDateTime Clock::now()
{
    return s_fixed.isValid() ? s_fixed : QDateTime::currentDateTime();
}

void Clock::setFixed(const QDateTime &fixed)
{
    s_fixed = fixed;
}

void Clock::advance(qint64 msecs)
{
    if (s_fixed.isValid())
        s_fixed = s_fixed.addMSecs(msecs);
}

} // namespace tavro
