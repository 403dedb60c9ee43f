/*
 * Builds hulls from fixed shapes, degenerate inputs, seeded random clouds and point sets at the
 * size limit, and checks them through the public arrays of vertices, triangles and source indices.
 * Tests with a known answer compare counts or picks directly, and most solid clouds also go
 * through expectValidHull, which recomputes topology and convexity without relying on how the hull
 * was built. A refused build must return false and leave no vertices. Random engines are seeded
 * with constants, so the accepted and refused counts can be asserted. ASSERT macros inside a
 * helper leave only that helper, so the trial loops ask HasFatalFailure before going on.
 */
#include "core/geometry/TConvexHull.h"

#include "core/math/Random.h"
#include "core/math/SpherePoints.h"

#include "support/MathSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <random>
#include <set>
#include <utility>
#include <vector>

namespace {

// The three low bits of the index choose the coordinates: bit 0 for x, bit 1 for y, bit 2 for z.
// Corner 5 (binary 101) is (size, 0, size). One corner is the origin, so the cube is not centred
// on it.
std::vector<TVec3> cubeCorners(float size)
{
    std::vector<TVec3> corners;
    for (int i = 0; i < 8; i++)
        corners.emplace_back(i & 1 ? size : 0.0f, i & 2 ? size : 0.0f, i & 4 ? size : 0.0f);
    return corners;
}

// The triangle array is flat, with three entries per triangle, and its entries index the hull's
// own vertices, not the input points. Triangle 2, k 1 reads entry 7.
TVec3 corner(const TConvexHull& hull, int triangle, int k)
{
    return hull.vertices()[hull.triangles()[3 * triangle + k]];
}

// Points to the side from which the corners run counter-clockwise. It has unit length, so a dot
// product with it is a distance from the face in the units of the points.
TVec3 faceNormal(const TConvexHull& hull, int triangle)
{
    const TVec3 a = corner(hull, triangle, 0);
    return normalize(cross(corner(hull, triangle, 1) - a, corner(hull, triangle, 2) - a));
}

// The properties every hull of a solid cloud must have: a closed 2-manifold of genus 0 whose vertices are
// input points, every input point at most 0.01 above every face, and every vertex on or below every face
// (convex, with outward normals).
void expectValidHull(const TConvexHull& hull, const std::vector<TVec3>& points)
{
    const int vertexCount = hull.vertexCount();
    const int triangleCount = hull.triangleCount();
    // The hull of flat input has only three vertices and would fail here, so the planar test does
    // its own checks instead.
    ASSERT_GE(vertexCount, 4);
    std::set<int> sources;
    for (int i = 0; i < vertexCount; i++) {
        const int source = hull.sourceIndices()[i];
        // These range checks must be fatal and come first, because the next comparison indexes the
        // input with this value.
        ASSERT_GE(source, 0);
        ASSERT_LT(source, static_cast<int>(points.size()));
        // Zero tolerance: a hull vertex is the input point itself, not a rounded or merged
        // position.
        expectNear(hull.vertices()[i], points[source], 0.0f);
        ASSERT_TRUE(sources.insert(source).second) << "vertex " << i << " repeats point " << source;
    }

    // Triangle (a, b, c) contributes a-b, b-c and c-a. On a closed, consistently wound surface
    // each directed edge occurs once, and the neighbour across it contributes the reverse. A count
    // of two means a flipped or doubled triangle, and a missing reverse means a hole.
    std::map<std::pair<int, int>, int> directedEdges;
    for (int t = 0; t < triangleCount; t++) {
        for (int k = 0; k < 3; k++) {
            const int a = hull.triangles()[3 * t + k];
            // Wraps from the third corner back to the first. It needs no range check of its own,
            // since the same entry is checked as the start of another edge.
            const int b = hull.triangles()[3 * t + (k + 1) % 3];
            ASSERT_GE(a, 0);
            ASSERT_LT(a, vertexCount);
            ASSERT_NE(a, b);
            directedEdges[{a, b}]++;
        }
    }
    for (const auto& [edge, count] : directedEdges) {
        ASSERT_EQ(count, 1) << "edge " << edge.first << "-" << edge.second << " used twice in one direction";
        ASSERT_EQ(directedEdges.count({edge.second, edge.first}), 1u) << "edge without twin";
    }
    // Each undirected edge was entered once per direction, hence the half.
    const int edgeCount = static_cast<int>(directedEdges.size()) / 2;
    // Euler's formula for a sphere-like surface. A cube in triangles gives 8 - 18 + 12 = 2, while
    // a torus would give 0.
    EXPECT_EQ(vertexCount - edgeCount + triangleCount, 2);

    float scale = 0.0f;
    for (const TVec3& p : points)
        scale = std::fmax(scale, length(p));
    // Float rounding grows with the size of the coordinates, so the allowance does too: about 2e-5
    // for points one unit from the origin, about 0.01 at a distance of 1000.
    const float tolerance = 1e-5f * (1.0f + scale);
    for (int t = 0; t < triangleCount; t++) {
        const TVec3 a = corner(hull, t, 0);
        const TVec3 n = faceNormal(hull, t);
        for (size_t i = 0; i < points.size(); i++)
            ASSERT_LE(dot(n, points[i] - a), 0.01f + tolerance) << "point " << i << " above triangle " << t;
        // Vertices get only the rounding allowance, without the extra 0.01 granted to input
        // points, so a visibly dented surface fails even where the loop above would let it pass.
        for (int i = 0; i < vertexCount; i++)
            ASSERT_LE(dot(n, hull.vertices()[i] - a), tolerance) << "vertex " << i << " above triangle " << t;
    }
}

TEST(TConvexHull, cubeGivesEightVerticesAndTwelveOutwardTriangles)
{
    const std::vector<TVec3> corners = cubeCorners(1.0f);
    const TConvexHull hull(corners.data(), static_cast<int>(corners.size()));
    EXPECT_EQ(hull.vertexCount(), 8);
    EXPECT_EQ(hull.triangleCount(), 12);
    const TVec3 centre(0.5f, 0.5f, 0.5f);
    for (int t = 0; t < hull.triangleCount(); t++) {
        // From the cube's centre to the middle of a triangle is an outward direction, so a
        // positive dot product with the normal proves that the winding faces out.
        const TVec3 middle = (corner(hull, t, 0) + corner(hull, t, 1) + corner(hull, t, 2)) * (1.0f / 3);
        EXPECT_GT(dot(faceNormal(hull, t), middle - centre), 0.0f) << "triangle " << t;
    }
    expectValidHull(hull, corners);
}

TEST(TConvexHull, interiorAndDuplicatePointsChangeNothing)
{
    std::vector<TVec3> points = cubeCorners(2.0f);
    std::mt19937 engine(3);
    // Strictly between 0 and 2 on each axis, so none of these points can be a corner or lie on a
    // face.
    std::uniform_real_distribution<float> inside(0.1f, 1.9f);
    for (int i = 0; i < 50; i++)
        points.emplace_back(inside(engine), inside(engine), inside(engine));
    // Repeats the corners at positions 58 to 65, behind the 8 originals and the 50 interior
    // points.
    for (int i = 0; i < 8; i++)
        points.push_back(points[i]);
    TConvexHull hull;
    ASSERT_TRUE(hull.build(points.data(), static_cast<int>(points.size())));
    EXPECT_EQ(hull.vertexCount(), 8);
    EXPECT_EQ(hull.triangleCount(), 12);
    // Either copy of a corner may be the one taken, but never both.
    std::set<std::vector<float>> positions;
    for (int i = 0; i < hull.vertexCount(); i++) {
        const TVec3& v = hull.vertices()[i];
        EXPECT_TRUE((v.x == 0 || v.x == 2) && (v.y == 0 || v.y == 2) && (v.z == 0 || v.z == 2)) << "vertex " << i;
        positions.insert({v.x, v.y, v.z});
    }
    // Eight vertices, each on a corner, at eight different positions: no corner is missing and
    // none was taken twice.
    EXPECT_EQ(positions.size(), 8u);
    expectValidHull(hull, points);
}

TEST(TConvexHull, firstVerticesAreTheExtremePicksNamedByTheirInputPositions)
{
    TArray<TVec3> points;
    points.append(TVec3(0, 0, 0));
    points.append(TVec3(0, 3, 0));  // +y
    points.append(TVec3(-2, 0, 1)); // -x
    points.append(TVec3(0, 0, 4));
    points.append(TVec3(5, 1, 0)); // +x
    points.append(TVec3(0, -1, -2));
    const TConvexHull hull(points);
    ASSERT_GE(hull.vertexCount(), 3);
    // The first three vertices follow the direction order +x, -x, +y: point 4 has the largest x,
    // point 2 the smallest x, point 1 the largest y. Changing that order in the hull changes these
    // indices.
    EXPECT_EQ(hull.sourceIndices()[0], 4);
    EXPECT_EQ(hull.sourceIndices()[1], 2);
    EXPECT_EQ(hull.sourceIndices()[2], 1);

    // When +y repeats the +x pick, the next direction fills the slot.
    TArray<TVec3> repeat;
    repeat.append(TVec3(0, 0, 0));
    repeat.append(TVec3(4, 4, 0)); // +x and +y
    repeat.append(TVec3(-1, 0, 0));
    repeat.append(TVec3(0, -2, 1)); // -y
    const TConvexHull second(repeat);
    ASSERT_GE(second.vertexCount(), 3);
    // Point 1 is extreme for both +x and +y. It is taken once, so the third slot goes to -y, which
    // is point 3.
    EXPECT_EQ(second.sourceIndices()[0], 1);
    EXPECT_EQ(second.sourceIndices()[1], 2);
    EXPECT_EQ(second.sourceIndices()[2], 3);
}

TEST(TConvexHull, planarPointsGiveTheStartingTriangleOncePerSide)
{
    std::vector<TVec3> grid;
    for (int i = 0; i < 3; i++)
        for (int j = 0; j < 3; j++)
            grid.emplace_back(static_cast<float>(i), 0.5f, static_cast<float>(j));
    const TConvexHull hull(grid.data(), 9);
    // Three and not four: the square's remaining corner lies in the plane of the starting
    // triangle, so it is above neither side and is never added.
    EXPECT_EQ(hull.vertexCount(), 3);
    ASSERT_EQ(hull.triangleCount(), 2);
    // The two triangles share their corners but are wound oppositely, so their normals cancel.
    expectNear(faceNormal(hull, 0), -faceNormal(hull, 1), 1e-6f);
}

TEST(TConvexHull, degenerateInputGivesAnEmptyHull)
{
    const float nan = std::nanf("");
    struct Case
    {
        const char* name;
        std::vector<TVec3> points;
    };
    std::vector<Case> cases = {
        {"no points", {}},
        {"one point", {{1, 2, 3}}},
        {"two points", {{0, 0, 0}, {1, 0, 0}}},
        {"one point three times", {{1, 1, 1}, {1, 1, 1}, {1, 1, 1}}},
        {"two distinct points repeated", {{0, 0, 0}, {1, 1, 1}, {0, 0, 0}, {1, 1, 1}, {1, 1, 1}}},
        {"on a line", {}},
        {"on a slanted line, within rounding", {}},
        {"a point that is not a number", {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {nan, 0, 0}}},
        {"an infinite point", {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, INFINITY}}},
    };
    for (int i = 0; i < 10; i++) {
        // The two line cases are filled by their position in the table, so inserting or reordering
        // entries above means changing these indices.
        cases[5].points.emplace_back(static_cast<float>(i), 0.0f, 0.0f);
        // These steps are not exact in float, so the points stray from a true line by rounding
        // alone. That must not be taken for a real area.
        cases[6].points.emplace_back(0.1f * i + 3.0f, 0.37f * i - 1.0f, 0.21f * i + 7.0f);
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Starting from a built cube makes the zero counts below prove that a failed build clears
        // the old result, which a fresh object could not show.
        TConvexHull hull(cubeCorners(1.0f).data(), 8); // a previous result is replaced
        // For the case without points, data() may be null, so build has to cope with a null
        // pointer and a count of 0.
        EXPECT_FALSE(hull.build(c.points.data(), static_cast<int>(c.points.size())));
        EXPECT_EQ(hull.vertexCount(), 0);
        EXPECT_EQ(hull.triangleCount(), 0);
    }
}

