/*
 * Checks meshMassProperties against answers that can be worked out by hand: boxes, a tetrahedron,
 * a ball of points and meshes that must be refused. Meshes come either from the convex hull of a
 * set of points or from index lists written out here, and compute runs them through the function
 * and bundles its outputs. The inertia expected throughout is the one about the centre of mass, in
 * world axes, so moving a mesh must not change it. Winding carries meaning: outward triangles give
 * positive mass, so each mesh built here has to keep its triangles consistent.
 */
#include "core/geometry/MeshMassProperties.h"

#include "core/geometry/TConvexHull.h"
#include "core/math/Random.h"
#include "core/math/SpherePoints.h"

#include "support/MathSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

// A triangle mesh in the flat form the function takes: three floats per vertex and three indices
// per triangle.
struct Mesh
{
    std::vector<float> vertices;
    std::vector<int> indices;

    // Counts whole vertices, not floats: 24 floats make 8 vertices.
    int vertexCount() const { return static_cast<int>(vertices.size() / 3); }
    // Counts indices, not triangles: a cube of 12 triangles gives 36.
    int indexCount() const { return static_cast<int>(indices.size()); }
};

struct Result
{
    bool ok;
    TVec3 centre;
    float mass;
    TMat3 inertia;
};

// Starts from a value-initialised result, so a refused mesh comes back with ok false and mass 0.
// Callers assert ok before they read the rest.
Result compute(const Mesh& mesh, float density)
{
    Result r{};
    r.ok = meshMassProperties(mesh.vertices.data(), mesh.vertexCount(), mesh.indices.data(), mesh.indexCount(), density,
                              r.centre, r.mass, r.inertia);
    return r;
}

// A closed mesh of the points' hull, which winds its triangles outward.
Mesh hullMesh(const std::vector<TVec3>& points)
{
    const TConvexHull hull(points.data(), static_cast<int>(points.size()));
    Mesh mesh;
    for (int i = 0; i < hull.vertexCount(); i++) {
        mesh.vertices.push_back(hull.vertices()[i].x);
        mesh.vertices.push_back(hull.vertices()[i].y);
        mesh.vertices.push_back(hull.vertices()[i].z);
    }
    // The triangles index the hull's own vertices, which need not keep the order of the points
    // given, so the vertices are copied from the hull and not from points.
    mesh.indices.assign(hull.triangles(), hull.triangles() + 3 * hull.triangleCount());
    return mesh;
}

// The eight corners of a box centred on the pose's position, turned first and then moved.
std::vector<TVec3> boxCorners(const TVec3& size, const TTransform& pose)
{
    std::vector<TVec3> corners;
    for (int i = 0; i < 8; i++) {
        // Bits 0, 1 and 2 of i choose the side in x, y and z. For size (1, 2, 3), i = 5 is binary
        // 101 and gives (0.5, -1, 1.5).
        const TVec3 local((i & 1 ? 0.5f : -0.5f) * size.x, (i & 2 ? 0.5f : -0.5f) * size.y, (i & 4 ? 0.5f : -0.5f) * size.z);
        TVec3 turned;
        pose.rotation.rotate(turned, local);
        corners.push_back(turned + pose.position);
    }
    return corners;
}

// The cube spans 0 to 1 on each axis, off the origin on purpose: about its own centre each moment
// is (1 + 1)/12 = 1/6, while about the origin it would be 2/3.
TEST(MeshMassProperties, unitCube)
{
    const Mesh cube = hullMesh(boxCorners(TVec3(1, 1, 1), TTransform(TVec3(0.5f, 0.5f, 0.5f), TQuat())));
    const Result r = compute(cube, 1.0f);
    ASSERT_TRUE(r.ok);
    EXPECT_NEAR(r.mass, 1.0f, 1e-5f);
    expectNear(r.centre, TVec3(0.5f, 0.5f, 0.5f), 1e-5f);
    TMat3 expected;
    for (float& e : expected.m)
        e = 0.0f;
    expected(0, 0) = expected(1, 1) = expected(2, 2) = 1.0f / 6;
    expectNear(r.inertia, expected, 1e-5f);

    // Swapping two indices of every triangle turns the whole mesh inside out. Its signed volume
    // changes sign, so the mass is -1: an inward mesh is measured as negative, not corrected.
    Mesh inward = cube;
    for (size_t t = 0; t < inward.indices.size(); t += 3)
        std::swap(inward.indices[t + 1], inward.indices[t + 2]);
    EXPECT_NEAR(compute(inward, 1.0f).mass, -1.0f, 1e-5f);
}

