// Hole cutting in a 100 × 100 × 20 voxel plaster wall (0.1 m cells) standing on static ground: one
// sledgehammer hole (soft radius 1 m), and one hole that breaks the last bridge between the wall's two
// halves so that the half off the ground becomes a dynamic body. Time per call, island split included,
// with the parts measured alone on the same grid: carve, isolated cells, island fill and face flags,
// whole and around the hole as a hole rebuilds them (what is left of the whole is the new bodies, trims
// and filing); and a floor of posts whose hole frees
// over a thousand of them, with the island fill of a lattice that falls into 12,500 pieces alone. No peer:
// our own baseline.
#include "core/containers/TArray.h"
#include "entity/Entity.h"
#include "game/Game.h"
#include "game/Scene.h"
#include "physics/PhysicsWorld.h"
#include "tests/support/GameTestAccess.h"
#include "tests/game/TestGame.h"
#include "tests/support/SceneTestAccess.h"
#include "voxel/Body.h"
#include "voxel/Destruction.h"
#include "voxel/PaletteStore.h"
#include "voxel/Shape.h"
#include "voxel/VoxelVolume.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

namespace {

constexpr int sizeX = 100, sizeY = 100, sizeZ = 20;
constexpr uint8_t plaster = 1, rock = 2;
const TVec3 holeCenter(5.05f, 5.2f, 1.0f);  // the wall's middle, world

// The wall's cells: full, or (split) with a slit down x = 50 but for a bridge around the hole.
std::vector<uint8_t> wallCells(bool split)
{
    std::vector<uint8_t> cells(size_t(sizeX * sizeY * sizeZ), plaster);
    if (split) {
        for (int z = 0; z < sizeZ; z++)
            for (int y = 0; y < sizeY; y++) {
                const bool bridge = y >= 47 && y < 53 && z >= 7 && z < 13;
                if (!bridge)
                    cells[size_t(50 + sizeX * (y + sizeY * z))] = 0;
            }
    }
    return cells;
}

struct World
{
    World()
    {
        Palette palette;
        palette.materials[plaster].kind = MaterialPlaster;
        palette.materials[plaster].color = TColor(0.8f, 0.8f, 0.8f, 1.0f);
        palette.materials[rock].kind = MaterialRock;
        palette.materials[rock].color = TColor(0.4f, 0.4f, 0.4f, 1.0f);
        paletteIndex = store->addPalette(palette);
    }
    ~World()
    {
        removeBodies();
    }

    void removeBodies()
    {
        while (!game.scene()->rootEntities().empty())
            delete game.scene()->rootEntities()[game.scene()->rootEntities().count() - 1];
    }

    Body* staticBody(const TVec3& position, int sx, int sy, int sz, const uint8_t* cells, uint8_t fill)
    {
        Body* body = new Body(*game.scene());
        body->transform.position = position;
        Shape* shape = new Shape(body);
        shape->volume = new VoxelVolume;
        shape->volume->paletteIndex = paletteIndex;
        shape->volume->allocate(sx, sy, sz);
        if (cells)
            std::memcpy(shape->volume->voxels, cells, size_t(sx * sy * sz));
        else
            std::memset(shape->volume->voxels, fill, size_t(sx * sy * sz));
        shape->volume->updateFaceFlags(*store->getPalette(paletteIndex));
        body->updateMass();
        body->updateBounds(false);
        game.scene()->physics()->updateBodyProxies(body);
        return body;
    }

    // The wall on ground; for the split case the ground holds up the left half only.
    void build(bool split)
    {
        removeBodies();
        insideOf(*game.scene()).changedBoxes.clear();
        const std::vector<uint8_t> cells = wallCells(split);
        staticBody(TVec3(), split ? 40 : sizeX, 2, sizeZ, nullptr, rock);
        staticBody(TVec3(0.0f, 0.2f, 0.0f), sizeX, sizeY, sizeZ, cells.data(), 0);
    }

