// The fire system's per-frame update with 1,000 fires burning on a wooden floor 10 m square (0.1 m
// voxels), 0.3 m apart: each fire's world position, the extinguisher and water tests, flames, sparks and
// smoke within the per-call limits, the light clusters with their point lights and loop requests.
// "burning" keeps every fire late in its life with its charring and hole done, the steady cost
// of a large blaze; "thresholds" clears those marks before each call, so that every call also paints its
// two charrings and burns its one hole (the most a call does). No peer: our own baseline, the time per
// update.
#include "core/math/Random.h"
#include "game/Game.h"
#include "game/Scene.h"
#include "gameplay/FireSystem.h"
#include "physics/PhysicsWorld.h"
#include "render/ParticleSystem.h"
#include "render/Renderer.h"
#include "tests/support/GameTestAccess.h"
#include "tests/game/TestGame.h"
#include "tests/support/SceneTestAccess.h"
#include "voxel/Body.h"
#include "voxel/Palette.h"
#include "voxel/PaletteStore.h"
#include "voxel/Shape.h"
#include "voxel/VoxelVolume.h"

#include <benchmark/benchmark.h>

#include <cstring>

namespace {

constexpr int FloorCells = 100;
constexpr int FireRows = 32;  // 32 x 32 spots, the first 1,000 lit
constexpr int FireCount = 1000;
constexpr float Spacing = 0.3f;
// Seconds: strong flames and past the hole's threshold; past 200 fires nothing spreads.
constexpr float LateLife = 6.5f;

struct World
{
    World()
    {
        Palette palette;
        palette.materials[1].kind = MaterialWood;
        palette.materials[1].color = TColor(0.5f, 0.3f, 0.1f, 1.0f);
        const int paletteIndex = testGame.paletteStore->addPalette(palette);

        Body* body = new Body(testGame.scene());
        floor = new Shape(body);
        floor->volume = new VoxelVolume;
        floor->volume->paletteIndex = paletteIndex;
        floor->volume->allocate(FloorCells, 1, FloorCells);
        std::memset(floor->volume->voxels, 1, size_t(FloorCells * FloorCells));
        floor->volume->updateFaceFlags(*testGame.paletteStore->getPalette(paletteIndex));
        body->updateMass();
        body->updateBounds(false);
        testGame.scene().physics()->updateBodyProxies(body);

        for (int k = 0; k < FireCount; k++) {
            Fire& fire = fires().fires.add();
            fire.shape = floor;
            fire.localPosition =
                TVec3(0.35f + Spacing * float(k % FireRows), 0.05f, 0.35f + Spacing * float(k / FireRows));
        }
    }
    ~World()
    {
        while (!testGame.scene().rootEntities().empty())
            delete testGame.scene().rootEntities()[testGame.scene().rootEntities().count() - 1];
    }

    FireSystem& fires() { return *testGame.scene().fires(); }

    // Every fire back to the same age; the marks done or not; the frame's outputs emptied.
    void reset(bool marksDone)
    {
        for (Fire& fire : fires().fires) {
            fire.age = LateLife;
            fire.charred = fire.holeBurnt = marksDone;
            fire.spreadCount = 0;
        }
        Scene& scene = testGame.scene();
        for (ParticleSystem* system : scene.particleSystemList())
            system->clear();
        insideOf(scene).changedBoxes.clear();
        testGame.renderer.pointLights.clear();
    }

    TestGame testGame;
    Shape* floor = nullptr;
};

World& world()
{
    static World* w = new World;
    return *w;
}

template <bool marksDone>
void BM_FireUpdate(benchmark::State& state)
{
    World& w = world();
    seedRandom(1);
    int lights = 0, particles = 0;
    for (auto _ : state) {
        state.PauseTiming();
        w.reset(marksDone);
        insideOf(*g_game).frameCount++;
        state.ResumeTiming();
        w.fires().update(1.0f / 60.0f);
        state.PauseTiming();
        lights = w.testGame.renderer.pointLights.count();
        particles = 0;
        for (ParticleSystem* system : w.testGame.scene().particleSystemList())
            particles += system->particles.count();
        state.ResumeTiming();
    }
    state.counters["fires"] = w.fires().fires.count();
    state.counters["pointLights"] = lights;
    state.counters["particles"] = particles;
    // The work counted only when the fires all burnt and lit their surroundings.
    if (w.fires().fires.count() != FireCount || lights == 0 || particles == 0)
        state.SkipWithError("the fires did not all burn");
}
BENCHMARK(BM_FireUpdate<true>)->Name("FireUpdate/burning")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FireUpdate<false>)->Name("FireUpdate/thresholds")->Unit(benchmark::kMillisecond);

} // namespace
