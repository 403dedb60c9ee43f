// bench/LevelLoadBench.cpp
// Loading the first level: through its XML (level document, resolved XML, builder, merge and collision
// tasks, masses) and through a prepared scene file, on pools of 1 to 8 workers. Each phase's share is
// reported as a counter in milliseconds. Needs the level's models (target level_model_files).
#include "core/threads/TThreadPool.h"
#include "editor/Editor.h"
#include "game/Game.h"
#include "game/Scene.h"
#include "tests/support/GameTestAccess.h"
#include "tests/game/TestGame.h"

#include <benchmark/benchmark.h>

#include <filesystem>
#include <memory>

namespace {

// The test suite's headless Game, with the level editor and a pool of the given size, working in the
// source tree.
struct LoadGame
{
    explicit LoadGame(int workers) : pool(workers)
    {
        std::filesystem::current_path(BROKVALE_SOURCE_DIR);
        world = std::make_unique<TestGame>();
        insideOf(world->game).editor = &editor;
        insideOf(world->game).threadPool = &pool;
        editor.voxFileCache = &world->voxFileCache;
        insideOf(world->game).levelPath = "data/level/first.xml";
    }
    ~LoadGame()
    {
        world->scene().clear();
        world.reset();
    }

    TThreadPool pool;
    Editor editor;
    std::unique_ptr<TestGame> world;
};

void reportPhases(benchmark::State& state, const Scene::LoadTimings& sum)
{
    const double n = double(state.iterations());
    state.counters["parse_ms"] = 1000.0 * sum.parse / n;
    state.counters["build_ms"] = 1000.0 * sum.build / n;
    state.counters["merge_ms"] = 1000.0 * sum.merge / n;
    state.counters["faceflags_ms"] = 1000.0 * sum.faceFlags / n;
    state.counters["masses_ms"] = 1000.0 * sum.masses / n;
}

void add(Scene::LoadTimings& sum, const Scene::LoadTimings& t)
{
    sum.parse += t.parse;
    sum.build += t.build;
    sum.merge += t.merge;
    sum.faceFlags += t.faceFlags;
    sum.masses += t.masses;
}

void BM_LoadFirstLevelXml(benchmark::State& state)
{
    LoadGame g(int(state.range(0)));
    Scene::LoadTimings sum;
    for (auto _ : state) {
        if (!g.world->game.scene()->loadXml("data/level/first.xml")) {
            state.SkipWithError("the first level did not load (are its models built?)");
            break;
        }
        add(sum, g.world->game.scene()->loadTimings());
    }
    reportPhases(state, sum);
}
BENCHMARK(BM_LoadFirstLevelXml)->Arg(1)->Arg(2)->Arg(4)->Arg(8)->Unit(benchmark::kMillisecond);

void BM_LoadFirstLevelBin(benchmark::State& state)
{
    LoadGame g(int(state.range(0)));
    const std::string file = (std::filesystem::temp_directory_path() / "brokvale_first_level.bin").string();
    if (!g.world->game.scene()->loadXml("data/level/first.xml") || !g.world->game.scene()->saveCompressedBin(file.c_str())) {
        state.SkipWithError("no prepared file");
        return;
    }
    Scene::LoadTimings sum;
    for (auto _ : state) {
        if (!g.world->game.scene()->loadBin(file.c_str())) {
            state.SkipWithError("the prepared file did not load");
            break;
        }
        add(sum, g.world->game.scene()->loadTimings());
    }
    reportPhases(state, sum);
    std::filesystem::remove(file);
}
BENCHMARK(BM_LoadFirstLevelBin)->Arg(1)->Arg(2)->Arg(4)->Arg(8)->Unit(benchmark::kMillisecond);

}  // namespace
