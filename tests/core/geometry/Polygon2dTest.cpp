/*
 * Tests the 2D polygon helpers: the closest point on a segment, containment, signed distance and
 * the pull of a point toward the origin. Small outlines have answers worked out by hand, while
 * random ones are compared with slower oracles written here in double. Points within 1e-4 of an
 * edge are left out of the random comparisons, because rounding may put them on either side. The
 * random engines have fixed seeds, so a failing trial number can be reproduced.
 */
#include "core/geometry/Polygon2d.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <random>

namespace {

TArray<TVec2> polygonOf(std::initializer_list<TVec2> points)
{
    TArray<TVec2> polygon;
    for (const TVec2& p : points)
        polygon.append(p);
    return polygon;
}

struct ParameterCase
{
    const char* name;
    TVec2 a, b, p;
    float t;
};

// The parameter is (p - a)·(b - a) / |b - a|², clamped to 0..1. For "middle" that is 4 / 16 =
// 0.25, and for "slanted" 4 / 8 = 0.5. A segment of zero length must give 0 and not divide zero by
// zero.
TEST(Polygon2d, segmentClosestParameter)
{
    const ParameterCase cases[] = {
        {"middle", {0, 0}, {4, 0}, {1, 3}, 0.25f},
        {"before the start", {0, 0}, {4, 0}, {-2, 1}, 0.0f},
        {"beyond the end", {0, 0}, {4, 0}, {9, -1}, 1.0f},
        {"slanted", {1, 1}, {3, 3}, {3, 1}, 0.5f},
        {"zero length", {2, 2}, {2, 2}, {5, 5}, 0.0f},
    };
    for (const ParameterCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_FLOAT_EQ(segmentClosestParameter2d(c.a, c.b, c.p), c.t);
    }
}

struct ContainmentCase
{
    const char* name;
    TVec2 p;
    bool inside;
    float distance; // signed
};

// The L is concave, so its notch lies within the bounds but outside the outline. Distances are
// negative inside. From (2.5, 1.5) the nearest point is the corner (2, 1), at √(0.5² + 0.5²) ≈
// 0.7071. The point level with vertices catches a crossing test that counts a shared vertex twice.
TEST(Polygon2d, containmentAndSignedDistanceOfAnLShape)
{
    const TArray<TVec2> lShape = polygonOf({{0, 0}, {2, 0}, {2, 1}, {1, 1}, {1, 2}, {0, 2}});
    const ContainmentCase cases[] = {
        {"inside the foot", {1.5f, 0.5f}, true, -0.5f},
        {"inside the upright", {0.25f, 1.5f}, true, -0.25f},
        {"in the notch", {1.5f, 1.5f}, false, 0.5f},
        {"beyond the notch corner", {2.5f, 1.5f}, false, 0.70710678f},
        {"left of it", {-1, 1}, false, 1.0f},
        {"right of it, level with vertices", {3, 1}, false, 1.0f},
        {"below", {1, -3}, false, 3.0f},
    };
    for (const ContainmentCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(pointInPolygon2d(lShape, c.p), c.inside);
        // Both containment functions must give the same answer for every point.
        EXPECT_EQ(polygonContainsPoint(lShape, c.p), c.inside);
        EXPECT_NEAR(polygonSignedDistance(lShape, c.p), c.distance, 1e-6f);
    }
}

// With no edges to measure, the distance is a huge positive number, about 1.8e19, so the point
// still counts as outside.
TEST(Polygon2d, emptyPolygonContainsNothingAndIsFarAway)
{
    const TArray<TVec2> empty;
    EXPECT_FALSE(pointInPolygon2d(empty, TVec2(0, 0)));
    EXPECT_FLOAT_EQ(polygonSignedDistance(empty, TVec2(0, 0)), std::sqrt(FLT_MAX));
}

// Winding number by summed angles, in double: an independent test of containment for simple outlines.
bool insideByWinding(const TArray<TVec2>& polygon, const TVec2& p)
{
    double total = 0.0;
    for (int i = 0; i < polygon.count(); i++) {
        const TVec2& a = polygon[i];
        const TVec2& b = polygon[(i + 1) % polygon.count()];
        const double ax = a.x - p.x, ay = a.y - p.y, bx = b.x - p.x, by = b.y - p.y;
        // The signed angle from a to b as seen from p, by atan2 of cross and dot. Around a simple
        // outline the angles add up to ±2π when p is inside and to 0 when it is outside.
        total += std::atan2(ax * by - ay * bx, ax * bx + ay * by);
    }
    // π lies halfway between the two outcomes, and the absolute value accepts either winding.
    return std::fabs(total) > 3.14159;
}

// The smallest distance from p to any edge, including the closing one. It divides by each edge's
// squared length, so neighbouring points must differ.
double distanceToOutline(const TArray<TVec2>& polygon, const TVec2& p)
{
    double best = 1e300;
    for (int i = 0; i < polygon.count(); i++) {
        const TVec2& a = polygon[i];
        const TVec2& b = polygon[(i + 1) % polygon.count()];
        const double ex = b.x - a.x, ey = b.y - a.y;
        double t = ((p.x - a.x) * ex + (p.y - a.y) * ey) / (ex * ex + ey * ey);
        t = t < 0 ? 0 : (t > 1 ? 1 : t);
        best = std::fmin(best, std::hypot(a.x + t * ex - p.x, a.y + t * ey - p.y));
    }
    return best;
}

TEST(Polygon2d, randomStarPolygonsAgreeWithWindingAndDistanceOracles)
{
    std::mt19937 engine(2);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    for (int trial = 0; trial < 40; trial++) {
        // Star-shaped about the origin: sorted angles, random radii; both windings.
        const int n = 3 + static_cast<int>(unit(engine) * 30);
        TArray<TVec2> polygon;
        for (int i = 0; i < n; i++) {
            // Each point keeps to the first 0.8 of its own 1/n of the turn, so the angles rise and
            // no two neighbours coincide.
            const float angle = (i + 0.8f * unit(engine)) * 6.2831853f / n;
            const float radius = 0.3f + unit(engine);
            polygon.append(TVec2(radius * std::cos(angle), radius * std::sin(angle)));
        }
        // Every other outline is reversed in place, to run clockwise.
        if (trial % 2) {
            for (int i = 0; i < n / 2; i++) {
                const TVec2 swap = polygon[i];
                polygon[i] = polygon[n - 1 - i];
                polygon[n - 1 - i] = swap;
            }
        }
        for (int k = 0; k < 200; k++) {
            // Radii stay below about 1.3 and points reach 1.5 on each axis, so both sides of the
            // outline are sampled.
            const TVec2 p(unit(engine) * 3 - 1.5f, unit(engine) * 3 - 1.5f);
            const double distance = distanceToOutline(polygon, p);
            if (distance < 1e-4)
                continue; // too close to an edge for float and double to agree on the side
            const bool inside = insideByWinding(polygon, p);
            ASSERT_EQ(pointInPolygon2d(polygon, p), inside) << "trial " << trial << " point " << k;
            ASSERT_NEAR(polygonSignedDistance(polygon, p), inside ? -distance : distance, 1e-5)
                << "trial " << trial << " point " << k;
        }
    }
}

// The pull finds the first pulled point inside with one pass over the edges; it must stop where pulling
// and testing each point in turn stops, also on outlines that a line through the origin crosses many times
// and on outlines that do not hold the origin at all.
TEST(Polygon2d, pullTowardOriginStopsWhereTestingEachPullStops)
{
    std::mt19937 engine(7);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    int pulledIn = 0, neverIn = 0;
    for (int trial = 0; trial < 300; trial++) {
        const int n = 3 + static_cast<int>(unit(engine) * 40);
        const TVec2 centre(unit(engine) * 4 - 2, unit(engine) * 4 - 2);
        TArray<TVec2> polygon;
        for (int i = 0; i < n; i++) {
            const float angle = (i + 0.8f * unit(engine)) * 6.2831853f / n;
            const float radius = 0.2f + 2.0f * unit(engine);
            polygon.append(centre + TVec2(radius * std::cos(angle), radius * std::sin(angle)));
        }
        const TVec2 start(unit(engine) * 12 - 6, unit(engine) * 12 - 6);
        // The pull moves a point before its first test, so a start already inside would be a
        // different question.
        if (pointInPolygon2d(polygon, start))
            continue;
        const int maxPulls = 1 + static_cast<int>(unit(engine) * 600);
        bool expected = false;
        // Stays at the start if no pull gets inside: a failed pull must leave the point unmoved.
        TVec2 expectedPoint = start;
        TVec2 q = start;
        for (int pull = 0; pull < maxPulls; pull++) {
            // Each pull keeps 99.5% of the distance from the origin, so 600 pulls leave about 5%
            // of it.
            q = q * 0.995f;
            if (pointInPolygon2d(polygon, q)) {
                expected = true;
                expectedPoint = q;
                break;
            }
        }
        // A pulled point too near an edge may be judged either way.
        bool nearAnEdge = false;
        // Walks every pull again, also those past the first hit, and drops the trial if any lands
        // near an edge.
        q = start;
        for (int pull = 0; pull < maxPulls && !nearAnEdge; pull++) {
            q = q * 0.995f;
            nearAnEdge = distanceToOutline(polygon, q) < 1e-4;
        }
        if (nearAnEdge)
            continue;
        TVec2 p = start;
        ASSERT_EQ(pullTowardOriginUntilInside(polygon.data(), polygon.count(), p, 0.995f, maxPulls), expected)
            << "trial " << trial;
        // Compared exactly, so the result must be the float that repeated multiplication reaches;
        // a single power of 0.995 could round differently.
        EXPECT_EQ(p.x, expectedPoint.x) << "trial " << trial;
        EXPECT_EQ(p.y, expectedPoint.y) << "trial " << trial;
        (expected ? pulledIn : neverIn)++;
    }
    // Both outcomes must turn up often, or the skipped trials could leave one of them untested.
    EXPECT_GT(pulledIn, 20);
    EXPECT_GT(neverIn, 20);

    // The origin stays where it is however often it is pulled, and this square does not hold it. A
    // coordinate that is not a number must also end in false.
    TVec2 origin(0.0f, 0.0f);
    const TArray<TVec2> square = polygonOf({{1, 1}, {2, 1}, {2, 2}, {1, 2}});
    EXPECT_FALSE(pullTowardOriginUntilInside(square.data(), square.count(), origin, 0.995f, 100));
    TVec2 nan(std::nanf(""), 1.0f);
    EXPECT_FALSE(pullTowardOriginUntilInside(square.data(), square.count(), nan, 0.995f, 100));
}

} // namespace
