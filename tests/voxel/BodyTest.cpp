// tests/voxel/BodyTest.cpp
#include "BodyTestScene.h"

#include "../support/CapturedOutput.h"
#include "../support/MathSupport.h"

#include "core/geometry/MeshMassProperties.h"
#include "core/math/TMat3.h"
#include "physics/PhysicsWorld.h"
#include "support/SceneTestAccess.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace {

using BodyTest = BodyTestScene;

constexpr float pi = 3.14159265f;

TQuat aboutAxis(const TVec3& axis, float degrees)
{
    TQuat q;
    quatFromAxisAngle(q, axis, degrees * pi / 180.0f);
    return q;
}

// One voxel shape of a mass case: grid size, filled cells and local pose.
struct GridPart
{
    int sx, sy, sz;
    TTransform local;
    std::function<bool(int, int, int)> fill;
};

// The inertia tensor about the centre of mass summed voxel by voxel: each voxel a point mass at its centre
// in body coordinates plus its own moment, a solid sphere of half the voxel size (0.4 m (s/2)²).
void bruteForceMass(const std::vector<GridPart>& parts, float voxelMass, float voxelSize, float& outMass,
                    TVec3& outCenter, TMat3& outTensor)
{
    std::vector<TVec3> centres;
    for (const GridPart& part : parts) {
        for (int z = 0; z < part.sz; z++) {
            for (int y = 0; y < part.sy; y++) {
                for (int x = 0; x < part.sx; x++) {
                    if (part.fill && !part.fill(x, y, z))
                        continue;
                    TVec3 c;
                    part.local.rotation.rotate(c, TVec3(x + 0.5f, y + 0.5f, z + 0.5f) * voxelSize);
                    centres.push_back(c + part.local.position);
                }
            }
        }
    }
    outMass = voxelMass * float(centres.size());
    outCenter = TVec3();
    for (const TVec3& c : centres)
        outCenter += c * (1.0f / float(centres.size()));
    const float own = 0.4f * voxelMass * (voxelSize / 2) * (voxelSize / 2);
    for (int i = 0; i < 9; i++)
        outTensor.m[i] = 0.0f;
    for (const TVec3& c : centres) {
        const TVec3 d = c - outCenter;
        const float v[3] = {d.x, d.y, d.z};
        for (int r = 0; r < 3; r++) {
            for (int k = 0; k < 3; k++)
                outTensor(r, k) += voxelMass * ((r == k ? dot(d, d) : 0.0f) - v[r] * v[k]) + (r == k ? own : 0.0f);
        }
    }
}

// The body's inertia tensor rebuilt from its mass frame: R diag(1 / invInertia) Rᵀ. Also checks the
// principal-axes relation itself: the tensor turns the mass frame's image of unit axis i by moment i.
TMat3 tensorOfBody(const Body& body, const TMat3& expected, float tolerance)
{
    const float moments[3] = {1.0f / body.invInertia.x, 1.0f / body.invInertia.y, 1.0f / body.invInertia.z};
    const TVec3 units[3] = {g_axisX, g_axisY, g_axisZ};
    for (int i = 0; i < 3; i++) {
        TVec3 axis;
        body.massFrame.rotation.rotate(axis, units[i]);
        expectNear(expected * axis, axis * moments[i], tolerance);
    }
    TMat3 r, diag, turned, transposed, out;
    mat3FromQuat(r, body.massFrame.rotation);
    for (int i = 0; i < 9; i++)
        diag.m[i] = 0.0f;
    for (int i = 0; i < 3; i++)
        diag(i, i) = moments[i];
    r.multiply(turned, diag);
    r.transposed(transposed);
    turned.multiply(out, transposed);
    return out;
}

} // namespace

