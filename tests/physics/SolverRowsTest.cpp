// The row mathematics, each seen from outside through the velocities and impulses a single row leaves
// behind: one moving body (mass 1, its mass frame at its origin) against one static body, no gravity.
#include "collision/PerpendicularUnit.h"
#include "physics/TSolver.h"

#include "physics/SolverWorld.h"
#include "support/CapturedOutput.h"
#include "support/MathSupport.h"

#include "core/text/TString.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

const TVec3 up(0.0f, 1.0f, 0.0f);
const float bigImpulse = 3.4028235e38f;

// Static body 0 at the origin, moving unit-mass body 1 at position with velocity.
void makePair(SolverWorld& world, const TVec3& position, const TVec3& velocity, const TVec3& spin = TVec3())
{
    world.gravity = TVec3();
    world.addStatic();
    world.addBox(TTransform(position, TQuat()), 0.5f, 1.0f);
    world.bodies[1].velocity = velocity;
    world.bodies[1].angularVelocity = spin;
}

void stepQuietly(SolverWorld& world, const std::function<void(TSolver&)>& rows)
{
    printedBy([&] { ASSERT_TRUE(world.step(rows)); });
}

// Normal target = -0.1 × approach speed - 0.8 × separation (clamped to ±maxCorrection) / dt. A lone contact
// through the centre of mass reaches its target exactly, so the body leaves with that speed.
struct ContactTargetCase
{
    const char* name;
    float separation, startSpeed, speed;
};

TEST(SolverRows, contactNormalTargets)
{
    const ContactTargetCase cases[] = {
        {"overlap pushed out, clamped at 0.02", -0.05f, 0.0f, 0.96f},
        {"approach of 2 m/s bounces back 10 %", 0.0f, -2.0f, 0.2f},
        {"gap of 0.01 lets 1 m/s approach slow to 0.38", 0.01f, -1.0f, -0.38f},
        {"gap of 0.01 allows -0.48: resting body is not pulled", 0.01f, 0.0f, 0.0f},
    };
    for (const ContactTargetCase& c : cases) {
        SCOPED_TRACE(c.name);
        SolverWorld world;
        makePair(world, TVec3(0, 1, 0), TVec3(0, c.startSpeed, 0));
        int id = 0;
        stepQuietly(world, [&](TSolver& solver) {
            id = solver.addContact(0, 0, 1, TVec3(0, 1, 0), up, c.separation, bigImpulse, 0, 0);
        });
        EXPECT_NEAR(world.bodies[1].velocity.y, c.speed, 1e-4f);
        TVec3 impulse;
        world.solver.contactImpulse(id, impulse);
        EXPECT_NEAR(impulse.x, c.speed - c.startSpeed > 0.0f ? c.speed - c.startSpeed : 0.0f, 1e-4f);
    }
}

// Independent friction directions bounded by 0.8 × the normal impulse, and a normal impulse bounded by the
// contact's breaking limit.
TEST(SolverRows, contactBounds)
{
    SolverWorld world;
    makePair(world, TVec3(0, 1, 0), TVec3(3.0f, -2.0f, 0));
    int id = 0;
    stepQuietly(world, [&](TSolver& solver) { id = solver.addContact(0, 0, 1, TVec3(0, 1, 0), up, 0.0f, 1.5f, 0, 0); });
    TVec3 impulse;
    world.solver.contactImpulse(id, impulse);
    EXPECT_FLOAT_EQ(impulse.x, 1.5f);                        // wanted 2.2, capped
    EXPECT_NEAR(std::fabs(impulse.y) + std::fabs(impulse.z), 0.8f * 1.5f, 1e-5f); // sliding: friction saturated
    EXPECT_NEAR(world.bodies[1].velocity.y, -0.5f, 1e-5f);
    EXPECT_NEAR(world.bodies[1].velocity.x, 3.0f - 1.2f, 1e-5f);
}

// A point row asks for half the gap per step: 0.1 m apart at dt 1/60 closes at 3 m/s.
TEST(SolverRows, pointRowClosesHalfTheGap)
{
    SolverWorld world;
    makePair(world, TVec3(1.1f, 0, 0), TVec3());
    stepQuietly(world, [&](TSolver& solver) { solver.addPointConstraint(0, 0, 1, TVec3(1, 0, 0), TVec3(), 0, 0); });
    expectNear(world.bodies[1].velocity, TVec3(-0.5f * 0.1f * 60.0f, 0, 0), 1e-3f);
}

