// The physics step gives bit-identical results on any pool: no pool, one worker, three and eight. Contact
// jobs run in any order and on any worker, wake bodies and file them in the awake tree as they go; none of
// that may reach the poses.
#include "../game/TestGame.h"

#include "core/threads/TThreadPool.h"
#include "physics/PhysicsWorld.h"
#include "support/GameTestAccess.h"
#include "voxel/Body.h"
#include "voxel/Material.h"
#include "voxel/Palette.h"
#include "voxel/PaletteStore.h"
#include "voxel/Shape.h"
#include "voxel/VoxelVolume.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

namespace {

constexpr float stepLength = 1.0f / 60.0f;
constexpr int stepCount = 300;

enum class Scenery
{
    pyramids,  // three small pyramids of boxes (three islands) and a box dropped on one once it sleeps
    debris,    // debris pieces turned at random, dropped into a walled pit (each piece an island)
    // The same with every tenth piece made of two grids, and one piece whose velocity stops being a finite
    // number while it falls: on a pool the integration takes such bodies in ways of their own.
    mixedDebris,
};

// A fixed sequence, so that every run gets the same pieces.
class Sequence
{
public:
    float next()  // 0 .. 1
    {
        mState = mState * 1664525u + 1013904223u;
        return float(mState >> 8) * (1.0f / 16777216.0f);
    }

private:
    uint32_t mState = 777u;
};

// One run of the scenery in a game of its own on a pool of the given workers (0: no pool).
class SceneRun
{
public:
    SceneRun(Scenery scenery, int workers) : mScenery(scenery)
    {
        if (workers > 0) {
            mPool = std::make_unique<TThreadPool>(workers);
            insideOf(mGame.game).threadPool = mPool.get();
        }
        insideOf(mGame.game).step = stepLength;
        Palette palette;
        palette.materials[woodIndex].kind = MaterialWood;
        palette.materials[rockIndex].kind = MaterialRock;
        mPaletteIndex = mGame.paletteStore->addPalette(palette);
        if (scenery == Scenery::pyramids)
            buildPyramids();
        else
            buildDebris(scenery == Scenery::mixedDebris);
    }

    ~SceneRun() { insideOf(mGame.game).threadPool = nullptr; }

    void step(int index)
    {
        // The dropped box arrives once the pyramids sleep: its contacts wake them from the contact jobs.
        if (mScenery == Scenery::pyramids && index == 150)
            mBodies.push_back(box(TVec3(-3.25f, 3.0f, -0.2f), 5, 5, 5, woodIndex, true, false));
        if (mScenery == Scenery::mixedDebris && index == 40)
            mBodies[7]->velocity.y = std::nanf("");
        for (Body* body : mBodies)
            body->previousTransform = body->transform;
        mGame.scene().physics()->step(stepLength);
        // Its sounds played as the scene's step plays them: they draw from the game's random sequence, as
        // the holes the impacts cut do.
        mGame.scene().playPhysicsEvents();
    }

    // Poses, velocities and awake state of every dynamic body, as bytes.
    std::vector<uint8_t> state() const
    {
        std::vector<uint8_t> out;
        for (const Body* body : mBodies) {
            append(out, &body->transform, sizeof(body->transform));
            append(out, &body->velocity, sizeof(body->velocity));
            append(out, &body->angularVelocity, sizeof(body->angularVelocity));
            const uint8_t awake = body->isAwake() ? 1 : 0;
            append(out, &awake, 1);
        }
        return out;
    }

    int awakeCount() const
    {
        int count = 0;
        for (const Body* body : mBodies)
            count += body->isAwake() ? 1 : 0;
        return count;
    }

    int islandCount() const { return mGame.game.scene()->physics()->solver.islandCount(); }

    // Wakes every sleeping body as contact jobs would, in the given order, and files them as a step does.
    void wakeAsJobsWould(bool reversed)
    {
        PhysicsWorld& world = *mGame.scene().physics();
        world.solver.clear();
        world.fileWokenLater = true;
        for (size_t i = 0; i < mBodies.size(); i++)
            world.wakeBody(mBodies[reversed ? mBodies.size() - 1 - i : i]);
        world.fileWokenBodies();
    }

