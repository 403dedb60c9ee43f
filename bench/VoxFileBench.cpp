// Reading a ".vox" file of one full 256 x 256 x 256 model (67 MB, made with our writer), beside the limit
// for any loader: the file's bytes read with one read() into a buffer already in memory. Both report the
// voxels of the file (the reader those it placed), and all memory stays warm (WarmMemory.h). Measured: the
// reader (VoxFile::load, chunks, scene walk, placed instance) and loadVox (also the volume and its
// palette). Items are voxels.
// Also the volume's segment query on a 256³ grid (terrain under a height field and scattered debris)
// beside the brute-force reference, a slab test of every non-empty cell; items are rays.
#include "core/geometry/TAabb.h"
#include "voxel/QueryFilter.h"
#include "WarmMemory.h"
#include "tools/VoxWriter.h"
#include "voxel/PaletteStore.h"
#include "voxel/VoxFile.h"
#include "voxel/VoxFileCache.h"
#include "voxel/VoxelVolume.h"

#include <benchmark/benchmark.h>

#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <malloc.h>
#include <memory>
#include <random>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr int side = 256;

// The reader's arrays are 67 MB each, past the largest mmap threshold glibc accepts (32 MB), so they would be
// mapped afresh on every load and their page faults (very costly in a virtual machine) would be measured
// instead of the reader. Without mmap every block comes from the heap, which WarmMemory.h keeps.
const bool heapOnly = mallopt(M_MMAP_MAX, 0);

const std::string& modelPath()
{
    static const std::string path = [] {
        const std::string p = "/tmp/bench_vox_" + std::to_string(getpid()) + ".vox";
        std::vector<VoxWriter::Voxel> voxels;
        voxels.reserve(size_t(side) * side * side);
        for (int z = 0; z < side; z++)
            for (int y = 0; y < side; y++)
                for (int x = 0; x < side; x++)
                    voxels.push_back({uint8_t(x), uint8_t(y), uint8_t(z), uint8_t(1 + (x / 16 + y / 16 + z / 16) % 60)});
        VoxWriter w;
        w.model(side, side, side, voxels);
        if (!VoxWriter::save(p, w.bytes()))
            std::abort();
        std::atexit([] { unlink(modelPath().c_str()); });
        return p;
    }();
    return path;
}

// The voxel count in the file's first XYZI chunk, found by its id: what the reader must place.
int64_t voxelsInBytes(const std::vector<uint8_t>& bytes)
{
    for (size_t i = 0; i + 16 <= bytes.size(); i++)
        if (std::memcmp(bytes.data() + i, "XYZI", 4) == 0) {
            int32_t count;
            std::memcpy(&count, bytes.data() + i + 12, 4);
            return count;
        }
    return -1;
}

// The file read into a buffer that stays in memory: warm pages, as the reader's own buffers are.
void BM_ReadBytesWarm(benchmark::State& state)
{
    const std::string& path = modelPath();
    std::vector<uint8_t> bytes;
    for (auto _ : state) {
        const int fd = open(path.c_str(), O_RDONLY);
        struct stat info;
        fstat(fd, &info);
        bytes.resize(size_t(info.st_size));
        if (read(fd, bytes.data(), bytes.size()) != ssize_t(bytes.size()))
            std::abort();
        close(fd);
        benchmark::DoNotOptimize(bytes.data());
    }
    const int64_t voxels = voxelsInBytes(bytes);
    if (voxels != int64_t(side) * side * side) {
        state.SkipWithError("the file does not hold the model");
        return;
    }
    state.counters["voxels"] = double(voxels);
    state.SetItemsProcessed(state.iterations() * voxels);
}
BENCHMARK(BM_ReadBytesWarm)->Unit(benchmark::kMillisecond);

void BM_VoxFileLoad(benchmark::State& state)
{
    const std::string& path = modelPath();
    int64_t voxels = 0;
    for (auto _ : state) {
        VoxFile file;
        if (!file.load(path.c_str(), 1.0f))
            std::abort();
        benchmark::DoNotOptimize(file.instances.data());
        voxels = 0;
        for (const VoxModel* instance : file.instances)
            voxels += instance->voxels.count();
    }
    if (voxels != int64_t(side) * side * side) {
        state.SkipWithError("the instance does not hold every voxel");
        return;
    }
    state.counters["voxels"] = double(voxels);
    state.SetItemsProcessed(state.iterations() * voxels);
}
BENCHMARK(BM_VoxFileLoad)->Unit(benchmark::kMillisecond);

