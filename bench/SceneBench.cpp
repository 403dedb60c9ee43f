// Filling a scene with entities and clearing it again: the cost of registering with the scene's lists and
// of removing from them, which searches those lists from the end and walks the tag list for tagged
// entities. No peer library keeps this bookkeeping; the figure to watch is the time per 100,000 entities.
#include "core/data/Registry.h"
#include "core/text/TString.h"
#include "entity/Entity.h"
#include "game/Game.h"
#include "game/Scene.h"
#include "tests/support/GameTestAccess.h"
#include "voxel/Body.h"

#include <benchmark/benchmark.h>

namespace {

constexpr int entityCount = 100000;

// One Game with a registry and a scene for the whole run.
struct World
{
    World()
    {
        g_game = &game;
        insideOf(game).registry = &registry;
        insideOf(game).scene = new Scene;
    }
    ~World()
    {
        delete game.scene();
        g_game = nullptr;
    }
    Game game;
    Registry registry;
};

// childrenPerBody children under each body (plain entities of a kind without removal effects, standing in
// for its shapes); tagEvery > 0 tags every tagEvery-th entity.
void fill(Scene& scene, int childrenPerBody, int tagEvery)
{
    int made = 0;
    while (made < entityCount) {
        Entity* body = new Body(scene);
        made++;
        for (int i = 0; i < childrenPerBody && made < entityCount; i++, made++) {
            Entity* child = new Entity(EntityLocation, body);
            if (tagEvery > 0 && made % tagEvery == 0)
                child->setTag("explosive", "1");
        }
    }
}

void BM_SceneAddThenClear(benchmark::State& state)
{
    World world;
    const int childrenPerBody = int(state.range(0));
    const int tagEvery = int(state.range(1));
    for (auto _ : state) {
        fill(*world.game.scene(), childrenPerBody, tagEvery);
        world.game.scene()->clear();
    }
    state.SetItemsProcessed(state.iterations() * entityCount);
}

} // namespace

// Roots only; bodies of 9 children each; the same with every 5th entity tagged (20,000 tags).
BENCHMARK(BM_SceneAddThenClear)->Args({0, 0})->Args({9, 0})->Args({9, 5})->Unit(benchmark::kMillisecond);
