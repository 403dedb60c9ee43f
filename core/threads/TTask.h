// core/threads/TTask.h
// One unit of pool work. The submitter owns the task, keeps it alive until a wait has covered it and frees
// it afterwards; the pool never frees a task. workerCount is written by TThreadPool::add and workerIndex by
// the worker just before run, so a task can pick its own row of a per-worker output table.
#pragma once
#include <cstdint>

class TTask
{
public:
    TTask() = default;
    // Virtual so that a task deleted through a TTask pointer is deleted whole.
    virtual ~TTask() = default;

    // The task body; runs on a worker thread.
    virtual void run() = 0;

    // Index of the worker running the task, 0 .. workerCount - 1.
    int16_t workerIndex = 0;
    // Number of workers of the pool the task was added to.
    int16_t workerCount = 0;
};
