#include "JointTestScene.h"

#include "support/CapturedOutput.h"
#include "support/SceneTestAccess.h"

#include "core/data/BinaryReader.h"
#include "core/data/BinaryWriter.h"
#include "core/data/EntityIndex.h"
#include "core/streams/TMemoryStream.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <tuple>
#include <vector>

namespace {

// The joints in shape's chain, walked the way the physics world walks it.
std::vector<Joint*> chainOf(const Shape* shape)
{
    std::vector<Joint*> out;
    for (Joint* j = shape->firstJoint; j && out.size() < 100; j = j->shapeA == shape ? j->nextOfA : j->nextOfB)
        out.push_back(j);
    return out;
}

bool inChain(const Shape* shape, const Joint* joint)
{
    const std::vector<Joint*> chain = chainOf(shape);
    return std::find(chain.begin(), chain.end(), joint) != chain.end();
}

} // namespace

class JointTest : public JointTestScene
{
protected:
    // A static and a dynamic box one metre apart along x.
    void makePair()
    {
        anchor = boxBody(TVec3(0.0f, 5.0f, 0.0f), TVec3(0.1f, 0.1f, 0.1f), false);
        bob = boxBody(TVec3(1.0f, 5.0f, 0.0f), TVec3(0.1f, 0.1f, 0.1f), true);
    }

    // A joint of kind between the pair, held at the midpoint, its axes along z.
    Joint* jointBetween(int kind, float rotStrength)
    {
        Joint* joint = new Joint(scene());
        joint->kind = kind;
        joint->rotStrength = rotStrength;
        joint->axisA = g_axisZ;
        joint->axisB = g_axisZ;
        joint->attach(shapeOf(anchor), shapeOf(bob), TVec3(0.5f, 0.0f, 0.0f), TVec3(-0.5f, 0.0f, 0.0f));
        return joint;
    }

    Body* anchor = nullptr;
    Body* bob = nullptr;
};

TEST_F(JointTest, chainsFollowLinkUnlinkSetShapesAndDetach)
{
    makePair();
    Shape* a = shapeOf(anchor);
    Shape* b = shapeOf(bob);
    Joint* first = jointBetween(JointBall, 0.0f);
    Joint* second = jointBetween(JointBall, 0.0f);
    EXPECT_EQ(chainOf(a), (std::vector<Joint*>{second, first}));
    EXPECT_EQ(chainOf(b), (std::vector<Joint*>{second, first}));

    // Unlinking the joint deep in the chain keeps the rest reachable.
    first->unlinkShapes();
    EXPECT_FALSE(first->connected);
    EXPECT_EQ(chainOf(a), std::vector<Joint*>{second});
    EXPECT_EQ(chainOf(b), std::vector<Joint*>{second});

    // A connected joint moves to its new shapes' chains; a detached one joins no chain.
    Body* third = boxBody(TVec3(0.0f, 5.0f, 3.0f), TVec3(0.1f, 0.1f, 0.1f), true);
    Shape* c = shapeOf(third);
    second->setShapes(a, c);
    EXPECT_TRUE(chainOf(b).empty());
    EXPECT_EQ(chainOf(c), std::vector<Joint*>{second});
    first->setShapes(a, c);
    EXPECT_EQ(chainOf(c), std::vector<Joint*>{second});
    EXPECT_EQ(first->shapeB, c);

    // Detaching a shape the joint does not hold still unlinks it.
    second->detachShape(b);
    EXPECT_FALSE(second->connected);
    EXPECT_EQ(second->shapeA, a);
    EXPECT_EQ(second->shapeB, c);
    EXPECT_TRUE(chainOf(a).empty());
    EXPECT_TRUE(chainOf(c).empty());
}

TEST_F(JointTest, detachingWakesTheOtherDynamicBody)
{
    makePair();
    Joint* joint = jointBetween(JointBall, 0.0f);
    bob->sleep();
    joint->detachShape(shapeOf(anchor));
    EXPECT_EQ(joint->shapeA, nullptr);
    EXPECT_EQ(joint->shapeB, shapeOf(bob));
    EXPECT_TRUE(bob->isAwake());
}

