#include "core/threads/TThreadPool.h"

#include "core/system/Assert.h"
#include "core/system/TTimer.h"
#include "core/containers/TArray.h"
#include "core/threads/TTask.h"
#include "core/threads/TThread.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

#include <pthread.h>
#include <time.h>

namespace {

class Worker;

// How long a thread that ran out of work keeps looking before it sleeps, in nanoseconds: spinning first,
// then yielding its core to any thread that wants it. A sleep and a wake cost several microseconds each,
// and far more in a virtual machine, where the wake is an interrupt sent between processors: a look that
// catches the next batch saves both, while an idle pool soon leaves the cores to the rest of the game.
constexpr int64_t spinTime = 20'000;
constexpr int64_t workerLookTime = 50'000;
// runAll's caller waits for its batch's end with nothing else to do, and a wake-up of its own would lie
// on the path to that end: it looks longer, mostly yielding.
constexpr int64_t callerLookTime = 1'000'000;
// While the pool is held, a worker looks this long: longer than the serial stretches between a holder's
// batches, and all that a hold left in place by mistake costs a worker each time it runs out of work.
constexpr int64_t heldLookTime = 2'000'000;
// The sleeping workers a hold wakes (each wake costs the waker a system call), and that each worker so
// woken wakes in turn, so that the last one is up after a few wakes' delays.
constexpr int holdWakes = 2;
constexpr int heldWakeFanOut = 2;
// Pauses between two reads of the clock (a pause takes tens of nanoseconds, a read about as much).
constexpr int pausesPerClockRead = 16;
// A look whose thread was kept off its core this long between two reads of the clock ends at once: other
// threads want the cores, and a looking thread would only take its turns from them (and from the pool's
// own threads with work) where a sleeping one gives them up.
constexpr int64_t lostCoreTime = 100'000;
// Tries at the pool's mutex before blocking on it, each after twice the pauses of the one before. When a
// batch arrives, the looking workers reach for the mutex together and each holds it for a few dozen
// instructions: a thread that blocked would cost the holder a wake-up at its unlock, and itself a
// wake-up's delay; the growing pauses keep the tries from taking the mutex's line from its holder.
constexpr int lockTries = 9;

inline void cpuRelax()
{
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#else
    std::this_thread::yield();
#endif
}

// Spins, then yields, while waiting() holds, for at most limit() nanoseconds from the start (read again as
// the look goes on, so that a hold begun or ended meanwhile moves the end).
template <typename Condition, typename Limit>
void lookWhile(Condition waiting, Limit limit)
{
    const std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();
    int64_t lastElapsed = 0;
    for (;;) {
        for (int i = 0; i < pausesPerClockRead; i++) {
            if (!waiting())
                return;
            cpuRelax();
        }
        const int64_t elapsed =
            std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - start).count();
        if (elapsed >= limit() || elapsed - lastElapsed >= lostCoreTime)
            return;
        lastElapsed = elapsed;
        if (elapsed >= spinTime)
            std::this_thread::yield();
    }
}

