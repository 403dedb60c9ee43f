#include "core/threads/TThreadPool.h"

#include "core/system/Assert.h"
#include "core/containers/TArray.h"
#include "core/threads/TTask.h"
#include "core/threads/TThread.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

namespace {

class Worker;

// How long a worker that ran out of work keeps looking before it sleeps: long enough to catch the next
// task of a burst the adding thread is still queueing (a sleep and a wake cost a few microseconds each),
// short enough that an idle pool leaves the cores to the rest of the game.
const int spinRounds = 500;
const int yieldRounds = 16;

inline void cpuRelax()
{
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#else
    std::this_thread::yield();
#endif
}

// Spins, then yields, for at most spinRounds + yieldRounds rounds while waiting() holds.
template <typename Condition>
void lookWhile(Condition waiting)
{
    for (int i = 0; i < spinRounds + yieldRounds && waiting(); i++) {
        if (i < spinRounds)
            cpuRelax();
        else
            std::this_thread::yield();
    }
}

} // namespace

class TThreadPoolImpl
{
public:
    // Finishes the worker's current task (if any) and hands it the next one, or null when the pool is
    // stopping. Sleeps while there is nothing to do.
    TTask* nextTask(Worker& worker);
    // Called with the mutex held.
    bool isRunningOrQueued(TTask* task) const;
    void push(TTask* task);
    TTask* pop();
    // Called with the mutex held: wakes one sleeping worker unless one is already on its way. Returns the
    // worker to notify once the mutex is released, or null.
    Worker* pickSleeper();
    void notify(Worker* worker);
    // Called with the mutex held: queues the batch, each task with workerCount rows, and takes as many as
    // wakeCount sleeping workers off the sleepers list into woken (workers already on their way count).
    void pushBatch(TTask* const* tasks, int count, int workerCount, int wakeCount, TArray<Worker*, 16>& woken);
    // Called with the mutex held: sets busy and its hint.
    void setBusy(int value);
    // Sleeps until the queue is empty and no worker runs a task; lock holds the mutex on entry and exit.
    void waitUntilIdle(std::unique_lock<std::mutex>& lock);

    TArray<Worker*> workers;
    // The queue: a ring of a power-of-two size, the oldest task at head.
    TArray<TTask*> ring;
    int head = 0;
    int queued = 0;
    // A copy of queued that spinning workers read without the mutex.
    std::atomic<int> queuedHint{0};
    // Tasks being run by workers (and by a runAll caller), and a copy that a spinning waiter reads.
    int busy = 0;
    std::atomic<int> busyHint{0};
    // Workers asleep, waiting for an add to wake them.
    TArray<Worker*> sleepers;
    // Workers woken that have not yet taken the mutex again.
    int waking = 0;
    // Threads inside waitAll, and the tasks that threads inside wait are waiting for.
    int allWaiters = 0;
    TArray<TTask*> waitedTasks;
    std::mutex mutex;
    std::condition_variable doneCondition;
    bool running = true;
    std::atomic<bool> runningHint{true};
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

    // The task being run, null when idle; written under the pool mutex.
    std::atomic<TTask*> current{nullptr};
    // Set under the pool mutex by whoever takes the worker off the sleepers list.
    bool woken = false;
    std::condition_variable wake;

protected:
    void run() override
    {
        while (TTask* task = mPool->nextTask(*this)) {
            task->workerIndex = int16_t(mIndex);
            task->run();
        }
    }

private:
    TThreadPoolImpl* mPool;
    int mIndex;
};

} // namespace

void TThreadPoolImpl::push(TTask* task)
{
    if (queued == ring.count()) {
        // Unwrap into a ring twice the size, oldest first.
        TArray<TTask*> grown;
        grown.resize(ring.count() ? 2 * ring.count() : 64);
        for (int i = 0; i < queued; i++)
            grown[i] = ring[(head + i) & (ring.count() - 1)];
        ring = grown;
        head = 0;
    }
    ring[(head + queued) & (ring.count() - 1)] = task;
    queued++;
    queuedHint.store(queued, std::memory_order_relaxed);
}

TTask* TThreadPoolImpl::pop()
{
    TTask* task = ring[head];
    head = (head + 1) & (ring.count() - 1);
    queued--;
    queuedHint.store(queued, std::memory_order_relaxed);
    return task;
}

