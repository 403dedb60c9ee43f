// tests/voxel/ShapeTest.cpp
#include "BodyTestScene.h"

#include "../support/CapturedOutput.h"
#include "../support/MathSupport.h"

#include "voxel/QueryFilter.h"
#include "physics/PhysicsWorld.h"

#include <cfloat>
#include <cmath>
#include <cstring>

namespace {

using ShapeTest = BodyTestScene;

// Takes degrees and converts them to the radians quatFromAxisAngle is given.
TQuat aboutAxis(const TVec3& axis, float degrees)
{
    TQuat q;
    quatFromAxisAngle(q, axis, degrees * 3.14159265f / 180.0f);
    return q;
}

// The empty box is inside out, with min at the largest float and max at the lowest, so growing it
// by a point would give just that point. The comparison is exact because these are set values, not
// computed ones.
bool isEmptyBox(const TAabb& box)
{
    return box.min.x == FLT_MAX && box.min.y == FLT_MAX && box.min.z == FLT_MAX && box.max.x == -FLT_MAX &&
           box.max.y == -FLT_MAX && box.max.z == -FLT_MAX;
}

} // namespace

// A new shape has neither grid nor hull, and the queries must cope with that: soundMaterial gives
// 0 and raycast misses, here with every output pointer null.
TEST_F(ShapeTest, newShapeDefaults)
{
    Body* body = new Body(scene());
    Shape* shape = new Shape(body);
    EXPECT_EQ(shape->flags, 0x300000u);
    EXPECT_EQ(shape->density, 1.0f);
    EXPECT_EQ(shape->strength, 1.0f);
    EXPECT_EQ(shape->textureWeight, 1.0f);
    EXPECT_EQ(shape->emissiveScale, 1.0f);
    EXPECT_EQ(shape->textureTile, 0);
    EXPECT_EQ(shape->volume, nullptr);
    EXPECT_EQ(shape->convex, nullptr);
    EXPECT_FALSE(shape->broken);
    EXPECT_EQ(shape->body(), body);
    EXPECT_EQ(shape->soundMaterial(), 0);
    EXPECT_FALSE(shape->raycast(TVec3(), g_axisX, 10.0f, nullptr, nullptr, nullptr, nullptr));

    // A shape whose parent is no body is placed by its own transform.
    Entity* holder = new Entity(EntityLocation, scene());
    Shape* loose = new Shape(holder);
    loose->localTransform = TTransform(TVec3(1, 2, 3), aboutAxis(g_axisY, 10));
    EXPECT_EQ(loose->body(), nullptr);
    TTransform pose;
    loose->worldTransform(pose);
    expectNear(pose.position, TVec3(1, 2, 3), 0.0f);
    delete holder;
    delete body;
}