// The angular bounds always hold [-5, 5] and let a spin grow by at most 5 rad/s the way it already turns.
struct SpinCase
{
    const char* name;
    float spinX;
    TVec3 axis;
    float target, expected;
};

TEST(SolverRows, angularVelocityChangeIsBounded)
{
    const SpinCase cases[] = {
        {"spin-up about x", 20.0f, TVec3(1, 0, 0), 100.0f, 25.0f},
        {"reversal about x", 20.0f, TVec3(1, 0, 0), -100.0f, -5.0f},
        {"spin-up about y", 20.0f, TVec3(0, 1, 0), 100.0f, 5.0f},
        {"spin-up about z, backwards", 20.0f, TVec3(0, 0, 1), -100.0f, -5.0f},
        {"negative spin speeds up", -20.0f, TVec3(1, 0, 0), -100.0f, -25.0f},
        {"negative spin reversed", -20.0f, TVec3(1, 0, 0), 100.0f, 5.0f},
    };
    for (const SpinCase& c : cases) {
        SCOPED_TRACE(c.name);
        SolverWorld world;
        makePair(world, TVec3(0, 1, 0), TVec3(), TVec3(c.spinX, 0, 0));
        stepQuietly(world, [&](TSolver& solver) {
            solver.addAngularRow(0, 0, 1, c.axis, c.target, -bigImpulse, bigImpulse, 0, 0);
        });
        EXPECT_NEAR(dot(world.bodies[1].angularVelocity, c.axis), c.expected, 1e-3f);
    }
}

// A wheel's grip is bounded by |slip speed × slipFactor|: with target 0, slip 0.5 and 2 m/s of slip the
// first pass may push at most 1.0, and the passes settle where the impulse I equals 0.5 × (2 - I), 2/3.
// With no slip at all the wheel gives nothing, whatever its limits.
TEST(SolverRows, wheelGripGrowsWithSlip)
{
    const struct
    {
        const char* name;
        float speed, impulse;
    } cases[] = {{"slipping", -2.0f, 2.0f / 3.0f}, {"rolling", 0.0f, 0.0f}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SolverWorld world;
        makePair(world, TVec3(0, 1, 0), TVec3(c.speed, 0, 0));
        int id = 0;
        stepQuietly(world, [&](TSolver& solver) {
            id = solver.addWheelConstraint(0, 0, 1, TVec3(0, 1, 0), TVec3(), TVec3(1, 0, 0), 0.0f, 0.5f, 0.0f,
                                           bigImpulse, 0, 0);
        });
        float impulse = -1.0f;
        world.solver.constraintImpulse(id, impulse);
        EXPECT_GE(impulse, 0.0f);
        EXPECT_LE(impulse, 1.0f);
        EXPECT_NEAR(impulse, c.impulse, 0.01f);
        EXPECT_NEAR(world.bodies[1].velocity.x, c.speed + impulse, 1e-5f);
    }
}

// Linear rows drive the relative point velocity along their direction within their bounds; levers make
// the row turn the body too.
TEST(SolverRows, linearRowReachesItsTargetWithinBounds)
{
    SolverWorld world;
    makePair(world, TVec3(0, 1, 0), TVec3());
    int free = 0, capped = 0;
    stepQuietly(world, [&](TSolver& solver) {
        free = solver.addLinearRow(0, 0, 1, TVec3(0, 1, 0), TVec3(0, 0.5f, 0), TVec3(1, 0, 0), 2.0f, -bigImpulse,
                                   bigImpulse, 0, 0);
        capped = solver.addLinearRow(0, 0, 1, TVec3(0, 1, 0), TVec3(), TVec3(0, 0, 1), 2.0f, -0.25f, 0.25f, 1, 0);
    });
    const SolverWorldBody& body = world.bodies[1];
    // The driven point sits 0.5 above the centre: its speed is v + w × r.
    const TVec3 pointSpeed = body.velocity + cross(body.angularVelocity, TVec3(0, 0.5f, 0));
    EXPECT_NEAR(pointSpeed.x, 2.0f, 1e-3f);
    EXPECT_NE(body.angularVelocity.z, 0.0f);
    EXPECT_NEAR(body.velocity.z, 0.25f, 1e-5f);
    float impulse = 0.0f;
    world.solver.constraintImpulse(capped, impulse);
    EXPECT_FLOAT_EQ(impulse, 0.25f);
}

