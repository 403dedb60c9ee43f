// Whole scenes stepped through the solver with hand-made contacts and joints: resting, sliding, swinging
// and hanging bodies against the closed-form answers.
#include "physics/TSolver.h"

#include "physics/SolverWorld.h"
#include "support/CapturedOutput.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

const float gravityMagnitude = 10.0f;
const float friction = 0.8f;

// Runs steps with rows from addRows, optionally pushing body pushed along push (m/s² as a velocity gain).
void run(SolverWorld& world, int steps, const std::function<void(TSolver&)>& addRows, int pushed = -1,
         const TVec3& push = TVec3())
{
    printedBy([&] {
        for (int i = 0; i < steps; i++) {
            if (pushed >= 0)
                world.bodies[pushed].velocity += push * world.dt;
            ASSERT_TRUE(world.step(addRows));
        }
    });
}

// A unit box of mass 2 resting on a ground plane tilted by angle (radians) about z.
void addBoxOnSlope(SolverWorld& world, float angle)
{
    TQuat tilt;
    quatFromAxisAngle(tilt, g_axisZ, angle);
    world.addStatic(TTransform(TVec3(), tilt));
    TVec3 centre;
    tilt.rotate(centre, TVec3(0, 0.5f, 0));
    world.addBox(TTransform(centre, tilt), 0.5f, 2.0f);
}

TEST(SolverScene, restingBoxStaysPutAndCarriesItsWeight)
{
    SolverWorld world;
    addBoxOnSlope(world, 0.0f);
    const TVec3 start = world.bodies[1].pose.position;
    int ids[4] = {};
    run(world, 600, [&](TSolver& solver) {
        world.addBoxOnPlaneContacts(solver, 0, 1, 0.5f);
        for (int i = 0; i < 4; i++)
            ids[i] = (0 << 24) + i;
    });
    EXPECT_LT(distance(world.bodies[1].pose.position, start), 0.001f);
    // Four contacts share the weight: their normal impulses add up to m·g·dt, and their friction impulses
    // (which hold the corners against each other) add up to nothing.
    TVec3 sum;
    for (int id : ids) {
        TVec3 impulse;
        world.solver.contactImpulse(id, impulse);
        EXPECT_GE(impulse.x, 0.0f);
        sum += impulse;
    }
    EXPECT_NEAR(sum.x, 2.0f * gravityMagnitude * world.dt, 1e-4f);
    EXPECT_NEAR(sum.y, 0.0f, 1e-4f);
    EXPECT_NEAR(sum.z, 0.0f, 1e-4f);
}

// Friction 0.8 holds a box on a slope and lets it slide past atan(0.8) = 38.66° with g (sin θ - 0.8 cos θ).
// Held means still: the resting anchor answers the slow creep that velocity-only friction leaves. (From
// about 35° the downhill corners' friction, solved first, saturates and lets the anchor go, so the box
// creeps at a few mm/s short of the friction angle.)
TEST(SolverScene, boxOnSlopeHoldsBelowTheFrictionAngleAndSlidesAbove)
{
    const float degrees = 3.14159265f / 180.0f;
    const struct
    {
        float angle;
        bool slides;
    } cases[] = {{20.0f * degrees, false}, {33.0f * degrees, false}, {42.0f * degrees, true}, {60.0f * degrees, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.angle / degrees);
        SolverWorld world;
        addBoxOnSlope(world, c.angle);
        const TVec3 start = world.bodies[1].pose.position;
        const auto rows = [&](TSolver& solver) { world.addBoxOnPlaneContacts(solver, 0, 1, 0.5f); };
        const int steps = c.slides ? 120 : 600;
        run(world, steps, rows);
        const float moved = distance(world.bodies[1].pose.position, start);
        if (!c.slides) {
            EXPECT_LT(moved, 0.001f);
        } else {
            const float acceleration = gravityMagnitude * (std::sin(c.angle) - friction * std::cos(c.angle));
            const float time = steps * world.dt;
            EXPECT_NEAR(length(world.bodies[1].velocity), acceleration * time, 0.05f * acceleration * time);
            EXPECT_NEAR(moved, 0.5f * acceleration * time * time, 0.1f * 0.5f * acceleration * time * time);
        }
    }
}

