// TArray append beside std::vector: pointers (the common element) and TString (an element that owns
// memory and is moved on growth), into an empty array and into one with inline room.
#include "core/containers/TArray.h"
#include "core/text/TString.h"

#include <benchmark/benchmark.h>
#include <malloc.h>

#include <type_traits>
#include <vector>

namespace {

// glibc returns freed memory at the top of the heap to the system once it passes a threshold that moves
// with the history of allocations, so a run would pay page faults or not depending on the benchmarks
// before it. Fixed thresholds keep every container on warm memory.
const bool heapSettled = mallopt(M_MMAP_THRESHOLD, 32 << 20) && mallopt(M_TRIM_THRESHOLD, 1 << 30);

int dummy;

template <class T>
T sample()
{
    if constexpr (std::is_pointer_v<T>)
        return &dummy;
    else
        return T("short text");
}

template <class Array, class T>
void append(benchmark::State& state)
{
    const int n = static_cast<int>(state.range(0));
    const T element = sample<T>();
    int64_t elements = 0;
    for (auto _ : state) {
        Array array;
        for (int i = 0; i < n; i++) {
            if constexpr (requires { array.push_back(element); })
                array.push_back(element);
            else
                array.append(element);
        }
        benchmark::DoNotOptimize(array.data());
        elements = int64_t(array.end() - array.begin());
    }
    state.counters["elements"] = double(elements);
    state.SetItemsProcessed(state.iterations() * n);
}

#define SIZES ->Arg(16)->Arg(1024)->Arg(50000)->Arg(65536)->Arg(1000000)
BENCHMARK(append<TArray<int*>, int*>)->Name("append/pointer/TArray") SIZES;
BENCHMARK(append<TArray<int*, 32>, int*>)->Name("append/pointer/TArray with 32 inline") SIZES;
BENCHMARK(append<std::vector<int*>, int*>)->Name("append/pointer/std::vector") SIZES;
BENCHMARK(append<TArray<TString>, TString>)->Name("append/TString/TArray") SIZES;
BENCHMARK(append<std::vector<TString>, TString>)->Name("append/TString/std::vector") SIZES;

} // namespace