TEST(TConvexHull, tooManyPointsAreRefused)
{
    // One point over the limit. The random points fill a solid cube, so the count is the reason
    // for the refusal rather than a degenerate shape.
    std::vector<TVec3> points(TConvexHull::maxPoints + 1);
    std::mt19937 engine(5);
    std::uniform_real_distribution<float> coordinate(-1, 1);
    for (TVec3& p : points)
        p = TVec3(coordinate(engine), coordinate(engine), coordinate(engine));
    TConvexHull hull;
    EXPECT_FALSE(hull.build(points.data(), static_cast<int>(points.size())));
    EXPECT_EQ(hull.vertexCount(), 0);
}

TEST(TConvexHull, hullsWithThousandsOfVerticesBuildUpToThePointLimit)
{
    // Every point of a sphere is a hull vertex: a hull of 8,000 vertices needs some 48,000 half-edges.
    // The last case fills the point limit, with the sphere inside a box of eight corners.
    std::mt19937 engine(7);
    std::uniform_real_distribution<float> coordinate(-1, 1);
    for (const int count : {6000, 8000, TConvexHull::maxPoints}) {
        SCOPED_TRACE(count);
        const int onSphere = std::min(count, 8000);
        std::vector<TVec3> points;
        // A Fibonacci sphere spreads the points evenly, each far enough above its neighbours' faces.
        for (int i = 0; i < onSphere; i++) {
            // Heights are the middles of equal slices, from 1 - 1/n down to -1 + 1/n. Equal slices
            // of a sphere have equal area, and no point falls on a pole, where r would be 0.
            const double z = 1.0 - (2.0 * i + 1.0) / onSphere;
            const double r = std::sqrt(1.0 - z * z);
            const double angle = i * 2.399963229728653;
            // The radius matters. With 8000 points the spacing is about 40, so a point rises over
            // its neighbours' plane by roughly 40 * 40 / 2000 = 0.8, far more than the 0.01 a
            // point may stay above a face. On a unit sphere it would be 0.0008 and vertices could
            // be dropped.
            points.push_back(TVec3(float(r * std::cos(angle)), float(r * std::sin(angle)), float(z)) * 1000.0f);
        }
        if (count > onSphere) {
            // Moves the cube to -1200..1200 on each axis, which encloses the sphere of radius 1000
            // and leaves the eight corners as the only hull vertices.
            for (const TVec3& c : cubeCorners(2400.0f))
                points.push_back(c - TVec3(1200.0f, 1200.0f, 1200.0f));
        }
        // Fillers stay within 200 per axis, at most 346 from the centre, so they lie inside the
        // sphere as well as the box.
        while (static_cast<int>(points.size()) < count)
            points.push_back(TVec3(coordinate(engine), coordinate(engine), coordinate(engine)) * 200.0f);
        TConvexHull hull;
        ASSERT_TRUE(hull.build(points.data(), count));
        const int vertices = count > onSphere ? 8 : onSphere;
        EXPECT_EQ(hull.vertexCount(), vertices);
        // In a closed triangle mesh the edges number 3T/2, so Euler's formula gives T = 2V - 4.
        // For 8000 vertices that is 15,996 triangles, or 47,988 half-edges.
        EXPECT_EQ(hull.triangleCount(), 2 * vertices - 4);
    }
}

