#include "core/threads/TThreadPool.h"

#include "core/system/Assert.h"
#include "core/containers/TArray.h"
#include "core/threads/TTask.h"
#include "core/threads/TThread.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace {
class Worker;
}

class TThreadPoolImpl
{
public:
    // Hands the worker its next task, or null when the pool is stopping. Clears the worker's current task
    // first: its previous task counts as finished from here on.
    TTask* getNextTask(std::atomic<TTask*>& current);
    // Called with the mutex held.
    bool isRunningOrQueued(TTask* task) const;
    bool isBusy() const;

    TArray<Worker*> workers;
    TArray<TTask*> queue;
    std::mutex mutex;
    std::condition_variable workCondition;
    std::condition_variable doneCondition;
    bool running = true;
};

namespace {

class Worker : public TThread
{
public:
    Worker(TThreadPoolImpl* pool, int index)
        : mPool(pool), mIndex(index)
    {
    }

    // Joins here, while the members run() reads still exist.
    ~Worker() override
    {
        if (isStarted())
            join();
    }

    std::atomic<TTask*> current{nullptr};

protected:
    void run() override
    {
        while (TTask* task = mPool->getNextTask(current)) {
            task->workerIndex = int16_t(mIndex);
            task->run();
        }
    }

private:
    TThreadPoolImpl* mPool;
    int mIndex;
};

} // namespace

TTask* TThreadPoolImpl::getNextTask(std::atomic<TTask*>& current)
{
    std::unique_lock<std::mutex> lock(mutex);
    current.exchange(nullptr);
    // Every waiter looks again: wait and waitAll may be called from several threads at once.
    doneCondition.notify_all();
    while (running) {
        if (!queue.empty()) {
            // First in, first out: the head goes and the rest move down one place.
            TTask* task = queue.removeAt(0, true);
            current.exchange(task);
            return task;
        }
        workCondition.wait(lock);
    }
    return nullptr;
}

bool TThreadPoolImpl::isRunningOrQueued(TTask* task) const
{
    for (const Worker* worker : workers) {
        if (worker->current.load() == task)
            return true;
    }
    for (const TTask* queued : queue) {
        if (queued == task)
            return true;
    }
    return false;
}

bool TThreadPoolImpl::isBusy() const
{
    for (const Worker* worker : workers) {
        if (worker->current.load() != nullptr)
            return true;
    }
    return !queue.empty();
}

TThreadPool::TThreadPool(int workerCount)
    : mImpl(new TThreadPoolImpl)
{
    TASSERT(workerCount >= 0 && workerCount <= INT16_MAX);
    // Workers never read the workers list, so it can grow while the first ones already run.
    for (int i = 0; i < workerCount; i++) {
        Worker* worker = new Worker(mImpl, mImpl->workers.count());
        if (worker->start())
            mImpl->workers.append(worker);
        else
            delete worker;
    }
}

TThreadPool::~TThreadPool()
{
    {
        std::lock_guard<std::mutex> lock(mImpl->mutex);
        mImpl->running = false;
    }
    mImpl->workCondition.notify_all();
    for (Worker* worker : mImpl->workers)
        delete worker;
    delete mImpl;
}

void TThreadPool::add(TTask* task)
{
    TASSERT(task);
    std::unique_lock<std::mutex> lock(mImpl->mutex);
    if (mImpl->workers.empty()) {
        // No worker could be started: run the task here, as the only worker, so that no wait hangs.
        lock.unlock();
        task->workerCount = 1;
        task->workerIndex = 0;
        task->run();
        return;
    }
    task->workerCount = int16_t(mImpl->workers.count());
    mImpl->queue.append(task);
    lock.unlock();
    mImpl->workCondition.notify_one();
}

void TThreadPool::wait(TTask* task)
{
    std::unique_lock<std::mutex> lock(mImpl->mutex);
    while (mImpl->isRunningOrQueued(task))
        mImpl->doneCondition.wait(lock);
}

void TThreadPool::waitAll()
{
    std::unique_lock<std::mutex> lock(mImpl->mutex);
    while (mImpl->isBusy())
        mImpl->doneCondition.wait(lock);
}

bool TThreadPool::isDone(TTask* task)
{
    std::lock_guard<std::mutex> lock(mImpl->mutex);
    return !mImpl->isRunningOrQueued(task);
}
