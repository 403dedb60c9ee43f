/*
 * Checks rope joints from layout to drawing: point count, sag, freezing and waking, release past a
 * stretch limit, the solver row, damping and the ribbon mesh. Tests needing exact lengths attach
 * two shapes by hand and call layoutRope, which lays a straight rope; the others go through
 * initRope, which finds the shapes at the given ends, so the bodies must exist first. The rope is
 * then driven by a single stepRope, by the solver alone or by stepping the whole world, depending
 * on how much of the chain a test needs. The break sound's volume lives in the shared game object,
 * so tests that read it zero it beforehand.
 */
#include "JointTestScene.h"

#include "audio/SoundManager.h"
#include "core/math/TColor.h"
#include "gameplay/Vehicle.h"
#include "graphics/TMesh.h"

#include <cfloat>
#include <cmath>
#include <cstring>

class RopeTest : public JointTestScene
{
protected:
    // A rope joint between two bodies' shapes with its record, not yet laid out.
    Joint* ropeBetween(Body* a, Body* b)
    {
        // The kind and the rope record are set by hand because this path skips initRope. The
        // caller must still run layoutRope, which measures the bodies where they stand at that
        // moment.
        Joint* joint = new Joint(scene());
        joint->kind = JointRope;
        joint->rope = new Rope;
        joint->attach(shapeOf(a), shapeOf(b), TVec3(), TVec3());
        return joint;
    }

    // Two static anchors at the ends, a rope between them made as the level loader makes it.
    Joint* hangRope(const TVec3& endA, const TVec3& endB, float slack, float strength = 0.0f, float maxStretch = 0.0f)
    {
        // The anchors come first because initRope attaches to whatever shapes it finds at the two
        // ends; with none there the rope would get no points.
        boxBody(endA, TVec3(0.1f, 0.1f, 0.1f), false);
        boxBody(endB, TVec3(0.1f, 0.1f, 0.1f), false);
        Joint* joint = new Joint(scene());
        joint->initRope(endA, endB, 0.2f, TVec4(1.0f, 0.5f, 0.25f, 1.0f), slack, strength, maxStretch);
        return joint;
    }

    // The rope-break bank's last volume once the sounds recorded so far are played.
    float breakVolume()
    {
        // A break is only queued while the rope steps, so the volume changes when the events are
        // played. The value persists between calls, so zero it before the action under test or an
        // earlier snap would be read again.
        scene().playPhysicsEvents();
        return game.soundManager.builtIn().ropeBreakBank.lastVolume;
    }
};

