// Resolving the entity references of a scene file: 100,000 references over 50,000 entities, through
// EntityIndex and BinaryReader, beside std::unordered_map and the linear search over per-type lists that
// a scene could do instead (first match in type order, then list order). Each side checks every resolved
// field against the entity with its handle before its time counts.
#include "core/data/BinaryReader.h"
#include "core/data/BinaryWriter.h"
#include "core/data/EntityIndex.h"
#include "core/streams/TMemoryStream.h"

#include <benchmark/benchmark.h>
#include <malloc.h>

#include <cstdint>
#include <unordered_map>
#include <vector>

namespace {

// glibc hands blocks above its mmap threshold out as fresh pages and returns them on free, and that
// threshold moves with the history of allocations: a side whose big tables cross it would pay page faults
// in every iteration while a side made of small blocks reuses its heap. Fixed thresholds give every side
// the same warm heap.
const bool heapSettled = mallopt(M_MMAP_THRESHOLD, 32 << 20) && mallopt(M_TRIM_THRESHOLD, 1 << 30);

const int entityCount = 50000;
const int referenceCount = 100000;
const int kindCount = 12;

struct BenchEntity : EntityIdentity
{
};

struct Scene
{
    std::vector<BenchEntity> entities;
    std::vector<std::vector<BenchEntity*>> byKind;  // the per-type lists
    std::vector<uint32_t> references;
};

const Scene& scene()
{
    static const Scene made = [] {
        Scene s;
        s.entities.resize(entityCount);
        s.byKind.resize(kindCount + 1);
        for (int i = 0; i < entityCount; i++) {
            s.entities[i].type = static_cast<uint8_t>(1 + i % kindCount);
            s.entities[i].handle = static_cast<uint32_t>(i + 1);
        }
        for (BenchEntity& e : s.entities)
            s.byKind[e.type].push_back(&e);
        uint32_t seed = 7;
        for (int i = 0; i < referenceCount; i++) {
            seed = seed * 1664525u + 1013904223u;
            s.references.push_back(1 + (seed >> 8) % entityCount);
        }
        return s;
    }();
    return made;
}

template <class Field>
bool resolvedAll(benchmark::State& state, const std::vector<Field*>& fields)
{
    for (int i = 0; i < referenceCount; i++) {
        if (fields[i] != &scene().entities[scene().references[i] - 1]) {
            state.SkipWithError("a reference resolved to the wrong entity");
            return false;
        }
    }
    state.counters["references"] = referenceCount;
    return true;
}

void BM_EntityIndexResolve(benchmark::State& state)
{
    TMemoryStream stream;
    BinaryWriter writer(&stream);
    for (uint32_t handle : scene().references)
        writer.writeUint32(handle);
    std::vector<BenchEntity*> fields(referenceCount);
    for (auto _ : state) {
        EntityIndex index;
        for (int kind = 0; kind <= kindCount; kind++)
            for (BenchEntity* e : scene().byKind[kind])
                index.add(e);
        stream.setReadPosition(0);
        BinaryReader reader(&stream);
        for (BenchEntity*& field : fields)
            reader.readEntity(field);
        reader.resolveFixups(index);
        benchmark::DoNotOptimize(fields.data());
    }
    resolvedAll(state, fields);
}

void BM_UnorderedMapResolve(benchmark::State& state)
{
    std::vector<EntityIdentity*> fields(referenceCount);
    for (auto _ : state) {
        std::unordered_map<uint32_t, EntityIdentity*> byHandle;
        for (int kind = 0; kind <= kindCount; kind++)
            for (BenchEntity* e : scene().byKind[kind])
                byHandle.emplace(e->handle, e);
        for (int i = 0; i < referenceCount; i++) {
            auto found = byHandle.find(scene().references[i]);
            fields[i] = found == byHandle.end() ? nullptr : found->second;
        }
        benchmark::DoNotOptimize(fields.data());
    }
    resolvedAll(state, fields);
}

void BM_LinearScanResolve(benchmark::State& state)
{
    std::vector<EntityIdentity*> fields(referenceCount);
    for (auto _ : state) {
        for (int i = 0; i < referenceCount; i++) {
            EntityIdentity* found = nullptr;
            for (int kind = 0; kind <= kindCount && !found; kind++) {
                for (BenchEntity* e : scene().byKind[kind]) {
                    if (e->handle == scene().references[i]) {
                        found = e;
                        break;
                    }
                }
            }
            fields[i] = found;
        }
        benchmark::DoNotOptimize(fields.data());
    }
    resolvedAll(state, fields);
}

}

BENCHMARK(BM_EntityIndexResolve)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_UnorderedMapResolve)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LinearScanResolve)->Unit(benchmark::kMillisecond)->Iterations(1);
