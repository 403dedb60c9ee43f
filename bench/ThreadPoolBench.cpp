// Dispatch cost of the worker pool: add N tiny tasks and wait for all of them, beside oneTBB's task_group
// doing the same work. Both use the 8 hardware threads the game would: our pool gets 7 workers (the game's
// clamp(processors, 2, 12) - 1) while the main thread waits; TBB's main thread joins its 7 workers in wait.
#include "core/containers/TArray.h"
#include "core/threads/TTask.h"
#include "core/threads/TThreadPool.h"

#include <benchmark/benchmark.h>
#include <oneapi/tbb/global_control.h>
#include <oneapi/tbb/task_group.h>

#include <cstdint>
#include <vector>

namespace {

const int poolWorkers = 7;

// A few dozen nanoseconds of work, so the measurement is dominated by the dispatch.
inline uint32_t tinyWork(uint32_t value)
{
    for (int i = 0; i < 16; i++)
        value = value * 1664525u + 1013904223u;
    return value;
}

struct TinyTask : TTask
{
    void run() override { value = tinyWork(value); }
    uint32_t value = 1;
};

void poolAddWaitAll(benchmark::State& state)
{
    static TThreadPool pool(poolWorkers);
    std::vector<TinyTask> tasks(size_t(state.range(0)));
    for (auto _ : state) {
        for (TinyTask& task : tasks)
            pool.add(&task);
        pool.waitAll();
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

void tbbTaskGroup(benchmark::State& state)
{
    static tbb::global_control threads(tbb::global_control::max_allowed_parallelism, poolWorkers + 1);
    std::vector<uint32_t> values(size_t(state.range(0)), 1);
    tbb::task_group group;
    for (auto _ : state) {
        for (uint32_t& value : values)
            group.run([&value] { value = tinyWork(value); });
        group.wait();
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

// The queue's share alone: a full queue emptied from the front, each removal shifting the rest down, as
// the pool's workers take tasks when they were all added before the first was taken.
void queueHeadRemoval(benchmark::State& state)
{
    const int count = int(state.range(0));
    std::vector<TinyTask> tasks(static_cast<size_t>(count));
    TArray<TTask*> queue;
    for (auto _ : state) {
        for (TinyTask& task : tasks)
            queue.append(&task);
        while (!queue.empty())
            benchmark::DoNotOptimize(queue.removeAt(0, true));
    }
    state.SetItemsProcessed(state.iterations() * count);
}

} // namespace

BENCHMARK(poolAddWaitAll)->Arg(1000)->Arg(10000)->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(tbbTaskGroup)->Arg(1000)->Arg(10000)->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(queueHeadRemoval)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);