// Bounds are the geometry's box in world space, widened by 0.02 on each side. Shapes without any
// geometry get the empty box, without the margin.
TEST_F(ShapeTest, worldBounds)
{
    const uint8_t wood = indexOfKind(MaterialWood);
    // A unit square turned 45 degrees about y spans 0 to 2 * 0.7071 = 1.4142 in x and -0.7071 to
    // 0.7071 in z. The expected box of the turned cube is that plus the margin.
    const float c45 = std::sqrt(0.5f);
    struct Case
    {
        const char* name;
        std::function<Shape*(Entity*)> make;
        TTransform bodyPose;
        bool empty;
        TVec3 min, max;
    };
    const Case cases[] = {
        {"grid without cells", [&](Entity* b) { return voxelShape(b, 0, 10, 10, wood); }, TTransform(), true, {}, {}},
        {"no geometry", [](Entity* b) { return new Shape(b); }, TTransform(), true, {}, {}},
        {"hull without points", [](Entity* b) { Shape* s = new Shape(b); s->convex = new Convex; return s; },
         TTransform(), true, {}, {}},
        {"10 cube", [&](Entity* b) { return voxelShape(b, 10, 10, 10, wood); }, TTransform(), false,
         {-0.02f, -0.02f, -0.02f}, {1.02f, 1.02f, 1.02f}},
        {"10 cube, body turned 45 degrees about y",
         [&](Entity* b) { return voxelShape(b, 10, 10, 10, wood); }, TTransform(TVec3(0, 5, 0), aboutAxis(g_axisY, 45)),
         false, {-0.02f, 4.98f, -c45 - 0.02f}, {2 * c45 + 0.02f, 6.02f, c45 + 0.02f}},
        {"box hull moved in its body",
         [&](Entity* b) { return boxShape(b, TVec3(1, 2, 3), TTransform(TVec3(0, 1, 0), TQuat())); }, TTransform(),
         false, {-1.02f, -1.02f, -3.02f}, {1.02f, 3.02f, 3.02f}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Body* body = new Body(scene());
        // The pose has to be in place before updateBounds, which works the world box out from it.
        body->transform = c.bodyPose;
        Shape* shape = c.make(body);
        shape->updateBounds(false);
        if (c.empty) {
            EXPECT_TRUE(isEmptyBox(shape->worldBounds));
        } else {
            expectNear(shape->worldBounds.min, c.min, 1e-5f);
            expectNear(shape->worldBounds.max, c.max, 1e-5f);
        }
        delete body;
    }
}

// With the argument true, updateBounds covers both the current and the predicted pose, but only
// for a dynamic body. The box is stored, so each change to the body needs another call before it
// shows.
TEST_F(ShapeTest, predictedPoseAndMissingBody)
{
    Body* body = new Body(scene());
    body->predictedTransform = TTransform(TVec3(0, -3, 0), TQuat());
    Shape* shape = voxelShape(body, 10, 10, 10, indexOfKind(MaterialWood));
    shape->updateBounds(true);
    EXPECT_NEAR(shape->worldBounds.min.y, -0.02f, 1e-6f) << "a static body's predicted pose is not covered";
    body->dynamic = true;
    shape->updateBounds(true);
    // The predicted pose is 3 lower, which moves the bottom from -0.02 to -3.02, while the current
    // pose still holds the top at 1.02.
    EXPECT_NEAR(shape->worldBounds.min.y, -3.02f, 1e-6f);
    EXPECT_NEAR(shape->worldBounds.max.y, 1.02f, 1e-6f);
    // With the top at 1.02, a point at 1.12 is 0.1 away and just within reach; one at 1.13 is 0.11
    // away and is not.
    EXPECT_TRUE(shape->nearBounds(TVec3(0.5f, 1.12f, 0.5f), 0.1f));
    EXPECT_FALSE(shape->nearBounds(TVec3(0.5f, 1.13f, 0.5f), 0.1f));

    // Without a body the local box counts, whatever the local transform says.
    Entity* holder = new Entity(EntityLocation, scene());
    Shape* loose = voxelShape(holder, 10, 10, 10, indexOfKind(MaterialWood), TTransform(TVec3(7, 7, 7), TQuat()));
    // This differs from worldTransform, which does use the local transform of a shape that has no
    // body.
    loose->updateBounds(true);
    expectNear(loose->worldBounds.min, TVec3(-0.02f, -0.02f, -0.02f), 1e-6f);
    delete holder;
    delete body;
}

TEST_F(ShapeTest, soundMaterialOfEveryKind)
{
    // Expected result per material kind, indexed by the kind's number. A new kind needs an entry
    // here, as a missing one would silently be 0.
    const int sets[g_materialKindCount] = {0, 3, 0, 1, 1, 2, 2, 1, 6, 4, 5, 0, 0, 0};
    Body* body = new Body(scene());
    for (int kind = 0; kind < g_materialKindCount; kind++) {
        SCOPED_TRACE(g_materialNames[kind]);
        // The dominant index decides: two cells of the kind against one of glass.
        Shape* grid = voxelShape(body, 3, 1, 1, indexOfKind(kind));
        grid->volume->voxels[0] = indexOfKind(MaterialGlass);
        // The cell was written straight into the array, so the grid's derived data is brought up
        // to date before the shape is asked.
        grid->volume->updateFaceFlags(*game.paletteStore->getPalette(paletteIndex));
        EXPECT_EQ(grid->soundMaterial(), sets[kind]);
        Shape* hull = boxShape(body, TVec3(1, 1, 1));
        // A hull has no cells to count; the kind of its single material decides.
        hull->convex->material.kind = kind;
        EXPECT_EQ(hull->soundMaterial(), sets[kind]);
    }
    delete body;
}

namespace {

// Writes in the layout that readPayload takes, so the tests below can cut or patch the bytes in
// between.
void writeShape(Shape& shape, TMemoryStream& stream)
{
    BinaryWriter writer(&stream);
    shape.writeState(writer);
}

} // namespace

TEST_F(ShapeTest, payloadRoundTrip)
{
    Body* body = new Body(scene());
    Shape* grid = voxelShape(body, 3, 2, 1, indexOfKind(MaterialMetal), TTransform(TVec3(1, 2, 3), aboutAxis(g_axisX, 20)));
    // These values differ from a new shape's defaults, so a field lost on the way shows up as a
    // mismatch in the copy. The hull and the bare shape cover the two other geometry kinds.
    grid->flags = 0x1234567;
    grid->density = 2.0f;
    grid->strength = 3.0f;
    grid->textureTile = 7;
    grid->textureOrigin = TVec3(4, 5, 6);
    grid->textureWeight = 0.5f;
    grid->emissiveScale = 0.25f;
    grid->broken = true;
    Shape* hull = boxShape(body, TVec3(1, 2, 3));
    hull->convex->material.kind = MaterialPlastic;
    Shape* bare = new Shape(body);

    for (Shape* original : {grid, hull, bare}) {
        TMemoryStream stream;
        writeShape(*original, stream);
        ASSERT_GE(stream.size(), 67u);
        // Byte 66 ends the fixed part of 67 bytes and tells which geometry block follows: 1 for a
        // grid, 2 for a hull, 0 for none.
        const uint8_t expectedKind = original->volume ? 1 : original->convex ? 2 : 0;
        EXPECT_EQ(stream.data()[66], expectedKind);
        if (original == hull) {
            EXPECT_EQ(stream.size(), 67u + 41u + 24u * 36u + 4u * 36u);
        }
        if (original == bare) {
            EXPECT_EQ(stream.size(), 67u);
        }

        Shape* copy = new Shape(body);
        BinaryReader reader(&stream);
        ASSERT_TRUE(copy->readPayload(reader));
        // Nothing may be left over: in a longer stream, whatever follows the shape would be read
        // from the wrong place.
        EXPECT_EQ(stream.readPosition(), stream.size());
        expectNear(copy->localTransform.position, original->localTransform.position, 0.0f);
        expectNear(copy->localTransform.rotation, original->localTransform.rotation, 0.0f);
        EXPECT_EQ(copy->flags, original->flags);
        EXPECT_EQ(copy->density, original->density);
        EXPECT_EQ(copy->strength, original->strength);
        EXPECT_EQ(copy->textureTile, original->textureTile);
        expectNear(copy->textureOrigin, original->textureOrigin, 0.0f);
        EXPECT_EQ(copy->textureWeight, original->textureWeight);
        EXPECT_EQ(copy->emissiveScale, original->emissiveScale);
        EXPECT_EQ(copy->broken, original->broken);
        EXPECT_EQ(copy->volume != nullptr, original->volume != nullptr);
        EXPECT_EQ(copy->convex != nullptr, original->convex != nullptr);
        if (copy->volume) {
            // 3 * 2 * 1 = 6 cells of one byte each.
            EXPECT_EQ(std::memcmp(copy->volume->voxels, original->volume->voxels, 6), 0);
        }
        if (copy->convex) {
            EXPECT_EQ(copy->convex->material.kind, int(MaterialPlastic));
        }
    }
    delete body;
}

// Payloads that end early or carry a refused block leave the shape as it was; an unknown geometry kind
// reads as no geometry.
TEST_F(ShapeTest, damagedPayloads)
{
    Body* body = new Body(scene());
    Shape* hull = boxShape(body, TVec3(1, 1, 1));
    hull->density = 5.0f;
    TMemoryStream good;
    writeShape(*hull, good);

    // Tries every length through the 67-byte fixed part and a little beyond, then goes on in steps
    // of 97 through the hull block: 69, 70, 167, 264 and so on.
    for (uint64_t size = 0; size < good.size(); size += size < 70 ? 1 : 97) {
        SCOPED_TRACE(size);
        TMemoryStream cut;
        cut.write(good.data(), size);
        BinaryReader reader(&cut);
        // The target starts with a grid and density 1, while the payload holds a hull and density
        // 5. Anything taken over before the read failed would therefore show in the checks.
        Shape* target = voxelShape(body, 1, 1, 1, indexOfKind(MaterialWood));
        EXPECT_FALSE(target->readPayload(reader));
        EXPECT_EQ(target->density, 1.0f);
        ASSERT_NE(target->volume, nullptr);
        EXPECT_EQ(target->convex, nullptr);
    }

    {
        TMemoryStream s;
        s.write(good.data(), good.size());
        const int32_t negative = -1;
        // The count lies 33 bytes into the hull block, which starts at 67. A count of -1 must be
        // refused, and the density read before it must not reach the shape.
        std::memcpy(s.data() + 67 + 33, &negative, 4);  // the hull's point count
        BinaryReader reader(&s);
        Shape* target = new Shape(body);
        EXPECT_FALSE(target->readPayload(reader));
        EXPECT_EQ(target->density, 1.0f);
        EXPECT_EQ(target->convex, nullptr);
    }
    {
        TMemoryStream s;
        s.write(good.data(), 67);
        // Only the fixed part is handed over, with a kind that is neither grid nor hull. The read
        // succeeds, takes the density and drops the grid the target had.
        s.data()[66] = 5;
        BinaryReader reader(&s);
        Shape* target = voxelShape(body, 1, 1, 1, indexOfKind(MaterialWood));
        EXPECT_TRUE(target->readPayload(reader));
        EXPECT_EQ(target->density, 5.0f);
        EXPECT_EQ(target->volume, nullptr);
        EXPECT_EQ(target->convex, nullptr);
    }
    delete body;
}

// Values that would carry NaN or absurd masses into the physics are mended with a line each; a grid whose
// voxels are below a millimetre or above a kilometre is refused like a damaged block.
TEST_F(ShapeTest, payloadValuesOutsideTheirRangesAreMendedOrRefused)
{
    Body* body = new Body(scene());
    const float nan = std::nanf("");
    struct Case
    {
        const char* name;
        // Position starts at byte 1 and rotation at 13, four bytes per component; density is at 33
        // and strength at 37.
        size_t offset;  // of the float replaced in the payload
        float value;
        float density, strength;
        bool identity;  // the local transform read as the identity
    };
    // Density is held between 0 and maxDensity, so infinity ends at the upper limit. Not-a-number
    // has no nearest limit and falls back to the default of 1. One bad component resets the whole
    // local transform.
    const Case cases[] = {
        {"density not a number", 33, nan, 1.0f, 3.0f, false},
        {"density huge", 33, 1e9f, Shape::maxDensity, 3.0f, false},
        {"density negative", 33, -2.0f, 0.0f, 3.0f, false},
        {"density infinite", 33, INFINITY, Shape::maxDensity, 3.0f, false},
        {"strength not a number", 37, nan, 2.0f, 1.0f, false},
        {"position infinite", 1 + 4, INFINITY, 2.0f, 3.0f, true},
        {"rotation not a number", 1 + 12 + 8, nan, 2.0f, 3.0f, true},
    };
    Shape* hull = boxShape(body, TVec3(1, 1, 1), TTransform(TVec3(1, 2, 3), TQuat()));
    hull->density = 2.0f;
    hull->strength = 3.0f;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TMemoryStream stream;
        writeShape(*hull, stream);
        std::memcpy(stream.data() + c.offset, &c.value, 4);
        BinaryReader reader(&stream);
        Shape* copy = new Shape(body);
        bool taken = false;
        const std::string printed = printedBy([&] { taken = copy->readPayload(reader); });
        ASSERT_TRUE(taken);
        EXPECT_NE(printed, "");
        EXPECT_EQ(copy->density, c.density);
        EXPECT_EQ(copy->strength, c.strength);
        // The damage is in y or in the rotation, yet x is checked: it turns from 1 to 0 because
        // position and rotation are reset together.
        EXPECT_EQ(copy->localTransform.position.x, c.identity ? 0.0f : 1.0f);
        EXPECT_EQ(copy->localTransform.rotation.w, 1.0f);
    }

    // Two sizes outside the range and two on its limits, which still count as inside.
    for (const float size : {0.0005f, 2000.0f, 0.001f, 1000.0f}) {
        SCOPED_TRACE(size);
        Shape* grid = voxelShape(body, 2, 2, 2, indexOfKind(MaterialWood));
        grid->volume->voxelSize = size;
        TMemoryStream stream;
        writeShape(*grid, stream);
        BinaryReader reader(&stream);
        Shape* copy = new Shape(body);
        bool taken = false;
        const std::string printed = printedBy([&] { taken = copy->readPayload(reader); });
        const bool accepted = size >= Shape::minVoxelSize && size <= Shape::maxVoxelSize;
        EXPECT_EQ(taken, accepted) << printed;
        EXPECT_EQ(copy->volume != nullptr, accepted);
    }
    delete body;
}

