#include "core/threads/TWorkStop.h"

#include "core/system/TTimer.h"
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
    // Asked by the work the tasks have done, not by the wall clock, so that a machine busy with other work
    // asks no more often; and asked on until the tasks have returned, stopped or not, so that the
    // question's clock has read what the work took to its very end.
    const int64_t askTicks = int64_t(askSeconds * double(TTimer::getFrequency()));
    int64_t asked = pool.taskProcessorTicks();
    while (!pool.waitAllFor(askSeconds / 2.0)) {
        const int64_t spent = pool.taskProcessorTicks();
        if (spent - asked < askTicks)
            continue;
        asked = spent;
        if (mAsk && mAsk())
            mStopped.store(true, std::memory_order_relaxed);
    }
    return !stopped();
}