// A box of sides a, b, c turned and moved: its principal moments m(b² + c²)/12 and so on lie along its own
// axes, which diagonalizeSymmetric3 must find again from the inertia tensor.
TEST(MeshMassProperties, turnedBoxMatchesClosedFormAndPrincipalAxes)
{
    MathRandom random(9);
    const TVec3 size(1.0f, 2.0f, 3.0f);
    const float density = 250.0f;
    // The volume is 1 · 2 · 3 = 6, so the mass is 1500 and the moments are 1625, 1250 and 625.
    // They are well apart, which lets each eigenvalue be matched to one axis without doubt.
    const float mass = density * 6.0f;
    const float moments[3] = {mass * (4 + 9) / 12, mass * (1 + 9) / 12, mass * (1 + 4) / 12};
    for (int trial = 0; trial < 10; trial++) {
        SCOPED_TRACE(trial);
        const TTransform pose = random.transform(5.0f);
        const Result r = compute(hullMesh(boxCorners(size, pose)), density);
        ASSERT_TRUE(r.ok);
        EXPECT_NEAR(r.mass, mass, mass * 1e-5f);
        expectNear(r.centre, pose.position, 1e-4f);

        TMat3 rotation, expected, turnedBack;
        mat3FromQuat(rotation, pose.rotation);
        rotation.transposed(turnedBack);
        // I_world = R diag(moments) Rᵀ.
        for (int i = 0; i < 3; i++)
            for (int j = 0; j < 3; j++) {
                float sum = 0.0f;
                // Column k of the rotation is the box's axis k in world space, so this adds up
                // each axis's moment times the product of its components i and j.
                for (int k = 0; k < 3; k++)
                    sum += rotation(i, k) * moments[k] * rotation(j, k);
                expected(i, j) = sum;
            }
        expectNear(r.inertia, expected, mass * 2e-4f);

        // The tensor is diagonalized in place, so it works on a copy.
        TMat3 diagonal = r.inertia, axes;
        diagonalizeSymmetric3(diagonal, axes, 1e-4f, 16);
        for (int e = 0; e < 3; e++) {
            // Each eigenvalue is one of the box's moments, and its eigenvector (a row) that box axis.
            const float value = diagonal(e, e);
            // The eigenvalues may come in any order, so each is matched to the nearest moment:
            // 1249.9 is 375.1 from 1625 but 0.1 from 1250, which picks k = 1.
            int k = 0;
            for (int c = 1; c < 3; c++)
                if (std::fabs(moments[c] - value) < std::fabs(moments[k] - value))
                    k = c;
            EXPECT_NEAR(value, moments[k], mass * 1e-3f) << "eigenvalue " << e;
            const TVec3 eigenvector(axes(e, 0), axes(e, 1), axes(e, 2));
            TVec3 boxAxis;
            pose.rotation.axis(boxAxis, k);
            // An eigenvector may point either way along its axis, so only the size of the dot
            // product counts. It is near 1 when two unit vectors are parallel.
            EXPECT_NEAR(std::fabs(dot(eigenvector, boxAxis)), 1.0f, 1e-3f) << "eigenvector " << e;
        }
    }
}

