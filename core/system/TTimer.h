// core/system/TTimer.h
// High-resolution stopwatch over the monotonic clock. The game measures each frame with getSeconds then
// reset; the profiler stamps events with getTicks. Copyable; holds no resources; any thread.
// getThreadProcessorTicks reads the other clock the game measures with: the processor time of the calling
// thread, which a machine busy with other work does not stretch; getProcessProcessorTicks that of every
// thread of the process (the graphics driver's too).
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
    // The processor time the calling thread has spent, in the same ticks.
    static int64_t getThreadProcessorTicks();
    // The processor time every thread of the process has spent, in the same ticks.
    static int64_t getProcessProcessorTicks();
    // Ticks per second (the clock counts nanoseconds).
    static int64_t getFrequency();

private:
    int64_t mStart;
};