// Voxel bodies against the voxel-by-voxel sums, which share no code with the mass routine: centre of
// mass, total mass and the tensor rebuilt from the principal frame, for shapes that are offset, rotated and
// combined.
TEST_F(BodyTest, voxelMassAgainstVoxelSums)
{
    const float wood = 0.1f * 0.1f * 0.1f * 500.0f * g_materialDensity[MaterialWood];
    const TTransform quarterTurn(TVec3(0.3f, -0.2f, 0.5f), aboutAxis(g_axisZ, 90.0f));
    const TTransform tilted(TVec3(0.1f, 0.2f, 0.0f), aboutAxis(normalize(TVec3(1, 2, 3)), 37.0f));
    const auto hollow = [](int x, int y, int z) { return !(x == 1 && y == 1 && z == 1); };
    struct Case
    {
        const char* name;
        std::vector<GridPart> parts;
    };
    const Case cases[] = {
        {"2x2x2 moved", {{2, 2, 2, TTransform(TVec3(1, 2, 3), TQuat()), {}}}},
        {"4x2x1 turned 90 degrees", {{4, 2, 1, quarterTurn, {}}}},
        {"L of two boxes", {{4, 1, 1, TTransform(), {}}, {1, 3, 1, TTransform(TVec3(0, 0.1f, 0), TQuat()), {}}}},
        {"hollow 3x3x3", {{3, 3, 3, TTransform(), hollow}}},
        {"tilted 3x2x5 beside a plate", {{3, 2, 5, tilted, {}}, {5, 1, 5, TTransform(TVec3(0, -0.3f, 0), TQuat()), {}}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Body* body = new Body(scene());
        body->dynamic = true;
        for (const GridPart& part : c.parts)
            voxelShape(body, part.sx, part.sy, part.sz, indexOfKind(MaterialWood), part.local, 0.1f, part.fill);
        body->updateMass();
        float mass;
        TVec3 center;
        TMat3 tensor;
        bruteForceMass(c.parts, wood, 0.1f, mass, center, tensor);
        ASSERT_TRUE(body->dynamic);
        EXPECT_NEAR(1.0f / body->invMass, mass, mass * 1e-5f);
        expectNear(body->massFrame.position, center, 1e-5f);
        float scale = 0.0f;
        for (float v : tensor.m)
            scale = std::fmax(scale, std::fabs(v));
        expectNear(tensorOfBody(*body, tensor, scale * 1e-3f), tensor, scale * 1e-3f);
        delete body;
    }
}

TEST_F(BodyTest, closedFormMasses)
{
    // 8 wood voxels of 0.4 kg: 0.005 kg m² per voxel from the parallel axes and 0.0004 of its own.
    Body* grid = new Body(scene());
    grid->dynamic = true;
    voxelShape(grid, 2, 2, 2, indexOfKind(MaterialWood), TTransform(TVec3(1, 0, 0), TQuat()));
    grid->updateMass();
    EXPECT_NEAR(1.0f / grid->invMass, 3.2f, 1e-5f);
    expectNear(grid->massFrame.position, TVec3(1.1f, 0.1f, 0.1f), 1e-6f);
    expectNear(grid->invInertia, TVec3(1, 1, 1) * (1.0f / 0.0192f), 1e-2f);

    // A unit cube hull at 1000 kg/m³: 1000 kg and m/6 about every axis through its centre.
    Body* cube = new Body(scene());
    cube->dynamic = true;
    boxShape(cube, TVec3(0.5f, 0.5f, 0.5f), TTransform(TVec3(0, 2, 0), TQuat()));
    cube->updateMass();
    EXPECT_NEAR(1.0f / cube->invMass, 1000.0f, 1e-2f);
    expectNear(cube->massFrame.position, TVec3(0, 2, 0), 1e-5f);
    expectNear(cube->invInertia, TVec3(1, 1, 1) * (6.0f / 1000.0f), 1e-6f);
}

TEST_F(BodyTest, convexMassesThatWouldSpoilTheBodyAreLeftOut)
{
    // A flat hull has no volume and no centre; a hull past the mass routine's limits would overrun it.
    Body* body = new Body(scene());
    body->dynamic = true;
    voxelShape(body, 2, 2, 2, indexOfKind(MaterialWood));
    Shape* flat = new Shape(body);
    flat->convex = new Convex;
    TArray<TVec3> square;
    for (const TVec3& p : {TVec3(0, 0, 0), TVec3(1, 0, 0), TVec3(0, 1, 0), TVec3(1, 1, 0)})
        square.append(p);
    flat->convex->fromPoints(square, false);
    Shape* huge = boxShape(body, TVec3(1, 1, 1));
    const int boxVertices = huge->convex->vertices.count();
    huge->convex->vertices.resize(boxVertices + meshMassMaxVertices);
    for (int i = boxVertices; i < huge->convex->vertices.count(); i++)
        huge->convex->vertices[i].point = TVec3(5.0f + 0.01f * float(i), 0, 0);  // distinct points
    body->updateMass();
    EXPECT_TRUE(body->dynamic);
    EXPECT_NEAR(1.0f / body->invMass, 3.2f, 1e-5f);
    expectNear(body->massFrame.position, TVec3(0.1f, 0.1f, 0.1f), 1e-6f);
    EXPECT_TRUE(isFinite(body->invInertia));
}

// A flat-shaded hull repeats each corner once per triangle (a sphere's 508 triangles give 1,524 points):
// the mass step merges them and weighs the same solid as the smooth hull of the same points.
TEST_F(BodyTest, flatShadedHullsWeighAsTheirSmoothTwins)
{
    for (const float radius : {0.5f, 2.0f}) {
        SCOPED_TRACE(radius);
        Body* smooth = new Body(scene());
        smooth->dynamic = true;
        Shape* round = new Shape(smooth);
        round->convex = new Convex;
        round->convex->makeSphere(radius, true);
        smooth->updateMass();
        Body* flat = new Body(scene());
        flat->dynamic = true;
        Shape* faceted = new Shape(flat);
        faceted->convex = new Convex;
        faceted->convex->makeSphere(radius, false);
        ASSERT_GT(faceted->convex->vertices.count(), meshMassMaxVertices);
        flat->updateMass();
        ASSERT_TRUE(flat->dynamic);
        EXPECT_NEAR(flat->invMass, smooth->invMass, smooth->invMass * 1e-5f);
        expectNear(flat->invInertia, smooth->invInertia, smooth->invInertia.x * 1e-4f);
        // Close to the round sphere's 4/3 pi r^3 x 1000 kg/m^3, a little less for the flat facets.
        const float sphereMass = 4.18879f * radius * radius * radius * 1000.0f;
        EXPECT_GT(1.0f / flat->invMass, 0.95f * sphereMass);
        EXPECT_LT(1.0f / flat->invMass, sphereMass);
        delete flat;
        delete smooth;
    }
}

TEST_F(BodyTest, massClassifiesShapesAndBodies)
{
    const uint8_t wood = indexOfKind(MaterialWood);
    struct Case
    {
        const char* name;
        bool dynamic;
        std::function<void(Body*)> build;
        bool dynamicAfter;
        uint32_t expectedFlags;  // of every shape, within the five flags the mass sets
    };
    const uint32_t massFlags = ShapeStatic | ShapeDynamic | ShapeNotDebris | ShapeDebris | ShapeCollide;
    const Case cases[] = {
        {"dynamic without shapes", true, [](Body*) {}, false, 0},
        {"static", false, [&](Body* b) { voxelShape(b, 2, 2, 2, wood); }, false,
         ShapeStatic | ShapeNotDebris | ShapeCollide},
        {"no collide shape", true,
         [&](Body* b) { voxelShape(b, 2, 2, 2, wood)->flags &= ~uint32_t(ShapeCollide); }, false,
         ShapeDynamic | ShapeNotDebris},
        {"only an empty grid", true, [&](Body* b) { voxelShape(b, 2, 2, 2, 0); }, false,
         ShapeDynamic | ShapeNotDebris | ShapeCollide},
        {"one small unbroken voxel", true, [&](Body* b) { voxelShape(b, 1, 1, 1, wood); }, true,
         ShapeDynamic | ShapeNotDebris | ShapeCollide},
        {"one small broken voxel", true, [&](Body* b) { voxelShape(b, 1, 1, 1, wood)->broken = true; }, true,
         ShapeDynamic | ShapeDebris | ShapeCollide},
        {"large broken grid", true, [&](Body* b) { voxelShape(b, 10, 10, 10, wood)->broken = true; }, true,
         ShapeDynamic | ShapeNotDebris | ShapeCollide},
        {"broken shape that does not collide", true,
         [&](Body* b) {
             voxelShape(b, 1, 1, 1, wood);
             Shape* ghost = voxelShape(b, 1, 1, 1, wood);
             ghost->broken = true;
             ghost->flags &= ~uint32_t(ShapeCollide);
         },
         true, ShapeDynamic | ShapeNotDebris},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Body* body = new Body(scene());
        body->dynamic = c.dynamic;
        c.build(body);
        body->updateMass();
        EXPECT_EQ(body->dynamic, c.dynamicAfter);
        EXPECT_EQ(body->isDebris(), c.dynamicAfter && (c.expectedFlags & ShapeDebris));
        if (!c.dynamicAfter) {
            EXPECT_EQ(body->invMass, 0.0f);
            expectNear(body->invInertia, TVec3(), 0.0f);
            expectNear(body->massFrame.rotation, TQuat(), 0.0f);
            expectNear(body->massFrame.position, TVec3(), 0.0f);
        }
        TArray<Shape*, 4> shapes;
        body->getShapes(shapes);
        for (int i = 0; i < shapes.count(); i++) {
            // The last shape of the ghost case keeps its missing collide flag; compare the rest.
            const uint32_t mask = (c.expectedFlags & ShapeCollide) || i == shapes.count() - 1 ? massFlags
                                                                                              : massFlags & ~ShapeCollide;
            EXPECT_EQ(shapes[i]->flags & mask, c.expectedFlags & mask) << "shape " << i;
        }
        delete body;
    }
}

// Impulses on a 2 kg body at (1, 0, 0) with unit inverse inertia, against hand-worked changes.
TEST_F(BodyTest, impulsesAgainstHandWorkedNumbers)
{
    struct Case
    {
        const char* name;
        TQuat rotation;
        TVec3 invInertia;
        TVec3 point, impulse;
        float maxVelocityChange;
        TVec3 velocity, angularVelocity;
    };
    const float s = 35.0f / 55.0f;
    const Case cases[] = {
        {"through the centre", TQuat(), {1, 1, 1}, {1, 0, 0}, {2, 0, 0}, 10, {1, 0, 0}, {0, 0, 0}},
        {"through the centre, capped", TQuat(), {1, 1, 1}, {1, 0, 0}, {100, 0, 0}, 3, {3, 0, 0}, {0, 0, 0}},
        {"off the centre", TQuat(), {1, 1, 1}, {1, 1, 0}, {1, 0, 0}, 10, {0.5f, 0, 0}, {0, 0, -1}},
        {"spin capped at 20", TQuat(), {1, 1, 1}, {1, 1, 0}, {100, 0, 0}, 1000, {50, 0, 0}, {0, 0, -20}},
        {"spin capped, then the point", TQuat(), {1, 1, 1}, {1, 1, 0}, {100, 0, 0}, 35, {35 * s, 0, 0},
         {0, 0, -20 * s}},
        {"no change allowed", TQuat(), {1, 1, 1}, {1, 1, 0}, {100, 0, 0}, 0, {0, 0, 0}, {0, 0, 0}},
        // Turned a quarter about z, the body's only free principal axis x lies along world y.
        {"principal frame", aboutAxis(g_axisZ, 90), {1, 0, 0}, {1, 0, 1}, {1, 0, 0}, 10, {0.5f, 0, 0},
         {0, 1, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Body* body = new Body(scene());
        body->dynamic = true;
        body->transform = TTransform(TVec3(1, 0, 0), c.rotation);
        body->invMass = 0.5f;
        body->invInertia = c.invInertia;
        body->applyImpulse(c.point, c.impulse, c.maxVelocityChange, false);
        expectNear(body->velocity, c.velocity, 1e-4f);
        expectNear(body->angularVelocity, c.angularVelocity, 1e-4f);
        EXPECT_FALSE(body->isAwake());
        delete body;
    }
}

TEST_F(BodyTest, pointVelocityAndCentreOfMass)
{
    Body* body = new Body(scene());
    body->transform = TTransform(TVec3(1, 0, 0), aboutAxis(g_axisZ, 90));
    body->massFrame.position = TVec3(1, 0, 0);  // at (1, 1, 0) in the world
    body->velocity = TVec3(0.5f, 0, 0);
    body->angularVelocity = TVec3(0, 0, -1);
    TVec3 center, v;
    body->getWorldCenterOfMass(center);
    expectNear(center, TVec3(1, 0, 0), 0.0f);  // static: the body's position
    body->dynamic = true;
    body->getWorldCenterOfMass(center);
    expectNear(center, TVec3(1, 1, 0), 1e-6f);
    body->velocityAtPoint(v, TVec3(1, 2, 0));
    expectNear(v, TVec3(1.5f, 0, 0), 1e-6f);

    // The impulse of a static body does nothing, wake or not.
    body->dynamic = false;
    body->invMass = 1.0f;
    body->applyImpulse(TVec3(1, 2, 0), TVec3(5, 5, 5), 100.0f, true);
    expectNear(body->velocity, TVec3(0.5f, 0, 0), 0.0f);
    EXPECT_FALSE(body->isAwake());
    delete body;
}

TEST_F(BodyTest, wakingSleepingAndMovingByHand)
{
    Body* body = new Body(scene());
    body->wake();
    EXPECT_EQ(body->awakeCountdown.load(), 0) << "a static body never wakes";
    body->setDynamic(true);
    EXPECT_EQ(body->awakeCountdown.load(), 60);
    body->awakeCountdown = 5;
    body->applyImpulse(TVec3(), TVec3(), 1.0f, true);
    EXPECT_EQ(body->awakeCountdown.load(), 60);
    body->setDynamic(false);
    EXPECT_EQ(body->awakeCountdown.load(), 60) << "making a body static does not put it to sleep";
    body->sleep();
    EXPECT_EQ(body->awakeCountdown.load(), 60) << "nor does sleep on a static body";
    body->dynamic = true;
    body->sleep();
    EXPECT_EQ(body->awakeCountdown.load(), 0);

    // Asleep: the box it leaves and the box it enters are recorded (its shapes' bounds at each pose, which
    // the physics world refreshes as it re-files the body); awake: nothing.
    const int before = insideOf(scene()).changedBoxes.count();
    voxelShape(body, 10, 10, 10, indexOfKind(MaterialWood));
    const TTransform moved(TVec3(3, 0, 0), aboutAxis(g_axisY, 30));
    body->setTransform(moved);
    ASSERT_EQ(insideOf(scene()).changedBoxes.count(), before + 2);
    expectNear(insideOf(scene()).changedBoxes[before].min, TVec3(-0.02f, -0.02f, -0.02f), 1e-6f);
    expectNear(insideOf(scene()).changedBoxes[before + 1].min, body->bounds.min, 0.0f);
    EXPECT_GT(body->bounds.max.x, 3.5f);  // the new pose (a dynamic body's bounds also cover its predicted pose)
    expectNear(body->transform.position, moved.position, 0.0f);
    body->wake();
    body->setTransform(TTransform());
    EXPECT_EQ(insideOf(scene()).changedBoxes.count(), before + 2);
    expectNear(body->transform.position, TVec3(), 0.0f);
    delete body;
}

TEST_F(BodyTest, boundsAreTheUnionOfTheShapes)
{
    Body* body = new Body(scene());
    body->transform = TTransform(TVec3(10, 0, 0), TQuat());
    body->predictedTransform = TTransform(TVec3(12, 0, 0), TQuat());
    body->updateBounds(true);
    EXPECT_GT(body->bounds.min.x, body->bounds.max.x) << "no shapes: the empty box";
    voxelShape(body, 10, 10, 10, indexOfKind(MaterialWood));
    voxelShape(body, 10, 10, 10, indexOfKind(MaterialWood), TTransform(TVec3(0, 2, 0), TQuat()));
    body->updateBounds(true);
    expectNear(body->bounds.min, TVec3(9.98f, -0.02f, -0.02f), 1e-5f);
    expectNear(body->bounds.max, TVec3(11.02f, 3.02f, 1.02f), 1e-5f);
    body->dynamic = true;
    body->updateBounds(true);
    expectNear(body->bounds.max, TVec3(13.02f, 3.02f, 1.02f), 1e-5f);
    delete body;
}

namespace {

int countVoxels(const VoxelVolume& v)
{
    int n = 0;
    for (int i = 0; i < v.sizeX * v.sizeY * v.sizeZ; i++)
        n += v.voxels[i] != 0;
    return n;
}

} // namespace

TEST_F(BodyTest, mergingClearsWhatLaterShapesCover)
{
    const uint8_t wood = indexOfKind(MaterialWood);
    struct Case
    {
        const char* name;
        TTransform later;
        int earlierLeft;
        std::function<bool(int, int, int)> leftCell;  // which of the earlier grid's cells stay
    };
    const Case cases[] = {
        {"coincident", TTransform(), 0, {}},
        // Turned a quarter about y and moved back over the first grid: aligned, every centre covered.
        {"turned 90 degrees", TTransform(TVec3(0, 0, 0.4f), aboutAxis(g_axisY, 90)), 0, {}},
        // Half a voxel along x: not aligned; the eight points of the x = 0 slab stick out of the later grid.
        {"half a voxel along x", TTransform(TVec3(0.05f, 0, 0), TQuat()), 16,
         [](int x, int, int) { return x == 0; }},
        {"apart", TTransform(TVec3(2, 0, 0), TQuat()), 64, [](int, int, int) { return true; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Body* body = new Body(scene());
        body->transform = TTransform(TVec3(5, 1, 0), aboutAxis(g_axisX, 30));
        Shape* earlier = voxelShape(body, 4, 4, 4, wood);
        Shape* later = voxelShape(body, 4, 4, 4, wood, c.later);
        body->mergeVoxels();
        EXPECT_EQ(countVoxels(*earlier->volume), c.earlierLeft);
        EXPECT_EQ(countVoxels(*later->volume), 64);
        if (c.leftCell) {
            for (int z = 0; z < 4; z++)
                for (int y = 0; y < 4; y++)
                    for (int x = 0; x < 4; x++)
                        EXPECT_EQ(earlier->volume->getVoxel(x, y, z) != 0, c.leftCell(x, y, z));
        }
        delete body;
    }
}

namespace {

struct CellBox
{
    int at[3];
    int size[3];
};

// What merging does to a grid, worked out the slow way: after each later box clears the cells it holds,
// every 6-connected group of fewer than min(N / 32, 64) cells goes, N the non-zero cells left.
std::vector<uint8_t> mergedTheSlowWay(std::vector<uint8_t> cells, const int size[3], const std::vector<CellBox>& boxes)
{
    const auto index = [&](int x, int y, int z) { return x + size[0] * (y + size[1] * z); };
    for (const CellBox& box : boxes) {
        bool cleared = false;
        for (int z = box.at[2]; z < box.at[2] + box.size[2]; z++)
            for (int y = box.at[1]; y < box.at[1] + box.size[1]; y++)
                for (int x = box.at[0]; x < box.at[0] + box.size[0]; x++) {
                    cleared = cleared || cells[index(x, y, z)] != 0;
                    cells[index(x, y, z)] = 0;
                }
        if (!cleared)
            continue;
        int nonZero = 0;
        for (uint8_t c : cells)
            nonZero += c != 0;
        const int threshold = std::min(nonZero / 32, 64);
        std::vector<int> island(cells.size(), -1);
        for (int start = 0; start < int(cells.size()); start++) {
            if (cells[start] == 0 || island[start] >= 0)
                continue;
            std::vector<int> members{start};
            island[start] = start;
            for (int k = 0; k < int(members.size()); k++) {
                const int c = members[k], x = c % size[0], y = c / size[0] % size[1], z = c / size[0] / size[1];
                const int near[6][3] = {{x - 1, y, z}, {x + 1, y, z}, {x, y - 1, z},
                                        {x, y + 1, z}, {x, y, z - 1}, {x, y, z + 1}};
                for (const auto& n : near) {
                    if (n[0] < 0 || n[1] < 0 || n[2] < 0 || n[0] >= size[0] || n[1] >= size[1] || n[2] >= size[2])
                        continue;
                    const int m = index(n[0], n[1], n[2]);
                    if (cells[m] != 0 && island[m] < 0) {
                        island[m] = start;
                        members.push_back(m);
                    }
                }
            }
            if (int(members.size()) < threshold)
                for (int m : members)
                    cells[m] = 0;
        }
    }
    return cells;
}

} // namespace

// The island search after each clear looks only around the cells it took once the whole grid was
// searched; the cells left are those of a whole-grid search after every clear.
TEST_F(BodyTest, mergingSeveralShapesLeavesWhatAWholeSearchAfterEachClearLeaves)
{
    const uint8_t wood = indexOfKind(MaterialWood);
    const auto scattered = [](int x, int y, int z) { return (x * 73856093 ^ y * 19349663 ^ z * 83492791) % 7 < 4; };
    struct Case
    {
        const char* name;
        int size[3];
        std::function<bool(int, int, int)> fill;
        std::vector<CellBox> later;
    };
    const Case cases[] = {
        // Thresholds below 64 that fall from clear to clear, with islands of every size.
        {"scattered cells", {14, 14, 14}, scattered,
         {{{2, 2, 2}, {4, 4, 4}}, {{7, 0, 3}, {3, 14, 3}}, {{0, 9, 0}, {14, 1, 14}}, {{10, 10, 10}, {4, 4, 4}}}},
        {"scattered cells, the first box missing", {14, 14, 14}, scattered,
         {{{20, 0, 0}, {2, 2, 2}}, {{0, 0, 6}, {14, 14, 1}}, {{3, 3, 0}, {1, 1, 14}}}},
        // A bar longer than the search around a clear, cut near both ends and in the middle, with a lone
        // cell that only the first search sees: the 48 cells past the second cut go, the long pieces stay.
        {"a long bar and a lone cell", {200, 6, 4}, [](int x, int y, int z) { return y < 4 || (x == 100 && y == 5 && z == 2); },
         {{{10, 0, 0}, {1, 4, 4}}, {{196, 0, 0}, {1, 4, 4}}, {{100, 0, 0}, {1, 4, 4}}, {{3, 0, 0}, {1, 4, 4}}}},
        {"a thick slab cut into strips", {40, 40, 4}, [](int x, int y, int) { return (x + y) % 11 != 0 || x < 3; },
         {{{0, 6, 0}, {40, 1, 4}}, {{12, 0, 0}, {1, 40, 4}}, {{0, 30, 0}, {40, 2, 4}}, {{33, 0, 1}, {1, 40, 3}}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Body* body = new Body(scene());
        Shape* earlier = voxelShape(body, c.size[0], c.size[1], c.size[2], wood, TTransform(), 0.1f, c.fill);
        const std::vector<uint8_t> before(earlier->volume->voxels,
                                          earlier->volume->voxels + c.size[0] * c.size[1] * c.size[2]);
        for (const CellBox& box : c.later) {
            const TVec3 at(box.at[0] * 0.1f, box.at[1] * 0.1f, box.at[2] * 0.1f);
            voxelShape(body, box.size[0], box.size[1], box.size[2], wood, TTransform(at, TQuat()));
        }
        body->mergeVoxels();
        std::vector<CellBox> inGrid;
        for (CellBox box : c.later) {
            for (int axis = 0; axis < 3; axis++) {
                const int end = std::min(box.at[axis] + box.size[axis], c.size[axis]);
                box.at[axis] = std::min(box.at[axis], c.size[axis]);
                box.size[axis] = end - box.at[axis];
            }
            inGrid.push_back(box);
        }
        const std::vector<uint8_t> expected = mergedTheSlowWay(before, c.size, inGrid);
        const std::vector<uint8_t> merged(earlier->volume->voxels, earlier->volume->voxels + before.size());
        EXPECT_EQ(merged, expected);
        EXPECT_NE(merged, before);
        delete body;
    }
}

TEST_F(BodyTest, mergingClearsHoleMarkers)
{
    Body* body = new Body(scene());
    Shape* shape = voxelShape(body, 3, 1, 1, indexOfKind(MaterialWood));
    shape->volume->voxels[1] = 255;
    body->mergeVoxels();
    EXPECT_EQ(shape->volume->getVoxel(0, 0, 0), indexOfKind(MaterialWood));
    EXPECT_EQ(shape->volume->getVoxel(1, 0, 0), 0);
    EXPECT_EQ(shape->volume->getVoxel(2, 0, 0), indexOfKind(MaterialWood));
    delete body;
}

// A pose or velocity that is not a number would spread through every contact of the body: the reader puts
// the body at the origin, or stops it, with a line.
TEST_F(BodyTest, payloadPosesAndVelocitiesThatAreNotFiniteAreMended)
{
    Body* body = new Body(scene());
    body->transform = TTransform(TVec3(1, 2, 3), aboutAxis(g_axisY, 40));
    body->velocity = TVec3(4, 5, 6);
    body->angularVelocity = TVec3(7, 8, 9);
    const float nan = std::nanf("");
    const float zero = 0.0f;
    struct Case
    {
        const char* name;
        std::vector<size_t> offsets;  // of the floats replaced
        float value;
        bool poseKept, velocityKept;
    };
    const Case cases[] = {
        {"position not a number", {1}, nan, false, true},
        {"rotation infinite", {13}, INFINITY, false, true},
        {"rotation of no length", {13, 17, 21, 25}, zero, false, true},
        {"velocity not a number", {29 + 4}, nan, true, false},
        {"spin infinite", {41 + 8}, -INFINITY, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TMemoryStream stream;
        BinaryWriter writer(&stream);
        body->writeState(writer);
        for (size_t offset : c.offsets)
            std::memcpy(stream.data() + offset, &c.value, 4);
        BinaryReader reader(&stream);
        Body* copy = new Body(scene());
        const std::string printed = printedBy([&] { copy->readState(reader); });
        EXPECT_FALSE(reader.failed());
        EXPECT_NE(printed, "");
        expectNear(copy->transform.position, c.poseKept ? body->transform.position : TVec3(), 0.0f);
        expectNear(copy->transform.rotation, c.poseKept ? body->transform.rotation : TQuat(), 0.0f);
        expectNear(copy->velocity, c.velocityKept ? body->velocity : TVec3(), 0.0f);
        expectNear(copy->angularVelocity, c.velocityKept ? body->angularVelocity : TVec3(), 0.0f);
        delete copy;
    }
    delete body;
}

// A density that is negative or not a number gives no meaningful mass (the voxel sums would make it their
// smallest, an inverse mass of 8.4 million): the shape adds nothing, and a body with no other shape stays
// static.
TEST_F(BodyTest, shapesWithoutAFiniteMassAddNothing)
{
    Body* body = new Body(scene());
    body->dynamic = true;
    Shape* grid = voxelShape(body, 2, 2, 2, indexOfKind(MaterialWood));
    Shape* hull = boxShape(body, TVec3(0.5f, 0.5f, 0.5f));
    for (const float density : {std::nanf(""), -1.0f, INFINITY}) {
        SCOPED_TRACE(density);
        grid->density = density;
        hull->density = density;
        body->dynamic = true;
        body->updateMass();
        EXPECT_FALSE(body->dynamic);
        EXPECT_EQ(body->invMass, 0.0f);
    }
    hull->density = std::nanf("");
    body->dynamic = true;
    grid->density = 1.0f;
    body->updateMass();
    EXPECT_TRUE(body->dynamic);
    EXPECT_NEAR(1.0f / body->invMass, 3.2f, 1e-5f);
    delete body;
}

TEST_F(BodyTest, payloadRoundTripAndTruncation)
{
    Body* body = new Body(scene());
    body->flags = EntityUnbreakable;
    body->transform = TTransform(TVec3(1, 2, 3), aboutAxis(g_axisY, 40));
    body->velocity = TVec3(4, 5, 6);
    body->angularVelocity = TVec3(7, 8, 9);
    body->dynamic = true;
    body->awakeCountdown = 33;
    body->driven = 1;
    TMemoryStream stream;
    BinaryWriter writer(&stream);
    body->writeState(writer);
    ASSERT_EQ(stream.size(), 56u);
    const uint8_t* bytes = stream.data();
    float x;
    std::memcpy(&x, bytes + 29, 4);
    EXPECT_EQ(x, 4.0f);
    std::memcpy(&x, bytes + 41, 4);
    EXPECT_EQ(x, 7.0f);
    EXPECT_EQ(bytes[53], 1);
    EXPECT_EQ(bytes[54], 33);
    EXPECT_EQ(bytes[55], 1);
    stream.data()[53] = 7;  // any non-zero byte is true

    Body* copy = new Body(scene());
    BinaryReader reader(&stream);
    copy->readState(reader);
    EXPECT_FALSE(reader.failed());
    EXPECT_EQ(copy->flags, EntityUnbreakable);
    expectNear(copy->transform.position, body->transform.position, 0.0f);
    expectNear(copy->transform.rotation, body->transform.rotation, 0.0f);
    expectNear(copy->velocity, body->velocity, 0.0f);
    expectNear(copy->angularVelocity, body->angularVelocity, 0.0f);
    EXPECT_TRUE(copy->dynamic);
    EXPECT_EQ(copy->awakeCountdown.load(), 33);
    EXPECT_EQ(copy->driven, 1);

    // Every shorter payload leaves the body as it was.
    for (uint64_t size = 0; size < 56; size++) {
        SCOPED_TRACE(size);
        TMemoryStream cut;
        cut.write(stream.data(), size);
        BinaryReader shortReader(&cut);
        Body* fresh = new Body(scene());
        fresh->readState(shortReader);
        EXPECT_TRUE(shortReader.failed());
        EXPECT_EQ(fresh->flags, 0);
        expectNear(fresh->transform.position, TVec3(), 0.0f);
        EXPECT_FALSE(fresh->dynamic);
        EXPECT_EQ(fresh->awakeCountdown.load(), 0);
        delete fresh;
    }
    delete copy;
    delete body;
}
