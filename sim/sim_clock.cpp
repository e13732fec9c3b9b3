/*
 * Real time: the wall clock read once at construction, plus the monotonic time elapsed since then.
 */
#include "sim_clock.h"

#include <QDateTime>

namespace kqsim {

SystemSimClock::SystemSimClock() : startMs_(QDateTime::currentMSecsSinceEpoch())
{
    elapsed_.start();
}

qint64 SystemSimClock::NowMs() const
{
    return startMs_ + elapsed_.elapsed();
}

} // namespace kqsim
