// Voxel contact generation of the physics world (collideVoxels: both one-way passes over exposed corner
// and edge voxels), which has no peer library: a 10 × 10 × 10 cube resting on a static slab, every voxel
// pair of a settled pile of 500 small pieces in a walled pit, and every pair of a pyramid of one-metre
// boxes whose sides lie in one plane, kept moving (each body's pose after the step differs from its pose
// now, as in a step of bodies kept awake), where the overlap regions of boxes side by side need the exact
// clipping; and the overlap regions of the pile's and the pyramid's pairs alone. Each iteration starts
// the solver's step as the world does (clear, register the bodies) and adds the contacts; the counters
// give the contacts per iteration so that a faster run is not a run doing less.
#include "core/containers/TArray.h"
#include "game/Game.h"
#include "game/Scene.h"
#include "physics/PhysicsWorld.h"
#include "tests/support/GameTestAccess.h"
#include "tests/game/TestGame.h"
#include "voxel/Body.h"
#include "voxel/PaletteStore.h"
#include "voxel/Shape.h"
#include "voxel/VoxelVolume.h"

#include <benchmark/benchmark.h>

#include <vector>

namespace {

struct World
{
    World()
    {
        // Contacts only: no player body in the steps.
        insideOf(testGame.game).player = nullptr;
        testGame.player.leaveWorld();
        Palette palette;
        palette.materials[1].kind = MaterialMasonry;
        palette.materials[1].color = TColor(0.5f, 0.5f, 0.5f, 1.0f);
        palette.materials[2].kind = MaterialWood;
        palette.materials[2].color = TColor(0.6f, 0.4f, 0.2f, 1.0f);
        paletteIndex = store->addPalette(palette);
    }
    PhysicsWorld& world() { return *testGame.scene().physics(); }

    Body* box(const TVec3& position, int sx, int sy, int sz, uint8_t index, bool dynamic)
    {
        Body* body = new Body(testGame.scene());
        body->transform.position = position;
        Shape* shape = new Shape(body);
        shape->volume = new VoxelVolume;
        shape->volume->paletteIndex = paletteIndex;
        shape->volume->allocate(sx, sy, sz);
        for (int c = 0; c < sx * sy * sz; c++)
            shape->volume->voxels[c] = index;
        shape->volume->updateFaceFlags(*store->getPalette(paletteIndex));
        body->dynamic = dynamic;
        body->updateMass();
        if (dynamic)
            body->wake();
        world().bodyMoved(body);
        bodies.push_back(body);
        return body;
    }

    // Clears the solver and registers every body, as a step's integration does for its solver part. With
    // moving, each body keeps the pose after the step that the last step predicted.
    void beginStep(bool moving = false)
    {
        PhysicsWorld& w = world();
        w.solver.clear();
        for (Body* b : bodies) {
            if (!moving)
                b->predictedTransform = b->transform;
            b->solverIndex = w.solver.addBody(b->transform, b->massFrame, b->dynamic ? b->invMass : 0.0f,
                                              b->dynamic ? b->invInertia : TVec3(), b->velocity, b->angularVelocity,
                                              b->solverPose, b);
        }
    }

    // Times collideVoxels over the voxel pairs of the last step's broad phase, each iteration starting
    // the solver's step as beginStep does; counts the pairs and the contacts per iteration.
    void timeVoxelPairs(benchmark::State& state, bool moving)
    {
        std::vector<ShapePair> pairs;
        for (const TArray<ShapePair>& list : world().pairs) {
            for (const ShapePair& pair : list) {
                if (pair.a->volume && pair.b->volume)
                    pairs.push_back(pair);
            }
        }
        int contacts = 0;
        for (auto _ : state) {
            beginStep(moving);
            contacts = 0;
            for (const ShapePair& pair : pairs)
                contacts += world().collideVoxels(pair.a, pair.b, 0);
            benchmark::DoNotOptimize(contacts);
        }
        state.counters["pairs"] = double(pairs.size());
        state.counters["contacts"] = contacts;
    }

    // The overlap regions the voxel pairs of the last step's broad phase ask for: each pair both ways
    // round, each grid's box grown as the contact search grows it, the other placed in its frame.
    struct OverlapQuery
    {
        TAabb box, other;
        TTransform otherInBox;
    };
    std::vector<OverlapQuery> overlapQueries()
    {
        const float growth = 0.02f;
        auto searchBox = [&](const Shape* shape) {
            TAabb box;
            shape->volume->localBounds(box);
            return TAabb(box.min - TVec3(growth, growth, growth), box.max + TVec3(growth, growth, growth));
        };
        auto pose = [](const Shape* shape) {
            TTransform out;
            shape->body()->transform.multiply(out, shape->localTransform);
            return out;
        };
        std::vector<OverlapQuery> queries;
        for (const TArray<ShapePair>& list : world().pairs) {
            for (const ShapePair& pair : list) {
                if (!pair.a->volume || !pair.b->volume)
                    continue;
                const TTransform poseA = pose(pair.a), poseB = pose(pair.b);
                OverlapQuery query{searchBox(pair.a), searchBox(pair.b), TTransform()};
                poseA.relativeTo(query.otherInBox, poseB);
                queries.push_back(query);
                OverlapQuery back{query.other, query.box, TTransform()};
                poseB.relativeTo(back.otherInBox, poseA);
                queries.push_back(back);
            }
        }
        return queries;
    }

