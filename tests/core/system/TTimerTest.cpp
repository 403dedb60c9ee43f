/*
 * Checks that the timer counts nanosecond ticks from its construction or last reset, and never
 * backwards.
 */
#include "core/system/TTimer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

TEST(TTimer, countsFromResetAndNeverRunsBackwards)
{
    TTimer timer;
    timer.reset();
    EXPECT_GE(timer.getSeconds(), 0.0f);
    EXPECT_LT(timer.getSeconds(), 0.5f);

    int64_t previous = TTimer::getTicks();
    for (int i = 0; i < 1000; i++) {
        const int64_t now = TTimer::getTicks();
        ASSERT_GE(now, previous);
        previous = now;
    }
}

TEST(TTimer, measuresASleepInSecondsAndTicks)
{
    EXPECT_EQ(TTimer::getFrequency(), 1000000000);
    TTimer timer;
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    const int64_t ticks = timer.getElapsedTicks();
    const float seconds = timer.getSeconds();
    // 30 ms are 30,000,000 ticks of a nanosecond.
    EXPECT_GE(ticks, 30000000);
    EXPECT_GE(seconds, 0.030f);
    // Seconds were read after the ticks, so they cannot be less, apart from float rounding, which
    // 1e-6 allows for.
    EXPECT_GE(seconds, float(double(ticks) / 1e9) - 1e-6f);

    const int64_t start = timer.reset();
    EXPECT_LE(start, TTimer::getTicks());
    EXPECT_LT(timer.getSeconds(), 0.5f);
}