// A row along which neither side has mass or inertia (here an angular row on a body without inertia,
// against a static body) has no effective mass; it must apply nothing rather than fill the velocities with
// NaN. The same for a contact between two static bodies.
TEST(SolverRows, rowsWithoutEffectiveMassApplyNothing)
{
    SolverWorld world;
    world.gravity = TVec3();
    world.addStatic();
    world.addBox(TTransform(TVec3(0, 1, 0), TQuat()), 0.5f, 25.0f);
    world.bodies[1].invInertia = TVec3();
    world.bodies[1].velocity = TVec3(1, 0, 0);
    world.addStatic(TTransform(TVec3(5, 0, 0), TQuat()));
    int angular = 0, contact = 0;
    stepQuietly(world, [&](TSolver& solver) {
        angular = solver.addAngularRow(0, 0, 1, TVec3(0, 1, 0), 0.0f, -bigImpulse, bigImpulse, 0, 0);
        contact = solver.addContact(0, 0, 2, TVec3(2, 0, 0), up, 0.0f, bigImpulse, 0, 0);
    });
    const SolverWorldBody& body = world.bodies[1];
    EXPECT_TRUE(std::isfinite(body.pose.position.x) && std::isfinite(body.pose.rotation.w));
    expectNear(body.velocity, TVec3(1, 0, 0), 1e-6f);
    float impulse = -1.0f;
    world.solver.constraintImpulse(angular, impulse);
    EXPECT_EQ(impulse, 0.0f);
    TVec3 contactImpulse(-1, -1, -1);
    world.solver.contactImpulse(contact, contactImpulse);
    expectNear(contactImpulse, TVec3(), 0.0f);
}

// Very slow spins do not turn the pose (squared speed below 1e-4); faster ones turn it by ω·dt.
TEST(SolverRows, slowSpinDoesNotTurnThePose)
{
    const struct
    {
        float spin;
        bool turns;
    } cases[] = {{0.005f, false}, {0.0099f, false}, {0.02f, true}, {3.0f, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.spin);
        SolverWorld world;
        makePair(world, TVec3(0, 1, 0), TVec3(), TVec3(0, c.spin, 0));
        stepQuietly(world, nullptr);
        // 2·asin |xyz| rather than 2·acos w: w rounds to 1 for turns this small.
        const TQuat& q = world.bodies[1].pose.rotation;
        const float angle = 2.0f * std::asin(std::sqrt(q.x * q.x + q.y * q.y + q.z * q.z));
        EXPECT_NEAR(angle, c.turns ? c.spin * world.dt : 0.0f, 1e-6f);
    }
}

// Read-back undoes the mass frame: a body whose centre of mass is offset and turned comes back where it
// was when nothing acts on it, and moves by v·dt and turns by ω·dt when it moves.
TEST(SolverRows, readBodyUndoesTheMassFrame)
{
    MathRandom random(11);
    for (int trial = 0; trial < 20; trial++) {
        SCOPED_TRACE(trial);
        const bool moving = trial % 2 == 1;
        SolverWorld world;
        world.gravity = TVec3();
        world.addBox(random.transform(1.0f), 0.5f, 3.0f);
        SolverWorldBody& body = world.bodies[0];
        body.massFrame = random.transform(1.0f);
        body.invInertia = TVec3(0.5f, 2.0f, 1.0f);
        body.anchor = random.transform(1.0f);
        const TTransform start = body.pose;
        const TVec3 velocity = moving ? random.vector(2.0f) : TVec3();
        const TVec3 spin = moving ? TVec3(0, 1.5f, 0) : TVec3();
        body.velocity = velocity;
        body.angularVelocity = spin;
        stepQuietly(world, nullptr);

        TQuat turn;
        quatFromAxisAngle(turn, g_axisY, spin.y * world.dt);
        TTransform startMass, expectedMass, massInverse, expected;
        start.multiply(startMass, body.massFrame);
        expectedMass.position = startMass.position + velocity * world.dt;
        turn.multiply(expectedMass.rotation, startMass.rotation);
        body.massFrame.inverse(massInverse);
        expectedMass.multiply(expected, massInverse);
        expectNear(body.pose.position, expected.position, moving ? 1e-5f : 1e-6f);
        expectSameRotation(body.pose.rotation, expected.rotation, 1e-6f);
        expectNear(body.velocity, velocity, 1e-5f);
        expectNear(body.angularVelocity, spin, 1e-5f);
    }
}

