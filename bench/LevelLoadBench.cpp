// bench/LevelLoadBench.cpp
// Loading the first level: through its XML (level document, resolved XML, builder, merge and collision
// tasks, masses) and through a prepared scene file, on pools of 1 to 8 workers. Each phase's share is
// reported as a counter in milliseconds. Needs the level's models (target level_model_files).
#include "audio/SoundManager.h"
#include "core/data/Registry.h"
#include "core/threads/TThreadPool.h"
#include "editor/Editor.h"
#include "game/Game.h"
#include "game/Scene.h"
#include "gameplay/PathRecorder.h"
#include "gameplay/Player.h"
#include "render/Renderer.h"
#include "script/Hud.h"
#include "voxel/BrushLibrary.h"
#include "voxel/PaletteStore.h"
#include "voxel/VoxFileCache.h"

#include <benchmark/benchmark.h>

#include <filesystem>
#include <memory>

namespace {

// The parts of a Game that loading calls, headless, with a pool of the given size.
struct LoadGame
{
    explicit LoadGame(int workers) : pool(workers)
    {
        std::filesystem::current_path(BROKVALE_SOURCE_DIR);
        g_game = &game;
        game.registry = &registry;
        game.player = &player;
        game.pathRecorder = &pathRecorder;
        game.renderer = &renderer;
        game.soundManager = &soundManager;
        game.brushLibrary = &brushLibrary;
        game.hud = &hud;
        game.paletteStore = paletteStore.get();
        game.voxFileCache = &voxFileCache;
        game.editor = &editor;
        game.threadPool = &pool;
        editor.voxFileCache = &voxFileCache;
        game.levelPath = "data/level/first.xml";
        game.scene = new Scene;
    }
    ~LoadGame()
    {
        game.scene->clear();
        delete game.scene;
        g_game = nullptr;
    }

    Game game;
    Registry registry;
    Player player;
    PathRecorder pathRecorder;
    Renderer renderer;
    SoundManager soundManager;
    BrushLibrary brushLibrary;
    VoxFileCache voxFileCache;
    Hud hud;
    std::unique_ptr<PaletteStore> paletteStore = std::make_unique<PaletteStore>();
    Editor editor;
    TThreadPool pool;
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
        if (!g.game.scene->loadXml("data/level/first.xml")) {
            state.SkipWithError("the first level did not load (are its models built?)");
            break;
        }
        add(sum, g.game.scene->loadTimings);
    }
    reportPhases(state, sum);
}
BENCHMARK(BM_LoadFirstLevelXml)->Arg(1)->Arg(2)->Arg(4)->Arg(8)->Unit(benchmark::kMillisecond);

void BM_LoadFirstLevelBin(benchmark::State& state)
{
    LoadGame g(int(state.range(0)));
    const std::string file = (std::filesystem::temp_directory_path() / "brokvale_first_level.bin").string();
    if (!g.game.scene->loadXml("data/level/first.xml") || !g.game.scene->saveCompressedBin(file.c_str())) {
        state.SkipWithError("no prepared file");
        return;
    }
    Scene::LoadTimings sum;
    for (auto _ : state) {
        if (!g.game.scene->loadBin(file.c_str())) {
            state.SkipWithError("the prepared file did not load");
            break;
        }
        add(sum, g.game.scene->loadTimings);
    }
    reportPhases(state, sum);
    std::filesystem::remove(file);
}
BENCHMARK(BM_LoadFirstLevelBin)->Arg(1)->Arg(2)->Arg(4)->Arg(8)->Unit(benchmark::kMillisecond);

}  // namespace