    TestGame testGame;
    Game& game = testGame.game;
    PaletteStore* const store = testGame.paletteStore.get();
    int paletteIndex = 0;
};

World& world()
{
    static World* w = new World;
    return *w;
}

template <bool split>
void BM_MakeHole(benchmark::State& state)
{
    World& w = world();
    int freed = 0;
    for (auto _ : state) {
        state.PauseTiming();
        w.build(split);
        const int before = w.game.scene()->entitiesOfType(EntityBody).count();
        TArray<Body*> debris;
        state.ResumeTiming();
        w.game.scene()->levelDestruction()->makeHole(nullptr, holeCenter, 1.0f, 0.0f, 0.0f, true, &debris);
        state.PauseTiming();
        freed = w.game.scene()->entitiesOfType(EntityBody).count() - before - debris.count();
        state.ResumeTiming();
    }
    state.counters["freedBodies"] = freed;
    if (split && freed != 1)
        state.SkipWithError("the split did not free the half off the ground");
}
BENCHMARK(BM_MakeHole<false>)->Name("MakeHole/plain")->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_MakeHole<true>)->Name("MakeHole/split")->Unit(benchmark::kMicrosecond);

// A plaster floor 10 m square carrying rock posts one cell thick on every other cell: a wide soft hole
// takes the floor under the middle and leaves over a thousand posts, each an island of the grid that
// becomes a body of its own. Each island's grid is its post's own box, so the cut costs the grid once
// and every post a little, not the grid once per post.
void BM_MakeHoleLattice(benchmark::State& state)
{
    World& w = world();
    constexpr int side = 100, height = 5;
    std::vector<uint8_t> cells(size_t(side * height * side), 0);
    for (int z = 0; z < side; z++)
        for (int y = 0; y < height; y++)
            for (int x = 0; x < side; x++)
                cells[size_t(x + side * (y + height * z))] = y == 0 ? plaster : (x % 2 == 0 && z % 2 == 0 ? rock : 0);
    int freed = 0;
    for (auto _ : state) {
        state.PauseTiming();
        w.removeBodies();
        insideOf(*w.game.scene()).changedBoxes.clear();
        w.staticBody(TVec3(), side, height, side, cells.data(), 0);
        const int before = w.game.scene()->entitiesOfType(EntityBody).count();
        TArray<Body*> debris;
        state.ResumeTiming();
        w.game.scene()->levelDestruction()->makeHole(nullptr, TVec3(5.0f, 0.05f, 5.0f), 5.0f, 0.0f, 0.0f, false, &debris);
        state.PauseTiming();
        freed = w.game.scene()->entitiesOfType(EntityBody).count() - before - debris.count();
        state.ResumeTiming();
    }
    state.counters["freedBodies"] = freed;
    if (freed < 1000)
        state.SkipWithError("the posts did not come free");
}
BENCHMARK(BM_MakeHoleLattice)->Name("MakeHole/lattice")->Unit(benchmark::kMillisecond)->Iterations(3);

// The parts alone, on a free-standing copy of the wall grid.
struct Grid
{
    explicit Grid(bool split) : cells(wallCells(split))
    {
        volume.paletteIndex = world().paletteIndex;
        volume.allocate(sizeX, sizeY, sizeZ);
        reset();
    }
    void reset() { std::memcpy(volume.voxels, cells.data(), cells.size()); }
    std::vector<uint8_t> cells;
    VoxelVolume volume;
};

const TVec3 localCenter = holeCenter - TVec3(0.0f, 0.2f, 0.0f);

template <bool split>
void BM_Carve(benchmark::State& state)
{
    Grid grid(split);
    for (auto _ : state) {
        state.PauseTiming();
        grid.reset();
        state.ResumeTiming();
        int removed = 0;
        delete grid.volume.carveSphere(*world().store, localCenter, 1.0f, 0.0f, 0.0f, removed);
        benchmark::DoNotOptimize(removed);
    }
}
BENCHMARK(BM_Carve<false>)->Name("Part/carve")->Unit(benchmark::kMicrosecond);