    // The handles of the last step's shape pairs, both queries, in order.
    std::vector<uint32_t> pairHandles() const
    {
        std::vector<uint32_t> out;
        for (const TArray<ShapePair>& list : mGame.game.scene()->physics()->pairs) {
            for (const ShapePair& pair : list) {
                out.push_back(pair.a->body()->handle);
                out.push_back(pair.b->body()->handle);
            }
        }
        return out;
    }

private:
    static constexpr uint8_t woodIndex = 1;
    static constexpr uint8_t rockIndex = 2;

    static void append(std::vector<uint8_t>& out, const void* bytes, size_t size)
    {
        const uint8_t* p = static_cast<const uint8_t*>(bytes);
        out.insert(out.end(), p, p + size);
    }

    // Adds a full grid of sx × sy × sz cells of 0.1 m to the body, its lowest corner at offset.
    void grid(Body* body, const TVec3& offset, int sx, int sy, int sz, uint8_t index, bool debris)
    {
        Shape* shape = new Shape(body);
        shape->localTransform.position = offset;
        shape->volume = new VoxelVolume;
        shape->volume->voxelSize = 0.1f;
        shape->volume->paletteIndex = mPaletteIndex;
        EXPECT_TRUE(shape->volume->allocate(sx, sy, sz));
        for (int i = 0; i < sx * sy * sz; i++)
            shape->volume->voxels[i] = index;
        shape->volume->updateFaceFlags(*mGame.paletteStore->getPalette(mPaletteIndex));
        shape->broken = debris;
    }

    // A body with a full grid of sx × sy × sz cells of 0.1 m whose lowest corner is at corner, and with
    // secondGrid one cell high on top of it.
    Body* box(const TVec3& corner, int sx, int sy, int sz, uint8_t index, bool dynamic, bool debris,
              const TQuat& rotation = TQuat(), bool secondGrid = false)
    {
        Body* body = new Body(mGame.scene());
        body->transform = TTransform(corner, rotation);
        grid(body, TVec3(), sx, sy, sz, index, debris);
        if (secondGrid)
            grid(body, TVec3(0.0f, 0.1f * float(sy), 0.0f), sx, 1, sz, index, debris);
        body->setDynamic(dynamic);
        body->updateMass();
        body->previousTransform = body->transform;
        if (dynamic)
            body->wake();
        mGame.scene().physics()->bodyMoved(body);
        return body;
    }

    void buildPyramids()
    {
        box(TVec3(-5.0f, -0.2f, -1.0f), 100, 2, 20, rockIndex, false, false);
        for (int pyramid = 0; pyramid < 3; pyramid++) {
            const float centre = -3.0f + 3.0f * float(pyramid);
            for (int row = 0; row < 4; row++) {
                for (int i = 0; i < 4 - row; i++) {
                    const float x = centre + (float(i) - 0.5f * float(3 - row)) * 0.55f - 0.25f;
                    mBodies.push_back(box(TVec3(x, 0.5f * float(row), -0.25f), 5, 5, 5, woodIndex, true, false));
                }
            }
        }
    }

