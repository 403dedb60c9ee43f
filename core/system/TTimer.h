// core/system/TTimer.h
// High-resolution stopwatch over the monotonic clock. The game measures each frame with getSeconds then
// reset; the profiler stamps events with getTicks. Copyable; holds no resources; any thread.
#pragma once
#include <cstdint>

class TTimer
{
public:
    // Starts counting now.
    TTimer();

    // Restarts the count; returns the new start reading.
    int64_t reset();
    // Seconds since the start (or the last reset).
    float getSeconds() const;
    // Clock ticks since the start (or the last reset).
    int64_t getElapsedTicks() const;

    // The raw monotonic clock reading, in ticks.
    static int64_t getTicks();
    // Ticks per second (the clock counts nanoseconds).
    static int64_t getFrequency();

private:
    int64_t mStart;
};