TEST_F(RopeTest, layoutGivesTwoAndAHalfPointsPerMetreWithinTenTo256)
{
    struct LayoutCase
    {
        float apart, slack, rest;
        int points;
    };
    // Rest length is the distance plus the slack, and the count is 2.5 per metre of it, rounded
    // down. 4 + 0.5 = 4.5 m gives 11.25, so 11 points; 1 m gives 2.5, raised to 10; 200 m gives
    // 500, cut to 256.
    const LayoutCase cases[] = {
        {4.0f, 0.5f, 4.5f, 11},
        {1.0f, 0.0f, 1.0f, 10},
        {200.0f, 0.0f, 200.0f, 256},
    };
    for (const LayoutCase& c : cases) {
        SCOPED_TRACE(c.apart);
        Body* a = boxBody(TVec3(0.0f, 10.0f, 0.0f), TVec3(0.1f, 0.1f, 0.1f), false);
        Body* b = boxBody(TVec3(c.apart, 10.0f, 0.0f), TVec3(0.1f, 0.1f, 0.1f), false);
        Joint* joint = ropeBetween(a, b);
        joint->layoutRope(TVec4(0.0f, 1.0f, 0.0f, 1.0f), c.slack, 2.0f, 0.3f);
        const Rope& rope = *joint->rope;
        EXPECT_FLOAT_EQ(rope.restLength, c.rest);
        EXPECT_FLOAT_EQ(rope.length, c.rest);
        EXPECT_EQ(rope.pointCount, c.points);
        EXPECT_FLOAT_EQ(rope.segmentLength, c.rest / float(c.points - 1));
        EXPECT_EQ(rope.points[0].x, 0.0f);
        EXPECT_NEAR(rope.points[c.points - 1].x, c.apart, 1e-3f);
        // Points are spread evenly over the straight distance, not the rest length. With 11 points
        // over 4 m they lie 0.4 apart although segmentLength is 0.45, so the slack has not yet
        // become sag. Point 5 is at 4 × 5 / 10 = 2.
        EXPECT_NEAR(rope.points[c.points / 2].x, c.apart * float(c.points / 2) / float(c.points - 1), 1e-3f);
        EXPECT_EQ(rope.color.y, 1.0f);
        EXPECT_EQ(rope.strength, 2.0f);
        EXPECT_EQ(rope.maxStretch, 0.3f);
        // The joint goes before the two bodies whose shapes it is attached to.
        delete joint;
        delete a;
        delete b;
    }

    // A missing side stores the settings only.
    Body* a = boxBody(TVec3(0.0f, 10.0f, 0.0f), TVec3(0.1f, 0.1f, 0.1f), false);
    Joint* joint = new Joint(scene());
    joint->rope = new Rope;
    joint->kind = JointRope;
    joint->attach(shapeOf(a), nullptr, TVec3(), TVec3());
    joint->layoutRope(TVec4(0.0f, 1.0f, 0.0f, 1.0f), 1.0f, 2.0f, 0.3f);
    EXPECT_EQ(joint->rope->pointCount, 0);
    EXPECT_EQ(joint->rope->color.y, 1.0f);
    // The call passes 0 for x, so a 1 here means the colour argument does not reach the rope on
    // this path, whereas the strength does. The y check cannot tell the two apart, as 1 is
    // expected either way.
    EXPECT_EQ(joint->rope->color.x, 1.0f);
    EXPECT_EQ(joint->rope->strength, 2.0f);
}

TEST_F(RopeTest, aRopeHungBetweenTwoPointsSagsThenFreezes)
{
    const TVec3 endA(0.0f, 10.0f, 0.0f), endB(4.0f, 10.0f, 0.0f);
    Joint* joint = hangRope(endA, endB, 0.5f);
    ASSERT_NE(joint->shapeA, nullptr);
    ASSERT_NE(joint->shapeB, nullptr);
    const Rope& rope = *joint->rope;
    ASSERT_EQ(rope.pointCount, 11);
    // Pinned at the ends themselves, sagging in the middle, about as long as its rest length.
    EXPECT_LT(distance(rope.points[0], endA), 1e-4f);
    EXPECT_LT(distance(rope.points[10], endB), 1e-4f);
    // 4.5 m of rope across a 4 m gap must hang down; a rope still laid straight would fail here.
    EXPECT_LT(rope.points[5].y, endA.y - 0.3f);
    float chain = 0.0f;
    for (int i = 0; i < 10; i++)
        chain += distance(rope.points[i], rope.points[i + 1]);
    EXPECT_NEAR(chain, 4.5f, 0.05f * 4.5f);
    // Equal previous and current points mean initRope hands the rope over without leftover motion,
    // so the sag was worked out before the world takes its first step.
    for (int i = 0; i < rope.pointCount; i++)
        EXPECT_EQ(distance(rope.previousPoints[i], rope.points[i]), 0.0f);

    // Left alone in the stepping world it holds still and freezes.
    TVec3 before[Rope::maxPoints];
    // Copies the full array of maxPoints entries, though only the first pointCount are compared
    // afterwards.
    std::memcpy(before, rope.points, sizeof(before));
    step(120);
    // A countdown of 0 is the frozen state.
    EXPECT_EQ(rope.settleCountdown, 0);
    for (int i = 0; i < rope.pointCount; i++)
        EXPECT_LT(distance(before[i], rope.points[i]), 0.01f) << i;
    EXPECT_TRUE(rope.attached);
}

