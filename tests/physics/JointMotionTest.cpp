// Joints in the stepping physics world, checked against predictions made without the joint code.
#include "JointTestScene.h"

#include <cmath>

namespace {

constexpr float Gravity = 10.0f;

} // namespace

class JointMotionTest : public JointTestScene
{
};

TEST_F(JointMotionTest, aBallJointPendulumKeepsItsLengthAndPeriod)
{
    // A compact box 1 m below a static anchor, let go 0.1 rad out.
    const TVec3 pivot(0.0f, 5.0f, 0.0f);
    const float h = 0.1f;
    const float start = 0.1f;
    Body* anchor = boxBody(pivot + TVec3(0.0f, 0.5f, 0.0f), TVec3(h, h, h), false);
    Body* bob = boxBody(pivot + TVec3(std::sin(start), -std::cos(start), 0.0f), TVec3(h, h, h), true);
    Joint* joint = new Joint(scene());
    joint->kind = JointBall;
    joint->rotStrength = 0.0f;
    joint->attach(shapeOf(anchor), shapeOf(bob), TVec3(0.0f, -0.5f, 0.0f), pivot - bob->transform.position);

    // Physical pendulum: I about the pivot = m (2h)² / 6 + m d², period 2π sqrt(I / (m g d)).
    const float m = 1.0f / bob->invMass;
    const float inertia = m * (2.0f * h) * (2.0f * h) / 6.0f + m;
    const float predicted = 2.0f * float(M_PI) * std::sqrt(inertia / (m * Gravity * 1.0f));

    float largestGap = 0.0f;
    float firstCrossing = -1.0f, lastCrossing = -1.0f;
    int crossings = 0;
    float previousX = bob->transform.position.x;
    for (int i = 1; i <= 600; i++) {
        step(1);
        largestGap = std::max(largestGap, distance(worldPoint(anchor, joint->pointA), worldPoint(bob, joint->pointB)));
        const float x = bob->transform.position.x;
        // Crossings of the lowest point from right to left, one per period, placed between the two steps.
        if (previousX > 0.0f && x <= 0.0f) {
            const float t = (float(i - 1) + previousX / (previousX - x)) * game.game.step();
            if (firstCrossing < 0.0f)
                firstCrossing = t;
            lastCrossing = t;
            crossings++;
        }
        previousX = x;
    }
    EXPECT_LT(largestGap, 0.01f);
    ASSERT_GE(crossings, 3);
    const float measured = (lastCrossing - firstCrossing) / float(crossings - 1);
    EXPECT_NEAR(measured, predicted, 0.05f * predicted);
}

TEST_F(JointMotionTest, aHingedDoorSwingsAndStopsAtItsLimit)
{
    // A door held level at its hinge (axis z) falls, turning about the hinge until its limit holds it.
    const TVec3 hinge(0.0f, 5.0f, 0.0f);
    boxBody(hinge - TVec3(0.1f, 0.0f, 0.0f), TVec3(0.1f, 0.1f, 0.1f), false);
    Body* door = boxBody(hinge + TVec3(0.5f, 0.0f, 0.0f), TVec3(0.5f, 0.05f, 0.05f), true);
    Joint* joint = new Joint(scene());
    joint->initHinge(TTransform(hinge, TQuat()), 0.05f, 0.0f, 0.0f, false, TVec2(-0.5f, 0.5f));
    ASSERT_TRUE(joint->shapeA && joint->shapeB);

    float largest = 0.0f;
    for (int i = 0; i < 240; i++) {
        step(1);
        largest = std::max(largest, std::fabs(joint->hingeAngle()));
        // The hinge holds: the door's inner end stays at the hinge.
        const TVec3& held = door == joint->shapeA->body() ? joint->pointA : joint->pointB;
        ASSERT_LT(distance(worldPoint(door, held), hinge), 0.01f);
    }
    // It swung (not stuck at the start) and stopped at the limit, not past it.
    EXPECT_NEAR(std::fabs(joint->hingeAngle()), 0.5f, 0.03f);
    EXPECT_LT(largest, 0.56f);
    EXPECT_LT(length(door->angularVelocity), 0.05f);
    // The door hangs below the hinge, turned 0.5 rad down.
    EXPECT_NEAR(door->transform.position.y, hinge.y - 0.5f * std::sin(0.5f), 0.02f);
}

