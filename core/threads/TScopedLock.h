// core/threads/TScopedLock.h
// Locks a TMutex or a TRecursiveMutex for the lifetime of a stack object and unlocks it on the way out.
#pragma once

class TMutex;
class TRecursiveMutex;

class TScopedLock
{
public:
    explicit TScopedLock(TMutex& mutex);
    explicit TScopedLock(TRecursiveMutex& mutex);
    ~TScopedLock();

    TScopedLock(const TScopedLock&) = delete;
    TScopedLock& operator=(const TScopedLock&) = delete;

private:
    void* mMutex;
    bool mRecursive;
};
