// core/threads/TMutex.h
// The two lock types of the system: a plain mutex (physics lists, capture threads, audio output) and a
// recursive one (the audio mixer's voices and streams). Neither is copyable. Lock them through
// TScopedLock where the lock covers one scope.
#pragma once
#include <mutex>

class TMutex
{
public:
    TMutex() = default;
    TMutex(const TMutex&) = delete;
    TMutex& operator=(const TMutex&) = delete;

    // Blocks until this thread owns the mutex. Locking it twice from one thread deadlocks.
    void lock();
    void unlock();

private:
    std::mutex mMutex;
};

class TRecursiveMutex
{
public:
    TRecursiveMutex() = default;
    TRecursiveMutex(const TRecursiveMutex&) = delete;
    TRecursiveMutex& operator=(const TRecursiveMutex&) = delete;

    // The owning thread may lock again; every lock needs its own unlock.
    void lock();
    void unlock();

private:
    std::recursive_mutex mMutex;
};
