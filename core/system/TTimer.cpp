/*
 * Stores one reading of the monotonic clock and measures from it to a fresh reading, so a change
 * of the calendar time does not disturb a running count. The two processor-time clocks count from
 * origins of their own: subtract their readings only from readings of the same clock.
 */
#include "core/system/TTimer.h"

#include <ctime>

TTimer::TTimer()
    : mStart(getTicks())
{
}

int64_t TTimer::reset()
{
    mStart = getTicks();
    return mStart;
}

float TTimer::getSeconds() const
{
    // Unsigned difference divided in double precision, so a long run loses no ticks before the narrowing.
    const uint64_t elapsed = uint64_t(getTicks()) - uint64_t(mStart);
    return float(double(elapsed) / double(uint64_t(getFrequency())));
}

int64_t TTimer::getElapsedTicks() const
{
    return getTicks() - mStart;
}

int64_t TTimer::getTicks()
{
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    // Widened to 64 bits before the multiplication; 2 s and 5 ns give 2000000005.
    return int64_t(now.tv_sec) * 1000000000 + int64_t(now.tv_nsec);
}

int64_t TTimer::getThreadProcessorTicks()
{
    timespec now;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return int64_t(now.tv_sec) * 1000000000 + int64_t(now.tv_nsec);
}

int64_t TTimer::getProcessProcessorTicks()
{
    timespec now;
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return int64_t(now.tv_sec) * 1000000000 + int64_t(now.tv_nsec);
}

int64_t TTimer::getFrequency()
{
    return 1000000000;
}