Worker* TThreadPoolImpl::pickSleeper()
{
    if (sleepers.empty() || waking > 0 || queued == 0)
        return nullptr;
    Worker* worker = sleepers.removeAt(sleepers.count() - 1, false);
    worker->woken = true;
    waking++;
    return worker;
}

void TThreadPoolImpl::notify(Worker* worker)
{
    if (worker)
        worker->wake.notify_one();
}

TTask* TThreadPoolImpl::nextTask(Worker& worker)
{
    std::unique_lock<std::mutex> lock(mutex);
    bool notifyWaiters = false;
    if (TTask* finished = worker.current.exchange(nullptr)) {
        setBusy(busy - 1);
        if (allWaiters > 0 && busy == 0 && queued == 0)
            notifyWaiters = true;
        for (const TTask* waited : waitedTasks)
            notifyWaiters |= waited == finished;
    }
    for (;;) {
        if (running && queued > 0) {
            TTask* task = pop();
            worker.current.exchange(task);
            setBusy(busy + 1);
            // A woken worker passes the wake on while work remains, so a burst of adds costs the adding
            // thread one wake-up, not one per worker.
            Worker* next = pickSleeper();
            lock.unlock();
            if (notifyWaiters)
                doneCondition.notify_all();
            notify(next);
            return task;
        }
        lock.unlock();
        if (notifyWaiters) {
            doneCondition.notify_all();
            notifyWaiters = false;
        }
        if (!runningHint.load(std::memory_order_relaxed))
            return nullptr;
        lookWhile([this] {
            return queuedHint.load(std::memory_order_relaxed) == 0 && runningHint.load(std::memory_order_relaxed);
        });
        lock.lock();
        if (!running)
            return nullptr;
        if (queued > 0)
            continue;
        sleepers.append(&worker);
        worker.woken = false;
        while (!worker.woken)
            worker.wake.wait(lock);
        waking--;
    }
}

void TThreadPoolImpl::pushBatch(TTask* const* tasks, int count, int workerCount, int wakeCount,
                                TArray<Worker*, 16>& woken)
{
    for (int i = 0; i < count; i++) {
        TASSERT(tasks[i]);
        tasks[i]->workerCount = int16_t(workerCount);
        push(tasks[i]);
    }
    // Each wake costs the woken worker a few microseconds before it runs: a burst wakes its workers
    // together instead of in a chain.
    while (!sleepers.empty() && waking + woken.count() < wakeCount) {
        Worker* worker = sleepers.removeAt(sleepers.count() - 1, false);
        worker->woken = true;
        woken.append(worker);
    }
    waking += woken.count();
}

void TThreadPoolImpl::setBusy(int value)
{
    busy = value;
    busyHint.store(value, std::memory_order_relaxed);
}

void TThreadPoolImpl::waitUntilIdle(std::unique_lock<std::mutex>& lock)
{
    allWaiters++;
    while (busy > 0 || queued > 0)
        doneCondition.wait(lock);
    allWaiters--;
}

bool TThreadPoolImpl::isRunningOrQueued(TTask* task) const
{
    for (const Worker* worker : workers) {
        if (worker->current.load() == task)
            return true;
    }
    for (int i = 0; i < queued; i++) {
        if (ring[(head + i) & (ring.count() - 1)] == task)
            return true;
    }
    return false;
}

TThreadPool::TThreadPool(int workerCount)
    : mImpl(new TThreadPoolImpl)
{
    TASSERT(workerCount >= 0 && workerCount <= INT16_MAX);
    // Workers never read the workers list, so it can grow while the first ones already run; the list is
    // reserved first so that it never moves under isRunningOrQueued's readers.
    mImpl->workers.reserve(workerCount);
    mImpl->sleepers.reserve(workerCount);
    for (int i = 0; i < workerCount; i++) {
        Worker* worker = new Worker(mImpl, mImpl->workers.count());
        if (worker->start()) {
            std::lock_guard<std::mutex> lock(mImpl->mutex);
            mImpl->workers.append(worker);
        } else {
            delete worker;
        }
    }
}

