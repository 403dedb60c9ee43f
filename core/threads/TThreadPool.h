// core/threads/TThreadPool.h
// The first-in, first-out worker pool on which the per-frame jobs (physics phases and islands, occupancy
// slabs, voxel merges) and loading work run. One pool lives for the whole game.
// Cost: add is O(1) amortised; each hand-over to a worker removes the queue's head by shifting the rest,
// O(queued tasks). Threads: add, wait, waitAll and isDone may be called from any thread but a worker
// (a task that waits on the pool deadlocks it); construction and destruction belong to the owner.
#pragma once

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

    // Queues a task (not null) and sets its workerCount. The caller keeps ownership and keeps the task
    // alive until a wait has covered it.
    void add(TTask* task);
    // Returns once the task is neither queued nor running (at once for a task never added).
    void wait(TTask* task);
    // Returns once the queue is empty and no worker is running a task.
    void waitAll();
    // True when the task is neither queued nor running.
    bool isDone(TTask* task);

private:
    TThreadPoolImpl* mImpl;
};
