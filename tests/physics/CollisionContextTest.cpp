// tests/physics/CollisionContextTest.cpp
#include "ConvexTestShapes.h"

#include "collision/ConvexSimplexCache.h"

#include <cfloat>
#include <cstdlib>

using namespace convextest;

namespace
{
// Runs convex distance and overlap queries and compares them with answers obtained independently:
// closed-form numbers, a brute-force direction search and a separating-axis test for boxes. Most
// tests build two shape descriptors, give B's pose in A's frame, run the query, then read the
// result flags before trusting any number. The remaining tests cover the margin, iteration limit
// and simplex cache, as well as degenerate, very round and very small shapes. Iteration limits are
// set on the context itself, so they hold for later queries in the same test until changed again.
constexpr int separatedFlags =
    ConvexResultFlags::separated | ConvexResultFlags::distanceValid | ConvexResultFlags::normalValid |
    ConvexResultFlags::pointsValid;
// Differs from separatedFlags only in the state bit. Neither set contains inexact, so a comparison
// has to mask that bit when an approximate ending is acceptable.
constexpr int overlapFlags = ConvexResultFlags::overlapping | ConvexResultFlags::distanceValid |
                             ConvexResultFlags::normalValid | ConvexResultFlags::pointsValid;

// The tolerance applies per component, so the whole vector may be off by up to about 1.7 times as
// much.
void expectNear(const TVec3& actual, const TVec3& expected, float tolerance)
{
    EXPECT_NEAR(actual.x, expected.x, tolerance);
    EXPECT_NEAR(actual.y, expected.y, tolerance);
    EXPECT_NEAR(actual.z, expected.z, tolerance);
}

bool isFinite(const ConvexQueryResult& r)
{
    // Holds every float of the result. The flags are not consulted, so a result without an answer
    // must carry finite numbers too.
    const float values[] = {r.distance, r.normal.x, r.normal.y, r.normal.z, r.pointA.x, r.pointA.y,
                            r.pointA.z, r.pointB.x, r.pointB.y, r.pointB.z};
    for (float v : values) {
        if (!std::isfinite(v))
            return false;
    }
    return true;
}

// Counts live blocks rather than calls: allocation raises it and freeing lowers it. It is a global
// because the two callbacks receive only a size or a pointer and have nowhere else to keep state.
int allocations = 0;
void* countingAllocate(std::size_t size)
{
    ++allocations;
    return std::malloc(size);
}
void countingFree(void* memory)
{
    --allocations;
    std::free(memory);
}
} // namespace

TEST(CollisionContext, createUsesItsCallbacksAndStartsWithTheDefaultLimits)
{
    CollisionContext* context = CollisionContext::create(&countingAllocate, &countingFree);
    ASSERT_NE(context, nullptr);
    // The whole context must come from one block. A second allocation through the callback would
    // make this 2.
    EXPECT_EQ(allocations, 1);
    EXPECT_EQ(context->maxIterations(), 32);
    EXPECT_FLOAT_EQ(context->tolerance(), 1e-4f);
    CollisionContext::destroy(context);
    // Zero shows that destroy handed the block back through the free callback given to create; any
    // other route would leave the count at 1.
    EXPECT_EQ(allocations, 0);
}

using CollisionContextDistance = ContextTest;

