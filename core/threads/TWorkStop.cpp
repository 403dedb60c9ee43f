#include "core/threads/TWorkStop.h"

#include "core/threads/TThreadPool.h"

#include <utility>

TWorkStop::TWorkStop(std::function<bool()> ask) : mAsk(std::move(ask)), mOwner(std::this_thread::get_id())
{
}

bool TWorkStop::stopped()
{
    if (mStopped.load(std::memory_order_relaxed))
        return true;
    if (std::this_thread::get_id() != mOwner || !mAsk || !mAsk())
        return false;
    mStopped.store(true, std::memory_order_relaxed);
    return true;
}

bool TWorkStop::waitAll(TThreadPool& pool)
{
    // Asked on until the tasks have returned, stopped or not: the question's clock then has read what the
    // work took to its very end.
    while (!pool.waitAllFor(askSeconds)) {
        if (mAsk && mAsk())
            mStopped.store(true, std::memory_order_relaxed);
    }
    return !stopped();
}
