// tests/physics/ConvexCastTest.cpp
#include "ConvexTestShapes.h"

#include "collision/ConvexCastQuery.h"
#include "collision/ConvexRayQuery.h"
#include "collision/ConvexRayResult.h"

using namespace convextest;

using ConvexRaycast = ContextTest;
using ConvexShapeCast = ContextTest;

// Each case fires one ray and compares the result with an answer worked out by hand. For the
// slanted ray at the box top, 5 m along (0.6, -0.8, 0) from (-3, 6, 0.5) is (-3 + 3, 6 - 4, 0.5) =
// (0, 2, 0.5), on the face at y = 2.
TEST_F(ConvexRaycast, raysAgainstShapes)
{
    const ConvexShapeDesc ball = sphere(1.0f), block = box(1, 2, 3), rod = box(100, 0.1f, 0.1f);
    ConvexShapeDesc capsule;
    capsule.initCapsule(1, 0.5f, 1.0f);
    const int hitFlags = ConvexResultFlags::distanceValid | ConvexResultFlags::normalValid |
                         ConvexResultFlags::pointsValid | ConvexResultFlags::separated;
    const int everything = ConvexQueryFlags::wantPoints | ConvexQueryFlags::wantPenetration;
    struct Case
    {
        const char* name;
        const ConvexShapeDesc* shape;
        // Directions are unit length, or very nearly so for the long rod, so the expected
        // distances read directly as metres.
        TVec3 origin, direction;
        int flags;
        int expectedFlags;
        // Distance, normal and point are compared only when the result has distanceValid; the miss
        // cases leave them zero as fillers. The normal faces back towards the ray's origin, so a
        // ray going along +z expects (0, 0, -1).
        float distance;
        TVec3 normal, point;
    };
    const Case cases[] = {
        {"sphere head on", &ball, {0, 0, -5}, {0, 0, 1}, everything, hitFlags, 4.0f, {0, 0, -1}, {0, 0, -1}},
        {"box side", &block, {-4, 0.5f, 1}, {1, 0, 0}, everything, hitFlags, 3.0f, {-1, 0, 0}, {-1, 0.5f, 1}},
        {"box top at a slant", &block, {-3, 6, 0.5f}, {0.6f, -0.8f, 0}, everything, hitFlags, 5.0f, {0, 1, 0},
         {0, 2, 0.5f}},
        {"capsule cap", &capsule, {0, 4, 0}, {0, -1, 0}, everything, hitFlags, 2.5f, {0, 1, 0}, {0, 1.5f, 0}},
        {"pointing away", &ball, {0, 0, -5}, {0, 0, -1}, everything,
         ConvexResultFlags::noHit | ConvexResultFlags::separated, 0.0f, {}, {}},
        {"passing beside", &ball, {1.5f, 0, -5}, {0, 0, 1}, everything,
         ConvexResultFlags::noHit | ConvexResultFlags::separated, 0.0f, {}, {}},
        // The distance runs back to where the ray entered; no point without wantPenetration.
        {"starting inside, no penetration asked", &ball, {0, 0, 0.5f}, {0, 0, 1}, ConvexQueryFlags::wantPoints,
         ConvexResultFlags::distanceValid | ConvexResultFlags::normalValid | ConvexResultFlags::overlapping, -1.5f,
         {0, 0, -1}, {0, 0, 0}},
        // The entry lies 45 m along the ray, beyond twice the 1 m to the rod's centre: out of reach.
        {"long rod beyond the reach", &rod, {0, 1, 0}, {0.9998f, -0.02f, 0}, everything,
         ConvexResultFlags::noHit | ConvexResultFlags::separated, 0.0f, {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ConvexRayQuery q;
        q.flags = c.flags;
        q.shape = c.shape;
        q.origin = c.origin;
        q.direction = c.direction;
        ConvexRayResult r;
        context->raycast(q, r);
        // The whole flag word is compared, so an extra flag fails the case just as a lacking one
        // does.
        EXPECT_EQ(r.flags, c.expectedFlags);
        // Distance, normal and point each to within the context's tolerance, curved shapes included.
        if (!(r.flags & ConvexResultFlags::distanceValid))
            continue;
        EXPECT_NEAR(r.distance, c.distance, 1e-4f);
        EXPECT_NEAR(r.normal.x, c.normal.x, 1e-4f);
        EXPECT_NEAR(r.normal.y, c.normal.y, 1e-4f);
        EXPECT_NEAR(r.normal.z, c.normal.z, 1e-4f);
        EXPECT_NEAR(r.point.x, c.point.x, 1e-4f);
        EXPECT_NEAR(r.point.y, c.point.y, 1e-4f);
        EXPECT_NEAR(r.point.z, c.point.z, 1e-4f);
    }
}

// The sphere's surface is 4 m from the origin of the ray. A maxDistance of 3 changes nothing while
// q.flags keeps its default, sets beyondMargin once useMargin is on, and a maxDistance of 5 clears
// it again. The same result object serves all three casts, so the last check also needs the flag
// from the second cast to be gone.
TEST_F(ConvexRaycast, maxDistanceCountsOnlyWithUseMargin)
{
    const ConvexShapeDesc ball = sphere(1.0f);
    ConvexRayQuery q;
    q.shape = &ball;
    q.origin = TVec3(0, 0, -5);
    q.direction = TVec3(0, 0, 1);
    q.maxDistance = 3.0f;
    ConvexRayResult r;
    context->raycast(q, r);
    EXPECT_FALSE(r.flags & ConvexResultFlags::beyondMargin);
    EXPECT_NEAR(r.distance, 4.0f, 1e-3f);
    q.flags = ConvexQueryFlags::useMargin;
    context->raycast(q, r);
    EXPECT_TRUE(r.flags & ConvexResultFlags::beyondMargin);
    q.maxDistance = 5.0f;
    context->raycast(q, r);
    EXPECT_FALSE(r.flags & ConvexResultFlags::beyondMargin);
}

// Casts with a closed-form time of impact: the distance A travels along the direction until it touches.
TEST_F(ConvexShapeCast, castsHitAtTheAnalyticTimeOfImpact)
{
    const ConvexShapeDesc ball = sphere(0.5f), block = box(1, 1, 1), ground = box(5, 0.5f, 5);
    ConvexShapeDesc capsule, cone;
    capsule.initCapsule(0, 0.25f, 1.0f);
    cone.initCone(1, 1.0f, 2.0f);
    struct Case
    {
        const char* name;
        const ConvexShapeDesc* a;
        const ConvexShapeDesc* b;
        // B's pose is given in A's frame, and A is the shape that moves. For two unit boxes 5 m
        // apart along x, the gap is 5 - 1 - 1 = 3; the 0.5 offset in y leaves their faces
        // overlapping, so they still meet.
        ConvexTransformDesc bInA;
        TVec3 direction;
        // Negative when the shapes start out overlapping: centres 1.5 m apart with half extents of
        // 1 each give 1.5 - 2 = -0.5. For the turned box, the side met is the line x + y = 5.5 -
        // 1.4142136, so at x = 1 it lies at y = 3.0857864, which is 2.0857864 above A's corner.
        float distance;
        // Points from A towards B, unlike the ray cases, where the normal faces back along the
        // ray.
        TVec3 normal;
    };
    const Case cases[] = {
        // B's top 3 m below the sphere's centre.
        {"sphere down onto a box top", &ball, &ground, at({0, -3.5f, 0}), {0, -1, 0}, 2.5f, {0, -1, 0}},
        {"box along x to a box", &block, &block, at({5, 0.5f, 0}), {1, 0, 0}, 3.0f, {1, 0, 0}},
        // A's top corner (1, 1) meets the turned box's lower left side.
        {"box corner onto a turned box's side", &block, &block, at({1.5f, 4, 0}, turn(g_axisZ, 0.7853982f)),
         {0, 1, 0}, 2.0857864f, {0.7071068f, 0.7071068f, 0}},
        {"capsule sideways onto a cone's apex", &capsule, &cone, at({0, -4, 0}), {0, -1, 0}, 4.0f - 0.25f - 2.0f,
         {0, -1, 0}},
        {"already overlapping", &block, &block, at({1.5f, 0, 0}), {1, 0, 0}, -0.5f, {1, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ConvexCastQuery q;
        q.flags = ConvexQueryFlags::wantPoints | ConvexQueryFlags::wantPenetration;
        q.a = c.a;
        q.b = c.b;
        q.bInA = c.bInA;
        q.direction = c.direction;
        ConvexQueryResult r;
        context->shapeCast(q, r);
        // An assertion here ends the whole test, so the cases after a failing one do not run; the
        // values below would mean nothing without a valid distance.
        ASSERT_TRUE(r.flags & ConvexResultFlags::distanceValid) << r.flags;
        EXPECT_NEAR(r.distance, c.distance, 1e-4f);
        // The dot product falls short of 1 both when the normal leans and when it is shorter than
        // unit length. For a unit normal, 2e-3 allows a lean of about 3.6 degrees.
        EXPECT_NEAR(dot(r.normal, c.normal), 1.0f, 2e-3f);
        EXPECT_EQ((r.flags & ConvexResultFlags::overlapping) != 0, c.distance < 0.0f);
        // Moved by the distance, A's witness point meets B's.
        ASSERT_TRUE(r.flags & ConvexResultFlags::pointsValid);
        // pointA is in A's frame and pointB in B's, so B's point goes through bInA before the two
        // are compared. With a negative distance this moves A backwards, to where the shapes just
        // touch.
        const TVec3 moved = r.pointA + normalize(c.direction) * r.distance;
        EXPECT_NEAR(distance(moved, c.bInA.apply(r.pointB)), 0.0f, 2e-3f);
    }
}

// Casts with no impact to find, or with input that has no answer, must all end as noHit and
// separated with no valid distance. In the passing case the centres stay 3 m apart in y while the
// half extents add up to only 2.
TEST_F(ConvexShapeCast, missesAndUnanswerableCastsReportNoHit)
{
    const ConvexShapeDesc block = box(1, 1, 1);
    ConvexTransformDesc nanPose = at({3, 0, 0});
    // One NaN among the pose values is enough to make the cast unanswerable; it must come back as
    // a miss, not as a distance that is NaN.
    nanPose.m[1] = NAN;
    struct Case
    {
        const char* name;
        ConvexTransformDesc bInA;
        TVec3 direction;
    };
    const Case cases[] = {
        {"moving away", at({3, 0, 0}), {-1, 0, 0}},
        {"passing by", at({3, 3, 0}), {1, 0, 0}},
        {"zero direction", at({3, 0, 0}), {0, 0, 0}},
        {"NaN pose", nanPose, {1, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ConvexCastQuery q;
        q.flags = ConvexQueryFlags::wantPoints;
        q.a = &block;
        q.b = &block;
        q.bInA = c.bInA;
        q.direction = c.direction;
        ConvexQueryResult r;
        context->shapeCast(q, r);
        EXPECT_TRUE(r.flags & ConvexResultFlags::noHit);
        EXPECT_TRUE(r.flags & ConvexResultFlags::separated);
        EXPECT_FALSE(r.flags & ConvexResultFlags::distanceValid);
    }
    // This cast would otherwise hit after 3 - 1 - 1 = 1 m; with no iterations allowed it must
    // report a miss. The fixture creates a context for each test, so the limit does not carry over
    // to others.
    context->setMaxIterations(0);
    ConvexCastQuery q;
    q.a = &block;
    q.b = &block;
    q.bInA = at({3, 0, 0});
    q.direction = TVec3(1, 0, 0);
    ConvexQueryResult r;
    context->shapeCast(q, r);
    EXPECT_EQ(r.flags, ConvexResultFlags::noHit | ConvexResultFlags::separated);
}