void BM_LoadVox(benchmark::State& state)
{
    const std::string& path = modelPath();
    auto store = std::make_unique<PaletteStore>();
    for (auto _ : state) {
        VoxFileCache cache;
        TArray<VoxelVolume*> volumes;
        TArray<TTransform> transforms;
        if (!loadVox(cache, *store, path.c_str(), volumes, transforms, nullptr, 1.0f) || volumes.count() != 1)
            std::abort();
        delete volumes[0];
    }
    state.SetItemsProcessed(state.iterations() * int64_t(side) * side * side);
}
BENCHMARK(BM_LoadVox)->Unit(benchmark::kMillisecond);

struct Scene
{
    std::unique_ptr<PaletteStore> store = std::make_unique<PaletteStore>();
    VoxelVolume volume;
    std::vector<TVec3> origins, directions;

    Scene()
    {
        Palette& p = store->appendEmpty();
        for (int i = 1; i < 255; i++) {
            p.materials[i].kind = MaterialRock;
            p.materials[i].color = TColor(0.5f, 0.5f, 0.5f, 1.0f);
        }
        if (!volume.allocate(side, side, side))
            std::abort();
        std::mt19937 random(3);
        for (int z = 0; z < side; z++)
            for (int x = 0; x < side; x++) {
                const int height = int(side * (0.3 + 0.1 * std::sin(x * 0.05) + 0.1 * std::cos(z * 0.07)));
                for (int y = 0; y < height; y++)
                    volume.voxels[x + side * (y + side * z)] = uint8_t(1 + (x / 8 + z / 8) % 40);
            }
        for (int d = 0; d < side * side / 4; d++)
            volume.voxels[random() % (side * side * side)] = 77;
        // Rays from above the terrain, looking down and across: picking and tool rays.
        std::uniform_real_distribution<float> u(0.0f, 1.0f);
        const float span = side * volume.voxelSize;
        for (int i = 0; i < 4096; i++) {
            origins.emplace_back(u(random) * span, span * (0.6f + 0.5f * u(random)), u(random) * span);
            directions.push_back(normalize(TVec3(u(random) - 0.5f, -0.2f - u(random), u(random) - 0.5f)));
        }
    }
};

Scene& scene()
{
    static Scene s;
    return s;
}

void BM_SegmentQuery(benchmark::State& state)
{
    Scene& s = scene();
    const QueryFilter filter{};
    size_t i = 0, hits = 0;
    for (auto _ : state) {
        float distance;
        hits += s.volume.segmentQuery(*s.store, s.origins[i], s.directions[i], 100.0f, &distance, nullptr, filter,
                                      nullptr);
        i = (i + 1) % s.origins.size();
    }
    benchmark::DoNotOptimize(hits);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_SegmentQuery);

// Every non-empty cell's slab test; the nearest entry wins.
void BM_SegmentBruteForce(benchmark::State& state)
{
    Scene& s = scene();
    const VoxelVolume& v = s.volume;
    size_t i = 0;
    for (auto _ : state) {
        const TVec3 o = s.origins[i], d = s.directions[i];
        const float inv[3] = {1.0f / d.x, 1.0f / d.y, 1.0f / d.z};
        float best = FLT_MAX;
        for (int z = 0; z < side; z++)
            for (int y = 0; y < side; y++)
                for (int x = 0; x < side; x++) {
                    if (v.voxels[x + side * (y + side * z)] == 0)
                        continue;
                    const float lo[3] = {x * 0.1f, y * 0.1f, z * 0.1f};
                    const float oa[3] = {o.x, o.y, o.z};
                    float enter = 0.0f, leave = 100.0f;
                    for (int a = 0; a < 3; a++) {
                        const float t1 = (lo[a] - oa[a]) * inv[a], t2 = (lo[a] + 0.1f - oa[a]) * inv[a];
                        enter = std::fmax(enter, std::fmin(t1, t2));
                        leave = std::fmin(leave, std::fmax(t1, t2));
                    }
                    if (enter <= leave && enter < best)
                        best = enter;
                }
        benchmark::DoNotOptimize(best);
        i = (i + 1) % s.origins.size();
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_SegmentBruteForce)->Unit(benchmark::kMillisecond);

} // namespace
