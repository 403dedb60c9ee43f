// The pair filter, the voxel classes, voxel and convex contacts, breaking caps and waking from jobs.
#include "PhysicsTestScene.h"

#include "physics/Joint.h"
#include "core/math/TTransform.h"
#include "physics/SolverRecord.h"
#include "support/CapturedOutput.h"
#include "support/MathSupport.h"

#include <cfloat>
#include <chrono>
#include <future>
#include <thread>
#include <vector>

namespace {

class PhysicsWorldContact : public PhysicsTestScene
{
protected:
    static Shape* shapeOf(Body* body) { return static_cast<Shape*>(body->firstChild); }

    // Starts a step by hand: the solver cleared and the bodies integrated (predicted poses, indices).
    void beginStep()
    {
        world().solver.clear();
        world().dt = stepLength;
        world().steppedBodies.clear();
        for (Entity* e : scene().entitiesOfType(EntityBody))
            world().integrate(static_cast<Body*>(e));
    }

    // The contacts added on row 0 since the last clear.
    std::vector<SolverContactRecord> contacts()
    {
        std::vector<SolverContactRecord> out;
        for (int i = 0; i < world().solver.threadRecordCount(0); i++) {
            SolverContactRecord record;
            if (world().solver.contactRecord(i, record))
                out.push_back(record);
        }
        return out;
    }
};

TEST(VoxelFaceClass, countsAxesWithExposedFaces)
{
    EXPECT_EQ(g_voxelFaceClass[0x01], 2);         // -x
    EXPECT_EQ(g_voxelFaceClass[0x01 | 0x04], 1);  // -x, -y
    EXPECT_EQ(g_voxelFaceClass[0x01 | 0x08 | 0x10], 3);
    EXPECT_EQ(g_voxelFaceClass[0x01 | 0x02], 2);  // both x faces: one axis
    const int classOfAxes[4] = {0, 2, 1, 3};
    for (int bits = 0; bits < 64; bits++) {
        const int axes = ((bits & 0x03) ? 1 : 0) + ((bits & 0x0c) ? 1 : 0) + ((bits & 0x30) ? 1 : 0);
        EXPECT_EQ(g_voxelFaceClass[bits], classOfAxes[axes]) << bits;
    }
    const std::string printed = printedBy([] { printVoxelFaceClasses(); });
    EXPECT_EQ(printed.substr(0, 12), ",0,2,2,2,2,1");
    EXPECT_EQ(printed.size(), 64u * 2u + 1u);
    EXPECT_EQ(printed.back(), '\n');
}

TEST_F(PhysicsWorldContact, acceptPairRules)
{
    Body* wall = voxelBody(TVec3(0, 0, 0), 1, 1, 1, MaterialMasonry, false);
    Body* wall2 = voxelBody(TVec3(0, 0, 0), 1, 1, 1, MaterialMasonry, false);
    Body* box = voxelBody(TVec3(0, 0, 0), 2, 2, 2, MaterialWood, true);
    Body* box2 = voxelBody(TVec3(0, 0, 0), 2, 2, 2, MaterialWood, true);
    Body* debris = voxelBody(TVec3(0, 0, 0), 1, 1, 1, MaterialWood, true, {}, true);
    Body* debris2 = voxelBody(TVec3(0, 0, 0), 1, 1, 1, MaterialWood, true, {}, true);
    Body* massless = voxelBody(TVec3(0, 0, 0), 2, 2, 2, MaterialWood, true);
    massless->invMass = 0.0f;
    Shape* second = voxelShape(box, 1, 1, 1, indexOfKind(MaterialWood));
    Body* ghost = voxelBody(TVec3(0, 0, 0), 2, 2, 2, MaterialWood, true);
    shapeOf(ghost)->flags &= ~uint32_t(ShapeCollide);
    ASSERT_TRUE(debris->isDebris());

    struct PairCase
    {
        const char* name;
        Shape* a;
        Shape* b;
        bool accepted;
    };
    const PairCase cases[] = {
        {"dynamic against static", shapeOf(box), shapeOf(wall), true},
        {"two dynamic bodies", shapeOf(box), shapeOf(box2), true},
        {"same body", shapeOf(box), second, false},
        {"no collide flag", shapeOf(ghost), shapeOf(wall), false},
        {"two static bodies", shapeOf(wall), shapeOf(wall2), false},
        {"dynamic without mass", shapeOf(massless), shapeOf(wall), false},
        {"debris against dynamic", shapeOf(debris), shapeOf(box), false},
        {"dynamic against debris", shapeOf(box), shapeOf(debris), false},
        {"two debris", shapeOf(debris), shapeOf(debris2), false},
        {"debris against static", shapeOf(debris), shapeOf(wall), true},
    };
    for (const PairCase& c : cases)
        EXPECT_EQ(world().acceptPair(c.a, c.b), c.accepted) << c.name;

    Joint* joint = new Joint(scene());
    joint->shapeA = shapeOf(box);
    joint->shapeB = shapeOf(box2);
    shapeOf(box)->firstJoint = joint;
    shapeOf(box2)->firstJoint = joint;
    EXPECT_FALSE(world().acceptPair(shapeOf(box), shapeOf(box2)));
    joint->collide = true;
    EXPECT_TRUE(world().acceptPair(shapeOf(box2), shapeOf(box)));
}

TEST_F(PhysicsWorldContact, cubeOnSlabPushesAlongTheSurfaceNormal)
{
    Body* slab = voxelBody(TVec3(-1, -0.2f, -1), 20, 2, 20, MaterialMasonry, false);
    Body* cube = voxelBody(TVec3(-0.2f, 0, -0.2f), 4, 4, 4, MaterialWood, true);
    beginStep();
    EXPECT_GT(world().collidePair(ShapePair{shapeOf(cube), shapeOf(slab)}, 0), 0);
    const std::vector<SolverContactRecord> records = contacts();
    ASSERT_FALSE(records.empty());
    for (const SolverContactRecord& r : records) {
        // From A into B: down when the cube's voxel probes the slab, up when the slab's probes the cube.
        const float down = r.header.bodyA == cube->solverIndex ? -1.0f : 1.0f;
        expectNear(r.normal, TVec3(0, down, 0), 1e-5f);
        EXPECT_NEAR(r.separation, 0.0f, 1e-4f);
        EXPECT_EQ(r.maxNormalImpulse, FLT_MAX);  // resting: not hard
    }
    EXPECT_TRUE(cube->touched && slab->touched);
    // Resting contacts make no sound and no impact.
    EXPECT_TRUE(world().contactSounds.empty());
    EXPECT_TRUE(world().impacts.empty());
}

TEST_F(PhysicsWorldContact, fastProbeSamplesItsPath)
{
    // A single voxel sliding along a one-voxel-thick row at 0.34 per step, inside the row's cells: samples
    // at most half a voxel apart, so 7 of them.
    struct SweepCase
    {
        const char* name;
        float speed;
        float rowStart;  // the row runs from here 2 m along +x; the probe starts at x = 0, moving to -x
        int sweptContacts;
    };
    const SweepCase cases[] = {
        {"seven samples, the last at the predicted position", 0.34f, -1.5f, 7},
        {"the predicted position beyond the row's end", 0.34f, -0.3f, 6},
        {"slow: no swept test", 0.1f, -1.5f, 0},
    };
    for (const SweepCase& c : cases) {
        SCOPED_TRACE(c.name);
        Body* row = voxelBody(TVec3(c.rowStart, 0, 0), 20, 1, 1, MaterialMasonry, false);
        Body* probe = voxelBody(TVec3(-0.05f, 0.03f, 0), 1, 1, 1, MaterialWood, true);
        probe->setVelocity(TVec3(-c.speed / stepLength, 0, 0));
        beginStep();
        VoxelPairPoses poses;
        PhysicsWorld::placeVoxelPair(shapeOf(probe), shapeOf(row), poses);
        VoxelPassCells forward, back;
        PhysicsWorld::findVoxelPassCells(shapeOf(probe), shapeOf(row), poses, forward, back);
        world().collideVoxelsOneWay(shapeOf(probe), shapeOf(row), poses, forward, true, 0);
        int swept = 0;
        for (const SolverContactRecord& r : contacts())
            swept += r.separation == 0.02f ? 1 : 0;
        EXPECT_EQ(swept, c.sweptContacts);
        delete probe;
        delete row;
    }
}

TEST_F(PhysicsWorldContact, fastCubeDoesNotTunnelThroughThinPlate)
{
    voxelBody(TVec3(-1, -0.1f, -1), 20, 1, 20, MaterialMasonry, false);
    Body* cube = voxelBody(TVec3(-0.2f, 0.5f, -0.2f), 4, 4, 4, MaterialWood, true);
    cube->setVelocity(TVec3(0, -8, 0));
    for (int i = 0; i < 60; i++) {
        run(1);
        ASSERT_GT(cube->transform.position.y, -0.05f) << "step " << i;
    }
}

TEST_F(PhysicsWorldContact, fastPieceDoesNotTunnelThroughThickFloor)
{
    // A fast piece's path is sampled at most half a voxel apart, so a sample lands in the floor's top layer
    // before the piece reaches a lower layer whose only open face points down. The start heights step
    // through a voxel so that the samples fall at every phase against the layers.
    struct FloorCase
    {
        int thickness;  // in voxels
        float speed;    // downward, m/s
    };
    const FloorCase cases[] = {
        {1, 8.0f}, {2, 11.4f}, {2, 13.0f}, {2, 15.0f}, {2, 20.0f}, {3, 15.0f}, {3, 25.0f}, {4, 30.0f},
    };
    for (const FloorCase& c : cases) {
        for (int phase = 0; phase < 5; phase++) {
            SCOPED_TRACE(testing::Message() << c.thickness << " voxels at " << c.speed << " m/s, phase " << phase);
            Body* floor = voxelBody(TVec3(-1, -0.1f * float(c.thickness), -1), 20, c.thickness, 20, MaterialMasonry,
                                    false);
            Body* piece = voxelBody(TVec3(-0.1f, 0.8f + 0.023f * float(phase), -0.1f), 2, 2, 2, MaterialWood, true);
            piece->setVelocity(TVec3(0, -c.speed, 0));
            for (int i = 0; i < 40; i++) {
                run(1);
                const TVec3 centre = transformPoint(piece->transform, TVec3(0.1f, 0.1f, 0.1f));
                ASSERT_GT(centre.y, 0.05f) << "step " << i;
            }
            delete piece;
            delete floor;
        }
    }
}

TEST_F(PhysicsWorldContact, breakingLimits)
{
    // Dynamic wood (strength 1) against static masonry (strength 2), approaching at a given speed.
    struct BreakCase
    {
        const char* name;
        float speed;
        bool driven;
        bool unbreakableBox;
        bool jointed;
        int wallKind;
        float boxStrength;
        float limitA, limitB;  // FLT_MAX: cannot break; both FLT_MAX and no impact when soft
    };
    const BreakCase cases[] = {
        {"hard", 7, false, false, false, MaterialMasonry, 1, 1200, 2400},
        {"soft", 5, false, false, false, MaterialMasonry, 1, FLT_MAX, FLT_MAX},
        {"driven", 5, true, false, false, MaterialMasonry, 1, 1200, 2400},
        {"unbreakable side", 7, false, true, false, MaterialMasonry, 1, FLT_MAX, 2400},
        {"jointed", 7, false, false, true, MaterialMasonry, 1, FLT_MAX, FLT_MAX},
        {"rock", 7, false, false, false, MaterialRock, 1, 1200, FLT_MAX},
        {"shape strength 0", 7, false, false, false, MaterialMasonry, 0, FLT_MAX, 2400},
        {"negative shape strength", 7, false, false, false, MaterialMasonry, -1, FLT_MAX, 2400},
    };
    for (const BreakCase& c : cases) {
        SCOPED_TRACE(c.name);
        Body* wall = voxelBody(TVec3(0, -0.1f, 0), 1, 1, 1, c.wallKind, false);
        Body* box = voxelBody(TVec3(0, 0, 0), 1, 1, 1, MaterialWood, true);
        box->setVelocity(TVec3(0, -c.speed, 0));
        box->driven = c.driven ? 1 : 0;
        if (c.unbreakableBox)
            box->Entity::flags |= EntityUnbreakable;
        shapeOf(box)->strength = c.boxStrength;
        Joint* joint = nullptr;
        if (c.jointed) {
            joint = new Joint(scene());
            joint->shapeA = shapeOf(box);
            joint->shapeB = shapeOf(wall);
            shapeOf(box)->firstJoint = joint;
            shapeOf(wall)->firstJoint = joint;
        }
        beginStep();
        world().impacts.clear();
        const int id = world().addContact(0, shapeOf(box), shapeOf(wall), 0, 0, TVec3(0.05f, 0, 0.05f),
                                          TVec3(0, -1, 0), 0.0f, 1, false);
        SolverContactRecord record;
        ASSERT_TRUE(world().solver.contactRecord(id, record));
        EXPECT_EQ(record.maxNormalImpulse, std::min(c.limitA, c.limitB));
        if (c.limitA == FLT_MAX && c.limitB == FLT_MAX) {
            EXPECT_TRUE(world().impacts.empty());
        } else {
            ASSERT_EQ(world().impacts.count(), 1);
            EXPECT_EQ(world().impacts[0].limitA, c.limitA);
            EXPECT_EQ(world().impacts[0].limitB, c.limitB);
            EXPECT_EQ(world().impacts[0].constraintId, id);
        }
        delete joint;
        delete box;
        delete wall;
    }
}

TEST_F(PhysicsWorldContact, sphereOnSlabGetsUnbreakableSilentContacts)
{
    Body* slab = voxelBody(TVec3(-1, -0.2f, -1), 20, 2, 20, MaterialMasonry, false);
    Body* ball = sphereBody(TVec3(0.05f, 0.32f, 0.05f), 0.3f);
    ball->setVelocity(TVec3(0, -9, 0));
    beginStep();
    world().contactSounds.clear();
    EXPECT_GT(world().collidePair(ShapePair{shapeOf(slab), shapeOf(ball)}, 0), 0);
    for (const SolverContactRecord& r : contacts()) {
        EXPECT_EQ(r.header.bodyA, ball->solverIndex);  // the convex shape comes first
        // From the sphere's centre toward the voxels beneath it.
        EXPECT_LT(r.normal.y, -0.5f);
        EXPECT_GT(dot(r.normal, r.point - ball->transform.position), 0.0f);
        EXPECT_EQ(r.maxNormalImpulse, FLT_MAX);
    }
    EXPECT_TRUE(world().impacts.empty());
    EXPECT_TRUE(world().contactSounds.empty());
    EXPECT_TRUE(ball->touched);
}

// Two hulls meet at a point: one contact, not four nearly equal ones; a box lying on a face keeps its four
// corners, which lie much farther apart than the margin.
TEST_F(PhysicsWorldContact, convexPairGivesOneContactPerDistinctPoint)
{
    auto hullBody = [&](const TVec3& position, const TQuat& rotation, bool dynamic, bool sphere, float size) {
        Body* body = new Body(scene());
        body->transform.position = position;
        body->transform.rotation = rotation;
        Shape* shape = new Shape(body);
        shape->convex = new Convex;
        if (sphere)
            shape->convex->makeSphere(size, true);
        else
            shape->convex->makeBox(TVec3(size, size, size), 0.0f, false);
        finish(body, dynamic);
        return body;
    };
    // A cube turned so that one corner points straight down: about z by 45 degrees, then about x by the
    // angle whose tangent is 1 / sqrt(2); the corner then lies sqrt(3) half sizes below the centre.
    const TQuat onCorner = quatProduct(quatAxisAngle(TVec3(1, 0, 0), std::atan(1.0f / std::sqrt(2.0f))),
                                       quatAxisAngle(TVec3(0, 0, 1), 0.7853982f));
    const struct
    {
        const char* name;
        bool sphere;
        TQuat rotation;
        float height;  // of the upper centre above the lower one's top
        int contacts;
    } cases[] = {
        {"sphere on sphere", true, TQuat(), 0.3f - 0.001f, 1},
        {"cube on its corner", false, onCorner, 0.3f * std::sqrt(3.0f) - 0.001f, 1},
        {"cube on a face", false, TQuat(), 0.3f - 0.001f, 4},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Body* lower = hullBody(TVec3(0, 0, 0), TQuat(), false, c.sphere, c.sphere ? 0.3f : 2.0f);
        const float top = c.sphere ? 0.3f : 2.0f;
        Body* upper = hullBody(TVec3(0, top + c.height, 0), c.rotation, true, c.sphere, 0.3f);
        beginStep();
        EXPECT_EQ(world().collidePair(ShapePair{shapeOf(lower), shapeOf(upper)}, 0), c.contacts);
        EXPECT_EQ(int(contacts().size()), c.contacts);
        delete upper;
        delete lower;
    }
}

TEST_F(PhysicsWorldContact, wakeBodyRegistersEachSleepingBodyOnce)
{
    voxelBody(TVec3(-2, -0.2f, -2), 40, 2, 40, MaterialMasonry, false);
    std::vector<Body*> sleepers;
    for (int i = 0; i < 100; i++) {
        sleepers.push_back(voxelBody(TVec3(-1.9f + 0.4f * float(i % 10), 0, -1.9f + 0.4f * float(i / 10)), 2, 2, 2,
                                     MaterialWood, true));
        sleepers.back()->sleep();
    }
    Body* awake = voxelBody(TVec3(0, 3, 0), 2, 2, 2, MaterialWood, true);
    beginStep();
    const int registered = world().solver.bodyCount();
    EXPECT_EQ(registered, 2);  // the floor and the awake body

    std::vector<std::thread> workers;
    for (int w = 0; w < 8; w++) {
        workers.emplace_back([&, w] {
            for (int i = 0; i < 100; i++)
                world().wakeBody(sleepers[size_t((i + w * 13) % 100)]);
        });
    }
    for (std::thread& t : workers)
        t.join();
    EXPECT_EQ(world().solver.bodyCount(), registered + 100);
    std::vector<bool> seen(size_t(registered + 100), false);
    for (Body* b : sleepers) {
        EXPECT_EQ(b->awakeCountdown, Body::wakeCountdown);
        ASSERT_GE(b->solverIndex, registered);
        EXPECT_FALSE(seen[size_t(b->solverIndex)]);
        seen[size_t(b->solverIndex)] = true;
        EXPECT_TRUE(shapeOf(b)->awakeProxy.node && !shapeOf(b)->sleepingProxy.node);
    }

    // An awake body (countdown 30) returns without the lock; a static one is left alone.
    awake->awakeCountdown = 30;
    world().wakeMutex.lock();
    auto done = std::async(std::launch::async, [&] { world().wakeBody(awake); });
    const bool returned = done.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
    world().wakeMutex.unlock();
    EXPECT_TRUE(returned);
    Body* floor = static_cast<Body*>((scene().entitiesOfType(EntityBody))[0]);
    world().wakeBody(floor);
    EXPECT_EQ(floor->awakeCountdown, 0);
    EXPECT_EQ(world().solver.bodyCount(), registered + 100);
}

} // namespace
