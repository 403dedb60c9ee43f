// THashMap find and insert with pointer and TString keys, beside std::unordered_map and
// absl::flat_hash_map. Pointer keys are real 16-byte-aligned heap blocks, as the maps keyed by entity or
// shape see them; TString keys look like asset paths (longer than 15 characters, so on the heap).
#include "core/containers/THashMap.h"
#include "core/text/TString.h"

#include <absl/container/flat_hash_map.h>
#include <absl/hash/hash.h>
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <random>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace {

// glibc returns freed memory at the top of the heap to the system once it passes a threshold that moves
// with the history of allocations, so a run would pay page faults or not depending on the benchmarks
// before it. Fixed thresholds keep every container on warm memory.
const bool heapSettled = mallopt(M_MMAP_THRESHOLD, 32 << 20) && mallopt(M_TRIM_THRESHOLD, 1 << 30);

// Each peer library with its own hash of the characters.
struct StdStringHash
{
    size_t operator()(const TString& s) const { return std::hash<std::string_view>()(s.c_str()); }
};
struct AbslStringHash
{
    size_t operator()(const TString& s) const { return absl::Hash<std::string_view>()(s.c_str()); }
};
struct StringEqual
{
    bool operator()(const TString& a, const TString& b) const { return a == b.c_str(); }
};

template <class K>
struct Ours
{
    // The key is copied into the pair, which moves into the map, as the peers copy it into their node.
    void insert(const K& key, int value)
    {
        bool existed;
        map.insert({key, value}, existed);
    }
    const int* find(const K& key) const
    {
        const auto* pair = map.find(key);
        return pair != nullptr ? &pair->value : nullptr;
    }
    int64_t size() const { return map.count(); }
    THashMap<K, int> map;
};

template <class Map, class K>
struct Peer
{
    void insert(const K& key, int value) { map.emplace(key, value); }
    const int* find(const K& key) const
    {
        auto it = map.find(key);
        return it != map.end() ? &it->second : nullptr;
    }
    int64_t size() const { return int64_t(map.size()); }
    Map map;
};

template <class K>
using StdMap = Peer<std::conditional_t<std::is_pointer_v<K>, std::unordered_map<K, int>,
                                       std::unordered_map<K, int, StdStringHash, StringEqual>>,
                    K>;
template <class K>
using AbslMap = Peer<std::conditional_t<std::is_pointer_v<K>, absl::flat_hash_map<K, int>,
                                        absl::flat_hash_map<K, int, AbslStringHash, StringEqual>>,
                     K>;

// Keys, shuffled, kept for the whole run.
struct PointerKeys
{
    explicit PointerKeys(int n)
    {
        for (int i = 0; i < n; i++)
            keys.push_back(std::aligned_alloc(16, 32));
        std::shuffle(keys.begin(), keys.end(), std::mt19937(1));
    }
    ~PointerKeys()
    {
        for (void* key : keys)
            std::free(key);
    }
    std::vector<void*> keys;
};

struct StringKeys
{
    explicit StringKeys(int n)
    {
        char text[64];
        for (int i = 0; i < n; i++) {
            std::snprintf(text, sizeof(text), "data/model/prop_%d.vox", i * 7919);
            keys.push_back(TString(text));
        }
        std::shuffle(keys.begin(), keys.end(), std::mt19937(1));
    }
    std::vector<TString> keys;
};

PointerKeys& pointerKeys(int n)
{
    static std::unordered_map<int, PointerKeys*> byCount;
    PointerKeys*& keys = byCount[n];
    if (keys == nullptr)
        keys = new PointerKeys(n);
    return *keys;
}

StringKeys& stringKeys(int n)
{
    static std::unordered_map<int, StringKeys*> byCount;
    StringKeys*& keys = byCount[n];
    if (keys == nullptr)
        keys = new StringKeys(n);
    return *keys;
}

template <class K>
const std::vector<K>& keysFor(int n)
{
    if constexpr (std::is_pointer_v<K>)
        return pointerKeys(n).keys;
    else
        return stringKeys(n).keys;
}

// Average slots a successful THashMap find looks at. With linear probing and no removals the set of used
// slots, and so the total displacement, does not depend on the order of insertion: placing the keys
// afresh in a table of the map's final capacity gives the map's own figure.
template <class K>
double averageProbes(const std::vector<K>& keys, int capacity)
{
    std::vector<bool> used(static_cast<size_t>(capacity));
    uint64_t total = 0;
    for (const K& key : keys) {
        uint64_t index = hashMapKeyHash(key) % static_cast<uint64_t>(capacity - 1);
        uint64_t probes = 1;
        while (used[index]) {
            index = index + 1 == static_cast<uint64_t>(capacity) ? 0 : index + 1;
            probes++;
        }
        used[index] = true;
        total += probes;
    }
    return static_cast<double>(total) / static_cast<double>(keys.size());
}

template <class Map, class K>
void find(benchmark::State& state)
{
    const int n = static_cast<int>(state.range(0));
    const std::vector<K>& keys = keysFor<K>(n);
    Map map;
    for (int i = 0; i < n; i++)
        map.insert(keys[static_cast<size_t>(i)], i);
    // Looked up in an order other than insertion, so that no access pattern is replayed.
    std::vector<K> order(keys.rbegin(), keys.rend());
    std::shuffle(order.begin(), order.end(), std::mt19937(2));
    int64_t sum = 0;
    for (auto _ : state) {
        sum = 0;
        for (const K& key : order)
            sum += *map.find(key);
        benchmark::DoNotOptimize(sum);
    }
    // Every key found with its own value: the values 0 .. n - 1 once each.
    if (sum != int64_t(n) * (n - 1) / 2) {
        state.SkipWithError("a find returned the wrong value");
        return;
    }
    state.SetItemsProcessed(state.iterations() * n);
    if constexpr (std::is_same_v<Map, Ours<K>>) {
        state.counters["probes"] = averageProbes(keys, map.map.capacity());
        state.counters["load"] = static_cast<double>(n) / map.map.capacity();
    }
}

template <class Map, class K>
void insert(benchmark::State& state)
{
    const int n = static_cast<int>(state.range(0));
    const std::vector<K>& keys = keysFor<K>(n);
    int64_t size = 0;
    for (auto _ : state) {
        Map map;
        for (int i = 0; i < n; i++)
            map.insert(keys[static_cast<size_t>(i)], i);
        benchmark::DoNotOptimize(map.find(keys[0]));
        size = map.size();
    }
    if (size != n) {
        state.SkipWithError("the map does not hold every key");
        return;
    }
    state.SetItemsProcessed(state.iterations() * n);
}

#define MAP_BENCHMARKS(KEY, NAME, SIZES)                                                 \
    BENCHMARK(find<Ours<KEY>, KEY>)->Name("find/" NAME "/THashMap") SIZES;               \
    BENCHMARK(find<StdMap<KEY>, KEY>)->Name("find/" NAME "/std::unordered_map") SIZES;   \
    BENCHMARK(find<AbslMap<KEY>, KEY>)->Name("find/" NAME "/absl::flat_hash_map") SIZES; \
    BENCHMARK(insert<Ours<KEY>, KEY>)->Name("insert/" NAME "/THashMap") SIZES;           \
    BENCHMARK(insert<StdMap<KEY>, KEY>)->Name("insert/" NAME "/std::unordered_map") SIZES; \
    BENCHMARK(insert<AbslMap<KEY>, KEY>)->Name("insert/" NAME "/absl::flat_hash_map") SIZES

// 8191 and 262143 keys fill the table to a third, just before it grows; 4096 and 262144 keys sit just
// after a growth, at a sixth.
MAP_BENCHMARKS(void*, "pointer", ->Arg(64)->Arg(4096)->Arg(8191)->Arg(262143)->Arg(262144));
MAP_BENCHMARKS(TString, "string", ->Arg(64)->Arg(4096)->Arg(65536));

} // namespace