// A tetrahedron against the closed form of its second moments:
// ∫ p pᵀ dV = V/20 · (Σ pᵢpᵢᵀ + (Σ pᵢ)(Σ pᵢ)ᵀ).
TEST(MeshMassProperties, tetrahedronMatchesClosedForm)
{
    const TVec3 p[4] = {{0.3f, -0.2f, 0.1f}, {2.1f, 0.4f, -0.3f}, {0.5f, 1.7f, 0.2f}, {0.8f, 0.6f, 1.9f}};
    Mesh mesh;
    for (const TVec3& v : p) {
        mesh.vertices.push_back(v.x);
        mesh.vertices.push_back(v.y);
        mesh.vertices.push_back(v.z);
    }
    // Wound outward as long as p[3] lies on the side that the normal of 0, 1, 2 points to; face 0,
    // 2, 1 then looks away from it. The check that the volume is positive guards this, so
    // reordering the points means revisiting the indices.
    mesh.indices = {0, 2, 1, 0, 1, 3, 1, 2, 3, 0, 3, 2};
    const double volume = dot(cross(p[1] - p[0], p[2] - p[0]), p[3] - p[0]) / 6.0;
    ASSERT_GT(volume, 0.0);
    const double density = 3.0;
    const double mass = density * volume;
    const TVec3 centre = (p[0] + p[1] + p[2] + p[3]) * 0.25f;
    const float sum[3] = {p[0].x + p[1].x + p[2].x + p[3].x, p[0].y + p[1].y + p[2].y + p[3].y, p[0].z + p[1].z + p[2].z + p[3].z};
    double second[3][3];
    for (int i = 0; i < 3; i++)
        for (int j = 0; j < 3; j++) {
            // Starts with the (Σ pᵢ)(Σ pᵢ)ᵀ term; the loop adds each corner's own product.
            double s = static_cast<double>(sum[i]) * sum[j];
            for (const TVec3& v : p)
                s += static_cast<double>((&v.x)[i]) * (&v.x)[j];
            // About the centre of mass, times the density.
            second[i][j] = density * (volume / 20.0 * s - volume * (&centre.x)[i] * (&centre.x)[j]);
        }
    // The inertia is the trace on the diagonal minus the second moments, so element (0, 0) comes
    // to second[1][1] + second[2][2], the spread away from the x axis.
    const double trace = second[0][0] + second[1][1] + second[2][2];

    const Result r = compute(mesh, static_cast<float>(density));
    ASSERT_TRUE(r.ok);
    EXPECT_NEAR(r.mass, mass, 1e-5);
    expectNear(r.centre, centre, 1e-5f);
    for (int i = 0; i < 3; i++)
        for (int j = 0; j < 3; j++)
            EXPECT_NEAR(r.inertia(i, j), (i == j ? trace : 0.0) - second[i][j], 1e-4) << i << "," << j;
}

// Moves a rounded hull bodily, then adds triangles without area, and compares both with the first
// result.
TEST(MeshMassProperties, movingChangesOnlyTheCentreAndDegenerateTrianglesAddNothing)
{
    seedRandom(3);
    std::vector<TVec3> sphere(256);
    spherePoints(200, &sphere[0].x, 256, 12, false);
    const Mesh mesh = hullMesh(sphere);
    const Result here = compute(mesh, 1.0f);
    ASSERT_TRUE(here.ok);
    // Just under the ball's 4π/3, since the hull is inscribed.
    EXPECT_GT(here.mass, 4.0f);
    EXPECT_LT(here.mass, 4.18879f);

    Mesh moved = mesh;
    for (size_t i = 0; i < moved.vertices.size(); i += 3) {
        moved.vertices[i] += 7.0f;
        moved.vertices[i + 2] -= 3.0f;
    }
    const Result there = compute(moved, 1.0f);
    ASSERT_TRUE(there.ok);
    EXPECT_NEAR(there.mass, here.mass, 1e-4f);
    expectNear(there.centre, here.centre + TVec3(7, 0, -3), 1e-4f);
    // About the origin, the move would add mass · (7² + 3²) to the y moment, more than 230 here.
    // Staying within 0.001 shows that the tensor is taken about the centre of mass.
    expectNear(there.inertia, here.inertia, 1e-3f);

    Mesh withSliver = mesh;
    // Two triangles with repeated corners, (0, 1, 1) and (2, 2, 2). They enclose nothing, so they
    // must neither change the sums nor get the mesh refused.
    withSliver.indices.insert(withSliver.indices.end(), {0, 1, 1, 2, 2, 2});
    const Result same = compute(withSliver, 1.0f);
    ASSERT_TRUE(same.ok);
    EXPECT_NEAR(same.mass, here.mass, 1e-6f);
    expectNear(same.inertia, here.inertia, 1e-6f);
}

