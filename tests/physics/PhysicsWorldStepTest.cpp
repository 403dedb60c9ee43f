// The physics step: integration by body kind, the pair dealing, hook gating, waking during a step, the
// debug switch, the performance contract, worlds without a game or beside another world, repeatability.
#include "PhysicsTestScene.h"

#include "core/memory/AllocationCounter.h"
#include "support/CapturedOutput.h"
#include "support/GameTestAccess.h"
#include "support/MathSupport.h"
#include "physics/Joint.h"

#include <algorithm>
#include <atomic>
#include <functional>
#include <string>
#include <utility>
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
    Joint* joint = new Joint(scene());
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
    for (int i = 0; i < 50; i++) {
        const TVec3 at(-1.8f + 0.35f * float(i % 10), 0.0f, -1.5f + 0.6f * float(i / 10));
        voxelBody(at, 3, 3, 3, MaterialWood, true);
    }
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
    world.step(0.01f);
    EXPECT_EQ(world.dt, 0.01f);
    EXPECT_TRUE(world.pairs[0].empty() && world.pairs[1].empty());
    EXPECT_TRUE(world.contactSounds.empty() && world.impacts.empty() && world.debugContacts.empty());
    EXPECT_EQ(world.gameStep(), world.fixedStep);
    EXPECT_EQ(world.threadPool(), nullptr);
}

// A participant that notes each call the step makes to it.
class NotingListener : public PhysicsStepListener
{
public:
    NotingListener(std::vector<std::string>& log, const char* name) : mLog(log), mName(name) {}
    void addStepRows(TSolver&) override { mLog.push_back(std::string("rows ") + mName); }
    void readStepResults(TSolver&) override { mLog.push_back(std::string("read ") + mName); }

private:
    std::vector<std::string>& mLog;
    const char* mName;
};

// The rows, and so the solver's results, follow a fixed order: group by group whatever the order of
// registration, and within a group as the scene keeps its lists (a leaving listener's place taken by the
// last one). A listener that left is not called; removing one never registered changes nothing.
TEST(PhysicsWorldAlone, stepListenersAreCalledGroupByGroupInTheSceneListsOrder)
{
    std::vector<std::string> log;
    NotingListener enemy(log, "enemy"), player(log, "player"), car(log, "car"), boat(log, "boat"),
        truck(log, "truck"), stranger(log, "stranger");
    PhysicsWorld world(nullptr);
    world.addStepListener(&enemy, PhysicsStepListener::EnemyGroup);
    world.addStepListener(&car, PhysicsStepListener::VehicleGroup);
    world.addStepListener(&boat, PhysicsStepListener::VehicleGroup);
    world.addStepListener(&player, PhysicsStepListener::PlayerGroup);
    world.addStepListener(&truck, PhysicsStepListener::VehicleGroup);
    world.removeStepListener(&car);
    world.removeStepListener(&stranger);
    world.step(0.01f);
    const std::vector<std::string> expected = {"rows player", "rows truck", "rows boat", "rows enemy",
                                               "read player", "read truck", "read boat", "read enemy"};
    EXPECT_EQ(log, expected);

    log.clear();
    world.removeStepListener(&player);
    world.removeStepListener(&truck);
    world.removeStepListener(&boat);
    world.removeStepListener(&enemy);
    world.step(0.01f);
    EXPECT_TRUE(log.empty());
}

// The solver has one contact row per worker; a pool with more workers than rows would have its last
// workers write past them, so the world refuses it once, with a line, and steps on its own thread.
TEST_F(PhysicsWorldStep, poolWiderThanTheSolverRowsIsRefused)
{
    TThreadPool widest(TSolver::threadListCount);
    insideOf(game.game).threadPool = &widest;
    EXPECT_EQ(world().threadPool(), &widest);
    TThreadPool tooWide(TSolver::threadListCount + 1);
    insideOf(game.game).threadPool = &tooWide;
    TThreadPool* seen = &tooWide;
    const std::string printed = printedBy([&] { seen = world().threadPool(); });
    EXPECT_EQ(seen, nullptr);
    EXPECT_NE(printed.find("17 workers"), std::string::npos) << printed;
    EXPECT_EQ(printedBy([&] { world().threadPool(); }), "") << "said once";

    floor();
    Body* box = voxelBody(TVec3(-0.2f, 0.3f, -0.2f), 4, 4, 4, MaterialWood, true);
    printedBy([&] { run(60); });
    EXPECT_NEAR(box->transform.position.y, 0.0f, 0.03f) << "rests on the floor, stepped on this thread";
    insideOf(game.game).threadPool = &pool;
}

