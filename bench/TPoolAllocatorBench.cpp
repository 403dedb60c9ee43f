// The script pool beside malloc and std::pmr::unsynchronized_pool_resource on a mix shaped like the
// script virtual machine's: blocks of 16 to 64 bytes, mostly small, freed in a scattered order while a
// few hundred stay live.
#include "core/memory/TPoolAllocator.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory_resource>
#include <random>
#include <vector>

namespace {

const int liveBlocks = 256;
const int stepsPerIteration = 4096;

struct Mix
{
    std::vector<int> sizes;  // the size of each step's new block
    std::vector<int> slots;  // which live block each step replaces
};

// A quarter strings and small objects of 16 bytes or less, most between 17 and 32, fewer above.
const Mix& scriptMix()
{
    static const Mix mix = [] {
        Mix m;
        std::mt19937 generator(12345);
        std::discrete_distribution<int> band({25, 45, 20, 10});
        std::uniform_int_distribution<int> within(1, 16);
        std::uniform_int_distribution<int> slot(0, liveBlocks - 1);
        for (int i = 0; i < stepsPerIteration; i++) {
            const int b = band(generator);
            m.sizes.push_back(b == 0 ? 16 : 16 * b + within(generator));
            m.slots.push_back(slot(generator));
        }
        return m;
    }();
    return mix;
}

// Runs the mix with an allocator given as two callables; every new block is touched once.
template <class Alloc, class Free>
void runMix(benchmark::State& state, Alloc alloc, Free release)
{
    const Mix& mix = scriptMix();
    void* live[liveBlocks];
    int liveSize[liveBlocks];
    for (int i = 0; i < liveBlocks; i++) {
        liveSize[i] = mix.sizes[i];
        live[i] = alloc(liveSize[i]);
    }
    for (auto _ : state) {
        for (int step = 0; step < stepsPerIteration; step++) {
            const int slot = mix.slots[step];
            release(live[slot], liveSize[slot]);
            liveSize[slot] = mix.sizes[step];
            live[slot] = alloc(liveSize[slot]);
            *static_cast<char*>(live[slot]) = static_cast<char>(step);
        }
        benchmark::ClobberMemory();
    }
    for (int i = 0; i < liveBlocks; i++) {
        release(live[i], liveSize[i]);
    }
    state.SetItemsProcessed(state.iterations() * stepsPerIteration);
}

void scriptMixPool(benchmark::State& state)
{
    TPoolAllocator pool(TPoolAllocatorConfig::scriptMachine());
    runMix(state, [&](int size) { return pool.alloc(size); }, [&](void* p, int) { pool.free(p); });
    state.counters["systemAllocations"] = pool.systemAllocations();
}

void scriptMixMalloc(benchmark::State& state)
{
    runMix(state, [](int size) { return std::malloc(size); }, [](void* p, int) { std::free(p); });
}

void scriptMixPmrPool(benchmark::State& state)
{
    std::pmr::unsynchronized_pool_resource resource;
    runMix(state, [&](int size) { return resource.allocate(size, 8); },
           [&](void* p, int size) { resource.deallocate(p, size, 8); });
}

} // namespace

BENCHMARK(scriptMixPool);
BENCHMARK(scriptMixMalloc);
BENCHMARK(scriptMixPmrPool);