// Each case spoils one thing in an otherwise plain mesh. Refusal means returning false before any
// output is written.
TEST(MeshMassProperties, badMeshesAreRefusedAndLeaveTheOutputsAlone)
{
    const Mesh cube = hullMesh(boxCorners(TVec3(1, 1, 1), TTransform()));
    struct Case
    {
        const char* name;
        Mesh mesh;
    };
    std::vector<Case> cases;
    cases.push_back({"empty", Mesh{}});
    cases.push_back({"vertices without triangles", Mesh{cube.vertices, {}}});
    // Both sides of one triangle make a closed surface, but their contributions cancel to zero
    // volume, which leaves no mass to place a centre by.
    cases.push_back({"one triangle seen from both sides", Mesh{{0, 0, 0, 1, 0, 0, 0, 1, 0}, {0, 1, 2, 0, 2, 1}}});
    Mesh outOfRange = cube;
    // Valid indices run from 0 to vertexCount() - 1, so this is the first one out of range.
    outOfRange.indices[4] = cube.vertexCount();
    cases.push_back({"index past the vertices", outOfRange});
    Mesh negative = cube;
    negative.indices[0] = -1;
    cases.push_back({"negative index", negative});
    Mesh notANumber = cube;
    notANumber.vertices[3] = std::nanf("");
    cases.push_back({"vertex that is not a number", notANumber});
    Mesh tooManyVertices = cube;
    // The added vertices are used by no triangle, so the count alone must cause the refusal.
    tooManyVertices.vertices.resize(3 * (meshMassMaxVertices + 1), 0.0f);
    cases.push_back({"too many vertices", tooManyVertices});
    Mesh tooManyTriangles = cube;
    // Appends whole copies of the cube's triangles, which keeps every index valid and the surface
    // closed until only the count is wrong.
    while (tooManyTriangles.indexCount() <= 3 * meshMassMaxTriangles)
        tooManyTriangles.indices.insert(tooManyTriangles.indices.end(), cube.indices.begin(), cube.indices.end());
    cases.push_back({"too many triangles", tooManyTriangles});

    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Marker values that no case would produce; the comparisons below allow no tolerance, so
        // any write to them shows.
        TVec3 centre(9, 9, 9);
        float mass = 9.0f;
        TMat3 inertia;
        EXPECT_FALSE(meshMassProperties(c.mesh.vertices.data(), c.mesh.vertexCount(), c.mesh.indices.data(),
                                        c.mesh.indexCount(), 1.0f, centre, mass, inertia));
        EXPECT_EQ(mass, 9.0f);
        expectNear(centre, TVec3(9, 9, 9), 0.0f);
        expectNear(inertia, TMat3(), 0.0f);
    }
    TVec3 centre;
    float mass;
    TMat3 inertia;
    // Null arrays come with counts that would otherwise be valid, 8 vertices and 36 indices, so
    // the pointers themselves must be checked. The last call has a good mesh and a density that is
    // not a number.
    EXPECT_FALSE(meshMassProperties(nullptr, 8, cube.indices.data(), cube.indexCount(), 1.0f, centre, mass, inertia));
    EXPECT_FALSE(meshMassProperties(cube.vertices.data(), 8, nullptr, 36, 1.0f, centre, mass, inertia));
    EXPECT_FALSE(meshMassProperties(cube.vertices.data(), 8, cube.indices.data(), 36, std::nanf(""), centre, mass, inertia));
}

} // namespace

