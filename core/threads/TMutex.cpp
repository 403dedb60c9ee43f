/*
 * Forwards both lock types to standard mutexes; the thread that locked must unlock.
 */
#include "core/threads/TMutex.h"

void TMutex::lock()
{
    mMutex.lock();
}

void TMutex::unlock()
{
    mMutex.unlock();
}

void TRecursiveMutex::lock()
{
    mMutex.lock();
}

void TRecursiveMutex::unlock()
{
    mMutex.unlock();
}
