// core/threads/TThreadPool.h
// The first-in, first-out worker pool on which the per-frame jobs (physics phases and islands, occupancy
// slabs, voxel merges) and loading work run. One pool lives for the whole game.
// Cost: add and each hand-over to a worker are O(1) under one short lock (the queue is a ring buffer).
// An add wakes a sleeping worker only when one sleeps and none is already on its way; a worker that runs
// out of work looks for more for some tens of microseconds before it sleeps (a few milliseconds while the
// pool is held); waitAll's waiters are woken once, by the last task to finish. The waiting thread does not
// run tasks itself (a task's workerIndex must name one of the workerCount per-worker rows, and the waiting
// thread has none), except in runAll, whose tasks get one more row, for the caller.
// Each worker reads its own processor clock as a stretch of tasks begins and as it ends (a stretch: the
// tasks a worker takes one after the other without running out of work), so that what the tasks cost is
// known whoever runs them (taskProcessorTicks): a game that counts what a level causes counts the work it
// hands to the pool too, whatever the number of workers. The clock is a system call that costs as much as
// many small tasks, so a batch costs a read or two a worker, not one a task.
// Threads: add, addAll, runAll, hold, release, wait, waitAll, waitAllFor and isDone may be called from any thread but a
// worker (a task that waits on the pool deadlocks it); taskProcessorTicks from any thread; construction
// and destruction belong to the owner.
#pragma once
#include <cstdint>

class TTask;
class TThreadPoolImpl;

class TThreadPool
{
public:
    // Starts workerCount worker threads before returning. A worker that cannot be started is left out;
    // a pool left without workers runs every added task at once on the adding thread.
    explicit TThreadPool(int workerCount);
    // Lets the running tasks finish, then stops and joins every worker. Tasks still queued never run.
    ~TThreadPool();

    TThreadPool(const TThreadPool&) = delete;
    TThreadPool& operator=(const TThreadPool&) = delete;

    // Queues a task (not null) and sets its workerCount. Tasks start in the order they were added. The
    // caller keeps ownership and keeps the task alive until a wait has covered it.
    void add(TTask* task);
    // Queues count tasks (none null) in their order, as add would one by one, under one lock, and wakes as
    // many sleeping workers as there are tasks at once rather than one after the other.
    void addAll(TTask* const* tasks, int count);
    // Queues count tasks (none null) as addAll does, with workerCount one more than the workers, then runs
    // the batch's tasks on the calling thread too, as the extra worker (index workerCount()), taking them
    // from the end of the batch while they are still queued, and returns once the queue is empty and no
    // worker is running a task, as waitAll. The caller is awake already: it wakes the sleeping workers the
    // rest of the batch needs together and starts, and its wait looks for the end for a few microseconds
    // before it sleeps. Without workers the tasks run here in turn, as worker 0 of 1.
    // Other threads' waits do not cover a task while the caller runs it.
    void runAll(TTask* const* tasks, int count);
    // Until the matching release, workers that run out of work keep looking for more for up to a few
    // milliseconds before they sleep, yielding their cores to other threads after the first microseconds,
    // and the sleeping ones are woken: two by this call, each of them two more, and so on. For a caller
    // about to run batches one after the other with short serial stretches between them, which would
    // otherwise wake the workers for each. Holds from several threads count; every hold needs its release.
    void hold();
    void release();
    // Returns once the task is neither queued nor running (at once for a task never added).
    void wait(TTask* task);
    // Returns once the queue is empty and no worker is running a task.
    void waitAll();
    // The same, or false once seconds have passed first: for a waiter with something to look at meanwhile.
    bool waitAllFor(double seconds);
    // True when the task is neither queued nor running.
    bool isDone(TTask* task);
    // The workers that started: every task's workerIndex is below this (below 1 when none started).
    int workerCount() const;
    // The processor time the workers have spent running tasks since the pool started, summed over them, in
    // TTimer ticks: the time a worker spends looking for work or asleep is left out, so the sum does not
    // grow with the number of workers. A task's time is in the sum before any wait that covers it returns,
    // so the change across a batch and its wait is the batch's whole cost on the workers; a task still
    // running counts what it has spent so far (its worker's clock is read, a system call a busy worker), so
    // that a thread waiting on long tasks can see their cost grow. The tasks a
    // calling thread runs itself (runAll's share, every task of a pool without workers) are in that
    // thread's own clock (TTimer::getThreadProcessorTicks), not here.
    int64_t taskProcessorTicks() const;

private:
    TThreadPoolImpl* mImpl;
};