// Each query on a voxel cube and on a box hull (both 1 m, centred on (0.5, 0.5, 0.5) of the shape) under
// a body turned a quarter about y and moved to (10, 0, 0): world x runs along the shape's -z.
TEST_F(ShapeTest, queriesInWorldCoordinates)
{
    Body* body = new Body(scene());
    body->transform = TTransform(TVec3(10, 0, 0), aboutAxis(g_axisY, 90));
    Shape* grid = voxelShape(body, 10, 10, 10, indexOfKind(MaterialMetal));
    // A grid starts at its shape's origin and a box hull is centred on it. The local offset of 0.5
    // makes both fill the same cube, so one set of expected values serves both.
    Shape* hull = boxShape(body, TVec3(0.5f, 0.5f, 0.5f), TTransform(TVec3(0.5f, 0.5f, 0.5f), TQuat()));
    // The shapes' centre in the world.
    TTransform pose;
    grid->worldTransform(pose);
    TVec3 center;
    pose.rotation.rotate(center, TVec3(0.5f, 0.5f, 0.5f));
    center += pose.position;
    expectNear(center, TVec3(10.5f, 0.5f, -0.5f), 1e-5f);

    for (Shape* shape : {grid, hull}) {
        SCOPED_TRACE(shape == grid ? "grid" : "hull");
        float distance = -1.0f;
        TVec3 normal, point;
        Material material;
        // Set to a kind neither shape uses, to show who writes the material: the grid does, the
        // hull leaves it alone.
        material.kind = MaterialFoliage;
        // A ray along world +x reaches the face at x = 10.
        ASSERT_TRUE(shape->raycast(center - TVec3(3, 0, 0), g_axisX, 10.0f, &distance, &normal, nullptr, &material));
        // The ray starts at x = 7.5 and the face is at 10, hence 2.5. The same ray limited to 2.4
        // falls short.
        EXPECT_NEAR(distance, 2.5f, 1e-4f);
        expectNear(normal, TVec3(-1, 0, 0), 1e-4f);
        EXPECT_EQ(material.kind, shape == grid ? int(MaterialMetal) : int(MaterialFoliage));
        EXPECT_FALSE(shape->raycast(center - TVec3(3, 0, 0), g_axisX, 2.4f, &distance, nullptr, nullptr, nullptr));

        // A sphere swept down onto the top (y = 1).
        ASSERT_TRUE(shape->sphereCast(0.2f, center + TVec3(0, 2, 0), -g_axisY, 5.0f, &distance, &point, &normal,
                                      nullptr, nullptr));
        // The centre starts at y = 2.5 and stops one radius above the top, at 1.2, giving 1.3. The
        // grid gets more room because its cells are met as spheres: here, over a cell corner, the
        // cast goes on to about 1.31.
        EXPECT_NEAR(distance, 1.3f, shape == grid ? 0.06f : 1e-3f);
        expectNear(normal, g_axisY, shape == grid ? 0.2f : 1e-3f);
        EXPECT_NEAR(point.y, 1.0f, shape == grid ? 0.06f : 1e-3f);

        // The closest point to a point above the top.
        ASSERT_TRUE(shape->closestPoint(center + TVec3(0.02f, 1.5f, 0.02f), 3.0f, &distance, &point, &normal,
                                        nullptr, &material));
        EXPECT_GT(normal.y, 0.9f);
        // The point is at y = 5.5, 4.5 above the top and so beyond the search distance of 1.
        EXPECT_FALSE(shape->closestPoint(center + TVec3(0, 5, 0), 1.0f, &distance, nullptr, nullptr, nullptr, nullptr));
    }

    // The hull: from inside, a ray hits at 0 facing back; a sphere that starts touching hits at the origin.
    float distance = -1.0f;
    TVec3 normal, point;
    ASSERT_TRUE(hull->raycast(center, normalize(TVec3(1, 1, 0)), 10.0f, &distance, &normal, nullptr, nullptr));
    EXPECT_EQ(distance, 0.0f);
    expectNear(normal, -normalize(TVec3(1, 1, 0)), 1e-6f);
    // The point is 0.1 outside the face at 0.5 from the centre, so a sphere of radius 0.2 overlaps
    // the hull from the start. With no contact to work from, the results are the origin and the
    // reversed direction.
    const TVec3 beside = center + TVec3(0.6f, 0, 0);
    ASSERT_TRUE(hull->sphereCast(0.2f, beside, g_axisY, 5.0f, &distance, &point, &normal, nullptr, nullptr));
    EXPECT_EQ(distance, 0.0f);
    expectNear(point, beside, 0.0f);
    expectNear(normal, -g_axisY, 0.0f);
    // The closest point on the hull to a point off its top face, exactly.
    ASSERT_TRUE(hull->closestPoint(center + TVec3(0.1f, 1.5f, 0.2f), 3.0f, &distance, &point, &normal, nullptr, nullptr));
    EXPECT_NEAR(distance, 1.0f, 1e-4f);
    expectNear(point, center + TVec3(0.1f, 0.5f, 0.2f), 1e-4f);
    expectNear(normal, g_axisY, 1e-4f);
    // The grid's closest point is the nearest cell's centre, and the normal runs from it to the point.
    const TVec3 above = center + TVec3(0.02f, 1.5f, 0.02f);
    ASSERT_TRUE(grid->closestPoint(above, 3.0f, &distance, &point, &normal, nullptr, nullptr));
    expectNear(point, TVec3(10.55f, 0.95f, -0.45f), 1e-4f);
    EXPECT_NEAR(distance, length(above - point), 1e-4f);
    expectNear(normal, normalize(above - point), 1e-4f);
    delete body;
}