TEST_F(JointMotionTest, aPrismaticJointSlidesOnlyAlongItsAxisUpToItsLimit)
{
    // A slide tilted 45° down along +x: the block slides down it for 1 m and stops there.
    const TVec3 at(0.0f, 5.0f, 0.0f);
    const TVec3 axis = normalize(TVec3(1.0f, -1.0f, 0.0f));
    TQuat pose;
    TQuat toAxis;
    // z onto the slope's direction: z → x about y, then down by 45° about z.
    pose = turn(g_axisZ, -float(M_PI) / 4.0f);
    pose.multiply(toAxis, turn(g_axisY, float(M_PI) / 2.0f));
    TVec3 check;
    toAxis.rotate(check, g_axisZ);
    ASSERT_NEAR(dot(check, axis), 1.0f, 1e-5f);

    boxBody(at - TVec3(0.1f, 0.0f, 0.0f), TVec3(0.1f, 0.1f, 0.1f), false);
    Body* block = boxBody(at + TVec3(0.1f, 0.0f, 0.0f), TVec3(0.1f, 0.1f, 0.1f), true);
    const TVec3 startPosition = block->transform.position;
    Joint* joint = new Joint(scene());
    joint->initPrismatic(TTransform(at, toAxis), 0.05f, false, TVec2(-1.0f, 1.0f));
    ASSERT_TRUE(joint->shapeA && joint->shapeB);
    const float side = joint->shapeA->body() == block ? 1.0f : -1.0f;  // x = axis · (wA - wB)

    for (int i = 0; i < 180; i++) {
        step(1);
        const TVec3 moved = block->transform.position - startPosition;
        const TVec3 across = moved - axis * dot(moved, axis);
        ASSERT_LT(length(across), 0.01f) << "step " << i;
        ASSERT_GT(std::fabs(block->transform.rotation.w), std::cos(0.005f)) << "step " << i;
    }
    EXPECT_NEAR(dot(block->transform.position - startPosition, axis), 1.0f, 0.03f);
    EXPECT_NEAR(joint->sliderPosition() * side, 1.0f, 0.03f);
}

TEST_F(JointMotionTest, aHingeMotorReachesItsSpeed)
{
    // A wheel on a vertical axis: gravity does not turn it, only the motor.
    const TVec3 hub(0.0f, 5.0f, 0.0f);
    Body* frame = boxBody(hub - TVec3(0.0f, 0.3f, 0.0f), TVec3(0.2f, 0.1f, 0.2f), false);
    Body* wheel = boxBody(hub, TVec3(0.3f, 0.1f, 0.3f), true);
    Joint* joint = new Joint(scene());
    joint->kind = JointHinge;
    joint->rotStrength = 0.0f;
    joint->axisA = joint->axisB = g_axisY;
    joint->motorSpeed = 1.0f;
    joint->motorStrength = 1000.0f;
    joint->attach(shapeOf(frame), shapeOf(wheel), TVec3(0.0f, 0.3f, 0.0f), TVec3());
    step(30);
    // The rows drive B's spin against A's towards the speed; the query reads A's against B's.
    EXPECT_NEAR(joint->hingeVelocity(), -1.0f, 0.02f);
    EXPECT_NEAR(wheel->angularVelocity.y, 1.0f, 0.02f);
    EXPECT_LT(distance(wheel->transform.position, hub), 0.01f);
}

TEST_F(JointMotionTest, aJointWhoseShapeIsRemovedDetachesAndTheRestFalls)
{
    const TVec3 pivot(0.0f, 5.0f, 0.0f);
    Body* anchor = boxBody(pivot + TVec3(0.0f, 0.2f, 0.0f), TVec3(0.2f, 0.2f, 0.2f), false);
    Body* bob = boxBody(pivot - TVec3(0.0f, 1.0f, 0.0f), TVec3(0.1f, 0.1f, 0.1f), true);
    Joint* joint = new Joint(scene());
    joint->kind = JointBall;
    joint->attach(shapeOf(anchor), shapeOf(bob), TVec3(0.0f, -0.2f, 0.0f), TVec3(0.0f, 1.0f, 0.0f));
    step(30);
    EXPECT_NEAR(bob->transform.position.y, 4.0f, 0.01f);

    delete shapeOf(anchor);
    EXPECT_FALSE(joint->connected);
    EXPECT_EQ(joint->shapeA, nullptr);
    EXPECT_EQ(joint->shapeB, shapeOf(bob));
    EXPECT_EQ(shapeOf(bob)->firstJoint, nullptr);
    step(30);
    // Free fall for half a second: 0.5 × 10 × 0.5² = 1.25 m, give or take the step scheme.
    EXPECT_NEAR(bob->transform.position.y, 4.0f - 1.25f, 0.1f);
}
