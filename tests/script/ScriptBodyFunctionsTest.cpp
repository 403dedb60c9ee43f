// The script functions over bodies, shapes and joints, each compared with the fields and calls it wraps.
#include "ScriptWorldFixture.h"

#include "physics/Joint.h"

#include <cfloat>

namespace {

// Runs script snippets against a small physics world and compares the printed results, or the
// engine state left behind, with the values in the C++ objects. A fresh fixture is built for each
// test, and its member initialisers place a static ground and a dynamic crate before the test body
// runs. Read-only functions go through eval, which gives the results as text joined by "; ", while
// setters go through run and are then checked on the bodies, shapes and joints themselves.
// Expected text comes from show and h, so both sides share one number and handle format.
class ScriptBodyFunctionsTest : public ScriptWorldFixture
{
protected:
    // A joint of kind between the first shapes of a and b.
    Joint* joint(int kind, Body* a, Body* b)
    {
        // Kind and axes are filled in before attach links the shapes. Both axes are g_axisY, so a
        // hinge made here turns about the vertical, which the door's rotation in the joint test
        // relies on.
        Joint* j = new Joint(scene());
        j->kind = kind;
        j->axisA = j->axisB = g_axisY;
        j->attach(firstShape(a), firstShape(b), TVec3(), TVec3());
        return j;
    }
    // Matches what eval gives for a function returning two values, here the minimum and maximum
    // corners.
    std::string bounds(const TAabb& box) { return show(box.min) + "; " + show(box.max); }