TEST_F(JointTest, findShapesJoinsTheNearestShapesOfTwoBodiesWhateverTheOrder)
{
    // Body X has a near and a far shape; body Y one shape farther than both. Every order of creation (and so
    // of the tree's answers) joins X's near shape with Y's.
    const TVec3 point(0.0f, 2.0f, 0.0f);
    std::array<int, 3> order = {0, 1, 2};
    do {
        SCOPED_TRACE(testing::Message() << order[0] << order[1] << order[2]);
        Body* x = new Body(scene());
        Body* y = new Body(scene());
        // Surface distances from the point: 0.1 (X, near), 0.2 (X, far), 0.3 (Y).
        const TVec3 centres[3] = {point + TVec3(0.2f, 0.0f, 0.0f), point - TVec3(0.3f, 0.0f, 0.0f),
                                  point + TVec3(0.0f, 0.4f, 0.0f)};
        Shape* made[3] = {};
        for (int which : order)
            made[which] = boxShape(which == 2 ? y : x, TVec3(0.1f, 0.1f, 0.1f), TTransform(centres[which], TQuat()));
        for (Body* body : {x, y}) {
            body->updateBounds(false);
            world().updateBodyProxies(body);
        }
        Joint probe(scene());
        Shape* a = nullptr;
        Shape* b = nullptr;
        ASSERT_TRUE(probe.findShapes(point, 0.5f, a, b));
        Shape* higher = made[0]->handle > made[2]->handle ? made[0] : made[2];
        Shape* lower = higher == made[0] ? made[2] : made[0];
        EXPECT_EQ(a, higher);
        EXPECT_EQ(b, lower);
        // Nothing but body X within reach: no pair.
        EXPECT_FALSE(probe.findShapes(point, 0.25f, a, b));
        delete x;
        delete y;
    } while (std::next_permutation(order.begin(), order.end()));
}

TEST_F(JointTest, aJointWithOneBodyInReachNeverActs)
{
    makePair();
    Joint* joint = new Joint(scene());
    joint->initBall(TVec3(0.0f, 5.0f, 0.0f), 0.15f, 0.5f, 0.5f, false);
    EXPECT_EQ(joint->shapeA, nullptr);
    EXPECT_EQ(joint->shapeB, nullptr);
    EXPECT_FALSE(joint->connected);
    EXPECT_EQ(shapeOf(anchor)->firstJoint, nullptr);
    EXPECT_EQ(joint->hingeAngle(), 0.0f);
    EXPECT_EQ(joint->sliderPosition(), 0.0f);
    world().solver.clear();
    joint->addConstraints(&world());  // must not touch the missing shapes
}

TEST_F(JointTest, initFindsTheBodiesAndStoresPointsAndAxesInTheirFrames)
{
    anchor = boxBody(TVec3(0.0f, 5.0f, 0.0f), TVec3(0.1f, 0.1f, 0.1f), false, turn(g_axisY, 0.5f));
    bob = boxBody(TVec3(0.0f, 5.3f, 0.0f), TVec3(0.1f, 0.1f, 0.1f), true, turn(g_axisX, 1.0f));
    Joint* joint = new Joint(scene());
    const TTransform pose(TVec3(0.0f, 5.15f, 0.0f), turn(g_axisX, -1.5707964f));  // z turned onto +y
    joint->initHinge(pose, 0.1f, 0.3f, 0.2f, true, TVec2(-1.0f, 1.0f));
    ASSERT_NE(joint->shapeA, nullptr);
    Body* bodyA = joint->shapeA->body();
    Body* bodyB = joint->shapeB->body();
    EXPECT_NE(bodyA, bodyB);
    EXPECT_GT(joint->shapeA->handle, joint->shapeB->handle);
    EXPECT_EQ(joint->kind, JointHinge);
    for (const auto& [body, point, axis] : {std::tuple{bodyA, joint->pointA, joint->axisA},
                                            std::tuple{bodyB, joint->pointB, joint->axisB}}) {
        EXPECT_NEAR(distance(worldPoint(body, point), pose.position), 0.0f, 1e-5f);
        TVec3 worldAxis;
        body->transform.rotation.rotate(worldAxis, axis);
        EXPECT_NEAR(dot(worldAxis, g_axisY), 1.0f, 1e-5f);
    }
    EXPECT_NEAR(joint->hingeAngle(), 0.0f, 1e-5f);
    EXPECT_TRUE(inChain(joint->shapeA, joint));
    EXPECT_TRUE(inChain(joint->shapeB, joint));

    Joint* slider = new Joint(scene());
    slider->initPrismatic(pose, 0.1f, false, TVec2(0.0f, 1.0f));
    EXPECT_EQ(slider->kind, JointPrismatic);
    EXPECT_EQ(slider->rotStrength, 0.0f);
    EXPECT_EQ(slider->rotSpring, 0.0f);
    EXPECT_NEAR(slider->sliderPosition(), 0.0f, 1e-5f);
}

