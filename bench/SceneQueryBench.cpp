// Rays through the scene's ray query (the physics world's trees, then each candidate's own test) beside
// the brute-force answer: every shape's box tested against the ray, then the shape itself. The two must
// agree; the figure to watch is the ratio of rays per second at 1,000 voxel shapes.
#include "core/containers/TArray.h"
#include "core/math/TQuat.h"
#include "core/math/TTransform.h"
#include "game/Game.h"
#include "tests/support/GameTestAccess.h"
#include "voxel/QueryFilter.h"
#include "game/Scene.h"
#include "physics/PhysicsWorld.h"
#include "voxel/Body.h"
#include "voxel/PaletteStore.h"
#include "voxel/Shape.h"
#include "voxel/VoxelVolume.h"

#include <benchmark/benchmark.h>

#include <cfloat>
#include <memory>
#include <random>
#include <vector>

namespace {

constexpr int shapeCount = 1000;
constexpr int rayCount = 100000;
constexpr float rayLength = 40.0f;

struct Ray
{
    TVec3 origin, direction;
};

// One game, a scene of shapeCount static voxel shapes of 8 × 8 × 8 cells (0.25 m, three quarters full)
// scattered over 200 × 40 × 200 m, filed in the sleeping tree, and rayCount random rays among them.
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
        std::mt19937 random(7);
        std::uniform_real_distribution<float> across(-100.0f, 100.0f), height(0.0f, 40.0f), unit(-1.0f, 1.0f);
        for (int i = 0; i < shapeCount; i++) {
            Body* body = new Body(*game.scene());
            body->transform.position = TVec3(across(random), height(random), across(random));
            quatFromAxisAngle(body->transform.rotation, normalize(TVec3(unit(random), unit(random), unit(random))),
                              3.0f * unit(random));
            Shape* shape = new Shape(body);
            shape->volume = new VoxelVolume;
            shape->volume->voxelSize = 0.25f;
            shape->volume->paletteIndex = paletteIndex;
            shape->volume->allocate(8, 8, 8);
            for (int c = 0; c < 512; c++)
                shape->volume->voxels[c] = (c * 7 + i) % 4 ? 1 : 0;
            shape->volume->updateFaceFlags(*store->getPalette(paletteIndex));
            shape->updateBounds(false);
            shape->sleepingProxy = game.scene()->physics()->sleepingTree.insert(shape->worldBounds.min,
                                                                                 shape->worldBounds.max, shape);
            shapes.push_back(shape);
        }
        for (int i = 0; i < rayCount; i++)
            rays.push_back({TVec3(across(random), height(random), across(random)),
                            normalize(TVec3(unit(random), unit(random), unit(random)))});
    }
    ~World()
    {
        game.scene()->physics()->clear();
        delete game.scene();
        g_game = nullptr;
    }

    bool sceneRay(const Ray& ray, float& distance) const
    {
        return game.scene()->raycast(ray.origin, ray.direction, rayLength, filter, &distance, nullptr, nullptr, nullptr);
    }

    bool bruteForceRay(const Ray& ray, float& distance) const
    {
        float best = rayLength;
        for (const Shape* shape : shapes) {
            float entry, exit, d;
            if (!shape->worldBounds.rayOverlap(ray.origin, ray.direction, &entry, &exit) || exit < 0.0f ||
                entry > best || !filter.accepts(shape))
                continue;
            if (shape->raycast(ray.origin, ray.direction, rayLength, &d, nullptr, &filter, nullptr) && d < best)
                best = d;
        }
        distance = best;
        return best < rayLength;
    }

    Game game;
    std::unique_ptr<PaletteStore> store = std::make_unique<PaletteStore>();
    std::vector<Shape*> shapes;
    std::vector<Ray> rays;
    QueryFilter filter;
};

World& world()
{
    static World* w = new World;
    return *w;
}

// Every ray answered the same way by both, checked once before timing.
bool answersAgree()
{
    static const bool agree = [] {
        int hits = 0;
        for (const Ray& ray : world().rays) {
            float a = 0.0f, b = 0.0f;
            const bool hitA = world().sceneRay(ray, a), hitB = world().bruteForceRay(ray, b);
            if (hitA != hitB || (hitA && a != b))
                return false;
            hits += hitA;
        }
        return hits > rayCount / 20;
    }();
    return agree;
}

template <bool throughScene>
void BM_Raycast(benchmark::State& state)
{
    if (!answersAgree()) {
        state.SkipWithError("the scene's rays and the brute-force rays disagree");
        return;
    }
    const World& w = world();
    int hits = 0;
    for (auto _ : state) {
        for (const Ray& ray : w.rays) {
            float distance;
            hits += throughScene ? w.sceneRay(ray, distance) : w.bruteForceRay(ray, distance);
        }
    }
    state.SetItemsProcessed(state.iterations() * rayCount);
    // Rays that hit, per pass over the rays: the same for both.
    state.counters["hits"] = double(hits) / double(state.iterations());
}

} // namespace

BENCHMARK(BM_Raycast<true>)->Name("SceneRaycast/ours")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Raycast<false>)->Name("SceneRaycast/bruteForce")->Unit(benchmark::kMillisecond);
