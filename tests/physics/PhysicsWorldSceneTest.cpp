// End-to-end scenes of the physics world: bodies fall, collide, rest and sleep.
#include "PhysicsTestScene.h"

#include "core/math/Random.h"
#include "support/GameTestAccess.h"

namespace {

class PhysicsWorldScene : public PhysicsTestScene
{
protected:
    // A static floor 4 × 4 m (or wider), 0.2 m thick, its top at y = 0, centred on the origin.
    Body* floor(int cells = 40)
    {
        const float half = float(cells) * 0.05f;
        return voxelBody(TVec3(-half, -0.2f, -half), cells, 2, cells, MaterialMasonry, false);
    }

    // The lowest world point of the body's voxel grid.
    static float lowestPoint(const Body* body)
    {
        const Shape* shape = static_cast<const Shape*>(body->firstChild);
        TAabb local, world;
        shape->volume->localBounds(local);
        TTransform pose;
        shape->worldTransform(pose);
        local.transformed(world, pose);
        return world.min.y;
    }
};

TEST_F(PhysicsWorldScene, boxDroppedOnFloorRestsAndSleeps)
{
    floor();
    Body* box = voxelBody(TVec3(-0.5f, 1.0f, -0.5f), 10, 10, 10, MaterialWood, true);
    int sleptAt = -1;
    for (int i = 0; i < 600 && sleptAt < 0; i++) {
        run(1);
        if (!box->isAwake())
            sleptAt = i;
    }
    EXPECT_GE(sleptAt, 60);
    EXPECT_NEAR(box->transform.position.y, 0.0f, 0.03f);
    EXPECT_NEAR(box->transform.position.x, -0.5f, 0.02f);
    Shape* shape = static_cast<Shape*>(box->firstChild);
    EXPECT_TRUE(shape->sleepingProxy.node != nullptr);
    EXPECT_TRUE(shape->awakeProxy.node == nullptr);
}

TEST_F(PhysicsWorldScene, towerOfTenBoxesStandsTenSeconds)
{
    // Contact sounds draw their variants from this thread's generator: start from a fresh process's
    // sequence, whatever the tests before played.
    seedRandom(1);
    floor();
    TArray<Body*> boxes;
    for (int i = 0; i < 10; i++)
        boxes.append(voxelBody(TVec3(-0.5f, float(i) * 1.0f, -0.5f), 10, 10, 10, MaterialWood, true));
    run(600);
    for (int i = 0; i < 10; i++) {
        SCOPED_TRACE(i);
        EXPECT_NEAR(boxes[i]->transform.position.y, float(i), 0.05f);
        // Standing: every box still rests on the one below, well within a third of its half width.
        EXPECT_NEAR(boxes[i]->transform.position.x, -0.5f, 0.15f);
        EXPECT_NEAR(boxes[i]->transform.position.z, -0.5f, 0.15f);
    }
}

TEST_F(PhysicsWorldScene, debrisPileSettlesAboveTheFloor)
{
    // On four workers: contact jobs wake, file and record from several threads at once.
    TThreadPool four(4);
    insideOf(game.game).threadPool = &four;
    floor();
    TArray<Body*> pieces;
    for (int i = 0; i < 200; i++) {
        const TVec3 at(-1.0f + 0.3f * float(i % 7), 0.3f + 0.3f * float(i / 49), -1.0f + 0.3f * float((i / 7) % 7));
        const int n = 1 + i % 3;
        Body* piece = voxelBody(at, n, n, n, MaterialWood, true, {}, true);
        ASSERT_TRUE(piece->isDebris());
        piece->setAngularVelocity(TVec3(float(i % 5) - 2.0f, 1.0f, float(i % 3) - 1.0f));
        pieces.append(piece);
    }
    run(180);
    for (Body* piece : pieces) {
        ASSERT_TRUE(isFinite(piece->transform.position) && isFinite(piece->velocity));
        // The floor's top is y = 0: a piece may sink into it by the solver's slack, never through it.
        EXPECT_GT(lowestPoint(piece), -0.05f);
        EXPECT_LT(length(piece->velocity), 0.1f);
    }
    insideOf(game.game).threadPool = &pool;
}

TEST_F(PhysicsWorldScene, sphereRollsDownVoxelSlope)
{
    // A staircase of 0.1 m steps falling along +x: a slope of 45 degrees.
    voxelBody(TVec3(0, 0, -1), 40, 40, 20, MaterialMasonry, false, [](int x, int y, int) { return y < 40 - x; });
    Body* ball = sphereBody(TVec3(0.6f, 4.0f, 0.0f), 0.3f);
    run(90);
    const TVec3 start = ball->transform.position;
    run(30);
    EXPECT_GT(ball->transform.position.x, start.x + 0.1f);
    EXPECT_LT(ball->transform.position.y, start.y - 0.1f);
    // It follows the slope: no deeper than its radius into the steps beneath it.
    const float surface = 4.0f - ball->transform.position.x;
    EXPECT_GT(ball->transform.position.y, surface);
    EXPECT_TRUE(isFinite(ball->transform.position));
}

} // namespace