void BM_RemoveIsolated(benchmark::State& state)
{
    Grid grid(false);
    for (auto _ : state)
        grid.volume.removeIsolatedVoxels();
}
BENCHMARK(BM_RemoveIsolated)->Name("Part/isolatedCells")->Unit(benchmark::kMicrosecond);

template <bool split>
void BM_Islands(benchmark::State& state)
{
    Grid grid(split);
    Destruction& destruction = *world().game.scene()->levelDestruction();
    if (split) {
        // The bridge gone, as after the hole.
        for (int z = 7; z < 13; z++)
            for (int y = 47; y < 53; y++)
                grid.cells[size_t(50 + sizeX * (y + sizeY * z))] = 0;
    }
    for (auto _ : state) {
        state.PauseTiming();
        grid.reset();
        state.ResumeTiming();
        TArray<VoxelIsland> out;
        destruction.splitVolumeIslands(&grid.volume, out);
        for (const VoxelIsland& island : out)
            delete island.volume;
    }
}
BENCHMARK(BM_Islands<false>)->Name("Part/islands/plain")->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Islands<true>)->Name("Part/islands/split")->Unit(benchmark::kMicrosecond);

// A lattice that falls into thousands of pieces at once: bars of three cells, every fourth cell along x
// and every other row in y and z, in a grid of the wall's size. Each piece's grid is sized to its own
// cells, so the time grows with the cells, not with pieces × grid.
void BM_LatticeIslands(benchmark::State& state)
{
    VoxelVolume volume;
    volume.paletteIndex = world().paletteIndex;
    volume.allocate(sizeX, sizeY, sizeZ);
    std::vector<uint8_t> cells(size_t(sizeX * sizeY * sizeZ), 0);
    int pieces = 0;
    for (int z = 0; z < sizeZ; z += 2)
        for (int y = 0; y < sizeY; y += 2)
            for (int x = 0; x + 3 <= sizeX; x += 4) {
                std::memset(&cells[size_t(x + sizeX * (y + sizeY * z))], plaster, 3);
                pieces++;
            }
    Destruction& destruction = *world().game.scene()->levelDestruction();
    int found = 0;
    for (auto _ : state) {
        state.PauseTiming();
        std::memcpy(volume.voxels, cells.data(), cells.size());
        state.ResumeTiming();
        TArray<VoxelIsland> out;
        destruction.splitVolumeIslands(&volume, out);
        found = out.count() + 1;
        for (const VoxelIsland& island : out)
            delete island.volume;
    }
    state.counters["islands"] = found;
    if (found != pieces)
        state.SkipWithError("the lattice did not fall into its pieces");
}
BENCHMARK(BM_LatticeIslands)->Name("Part/islands/lattice")->Unit(benchmark::kMicrosecond);

void BM_FaceFlags(benchmark::State& state)
{
    Grid grid(false);
    const Palette& palette = *world().store->getPalette(world().paletteIndex);
    for (auto _ : state)
        grid.volume.updateFaceFlags(palette);
}
BENCHMARK(BM_FaceFlags)->Name("Part/faceFlags")->Unit(benchmark::kMicrosecond);

// What a hole in the middle pays for the face flags: the cells around the carve, and the counts.
void BM_FaceFlagsAroundHole(benchmark::State& state)
{
    Grid grid(false);
    const Palette& palette = *world().store->getPalette(world().paletteIndex);
    grid.volume.updateFaceFlags(palette);
    VoxelBox changed = grid.volume.carveBox(localCenter, 1.0f);
    for (int a = 0; a < 3; a++) {
        changed.lo[a]--;
        changed.hi[a]++;
    }
    for (auto _ : state)
        grid.volume.updateFaceFlags(palette, changed);
}
BENCHMARK(BM_FaceFlagsAroundHole)->Name("Part/faceFlags/aroundHole")->Unit(benchmark::kMicrosecond);

} // namespace