TEST_F(RopeTest, aFrozenRopeWaitsForABodyToWake)
{
    Body* anchor = boxBody(TVec3(0.0f, 10.0f, 0.0f), TVec3(0.1f, 0.1f, 0.1f), false);
    Body* weight = boxBody(TVec3(0.0f, 8.0f, 0.0f), TVec3(0.1f, 0.1f, 0.1f), true);
    // The weight sleeps before the rope is made, so that no awake body re-arms the countdown and
    // the rope starts out frozen.
    weight->sleep();
    Joint* joint = new Joint(scene());
    // Hung from the anchor's underside, so that no point lies within the clearance of the static anchor.
    joint->initRope(TVec3(0.0f, 9.9f, 0.0f), TVec3(0.0f, 8.0f, 0.0f), 0.2f, TVec4(1, 1, 1, 1), 0.0f, 0.0f, 0.0f);
    (void)anchor;
    Rope& rope = *joint->rope;
    ASSERT_EQ(rope.settleCountdown, 0);

    // Moved while asleep: nothing wakes the rope, so its end stays where it was.
    const TVec3 end = rope.points[rope.pointCount - 1];
    // The rope end was attached at the weight's centre, so once the rope wakes its end belongs at
    // (1, 8, 0).
    weight->setTransform(TTransform(TVec3(1.0f, 8.0f, 0.0f), TQuat()));
    for (int i = 0; i < 10; i++)
        joint->stepRope(true);
    EXPECT_EQ(rope.settleCountdown, 0);
    EXPECT_EQ(distance(rope.points[rope.pointCount - 1], end), 0.0f);

    weight->wake();
    joint->stepRope(true);
    // The waking step sets the countdown to settleSteps and already uses one of them up, hence one
    // less than the full value.
    EXPECT_EQ(rope.settleCountdown, Rope::settleSteps - 1);
    EXPECT_LT(distance(rope.points[rope.pointCount - 1], TVec3(1.0f, 8.0f, 0.0f)), 1e-4f);
}

TEST_F(RopeTest, aRopeStretchedPastItsMaximumLetsGoAndSnapsAudiblyOnlyFarPast)
{
    struct ReleaseCase
    {
        float maxStretch;
        float ratio;
        bool releases;
        bool snaps;
    };
    // Release comes when length / restLength passes 1 + maxStretch: with 0.05, 1.04 holds and 1.08
    // lets go; with 0.2, 1.15 holds and 1.25 lets go. A maxStretch of 0 means no limit, so even
    // three times the rest length holds. The rows show a silent release at 1.08 and an audible one
    // at 1.25, but do not pin down where the sound begins.
    const ReleaseCase cases[] = {
        {0.0f, 3.0f, false, false},
        {0.05f, 1.04f, false, false},
        {0.05f, 1.08f, true, false},
        {0.2f, 1.15f, false, false},
        {0.2f, 1.25f, true, true},
    };
    for (const ReleaseCase& c : cases) {
        SCOPED_TRACE(testing::Message() << c.maxStretch << " at " << c.ratio);
        Body* anchor = boxBody(TVec3(0.0f, 10.0f, 0.0f), TVec3(0.1f, 0.1f, 0.1f), false);
        Body* weight = boxBody(TVec3(0.0f, 8.0f, 0.0f), TVec3(0.1f, 0.1f, 0.1f), true);
        Joint* joint = new Joint(scene());
        joint->initRope(TVec3(0.0f, 10.0f, 0.0f), TVec3(0.0f, 8.0f, 0.0f), 0.2f, TVec4(1, 1, 1, 1), 0.0f, 0.0f,
                        c.maxStretch);
        ASSERT_TRUE(joint->rope->attached);
        // Cleared for each case, or a volume left by an earlier snap would pass for this one.
        game.soundManager.builtIn().ropeBreakBank.lastVolume = 0.0f;
        weight->sleep();
        // The chain measured this long in the last step.
        joint->rope->length = joint->rope->restLength * c.ratio;
        // One step must be left: at 0, with the weight asleep, the rope would count as frozen and
        // the long length would go unnoticed. It also makes a rope that holds end at exactly 0.
        joint->rope->settleCountdown = 1;
        joint->stepRope(true);
        EXPECT_EQ(joint->shapeB == nullptr, c.releases);
        EXPECT_EQ(joint->connected, !c.releases);
        // Only the B end is dropped; the rope stays hanging from its A side.
        EXPECT_EQ(joint->shapeA, shapeOf(anchor));
        EXPECT_EQ(breakVolume(), c.snaps ? 1.0f : 0.0f);
        // Letting go re-arms the rope.
        EXPECT_EQ(joint->rope->settleCountdown, c.releases ? Rope::settleSteps : 0);
        delete joint;
        delete anchor;
        delete weight;
    }
}