TEST_F(JointTest, rowsPerStepByKindLimitAndMotor)
{
    struct RowCase
    {
        const char* name;
        int kind;
        float rotStrength;
        TVec2 limits;
        float turned;     // bob turned about z (hinge), or slid along x (prismatic)
        float motorStrength;
        int rows;
    };
    const RowCase cases[] = {
        {"ball, free", JointBall, 0.0f, TVec2(0, 0), 0.0f, 0.0f, 1},
        {"ball, stiff", JointBall, 0.5f, TVec2(0, 0), 0.0f, 0.0f, 4},
        {"hinge, free", JointHinge, 0.0f, TVec2(0, 0), 0.0f, 0.0f, 3},
        {"hinge, stiff", JointHinge, 0.5f, TVec2(0, 0), 0.0f, 0.0f, 4},
        {"hinge past its limit", JointHinge, 0.0f, TVec2(-0.5f, 0.5f), 0.6f, 0.0f, 4},
        {"hinge past its other limit", JointHinge, 0.0f, TVec2(-0.5f, 0.5f), -0.6f, 0.0f, 4},
        {"hinge within its limits", JointHinge, 0.0f, TVec2(-0.5f, 0.5f), 0.4f, 0.0f, 3},
        {"hinge with a motor", JointHinge, 0.0f, TVec2(0, 0), 0.0f, 10.0f, 4},
        {"prismatic, free", JointPrismatic, 0.0f, TVec2(0, 0), 0.0f, 0.0f, 5},
        {"prismatic within 0.02 of its upper limit", JointPrismatic, 0.0f, TVec2(0.0f, 1.0f), 0.99f, 0.0f, 6},
        {"prismatic mid-way", JointPrismatic, 0.0f, TVec2(0.0f, 1.0f), 0.5f, 0.0f, 5},
        {"prismatic within 0.02 of its lower limit", JointPrismatic, 0.0f, TVec2(0.0f, 1.0f), 0.01f, 0.0f, 6},
        {"prismatic with a motor", JointPrismatic, 0.0f, TVec2(0, 0), 0.0f, 10.0f, 6},
        {"unknown kind", 9, 0.5f, TVec2(0, 0), 0.0f, 10.0f, 0},
    };
    for (const RowCase& c : cases) {
        SCOPED_TRACE(c.name);
        makePair();
        Joint* joint = jointBetween(c.kind, c.rotStrength);
        joint->limits = c.limits;
        joint->motorStrength = c.motorStrength;
        if (c.kind == JointPrismatic) {
            // Slide along A's axis: x = axis · (wA - wB).
            joint->axisA = joint->axisB = g_axisX;
            bob->transform.position = bob->transform.position - TVec3(c.turned, 0.0f, 0.0f);
            EXPECT_NEAR(joint->sliderPosition(), c.turned, 1e-5f);
        } else {
            bob->transform.rotation = turn(g_axisZ, c.turned);
        }
        EXPECT_EQ(rowsAdded(*joint), c.rows);
        delete joint;
        delete anchor;
        delete bob;
    }
}

TEST_F(JointTest, aBallTwistedPastItsFollowAngleRestsAtTheTwistedPose)
{
    makePair();
    Joint* joint = jointBetween(JointBall, 0.5f);
    bob->transform.rotation = turn(g_axisY, 0.4f);
    EXPECT_EQ(rowsAdded(*joint), 4);
    // The rest pose is now the twisted one: no error remains.
    TQuat relative;
    anchor->transform.rotation.conjugate().multiply(relative, bob->transform.rotation);
    EXPECT_NEAR(std::fabs(dot(joint->restRotation, relative)), 1.0f, 1e-6f);

    // Below the follow angle the rest pose holds.
    bob->transform.rotation = turn(g_axisY, 0.6f);
    rowsAdded(*joint);
    EXPECT_NEAR(std::fabs(dot(joint->restRotation, relative)), 1.0f, 1e-6f);
}