    void buildDebris(bool mixed)
    {
        box(TVec3(-2.0f, -0.2f, -2.0f), 40, 2, 40, rockIndex, false, false);
        box(TVec3(-2.0f, 0.0f, -2.0f), 2, 10, 40, rockIndex, false, false);
        box(TVec3(1.8f, 0.0f, -2.0f), 2, 10, 40, rockIndex, false, false);
        box(TVec3(-1.8f, 0.0f, -2.0f), 36, 10, 2, rockIndex, false, false);
        box(TVec3(-1.8f, 0.0f, 1.8f), 36, 10, 2, rockIndex, false, false);
        Sequence random;
        for (int i = 0; i < 150; i++) {
            const int column = i % 36;
            const TVec3 corner(-1.5f + 0.5f * float(column % 6), 0.4f + 0.4f * float(i / 36),
                               -1.5f + 0.5f * float(column / 6));
            const int sx = 1 + int(random.next() * 2.999f);
            const int sy = 1 + int(random.next() * 2.999f);
            const int sz = 1 + int(random.next() * 2.999f);
            TVec3 axis(random.next() - 0.5f, random.next() - 0.5f, random.next() - 0.5f);
            const float axisLength = std::sqrt(dot(axis, axis));
            axis = axisLength > 1e-3f ? axis * (1.0f / axisLength) : TVec3(0.0f, 1.0f, 0.0f);
            TQuat rotation;
            quatFromAxisAngle(rotation, axis, random.next() * 3.14159265f);
            mBodies.push_back(box(corner, sx, sy, sz, woodIndex, true, true, rotation, mixed && i % 10 == 0));
        }
    }

    Scenery mScenery;
    std::unique_ptr<TThreadPool> mPool;  // made before the game and gone after it
    TestGame mGame;
    int mPaletteIndex = 0;
    std::vector<Body*> mBodies;
};

struct DeterminismCase
{
    const char* name;
    Scenery scenery;
};

class PhysicsWorldDeterminism : public testing::TestWithParam<DeterminismCase>
{
};

TEST_P(PhysicsWorldDeterminism, everyPoolGivesTheSameBits)
{
    std::vector<uint8_t> reference;
    for (int workers : {0, 1, 3, 8}) {
        SCOPED_TRACE(workers);
        SceneRun run(GetParam().scenery, workers);
        int mostIslands = 0;
        int slept = 0, mostAwakeAfter = 0;
        for (int i = 0; i < stepCount; i++) {
            run.step(i);
            mostIslands = std::max(mostIslands, run.islandCount());
            if (run.awakeCount() == 0)
                slept++;
            else if (slept > 0)
                mostAwakeAfter = std::max(mostAwakeAfter, run.awakeCount());
        }
        // The scene covers what it is meant to: several islands on several tasks, bodies that sleep and,
        // for the pyramids, sleeping boxes woken again from the contact jobs.
        EXPECT_GE(mostIslands, 3);
        EXPECT_GT(slept, 0);
        if (GetParam().scenery == Scenery::pyramids) {
            EXPECT_GT(mostAwakeAfter, 1);
        }
        const std::vector<uint8_t> state = run.state();
        if (reference.empty())
            reference = state;
        ASSERT_EQ(state.size(), reference.size());
        EXPECT_TRUE(std::memcmp(state.data(), reference.data(), state.size()) == 0);
    }
}

// Contact jobs wake sleeping bodies in whatever order the workers run: the next step's pairs (whose order
// reaches the solver) must not depend on it.
TEST(PhysicsWorldWakeOrder, bodiesWokenInAnyOrderGiveTheNextStepTheSamePairs)
{
    std::vector<uint32_t> reference;
    for (const bool reversed : {false, true}) {
        SceneRun run(Scenery::pyramids, 0);
        for (int i = 0; i < 149; i++)
            run.step(i);
        // Most of the boxes sleep by now.
        ASSERT_LT(run.awakeCount(), 15);
        run.wakeAsJobsWould(reversed);
        run.step(149);
        const std::vector<uint32_t> pairs = run.pairHandles();
        EXPECT_FALSE(pairs.empty());
        if (reference.empty())
            reference = pairs;
        EXPECT_EQ(pairs, reference);
    }
}

INSTANTIATE_TEST_SUITE_P(Scenes, PhysicsWorldDeterminism,
                         testing::Values(DeterminismCase{"pyramids", Scenery::pyramids},
                                         DeterminismCase{"debris", Scenery::debris},
                                         DeterminismCase{"mixedDebris", Scenery::mixedDebris}),
                         [](const testing::TestParamInfo<DeterminismCase>& info) { return info.param.name; });

} // namespace