// Extreme picks on one line although the cloud is solid: the start takes the point farthest from the line.
TEST(TConvexHull, collinearPicksOfASolidCloudStillGiveItsHull)
{
    // Points 0, 1 and 2 share the largest y and all lie on the x axis, as do the +x and -x picks.
    const std::vector<TVec3> points = {{0, 0, 0}, {2, 0, 0}, {-2, 0, 0}, {0, -1, 5}, {0, -3, -2}, {1, -2, 1}};
    TConvexHull hull;
    ASSERT_TRUE(hull.build(points.data(), static_cast<int>(points.size())));
    expectValidHull(hull, points);
    // The origin is midway between points 1 and 2, so it must not end up as a vertex although it
    // ties for the largest y.
    EXPECT_EQ(hull.vertexCount(), 5);
}

// Four points of which the six directions name only two (each is extreme three times).
TEST(TConvexHull, twoExtremePicksOfASolidCloudStillGiveItsHull)
{
    // Point 2 has the smallest x and the largest y and z; point 3 has the largest x and the
    // smallest y and z. Points 0 and 1 are extreme in no direction and must be found another way.
    const std::vector<TVec3> points = {
        {-1.52154f, -1.28681f, -0.240977f}, {0.680517f, -1.37972f, -1.63431f}, {-1.93575f, 1.4834f, 1.01726f}, {1.50341f, -2.4689f, -2.04905f}};
    TConvexHull hull;
    ASSERT_TRUE(hull.build(points.data(), 4));
    expectValidHull(hull, points);
    EXPECT_EQ(hull.vertexCount(), 4);
}