TEST_F(RopeTest, theRopeRowPullsOnlyWhenTautWithABoundThatGrowsWithTheStretch)
{
    struct RowCase
    {
        const char* name;
        float apart;   // rest length 1
        float strength;
        int rows;
        float impulseAtMost;  // the solved impulse of the row, with the weight flying off at 10 m/s
        float impulseAtLeast;
    };
    // The bounded row must land within 0.001 of 5, which shows that the limit itself stopped it. A
    // negative strength means no limit, and the same pull then has to exceed 20. The slack case
    // adds no row, so its impulse columns go unread.
    const RowCase cases[] = {
        {"slack", 0.9f, 1.0f, 0, 0.0f, 0.0f},
        {"taut, strength 1, 0.1 m stretch: bound 5", 1.1f, 1.0f, 1, 5.0f + 1e-3f, 5.0f - 1e-3f},
        {"taut, no strength limit", 1.1f, -1.0f, 1, FLT_MAX, 20.0f},
    };
    for (const RowCase& c : cases) {
        SCOPED_TRACE(c.name);
        Body* anchor = boxBody(TVec3(0.0f, 10.0f, 0.0f), TVec3(0.1f, 0.1f, 0.1f), false);
        Body* weight = boxBody(TVec3(0.0f, 9.0f, 0.0f), TVec3(0.1f, 0.1f, 0.1f), true);
        Joint* joint = ropeBetween(anchor, weight);
        joint->layoutRope(TVec4(1, 1, 1, 1), 0.0f, c.strength, 0.0f);
        ASSERT_FLOAT_EQ(joint->rope->restLength, 1.0f);
        // Moved only after layoutRope has fixed the rest length at 1 m, so 1.1 m apart is a
        // stretch of 0.1 m. Moving the weight earlier would just lay out a longer, unstretched
        // rope.
        weight->transform.position = TVec3(0.0f, 10.0f - c.apart, 0.0f);
        weight->velocity = TVec3(0.0f, -10.0f, 0.0f);
        EXPECT_EQ(rowsAdded(*joint), c.rows);
        if (c.rows == 1) {
            TSolver& solver = world().solver;
            // The solver is run directly rather than through a world step, so its time step is set
            // here.
            solver.dt = game.game.step();
            ASSERT_TRUE(solver.solve(nullptr));
            // Starts at -1 so that an impulse never written fails the lower bound.
            float impulse = -1.0f;
            solver.constraintImpulse(1, impulse);  // the row after the first probe
            EXPECT_LE(impulse, c.impulseAtMost);
            EXPECT_GE(impulse, c.impulseAtLeast);
        }
        delete joint;
        delete anchor;
        delete weight;
    }
}