// A steady sideways push below friction is held by the resting anchor: no creep. Above friction the box
// accelerates at (F - 0.8 m g) / m.
TEST(SolverScene, sidewaysPush)
{
    const struct
    {
        float pushOverWeight;
        bool slides;
    } cases[] = {{0.3f, false}, {0.75f, false}, {1.2f, true}, {2.0f, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pushOverWeight);
        SolverWorld world;
        addBoxOnSlope(world, 0.0f);
        const TVec3 start = world.bodies[1].pose.position;
        const auto rows = [&](TSolver& solver) { world.addBoxOnPlaneContacts(solver, 0, 1, 0.5f); };
        const TVec3 push(c.pushOverWeight * gravityMagnitude, 0, 0);
        if (!c.slides) {
            run(world, 600, rows, 1, push);
            EXPECT_LT(distance(world.bodies[1].pose.position, start), 0.001f);
            continue;
        }
        run(world, 10, rows, 1, push);
        const float before = world.bodies[1].velocity.x;
        run(world, 60, rows, 1, push);
        const float acceleration = (world.bodies[1].velocity.x - before) / (60 * world.dt);
        const float expected = (c.pushOverWeight - friction) * gravityMagnitude;
        EXPECT_NEAR(acceleration, expected, 0.03f * expected);
        EXPECT_NEAR(world.bodies[1].pose.position.y, start.y, 0.001f); // it slides, it does not tip or hop
    }
}

// A rod pendulum: a rod 1 m long (mass 1, inertia m l² / 12 across it) hung by one end from a fixed pivot
// with a point constraint and let go horizontally. Over 10 s its centre stays 0.5 m from the pivot within 1 %.
TEST(SolverScene, pendulumKeepsItsLength)
{
    SolverWorld world;
    world.addStatic();
    world.addBox(TTransform(TVec3(0.5f, 0, 0), TQuat()), 0.5f, 1.0f);
    world.bodies[1].invInertia = TVec3(100.0f, 12.0f, 12.0f);
    const TVec3 end(-0.5f, 0, 0); // the rod's end in its own frame
    float longest = 0.5f, shortest = 0.5f, lowest = 0.0f;
    printedBy([&] {
        for (int i = 0; i < 600; i++) {
            ASSERT_TRUE(world.step([&](TSolver& solver) { solver.addPointConstraint(0, 0, 1, TVec3(), end, 0, 0); }));
            const float length = ::length(world.bodies[1].pose.position);
            longest = std::max(longest, length);
            shortest = std::min(shortest, length);
            lowest = std::min(lowest, world.bodies[1].pose.position.y);
        }
    });
    EXPECT_LT(longest, 0.505f);
    EXPECT_GT(shortest, 0.495f);
    EXPECT_LT(lowest, -0.45f); // it did swing down
}

// Twenty links hung from a fixed point by point constraints settle and then hang still.
TEST(SolverScene, chainHangsStill)
{
    const int links = 20;
    const float half = 0.1f;
    SolverWorld world;
    world.addStatic();
    for (int i = 0; i < links; i++)
        world.addBox(TTransform(TVec3(0, -half - 2 * half * i, 0), TQuat()), half, 1.0f);
    const auto rows = [&](TSolver& solver) {
        // Joint keys fall link by link, as joints give them.
        solver.addPointConstraint(0, 0, 1, TVec3(), TVec3(0, half, 0), 1000, 0);
        for (int i = 1; i < links; i++)
            solver.addPointConstraint(0, i, i + 1, TVec3(0, -half, 0), TVec3(0, half, 0), static_cast<uint32_t>(1000 - i), 0);
    };
    run(world, 300, rows);
    std::vector<TVec3> settled;
    for (int i = 1; i <= links; i++)
        settled.push_back(world.bodies[i].pose.position);
    run(world, 300, rows);
    const float chainLength = 2 * half * links;
    for (int i = 1; i <= links; i++) {
        SCOPED_TRACE(i);
        const SolverWorldBody& link = world.bodies[i];
        EXPECT_LT(distance(link.pose.position, settled[i - 1]), 0.001f);
        EXPECT_LT(length(link.velocity), 0.01f);
        EXPECT_NEAR(link.pose.position.x, 0.0f, 1e-4f);
        EXPECT_NEAR(link.pose.position.z, 0.0f, 1e-4f);
    }
    // It hangs from the pivot and does not stretch much past its length.
    EXPECT_GT(world.bodies[links].pose.position.y, -1.05f * chainLength);
}

} // namespace