// Lattice points far from the origin: ties everywhere and coordinates rounded to 6e-5. The flips can then
// fold the surface; such a build must be refused, never handed out.
TEST(TConvexHull, roundedLatticesGiveAValidHullOrNone)
{
    std::mt19937 engine(123);
    std::uniform_int_distribution<int> step(-6, 6);
    int refused = 0;
    for (int trial = 0; trial < 300; trial++) {
        SCOPED_TRACE(trial);
        std::vector<TVec3> points;
        // Between 4 and 303 points on 13 steps per axis.
        const int count = 4 + static_cast<int>(engine() % 300);
        for (int i = 0; i < count; i++)
            points.push_back(TVec3(step(engine) * 0.1f, step(engine) * 0.1f, step(engine) * 0.1f) + TVec3(1000, -500, 20));
        TConvexHull hull;
        if (!hull.build(points.data(), count)) {
            EXPECT_EQ(hull.vertexCount(), 0);
            refused++;
            continue;
        }
        expectValidHull(hull, points);
        // Without this, a fatal failure inside expectValidHull would only end that call and later
        // trials would bury the first report.
        if (HasFatalFailure())
            return;
    }
    // Puts the number into the test report, so a drift is visible before the limit below is
    // reached.
    RecordProperty("refused", refused);
    // Refusing is allowed only as an exception. Without this bound, a build that refused every
    // cloud would pass.
    EXPECT_LT(refused, 30);
}

