// bench/ShadowVolumeBench.cpp
// The occupancy volume's whole refill (updateAll and finishTasks), headless: the rasterising alone, without
// the GL upload. The first level (24 x 12 x 24 m), and a synthetic level of the default extent (100 x 25 x
// 100 m) with 3,000 turned voxel models of 16^3 cells, on pools of 1 and 8 workers. No library does this
// rasterisation, so there is no peer; the counter "occupied" (non-zero level-0 texels) must be the same on
// every pool. Needs the first level's models (target level_model_files).
#include "core/threads/TThreadPool.h"
#include "editor/Editor.h"
#include "game/Game.h"
#include "game/Scene.h"
#include "physics/PhysicsWorld.h"
#include "render/ShadowVolume.h"
#include "tests/support/GameTestAccess.h"
#include "tests/game/TestGame.h"
#include "voxel/Body.h"
#include "voxel/Palette.h"
#include "voxel/Shape.h"
#include "voxel/VoxelVolume.h"

#include <benchmark/benchmark.h>

#include <filesystem>
#include <memory>
#include <random>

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
        world->scene().clear();
        world.reset();
    }

    TThreadPool pool;
    Editor editor;
    std::unique_ptr<TestGame> world;
    bool loaded = false;
};

// The non-zero level-0 bytes of one refill, counted before finishTasks releases them.
int64_t occupiedTexels(ShadowVolume& volume, Scene* scene, TThreadPool& pool)
{
    volume.updateAll(scene);
    pool.waitAll();
    int64_t occupied = 0;
    for (const ShadowVolume::ShadowTask& task : volume.tasks) {
        const int64_t level0 = int64_t(task.regionWidth) * task.regionHeight * task.regionDepth;
        for (int64_t i = 0; i < level0; i++)
            occupied += task.data.data[i] != 0;
    }
    volume.finishTasks();
    return occupied;
}

void BM_ShadowVolumeRefillFirstLevel(benchmark::State& state)
{
    LoadedLevel level(int(state.range(0)));
    ShadowVolume* volume = level.world->renderer.shadowVolume;
    if (!level.loaded || volume == nullptr) {
        state.SkipWithError("the first level did not load (are its models built?)");
        return;
    }
    const int64_t occupied = occupiedTexels(*volume, level.world->game.scene(), level.pool);
    if (occupied == 0) {
        state.SkipWithError("the refill found no matter");
        return;
    }
    for (auto _ : state) {
        volume->updateAll(level.world->game.scene());
        volume->finishTasks();
    }
    state.counters["occupied"] = double(occupied);
}
BENCHMARK(BM_ShadowVolumeRefillFirstLevel)->Arg(1)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime();

// 3,000 static bodies, each one 16^3 grid (1.6 m) of a third solid cells, turned at random, over the default
// level extent, filed in the physics world as a loaded level's are.
struct SyntheticLevel
{
    explicit SyntheticLevel(int workers) : pool(workers)
    {
        world = std::make_unique<TestGame>();
        insideOf(world->game).threadPool = &pool;
        Palette palette;
        palette.materials[1].color = TColor(0.5f, 0.5f, 0.5f, 1.0f);
        const int paletteIndex = world->paletteStore->addPalette(palette);
        std::mt19937 random(5);
        std::uniform_real_distribution<float> across(-48.0f, 48.0f);
        std::uniform_real_distribution<float> up(0.0f, 23.0f);
        std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
        std::uniform_int_distribution<int> third(0, 2);
        for (int i = 0; i < 3000; i++) {
            Body* body = new Body(world->scene());
            body->transform.position = TVec3(across(random), up(random), across(random));
            const TVec3 axis(unit(random), unit(random), unit(random) + 2.0f);
            body->transform.rotation = quatAxisAngle(normalize(axis), 3.14159f * unit(random));
            Shape* shape = new Shape(body);
            shape->volume = new VoxelVolume;
            shape->volume->paletteIndex = paletteIndex;
            if (!shape->volume->allocate(16, 16, 16))
                continue;
            for (int cell = 0; cell < 16 * 16 * 16; cell++)
                shape->volume->voxels[cell] = third(random) == 0 ? 1 : 0;
            body->updateBounds(false);
            world->scene().physics()->updateBodyProxies(body);
        }
        const ShadowVolumeServices services{world->paletteStore.get(), &pool, false};
        volume = std::make_unique<ShadowVolume>(500, 125, 500, 0.2f, services);
    }
    ~SyntheticLevel()
    {
        world->scene().clear();
        world.reset();
    }

    TThreadPool pool;
    std::unique_ptr<TestGame> world;
    std::unique_ptr<ShadowVolume> volume;
};

void BM_ShadowVolumeRefillSynthetic(benchmark::State& state)
{
    SyntheticLevel level(int(state.range(0)));
    const int64_t occupied = occupiedTexels(*level.volume, level.world->game.scene(), level.pool);
    if (occupied == 0) {
        state.SkipWithError("the refill found no matter");
        return;
    }
    for (auto _ : state) {
        level.volume->updateAll(level.world->game.scene());
        level.volume->finishTasks();
    }
    state.counters["occupied"] = double(occupied);
}
BENCHMARK(BM_ShadowVolumeRefillSynthetic)->Arg(1)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