// A sphere of radius 0.2 swept straight down from y = 0.8 onto a slab of 0.1 m cells whose top is at y = 0,
// through the scene: each cell counts as the sphere of radius 0.05 at its centre (y = -0.05), so the sweep
// stops at 0.6 over a cell's centre and a little later where the nearest centres lie to the side.
TEST_F(ShapeTest, sphereCastDownOntoASlabStopsAtTheCellSpheres)
{
    Body* body = new Body(scene());
    Shape* slab = voxelShape(body, 20, 3, 20, indexOfKind(MaterialRock), TTransform(TVec3(-1, -0.3f, -1), TQuat()));
    PhysicsWorld& world = *scene().physics();
    // The slab goes into the tree with its worldBounds, so they must be computed first. The cast
    // below runs through the scene, not on the shape itself.
    slab->updateBounds(false);
    slab->sleepingProxy = world.sleepingTree.insert(slab->worldBounds.min, slab->worldBounds.max, slab);
    struct Case
    {
        const char* name;
        float x, z;       // where the cast starts, above the slab
        // Cell centres lie at odd multiples of 0.05. From a corner the nearest is 0.05 away in
        // both x and z, so sqrt(0.005) = 0.0707107.
        float sideways;   // distance of the nearest cell centres from the line
    };
    const Case cases[] = {
        {"over a cell centre", 0.05f, 0.05f, 0.0f},
        {"over the middle of a cell edge", 0.1f, 0.05f, 0.05f},
        {"over a cell corner", 0.0f, 0.0f, 0.0707107f},
    };
    const QueryFilter filter{};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        float distance = -1.0f;
        TVec3 point, normal;
        Shape* hit = nullptr;
        ASSERT_TRUE(scene().sphereCast(0.2f, TVec3(c.x, 0.8f, c.z), -g_axisY, 2.0f, filter, &distance, &point,
                                       &normal, &hit, nullptr));
        EXPECT_EQ(hit, slab);
        // The spheres touch when their centres are 0.2 + 0.05 = 0.25 apart, and the drop to the
        // height of the cell centres is 0.8 + 0.05 = 0.85. Over a corner that gives 0.85 -
        // sqrt(0.0625 - 0.005) = 0.6102, against 0.6 straight above a centre.
        EXPECT_NEAR(distance, 0.85f - std::sqrt(0.25f * 0.25f - c.sideways * c.sideways), 1e-5f);
        // The contact lies on the cell's sphere along the line between the two centres. Over a
        // corner it is at -0.05 + 0.05 * 0.9592 = -0.002, slightly below the top of the slab.
        EXPECT_NEAR(point.y, -0.05f + 0.05f * std::sqrt(1.0f - (c.sideways / 0.25f) * (c.sideways / 0.25f)), 1e-5f);
        EXPECT_GT(normal.y, 0.9f);
    }
    delete body;
}
