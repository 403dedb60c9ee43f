// tests/physics/ContactManifoldTest.cpp
#include "ConvexTestShapes.h"

#include "collision/ContactManifold.h"
#include "collision/ConvexManifoldQuery.h"
#include "collision/ConvexSimplexCache.h"

using namespace convextest;

namespace
{
ConvexManifoldQuery manifoldQuery(const ConvexShapeDesc& a, const ConvexShapeDesc& b, const ConvexTransformDesc& bInA,
                                  float margin)
{
    ConvexManifoldQuery q;
    q.a = &a;
    q.b = &b;
    q.bInA = bInA;
    q.margin = margin;
    q.maxPoints = 4;
    q.pointTolerance = margin;
    return q;
}
} // namespace

using ContactManifoldUpdate = ContextTest;

// A small box resting flat on a large one: the main query and the four tilts find the contact face's
// corners, each pair along the normal at the real separation.
TEST_F(ContactManifoldUpdate, boxRestingOnABoxGetsFourPairsOnTheContactFace)
{
    const ConvexShapeDesc ground = box(5, 0.5f, 5), crate = box(0.5f, 0.5f, 0.5f);
    const ConvexTransformDesc pose = at({0.2f, 0.99f, -0.1f});
    ContactManifold manifold;
    context->updateManifold(manifold, manifoldQuery(ground, crate, pose, 0.04f));
    ASSERT_EQ(manifold.count, 4);
    EXPECT_NEAR(manifold.normal.y, 1.0f, 1e-4f);
    EXPECT_NEAR(manifold.normalB.y, 1.0f, 1e-4f);
    float spreadX = 0.0f, spreadZ = 0.0f;
    for (int i = 0; i < manifold.count; ++i) {
        SCOPED_TRACE(i);
        EXPECT_NEAR(manifold.pointsA[i].y, 0.5f, 1e-3f);
        EXPECT_NEAR(manifold.pointsB[i].y, -0.5f, 1e-3f);
        const TVec3 onB = pose.apply(manifold.pointsB[i]);
        EXPECT_NEAR(onB.x, manifold.pointsA[i].x, 1e-3f);
        EXPECT_NEAR(onB.z, manifold.pointsA[i].z, 1e-3f);
        EXPECT_LE(std::fabs(manifold.pointsA[i].x - 0.2f), 0.5f + 1e-3f);
        EXPECT_LE(std::fabs(manifold.pointsA[i].z + 0.1f), 0.5f + 1e-3f);
        spreadX = std::max(spreadX, std::fabs(manifold.pointsA[i].x - 0.2f));
        spreadZ = std::max(spreadZ, std::fabs(manifold.pointsA[i].z + 0.1f));
        for (int j = 0; j < i; ++j)
            EXPECT_GE(distance(manifold.pointsA[i], manifold.pointsA[j]), 0.04f);
    }
    // The pairs cover the face rather than bunching at one point.
    EXPECT_GT(spreadX, 0.4f);
    EXPECT_GT(spreadZ, 0.4f);
}

TEST_F(ContactManifoldUpdate, touchingSpheresGetOnePairAndFarPairsNone)
{
    const ConvexShapeDesc ball = sphere(0.5f);
    ContactManifold manifold;
    context->updateManifold(manifold, manifoldQuery(ball, ball, at({0.99f, 0, 0}), 0.04f));
    ASSERT_EQ(manifold.count, 1);
    EXPECT_NEAR(manifold.pointsA[0].x, 0.5f, 1e-4f);
    EXPECT_NEAR(manifold.pointsB[0].x, -0.5f, 1e-4f);

    ContactManifold far;
    context->updateManifold(far, manifoldQuery(ball, ball, at({1.1f, 0, 0}), 0.04f));
    EXPECT_EQ(far.count, 0);
    manifold.count = 3; // a stale manifold empties as well
    context->updateManifold(manifold, manifoldQuery(ball, ball, at({1.1f, 0, 0}), 0.04f));
    EXPECT_EQ(manifold.count, 0);
}

