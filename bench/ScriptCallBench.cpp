// The cost of a game script function called from Lua beside the C++ call it wraps: 100,000 calls per
// iteration of GetTime (the cheapest: one field), GetTagValue (a handle resolved, a tag looked up, a
// string pushed) and Raycast (the scene's ray query), each with an empty Lua loop of the same length for
// the loop's own share. per_call is the time of one call; the Lua figure minus the loop's is the cost
// of crossing into the game and back. Raycast is reported only when the host registers it.
#include "entity/Entity.h"
#include "game/Game.h"
#include "tests/support/GameTestAccess.h"
#include "voxel/QueryFilter.h"
#include "game/Scene.h"
#include "physics/PhysicsWorld.h"
#include "script/ScriptCore.h"
#include "voxel/Body.h"
#include "voxel/PaletteStore.h"
#include "voxel/Shape.h"
#include "voxel/VoxelVolume.h"

#include <benchmark/benchmark.h>

#include <memory>

namespace {

constexpr int callCount = 100000;

// A game with one 8 x 8 x 8 voxel crate tagged "crate" at the origin, and a level script's host that
// holds its handle (1) and its loops.
struct World
{
    World()
    {
        g_game = &game;
        insideOf(game).paletteStore = store.get();
        insideOf(game).scene = new Scene;
        Palette palette;
        palette.materials[1].kind = MaterialMasonry;
        palette.materials[1].color = TColor(0.5f, 0.5f, 0.5f, 1.0f);
        const int paletteIndex = store->addPalette(palette);
        body = new Body(*game.scene());
        body->setTag("crate", "wood");
        Shape* shape = new Shape(body);
        shape->volume = new VoxelVolume;
        shape->volume->voxelSize = 0.25f;
        shape->volume->paletteIndex = paletteIndex;
        shape->volume->allocate(8, 8, 8);
        for (int c = 0; c < 512; c++)
            shape->volume->voxels[c] = 1;
        shape->volume->updateFaceFlags(*store->getPalette(paletteIndex));
        shape->updateBounds(false);
        shape->sleepingProxy =
            game.scene()->physics()->sleepingTree.insert(shape->worldBounds.min, shape->worldBounds.max, shape);
        host.registerApi();
        host.getHandle(body);
        host.lua.runString(R"(
            function loopEmpty() local x for i = 1, 100000 do x = i end return x end
            function loopGetTime() local x for i = 1, 100000 do x = GetTime() end return x end
            function loopGetTagValue() local x for i = 1, 100000 do x = GetTagValue(1, "crate") end lastTag = x end
            function loopRaycast()
                local origin, direction, hits = {1, 1, -5}, {0, 0, 1}, 0
                for i = 1, 100000 do if Raycast(origin, direction, 20) then hits = hits + 1 end end
                lastHits = hits
            end
        )");
    }
    ~World()
    {
        host.unload();
        game.scene()->physics()->clear();
        delete game.scene();
        g_game = nullptr;
    }

    Game game;
    std::unique_ptr<PaletteStore> store = std::make_unique<PaletteStore>();
    Body* body = nullptr;
    ScriptCore host;
};

World& world()
{
    static World* made = new World;
    return *made;
}

void reportPerCall(benchmark::State& state)
{
    // Seconds per call, which the report shows with its prefix ("28.5ns").
    state.counters["per_call"] =
        benchmark::Counter(callCount, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_EmptyLoop_Lua(benchmark::State& state)
{
    World& w = world();
    for (auto _ : state)
        benchmark::DoNotOptimize(w.host.lua.call("loopEmpty"));
    reportPerCall(state);
}
BENCHMARK(BM_EmptyLoop_Lua);

void BM_GetTime_Lua(benchmark::State& state)
{
    World& w = world();
    for (auto _ : state)
        benchmark::DoNotOptimize(w.host.lua.call("loopGetTime"));
    reportPerCall(state);
}
BENCHMARK(BM_GetTime_Lua);

void BM_GetTime_Cpp(benchmark::State& state)
{
    World& w = world();
    for (auto _ : state) {
        for (int i = 0; i < callCount; i++) {
            float time = w.host.time;
            benchmark::DoNotOptimize(time);
        }
    }
    reportPerCall(state);
}
BENCHMARK(BM_GetTime_Cpp);

void BM_GetTagValue_Lua(benchmark::State& state)
{
    World& w = world();
    for (auto _ : state)
        benchmark::DoNotOptimize(w.host.lua.call("loopGetTagValue"));
    if (w.host.lua.getGlobalString("lastTag") != "wood")
        state.SkipWithError("GetTagValue did not read the crate's tag");
    reportPerCall(state);
}
BENCHMARK(BM_GetTagValue_Lua);

void BM_GetTagValue_Cpp(benchmark::State& state)
{
    World& w = world();
    for (auto _ : state) {
        for (int i = 0; i < callCount; i++) {
            Entity* entity = w.host.getEntity(1);
            TString value = entity ? entity->getTag("crate") : TString();
            benchmark::DoNotOptimize(value);
        }
    }
    reportPerCall(state);
}
BENCHMARK(BM_GetTagValue_Cpp);

void BM_Raycast_Lua(benchmark::State& state)
{
    World& w = world();
    if (!w.host.lua.hasFunction("Raycast")) {
        state.SkipWithError("Raycast is not registered");
        return;
    }
    for (auto _ : state)
        benchmark::DoNotOptimize(w.host.lua.call("loopRaycast"));
    state.counters["hits"] = w.host.lua.getGlobalNumber("lastHits");
    reportPerCall(state);
}
BENCHMARK(BM_Raycast_Lua);

void BM_Raycast_Cpp(benchmark::State& state)
{
    World& w = world();
    const QueryFilter filter{};
    int hits = 0;
    for (auto _ : state) {
        hits = 0;
        for (int i = 0; i < callCount; i++) {
            float distance = 0.0f;
            if (w.game.scene()->raycast(TVec3(1, 1, -5), TVec3(0, 0, 1), 20.0f, filter, &distance, nullptr, nullptr,
                                      nullptr))
                hits++;
            benchmark::DoNotOptimize(distance);
        }
    }
    state.counters["hits"] = float(hits);
    reportPerCall(state);
}
BENCHMARK(BM_Raycast_Cpp);

} // namespace
