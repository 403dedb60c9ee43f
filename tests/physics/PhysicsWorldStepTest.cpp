// The physics step: integration by body kind, the pair dealing, hook gating, waking during a step, the
// debug switch, the performance contract, worlds without a game or beside another world, repeatability.
#include "PhysicsTestScene.h"

#include "core/memory/Memory.h"
#include "support/MathSupport.h"
#include "physics/Joint.h"

#include <atomic>
#include <vector>

namespace {

class PhysicsWorldStep : public PhysicsTestScene
{
protected:
    Body* floor() { return voxelBody(TVec3(-2, -0.2f, -2), 40, 2, 40, MaterialMasonry, false); }
};

TEST_F(PhysicsWorldStep, integrationByKind)
{
    Body* wall = voxelBody(TVec3(0, 0, 5), 2, 2, 2, MaterialMasonry, false);
    wall->awakeCountdown = 30;
    Body* sleeper = voxelBody(TVec3(3, 3, 3), 2, 2, 2, MaterialWood, true);
    sleeper->sleep();
    sleeper->setVelocity(TVec3(1, 2, 3));
    sleeper->setAngularVelocity(TVec3(1, 0, 0));
    const TTransform sleeperPose = sleeper->transform;
    Body* spinner = voxelBody(TVec3(6, 3, 3), 2, 2, 2, MaterialWood, true);
    spinner->setAngularVelocity(TVec3(50, -60, 10));

    world().solver.clear();
    world().integrate(wall);
    world().integrate(sleeper);
    world().integrate(spinner);
    EXPECT_EQ(wall->awakeCountdown, 0);
    EXPECT_GE(wall->solverIndex, 0);
    EXPECT_EQ(sleeper->solverIndex, -1);
    expectNear(sleeper->velocity, TVec3(), 0.0f);
    expectNear(sleeper->angularVelocity, TVec3(), 0.0f);
    expectNear(sleeper->predictedTransform.position, sleeperPose.position, 0.0f);
    expectNear(spinner->angularVelocity, TVec3(40, -40, 10), 0.0f);
    EXPECT_EQ(world().steppedBodies.count(), 1);

    struct DampingCase
    {
        const char* name;
        bool touched;
        TVec3 invInertia;
        float factor;
    };
    const DampingCase cases[] = {
        {"untouched", false, TVec3(150, 1, 1), 1.0f},
        {"touched", true, TVec3(1, 1, 1), 0.999f},
        {"touched, light inertia", true, TVec3(1, 150, 1), 0.999f * 0.93f},
    };
    for (const DampingCase& c : cases) {
        SCOPED_TRACE(c.name);
        spinner->touched = c.touched ? 1 : 0;
        spinner->invInertia = c.invInertia;
        spinner->setAngularVelocity(TVec3(1, 0, 0));
        world().integrate(spinner);
        EXPECT_FLOAT_EQ(spinner->angularVelocity.x, c.factor);
        EXPECT_EQ(spinner->touched, 0);
    }
}

TEST_F(PhysicsWorldStep, freeFallMatchesSemiImplicitEuler)
{
    Body* box = voxelBody(TVec3(0, 10, 0), 4, 4, 4, MaterialWood, true);
    run(60);
    // Gravity enters the velocity first, then the velocity moves the body: a drop of g·dt²·n(n+1)/2.
    EXPECT_NEAR(box->velocity.y, -10.0f, 1e-3f);
    EXPECT_NEAR(10.0f - box->transform.position.y, 10.0f * stepLength * stepLength * 60 * 61 / 2, 1e-3f);
    EXPECT_TRUE(box->isAwake());
}

TEST(PhysicsWorldPairs, dealtByIndexAcrossThirtyTwoJobs)
{
    Shape* const tag = reinterpret_cast<Shape*>(0x1000);
    TArray<ShapePair> lists[2];
    for (int j = 0; j < 40; j++)
        lists[0].append(ShapePair{tag + j, nullptr});
    for (int j = 0; j < 5; j++)
        lists[1].append(ShapePair{nullptr, tag + j});
    std::vector<NearPhaseJob> jobs(PhysicsWorld::nearPhaseJobCount);
    PhysicsWorld::dealPairs(lists, 2, jobs.data(), PhysicsWorld::nearPhaseJobCount);
    ASSERT_EQ(jobs[0].pairs.count(), 3);
    EXPECT_EQ(jobs[0].pairs[0].a, tag + 0);
    EXPECT_EQ(jobs[0].pairs[1].a, tag + 32);
    EXPECT_EQ(jobs[0].pairs[2].b, tag + 0);
    ASSERT_EQ(jobs[7].pairs.count(), 2);
    EXPECT_EQ(jobs[7].pairs[1].a, tag + 39);
    ASSERT_EQ(jobs[10].pairs.count(), 1);
    EXPECT_EQ(jobs[10].pairs[0].a, tag + 10);
    EXPECT_EQ(jobs[31].pairs.count(), 1);
}

TEST_F(PhysicsWorldStep, jointsTakePartWithBothShapesAndAnAwakeBody)
{
    Body* a = voxelBody(TVec3(0, 3, 0), 2, 2, 2, MaterialWood, true);
    Body* b = voxelBody(TVec3(1, 3, 0), 2, 2, 2, MaterialWood, true);
    Shape* sa = static_cast<Shape*>(a->firstChild);
    Shape* sb = static_cast<Shape*>(b->firstChild);
    Joint* joint = new Joint(nullptr);
    joint->shapeA = sa;
    joint->shapeB = sb;
    EXPECT_TRUE(PhysicsWorld::jointTakesPart(*joint));
    a->sleep();
    EXPECT_TRUE(PhysicsWorld::jointTakesPart(*joint));
    b->sleep();
    EXPECT_FALSE(PhysicsWorld::jointTakesPart(*joint));
    a->wake();
    joint->shapeB = nullptr;
    EXPECT_FALSE(PhysicsWorld::jointTakesPart(*joint));
}

TEST_F(PhysicsWorldStep, bodyWokenByContactMovesFromTheNextStep)
{
    // A sleeping box hangs in the air; an awake one falls onto it.
    Body* hanging = voxelBody(TVec3(0, 2, 0), 4, 4, 4, MaterialWood, true);
    hanging->sleep();
    voxelBody(TVec3(0, 2.45f, 0), 4, 4, 4, MaterialWood, true);
    int wokenAt = -1;
    for (int i = 0; i < 30 && wokenAt < 0; i++) {
        const TTransform before = hanging->transform;
        run(1);
        if (hanging->isAwake()) {
            wokenAt = i;
            expectNear(hanging->transform.position, before.position, 0.0f);
            EXPECT_GE(hanging->solverIndex, 0);
        }
    }
    ASSERT_GE(wokenAt, 0);
    const TVec3 woken = hanging->transform.position;
    run(1);
    EXPECT_LT(hanging->transform.position.y, woken.y);
}

TEST_F(PhysicsWorldStep, alwaysAwakeKeepsBodiesAwakeAndSoundsPlaying)
{
    floor();
    Body* box = voxelBody(TVec3(-0.2f, 0.5f, -0.2f), 4, 4, 4, MaterialWood, true);
    world().alwaysAwake = true;
    int soundSteps = 0;
    for (int i = 0; i < 300; i++) {
        run(1);
        soundSteps += world().contactSounds.empty() ? 0 : 1;
        ASSERT_TRUE(box->isAwake());
    }
    EXPECT_GT(soundSteps, 0);
    world().alwaysAwake = false;
    run(61);
    EXPECT_FALSE(box->isAwake());
}

TEST_F(PhysicsWorldStep, warmedUpStepDoesNotAllocate)
{
    floor();
    for (int i = 0; i < 50; i++)
        voxelBody(TVec3(-1.8f + 0.35f * float(i % 10), 0.0f, -1.5f + 0.6f * float(i / 10)), 3, 3, 3, MaterialWood, true);
    world().alwaysAwake = true;
    std::atomic<int64_t> allocations = 0;
    memSetAllocationCounter(&allocations);
    run(10);
    EXPECT_GT(allocations.load(), 0);  // the lists grow to their working size
    allocations = 0;
    run(20);
    memSetAllocationCounter(nullptr);
    EXPECT_EQ(allocations.load(), 0);
    EXPECT_GT(world().pairs[0].count(), 0);
}

TEST(PhysicsWorldAlone, stepsWithoutAGameOrBodies)
{
    ASSERT_EQ(g_game, nullptr);
    PhysicsWorld world(nullptr);
    EXPECT_EQ(g_physicsWorld, &world);
    EXPECT_EQ(g_collisionContext, world.collision);
    world.step(0.01f);
    EXPECT_EQ(world.dt, 0.01f);
    EXPECT_TRUE(world.pairs[0].empty() && world.pairs[1].empty());
    EXPECT_TRUE(world.contactSounds.empty() && world.impacts.empty() && world.debugContacts.empty());
    EXPECT_EQ(world.gameStep(), world.fixedStep);
    EXPECT_EQ(world.threadPool(), nullptr);
}

TEST_F(PhysicsWorldStep, separateWorldsDoNotSeeEachOther)
{
    Scene* first = game.game.scene;
    floor();
    Body* resting = voxelBody(TVec3(-0.2f, 0.5f, -0.2f), 4, 4, 4, MaterialWood, true);
    Scene* second = new Scene;
    game.game.scene = second;
    // In the same place, but without a floor in its world.
    Body* falling = voxelBody(TVec3(-0.2f, 0.5f, -0.2f), 4, 4, 4, MaterialWood, true);
    for (int i = 0; i < 60; i++) {
        game.game.scene = first;
        run(1);
        game.game.scene = second;
        run(1);
    }
    EXPECT_NEAR(resting->transform.position.y, 0.0f, 0.03f);
    EXPECT_NEAR(falling->transform.position.y, 0.5f - 10.0f * stepLength * stepLength * 60 * 61 / 2, 1e-3f);
    delete second;
    game.game.scene = first;
}

TEST_F(PhysicsWorldStep, sameStartGivesSamePosesWithOneWorker)
{
    floor();
    for (int i = 0; i < 6; i++)
        voxelBody(TVec3(-0.3f + 0.1f * float(i % 2), 0.45f * float(i), -0.3f), 4, 4, 4, MaterialWood, true);
    struct State
    {
        TTransform transform, solverPose;
        TVec3 velocity, angularVelocity;
        uint8_t countdown;
    };
    auto save = [&] {
        std::vector<State> states;
        for (Entity* e : *scene().bodies) {
            Body* b = static_cast<Body*>(e);
            states.push_back({b->transform, b->solverPose, b->velocity, b->angularVelocity, b->awakeCountdown});
        }
        return states;
    };
    const std::vector<State> start = save();
    run(90);
    const std::vector<State> once = save();
    for (int i = 0; i < scene().bodies->count(); i++) {
        Body* b = static_cast<Body*>((*scene().bodies)[i]);
        b->transform = start[size_t(i)].transform;
        b->solverPose = start[size_t(i)].solverPose;
        b->velocity = start[size_t(i)].velocity;
        b->angularVelocity = start[size_t(i)].angularVelocity;
        b->awakeCountdown = start[size_t(i)].countdown;
        b->touched = 0;
    }
    world().updateAllBodies();
    run(90);
    const std::vector<State> twice = save();
    for (size_t i = 0; i < once.size(); i++) {
        SCOPED_TRACE(i);
        expectNear(once[i].transform.position, twice[i].transform.position, 0.0f);
        expectNear(once[i].velocity, twice[i].velocity, 0.0f);
    }
}

} // namespace
