// The voxel volume's whole-grid passes beside the plainest correct way to do the same job, written here:
// face flags on a 256 x 256 x 128 grid against a triple loop asking each cell's six neighbours, and the
// removal of small islands on a level-sized grid (384 x 64 x 384) against a flood fill with std::vector
// and std::queue. Both grids hold terrain under a height field, walls, and debris of one to a few cells.
// Items are cells, so items_per_second reads as voxels per second. Also the tint-table build of a full
// palette, which runs once per distinct palette at load.
#include "voxel/PaletteStore.h"
#include "voxel/VoxelVolume.h"

#include <benchmark/benchmark.h>

#include <array>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <queue>
#include <random>
#include <vector>

namespace {

// Two whole-grid passes of VoxelVolume are timed against plain versions on identical generated
// levels. The benchmarks of the volume's own passes first run both versions once and abort unless
// the results match byte for byte, so a change in either must keep the other's exact rules. Island
// removal destroys its input, so the grid is restored before each timed run. The tint-table
// benchmark stands apart and has no reference.
constexpr uint8_t unphysical = 200;

std::unique_ptr<Palette> makePalette()
{
    auto p = std::make_unique<Palette>();
    for (int i = 1; i < 255; i++) {
        // Index 0 is skipped because it means an empty cell. The other kinds cycle through 1 to
        // 12, so index 50 gets kind 3, while the red value differs for every index.
        p->materials[i].kind = i == unphysical ? MaterialUnphysical : 1 + i % 12;
        p->materials[i].color = TColor(float(i) / 255.0f, 0.5f, 0.25f, 1.0f);
    }
    return p;
}

// Terrain under a rolling height field, a few walls, and scattered debris.
void makeLevel(VoxelVolume& v, int sx, int sy, int sz)
{
    if (!v.allocate(sx, sy, sz))
        std::abort();
    // The fixed seed gives the same level on every call, so the two versions of a pass work on
    // equal grids.
    std::mt19937 random(7);
    for (int z = 0; z < sz; z++)
        for (int x = 0; x < sx; x++) {
            // The factor stays between 0.1 and 0.5, so the ground never rises above half the
            // height: with sy = 64 it is 6 to 32 cells high.
            const int height = int(sy * (0.3 + 0.1 * std::sin(x * 0.05) + 0.1 * std::cos(z * 0.07)));
            for (int y = 0; y < height && y < sy; y++)
                v.voxels[x + int64_t(sx) * (y + int64_t(sy) * z)] = uint8_t(1 + (x / 8 + z / 8 + y / 4) % 40);
        }
    for (int w = 0; w < 12; w++) {
        // The ranges keep a wall of 40 x 3 cells inside the grid, which requires sx above 40 and
        // sz above 4. Odd walls are unphysical: they count as voxels but not as solid neighbours.
        const int x0 = int(random() % (sx - 40)), z0 = int(random() % (sz - 4));
        for (int z = z0; z < z0 + 3; z++)
            for (int y = sy / 3; y < sy - 2; y++)
                for (int x = x0; x < x0 + 40; x++)
                    v.voxels[x + int64_t(sx) * (y + int64_t(sy) * z)] = uint8_t(w % 2 ? unphysical : 50 + w);
    }
    for (int d = 0; d < sx * sz / 16; d++) {
        // Debris starts at half height, where the terrain has ended, so most pieces hang free as
        // small islands. Stopping x two short of the edge leaves room for a run of three cells.
        const int x = int(random() % (sx - 2)), y = int(sy / 2 + random() % (sy / 2 - 2)), z = int(random() % (sz - 2));
        const int n = 1 + int(random() % 3);
        for (int k = 0; k < n; k++)
            v.voxels[x + k + int64_t(sx) * (y + int64_t(sy) * z)] = uint8_t(60 + random() % 20);
    }
}

// The plain way: every cell asks its six neighbours through a bounds-checked lookup and the palette.
struct PlainFaceFlags
{
    // One byte per cell, x running fastest, then y, then z. The order must equal that of
    // faceFlags, as the two are compared as raw memory.
    std::vector<uint8_t> flags;
    int count = 0;
    uint8_t dominant = 0;

