// bench/NavigationBench.cpp
// The navigation volume of the first level (20 x 6 x 20 m in 0.2 m cells) filled in 5 m slabs on pools of
// 1 and 8 workers, and 1,000 path searches between fixed pairs of walkable cells on it. No library builds
// this grid or runs this search, so there is no peer: the time, with the solid cells (equal on every pool)
// and the routes found, which must not be 0. Each generation prints its line. Needs the first level's
// models (target level_model_files).
#include "core/threads/TThreadPool.h"
#include "editor/Editor.h"
#include "game/Game.h"
#include "game/Scene.h"
#include "gameplay/NavigationVolume.h"
#include "tests/support/GameTestAccess.h"
#include "tests/game/TestGame.h"
#include "tests/support/SceneTestAccess.h"

#include <benchmark/benchmark.h>

#include <filesystem>
#include <memory>
#include <random>
#include <vector>

namespace {

// The test suite's headless Game with the first level loaded on a pool of the given size.
struct LoadedLevel
{
    explicit LoadedLevel(int workers) : pool(workers)
    {
        std::filesystem::current_path(BROKVALE_SOURCE_DIR);
        world = std::make_unique<TestGame>();
        insideOf(world->game).editor = &editor;
        insideOf(world->game).threadPool = &pool;
        editor.voxFileCache = &world->voxFileCache;
        insideOf(world->game).levelPath = "data/level/first.xml";
        loaded = world->game.scene()->loadXml("data/level/first.xml");
    }
    ~LoadedLevel()
    {
        insideOf(world->scene()).navigationVolume = nullptr;
        world->scene().clear();
        world.reset();
    }

    TThreadPool pool;
    Editor editor;
    std::unique_ptr<TestGame> world;
    bool loaded = false;
};

// The first level's grid, from 0.4 m below the floor's top so that the floor is in it.
std::unique_ptr<NavigationVolume> firstLevelVolume()
{
    auto volume = std::make_unique<NavigationVolume>(20.0f, 6.0f, 20.0f, 0.2f);
    volume->origin.y = -0.4f;
    return volume;
}

int64_t solidCells(const NavigationVolume& volume)
{
    int64_t solid = 0;
    for (uint8_t c : volume.cells)
        solid += c;
    return solid;
}

void BM_NavigationGenerateFirstLevel(benchmark::State& state)
{
    LoadedLevel level(int(state.range(0)));
    if (!level.loaded) {
        state.SkipWithError("the first level did not load (are its models built?)");
        return;
    }
    std::unique_ptr<NavigationVolume> volume = firstLevelVolume();
    for (auto _ : state)
        volume->generate(level.world->scene());
    const int64_t solid = solidCells(*volume);
    if (solid == 0) {
        state.SkipWithError("the grid found no matter");
        return;
    }
    state.counters["solid"] = double(solid);
}
BENCHMARK(BM_NavigationGenerateFirstLevel)->Arg(1)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_NavigationSearches(benchmark::State& state)
{
    LoadedLevel level(8);
    if (!level.loaded) {
        state.SkipWithError("the first level did not load (are its models built?)");
        return;
    }
    std::unique_ptr<NavigationVolume> volume = firstLevelVolume();
    volume->generate(level.world->scene());
    insideOf(level.world->scene()).navigationVolume = volume.get();

    // 1,000 pairs of walkable floor cells, the same on every run.
    std::vector<TVec3> walkable;
    for (int z = 0; z < volume->sizeZ; z++)
        for (int y = 0; y < volume->sizeY; y++)
            for (int x = 0; x < volume->sizeX; x++)
                if (volume->isWalkable(x, y, z))
                    walkable.push_back(volume->cellCentre(x, y, z));
    if (walkable.empty()) {
        state.SkipWithError("no walkable cell");
        return;
    }
    std::mt19937 random(7);
    std::uniform_int_distribution<size_t> pick(0, walkable.size() - 1);
    std::vector<NavigationRequest> requests(1000);
    for (NavigationRequest& r : requests) {
        r.from = walkable[pick(random)];
        r.to = walkable[pick(random)];
    }

    NavigationQuery query(level.world->scene());
    int64_t found = 0, nodes = 0;
    for (auto _ : state) {
        found = 0;
        nodes = 0;
        for (const NavigationRequest& r : requests) {
            query.start(r);
            query.run(1'000'000);
            found += query.failed ? 0 : 1;
            nodes += query.nodes.count();
        }
    }
    if (found == 0) {
        state.SkipWithError("no route found");
        return;
    }
    state.counters["found"] = double(found);
    state.counters["nodes"] = double(nodes);
}
BENCHMARK(BM_NavigationSearches)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