TEST_F(RopeTest, aTautRopeDampsItsBodiesUnlessTheyBelongToAVehicle)
{
    Vehicle* vehicle = new Vehicle(scene());
    struct DampCase
    {
        const char* name;
        float apart;
        Entity* parent;
        float kept;
    };
    // One step on a taut rope keeps 0.995 of both velocities: 2 becomes 1.99 and 4 becomes 3.98.
    // The vehicle row has the same stretch as the first, so only the parent can account for the
    // difference.
    const DampCase cases[] = {
        {"taut", 1.5f, nullptr, 0.995f},
        {"slack", 0.5f, nullptr, 1.0f},
        {"taut, in a vehicle", 1.5f, vehicle, 1.0f},
    };
    for (const DampCase& c : cases) {
        SCOPED_TRACE(c.name);
        Body* anchor = boxBody(TVec3(0.0f, 10.0f, 0.0f), TVec3(0.1f, 0.1f, 0.1f), false);
        Body* weight = boxBody(TVec3(0.0f, 9.0f, 0.0f), TVec3(0.1f, 0.1f, 0.1f), true);
        if (c.parent)
            weight->setParent(c.parent);
        Joint* joint = ropeBetween(anchor, weight);
        joint->layoutRope(TVec4(1, 1, 1, 1), 0.0f, 1.0f, 0.0f);
        weight->transform.position = TVec3(0.0f, 10.0f - c.apart, 0.0f);
        weight->velocity = TVec3(2.0f, 0.0f, 0.0f);
        weight->angularVelocity = TVec3(0.0f, 4.0f, 0.0f);
        joint->stepRope(true);
        EXPECT_FLOAT_EQ(weight->velocity.x, 2.0f * c.kept);
        EXPECT_FLOAT_EQ(weight->angularVelocity.y, 4.0f * c.kept);
        delete joint;
        delete anchor;
        // The weight parented to the vehicle outlives its case. That case is last in the table, so
        // the leftover body meets no other rope.
        if (!c.parent)
            delete weight;
    }
}

TEST_F(RopeTest, aWeakRopeSnapsUnderItsLoadAndAStrongOneHolds)
{
    // Both ropes rest at 9.9 - 8.2 = 1.7 m and may stretch by 0.2, so they let go past 1.7 × 1.2 =
    // 2.04 m. The weak one cannot pull hard enough to stay below that; -1 lifts the limit on the
    // pull.
    for (const float strength : {0.02f, -1.0f}) {
        SCOPED_TRACE(strength);
        Body* anchor = boxBody(TVec3(0.0f, 10.0f, 0.0f), TVec3(0.2f, 0.1f, 0.2f), false);
        Body* weight = boxBody(TVec3(0.0f, 8.0f, 0.0f), TVec3(0.2f, 0.2f, 0.2f), true);
        Joint* joint = new Joint(scene());
        joint->initRope(TVec3(0.0f, 9.9f, 0.0f), TVec3(0.0f, 8.2f, 0.0f), 0.05f, TVec4(1, 1, 1, 1), 0.0f, strength,
                        0.2f);
        ASSERT_TRUE(joint->rope->attached);
        game.soundManager.builtIn().ropeBreakBank.lastVolume = 0.0f;
        weight->velocity = TVec3(0.0f, -1.0f, 0.0f);
        step(180);
        if (strength > 0.0f) {
            EXPECT_EQ(joint->shapeB, nullptr);
            EXPECT_FALSE(joint->rope->attached);
            EXPECT_EQ(breakVolume(), 1.0f);
            // At the 2.04 m limit the weight's centre would be near 9.9 - 2.04 - 0.2 = 7.66, so a
            // height below 6 cannot be reached while still hanging.
            EXPECT_LT(weight->transform.position.y, 6.0f);  // falling free
        } else {
            EXPECT_EQ(joint->shapeB, shapeOf(weight));
            EXPECT_EQ(breakVolume(), 0.0f);
            // The holding rope must stay within 1.87 m end to end, well short of the 2.04 m at
            // which it would let go.
            EXPECT_LT(distance(joint->rope->points[0], joint->rope->points[joint->rope->pointCount - 1]),
                      1.7f * 1.1f);
        }
        delete joint;
        delete anchor;
        delete weight;
    }
}