// How far a contact's point on B has drifted from where B's anchor holds it, measured as the finish measures
// it: the point as a lever in B's mass frame, carried back into B's frame, then placed by the pose and by
// the anchored pose.
float anchorDrift(const SolverWorldBody& body, const TVec3& point, const TVec3& normal, float separation)
{
    TTransform massPose, anchorWorld;
    body.pose.multiply(massPose, body.massFrame);
    body.pose.multiply(anchorWorld, body.anchor);
    anchorWorld.rotation = anchorWorld.rotation.normalizedSafe();
    TVec3 lever;
    massPose.rotation.inverseRotate(lever, point + normal * (separation * 0.5f) - massPose.position);
    const TVec3 local = transformPoint(body.massFrame, lever);
    return distance(transformPoint(body.pose, local), transformPoint(anchorWorld, local));
}

// A resting contact lets its body's anchor go exactly when its drift, as measured, passes the correction
// limit: checked on both sides of the limit to the last float of the anchor's offset, for anchors moved,
// turned and both, with turned mass frames. The box is driven down hard so that its friction never slides,
// which would let the anchor go on its own.
TEST(SolverRows, anchorLetGoExactlyPastTheCorrectionLimit)
{
    MathRandom random(5);
    const float separation = -0.01f;
    for (int trial = 0; trial < 24; trial++) {
        SCOPED_TRACE(trial);
        SolverWorld world;
        makePair(world, TVec3(), TVec3(0, -5.0f, 0));
        world.bodies[1].pose = TTransform(random.vector(3.0f), random.rotation());
        world.bodies[1].massFrame = TTransform(random.vector(0.2f), random.rotation());
        const SolverWorldBody box = world.bodies[1];
        TTransform massPose;
        box.pose.multiply(massPose, box.massFrame);
        const TVec3 point = massPose.position + TVec3(random.uniform(-0.1f, 0.1f), -0.5f, random.uniform(-0.1f, 0.1f));
        const TVec3 shift = trial % 3 == 1 ? TVec3() : random.vector(0.05f);
        const TVec3 axis = normalize(random.vector(1.0f));
        const float angle = trial % 3 == 0 ? 0.0f : 0.1f;
        const auto anchorAt = [&](float scale) { return TTransform(shift * scale, quatAxisAngle(axis, angle * scale)); };
        const auto driftAt = [&](float scale) {
            SolverWorldBody body = box;
            body.anchor = anchorAt(scale);
            return anchorDrift(body, point, up, separation);
        };
        if (!(driftAt(1.0f) > world.maxCorrection))
            continue;
        float held = 0.0f, drifted = 1.0f;
        for (int i = 0; i < 40; i++) {
            const float middle = 0.5f * (held + drifted);
            (driftAt(middle) > world.maxCorrection ? drifted : held) = middle;
        }
        for (const float scale : {0.5f * held, held, drifted, 1.0f}) {
            SCOPED_TRACE(scale);
            world.bodies[1] = box;
            world.bodies[1].anchor = anchorAt(scale);
            TTransform anchorWorld;
            box.pose.multiply(anchorWorld, world.bodies[1].anchor);
            stepQuietly(world, [&](TSolver& solver) { solver.addContact(0, 0, 1, point, up, separation, bigImpulse, 0, 0); });
            // Held, the anchored pose stays where it was; let go, it is the pose the step started from.
            const SolverWorldBody& after = world.bodies[1];
            TTransform anchoredAfter;
            after.pose.multiply(anchoredAfter, after.anchor);
            const TVec3 probe(0.3f, -0.4f, 0.2f);
            const TVec3 probeAfter = transformPoint(anchoredAfter, probe);
            const bool stayed = distance(probeAfter, transformPoint(anchorWorld, probe)) <
                                distance(probeAfter, transformPoint(box.pose, probe));
            EXPECT_EQ(stayed, !(driftAt(scale) > world.maxCorrection));
        }
    }
}

// The first friction direction: perpendicular, unit, and the documented choice on each side of |z| = 0.5.
TEST(SolverRows, perpendicularUnit)
{
    const struct
    {
        TVec3 in, out;
    } cases[] = {
        {TVec3(0, 1, 0), TVec3(-1, 0, 0)},
        {TVec3(1, 0, 0), TVec3(0, 1, 0)},
        {TVec3(0, 0, 1), TVec3(0, -1, 0)},
        {TVec3(0, 0.6f, 0.8f), TVec3(0, -0.8f, 0.6f)},
        {TVec3(0, 0, 0), TVec3(0, 0, 1)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.in.toString().c_str());
        const TVec3 p = perpendicularUnit(c.in);
        expectNear(p, c.out, 1e-6f);
    }
}

} // namespace