TEST_F(JointTest, movementQueriesShareOneSign)
{
    makePair();
    Joint* joint = jointBetween(JointHinge, 0.0f);
    // The angle and velocity read body A's turn against B: B turned by +0.3 about the axis reads -0.3,
    // and B spinning positively reads a negative velocity.
    bob->transform.rotation = turn(g_axisZ, 0.3f);
    EXPECT_NEAR(joint->hingeAngle(), -0.3f, 1e-5f);
    bob->angularVelocity = TVec3(0.0f, 0.0f, 2.0f);
    EXPECT_NEAR(joint->hingeVelocity(), -2.0f, 1e-6f);

    bob->transform.rotation = TQuat();
    joint->kind = JointPrismatic;
    joint->axisA = joint->axisB = g_axisX;
    bob->transform.position = bob->transform.position + TVec3(0.25f, 0.0f, 0.0f);
    bob->velocity = TVec3(3.0f, 0.0f, 0.0f);
    EXPECT_NEAR(joint->sliderPosition(), -0.25f, 1e-5f);
    EXPECT_NEAR(joint->sliderVelocity(), -3.0f, 1e-6f);

    // A removed shape leaves the joint without a side: every query reads 0.
    delete bob;
    EXPECT_FALSE(joint->connected);
    EXPECT_EQ(joint->shapeB, nullptr);
    EXPECT_EQ(joint->hingeVelocity(), 0.0f);
    EXPECT_EQ(joint->sliderPosition(), 0.0f);
    EXPECT_TRUE(chainOf(shapeOf(anchor)).empty());
}

// The payload: a scene with two bodies and a joint, written, then read into a fresh joint and resolved.
class JointPayloadTest : public JointTest
{
protected:
    Joint* readBack(TMemoryStream& stream, bool& resolved)
    {
        return readInto(static_cast<Joint*>(createEntity(EntityJoint, scene())), stream, resolved);
    }

    Joint* readInto(Joint* joint, TMemoryStream& stream, bool& resolved)
    {
        stream.setReadPosition(0);
        BinaryReader reader(&stream);
        joint->readState(reader);
        EntityIndex index;
        for (const TArray<Entity*>& list : insideOf(scene()).entitiesByType)
            for (Entity* e : list)
                index.add(e);
        resolved = reader.resolveFixups(index);
        return joint;
    }
};

TEST_F(JointPayloadTest, aBallJointRoundTripsIn106Bytes)
{
    makePair();
    Joint* joint = jointBetween(JointBall, 0.25f);
    joint->pointA = TVec3(1, 2, 3);
    joint->axisB = TVec3(0, 1, 0);
    joint->collide = true;
    joint->rotSpring = 0.125f;
    joint->restRotation = turn(g_axisX, 0.5f);
    joint->limits = TVec2(-0.5f, 0.75f);
    joint->motorSpeed = 2.0f;
    joint->motorStrength = 3.0f;
    joint->size = 0.4f;
    joint->sound = true;
    joint->smoothedRelativeSpin = TVec3(1, 1, 1);
    TMemoryStream stream;
    BinaryWriter writer(&stream);
    joint->writeState(writer);
    EXPECT_EQ(stream.size(), 106u);

    bool resolved = false;
    Joint* read = readBack(stream, resolved);
    ASSERT_TRUE(resolved);
    EXPECT_EQ(read->kind, JointBall);
    EXPECT_EQ(read->shapeA, joint->shapeA);
    EXPECT_EQ(read->shapeB, joint->shapeB);
    EXPECT_EQ(read->pointA.z, 3.0f);
    EXPECT_EQ(read->axisB.y, 1.0f);
    EXPECT_TRUE(read->connected);
    EXPECT_TRUE(read->collide);
    EXPECT_EQ(read->rotStrength, 0.25f);
    EXPECT_EQ(read->rotSpring, 0.125f);
    EXPECT_EQ(read->restRotation.x, joint->restRotation.x);
    EXPECT_EQ(read->limits.y, 0.75f);
    EXPECT_EQ(read->motorSpeed, 2.0f);
    EXPECT_EQ(read->motorStrength, 3.0f);
    EXPECT_EQ(read->size, 0.4f);
    // Not stored: the spin restarts and the squeak is off.
    EXPECT_EQ(length(read->smoothedRelativeSpin), 0.0f);
    EXPECT_FALSE(read->sound);
    EXPECT_EQ(read->rope, nullptr);

    // Read joints join their shapes' chains when the scene links them.
    delete joint;
    EXPECT_TRUE(chainOf(shapeOf(anchor)).empty());
    read->linkShapes();
    EXPECT_EQ(chainOf(shapeOf(anchor)), std::vector<Joint*>{read});
    EXPECT_EQ(chainOf(shapeOf(bob)), std::vector<Joint*>{read});
}

