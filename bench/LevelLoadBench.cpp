// bench/LevelLoadBench.cpp
// Loading the first level: through its XML (level document, resolved XML, builder, merge and collision
// tasks, masses) and through a prepared scene file, on pools of 1 to 8 workers. Each phase's share is
// reported as a counter in milliseconds. Needs the level's models (target level_model_files).
// Beside it, a load the net refuses in the work after its build: its processor time as the game counts it
// (the main thread's and the workers' in its tasks), against the ceiling it is refused past.
#include "core/system/TTimer.h"
#include "core/threads/TThreadPool.h"
#include "editor/Editor.h"
#include "game/Game.h"
#include "game/Scene.h"
#include "tests/support/GameTestAccess.h"
#include "game/LevelWatchdog.h"
#include "tests/game/TestGame.h"
#include "tools/VoxWriter.h"

#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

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

// Five bodies, each a model of 256 x 256 x 256 cells filled in runs of one voxel along x, with a voxbox of
// one voxel inside it that the load's merge takes its cell for (84 million cells in all): the merges, the
// collision data and the occupancy volume take the workers seconds, past the ceiling. Counters: the load's
// processor time as the game counts it (refused_cpu_s, from the load's start to its refusal and the
// running level put back), the ceiling (ceiling_s), and 1 when the load was refused.
void BM_RefusedHeavyLoad(benchmark::State& state)
{
    const std::filesystem::path root = std::filesystem::temp_directory_path() / "brokvale_heavy_load";
    std::filesystem::create_directories(root / "data/level/heavy");
    {
        std::vector<VoxWriter::Voxel> runs;
        runs.reserve(size_t(128) * 256 * 256);
        for (int z = 0; z < 256; z++)
            for (int y = 0; y < 256; y++)
                for (int x = 0; x < 256; x += 2)
                    runs.push_back({uint8_t(x), uint8_t(y), uint8_t(z), 1});
        VoxWriter model;
        model.model(256, 256, 256, runs);
        const VoxWriter::Bytes bytes = model.bytes();
        std::ofstream(root / "data/level/heavy/runs.vox", std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        std::string level = "<scene version=\"3\" shadowVolume=\"160 30 30\">\n";
        for (int i = 0; i < 5; i++)
            level += "\t<body pos=\"" + std::to_string(30 * i - 60) + " 0 -12\"><vox file=\"LEVEL/runs.vox\"/>"
                     "<voxbox size=\"1 1 1\" pos=\"1.0 1.0 1.0\"/></body>\n";
        std::ofstream(root / "data/level/heavy.xml") << level << "</scene>\n";
    }
    LoadGame g(int(state.range(0)));
    std::filesystem::current_path(root);
    Game& game = g.world->game;
    insideOf(game).levelPath = "data/level/heavy.xml";
    double seconds = 0.0;
    int refused = 0;
    for (auto _ : state) {
        const int64_t before = TTimer::getThreadProcessorTicks() + g.pool.taskProcessorTicks();
        refused += game.loadLevel() ? 0 : 1;
        seconds += double(TTimer::getThreadProcessorTicks() + g.pool.taskProcessorTicks() - before) /
                   double(TTimer::getFrequency());
    }
    const double n = double(state.iterations());
    state.counters["refused_cpu_s"] = seconds / n;
    state.counters["ceiling_s"] = LevelWatchdog::maxLoadSeconds;
    state.counters["refused"] = double(refused) / n;
    std::filesystem::current_path(BROKVALE_SOURCE_DIR);
    std::filesystem::remove_all(root);
}
BENCHMARK(BM_RefusedHeavyLoad)->Arg(2)->Arg(7)->Iterations(2)->Unit(benchmark::kMillisecond);

}  // namespace
