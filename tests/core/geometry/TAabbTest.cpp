#include "core/geometry/TAabb.h"
#include "core/geometry/TRay.h"

#include "support/MathSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

namespace {

const TAabb unitCube(TVec3(-1, -1, -1), TVec3(1, 1, 1));

void expectBox(const TAabb& actual, const TAabb& expected, float tolerance)
{
    expectNear(actual.min, expected.min, tolerance);
    expectNear(actual.max, expected.max, tolerance);
}

// One of the 64 products of quarter turns about x, y and z, chosen by the trial number.
TQuat quarterTurns(int trial)
{
    TQuat turns[3];
    quatFromAxisAngle(turns[0], g_axisX, 1.5707964f * float(trial % 4));
    quatFromAxisAngle(turns[1], g_axisY, 1.5707964f * float((trial / 4) % 4));
    quatFromAxisAngle(turns[2], g_axisZ, 1.5707964f * float((trial / 16) % 4));
    TQuat xy, product;
    turns[0].multiply(xy, turns[1]);
    xy.multiply(product, turns[2]);
    return product;
}

// Equal one-metre boxes a row apart beside or above each other at shift, half a box across or not, the
// side faces in one plane, turned by at most a few millionths of a radian.
TTransform facesInOnePlanePose(int trial, const TVec3& shift, MathRandom& random)
{
    TTransform pose;
    const float across = trial % 3 == 0 ? 0.0f : (trial % 3 == 1 ? 0.5f : -0.5f);
    pose.position = shift + TVec3(across, trial % 2 ? 1.0f : 0.0f, trial % 2 ? 0.0f : 1.0f);
    if (trial % 4 >= 2)
        pose.position = pose.position + random.vector(1e-6f);
    quatFromAxisAngle(pose.rotation, normalize(random.vector(1.0f) + TVec3(0, 0.01f, 0)),
                      trial % 5 == 0 ? 0.0f : random.uniform(-4e-6f, 4e-6f));
    return pose;
}

TEST(TAabb, growingTheEmptyBoxGivesExactlyWhatWasAdded)
{
    TAabb box;
    EXPECT_EQ(box.min.x, FLT_MAX);
    EXPECT_EQ(box.max.z, -FLT_MAX);
    box.includePoint(TVec3(1, -2, 3));
    expectBox(box, TAabb(TVec3(1, -2, 3), TVec3(1, -2, 3)), 0.0f);

    TAabb grown;
    grown.includeBox(unitCube);
    expectBox(grown, unitCube, 0.0f);
    grown.includePoint(TVec3(0, 5, 0));
    expectBox(grown, TAabb(TVec3(-1, -1, -1), TVec3(1, 5, 1)), 0.0f);
}

TEST(TAabb, cornersComeInTheFixedOrder)
{
    TVec3 corners[8];
    TAabb(TVec3(0, 0, 0), TVec3(1, 2, 3)).corners(corners);
    const TVec3 expected[8] = {{0, 0, 0}, {1, 0, 0}, {1, 2, 0}, {0, 2, 0}, {0, 0, 3}, {1, 0, 3}, {1, 2, 3}, {0, 2, 3}};
    for (int i = 0; i < 8; i++) {
        SCOPED_TRACE(i);
        expectNear(corners[i], expected[i], 0.0f);
    }
}

TEST(TAabb, transformedBoundsTheMovedCornersAndInverseUndoesIt)
{
    const TAabb box(TVec3(0, 0, 0), TVec3(1, 2, 3));
    TTransform pose;
    quatFromAxisAngle(pose.rotation, g_axisZ, 1.5707964f);
    pose.position = TVec3(10, 0, 0);
    TAabb moved;
    box.transformed(moved, pose);
    // A quarter turn about z takes x to y and y to -x.
    expectBox(moved, TAabb(TVec3(8, 0, 0), TVec3(10, 1, 3)), 1e-5f);
    TAabb back;
    moved.inverseTransformed(back, pose);
    expectBox(back, box, 1e-5f);
}

// The physics grows every moving shape's bounds this way each step: the bounds must be those of the
// corners carried through the pose one by one, bit for bit, for any pose (quarter turns included), down to
// the sign of a zero and corners that are not numbers.
TEST(TAabb, transformedGivesTheBitsOfTheCornersCarriedOneByOne)
{
    // The box's bounds as carried, bit for bit the bounds of its eight corners carried one by one.
    auto carriedAsItsCorners = [](const TAabb& box, const TTransform& pose) {
        TVec3 corners[8];
        box.corners(corners);
        TAabb expected;
        for (const TVec3& corner : corners)
            expected.includePoint(transformPoint(pose, corner));
        TAabb moved;
        box.transformed(moved, pose);
        return std::memcmp(&moved, &expected, sizeof(TAabb)) == 0;
    };
    MathRandom random(31);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    for (int trial = 0; trial < 560; trial++) {
        const TVec3 half(random.uniform(0.01f, 3.0f), random.uniform(0.01f, 3.0f), random.uniform(0.01f, 3.0f));
        const TVec3 centre = random.vector(trial % 2 ? 500.0f : 2.0f);
        TAabb box(centre - half, centre + half);
        TTransform pose = random.transform(trial % 3 ? 40.0f : 0.5f);
        if (trial % 5 == 0)
            quatFromAxisAngle(pose.rotation, trial % 10 ? g_axisY : g_axisX, 1.5707964f * float(trial % 4));
        if (trial >= 500) {
            // Coordinates and poses that are not numbers or not finite.
            const int kind = trial % 4;
            if (kind == 0)
                pose.position.y = nan;
            else if (kind == 1)
                box.max.x = trial % 8 ? inf : -inf;
            else if (kind == 2)
                pose.rotation.w = nan;
            else
                box.min.z = nan;
        }
        EXPECT_TRUE(carriedAsItsCorners(box, pose)) << "trial " << trial;
    }
    // Every box and pose whose coordinates are zeros of either sign, turned by none or a half turn about y:
    // the turn's sums give zeros of both signs, and the bounds keep the first corner's among equals.
    auto zero = [](int bits, int index) { return (bits >> index) & 1 ? -0.0f : 0.0f; };
    for (int boxBits = 0; boxBits < 64; boxBits++) {
        for (int turnBits = 0; turnBits < 16; turnBits++) {
            for (int moveBits = 0; moveBits < 8; moveBits++) {
                const TAabb box(TVec3(zero(boxBits, 0), zero(boxBits, 1), zero(boxBits, 2)),
                                TVec3(zero(boxBits, 3), zero(boxBits, 4), zero(boxBits, 5)));
                const TQuat turn = turnBits & 8 ? TQuat(zero(turnBits, 0), 1.0f, zero(turnBits, 1), zero(turnBits, 2))
                                                : TQuat(zero(turnBits, 0), zero(turnBits, 1), zero(turnBits, 2), 1.0f);
                const TTransform pose(TVec3(zero(moveBits, 0), zero(moveBits, 1), zero(moveBits, 2)), turn);
                EXPECT_TRUE(carriedAsItsCorners(box, pose))
                    << "box " << boxBits << " turn " << turnBits << " move " << moveBits;
            }
        }
    }
}

struct RayCase
{
    const char* name;
    TVec3 from, to;
    bool segmentHits; // segmentOverlapsBox
    bool lineHits;    // rayOverlap
    float entry;      // along the line, when lineHits
};

const RayCase rayCases[] = {
    {"through from the left", {-3, 0, 0}, {3, 0, 0}, true, true, 2},
    {"parallel, outside", {-2, 2, 0}, {2, 2, 0}, false, false, 0},
    {"starts inside", {0, 0, 0}, {3, 0, 0}, true, true, -1},
    {"ends on the face", {-3, 0, 0}, {-1, 0, 0}, false, true, 2},
    {"ends before the box", {-3, 0, 0}, {-2, 0, 0}, false, true, 2},
    {"points away from the box", {-3, 0, 0}, {-6, 0, 0}, false, true, -4},
    {"along z with zero x and y", {0.5f, 0.5f, -3}, {0.5f, 0.5f, 3}, true, true, 2},
    {"along z, beside the box", {1.5f, 0.5f, -3}, {1.5f, 0.5f, 3}, false, false, 0},
    {"diagonal hit", {-3, -3, -3}, {3, 3, 3}, true, true, 3.4641016f},
    {"diagonal miss", {-3, -3, 2}, {3, 3, 2}, false, false, 0},
    {"zero length inside", {0, 0, 0}, {0, 0, 0}, true, true, -1},
    {"zero length outside", {5, 0, 0}, {5, 0, 0}, false, false, 0},
};

TEST(TRay, slabTestsOfSegmentAndLine)
{
    for (const RayCase& c : rayCases) {
        SCOPED_TRACE(c.name);
        const TRay ray(c.from, c.to);
        EXPECT_EQ(ray.segmentOverlapsBox(unitCube, nullptr), c.segmentHits);
        float entry = 99, exit = 99;
        EXPECT_EQ(unitCube.rayOverlap(c.from, c.to - c.from, &entry, &exit), c.lineHits);
        if (c.lineHits) {
            EXPECT_NEAR(entry, c.entry, 1e-5f);
            EXPECT_GE(exit, entry);
        }
    }
}

TEST(TRay, preparedFields)
{
    const TRay ray(TVec3(1, 1, 1), TVec3(1, -3, 1));
    expectNear(ray.direction, TVec3(0, -1, 0), 0.0f);
    EXPECT_EQ(ray.length, 4.0f);
    EXPECT_EQ(ray.inverseDirection.x, FLT_MAX);
    EXPECT_EQ(ray.inverseDirection.y, -1.0f);
    EXPECT_EQ(ray.sign[0], 0);
    EXPECT_EQ(ray.sign[1], 1);

    const TRay point(TVec3(2, 2, 2), TVec3(2, 2, 2));
    expectNear(point.direction, g_axisZ, 0.0f);
    EXPECT_EQ(point.length, 0.0f);
    EXPECT_EQ(point.inverseDirection.z, 1.0f);
}

struct SurfaceCase
{
    const char* name;
    TVec3 point;
    TVec3 expected;
};

TEST(TAabb, nearestSurfacePoint)
{
    const TAabb box(TVec3(0, 0, 0), TVec3(2, 2, 2));
    const SurfaceCase cases[] = {
        {"centre goes to the max face in z", {1, 1, 1}, {1, 1, 2}},
        {"nearest face in y", {1, 1.5f, 1}, {1, 2, 1}},
        {"nearest face in -x", {0.25f, 1, 1}, {0, 1, 1}},
        {"tie of x and y prefers y", {0.5f, 0.5f, 1}, {0.5f, 0, 1}},
        {"tie of y and z prefers z", {1, 1.75f, 1.75f}, {1, 1.75f, 2}},
        {"outside is clamped", {3, 1, -1}, {2, 1, 0}},
        {"on a face stays", {2, 1, 1}, {2, 1, 1}},
    };
    for (const SurfaceCase& c : cases) {
        SCOPED_TRACE(c.name);
        TVec3 out;
        box.nearestSurfacePoint(out, c.point);
        expectNear(out, c.expected, 0.0f);
    }
}

TEST(TAabb, overlapBoundsOfDisjointAndContainedBoxes)
{
    TAabb out(TVec3(1, 1, 1), TVec3(2, 2, 2));
    aabbOverlapBounds(unitCube, out, unitCube, TTransform(TVec3(5, 0, 0), TQuat()));
    EXPECT_EQ(out.min.x, FLT_MAX);
    EXPECT_EQ(out.max.x, -FLT_MAX);

    const TAabb small(TVec3(-0.25f, -0.5f, 0), TVec3(0.25f, 0.5f, 0.5f));
    aabbOverlapBounds(unitCube, out, small, TTransform(TVec3(0.5f, 0, 0), TQuat()));
    expectBox(out, TAabb(TVec3(0.25f, -0.5f, 0), TVec3(0.75f, 0.5f, 0.5f)), 1e-6f);
    // The other way round: the small box's own bounds again, now in its frame.
    aabbOverlapBounds(small, out, unitCube, TTransform(TVec3(-0.5f, 0, 0), TQuat()));
    expectBox(out, small, 1e-6f);
}

// The overlap region of two boxes is convex and bounded by 12 planes, so its bounds are those of the
// points where three of the planes meet inside all twelve: an independent exact oracle.
TAabb overlapByPlaneTriples(const TAabb& a, const TAabb& b, const TTransform& bInA)
{
    struct Plane
    {
        double n[3];
        double c; // n·p <= c
    };
    std::vector<Plane> planes;
    for (int axis = 0; axis < 3; axis++) {
        double n[3] = {0, 0, 0};
        n[axis] = 1;
        planes.push_back({{n[0], n[1], n[2]}, (&a.max.x)[axis]});
        planes.push_back({{-n[0], -n[1], -n[2]}, -(&a.min.x)[axis]});
        TVec3 u;
        bInA.rotation.axis(u, axis);
        const double offset = dot(u, bInA.position);
        planes.push_back({{u.x, u.y, u.z}, (&b.max.x)[axis] + offset});
        planes.push_back({{-u.x, -u.y, -u.z}, -(&b.min.x)[axis] - offset});
    }
    TAabb bounds;
    const int count = static_cast<int>(planes.size());
    for (int i = 0; i < count; i++)
        for (int j = i + 1; j < count; j++)
            for (int k = j + 1; k < count; k++) {
                const double* r0 = planes[i].n;
                const double* r1 = planes[j].n;
                const double* r2 = planes[k].n;
                const double det = r0[0] * (r1[1] * r2[2] - r1[2] * r2[1]) - r0[1] * (r1[0] * r2[2] - r1[2] * r2[0]) +
                                   r0[2] * (r1[0] * r2[1] - r1[1] * r2[0]);
                if (std::fabs(det) < 1e-9)
                    continue;
                const double c0 = planes[i].c, c1 = planes[j].c, c2 = planes[k].c;
                // Cramer's rule.
                const double x = (c0 * (r1[1] * r2[2] - r1[2] * r2[1]) - r0[1] * (c1 * r2[2] - r1[2] * c2) +
                                  r0[2] * (c1 * r2[1] - r1[1] * c2)) / det;
                const double y = (r0[0] * (c1 * r2[2] - r1[2] * c2) - c0 * (r1[0] * r2[2] - r1[2] * r2[0]) +
                                  r0[2] * (r1[0] * c2 - c1 * r2[0])) / det;
                const double z = (r0[0] * (r1[1] * c2 - c1 * r2[1]) - r0[1] * (r1[0] * c2 - c1 * r2[0]) +
                                  c0 * (r1[0] * r2[1] - r1[1] * r2[0])) / det;
                bool inside = true;
                for (const Plane& plane : planes)
                    inside = inside && plane.n[0] * x + plane.n[1] * y + plane.n[2] * z <= plane.c + 1e-6;
                if (inside)
                    bounds.includePoint(TVec3(static_cast<float>(x), static_cast<float>(y), static_cast<float>(z)));
            }
    return bounds;
}

TEST(TAabb, overlapBoundsOfTurnedBoxesMatchTheirExactRegion)
{
    MathRandom random(8);
    const TAabb a(TVec3(-1, -0.5f, -2), TVec3(1, 0.5f, 2));
    const TAabb b(TVec3(-0.8f, -0.8f, -0.3f), TVec3(0.8f, 0.8f, 0.3f));
    int overlapping = 0;
    for (int trial = 0; trial < 60; trial++) {
        SCOPED_TRACE(trial);
        TTransform bInA = random.transform(1.5f);
        if (trial == 0) {
            // A quarter of a turn about z, placed across a's corner.
            bInA = TTransform(TVec3(0.9f, 0.4f, 1.9f), TQuat());
            quatFromAxisAngle(bInA.rotation, g_axisZ, 0.7853982f);
        }
        TAabb out;
        aabbOverlapBounds(a, out, b, bInA);
        const TAabb expected = overlapByPlaneTriples(a, b, bInA);
        if (expected.min.x > expected.max.x) {
            EXPECT_EQ(out.min.x, FLT_MAX);
            continue;
        }
        overlapping++;
        expectBox(out, expected, 1e-4f);
    }
    EXPECT_GT(overlapping, 20);
}

// A turned body whose corner pokes just through one face of a large box: the overlap is a thin wedge,
// and both ways round (the box in the body's frame, the body in the box's frame) must find it.
TEST(TAabb, overlapBoundsOfAThinWedgeThroughAFace)
{
    const TAabb body(TVec3(0, 0, 0), TVec3(3, 2, 4.5f));
    const TAabb range(TVec3(-10, -1, -0.25f), TVec3(10, 5, 5));
    TTransform pose(TVec3(-2, 0.3f, -4.1f), TQuat());
    quatFromAxisAngle(pose.rotation, normalize(TVec3(0.3f, 1, 0.2f)), 0.7f);
    TTransform worldToBody;
    pose.inverse(worldToBody);

    const TAabb expectedInBody = overlapByPlaneTriples(body, range, worldToBody);
    const TAabb expectedInWorld = overlapByPlaneTriples(range, body, pose);
    ASSERT_LE(expectedInBody.min.x, expectedInBody.max.x);
    ASSERT_LE(expectedInWorld.min.z, expectedInWorld.max.z);
    TAabb out;
    aabbOverlapBounds(body, out, range, worldToBody);
    expectBox(out, expectedInBody, 1e-4f);
    aabbOverlapBounds(range, out, body, pose);
    expectBox(out, expectedInWorld, 1e-4f);
}

TEST(TAabb, clipBoxPointsAppendsCornersInsideAndEdgeCrossings)
{
    TArray<TVec3> points;
    points.append(TVec3(9, 9, 9));
    // A unit cube shifted by half along x: four of its corners inside, and the four x edges enter at x = -1.
    unitCube.clipBoxPoints(unitCube, TTransform(TVec3(-1, 0, 0), TQuat()), points);
    ASSERT_EQ(points.count(), 1 + 4 + 4);
    expectNear(points[0], TVec3(9, 9, 9), 0.0f);
    for (int i = 1; i < points.count(); i++) {
        SCOPED_TRACE(i);
        EXPECT_TRUE(points[i].x == 0.0f || std::fabs(points[i].x + 1.0f) < 1e-6f);
        EXPECT_EQ(std::fabs(points[i].y), 1.0f);
        EXPECT_EQ(std::fabs(points[i].z), 1.0f);
    }
}

// The clipping written plainly: every corner, then each of the 12 edges traced from each end that lies
// outside with a ray of its own. The fast clipping must give the same points in the same order, bit for bit.
std::vector<TVec3> plainClipPoints(const TAabb& box, const TAabb& other, const TTransform& otherPose)
{
    static const int edges[12][2] = {
        {0, 1}, {1, 2}, {2, 3}, {3, 0}, {4, 5}, {5, 6}, {6, 7}, {7, 4}, {0, 4}, {1, 5}, {2, 6}, {3, 7},
    };
    std::vector<TVec3> out;
    TVec3 points[8];
    other.corners(points);
    bool inside[8];
    for (int i = 0; i < 8; i++) {
        TVec3 turned;
        otherPose.rotation.rotate(turned, points[i]);
        points[i] = turned + otherPose.position;
        const TVec3& p = points[i];
        inside[i] = p.x >= box.min.x && p.x <= box.max.x && p.y >= box.min.y && p.y <= box.max.y &&
                    p.z >= box.min.z && p.z <= box.max.z;
        if (inside[i])
            out.push_back(p);
    }
    const float growth = 1.1920929e-7f;
    const TAabb grown(box.min - TVec3(growth, growth, growth), box.max + TVec3(growth, growth, growth));
    for (const int* edge : edges)
        for (int end = 0; end < 2; end++) {
            if (inside[edge[end]])
                continue;
            const TRay ray(points[edge[end]], points[edge[1 - end]]);
            float entry, exit;
            if (ray.slabTest(grown, entry, exit) && entry < ray.length && exit > 0.0f)
                out.push_back(ray.origin + ray.direction * entry);
        }
    return out;
}

TEST(TAabb, clipBoxPointsMatchesThePlainClippingBitForBit)
{
    MathRandom random(21);
    enum class Layout
    {
        anyhow,
        quarterTurnsTouching,  // quarter turns about y, faces exactly on each other every other trial
        edgeToEdge,            // equal boxes a row apart and half across, faces in one plane, barely turned
        quarterTurnsAnyAxis,   // products of quarter turns about x, y and z, placed on a grid of quarters
    };
    struct ClipCase
    {
        const char* name;
        float boxExtent;  // half sizes of both boxes are drawn up to this
        float placement;  // other is placed within this of the box's centre
        Layout layout;
        TVec3 shift;      // both boxes moved here
    };
    const ClipCase cases[] = {
        {"similar boxes, overlapping or near", 1.0f, 1.5f, Layout::anyhow, TVec3()},
        {"similar boxes, mostly apart", 1.0f, 3.0f, Layout::anyhow, TVec3()},
        {"thin boxes", 0.05f, 0.1f, Layout::anyhow, TVec3()},
        {"far from the origin", 1.0f, 1.5f, Layout::anyhow, TVec3(300, -40, 1200)},
        {"axis aligned, touching faces", 1.0f, 2.0f, Layout::quarterTurnsTouching, TVec3()},
        {"edge to edge, faces in one plane", 1.0f, 0.0f, Layout::edgeToEdge, TVec3()},
        {"edge to edge, away from the origin", 1.0f, 0.0f, Layout::edgeToEdge, TVec3(12, 3, -7)},
        {"quarter turns about every axis", 1.0f, 2.0f, Layout::quarterTurnsAnyAxis, TVec3()},
    };
    for (const ClipCase& c : cases) {
        SCOPED_TRACE(c.name);
        const TVec3 shift = c.shift;
        int withPoints = 0;
        for (int trial = 0; trial < 400; trial++) {
            TVec3 halfA(random.uniform(0.01f, c.boxExtent), random.uniform(0.01f, c.boxExtent),
                        random.uniform(0.01f, c.boxExtent));
            TVec3 halfB(random.uniform(0.01f, c.boxExtent), random.uniform(0.01f, c.boxExtent),
                        random.uniform(0.01f, c.boxExtent));
            TTransform pose(shift + random.vector(c.placement), random.rotation());
            if (c.layout == Layout::quarterTurnsTouching) {
                quatFromAxisAngle(pose.rotation, g_axisY, 1.5707964f * float(trial % 4));
                // Whole multiples of the sizes put faces exactly on each other.
                if (trial % 2)
                    pose.position = shift + TVec3(halfA.x + halfB.x, 0, 0);
            } else if (c.layout == Layout::edgeToEdge) {
                // Grown one-metre grids as the contact search sees them: a row apart, half a box across,
                // the side faces in one plane, turned by at most a few millionths of a radian.
                halfA = halfB = TVec3(0.52f, 0.52f, 0.52f);
                pose = facesInOnePlanePose(trial, shift, random);
            } else if (c.layout == Layout::quarterTurnsAnyAxis) {
                pose.rotation = quarterTurns(trial);
                const TVec3 p = random.vector(c.placement) * 4.0f;
                pose.position = shift + TVec3(std::round(p.x), std::round(p.y), std::round(p.z)) * 0.25f;
                halfA = TVec3(std::round(halfA.x * 4.0f) + 1.0f, std::round(halfA.y * 4.0f) + 1.0f,
                              std::round(halfA.z * 4.0f) + 1.0f) * 0.25f;
            }
            const TAabb box(shift - halfA, shift + halfA);
            const TAabb other(-halfB, halfB);
            const std::vector<TVec3> expected = plainClipPoints(box, other, pose);
            TArray<TVec3> points;
            box.clipBoxPoints(other, pose, points);
            ASSERT_EQ(points.count(), int(expected.size())) << "trial " << trial;
            for (int i = 0; i < points.count(); i++) {
                EXPECT_EQ(points[i].x, expected[i].x) << "trial " << trial << " point " << i;
                EXPECT_EQ(points[i].y, expected[i].y) << "trial " << trial << " point " << i;
                EXPECT_EQ(points[i].z, expected[i].z) << "trial " << trial << " point " << i;
            }
            withPoints += expected.empty() ? 0 : 1;
        }
        EXPECT_GT(withPoints, 10);
    }
}

// The bracket must hold the exact overlap bounds: out.min within [outer.min, inner.min] and out.max
// within [inner.max, outer.max], an empty outer only for empty bounds, overlaps only for bounds with a point.
void expectBracketHolds(const TAabb& exact, const TAabbOverlapBracket& bracket)
{
    const bool empty = !(exact.min.x <= exact.max.x);
    if (bracket.overlaps) {
        EXPECT_FALSE(empty);
    }
    if (!(bracket.outer.min.x <= bracket.outer.max.x)) {
        EXPECT_TRUE(empty);
    }
    if (empty)
        return;
    for (int axis = 0; axis < 3; axis++) {
        SCOPED_TRACE(axis);
        const float* low = &exact.min.x;
        const float* high = &exact.max.x;
        EXPECT_GE(low[axis], (&bracket.outer.min.x)[axis]);
        EXPECT_LE(low[axis], (&bracket.inner.min.x)[axis]);
        EXPECT_GE(high[axis], (&bracket.inner.max.x)[axis]);
        EXPECT_LE(high[axis], (&bracket.outer.max.x)[axis]);
    }
}

void expectBracketHolds(const TAabb& a, const TAabb& b, const TTransform& bInA, const TAabbOverlapBracket& bracket)
{
    TAabb exact;
    aabbOverlapBounds(a, exact, b, bInA);
    expectBracketHolds(exact, bracket);
}

TEST(TAabb, overlapBracketHoldsTheExactBounds)
{
    MathRandom random(5);
    struct BracketCase
    {
        const char* name;
        TVec3 place;  // b's corner placed here in a's frame, before the jitter
        float jitter;
        float tilt;   // radians about a random axis
        TVec3 shift;  // both boxes moved here
        int overlapping;  // at least this many of the 200 brackets know of a point
    };
    // Grids of a metre grown by 2 cm: stacked, side by side with faces in one plane, and anyhow.
    const BracketCase cases[] = {
        // Corners inside, and corners in one face's plane whose edges run into the other box.
        {"stacked, slightly turned", TVec3(0, 0, 1), 0.3f, 0.003f, TVec3(), 100},
        {"stacked half across, depth in one plane", TVec3(0.5f, 0, 1), 0.0f, 0.0f, TVec3(), 200},
        // Corners in two faces' planes: the exact bounds depend on the last bit, the bracket knows no point.
        {"side by side, faces in one plane", TVec3(1, 0, 0), 0.0f, 0.0f, TVec3(), 0},
        {"side by side, nearly in one plane", TVec3(1, 0, 0), 1e-6f, 1e-6f, TVec3(), 0},
        {"turned anyhow", TVec3(0, 0, 0), 1.2f, 3.2f, TVec3(), 50},
        // The room grows with the coordinates: there it holds the bounds but knows little.
        {"far from the origin", TVec3(0, 0, 1), 0.3f, 0.01f, TVec3(300, -40, 1200), 0},
    };
    const TAabb a(TVec3(-0.02f, -0.02f, -0.02f), TVec3(1.02f, 1.02f, 1.02f));
    const TAabb b = a;
    for (const BracketCase& c : cases) {
        SCOPED_TRACE(c.name);
        int bracketed = 0, overlapping = 0;
        for (int trial = 0; trial < 200; trial++) {
            SCOPED_TRACE(trial);
            TTransform bInA(c.place + random.vector(c.jitter), TQuat());
            if (c.tilt > 0.0f)
                quatFromAxisAngle(bInA.rotation, normalize(random.vector(1.0f) + TVec3(0, 0, 0.01f)),
                                  random.uniform(-c.tilt, c.tilt));
            const TAabb shiftedA(a.min + c.shift, a.max + c.shift);
            bInA.position = bInA.position + c.shift;
            TAabbOverlapBracket bracket;
            if (!aabbOverlapBracket(shiftedA, b, bInA, bracket))
                continue;
            bracketed++;
            expectBracketHolds(shiftedA, b, bInA, bracket);
            overlapping += bracket.overlaps ? 1 : 0;
        }
        EXPECT_EQ(bracketed, 200);
        EXPECT_GE(overlapping, c.overlapping);
    }
}

// The cells of a grid of 0.1 cells from the origin, clamped to cellCount[axis] cells, that box covers on
// each axis: what a voxel grid's contact search takes from the overlap bounds.
struct GridCells
{
    int lo[3], hi[3];
    bool operator==(const GridCells& other) const
    {
        return std::memcmp(lo, other.lo, sizeof(lo)) == 0 && std::memcmp(hi, other.hi, sizeof(hi)) == 0;
    }
};

GridCells gridCells(const TAabb& box, const int cellCount[3])
{
    GridCells out;
    for (int axis = 0; axis < 3; axis++) {
        const int last = cellCount[axis] - 1;
        out.lo[axis] = std::clamp(int(std::floor((&box.min.x)[axis] / 0.1f)), 0, last);
        out.hi[axis] = std::clamp(int(std::floor((&box.max.x)[axis] / 0.1f)), 0, last);
    }
    return out;
}

// Where the bracket's ends fall in the same cells on every axis, the exact bounds' ends fall there too: the
// contact search takes those cells without clipping. Grids of 0.1 cells grown by 2 cm as the search sees them.
TEST(TAabb, overlapBracketThatDecidesGivesTheExactCells)
{
    MathRandom random(48);
    enum class Layout
    {
        pieceOnSlab,      // a small piece turned anyhow, resting in a large slab's top face
        slabUnderPiece,   // the same pair seen from the piece
        quarterTurns,     // products of quarter turns about x, y and z, placed on a grid of half cells
        facesInOnePlane,  // equal boxes side by side or stacked, faces in one plane, barely turned
        touchingFaces,    // equal boxes face on face, exactly, turned a quarter about the normal
        edgesCrossing,    // a box turned an eighth about an axis, its edge across the other's edge
        pyramidNeighbours,  // equal boxes stacked half across or side by side a little apart, faces in one
                            // plane, tilted by a few 1e-4 rad as in a standing pyramid
        cornersInGrowth,    // the same with b's faces within the clipping's growth of a's, untilted
    };
    struct CellCase
    {
        const char* name;
        Layout layout;
        int decided;  // at least this many of the 400 trials are decided by the bracket (faces touching
                      // exactly leave every one to the clipping)
    };
    const CellCase cases[] = {
        {"small piece resting on a slab", Layout::pieceOnSlab, 150},
        {"slab under a small piece", Layout::slabUnderPiece, 150},
        {"quarter turns about every axis", Layout::quarterTurns, 40},
        {"side by side, faces in one plane", Layout::facesInOnePlane, 180},
        {"face on face", Layout::touchingFaces, 0},
        {"edges crossing", Layout::edgesCrossing, 100},
        {"pyramid neighbours", Layout::pyramidNeighbours, 280},
        {"corners within the growth", Layout::cornersInGrowth, 90},
    };
    const TVec3 grow(0.02f, 0.02f, 0.02f);
    const TAabb slab(-grow, TVec3(8, 0.2f, 8) + grow);
    const int slabCells[3] = {80, 2, 80};
    const TAabb metre(-grow, TVec3(1, 1, 1) + grow);
    const int metreCells[3] = {10, 10, 10};
    for (const CellCase& c : cases) {
        SCOPED_TRACE(c.name);
        int decided = 0;
        for (int trial = 0; trial < 400; trial++) {
            SCOPED_TRACE(trial);
            TAabb a = metre, b = metre;
            const int* cellCount = metreCells;
            TTransform bInA;
            if (c.layout == Layout::pieceOnSlab || c.layout == Layout::slabUnderPiece) {
                const TVec3 size(0.1f * float(1 + trial % 3), 0.1f * float(1 + (trial / 3) % 3),
                                 0.1f * float(1 + (trial / 9) % 3));
                const TAabb piece(-grow, size + grow);
                // Lying on one of its faces, turned about the vertical and tilted a little, or every fourth
                // turned anyhow; its lowest corner a few millimetres into the slab's top, or just above it.
                TQuat onFace, aboutUp, tilt;
                quatFromAxisAngle(onFace, (trial / 27) % 2 ? g_axisX : g_axisZ, 1.5707964f * float(trial % 4));
                quatFromAxisAngle(aboutUp, g_axisY, random.uniform(0.0f, 6.2831853f));
                quatFromAxisAngle(tilt, normalize(random.vector(1.0f) + TVec3(0.01f, 0, 0)),
                                  random.uniform(0.0f, 0.01f));
                TQuat turned;
                tilt.multiply(turned, aboutUp);
                TTransform pieceInSlab(TVec3(random.uniform(0.3f, 7.7f), 0.0f, random.uniform(0.3f, 7.7f)), TQuat());
                turned.multiply(pieceInSlab.rotation, onFace);
                if (trial % 4 == 3)
                    pieceInSlab.rotation = random.rotation();
                TAabb placed;
                TAabb(TVec3(), size).transformed(placed, pieceInSlab);
                pieceInSlab.position.y = 0.2f - placed.min.y + random.uniform(-0.008f, 0.004f);
                if (c.layout == Layout::pieceOnSlab) {
                    a = slab;
                    b = piece;
                    cellCount = slabCells;
                    bInA = pieceInSlab;
                } else {
                    a = piece;
                    b = slab;
                    pieceInSlab.inverse(bInA);
                    static const int pieceCells[3] = {3, 3, 3};
                    cellCount = pieceCells;
                }
            } else if (c.layout == Layout::quarterTurns) {
                bInA.rotation = quarterTurns(trial);
                const TVec3 p = random.vector(1.5f) * 20.0f;
                bInA.position = TVec3(std::round(p.x), std::round(p.y), std::round(p.z)) * 0.05f;
            } else if (c.layout == Layout::facesInOnePlane) {
                bInA = facesInOnePlanePose(trial, TVec3(), random);
            } else if (c.layout == Layout::touchingFaces) {
                // Turned a quarter about y around the box's centre, then set on a's top face.
                quatFromAxisAngle(bInA.rotation, g_axisY, 1.5707964f * float(trial % 4));
                const TVec3 centre(0.5f, 0.5f, 0.5f);
                bInA.position = centre - rotated(bInA.rotation, centre) + TVec3(0, 1.04f, 0);
            } else if (c.layout == Layout::pyramidNeighbours || c.layout == Layout::cornersInGrowth) {
                // Stacked half across (boxes 5 cm apart in a row of the pyramid), or side by side from a
                // centimetre apart to some centimetres into each other; z is the pyramid's depth, where all
                // faces share planes.
                const float across = trial % 2 ? (trial % 4 == 1 ? 0.525f : -0.525f) : 0.0f;
                const float up = trial % 2 ? (trial % 4 == 1 ? 1.0f : -1.0f) : 0.0f;
                const float side = trial % 2 ? 0.0f : (trial % 4 == 0 ? 1.0f : -1.0f) + random.uniform(-0.04f, 0.05f);
                bInA.position = TVec3(across + side, up, 0.0f);
                if (c.layout == Layout::pyramidNeighbours) {
                    bInA.position = bInA.position + random.vector(0.004f);
                    if (trial % 8 == 1)
                        bInA.position.z = 0.0f;
                    quatFromAxisAngle(bInA.rotation, normalize(random.vector(1.0f) + TVec3(0, 0, 0.01f)),
                                      trial % 7 == 0 ? 0.0f : random.uniform(-6e-4f, 6e-4f));
                } else {
                    // A few float steps off the shared planes: some of b's corners lie within the growth.
                    const float off = 3e-7f;
                    bInA.position = bInA.position + TVec3(random.uniform(-off, off), random.uniform(-off, off),
                                                          random.uniform(-off, off));
                }
            } else {
                // An eighth turn about z puts b's vertical edges across a's; placed so they cross near a's.
                quatFromAxisAngle(bInA.rotation, g_axisZ, 0.7853982f + random.uniform(-0.01f, 0.01f));
                bInA.position = TVec3(1.0f + random.uniform(-0.2f, 0.2f), random.uniform(-0.8f, 0.2f),
                                      random.uniform(-0.5f, 0.5f));
            }
            TAabbOverlapBracket bracket;
            ASSERT_TRUE(aabbOverlapBracket(a, b, bInA, bracket));
            expectBracketHolds(a, b, bInA, bracket);
            TAabb exact;
            aabbOverlapBounds(a, exact, b, bInA);
            if (!bracket.overlaps || !(gridCells(bracket.outer, cellCount) == gridCells(bracket.inner, cellCount)))
                continue;
            decided++;
            EXPECT_TRUE(gridCells(bracket.outer, cellCount) == gridCells(exact, cellCount));
        }
        EXPECT_GE(decided, c.decided);
    }
}

// A corner a rounding step outside a face, within the clipping's growth: the edge test starting there
// finds the grown face it runs along from behind, 0.3 back from the corner, and the bracket takes that in.
TEST(TAabb, overlapBracketTakesInCrossingsBehindACornerInTheGrowth)
{
    // Near 0.25 the growth is four float steps: the corner lies two steps outside the face.
    const TAabb a(TVec3(0, 0, 0), TVec3(1, 0.25f, 1));
    const TTransform bInA(TVec3(0.3f, std::nextafter(std::nextafter(0.25f, 1.0f), 1.0f), 0.2f), TQuat());
    TAabb exact;
    aabbOverlapBounds(a, exact, a, bInA);
    EXPECT_LT(exact.min.x, 0.01f);
    TAabbOverlapBracket bracket;
    ASSERT_TRUE(aabbOverlapBracket(a, a, bInA, bracket));
    expectBracketHolds(a, a, bInA, bracket);
}

// A bracket widened by a small move holds the exact bounds of both poses joined; a move it cannot bound, or
// a corner within the clipping's growth at the second pose, leaves it as it was. Equal one-metre grids grown
// by 2 cm, b stacked half across a as in a pyramid, or turned anyhow.
TEST(TAabb, overlapBracketMoveHoldsTheBoundsOfBothPoses)
{
    MathRandom random(77);
    struct MoveCase
    {
        const char* name;
        bool turnedAnyhow;
        float offPlanes;  // b's start this far off the planes of a's faces, on each axis
        float step;       // position moved by up to this
        float turn;       // radians about a random axis
        int widened;      // at least this many of the 300 trials
        int refused;      // at least this many
    };
    const MoveCase cases[] = {
        {"a standing stack's jitter", false, 0.0f, 2e-5f, 2e-5f, 280, 0},
        {"from within the growth", false, 3e-7f, 3e-7f, 0.0f, 100, 100},
        {"turned anyhow, barely moving", true, 0.0f, 1e-5f, 1e-5f, 250, 0},
        // Beyond half the room any corner may come within the growth: all are placed.
        {"a settling stack's step", false, 0.0f, 2e-3f, 5e-4f, 250, 0},
        {"a step of two centimetres", false, 0.0f, 0.02f, 0.0f, 0, 300},
        {"a turn of a degree", false, 0.0f, 0.0f, 0.0175f, 0, 300},
    };
    const TVec3 grow(0.02f, 0.02f, 0.02f);
    const TAabb a(-grow, TVec3(1, 1, 1) + grow);
    const TAabb b = a;
    for (const MoveCase& c : cases) {
        SCOPED_TRACE(c.name);
        int widened = 0, refused = 0;
        for (int trial = 0; trial < 300; trial++) {
            SCOPED_TRACE(trial);
            TTransform bInA(TVec3(trial % 2 ? 0.5f : -0.5f, 1.0f, 0.0f), TQuat());
            if (c.turnedAnyhow)
                bInA = TTransform(random.vector(0.3f) + TVec3(0.5f, 0.5f, 0.5f), random.rotation());
            bInA.position = bInA.position + TVec3(random.uniform(-c.offPlanes, c.offPlanes),
                                                  random.uniform(-c.offPlanes, c.offPlanes),
                                                  random.uniform(-c.offPlanes, c.offPlanes));
            TTransform next(bInA.position + normalize(random.vector(1.0f) + TVec3(0.01f, 0, 0)) *
                                                (random.uniform(0.5f, 1.0f) * c.step),
                            TQuat());
            TQuat turn;
            quatFromAxisAngle(turn, normalize(random.vector(1.0f) + TVec3(0, 0, 0.01f)), random.uniform(0.5f, 1.0f) * c.turn);
            turn.multiply(next.rotation, bInA.rotation);
            TAabbOverlapBracket bracket;
            ASSERT_TRUE(aabbOverlapBracket(a, b, bInA, bracket));
            const TAabbOverlapBracket before = bracket;
            if (!aabbOverlapBracketMove(a, b, bInA, next, bracket)) {
                refused += before.overlaps ? 1 : 0;
                EXPECT_EQ(std::memcmp(&bracket.outer, &before.outer, sizeof(TAabb)), 0);
                EXPECT_EQ(std::memcmp(&bracket.inner, &before.inner, sizeof(TAabb)), 0);
                continue;
            }
            widened++;
            TAabb exact, nextExact;
            aabbOverlapBounds(a, exact, b, bInA);
            aabbOverlapBounds(a, nextExact, b, next);
            exact.includeBox(nextExact);
            expectBracketHolds(exact, bracket);
        }
        EXPECT_GE(widened, c.widened);
        EXPECT_GE(refused, c.refused);
    }
}

TEST(TAabb, overlapBracketRefusesPosesItCannotBound)
{
    TAabbOverlapBracket bracket;
    const TTransform stretched(TVec3(0.5f, 0, 0), TQuat(0, 0, 0, 1.01f));
    EXPECT_FALSE(aabbOverlapBracket(unitCube, unitCube, stretched, bracket));
    const TTransform lost(TVec3(NAN, 0, 0), TQuat());
    EXPECT_FALSE(aabbOverlapBracket(unitCube, unitCube, lost, bracket));
    const TAabb flat(TVec3(-1, -1, 0), TVec3(1, 1, 0));
    EXPECT_FALSE(aabbOverlapBracket(flat, unitCube, TTransform(), bracket));
    EXPECT_TRUE(aabbOverlapBracket(unitCube, unitCube, TTransform(TVec3(0.5f, 0, 0), TQuat()), bracket));
}

} // namespace
