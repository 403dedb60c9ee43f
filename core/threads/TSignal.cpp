/*
 * The flag, guarded by the mutex, remembers a set made before wait, which then returns without
 * sleeping.
 */
#include "core/threads/TSignal.h"

void TSignal::reset()
{
    std::lock_guard<std::mutex> lock(mMutex);
    mSignalled = false;
}

void TSignal::set()
{
    {
        std::lock_guard<std::mutex> lock(mMutex);
        mSignalled = true;
    }
    mCondition.notify_one();
}

void TSignal::wait()
{
    std::unique_lock<std::mutex> lock(mMutex);
    mCondition.wait(lock, [this] { return mSignalled; });
}