// Takes the mutex of lock, trying for a while before blocking.
void lockSoon(std::unique_lock<std::mutex>& lock)
{
    for (int i = 0; i < lockTries; i++) {
        if (lock.try_lock())
            return;
        for (int pause = 0; pause < 1 << i; pause++)
            cpuRelax();
    }
    lock.lock();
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
    // Called with the mutex held: a thread is inside wait for the task.
    bool isWaitedFor(const TTask* task) const;
    void push(TTask* task);
    TTask* pop();
    // Called with the mutex held: wakes one sleeping worker unless one is already on its way. Returns the
    // worker to notify once the mutex is released, or null.
    Worker* pickSleeper();
    void notify(Worker* worker);
    // Called with the mutex held: queues the batch, each task with workerCount rows, and takes as many as
    // wakeCount sleeping workers off the sleepers list into woken (workers already on their way count).
    void pushBatch(TTask* const* tasks, int count, int workerCount, int wakeCount, TArray<Worker*, 16>& woken);
    // Called with the mutex held: while the pool is held, takes up to count sleeping workers off the
    // sleepers list into woken, to notify once the mutex is released.
    void pickHeldSleepers(int count, TArray<Worker*, 16>& woken);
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
    // Holds in place, a copy that looking workers read, and the count of holds that found none in place (a
    // worker that began its look before such a hold looks again instead of sleeping through it).
    int holds = 0;
    std::atomic<bool> heldHint{false};
    uint32_t holdStarts = 0;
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
    // The processor time this worker has spent in tasks, and its clock as its current stretch of tasks
    // began (-1 while none is open). A stretch runs from a task taken after a look for work to the
    // first task that ends with nothing left queued: the tasks between are taken straight from the queue,
    // so the clock, a system call that costs as much as many small tasks, is read twice a stretch rather
    // than once a task. The worker alone writes both, inside an odd clockSeq (a sequence lock), so that
    // another thread reads the pair as one: the banked time and the open stretch's start.
    std::atomic<int64_t> taskTicks{0};
    std::atomic<int64_t> stretchStart{-1};
    std::atomic<uint32_t> clockSeq{0};
    bool stretchOpen = false;
    // The worker's processor clock, which other threads read while a stretch is open; known once run began.
    clockid_t cpuClock = CLOCK_THREAD_CPUTIME_ID;
    std::atomic<bool> cpuClockKnown{false};

    void openStretch()
    {
        writeClock(taskTicks.load(std::memory_order_relaxed), TTimer::getThreadProcessorTicks());
        stretchOpen = true;
    }
    // Pays for the stretch's tasks: before the end of its last task is told to anyone, so that a waiter
    // that sees it finished sees its time in taskTicks.
    void closeStretch()
    {
        const int64_t now = TTimer::getThreadProcessorTicks();
        writeClock(taskTicks.load(std::memory_order_relaxed) + now - stretchStart.load(std::memory_order_relaxed), -1);
        stretchOpen = false;
    }
    // What the worker has spent in tasks, a running stretch's part so far included: any thread.
    int64_t spentTicks() const
    {
        int64_t banked = 0, start = -1;
        for (;;) {
            const uint32_t before = clockSeq.load(std::memory_order_acquire);
            banked = taskTicks.load(std::memory_order_relaxed);
            start = stretchStart.load(std::memory_order_relaxed);
            std::atomic_thread_fence(std::memory_order_acquire);
            if ((before & 1) == 0 && clockSeq.load(std::memory_order_relaxed) == before)
                break;
            std::this_thread::yield();
        }
        timespec now;
        if (start < 0 || !cpuClockKnown.load(std::memory_order_acquire) || clock_gettime(cpuClock, &now) != 0)
            return banked;
        const int64_t ticks = int64_t(now.tv_sec) * 1000000000 + int64_t(now.tv_nsec);
        return banked + (ticks > start ? ticks - start : 0);
    }

private:
    void writeClock(int64_t banked, int64_t start)
    {
        const uint32_t seq = clockSeq.load(std::memory_order_relaxed);
        clockSeq.store(seq + 1, std::memory_order_relaxed);
        std::atomic_thread_fence(std::memory_order_release);
        taskTicks.store(banked, std::memory_order_relaxed);
        stretchStart.store(start, std::memory_order_relaxed);
        clockSeq.store(seq + 2, std::memory_order_release);
    }

protected:
    void run() override
    {
        if (pthread_getcpuclockid(pthread_self(), &cpuClock) == 0)
            cpuClockKnown.store(true, std::memory_order_release);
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

void TThreadPoolImpl::pickHeldSleepers(int count, TArray<Worker*, 16>& woken)
{
    while (running && holds > 0 && !sleepers.empty() && woken.count() < count) {
        Worker* worker = sleepers.removeAt(sleepers.count() - 1, false);
        worker->woken = true;
        waking++;
        woken.append(worker);
    }
}

void TThreadPoolImpl::notify(Worker* worker)
{
    if (worker)
        worker->wake.notify_one();
}

TTask* TThreadPoolImpl::nextTask(Worker& worker)
{
    // The stretch ends with the task just run when nothing is left queued, or when a thread waits for that
    // very task: its clock is read before the mutex is taken, as the queue's hint says, and again under
    // the mutex's release should the hint have been wrong.
    TTask* const justRun = worker.current.load();
    if (justRun && worker.stretchOpen && queuedHint.load(std::memory_order_relaxed) == 0)
        worker.closeStretch();
    std::unique_lock<std::mutex> lock(mutex, std::defer_lock);
    lockSoon(lock);
    if (justRun && worker.stretchOpen && (queued == 0 || isWaitedFor(justRun))) {
        lock.unlock();
        worker.closeStretch();
        lockSoon(lock);
    }
    bool notifyWaiters = false;
    if (TTask* finished = worker.current.exchange(nullptr)) {
        setBusy(busy - 1);
        if (allWaiters > 0 && busy == 0 && queued == 0)
            notifyWaiters = true;
        notifyWaiters |= isWaitedFor(finished);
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
            if (!worker.stretchOpen)
                worker.openStretch();
            return task;
        }
        // Looking for work and sleeping are no task's cost: the stretch was closed before the mutex was
        // taken again (the queue cannot fill between that check and this one without the mutex).
        TASSERT(!worker.stretchOpen || !running);
        const uint32_t holdStartsSeen = holdStarts;
        lock.unlock();
        if (notifyWaiters) {
            doneCondition.notify_all();
            notifyWaiters = false;
        }
        if (!runningHint.load(std::memory_order_relaxed))
            return nullptr;
        lookWhile(
            [this] {
                return queuedHint.load(std::memory_order_relaxed) == 0 && runningHint.load(std::memory_order_relaxed);
            },
            [this] { return heldHint.load(std::memory_order_relaxed) ? heldLookTime : workerLookTime; });
        lockSoon(lock);
        if (!running)
            return nullptr;
        if (queued > 0 || (holds > 0 && holdStarts != holdStartsSeen))
            continue;
        sleepers.append(&worker);
        worker.woken = false;
        while (!worker.woken)
            worker.wake.wait(lock);
        waking--;
        TArray<Worker*, 16> woken;
        pickHeldSleepers(heldWakeFanOut, woken);
        if (!woken.empty()) {
            lock.unlock();
            for (Worker* next : woken)
                notify(next);
            lockSoon(lock);
        }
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
    // together instead of in a chain, unless the wakes of a hold are on their way to every sleeper.
    if (holds > 0 && waking > 0)
        return;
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

bool TThreadPoolImpl::isWaitedFor(const TTask* task) const
{
    for (const TTask* waited : waitedTasks) {
        if (waited == task)
            return true;
    }
    return false;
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

int64_t TThreadPool::taskProcessorTicks() const
{
    // The list is filled by the constructor and never changes afterwards: no lock.
    int64_t ticks = 0;
    for (const Worker* worker : mImpl->workers)
        ticks += worker->spentTicks();
    return ticks;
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
    std::unique_lock<std::mutex> lock(mImpl->mutex, std::defer_lock);
    lockSoon(lock);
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
    lockSoon(lock);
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
        lockSoon(lock);
        mImpl->setBusy(mImpl->busy - 1);
    }
    if (mImpl->allWaiters > 0 && mImpl->busy == 0 && mImpl->queued == 0)
        mImpl->doneCondition.notify_all();
    if (mImpl->busy == 0 && mImpl->queued == 0)
        return;
    // The workers are finishing the batch's first tasks: look for the end, as a worker looks for work,
    // before sleeping until the last one wakes this thread.
    lock.unlock();
    lookWhile(
        [this] {
            return mImpl->busyHint.load(std::memory_order_relaxed) > 0 ||
                   mImpl->queuedHint.load(std::memory_order_relaxed) > 0;
        },
        [] { return callerLookTime; });
    lockSoon(lock);
    mImpl->waitUntilIdle(lock);
}

void TThreadPool::hold()
{
    std::unique_lock<std::mutex> lock(mImpl->mutex);
    if (mImpl->holds++ > 0)
        return;
    mImpl->holdStarts++;
    mImpl->heldHint.store(true, std::memory_order_relaxed);
    TArray<Worker*, 16> woken;
    mImpl->pickHeldSleepers(holdWakes, woken);
    lock.unlock();
    for (Worker* worker : woken)
        mImpl->notify(worker);
}

void TThreadPool::release()
{
    std::lock_guard<std::mutex> lock(mImpl->mutex);
    TASSERT(mImpl->holds > 0);
    if (--mImpl->holds == 0)
        mImpl->heldHint.store(false, std::memory_order_relaxed);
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

bool TThreadPool::waitAllFor(double seconds)
{
    std::unique_lock<std::mutex> lock(mImpl->mutex);
    const std::chrono::steady_clock::time_point end =
        std::chrono::steady_clock::now() + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                               std::chrono::duration<double>(seconds > 0.0 ? seconds : 0.0));
    mImpl->allWaiters++;
    while (mImpl->busy > 0 || mImpl->queued > 0) {
        if (mImpl->doneCondition.wait_until(lock, end) == std::cv_status::timeout)
            break;
    }
    mImpl->allWaiters--;
    return mImpl->busy == 0 && mImpl->queued == 0;
}

bool TThreadPool::isDone(TTask* task)
{
    std::lock_guard<std::mutex> lock(mImpl->mutex);
    return !mImpl->isRunningOrQueued(task);
}
