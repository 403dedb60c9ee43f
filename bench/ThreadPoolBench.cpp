// Dispatch cost of the worker pool: add N tiny tasks and wait for all of them, beside oneTBB's task_group
// doing the same work with the same number of threads. Our pool gets the game's 7 workers
// (clamp(processors, 2, 12) - 1 on 8 hardware threads) while the adding thread waits: 8 threads. oneTBB gets
// a task_arena of 8 slots (7 workers and the adding thread, which joins in wait), with its global limit
// raised to match, so that it does not size itself to the cores taskset leaves it. Each side checks that
// every task ran once per iteration before its time counts; the label states the thread counts. A second
// run of our pool queues each round's tasks as one batch (addAll).
#include "core/threads/TTask.h"
#include "core/threads/TThreadPool.h"

#include <benchmark/benchmark.h>
#include <oneapi/tbb/global_control.h>
#include <oneapi/tbb/task_arena.h>
#include <oneapi/tbb/task_group.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

const int poolWorkers = 7;
const int threadCount = poolWorkers + 1;

// A few dozen nanoseconds of work, so the measurement is dominated by the dispatch.
inline uint32_t tinyWork(uint32_t value)
{
    for (int i = 0; i < 16; i++)
        value = value * 1664525u + 1013904223u;
    return value;
}

struct TinyTask : TTask
{
    void run() override
    {
        value = tinyWork(value);
        runs++;
    }
    uint32_t value = 1;
    int64_t runs = 0;
};

// Every task ran exactly once per iteration (otherwise the time measured something else), and the side
// ran with threadCount threads: then the time counts, labelled.
bool sameWork(benchmark::State& state, const std::vector<TinyTask>& tasks, int threads, const std::string& how)
{
    for (const TinyTask& task : tasks) {
        if (task.runs != int64_t(state.iterations())) {
            state.SkipWithError("a task did not run once per iteration");
            return false;
        }
    }
    if (threads != threadCount) {
        state.SkipWithError("not the same thread count on both sides");
        return false;
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
    state.SetLabel("threads=" + std::to_string(threads) + " (" + how + ")");
    return true;
}

void poolAddWaitAll(benchmark::State& state)
{
    static TThreadPool pool(poolWorkers);
    std::vector<TinyTask> tasks(size_t(state.range(0)));
    for (auto _ : state) {
        for (TinyTask& task : tasks)
            pool.add(&task);
        pool.waitAll();
    }
    sameWork(state, tasks, poolWorkers + 1, std::to_string(poolWorkers) + " workers + the waiting caller");
}

// The same with the tasks queued as one batch, as the physics step queues each of its phases.
void poolAddAllWaitAll(benchmark::State& state)
{
    static TThreadPool pool(poolWorkers);
    std::vector<TinyTask> tasks(size_t(state.range(0)));
    std::vector<TTask*> batch;
    for (TinyTask& task : tasks)
        batch.push_back(&task);
    for (auto _ : state) {
        pool.addAll(batch.data(), int(batch.size()));
        pool.waitAll();
    }
    sameWork(state, tasks, poolWorkers + 1, std::to_string(poolWorkers) + " workers + the waiting caller, one batch");
}

void tbbTaskGroup(benchmark::State& state)
{
    static tbb::global_control limit(tbb::global_control::max_allowed_parallelism, threadCount);
    static tbb::task_arena arena(threadCount);
    std::vector<TinyTask> tasks(size_t(state.range(0)));
    int concurrency = 0;
    arena.execute([&] {
        concurrency = tbb::this_task_arena::max_concurrency();
        tbb::task_group group;
        for (auto _ : state) {
            for (TinyTask& task : tasks)
                group.run([&task] { task.run(); });
            group.wait();
        }
    });
    sameWork(state, tasks, concurrency, "task_arena, the caller joins");
}

} // namespace

BENCHMARK(poolAddWaitAll)->Arg(64)->Arg(1000)->Arg(10000)->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(poolAddAllWaitAll)->Arg(64)->Arg(1000)->Arg(10000)->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(tbbTaskGroup)->Arg(64)->Arg(1000)->Arg(10000)->UseRealTime()->Unit(benchmark::kMicrosecond);
