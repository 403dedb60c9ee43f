/*
 * Each constructor locks its mutex and records which type the void pointer hides, so the
 * destructor can cast back before unlocking.
 */
#include "core/threads/TScopedLock.h"

#include "core/threads/TMutex.h"

TScopedLock::TScopedLock(TMutex& mutex)
    : mMutex(&mutex), mRecursive(false)
{
    mutex.lock();
}

TScopedLock::TScopedLock(TRecursiveMutex& mutex)
    : mMutex(&mutex), mRecursive(true)
{
    mutex.lock();
}

TScopedLock::~TScopedLock()
{
    if (mRecursive)
        static_cast<TRecursiveMutex*>(mMutex)->unlock();
    else
        static_cast<TMutex*>(mMutex)->unlock();
}