    TestGame testGame;
    PaletteStore* const store = testGame.paletteStore.get();
    int paletteIndex = 0;
    std::vector<Body*> bodies;
};

void BM_CollideVoxels_CubeOnSlab(benchmark::State& state)
{
    World w;
    Body* slab = w.box(TVec3(-2, -0.2f, -2), 40, 2, 40, 1, false);
    Body* cube = w.box(TVec3(-0.5f, 0, -0.5f), 10, 10, 10, 2, true);
    Shape* a = static_cast<Shape*>(cube->firstChild);
    Shape* b = static_cast<Shape*>(slab->firstChild);
    int contacts = 0;
    for (auto _ : state) {
        w.beginStep();
        contacts = w.world().collideVoxels(a, b, 0);
        benchmark::DoNotOptimize(contacts);
    }
    state.counters["contacts"] = contacts;
}
BENCHMARK(BM_CollideVoxels_CubeOnSlab)->Unit(benchmark::kMicrosecond);

void buildPile500(World& w)
{
    w.box(TVec3(-1.5f, -0.2f, -1.5f), 30, 2, 30, 1, false);
    w.box(TVec3(-1.7f, 0, -1.7f), 2, 20, 34, 1, false);
    w.box(TVec3(1.5f, 0, -1.7f), 2, 20, 34, 1, false);
    w.box(TVec3(-1.5f, 0, -1.7f), 30, 20, 2, 1, false);
    w.box(TVec3(-1.5f, 0, 1.5f), 30, 20, 2, 1, false);
    for (int i = 0; i < 500; i++) {
        const int n = 1 + i % 3;
        w.box(TVec3(-1.3f + 0.35f * float(i % 8), 0.1f + 0.35f * float(i / 64), -1.3f + 0.35f * float((i / 8) % 8)), n,
              n, n, 2, true);
    }
    // Let the pile settle, then collect the pairs the broad phase hands the near phase.
    for (int s = 0; s < 240; s++)
        w.world().step(1.0f / 60.0f);
    w.world().alwaysAwake = true;
    for (Body* body : w.bodies) {
        if (body->dynamic)
            body->wake();
    }
    w.world().step(1.0f / 60.0f);
}

void BM_CollideVoxels_Pile500(benchmark::State& state)
{
    World w;
    buildPile500(w);
    w.timeVoxelPairs(state, false);
}
BENCHMARK(BM_CollideVoxels_Pile500)->Unit(benchmark::kMicrosecond);

void buildPyramid(World& w)
{
    w.box(TVec3(-1, -0.2f, -2), 80, 2, 40, 1, false);
    // Rows of 6 down to 1 boxes, side by side with their front and back faces in one plane.
    for (int level = 0; level < 6; level++) {
        for (int i = 0; i < 6 - level; i++)
            w.box(TVec3(0.5f * float(level) + float(i), float(level), -0.5f), 10, 10, 10, 2, true);
    }
    w.world().alwaysAwake = true;
    for (int s = 0; s < 30; s++)
        w.world().step(1.0f / 60.0f);
}

void BM_CollideVoxels_PyramidMoving(benchmark::State& state)
{
    World w;
    buildPyramid(w);
    w.timeVoxelPairs(state, true);
}
BENCHMARK(BM_CollideVoxels_PyramidMoving)->Unit(benchmark::kMicrosecond);

// The overlap regions alone, of the pyramid's pairs (faces in one plane) and of the pile's: the corner
// bracket (argument 0) or the exact bounds (1) of every query.
void timeOverlapRegions(benchmark::State& state, World& w)
{
    const std::vector<World::OverlapQuery> queries = w.overlapQueries();
    const bool exact = state.range(0) == 1;
    int overlapping = 0;
    for (auto _ : state) {
        overlapping = 0;
        for (const World::OverlapQuery& q : queries) {
            if (exact) {
                TAabb region;
                aabbOverlapBounds(q.box, region, q.other, q.otherInBox);
                overlapping += region.min.x <= region.max.x ? 1 : 0;
            } else {
                TAabbOverlapBracket bracket;
                aabbOverlapBracket(q.box, q.other, q.otherInBox, bracket);
                overlapping += bracket.overlaps ? 1 : 0;
            }
        }
        benchmark::DoNotOptimize(overlapping);
    }
    state.counters["queries"] = double(queries.size());
    state.counters["overlapping"] = overlapping;
}

void BM_OverlapRegions_Pyramid(benchmark::State& state)
{
    World w;
    buildPyramid(w);
    timeOverlapRegions(state, w);
}
BENCHMARK(BM_OverlapRegions_Pyramid)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

void BM_OverlapRegions_Pile500(benchmark::State& state)
{
    World w;
    buildPile500(w);
    timeOverlapRegions(state, w);
}
BENCHMARK(BM_OverlapRegions_Pile500)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

} // namespace