// A manifold kept across steps while B slides: small moves keep the stored pairs and merge the new one,
// a sideways drift beyond twice the tolerance rebuilds it, a pair lifted clear of A is dropped.
TEST_F(ContactManifoldUpdate, storedPairsPersistOverASlidingContact)
{
    const ConvexShapeDesc ground = box(5, 0.5f, 5), crate = box(0.5f, 0.5f, 0.5f);
    ConvexSimplexCache cache;
    ContactManifold manifold;
    ConvexManifoldQuery q = manifoldQuery(ground, crate, at({0, 0.99f, 0}), 0.04f);
    q.cache = &cache;
    context->updateManifold(manifold, q);
    ASSERT_EQ(manifold.count, 4);
    const ContactManifold before = manifold;

    // Slide 0.05 (under 2 x 0.04): every stored pair survives; the main pair replaces its nearest.
    q.bInA = at({0.05f, 0.99f, 0});
    context->updateManifold(manifold, q);
    ASSERT_EQ(manifold.count, 4);
    int kept = 0;
    for (int i = 0; i < 4; ++i)
        kept += manifold.pointsA[i].x == before.pointsA[i].x && manifold.pointsA[i].z == before.pointsA[i].z;
    EXPECT_GE(kept, 3);

    // Slide 0.15 in all from the stored pairs: the drift empties it, and it is rebuilt under B (tilts
    // whose pairs fall within the tolerance of a stored one add nothing, so it may hold fewer than four).
    q.bInA = at({0.15f, 0.99f, 0});
    context->updateManifold(manifold, q);
    ASSERT_GE(manifold.count, 3);
    for (int i = 0; i < manifold.count; ++i) {
        EXPECT_NEAR(q.bInA.apply(manifold.pointsB[i]).x, manifold.pointsA[i].x, 1e-3f);
        EXPECT_LE(std::fabs(manifold.pointsA[i].x - 0.15f), 0.5f + 1e-3f);
    }

}

// Stored pairs handed in directly: a pair lifted clear of A is dropped, a pair slid sideways empties the
// manifold (which is then rebuilt); every pair that comes back lies along the normal.
TEST_F(ContactManifoldUpdate, storedPairsAreCheckedAgainstThePose)
{
    const ConvexShapeDesc ground = box(5, 0.5f, 5), crate = box(0.5f, 0.5f, 0.5f);
    const ConvexTransformDesc pose = at({0, 0.99f, 0});
    const ConvexManifoldQuery q = manifoldQuery(ground, crate, pose, 0.04f);
    auto storedPair = [&](ContactManifold& m, const TVec3& onA, const TVec3& lift) {
        m.pointsA[m.count] = onA;
        m.pointsB[m.count] = pose.inverseApply(onA + lift);
        ++m.count;
    };
    auto expectAlongNormal = [&](const ContactManifold& m) {
        for (int i = 0; i < m.count; ++i) {
            const TVec3 gap = pose.apply(m.pointsB[i]) - m.pointsA[i];
            EXPECT_NEAR(gap.x, 0.0f, 1e-3f);
            EXPECT_NEAR(gap.z, 0.0f, 1e-3f);
            EXPECT_LE(gap.y, 0.08f);
        }
    };
    struct Case
    {
        const char* name;
        TVec3 lift; // of the second stored pair's B point
        int minCount, maxCount;
    };
    const Case cases[] = {
        {"both pairs still touch: the main pair merges", {0, -0.01f, 0}, 2, 3},
        {"second pair lifted 0.1: dropped", {0, 0.1f, 0}, 1, 2},
        {"second pair slid 0.1 sideways: emptied and rebuilt", {0.1f, -0.01f, 0}, 4, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ContactManifold m;
        m.normal = g_axisY;
        storedPair(m, {-0.45f, 0.5f, -0.45f}, {0, -0.01f, 0});
        storedPair(m, {0.45f, 0.5f, 0.45f}, c.lift);
        context->updateManifold(m, q);
        EXPECT_GE(m.count, c.minCount);
        EXPECT_LE(m.count, c.maxCount);
        expectAlongNormal(m);
    }
}

TEST_F(ContactManifoldUpdate, tiltedBoxGetsItsTouchingEdge)
{
    // A crate tipped 0.3 rad about z rests on its bottom edge at x = -0.5: every pair lies on that edge.
    const ConvexShapeDesc ground = box(5, 0.5f, 5), crate = box(0.5f, 0.5f, 0.5f);
    const TQuat tip = turn(g_axisZ, 0.3f);
    TVec3 corner;
    tip.rotate(corner, TVec3(-0.5f, -0.5f, 0));
    const ConvexTransformDesc pose = at(TVec3(0, 0.5f - corner.y + 0.01f, 0), tip);
    ContactManifold manifold;
    context->updateManifold(manifold, manifoldQuery(ground, crate, pose, 0.04f));
    ASSERT_GE(manifold.count, 2);
    // The tilts turn B about its own origin, which moves the touching edge sideways by up to
    // 0.05 rad x its distance from that origin (about 0.035 here).
    float lowZ = INFINITY, highZ = -INFINITY;
    for (int i = 0; i < manifold.count; ++i) {
        SCOPED_TRACE(i);
        EXPECT_NEAR(manifold.pointsA[i].x, corner.x, 0.04f);
        EXPECT_NEAR(manifold.pointsA[i].y, 0.5f, 1e-3f);
        EXPECT_NEAR(manifold.pointsB[i].x, -0.5f, 0.04f);
        EXPECT_NEAR(manifold.pointsB[i].y, -0.5f, 0.04f);
        lowZ = std::min(lowZ, manifold.pointsA[i].z);
        highZ = std::max(highZ, manifold.pointsA[i].z);
    }
    EXPECT_GT(highZ - lowZ, 0.4f); // spread along the edge
}