TEST_F(RopeTest, theRibbonHasOneQuadPerSegment)
{
    Joint* joint = hangRope(TVec3(0.0f, 10.0f, 0.0f), TVec3(4.0f, 10.0f, 0.0f), 0.5f);
    TMesh mesh;
    // The order of these attributes fixes the byte offsets read below: position at 0, old position
    // at 12, normal at 24, material at 36 and colour at 40. Changing the format means changing
    // those offsets too.
    mesh.format.add("aPosition", TVertexType::Float, 3);
    mesh.format.add("aOldPosition", TVertexType::Float, 3);
    mesh.format.add("aNormal", TVertexType::Float, 3);
    mesh.format.add("aMaterial", TVertexType::UnsignedByte, 4);
    mesh.format.add("aColor", TVertexType::UnsignedByte, 4);
    mesh.vertices.init(mesh.format, 0);
    mesh.indices.init(0, 1 << 20);
    const TVec3 eye(2.0f, 10.0f, 10.0f);
    joint->buildRopeMesh(eye, mesh);

    const int n = joint->rope->pointCount;
    // Quads do not share vertices: 11 points make 10 segments, so 40 vertices and 60 indices.
    ASSERT_EQ(mesh.vertices.getCount(), 4 * (n - 1));
    ASSERT_EQ(mesh.indices.getCount(), 6 * (n - 1));
    const int stride = mesh.vertices.getStride();
    auto position = [&](int v) {
        TVec3 p;
        std::memcpy(&p, mesh.vertices.getData() + v * stride, sizeof(p));
        return p;
    };
    auto normal = [&](int v) {
        TVec3 p;
        std::memcpy(&p, mesh.vertices.getData() + v * stride + 24, sizeof(p));
        return p;
    };
    for (int s = 0; s < n - 1; s++) {
        // Each segment's paired vertices lie 0.06 apart, across the view, around the rope's points.
        EXPECT_NEAR(distance(position(4 * s), position(4 * s + 1)), 0.06f, 2e-3f) << s;
        EXPECT_NEAR(distance(position(4 * s + 2), position(4 * s + 3)), 0.06f, 2e-3f) << s;
        // The midpoint of a quad's first pair is the rope point where its segment starts, so the
        // ribbon is centred on the rope.
        EXPECT_NEAR(distance((position(4 * s) + position(4 * s + 1)) * 0.5f, joint->rope->points[s]), 0.0f, 1e-4f);
        for (int v = 0; v < 4; v++)
            EXPECT_NEAR(length(normal(4 * s + v)), 1.0f, 1e-4f);
    }
    uint32_t colour = 0;
    std::memcpy(&colour, mesh.vertices.getData() + 40, 4);
    EXPECT_EQ(colour, TColor(1.0f, 0.5f, 0.25f, 1.0f).toPacked());
    // The final triangle ends on the first vertex of its own quad: with 11 points, index 59 holds
    // 36.
    EXPECT_EQ(mesh.indices.getIndices()[6 * (n - 1) - 1], uint32_t(4 * (n - 1) - 4));

    // A rope whose ends found nothing has no points: it draws nothing, and so does any other kind.
    Joint* loose = new Joint(scene());
    loose->initRope(TVec3(50.0f, 0.0f, 0.0f), TVec3(52.0f, 0.0f, 0.0f), 0.2f, TVec4(1, 1, 1, 1), 0.0f, 0.0f, 0.0f);
    EXPECT_EQ(loose->rope->pointCount, 0);
    loose->buildRopeMesh(eye, mesh);
    // The rope record still has its points, so only the changed kind can stop the drawing.
    joint->kind = JointBall;
    joint->buildRopeMesh(eye, mesh);
    // Both calls got the already filled mesh, so the unchanged count shows that they neither added
    // to it nor cleared it.
    EXPECT_EQ(mesh.vertices.getCount(), 4 * (n - 1));
}