TEST_F(JointPayloadTest, aHandleOfAnotherKindReadsAsNull)
{
    makePair();
    Joint* joint = jointBetween(JointBall, 0.0f);
    TMemoryStream stream;
    BinaryWriter writer(&stream);
    joint->writeState(writer);
    // Shape A's handle replaced by its body's, as a damaged or edited file might hold it.
    const uint32_t bodyHandle = anchor->handle;
    const uint32_t jointHandle = joint->handle;
    std::memcpy(stream.data() + 4, &bodyHandle, 4);
    std::memcpy(stream.data() + 8, &jointHandle, 4);
    bool resolved = false;
    Joint* read = readBack(stream, resolved);
    EXPECT_TRUE(resolved);
    EXPECT_EQ(read->shapeA, nullptr);
    EXPECT_EQ(read->shapeB, nullptr);
    read->linkShapes();
    world().solver.clear();
    read->addConstraints(&world());
}

TEST_F(JointPayloadTest, everyTruncationFailsTheRead)
{
    makePair();
    Joint* joint = jointBetween(JointBall, 0.0f);
    joint->kind = JointRope;
    joint->rope = new Rope;
    joint->rope->pointCount = 12;
    for (int i = 0; i < 12; i++)
        joint->rope->points[i] = TVec3(float(i), 0.0f, 0.0f);
    TMemoryStream full;
    BinaryWriter writer(&full);
    joint->writeState(writer);
    ASSERT_EQ(full.size(), 106u + 41u + 288u);

    for (uint64_t n = 0; n < full.size(); n++) {
        SCOPED_TRACE(n);
        TMemoryStream cut;
        ASSERT_TRUE(cut.write(full.data(), n));
        bool resolved = true;
        Joint* read = nullptr;
        const std::string printed = printedBy([&] { read = readBack(cut, resolved); });
        EXPECT_FALSE(resolved);
        EXPECT_NE(printed.find("data ends"), std::string::npos);
        EXPECT_EQ(read->shapeA, nullptr);
        delete read;
    }
    bool resolved = false;
    Joint* read = readBack(full, resolved);
    EXPECT_TRUE(resolved);
    ASSERT_NE(read->rope, nullptr);
    EXPECT_EQ(read->rope->pointCount, 12);
    EXPECT_EQ(read->rope->points[11].x, 11.0f);
}

// A short read changes nothing: the fields, the shapes and the rope of the joint read into stay as they were.
TEST_F(JointPayloadTest, aShortReadLeavesTheJointAsItWas)
{
    makePair();
    Joint* source = jointBetween(JointBall, 0.0f);
    source->kind = JointRope;
    source->rope = new Rope;
    source->rope->pointCount = 3;
    TMemoryStream full;
    BinaryWriter writer(&full);
    source->writeState(writer);

    Joint* target = jointBetween(JointHinge, 0.5f);
    target->pointA = TVec3(7, 8, 9);
    target->limits = TVec2(-1, 1);
    target->rope = new Rope;
    target->rope->pointCount = 5;
    Rope* const rope = target->rope;
    Shape* const a = target->shapeA;
    Shape* const b = target->shapeB;
    for (uint64_t n = 0; n < full.size(); n++) {
        SCOPED_TRACE(n);
        TMemoryStream cut;
        ASSERT_TRUE(cut.write(full.data(), n));
        bool resolved = true;
        printedBy([&] { readInto(target, cut, resolved); });
        EXPECT_FALSE(resolved);
        EXPECT_EQ(target->kind, JointHinge);
        EXPECT_EQ(target->shapeA, a);
        EXPECT_EQ(target->shapeB, b);
        EXPECT_EQ(target->pointA.z, 9.0f);
        EXPECT_EQ(target->rotStrength, 0.5f);
        EXPECT_EQ(target->limits.x, -1.0f);
        EXPECT_TRUE(target->connected);
        ASSERT_EQ(target->rope, rope);
        EXPECT_EQ(rope->pointCount, 5);
    }
}