namespace {

// An axis-aligned box of the given size around centre, built directly: the hull builder would merge the
// faces of a box thinner than its 0.01 tolerance.
Mesh boxMesh(const TVec3& size, const TVec3& centre)
{
    Mesh mesh;
    // Numbers the corners as boxCorners does, by the bits of i. The index list below depends on
    // this: 0, 2, 3 lies on the low z face and its normal points to -z.
    for (int i = 0; i < 8; i++) {
        mesh.vertices.push_back(centre.x + (i & 1 ? 0.5f : -0.5f) * size.x);
        mesh.vertices.push_back(centre.y + (i & 2 ? 0.5f : -0.5f) * size.y);
        mesh.vertices.push_back(centre.z + (i & 4 ? 0.5f : -0.5f) * size.z);
    }
    // Two triangles per face, wound counter-clockwise from outside.
    mesh.indices = {0, 2, 3, 0, 3, 1, 4, 5, 7, 4, 7, 6, 0, 1, 5, 0, 5, 4,
                    2, 6, 7, 2, 7, 3, 0, 4, 6, 0, 6, 2, 1, 3, 7, 1, 7, 5};
    return mesh;
}

} // namespace

// Boxes whose volume is tiny or whose sides differ enormously must still be measured, not taken
// for degenerate. The grain of sand has a mass of only about 8.75e-8, so the tolerances scale with
// the mass; a fixed one would pass anything.
TEST(MeshMassProperties, thinBoxesAndPlatesMatchTheClosedForm)
{
    struct Case
    {
        const char* name;
        TVec3 size;
        TVec3 centre;
    };
    const Case cases[] = {
        {"plank", TVec3(10, 0.009f, 0.009f), TVec3(0, 0, 0)},
        {"plate", TVec3(1000, 1000, 0.0009f), TVec3(0, 0, 0)},
        {"foil away from the origin", TVec3(2, 0.0001f, 3), TVec3(50, -20, 7)},
        {"grain of sand", TVec3(0.0005f, 0.0005f, 0.0005f), TVec3(1, 1, 1)},
    };
    const float density = 700.0f;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Result r = compute(boxMesh(c.size, c.centre), density);
        ASSERT_TRUE(r.ok);
        // The box's sizes as float rounds its corners, which is what the mesh holds.
        const double x = double(c.centre.x + 0.5f * c.size.x) - double(c.centre.x - 0.5f * c.size.x);
        // For the foil, floats near -20 are about 1.9e-6 apart, so its thickness of 0.0001 is
        // stored as about 0.0000992. That 0.8% is far beyond the mass tolerance, hence the sizes
        // are taken from the rounded corners.
        const double y = double(c.centre.y + 0.5f * c.size.y) - double(c.centre.y - 0.5f * c.size.y);
        const double z = double(c.centre.z + 0.5f * c.size.z) - double(c.centre.z - 0.5f * c.size.z);
        const double mass = density * x * y * z;
        EXPECT_NEAR(r.mass, mass, 1e-4 * mass);
        expectNear(r.centre, c.centre, 1e-4f * (1.0f + length(c.centre)));
        const double diagonal[3] = {mass * (y * y + z * z) / 12, mass * (z * z + x * x) / 12, mass * (x * x + y * y) / 12};
        // The off-diagonal elements should be zero and so have no scale of their own; all nine are
        // held to a tolerance relative to the largest moment.
        const double largest = std::max({diagonal[0], diagonal[1], diagonal[2]});
        for (int i = 0; i < 3; i++) {
            for (int j = 0; j < 3; j++)
                EXPECT_NEAR(r.inertia(i, j), i == j ? diagonal[i] : 0.0, 1e-3 * largest) << i << ", " << j;
        }
    }
}