    void run(const VoxelVolume& v, const Palette& palette)
    {
        // Unphysical cells count as open here, so a solid cell beside one shows its face. At the
        // border this is asked with coordinates such as -1, which getVoxel has to answer.
        auto solid = [&](int x, int y, int z) {
            const uint8_t c = v.getVoxel(x, y, z);
            return c != 0 && palette.materials[c].kind != MaterialUnphysical;
        };
        flags.assign(size_t(v.sizeX) * v.sizeY * v.sizeZ, 0);
        int histogram[256] = {};
        int largest = 0;
        count = 0;
        for (int z = 0; z < v.sizeZ; z++)
            for (int y = 0; y < v.sizeY; y++)
                for (int x = 0; x < v.sizeX; x++) {
                    const uint8_t c = v.getVoxel(x, y, z);
                    if (c != 0) {
                        count++;
                        // The strict comparison settles ties: of two indices with the same final
                        // count, the one that reached it first in scan order stays dominant.
                        // Unphysical cells are counted too, since this comes before the solid
                        // test.
                        if (++histogram[c] > largest) {
                            largest = histogram[c];
                            dominant = c;
                        }
                    }
                    if (!solid(x, y, z))
                        continue;
                    // The high bit marks a solid cell, so a buried one (0x80) differs from an
                    // empty or unphysical one (0). A cell open only towards +y gets 0x88, and one
                    // standing alone gets 0xBF.
                    uint8_t f = 0x80;
                    f |= solid(x - 1, y, z) ? 0 : 0x01;
                    f |= solid(x + 1, y, z) ? 0 : 0x02;
                    f |= solid(x, y - 1, z) ? 0 : 0x04;
                    f |= solid(x, y + 1, z) ? 0 : 0x08;
                    f |= solid(x, y, z - 1) ? 0 : 0x10;
                    f |= solid(x, y, z + 1) ? 0 : 0x20;
                    flags[x + size_t(v.sizeX) * (y + size_t(v.sizeY) * z)] = f;
                }
    }
};

// The plain way: a breadth-first flood fill per island with std::queue, members kept in a std::vector.
void plainRemoveSmallIslands(std::vector<uint8_t>& cells, int sx, int sy, int sz)
{
    int64_t nonZero = 0;
    for (uint8_t c : cells)
        nonZero += c != 0;
    // Small grids get a lower limit: 640 filled cells give 20, and from 2,048 on it is 64. Below
    // 32 filled cells it is 0 and nothing is removed.
    const int64_t threshold = std::min<int64_t>(nonZero / 32, 64);
    // A non-zero entry means filled and not yet reached. The copy lets the fill consume its marks
    // while cells keeps its contents until an island's size is known.
    std::vector<uint8_t> seen(cells);
    std::queue<std::array<int, 3>> queue;
    std::vector<size_t> members;
    for (int z = 0; z < sz; z++)
        for (int y = 0; y < sy; y++)
            for (int x = 0; x < sx; x++) {
                const size_t start = x + size_t(sx) * (y + size_t(sy) * z);
                if (seen[start] == 0)
                    continue;
                seen[start] = 0;
                queue.push({x, y, z});
                members.clear();
                while (!queue.empty()) {
                    const std::array<int, 3> c = queue.front();
                    queue.pop();
                    members.push_back(c[0] + size_t(sx) * (c[1] + size_t(sy) * c[2]));
                    const int steps[6][3] = {{-1, 0, 0}, {1, 0, 0}, {0, -1, 0}, {0, 1, 0}, {0, 0, -1}, {0, 0, 1}};
                    for (const auto& s : steps) {
                        const int nx = c[0] + s[0], ny = c[1] + s[1], nz = c[2] + s[2];
                        // This must come before the index is formed, because x = -1 would
                        // otherwise land on the last cell of the row before.
                        if (nx < 0 || ny < 0 || nz < 0 || nx >= sx || ny >= sy || nz >= sz)
                            continue;
                        const size_t n = nx + size_t(sx) * (ny + size_t(sy) * nz);
                        if (seen[n] != 0) {
                            // Marked when queued, not when taken out. Otherwise a cell reached
                            // from two neighbours would be queued twice and make the island look
                            // larger than it is.
                            seen[n] = 0;
                            queue.push({nx, ny, nz});
                        }
                    }
                }
                // An island of exactly the threshold stays. Cells join through faces only,
                // whatever their material, so pieces touching at an edge are judged separately.
                if (int64_t(members.size()) < threshold)
                    for (size_t m : members)
                        cells[m] = 0;
            }
}

// Expects updateFaceFlags to have run on v with this same palette. Besides the flags it compares
// the voxel count and the dominant index.
void checkFaceFlagsAgree(const VoxelVolume& v, const Palette& palette)
{
    PlainFaceFlags plain;
    plain.run(v, palette);
    if (std::memcmp(plain.flags.data(), v.faceFlags, plain.flags.size()) != 0 || plain.count != v.voxelCount ||
        plain.dominant != v.dominantIndex)
        std::abort();
}

void BM_FaceFlags_Ours(benchmark::State& state)
{
    auto palette = makePalette();
    VoxelVolume v;
    makeLevel(v, 256, 256, 128);
    v.updateFaceFlags(*palette);
    checkFaceFlagsAgree(v, *palette);
    for (auto _ : state) {
        v.updateFaceFlags(*palette);
        benchmark::DoNotOptimize(v.faceFlags);
    }
    state.SetItemsProcessed(state.iterations() * int64_t(256) * 256 * 128);
}
BENCHMARK(BM_FaceFlags_Ours)->Unit(benchmark::kMillisecond);

void BM_FaceFlags_PlainSixNeighbours(benchmark::State& state)
{
    auto palette = makePalette();
    VoxelVolume v;
    makeLevel(v, 256, 256, 128);
    // Kept outside the loop so that the flag array's memory is reused after the first iteration.
    PlainFaceFlags plain;
    for (auto _ : state) {
        plain.run(v, *palette);
        benchmark::DoNotOptimize(plain.flags.data());
    }
    state.SetItemsProcessed(state.iterations() * int64_t(256) * 256 * 128);
}
BENCHMARK(BM_FaceFlags_PlainSixNeighbours)->Unit(benchmark::kMillisecond);

constexpr int levelX = 384, levelY = 64, levelZ = 384;

const size_t levelCells = size_t(levelX) * levelY * levelZ;

std::vector<uint8_t> levelGrid()
{
    VoxelVolume v;
    makeLevel(v, levelX, levelY, levelZ);
    // The cells are copied out because v ends with this function.
    return std::vector<uint8_t>(v.voxels, v.voxels + levelCells);
}

void BM_RemoveSmallIslands_Ours(benchmark::State& state)
{
    const std::vector<uint8_t> original = levelGrid();
    const size_t cells = levelCells;
    VoxelVolume v;
    if (!v.allocate(levelX, levelY, levelZ))
        std::abort();
    std::vector<uint8_t> plain(original);
    plainRemoveSmallIslands(plain, levelX, levelY, levelZ);
    std::memcpy(v.voxels, original.data(), cells);
    v.removeSmallIslands();
    // The second test rejects a level on which nothing was removed, where agreement would prove
    // little.
    if (std::memcmp(plain.data(), v.voxels, cells) != 0 || plain == original)
        std::abort();
    for (auto _ : state) {
        state.PauseTiming();
        // Without this, every iteration after the first would get a grid already cleared of its
        // small islands. The copy is left out of the timing.
        std::memcpy(v.voxels, original.data(), cells);
        state.ResumeTiming();
        v.removeSmallIslands();
        benchmark::DoNotOptimize(v.voxels);
    }
    state.SetItemsProcessed(state.iterations() * int64_t(cells));
}
BENCHMARK(BM_RemoveSmallIslands_Ours)->Unit(benchmark::kMillisecond);

void BM_RemoveSmallIslands_PlainQueue(benchmark::State& state)
{
    const std::vector<uint8_t> original = levelGrid();
    const size_t cells = levelCells;
    std::vector<uint8_t> work(cells);
    for (auto _ : state) {
        state.PauseTiming();
        std::memcpy(work.data(), original.data(), cells);
        state.ResumeTiming();
        // The visited copy, queue and member list are made anew in each call, so their allocation
        // is part of the measured time.
        plainRemoveSmallIslands(work, levelX, levelY, levelZ);
        benchmark::DoNotOptimize(work.data());
    }
    state.SetItemsProcessed(state.iterations() * int64_t(cells));
}
BENCHMARK(BM_RemoveSmallIslands_PlainQueue)->Unit(benchmark::kMillisecond);

// The quadratic path: 254 used materials, so every candidate is compared with every material.
void BM_BuildTintTable_FullPalette(benchmark::State& state)
{
    auto source = makePalette();
    auto work = std::make_unique<Palette>();
    for (auto _ : state) {
        *work = *source;
        work->buildTintTable();
        benchmark::DoNotOptimize(work->tintTable);
    }
}
BENCHMARK(BM_BuildTintTable_FullPalette)->Unit(benchmark::kMillisecond);

} // namespace