TThreadPool::~TThreadPool()
{
    {
        std::lock_guard<std::mutex> lock(mImpl->mutex);
        mImpl->running = false;
        mImpl->runningHint.store(false, std::memory_order_relaxed);
        for (Worker* worker : mImpl->sleepers)
            worker->woken = true;
        mImpl->waking += mImpl->sleepers.count();
    }
    // Every worker, asleep or not, has its own condition: waking all of them covers the sleepers.
    for (Worker* worker : mImpl->workers)
        worker->wake.notify_one();
    for (Worker* worker : mImpl->workers)
        delete worker;
    delete mImpl;
}

int TThreadPool::workerCount() const
{
    // The list is filled by the constructor and never changes afterwards.
    return mImpl->workers.count();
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
    mImpl->push(task);
    Worker* sleeper = mImpl->pickSleeper();
    lock.unlock();
    mImpl->notify(sleeper);
}

void TThreadPool::addAll(TTask* const* tasks, int count)
{
    TASSERT(count >= 0);
    std::unique_lock<std::mutex> lock(mImpl->mutex);
    if (mImpl->workers.empty()) {
        lock.unlock();
        for (int i = 0; i < count; i++)
            add(tasks[i]);
        return;
    }
    TArray<Worker*, 16> woken;
    mImpl->pushBatch(tasks, count, mImpl->workers.count(), count, woken);
    lock.unlock();
    for (Worker* worker : woken)
        mImpl->notify(worker);
}

void TThreadPool::runAll(TTask* const* tasks, int count)
{
    TASSERT(count >= 0);
    std::unique_lock<std::mutex> lock(mImpl->mutex);
    const int workers = mImpl->workers.count();
    if (workers == 0) {
        lock.unlock();
        for (int i = 0; i < count; i++)
            add(tasks[i]);
        return;
    }
    // The caller takes one task itself, so one worker fewer is woken.
    TArray<Worker*, 16> woken;
    mImpl->pushBatch(tasks, count, workers + 1, count - 1, woken);
    lock.unlock();
    for (Worker* worker : woken)
        mImpl->notify(worker);

    // The batch was queued back to back: while its last task not yet taken is still the newest queued
    // one, the caller takes it (the workers take the oldest first). A task queued by another thread
    // after the batch ends this, as the caller must not run tasks that were not made for its row.
    lock.lock();
    for (int next = count - 1; next >= 0 && mImpl->queued > 0; next--) {
        TArray<TTask*>& ring = mImpl->ring;
        const int tail = (mImpl->head + mImpl->queued - 1) & (ring.count() - 1);
        if (ring[tail] != tasks[next])
            break;
        mImpl->queued--;
        mImpl->queuedHint.store(mImpl->queued, std::memory_order_relaxed);
        mImpl->setBusy(mImpl->busy + 1);
        lock.unlock();
        tasks[next]->workerIndex = int16_t(workers);
        tasks[next]->run();
        lock.lock();
        mImpl->setBusy(mImpl->busy - 1);
    }
    if (mImpl->allWaiters > 0 && mImpl->busy == 0 && mImpl->queued == 0)
        mImpl->doneCondition.notify_all();
    if (mImpl->busy == 0 && mImpl->queued == 0)
        return;
    // The workers are finishing the batch's first tasks: look for the end for a few microseconds, as a
    // worker looks for work, before sleeping until the last one wakes this thread.
    lock.unlock();
    lookWhile([this] {
        return mImpl->busyHint.load(std::memory_order_relaxed) > 0 ||
               mImpl->queuedHint.load(std::memory_order_relaxed) > 0;
    });
    lock.lock();
    mImpl->waitUntilIdle(lock);
}

void TThreadPool::wait(TTask* task)
{
    std::unique_lock<std::mutex> lock(mImpl->mutex);
    if (!mImpl->isRunningOrQueued(task))
        return;
    mImpl->waitedTasks.append(task);
    while (mImpl->isRunningOrQueued(task))
        mImpl->doneCondition.wait(lock);
    for (int i = 0; i < mImpl->waitedTasks.count(); i++) {
        if (mImpl->waitedTasks[i] == task) {
            mImpl->waitedTasks.removeAt(i, false);
            break;
        }
    }
}

void TThreadPool::waitAll()
{
    std::unique_lock<std::mutex> lock(mImpl->mutex);
    mImpl->waitUntilIdle(lock);
}

bool TThreadPool::isDone(TTask* task)
{
    std::lock_guard<std::mutex> lock(mImpl->mutex);
    return !mImpl->isRunningOrQueued(task);
}