// A non-finite point, axis or setting from a file would carry NaN into both bodies: the joint is read but
// left disconnected, with a line.
TEST_F(JointPayloadTest, aNonFiniteValueLeavesTheJointDisconnected)
{
    makePair();
    Joint* joint = jointBetween(JointHinge, 0.0f);
    const struct
    {
        const char* name;
        size_t offset;
        float value;
    } cases[] = {
        {"point A x NaN", 12, std::nanf("")},
        {"axis B z infinite", 56, INFINITY},
        {"rest rotation w NaN", 82, std::nanf("")},
        {"size infinite", 102, -INFINITY},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TMemoryStream stream;
        BinaryWriter writer(&stream);
        joint->writeState(writer);
        std::memcpy(stream.data() + c.offset, &c.value, 4);
        bool resolved = false;
        Joint* read = nullptr;
        const std::string printed = printedBy([&] { read = readBack(stream, resolved); });
        EXPECT_TRUE(resolved);
        EXPECT_NE(printed.find("not a finite number"), std::string::npos) << printed;
        EXPECT_FALSE(read->connected);
        read->linkShapes();
        EXPECT_EQ(chainOf(shapeOf(anchor)), std::vector<Joint*>{joint}) << "not in the chains";
        delete read;
    }
}

TEST_F(JointPayloadTest, aPointCountBeyondTheRecordFailsTheLoad)
{
    makePair();
    Joint* joint = jointBetween(JointBall, 0.0f);
    joint->kind = JointRope;
    joint->rope = new Rope;
    for (const int32_t count : {300, -1, 257}) {
        SCOPED_TRACE(count);
        TMemoryStream stream;
        BinaryWriter writer(&stream);
        joint->writeState(writer);
        std::memcpy(stream.data() + 106 + 37, &count, 4);
        // Room for the points the count claims, so that only the count can fail the read.
        std::vector<uint8_t> points(24 * 300);
        ASSERT_TRUE(stream.write(points.data(), points.size()));
        bool resolved = true;
        Joint* read = nullptr;
        const std::string printed = printedBy([&] { read = readBack(stream, resolved); });
        EXPECT_FALSE(resolved);
        EXPECT_NE(printed.find("refused"), std::string::npos);
        delete read;
    }
}

// Joints, ropes, shapes and bodies go in every order; the sanitizers see any dangling chain or shape.
TEST_F(JointTest, deletionInAnyOrderLeavesNoDanglingReference)
{
    std::array<int, 4> order = {0, 1, 2, 3};
    do {
        SCOPED_TRACE(testing::Message() << order[0] << order[1] << order[2] << order[3]);
        makePair();
        Joint* ball = jointBetween(JointBall, 0.5f);
        Joint* rope = new Joint(scene());
        rope->initRope(TVec3(0.0f, 5.0f, 0.0f), TVec3(1.0f, 5.0f, 0.0f), 0.2f, TVec4(1, 0, 0, 1), 0.5f, 1.0f, 0.2f);
        ASSERT_NE(rope->shapeB, nullptr);
        Entity* items[4] = {ball, rope, anchor, shapeOf(bob)};
        for (int which : order) {
            delete items[which];
            // Whatever is left keeps working.
            for (Entity* e : scene().entitiesOfType(EntityJoint)) {
                Joint* j = static_cast<Joint*>(e);
                j->hingeAngle();
                j->stepRope(true);
            }
            step(1);
        }
        delete bob;
    } while (std::next_permutation(order.begin(), order.end()));

    // A snapped rope keeps its first shape out of every chain; that shape's removal still reaches it.
    makePair();
    Joint* rope = new Joint(scene());
    rope->initRope(TVec3(0.0f, 5.0f, 0.0f), TVec3(1.0f, 5.0f, 0.0f), 0.2f, TVec4(1, 0, 0, 1), 0.0f, 1.0f, 0.2f);
    rope->detachShape(rope->shapeB);
    ASSERT_EQ(rope->shapeA, shapeOf(anchor));
    delete anchor;
    EXPECT_EQ(rope->shapeA, nullptr);
    rope->stepRope(true);
    step(2);
    // The scene's destruction takes the rest.
}
