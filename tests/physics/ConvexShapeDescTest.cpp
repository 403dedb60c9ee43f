// tests/physics/ConvexShapeDescTest.cpp
#include "ConvexTestShapes.h"

using namespace convextest;

namespace
{
// Compares component by component with an absolute tolerance, and goes on after a mismatch so that
// all three are reported. Failures carry this helper's line, so looping callers add a SCOPED_TRACE
// to tell the cases apart.
void expectVec(const TVec3& actual, const TVec3& expected)
{
    EXPECT_NEAR(actual.x, expected.x, 1e-5f);
    EXPECT_NEAR(actual.y, expected.y, 1e-5f);
    EXPECT_NEAR(actual.z, expected.z, 1e-5f);
}
} // namespace

TEST(ConvexShapeDesc, supportPointsOfEveryKind)
{
    // Rows are 24 bytes, matching the stride given to initHull; the first three floats are the
    // position and the rest stay zero.
    const float cloud[4][6] = {{1, 0, 0}, {0, 2, 0}, {1, 0, 0.0f}, {-3, 0, 0}};
    // Both points reach equally far along +y and differ only in z, so the result shows which one a
    // tie picks.
    const float tied[2][6] = {{0, 1, 5}, {0, 1, -5}};
    ConvexShapeDesc point, ball = sphere(2.0f), block = box(1, 2, 3), cylinderX, cylinderY, cylinderZ, cone,
                           capsule, flatCapsule, hull, tie, single, empty, unknown;
    cylinderX.initCylinder(0, 1.0f, 2.0f);
    cylinderY.initCylinder(1, 1.0f, 2.0f);
    // An axis value other than 0 or 1 selects z, which 7 checks here.
    cylinderZ.initCylinder(7, 1.0f, 2.0f);
    cone.initCone(1, 1.0f, 3.0f);
    capsule.initCapsule(2, 0.5f, 1.0f);
    flatCapsule.initCapsule(0, 0.0f, 1.0f);
    hull.initHull(4, 24, cloud);
    tie.initHull(2, 24, tied);
    single.initHull(1, 24, cloud[1]);
    empty.initHull(0, 24, cloud);
    unknown.kind = ConvexShapeKind(-3);
    struct Case
    {
        const char* name;
        const ConvexShapeDesc* shape;
        // Directions need not be unit length: (0, 3, 4) on the sphere of radius 2 scales to 2 x
        // (0, 0.6, 0.8) = (0, 1.2, 1.6).
        TVec3 direction;
        // Where several points tie, the expected one is a fixed choice: +x for a sphere given a
        // zero direction, the +x rim point for y and z cylinders along their axis, but the cap's
        // centre for the x cylinder.
        TVec3 expected;
    };
    const Case cases[] = {
        {"point", &point, {1, 2, 3}, {0, 0, 0}},
        {"unknown kind is a point", &unknown, {1, 2, 3}, {0, 0, 0}},
        {"sphere", &ball, {0, 3, 4}, {0, 1.2f, 1.6f}},
        {"sphere, zero direction", &ball, {0, 0, 0}, {2, 0, 0}},
        {"box", &block, {-1, 1, -1}, {-1, 2, -3}},
        {"box, negative zero counts as positive", &block, {-0.0f, 1, -0.0f}, {1, 2, 3}},
        {"cylinder x", &cylinderX, {-1, 0, 3}, {-2, 0, 1}},
        {"cylinder x, along its axis", &cylinderX, {1, 0, 0}, {2, 0, 0}},
        {"cylinder y, along its axis", &cylinderY, {0, -1, 0}, {1, -2, 0}},
        {"cylinder, other axis values are z", &cylinderZ, {0, 0, 1}, {1, 0, 2}},
        {"cylinder z, across", &cylinderZ, {0, -5, -1}, {0, -1, -2}},
        {"cone apex", &cone, {0, 1, 0}, {0, 3, 0}},
        {"cone rim", &cone, {1, -0.1f, 0}, {1, 0, 0}},
        {"cone straight down", &cone, {0, -1, 0}, {1, 0, 0}},
        {"capsule", &capsule, {0, 3, -4}, {0, 0.3f, -1.4f}},
        {"capsule of radius 0 is its segment", &flatCapsule, {-1, 1, 1}, {-1, 0, 0}},
        {"point cloud", &hull, {0, 1, 0}, {0, 2, 0}},
        {"point cloud tie goes to the earliest", &hull, {1, 0, 0}, {1, 0, 0}},
        {"point cloud tie keeps the first", &tie, {0, 1, 0}, {0, 1, 5}},
        {"one point", &single, {-1, -1, -1}, {0, 2, 0}},
        {"empty point cloud is the origin", &empty, {1, 0, 0}, {0, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        expectVec(c.shape->supportPoint(c.direction), c.expected);
    }
}

// A hull's centre is the mean of its points, (3/3, 3/3, 6/3) = (1, 1, 2), not the middle of its
// bounds, which would be (1.5, 1.5, 3). A cone's base sits at its origin, so its centre is at half
// its height.
TEST(ConvexShapeDesc, centreAndBounds)
{
    const float cloud[3][6] = {{0, 0, 0}, {3, 0, 0}, {0, 3, 6}};
    ConvexShapeDesc cone, hull;
    cone.initCone(2, 1.0f, 4.0f);
    hull.initHull(3, 24, cloud);
    expectVec(cone.centre(), {0, 0, 2});
    expectVec(hull.centre(), {1, 1, 2});
    expectVec(box(1, 1, 1).centre(), {0, 0, 0});

    // A 1 x 2 x 3 box turned a quarter about z at (10, 0, 0): x and y trade extents.
    const TAabb bounds = box(1, 2, 3).bounds(at({10, 0, 0}, turn(g_axisZ, 1.5707964f)));
    expectVec(bounds.min, {8, -1, -3});
    expectVec(bounds.max, {12, 1, 3});
    const TAabb cloudBounds = hull.bounds(at({1, 1, 1}));
    expectVec(cloudBounds.min, {1, 1, 1});
    expectVec(cloudBounds.max, {4, 4, 7});
}

TEST(ConvexTransformDesc, poseMapsPointsAndTurnsDirectionsBack)
{
    const TQuat q = turn({1, 2, 3}, 0.9f);
    const ConvexTransformDesc pose = at({1, 2, 3}, q);
    const TVec3 p(0.5f, -1, 2);
    TVec3 expected;
    // The expected point comes from the quaternion itself, so apply is checked against something
    // other than its own inverse.
    q.rotate(expected, p);
    expectVec(pose.apply(p), expected + TVec3(1, 2, 3));
    expectVec(pose.inverseRotate(pose.rotate(p)), p);
    expectVec(pose.inverseApply(pose.apply(p)), p);

    ConvexTransformDesc identity;
    // A kind outside the known ones acts as the identity, and the 100 put into m must then have no
    // effect.
    identity.kind = ConvexTransformKind(5);
    identity.m[0] = 100.0f;
    expectVec(identity.apply(p), p);
    expectVec(identity.inverseRotate(p), p);
}