// Pairs with a closed-form answer: distance (negative when overlapping), normal from A to B, and the
// witness points (pointB in B's own frame).
TEST_F(CollisionContextDistance, analyticPairs)
{
    // The point descriptor is never initialised further: in its default state it behaves as a
    // single point at its own origin.
    ConvexShapeDesc capsuleY, cylinderY, coneY, point;
    // The arguments are axis (1 is y), radius and half length of the core segment. The capsule
    // therefore reaches 1.0 + 0.5 = 1.5 from its centre, which is the -1.5 in the slab case.
    capsuleY.initCapsule(1, 0.5f, 1.0f);
    cylinderY.initCylinder(1, 1.0f, 0.5f);
    // The cone's origin lies at the centre of its base, not at mid-height: the base is at y = 0
    // and the apex at y = 2, as the two cone cases expect.
    coneY.initCone(1, 1.0f, 2.0f);
    const float cubeCorners[8][6] = {{-1, -1, -1}, {1, -1, -1}, {-1, 1, -1}, {1, 1, -1},
                                     {-1, -1, 1},  {1, -1, 1},  {-1, 1, 1},  {1, 1, 1}};
    ConvexShapeDesc cubeHull;
    // The stride of 24 bytes equals one row of six floats. Only the first three are the position,
    // so the row width and the stride must change together.
    cubeHull.initHull(8, 24, cubeCorners);
    const ConvexShapeDesc unitSphere = sphere(1.0f), unitBox = box(1, 1, 1), slab = box(2, 0.5f, 2);
    const TQuat quarterY = turn(g_axisY, 0.7853982f);
    // A box with half extents of 1 turned 45 degrees about y reaches 1.4142 along x. At x = 4 the
    // gap is 4 - 1.4142 - 1 = 3 - root2.
    const float root2 = 1.4142136f;

    struct Case
    {
        const char* name;
        // Shapes are held by address, and the face-contact test below compares these addresses, so
        // a new flat-faced shape A has to be added there as well.
        const ConvexShapeDesc* a;
        const ConvexShapeDesc* b;
        ConvexTransformDesc bInA;
        int flags;
        float distance;
        TVec3 normal;
        TVec3 pointA, pointB;
    };
    // In the diagonal case the centres are sqrt(0.81 + 1.44) = 1.5 apart, so two unit radii give
    // 1.5 - 2 = -0.5 and the normal is (0.9, 1.2) / 1.5 = (0.6, 0.8). The lying capsule has its
    // underside at 0.8 - 0.5 = 0.3, which is 0.2 below the slab's top at 0.5.
    const Case cases[] = {
        {"unit spheres 3 m apart", &unitSphere, &unitSphere, at({3, 0, 0}), separatedFlags, 1.0f, {1, 0, 0},
         {1, 0, 0}, {-1, 0, 0}},
        {"spheres overlapping 0.5 on a diagonal", &unitSphere, &unitSphere, at({0.9f, 1.2f, 0}), overlapFlags, -0.5f,
         {0.6f, 0.8f, 0}, {0.6f, 0.8f, 0}, {-0.6f, -0.8f, 0}},
        {"sphere above a box", &unitBox, &unitSphere, at({0, 3, 0}), separatedFlags, 1.0f, {0, 1, 0}, {0, 1, 0},
         {0, -1, 0}},
        {"sphere sunk into a box", &unitBox, &unitSphere, at({0, 1.75f, 0}), overlapFlags, -0.25f, {0, 1, 0},
         {0, 1, 0}, {0, -1, 0}},
        {"boxes 2 m apart", &unitBox, &unitBox, at({0, 0, -4}), separatedFlags, 2.0f, {0, 0, -1}, {0, 0, -1},
         {0, 0, 1}},
        {"boxes overlapping 0.1 along x", &unitBox, &unitBox, at({1.9f, 0, 0}), overlapFlags, -0.1f, {1, 0, 0},
         {1, 0, 0}, {-1, 0, 0}},
        {"box turned 45 degrees, corner towards A", &unitBox, &unitBox, at({4, 0, 0}, quarterY), separatedFlags,
         3.0f - root2, {1, 0, 0}, {1, 0, 0}, {0, 0, 0}},
        {"capsule standing on a slab", &slab, &capsuleY, at({0.3f, 2.25f, 0}), separatedFlags, 0.25f, {0, 1, 0},
         {0.3f, 0.5f, 0}, {0, -1.5f, 0}},
        {"capsule lying in a slab", &slab, &capsuleY, at({0, 0.8f, 0}, turn(g_axisZ, 1.5707964f)), overlapFlags,
         -0.2f, {0, 1, 0}, {0, 0.5f, 0}, {0, 0, 0}},
        {"crossed capsules", &capsuleY, &capsuleY, at({0, 0, 0.8f}, turn(g_axisZ, 1.5707964f)), overlapFlags, -0.2f,
         {0, 0, 1}, {0, 0, 0.5f}, {0, 0, -0.5f}},
        {"point beside a cylinder's rim", &cylinderY, &point, at({3, 0.2f, 0}), separatedFlags, 2.0f, {1, 0, 0},
         {1, 0.2f, 0}, {0, 0, 0}},
        {"point above a cone's apex", &coneY, &point, at({0, 3, 0}), separatedFlags, 1.0f, {0, 1, 0}, {0, 2, 0},
         {0, 0, 0}},
        {"point below a cone's base", &coneY, &point, at({0.5f, -0.5f, 0}), separatedFlags, 0.5f, {0, -1, 0},
         {0.5f, 0, 0}, {0, 0, 0}},
        {"cube hull against a turned copy", &cubeHull, &cubeHull, at({0, 5, 0}, quarterY), separatedFlags, 3.0f,
         {0, 1, 0}, {0, 1, 0}, {0, -1, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ConvexQueryResult r;
        context->distance(pair(*c.a, *c.b, c.bInA), r);
        // The inexact bit may be set or clear; all the other bits must match exactly.
        EXPECT_EQ(r.flags & ~ConvexResultFlags::inexact, c.flags);
        EXPECT_NEAR(r.distance, c.distance, 2e-3f);
        expectNear(r.normal, c.normal, 2e-3f);
        // Face contacts have a whole face of valid witness points: check the normal components there.
        const bool faceContact = c.a == &unitBox || c.a == &slab || c.a == &cubeHull;
        if (faceContact) {
            // Sliding along the face leaves this component unchanged, so any valid witness passes.
            // The table's pointB is not compared for these cases.
            EXPECT_NEAR(dot(r.pointA, c.normal), dot(c.pointA, c.normal), 2e-3f);
            // Point B is first moved into A's frame. The length between the points is positive
            // even for overlaps, hence the absolute value: boxes at -0.1 have witnesses 0.1 apart.
            EXPECT_NEAR(distance(c.bInA.apply(r.pointB), r.pointA), std::fabs(c.distance), 2e-3f);
        } else {
            expectNear(r.pointA, c.pointA, 2e-3f);
            expectNear(r.pointB, c.pointB, 2e-3f);
        }
    }
}

TEST_F(CollisionContextDistance, marginEndsTheSearchEarly)
{
    const ConvexShapeDesc a = box(1, 1, 1);
    ConvexPairQuery q = pair(a, a, at({4, 0, 0}), ConvexQueryFlags::wantPoints | ConvexQueryFlags::useMargin);
    q.margin = 0.5f;
    ConvexQueryResult r;
    context->distance(q, r);
    // The gap is 4 - 1 - 1 = 2, beyond the margin of 0.5. The distance then holds the margin
    // itself as a lower bound, and neither distanceValid nor pointsValid is set although points
    // were requested.
    EXPECT_EQ(r.flags, ConvexResultFlags::beyondMargin);
    EXPECT_FLOAT_EQ(r.distance, 0.5f);

    // Within the margin the full answer comes back; spheres keep their radius inside the margin too.
    const ConvexShapeDesc ball = sphere(0.5f);
    q = pair(ball, ball, at({1.4f, 0, 0}), ConvexQueryFlags::useMargin);
    // The query was rebuilt by the assignment above, so its margin has to be set again.
    q.margin = 0.5f;
    context->distance(q, r);
    EXPECT_EQ(r.flags, ConvexResultFlags::separated | ConvexResultFlags::distanceValid | ConvexResultFlags::normalValid);
    // The centres are 1.4 apart but the surfaces only 0.4. Comparing the margin with the centre
    // distance would wrongly reject this pair; at 1.6 the surface gap of 0.6 really is beyond it.
    EXPECT_NEAR(r.distance, 0.4f, 1e-4f);
    q.bInA = at({1.6f, 0, 0});
    context->distance(q, r);
    EXPECT_EQ(r.flags, ConvexResultFlags::beyondMargin);
    EXPECT_FLOAT_EQ(r.distance, 0.5f);
}

TEST_F(CollisionContextDistance, overlapWithoutPenetrationReportsOnlyTheOverlap)
{
    const ConvexShapeDesc a = box(1, 1, 1);
    ConvexQueryResult r;
    context->distance(pair(a, a, at({1.5f, 0.2f, 0}), ConvexQueryFlags::wantPoints), r);
    // The overlap along x is 0.5, yet without a request for penetration the query reports one bit
    // and claims no distance, normal or points.
    EXPECT_EQ(r.flags, ConvexResultFlags::overlapping);
}

TEST_F(CollisionContextDistance, iterationLimitStillAnswersMarkedInexact)
{
    HullPoints hullA, hullB;
    std::mt19937 random(7);
    // Both hulls draw from the same generator, so swapping these two lines or drawing in between
    // changes the shapes being tested.
    hullA = randomHull(random, 48, 1.0f);
    hullB = randomHull(random, 48, 1.0f);
    const ConvexShapeDesc a = hullA.desc(), b = hullB.desc();
    context->setMaxIterations(1);
    ConvexQueryResult r;
    context->distance(pair(a, b, at({3, 1, 0.5f}, turn({1, 2, 3}, 0.7f))), r);
    EXPECT_TRUE(r.flags & ConvexResultFlags::inexact);
    EXPECT_TRUE(r.flags & ConvexResultFlags::distanceValid);
    EXPECT_TRUE(isFinite(r));
    context->setMaxIterations(0);
    context->distance(pair(a, b, at({3, 1, 0.5f})), r);
    // With no iterations there is no estimate to offer, so inexact stands alone. One iteration
    // above already yields a usable distance next to the same bit.
    EXPECT_EQ(r.flags, ConvexResultFlags::inexact);
}

// The cache holds the final simplex: the next query on a slightly moved pair starts there and converges
// within a single step where a cold start cannot.
TEST_F(CollisionContextDistance, cachedSimplexGivesTheSameAnswerInFewerSteps)
{
    std::mt19937 random(11);
    const HullPoints hullA = randomHull(random, 64, 1.0f), hullB = randomHull(random, 64, 1.0f);
    const ConvexShapeDesc a = hullA.desc(), b = hullB.desc();
    const TQuat rotation = turn({0.3f, 1, 0.2f}, 0.4f);
    ConvexSimplexCache cache;
    ConvexPairQuery q = pair(a, b, at({2.5f, 0.4f, 0.3f}, rotation), ConvexQueryFlags::storeCache);
    // The query only points at the cache, so the cache must outlive every query that uses it.
    q.cache = &cache;
    ConvexQueryResult first;
    context->distance(q, first);
    ASSERT_EQ(first.flags, ConvexResultFlags::separated | ConvexResultFlags::distanceValid |
                               ConvexResultFlags::normalValid);
    EXPECT_GT(cache.count, 0);

    // Both of the next queries get a single iteration and the same pose as the first, leaving the
    // starting simplex as their only difference.
    context->setMaxIterations(1);
    ConvexQueryResult cold, warm;
    // The cache pointer stays set, but without the useCache bit the query starts cold. It also
    // lacks storeCache, so the simplex kept from the first query is still there for the warm one.
    q.flags = 0;
    context->distance(q, cold);
    q.flags = ConvexQueryFlags::useCache;
    context->distance(q, warm);
    EXPECT_TRUE(cold.flags & ConvexResultFlags::inexact);
    EXPECT_FALSE(warm.flags & ConvexResultFlags::inexact);
    EXPECT_NEAR(warm.distance, first.distance, 1e-3f);

    // A cache whose simplex encloses the origin answers "overlapping" at once.
    q.bInA = at({0.1f, 0, 0});
    q.flags = ConvexQueryFlags::storeCache;
    // The limit of 1 is still in force from above; the search needs room again to build an
    // enclosing simplex.
    context->setMaxIterations(32);
    int overlap = 0;
    context->intersects(q, overlap);
    ASSERT_EQ(overlap, ConvexResultFlags::overlapping);
    // Enclosing a point in space takes a tetrahedron, so a cache with fewer than four vertices
    // could not prove overlap by itself.
    ASSERT_EQ(cache.count, 4);
    // With no iterations allowed, only the cached simplex can decide the answer.
    context->setMaxIterations(0);
    q.flags = ConvexQueryFlags::useCache;
    context->intersects(q, overlap);
    EXPECT_EQ(overlap, ConvexResultFlags::overlapping);
}

TEST_F(CollisionContextDistance, intersectsTellsOverlapFromSeparation)
{
    const float cloud[4][6] = {{0, 0, 0}, {2, 0, 0}, {0, 2, 0}, {0, 0, 2}};
    ConvexShapeDesc tetrahedron, point;
    tetrahedron.initHull(4, 24, cloud);
    struct Case
    {
        const char* name;
        TVec3 where;
        int expected;
    };
    // The tetrahedron is the region with non-negative coordinates whose sum is at most 2. The
    // first point sums to 0.9 and is inside; the second sums to 3.3 and is outside, although it
    // lies within the bounding box. The expected values are raw numbers, so they pin the returned
    // values and not just the flag names.
    const Case cases[] = {
        {"point inside the cloud", {0.3f, 0.3f, 0.3f}, 32},
        {"point outside the cloud", {1.5f, 1.5f, 0.3f}, 16},
        {"point far away", {-50, 3, 0}, 16},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        int result = 0;
        context->intersects(pair(tetrahedron, point, at(c.where)), result);
        EXPECT_EQ(result, c.expected);
    }
}

// Degenerate input never hangs and never hands out NaN: each case either answers with finite numbers or
// says it has no answer (inexact alone).
TEST_F(CollisionContextDistance, degenerateInputGivesFiniteAnswersOrNone)
{
    const float one[1][6] = {{0.5f, 0.25f, 0}};
    const float flat[4][6] = {{-1, 0, -1}, {1, 0, -1}, {1, 0, 1}, {-1, 0, 1}};
    ConvexShapeDesc onePoint, empty, square, strangeKind, thin;
    onePoint.initHull(1, 24, one);
    empty.initHull(0, 24, nullptr);
    square.initHull(4, 24, flat);
    // The value is outside the kinds used elsewhere here; such a shape is expected to act as a
    // point at its origin.
    strangeKind.kind = ConvexShapeKind(17);
    thin.initCylinder(2, 1e-6f, 3.0f);
    const ConvexShapeDesc unitBox = box(1, 1, 1), zeroBox = box(0, 0, 0), ball = sphere(1.0f);
    ConvexTransformDesc nanPose = at({1, 0, 0}, turn({0, 1, 0}, 0.3f));
    nanPose.m[5] = NAN;
    ConvexTransformDesc infinite = at({INFINITY, 0, 0});
    struct Case
    {
        const char* name;
        const ConvexShapeDesc* a;
        const ConvexShapeDesc* b;
        ConvexTransformDesc bInA;
        // False demands inexact alone. True still permits that outcome but checks any answer that
        // is given.
        bool answered;
        float distance; // checked when answered and not NaN
    };
    // Depth is the shortest move that separates the pair: coincident unit boxes need 1 + 1 = 2,
    // and a point at x = 0.5 needs 0.5 to reach the face at 1. For the one-point cloud, the pose
    // and the point's own offset add up to 2 + 0.5 - 1 = 1.5.
    const Case cases[] = {
        {"coincident boxes", &unitBox, &unitBox, at({0, 0, 0}), true, -2.0f},
        {"coincident spheres", &ball, &ball, at({0, 0, 0}), true, -2.0f},
        {"sphere centred in a box", &unitBox, &ball, at({0, 0, 0}), true, -2.0f},
        {"zero boxes apart", &zeroBox, &zeroBox, at({0, 3, 0}), true, 3.0f},
        {"zero boxes coincident", &zeroBox, &zeroBox, at({0, 0, 0}), true, 0.0f},
        {"zero box inside a box", &unitBox, &zeroBox, at({0.5f, 0, 0}), true, -0.5f},
        {"one-point cloud", &unitBox, &onePoint, at({2, 0, 0}), true, 1.5f},
        {"empty cloud supports as the origin", &unitBox, &empty, at({3, 0, 0}), true, 2.0f},
        {"unknown kind is a point", &strangeKind, &unitBox, at({0, -4, 0}), true, 3.0f},
        {"flat square above a box", &unitBox, &square, at({0, 1.5f, 0}), true, 0.5f},
        {"flat square through a box", &unitBox, &square, at({0, 0.75f, 0}), true, NAN},
        {"needle beside a box", &unitBox, &thin, at({1.5f, 0, 0}), true, 0.5f},
        {"needle through a box", &unitBox, &thin, at({0.25f, 0.25f, 0}), true, NAN},
        {"huge offset", &unitBox, &unitBox, at({1e7f, 0, 0}, turn({1, 1, 0}, 0.3f)), true, NAN},
        {"NaN in the pose", &unitBox, &unitBox, nanPose, false, 0.0f},
        {"infinite translation", &ball, &unitBox, infinite, false, 0.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ConvexQueryResult r;
        context->distance(pair(*c.a, *c.b, c.bInA), r);
        // Runs before the answered check, so even the NaN and infinite poses must leave finite
        // numbers in the result.
        EXPECT_TRUE(isFinite(r));
        if (!c.answered) {
            EXPECT_EQ(r.flags, ConvexResultFlags::inexact);
            continue;
        }
        if (r.flags == ConvexResultFlags::inexact)
            continue; // "no answer" is allowed for the far-off and flat cases
        EXPECT_TRUE(r.flags & (ConvexResultFlags::separated | ConvexResultFlags::overlapping));
        // NaN in the table means that no distance is expected. It has to be filtered with isnan,
        // because a comparison against NaN always fails.
        if (!std::isnan(c.distance) && (r.flags & ConvexResultFlags::distanceValid)) {
            EXPECT_NEAR(r.distance, c.distance, 2e-3f);
        }
    }
}

// A against B equals B against A with the normal reversed, and both agree with a brute-force search of
// separating directions over the support points.
TEST_F(CollisionContextDistance, randomHullPairsAreSymmetricAndMatchBruteForce)
{
    std::mt19937 random(2024);
    std::uniform_real_distribution<float> offset(-1.8f, 1.8f);
    const std::vector<TVec3> directions = sphereDirections(4000);
    int separatedCount = 0, overlappingCount = 0;
    for (int i = 0; i < 150; ++i) {
        SCOPED_TRACE(i);
        // Sizes run from 16 to 64 points. The factor 7 below gives B a different sequence, so the
        // two counts vary against each other: i = 10 gives 26 and 16 + 70 % 49 = 37.
        const HullPoints hullA = randomHull(random, 16 + i % 49, 1.0f);
        const HullPoints hullB = randomHull(random, 16 + (i * 7) % 49, 1.0f);
        const ConvexShapeDesc a = hullA.desc(), b = hullB.desc();
        const TQuat rotation = randomRotation(random);
        const TVec3 position(offset(random), offset(random), offset(random));
        const ConvexTransformDesc bInA = at(position, rotation);
        ConvexQueryResult ab, ba;
        context->distance(pair(a, b, bInA), ab);
        // Inverts the pose: if a = R b + p, then b = R⁻¹ a + R⁻¹(-p). The conjugate equals the
        // inverse only for a unit quaternion. Note that rotate writes into its first argument.
        TQuat inverseRotation = rotation.conjugate();
        TVec3 inversePosition;
        inverseRotation.rotate(inversePosition, -position);
        const ConvexTransformDesc aInB = at(inversePosition, inverseRotation);
        context->distance(pair(b, a, aInB), ba);
        ASSERT_TRUE(ab.flags & ConvexResultFlags::distanceValid);
        ASSERT_TRUE(ba.flags & ConvexResultFlags::distanceValid);
        // The counts feed the coverage check after the loop; a distance of exactly zero counts as
        // separated.
        ab.distance < 0.0f ? ++overlappingCount : ++separatedCount;

        EXPECT_NEAR(ab.distance, ba.distance, 3e-3f);
        // The swapped query reports its normal in B's frame, pointing from B to A. It must be
        // rotated into A's frame and negated before it can be compared; 0.999 allows about 2.6
        // degrees.
        const TVec3 reversed = -bInA.rotate(ba.normal);
        EXPECT_GT(dot(reversed, ab.normal), 0.999f);

        // The reported normal realises the reported distance, and no sampled direction beats it by more
        // than the sampling can explain.
        EXPECT_NEAR(separationAlong(a, b, bInA, ab.normal), ab.distance, 3e-3f);
        // For overlapping hulls the separation is negative along every direction, so starting from
        // zero would hide the true maximum.
        float best = -INFINITY;
        for (const TVec3& d : directions)
            best = std::max(best, separationAlong(a, b, bInA, d));
        // The signed distance is the maximum separation over all directions, so a sample can
        // exceed it only by numeric error. The lower bound is looser because 4000 samples rarely
        // hit the best direction exactly.
        EXPECT_LE(best, ab.distance + 3e-3f);
        EXPECT_GE(best, ab.distance - 0.05f);

        // Witness points lie on their shapes' hulls at the reported distance.
        EXPECT_NEAR(dot(bInA.apply(ab.pointB) - ab.pointA, ab.normal), ab.distance, 3e-3f);
    }
    // Guards the random set itself: without enough pairs of both kinds, one half of the algorithm
    // could go untested while the test passes.
    EXPECT_GT(separatedCount, 20);
    EXPECT_GT(overlappingCount, 20);
}

namespace
{
// Separating-axis test for two boxes (15 axes): true when they overlap.
bool boxesOverlap(const TVec3& ha, const TVec3& hb, const ConvexTransformDesc& bInA)
{
    // B's axes expressed in A's frame, where the whole test takes place.
    TVec3 axesB[3];
    for (int i = 0; i < 3; ++i)
        axesB[i] = bInA.rotate(i == 0 ? g_axisX : i == 1 ? g_axisY : g_axisZ);
    TVec3 axes[15] = {g_axisX, g_axisY, g_axisZ, axesB[0], axesB[1], axesB[2]};
    // The six face normals occupy the first slots; the nine edge cross products then fill the
    // array exactly to 15.
    int n = 6;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            axes[n++] = cross(i == 0 ? g_axisX : i == 1 ? g_axisY : g_axisZ, axesB[j]);
    const TVec3 t = bInA.translation();
    for (const TVec3& axis : axes) {
        // Parallel edges give a cross product near zero, whose direction is only rounding noise
        // and could fake a separation. Skipping it loses nothing, since the face normals cover
        // that arrangement.
        if (lengthSquared(axis) < 1e-8f)
            continue;
        // Half the width of box A projected on the axis. The axes are not normalised, which is
        // harmless because the centre offset and both radii scale by the same length.
        const float ra = ha.x * std::fabs(axis.x) + ha.y * std::fabs(axis.y) + ha.z * std::fabs(axis.z);
        const float rb = hb.x * std::fabs(dot(axesB[0], axis)) + hb.y * std::fabs(dot(axesB[1], axis)) +
                         hb.z * std::fabs(dot(axesB[2], axis));
        // One axis with a gap proves separation. The comparison is strict, so touching boxes count
        // as overlapping.
        if (std::fabs(dot(t, axis)) > ra + rb)
            return false;
    }
    return true;
}
} // namespace

TEST_F(CollisionContextDistance, randomBoxPairsAgreeWithSeparatingAxes)
{
    std::mt19937 random(99);
    std::uniform_real_distribution<float> extent(0.1f, 1.5f);
    std::uniform_real_distribution<float> offset(-3.0f, 3.0f);
    for (int i = 0; i < 1000; ++i) {
        SCOPED_TRACE(i);
        const TVec3 ha(extent(random), extent(random), extent(random));
        const TVec3 hb(extent(random), extent(random), extent(random));
        const ConvexShapeDesc a = box(ha.x, ha.y, ha.z), b = box(hb.x, hb.y, hb.z);
        const ConvexTransformDesc bInA = at(TVec3(offset(random), offset(random), offset(random)),
                                            randomRotation(random));
        ConvexQueryResult r;
        context->distance(pair(a, b, bInA), r);
        ASSERT_TRUE(r.flags & ConvexResultFlags::distanceValid);
        const bool overlap = boxesOverlap(ha, hb, bInA);
        // Within 2 mm of contact, rounding may tip either method to the other side, so the
        // verdicts are compared only outside that band.
        if (std::fabs(r.distance) > 2e-3f) {
            EXPECT_EQ(r.distance < 0.0f, overlap) << r.distance;
        }
        if (r.distance > 0.0f) {
            // Along the normal, the centre offset equals the gap plus both projected radii, so it
            // must be positive for separated boxes. This catches a normal that points from B to A.
            EXPECT_GT(dot(r.normal, bInA.translation()), 0.0f);
        }
        int intersects = 0;
        context->intersects(pair(a, b, bInA), intersects);
        if (std::fabs(r.distance) > 2e-3f) {
            EXPECT_EQ(intersects == ConvexResultFlags::overlapping, overlap);
        }
    }
}

// Deep overlaps of round hulls need more polytope than the fixed store holds: the expansion stops at its
// limit inside the store, says so with inexact, and still measures the depth closely.
TEST_F(CollisionContextDistance, deepOverlapOfRoundHullsStaysInsideThePolytopeStore)
{
    HullPoints ball;
    // The points lie on the unit sphere, making each hull a ball of radius just under 1.
    for (const TVec3& d : sphereDirections(256))
        ball.add(d);
    const ConvexShapeDesc a = ball.desc();
    for (float apart : {0.3f, 1.0f, 1.7f}) {
        SCOPED_TRACE(apart);
        ConvexQueryResult r;
        context->distance(pair(a, a, at(TVec3(0.6f, 0.8f, 0) * apart, turn({1, 1, 1}, 0.5f))), r);
        ASSERT_TRUE(r.flags & ConvexResultFlags::distanceValid);
        EXPECT_TRUE(r.flags & ConvexResultFlags::overlapping);
        // The offset direction has unit length, so apart is the centre distance and two unit balls
        // give apart - 2, for example 0.3 - 2 = -1.7. The tolerance absorbs the flat facets and
        // the early stop. The inexact bit is neither required nor refused here.
        EXPECT_NEAR(r.distance, apart - 2.0f, 0.05f);
        EXPECT_GT(dot(r.normal, TVec3(0.6f, 0.8f, 0)), 0.95f);
    }
}

// Shapes of a few millimetres make polytope faces too small to trust (|n| <= 0.001): the expansion has
// no start, and the depth comes from portal refinement alone, marked inexact.
TEST_F(CollisionContextDistance, tinyOverlapsFallBackToPortalRefinement)
{
    // The difference of two such boxes is a cube with sides of 0.016, so no edge inside it exceeds
    // 0.0277 and the cross product of two edges stays below 0.00077, under the 0.001 limit.
    const ConvexShapeDesc grain = box(0.004f, 0.004f, 0.004f);
    struct Case
    {
        const char* name;
        TVec3 where;
        float distance;
        TVec3 normal;
    };
    // Both half extents add up to 0.008 per axis. The first offset leaves overlaps of 0.002, 0.007
    // and 0.008, so x is the shortest way out; the second leaves 0.001 on y, with B on the
    // negative side.
    const Case cases[] = {
        {"overlapping 2 mm along x", {0.006f, 0.001f, 0}, -0.002f, {1, 0, 0}},
        {"overlapping 1 mm along -y", {0.001f, -0.007f, 0.0005f}, -0.001f, {0, -1, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ConvexQueryResult r;
        context->distance(pair(grain, grain, at(c.where)), r);
        ASSERT_TRUE(r.flags & ConvexResultFlags::distanceValid) << r.flags;
        EXPECT_TRUE(r.flags & ConvexResultFlags::overlapping);
        EXPECT_TRUE(r.flags & ConvexResultFlags::inexact);
        // The tolerance is tighter than elsewhere because the depths are only 1 to 2 mm; the usual
        // 2e-3 would accept a depth of zero.
        EXPECT_NEAR(r.distance, c.distance, 2e-4f);
        EXPECT_GT(dot(r.normal, c.normal), 0.99f);
    }
}