// Kinds 0 to 4 have their own case and 5 falls to the default. The pyramid can return more points
// than asked for, so callers must use the size of the result, not count.
std::vector<TVec3> cloud(std::mt19937& engine, int kind, int count)
{
    std::uniform_real_distribution<float> unit(-1, 1);
    std::vector<TVec3> points;
    switch (kind) {
    case 0: // ball
        while (static_cast<int>(points.size()) < count) {
            const TVec3 p(unit(engine), unit(engine), unit(engine));
            // Points outside the unit ball are thrown away and drawn again, which keeps the
            // density even. About half of the draws survive.
            if (length(p) <= 1)
                points.push_back(p * 3.0f);
        }
        break;
    case 1: // sphere surface, far from the origin
        for (int i = 0; i < count; i++)
            points.push_back(normalize(TVec3(unit(engine), unit(engine), unit(engine))) * 2.0f + TVec3(100, -40, 7));
        break;
    case 2: // integer lattice: many coplanar and collinear points
        // Rounds to -2..2 on each axis, 125 sites in all, so larger counts are bound to contain
        // duplicates.
        for (int i = 0; i < count; i++)
            points.emplace_back(std::round(unit(engine) * 2), std::round(unit(engine) * 2), std::round(unit(engine) * 2));
        break;
    case 3: // flat slab, a few times thicker than the epsilon
        for (int i = 0; i < count; i++)
            points.emplace_back(unit(engine) * 5, unit(engine) * 0.05f, unit(engine) * 5);
        break;
    case 4: // pyramid over a grid of at least three rows: many coplanar points on the base
        // At least 36 base points make three full rows of 12. With a count of 4, three points in
        // one row plus the apex would all lie in one plane and have no solid hull.
        for (int i = 0; i < std::max(count, 37) - 1; i++)
            points.emplace_back(static_cast<float>(i % 12) * 0.3f, 0.0f, static_cast<float>(i / 12) * 0.3f);
        points.emplace_back(1.0f, 2.0f, 1.0f);
        break;
    default: // grid points on the surface of a box: many coplanar points on every face
        while (static_cast<int>(points.size()) < count) {
            float c[3] = {std::round(unit(engine) * 4) * 0.25f, std::round(unit(engine) * 4) * 0.25f,
                          std::round(unit(engine) * 4) * 0.25f};
            // Pushes one axis to a face of the box: (0.25, -0.5, 0.75) with axis 1 and an odd
            // second draw becomes (0.25, 1, 0.75). The other two stay multiples of 0.25.
            c[engine() % 3] = engine() % 2 ? 1.0f : -1.0f;
            points.emplace_back(c[0], c[1], c[2]);
        }
        break;
    }
    return points;
}

