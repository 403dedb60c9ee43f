// core/threads/TSignal.h
// A latch one thread sets and others wait for: set wakes one waiter, and the signal stays set until reset.
// Any thread may call any operation.
#pragma once
#include <condition_variable>
#include <mutex>

class TSignal
{
public:
    TSignal() = default;
    TSignal(const TSignal&) = delete;
    TSignal& operator=(const TSignal&) = delete;

    void reset();
    // Marks the signal set, then wakes one waiter.
    void set();
    // Returns once the signal is set; leaves it set.
    void wait();

private:
    std::mutex mMutex;
    std::condition_variable mCondition;
    bool mSignalled = false;
};
