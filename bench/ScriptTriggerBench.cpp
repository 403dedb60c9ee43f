// A script's IsTriggerEmpty over terrain of 256 x 64 x 256 cells, beside the scan of every cell that the
// function's description gives: the function walks only the cells under the trigger's box, in the same
// order, so both must give the same answer, which is checked once before timing. The figure to watch is
// the ratio per call.
#include "core/containers/TArray.h"
#include "core/math/TTransform.h"
#include "game/Game.h"
#include "game/Scene.h"
#include "gameplay/Trigger.h"
#include "physics/PhysicsWorld.h"
#include "script/ScriptCore.h"
#include "tests/support/GameTestAccess.h"
#include "voxel/Body.h"
#include "voxel/PaletteStore.h"
#include "voxel/Shape.h"
#include "voxel/VoxelVolume.h"

#include <benchmark/benchmark.h>

#include <cfloat>
#include <memory>
#include <string>

namespace {

// One game, one static body of rolling terrain 25.6 m across (cells of 0.1 m, filled up to a height that
// varies between 1 and 6 m), a 2 m box trigger standing on it, and a script host that calls the function.
struct World
{
    World()
    {
        g_game = &game;
        insideOf(game).paletteStore = store.get();
        insideOf(game).scene = new Scene;
        Palette palette;
        palette.materials[1].kind = MaterialRock;
        palette.materials[1].color = TColor(0.5f, 0.5f, 0.5f, 1.0f);
        const int paletteIndex = store->addPalette(palette);
        Body* body = new Body(*game.scene());
        shape = new Shape(body);
        VoxelVolume* v = shape->volume = new VoxelVolume;
        v->voxelSize = 0.1f;
        v->paletteIndex = paletteIndex;
        v->allocate(256, 64, 256);
        for (int z = 0; z < 256; z++) {
            for (int x = 0; x < 256; x++) {
                const int top = 10 + (x * 7 + z * 3) % 50;
                for (int y = 0; y < top; y++)
                    v->voxels[x + 256 * (y + 64 * z)] = 1;
            }
        }
        v->updateFaceFlags(*store->getPalette(paletteIndex));
        body->updateMass();
        game.scene()->physics()->bodyMoved(body);
        trigger = new Trigger(*game.scene());
        trigger->shape = TriggerBox;
        trigger->halfExtents = TVec3(1.0f, 1.0f, 1.0f);
        trigger->transform.position = TVec3(12.8f, 3.0f, 12.8f);
        host.registerApi();
        call = "empty, highest = IsTriggerEmpty(" + std::to_string(host.getHandle(trigger)) + ")";
    }
    ~World()
    {
        game.scene()->clear();
        delete game.scene();
        g_game = nullptr;
    }

    // The script's answer.
    bool scriptAnswer(float& highestY)
    {
        host.lua.runString(call.c_str());
        host.lua.runString("highestY = highest[2]");
        highestY = host.lua.getGlobalNumber("highestY");
        return host.lua.getGlobalBool("empty");
    }

    // Every cell of the shape, z outermost and x innermost, in world space.
    bool everyCell(float& highestY) const
    {
        const VoxelVolume& v = *shape->volume;
        TTransform pose;
        shape->worldTransform(pose);
        bool empty = true;
        TVec3 highest(0.0f, -FLT_MAX, 0.0f);
        for (int z = 0; z < v.sizeZ; z++) {
            for (int y = 0; y < v.sizeY; y++) {
                for (int x = 0; x < v.sizeX; x++) {
                    if (v.voxels[x + v.sizeX * (y + v.sizeY * z)] == 0)
                        continue;
                    TVec3 p;
                    pose.rotation.rotate(p, TVec3((float(x) + 0.5f) * v.voxelSize, (float(y) + 0.5f) * v.voxelSize,
                                                  (float(z) + 0.5f) * v.voxelSize));
                    p += pose.position;
                    if (p.y > highest.y && trigger->isPointInside(p)) {
                        empty = false;
                        highest = p;
                    }
                }
            }
        }
        highestY = highest.y;
        return empty;
    }

    Game game;
    std::unique_ptr<PaletteStore> store = std::make_unique<PaletteStore>();
    Shape* shape = nullptr;
    Trigger* trigger = nullptr;
    ScriptCore host;
    std::string call;
};

World& world()
{
    static World* w = new World;
    return *w;
}

bool answersAgree()
{
    static const bool agree = [] {
        float a = 0.0f, b = 0.0f;
        const bool emptyA = world().scriptAnswer(a), emptyB = world().everyCell(b);
        return emptyA == emptyB && !emptyA && a == b;
    }();
    return agree;
}

template <bool throughScript>
void BM_TriggerEmpty(benchmark::State& state)
{
    if (!answersAgree()) {
        state.SkipWithError("the script's answer and the scan of every cell disagree");
        return;
    }
    World& w = world();
    float highestY = 0.0f;
    for (auto _ : state) {
        const bool empty = throughScript ? w.scriptAnswer(highestY) : w.everyCell(highestY);
        benchmark::DoNotOptimize(empty);
    }
    // The height of the highest cell inside: the same for both.
    state.counters["highest"] = double(highestY);
}

} // namespace

BENCHMARK(BM_TriggerEmpty<true>)->Name("TriggerEmpty/script")->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_TriggerEmpty<false>)->Name("TriggerEmpty/everyCell")->Unit(benchmark::kMicrosecond);