TEST(TConvexHull, randomCloudsGiveValidHulls)
{
    std::mt19937 engine(17);
    for (int trial = 0; trial < 120; trial++) {
        const int kind = trial % 6;
        const int count = 4 + static_cast<int>(engine() % 253);
        SCOPED_TRACE(testing::Message() << "trial " << trial << " kind " << kind << " count " << count);
        const std::vector<TVec3> points = cloud(engine, kind, count);
        TConvexHull hull;
        // Passes the real size, since a pyramid asked for 10 points comes back with 37.
        ASSERT_TRUE(hull.build(points.data(), static_cast<int>(points.size())));
        expectValidHull(hull, points);
        if (HasFatalFailure())
            return;
    }
}

// The inputs of the real callers: 256 spread directions, a bevelled box of 24 points, a cylinder of 2 x 32.
TEST(TConvexHull, shapesOfTheCallers)
{
    seedRandom(77);
    std::vector<TVec3> sphere(256);
    // The vector must already hold its 256 elements, because the call gets only the address of the
    // first float and cannot grow it.
    spherePoints(1024, &sphere[0].x, 256, 12, false);
    TConvexHull sphereHull(sphere.data(), 256);
    expectValidHull(sphereHull, sphere);
    EXPECT_EQ(sphereHull.vertexCount(), 256);

    std::vector<TVec3> bevelled;
    for (int axis = 0; axis < 3; axis++)
        for (int i = 0; i < 8; i++) {
            float c[3] = {i & 1 ? 0.5f : -0.5f, i & 2 ? 0.3f : -0.3f, i & 4 ? 0.2f : -0.2f};
            // Each pass pulls in another axis, so the corner (0.5, 0.3, 0.2) becomes (0.4, 0.3,
            // 0.2), (0.5, 0.24, 0.2) and (0.5, 0.3, 0.16). That makes 24 points, and all of them
            // stay on the hull.
            c[axis] *= 0.8f; // each corner cut on one axis
            bevelled.emplace_back(c[0], c[1], c[2]);
        }
    TConvexHull boxHull(bevelled.data(), 24);
    expectValidHull(boxHull, bevelled);
    EXPECT_EQ(boxHull.vertexCount(), 24);

    std::vector<TVec3> cylinder;
    for (int i = 0; i < 32; i++) {
        // The last step is 31/32 of a turn, so the first rim point is not repeated.
        const float angle = i * 6.2831853f / 32;
        cylinder.emplace_back(std::cos(angle), -0.5f, std::sin(angle));
        cylinder.emplace_back(std::cos(angle), 0.5f, std::sin(angle));
    }
    TConvexHull cylinderHull(cylinder.data(), 64);
    expectValidHull(cylinderHull, cylinder);
    // Each cap has 32 points in one plane, and every one must still survive as a vertex.
    EXPECT_EQ(cylinderHull.vertexCount(), 64);
}

} // namespace