    // Initialised in declaration order after the base fixture, whose scene must therefore be ready
    // once its constructor ends. Leaving out the last argument makes a static body.
    Body* ground = box(TVec3(-1.0f, -1.0f, -1.0f), 20, 10, 20);
    Body* crate = box(TVec3(0.0f, 0.0f, 0.0f), 4, 4, 4, true);
};

TEST_F(ScriptBodyFunctionsTest, bodiesReadAsTheirFieldsAndDefaultsForOtherHandles)
{
    // Has no shapes, so its shape list must read as an empty table, the same as for handle 0.
    Body* empty = new Body(scene());
    const std::string shapeHandle = h(firstShape(crate));
    // The mass row divides by invMass, so a zero here would make its expected value meaningless.
    ASSERT_GT(crate->invMass, 0.0f);
    // Must come before the table, whose script calls expect the ground and its shape to be broken
    // and the crate intact.
    firstShape(ground)->broken = true;
    // One call string may hold several expressions; their results are joined, so "true; false"
    // answers the first and then the second. Rows passing a shape handle to a body function, or
    // the reverse, expect the default value rather than a script error.
    const struct
    {
        std::string call;
        std::string expected;
    } cases[] = {
        {"GetBodyTransform(" + h(crate) + ")", show(crate->transform)},
        {"GetBodyTransform(" + shapeHandle + ")", show(TTransform())},
        {"GetBodyMass(" + h(crate) + ")", show(1.0f / crate->invMass)},
        {"GetBodyMass(" + h(ground) + ")", show(0.0f)},  // static, though its voxels weigh
        {"GetBodyMass()", show(0.0f)},
        {"IsBodyDynamic(" + h(crate) + "), IsBodyDynamic(" + h(ground) + ")", "true; false"},
        {"GetBodyShapes(" + h(crate) + ")", "{" + shapeHandle + "}"},
        {"GetBodyShapes(" + h(empty) + "), GetBodyShapes(0)", "{}; {}"},
        {"IsBodyBroken(" + h(ground) + "), IsBodyBroken(" + h(crate) + ")", "true; false"},
        {"IsBodyDebris(" + h(crate) + "), IsBodyDebris(" + h(ground) + ")", show(crate->isDebris()) + "; false"},
        {"GetBodyBounds(" + h(crate) + ")", bounds(crate->bounds)},
        {"GetBodyBounds(" + shapeHandle + ")", bounds(TAabb(TVec3(), TVec3()))},
        {"IsShapeDynamic(" + shapeHandle + "), IsShapeDynamic(" + h(crate) + ")", "true; false"},
        {"IsShapeBroken(" + h(firstShape(ground)) + ")", "true"},
        {"GetShapeBody(" + shapeHandle + "), GetShapeBody(" + h(crate) + ")", h(crate) + "; 0"},
        {"GetShapeLocalTransform(" + shapeHandle + ")", show(firstShape(crate)->localTransform)},
        {"GetShapeBounds(" + shapeHandle + ")", bounds(firstShape(crate)->worldBounds)},
        {"GetShapeBounds('x')", bounds(TAabb(TVec3(), TVec3()))},
    };
    // The call is printed on failure, since the loop would otherwise not show which row broke.
    for (const auto& c : cases)
        EXPECT_EQ(eval(c.call), c.expected) << c.call;
}

TEST_F(ScriptBodyFunctionsTest, settersKeepThePhysicsConsistent)
{
    // A pose without a rotation stores the identity; the velocities stay.
    crate->velocity = TVec3(1, 0, 0);
    // The crate is given a velocity first, so that a setter which also reset the motion would be
    // caught below.
    ASSERT_TRUE(run("SetBodyTransform(" + h(crate) + ", {pos = {0, 5, 0}})"));
    EXPECT_EQ(show(crate->transform), show(TTransform(TVec3(0, 5, 0), TQuat())));
    EXPECT_EQ(show(crate->velocity), show(TVec3(1, 0, 0)));

    // A body without shapes stays static; one with them falls at once.
    Body* empty = new Body(scene());
    // The script itself must succeed even though the request has no effect; only the state read
    // afterwards shows that.
    ASSERT_TRUE(run("SetBodyDynamic(" + h(empty) + ", true)"));
    EXPECT_EQ(eval("IsBodyDynamic(" + h(empty) + ")"), "false");
    // Created static, so the dynamic flag, the positive inverse mass and the awake state checked
    // below all come from the script call.
    Body* block = box(TVec3(3, 0, 0), 2, 2, 2);
    ASSERT_TRUE(run("SetBodyDynamic(" + h(block) + ", true)"));
    EXPECT_TRUE(block->dynamic);
    EXPECT_GT(block->invMass, 0.0f);
    EXPECT_TRUE(block->isAwake());

    // A static body keeps the velocity but is not woken; a sleeping crate wakes.
    ASSERT_TRUE(run("SetBodyVelocity(" + h(ground) + ", {0, 1, 0})"));
    EXPECT_EQ(show(ground->velocity), show(TVec3(0, 1, 0)));
    EXPECT_FALSE(ground->isAwake());
    // Put to sleep first, because an already awake crate would pass the check without the setter
    // waking it.
    crate->sleep();
    ASSERT_TRUE(run("SetBodyVelocity(" + h(crate) + ", {0, 2, 0})"));
    EXPECT_EQ(show(crate->velocity), show(TVec3(0, 2, 0)));
    // The full countdown is expected, not merely a non-zero rest of it.
    EXPECT_EQ(crate->awakeCountdown.load(), Body::wakeCountdown);
    // A velocity that is not a number would spread through the solver: refused.
    ASSERT_TRUE(run("SetBodyVelocity(" + h(crate) + ", {0/0, 0, 0})"));
    // Still the velocity from the call before: the refused one neither stores anything nor stops
    // the script.
    EXPECT_EQ(show(crate->velocity), show(TVec3(0, 2, 0)));

    Shape* shape = firstShape(crate);
    // Both calls run in one script, so 0.25 surviving shows that the second, with 0/0, was
    // ignored.
    ASSERT_TRUE(run("SetShapeEmissiveScale(" + h(shape) + ", 0.25) SetShapeEmissiveScale(" + h(shape) + ", 0/0)"));
    EXPECT_FLOAT_EQ(shape->emissiveScale, 0.25f);
}

TEST_F(ScriptBodyFunctionsTest, aShapeMovesToTheWorldPoseAskedWhileItsBodyStays)
{
    // Body position and rotation both differ from the identity, so the shape's local pose has to
    // be worked out relative to the body. With the crate, still at the origin, local and world
    // poses coincide and a missing conversion would go unnoticed.
    Body* turned = box(TVec3(5, 0, 0), 2, 2, 2);
    turned->setTransform(TTransform(TVec3(5, 0, 0), quatAxisAngle(g_axisY, 0.7f)));
    for (Body* body : {crate, turned}) {
        Shape* shape = firstShape(body);
        // Copied by value before the call, to prove afterwards that only the shape moved.
        const TTransform bodyPose = body->transform;
        const TTransform target(TVec3(1, 2, -3), quatAxisAngle(g_axisX, 0.5f));
        ASSERT_TRUE(run("SetShapeWorldTransform(" + h(shape) + ", {pos = {1, 2, -3}, rot = " + show(target.rotation) +
                        "})"));
        TTransform world;
        shape->worldTransform(world);
        // A tolerance is needed because the pose passes through printed text and a conversion to
        // body space and back.
        EXPECT_LT(length(world.position - target.position), 1e-4f);
        // A quaternion and its negation are the same rotation, so the sign of the dot product is
        // dropped. The bound 0.99999 allows about half a degree of difference.
        EXPECT_GT(std::abs(dot(world.rotation, target.rotation)), 0.99999f);
        EXPECT_EQ(show(body->transform), show(bodyPose));
        EXPECT_EQ(eval("GetShapeWorldTransform(" + h(shape) + ")"), show(world));
        EXPECT_EQ(eval("GetShapeLocalTransform(" + h(shape) + ")"), show(shape->localTransform));
    }
    // The physics world files the shape at its new place: a ray finds it there.
    Shape* shape = firstShape(crate);
    // Replaces the whole local pose, including the rotation left by the loop above.
    ASSERT_TRUE(run("SetShapeLocalTransform(" + h(shape) + ", {pos = {0, 10, 0}})"));
    EXPECT_EQ(show(shape->localTransform), show(TTransform(TVec3(0, 10, 0), TQuat())));
    const std::string down = "Raycast({0.2, 20, 0.2}, {0, -1, 0}, 30)";
    // The crate is 4 voxels of 0.1 high, so with its base at 10 its top is at 10.4 and the ray
    // from 20 travels 9.6. If the shape were still filed at its earlier place, the ray would miss
    // it and go on to the ground.
    EXPECT_EQ(eval(down), "true; " + show(20.0f - 10.4f));
}

TEST_F(ScriptBodyFunctionsTest, jointsReadTheirKindMotorMovementAndLimits)
{
    Body* door = box(TVec3(0, 0, 3), 4, 10, 1, true);
    Joint* ball = joint(JointBall, ground, crate);
    Joint* hinge = joint(JointHinge, ground, door);
    Joint* slider = joint(JointPrismatic, crate, door);
    Joint* rope = joint(JointRope, crate, door);
    // Attached and then unlinked: it reads as broken and has no movement, yet the table still
    // expects it in the door shape's joint list, after the others in order of creation.
    Joint* detached = joint(JointBall, crate, door);
    detached->unlinkShapes();
    // Hinge limits are stored in radians and read by scripts in degrees, hence the factor 57.29578
    // in the table; slider limits are distances and pass through unchanged.
    hinge->limits = TVec2(-1.5708f, 1.5708f);
    slider->limits = TVec2(-0.5f, 2.0f);
    const std::string crateShape = h(firstShape(crate));
    const std::string doorShape = h(firstShape(door));
    // The ball joint links ground and crate. Asked with the door's shape, which it does not hold,
    // it answers with the ground's shape; asked with a body handle, it answers 0.
    const struct
    {
        std::string call;
        std::string expected;
    } cases[] = {
        {"GetJointType(" + h(ball) + "), GetJointType(" + h(hinge) + "), GetJointType(" + h(slider) +
             "), GetJointType(" + h(rope) + "), GetJointType(" + h(crate) + ")",
         "1; 2; 3; 4; 0"},
        {"IsJointBroken(0), IsJointBroken(" + h(detached) + "), IsJointBroken(" + h(ball) + ")", "true; true; false"},
        {"GetOtherJointShape(" + h(ball) + ", " + crateShape + ")", h(firstShape(ground))},
        {"GetOtherJointShape(" + h(ball) + ", " + h(firstShape(ground)) + ")", crateShape},
        {"GetOtherJointShape(" + h(ball) + ", " + doorShape + ")", h(firstShape(ground))},  // not one of its shapes
        {"GetOtherJointShape(" + h(ball) + ", " + h(crate) + ")", "0"},
        {"GetJointsConnectedToShape(" + doorShape + ")",
         "{" + h(hinge) + "," + h(slider) + "," + h(rope) + "," + h(detached) + "}"},
        {"GetJointsConnectedToShape(" + h(door) + ")", "{}"},
        {"GetJointLimits(" + h(hinge) + ")", show(-1.5708f * 57.29578f) + "; " + show(1.5708f * 57.29578f)},
        {"GetJointLimits(" + h(slider) + ")", "-0.5; 2"},
        {"GetJointLimits(" + h(crate) + ")", "0; 0"},
        {"GetJointMovement(" + h(slider) + ")", show(slider->sliderPosition())},
        {"GetJointMovement(" + h(ball) + "), GetJointMovement(" + h(detached) + "), GetJointMovement(0)", "0; 0; 0"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(eval(c.call), c.expected) << c.call;
    // Checks the degrees against a plain number, since the table row uses the same factor as the
    // conversion. std::stof stops at the "; ", so only the lower limit is read.
    EXPECT_NEAR(std::stof(eval("GetJointLimits(" + h(hinge) + ")")), -90.0f, 0.01f);

    // The door turned by 30 degrees about the hinge's axis.
    door->setTransform(TTransform(door->transform.position, quatAxisAngle(g_axisY, 30.0f * 0.01745329f)));
    EXPECT_EQ(eval("GetJointMovement(" + h(hinge) + ")"), show(hinge->hingeAngle() * 57.29578f));
    // Only the size is compared, as the sign depends on which body the angle is measured from.
    EXPECT_NEAR(std::abs(std::stof(eval("GetJointMovement(" + h(hinge) + ")"))), 30.0f, 0.01f);

    // The motor: the largest strength when none is given, and nothing for a detached joint.
    door->sleep();
    // The door was put to sleep just before, so its being awake below is the work of this call.
    ASSERT_TRUE(run("SetJointMotor(" + h(hinge) + ", 2)"));
    EXPECT_FLOAT_EQ(hinge->motorSpeed, 2.0f);
    EXPECT_EQ(hinge->motorStrength, FLT_MAX);
    EXPECT_TRUE(door->isAwake());
    // The second call is refused as a whole: its valid strength of 5 must not replace 100 either.
    ASSERT_TRUE(run("SetJointMotor(" + h(hinge) + ", 3, 100) SetJointMotor(" + h(hinge) + ", 0/0, 5)"));
    EXPECT_FLOAT_EQ(hinge->motorSpeed, 3.0f);
    EXPECT_FLOAT_EQ(hinge->motorStrength, 100.0f);
    ASSERT_TRUE(run("SetJointMotor(" + h(detached) + ", 2, 7)"));
    EXPECT_EQ(detached->motorStrength, 0.0f);
}

TEST_F(ScriptBodyFunctionsTest, aChainOfJointsLeadsToStaticGround)
{
    // Second reaches the ground only through first, so looking at its direct neighbour is not
    // enough: the search must follow two joints. Loose has no joint and gives false, while the
    // ground counts as static by itself.
    Body* first = box(TVec3(3, 0, 0), 2, 2, 2, true);
    Body* second = box(TVec3(5, 0, 0), 2, 2, 2, true);
    Body* loose = box(TVec3(7, 0, 0), 2, 2, 2, true);
    joint(JointBall, ground, first);
    joint(JointBall, first, second);
    EXPECT_EQ(eval("IsBodyJointedToStatic(" + h(second) + "), IsBodyJointedToStatic(" + h(loose) +
                   "), IsBodyJointedToStatic(" + h(ground) + "), IsBodyJointedToStatic(0)"),
              "true; false; true; false");
}

} // namespace