// A body whose state is not finite would make its neighbours NaN through their contacts: the step stops
// it (a pose that is not finite goes back to the frame's start) and the stack around it stays finite.
TEST_F(PhysicsWorldStep, aBodyThatIsNotFiniteNeverReachesItsNeighbours)
{
    const float nan = std::nanf("");
    const struct
    {
        const char* name;
        std::function<void(Body&)> spoil;
    } cases[] = {
        {"velocity not a number", [&](Body& b) { b.velocity = TVec3(0, nan, 0); }},
        {"spin infinite", [&](Body& b) { b.angularVelocity = TVec3(INFINITY, 0, 0); }},
        {"position not a number", [&](Body& b) { b.transform.position.x = nan; }},
        {"rotation not a number", [&](Body& b) { b.transform.rotation.w = nan; }},
        {"inverse mass not a number", [&](Body& b) { b.invMass = nan; }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Body* ground = floor();
        Body* lower = voxelBody(TVec3(-0.2f, 0.0f, -0.2f), 4, 4, 4, MaterialWood, true);
        Body* upper = voxelBody(TVec3(-0.2f, 0.4f, -0.2f), 4, 4, 4, MaterialWood, true);
        run(30);
        const float restingY = upper->transform.position.y;
        c.spoil(*upper);
        const std::string printed = printedBy([&] { run(30); });
        EXPECT_NE(printed.find("not a finite number"), std::string::npos) << printed;
        for (Body* b : {lower, upper}) {
            EXPECT_TRUE(isFinite(b->transform.position) && isFinite(b->velocity) && isFinite(b->angularVelocity));
            EXPECT_TRUE(std::isfinite(b->transform.rotation.w));
        }
        EXPECT_NEAR(lower->transform.position.y, 0.0f, 0.03f);
        EXPECT_NEAR(upper->transform.position.y, restingY, 0.03f);
        delete upper;
        delete lower;
        delete ground;
    }
}

// A huge velocity and a grid of voxel size 0 make coordinates beyond every grid, and infinite ones: the
// voxel pass gives them cells outside the grids (no int conversion without a result, which the undefined
// behaviour sanitizer reports) and samples a path a bounded number of times.
TEST_F(PhysicsWorldStep, hugeVelocitiesAndVoxelSizeZeroStayDefined)
{
    Body* ground = floor();
    Body* fast = voxelBody(TVec3(-0.2f, 0.05f, -0.2f), 4, 4, 4, MaterialWood, true);
    fast->velocity = TVec3(3e37f, -3e37f, 1e30f);
    Body* flat = voxelBody(TVec3(0.5f, 0.05f, 0.5f), 4, 4, 4, MaterialWood, true);
    static_cast<Shape*>(flat->firstChild)->volume->voxelSize = 0.0f;
    for (int i = 0; i < 3; i++) {
        world().solver.clear();
        for (Entity* e : scene().entitiesOfType(EntityBody))
            world().integrate(static_cast<Body*>(e));
        Shape* floorShape = static_cast<Shape*>(ground->firstChild);
        world().collidePair(ShapePair{floorShape, static_cast<Shape*>(fast->firstChild)}, 0);
        world().collidePair(ShapePair{floorShape, static_cast<Shape*>(flat->firstChild)}, 0);
        world().collidePair(ShapePair{static_cast<Shape*>(flat->firstChild), static_cast<Shape*>(fast->firstChild)}, 0);
    }
    printedBy([&] { run(3); });
    EXPECT_TRUE(isFinite(ground->transform.position));
}

// Bodies piled in one place overlap in pairs that grow with the square of their count: past the world's cap
// a query stops, the step goes on with the pairs it has, and one line says so.
TEST_F(PhysicsWorldStep, pairsPastTheCapAreLeftOutWithOneLine)
{
    world().maxTreePairs = 50;
    for (int i = 0; i < 30; i++)
        voxelBody(TVec3(0, 2, 0), 2, 2, 2, MaterialWood, true);  // 435 overlapping pairs
    const std::string first = printedBy([&] { run(1); });
    EXPECT_NE(first.find("more than 50 pairs"), std::string::npos) << first;
    EXPECT_LE(world().pairs[1].count(), 50);
    EXPECT_GT(world().pairs[1].count(), 0);
    EXPECT_EQ(printedBy([&] { run(1); }), "") << "said once";
    world().maxTreePairs = 1000;
    run(1);
    EXPECT_GT(world().pairs[1].count(), 50);
}

// On a pool the broad phase walks each query in parts (here whatever the body count) and joins their
// pairs: the pairs and their order are those of the whole query without a pool, past the pair cap too
// (the whole query's first pairs).
TEST_F(PhysicsWorldStep, theBroadPhaseInPartsGivesTheWholeQuerysPairs)
{
    Scene* scenes[2] = {game.game.scene(), nullptr};
    std::vector<Shape*> shapes[2];
    for (int w = 0; w < 2; w++) {
        if (w == 1)
            scenes[1] = insideOf(game.game).scene = new Scene;
        floor();
        for (int i = 0; i < 30; i++) {
            const TVec3 corner(0.05f * float(i % 5), -0.05f + 0.05f * float(i / 5), 0.03f * float(i % 3));
            shapes[w].push_back(static_cast<Shape*>(voxelBody(corner, 2, 2, 2, MaterialWood, true)->firstChild));
        }
    }
    using PairList = std::vector<std::pair<int, int>>;
    for (int cap : {50, 65536}) {
        SCOPED_TRACE(cap);
        PairList lists[2][2];
        for (int w = 0; w < 2; w++) {
            insideOf(game.game).scene = scenes[w];
            insideOf(game.game).threadPool = w == 0 ? &pool : nullptr;
            world().maxTreePairs = cap;
            world().minBodiesForBroadParts = 0;
            printedBy([&] { run(1); });
            auto indexOf = [&](const Shape* shape) {
                const auto found = std::find(shapes[w].begin(), shapes[w].end(), shape);
                return found == shapes[w].end() ? -1 : int(found - shapes[w].begin());
            };
            for (int query = 0; query < 2; query++) {
                for (const ShapePair& pair : world().pairs[query])
                    lists[w][query].emplace_back(indexOf(pair.a), indexOf(pair.b));
            }
        }
        EXPECT_EQ(lists[0][0], lists[1][0]);
        EXPECT_EQ(lists[0][1], lists[1][1]);
        EXPECT_GT(lists[0][0].size(), 0u);
        EXPECT_GT(lists[0][1].size(), cap == 50 ? 0u : 50u);
    }
    insideOf(game.game).threadPool = &pool;
    insideOf(game.game).scene = scenes[1];
    delete scenes[1];
    insideOf(game.game).scene = scenes[0];
}

TEST_F(PhysicsWorldStep, separateWorldsDoNotSeeEachOther)
{
    Scene* first = game.game.scene();
    floor();
    Body* resting = voxelBody(TVec3(-0.2f, 0.5f, -0.2f), 4, 4, 4, MaterialWood, true);
    Scene* second = new Scene;
    insideOf(game.game).scene = second;
    // In the same place, but without a floor in its world.
    Body* falling = voxelBody(TVec3(-0.2f, 0.5f, -0.2f), 4, 4, 4, MaterialWood, true);
    for (int i = 0; i < 60; i++) {
        insideOf(game.game).scene = first;
        run(1);
        insideOf(game.game).scene = second;
        run(1);
    }
    EXPECT_NEAR(resting->transform.position.y, 0.0f, 0.03f);
    EXPECT_NEAR(falling->transform.position.y, 0.5f - 10.0f * stepLength * stepLength * 60 * 61 / 2, 1e-3f);
    delete second;
    insideOf(game.game).scene = first;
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
        for (Entity* e : scene().entitiesOfType(EntityBody)) {
            Body* b = static_cast<Body*>(e);
            states.push_back({b->transform, b->solverPose, b->velocity, b->angularVelocity, b->awakeCountdown});
        }
        return states;
    };
    const std::vector<State> start = save();
    run(90);
    const std::vector<State> once = save();
    for (int i = 0; i < scene().entitiesOfType(EntityBody).count(); i++) {
        Body* b = static_cast<Body*>((scene().entitiesOfType(EntityBody))[i]);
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
