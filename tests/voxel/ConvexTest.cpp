// tests/voxel/ConvexTest.cpp
#include "../support/GlTest.h"
#include "../support/MathSupport.h"

#include "core/data/BinaryReader.h"
#include "core/data/BinaryWriter.h"
#include "core/streams/TMemoryStream.h"
#include "collision/CollisionContext.h"
#include "voxel/Convex.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>

namespace {

// Tells whether n is exactly a unit axis of either sign: one component of size 1 and two of size
// 0. (0, -1, 0) passes, while a normal off by the last bit of a float fails, since nothing here
// has a tolerance.
bool isAxisUnit(const TVec3& n)
{
    const float a[3] = {std::fabs(n.x), std::fabs(n.y), std::fabs(n.z)};
    int ones = 0, zeros = 0;
    for (float v : a) {
        ones += v == 1.0f;
        zeros += v == 0.0f;
    }
    return ones == 1 && zeros == 2;
}

// Appends the hull's block to the stream. A failed write is recorded but does not stop the calling
// test, which goes on with whatever the stream holds.
void writeBlock(const Convex& convex, TMemoryStream& stream)
{
    BinaryWriter writer(&stream);
    EXPECT_TRUE(convex.writeState(writer));
}

// Owns the collision context that containsPoint takes. The destructor frees it even when a failed
// ASSERT returns from the test early.
struct ContextHolder
{
    CollisionContext* context = CollisionContext::create();
    ~ContextHolder() { CollisionContext::destroy(context); }
};

} // namespace

TEST(Convex, boxWithoutBevelIsEightCornersFlatShaded)
{
    Convex box;
    box.makeBox(TVec3(1, 2, 3), 0.0f, false);
    // Six faces of two triangles with three corners each make 36. Corners are not shared, because
    // each copy carries the normal of its own face; that is also why index i is simply i below.
    ASSERT_EQ(box.indices.count(), 36);
    ASSERT_EQ(box.vertices.count(), 36);
    for (int i = 0; i < 36; i++) {
        const ConvexVertex& v = box.vertices[i];
        // The size passed to makeBox is a half extent: 1, 2, 3 puts the corners at ±1, ±2, ±3.
        EXPECT_EQ(std::fabs(v.point.x), 1.0f);
        EXPECT_EQ(std::fabs(v.point.y), 2.0f);
        EXPECT_EQ(std::fabs(v.point.z), 3.0f);
        EXPECT_TRUE(isAxisUnit(v.normal)) << v.normal.toString().c_str();
        EXPECT_EQ(box.indices[i], i);
    }
}

TEST(Convex, snappedBevelledBoxNormalsFollowTheFaces)
{
    Convex box;
    box.makeBox(TVec3(1, 1, 1), 0.1f, true);
    ASSERT_FALSE(box.vertices.empty());
    for (const ConvexVertex& v : box.vertices) {
        // Every bevelled point lies on exactly one face plane, and takes that face's normal.
        const TVec3& p = v.point;
        // The coordinate that is exactly ±1 names the face, and its own sign gives the direction:
        // a point with y = -1 expects (0, -1, 0). The z face is the fallback, so a point on no
        // face plane fails the comparison, which has zero tolerance.
        const TVec3 expected = std::fabs(p.x) == 1.0f ? TVec3(p.x, 0, 0)
                               : std::fabs(p.y) == 1.0f ? TVec3(0, p.y, 0)
                                                        : TVec3(0, 0, p.z);
        expectNear(v.normal, expected, 0.0f);
    }
}

TEST(Convex, sphereAndCylinderHulls)
{
    ContextHolder holder;
    Convex sphere;
    sphere.makeSphere(0.5f, true);
    EXPECT_EQ(sphere.sphereRadius, 0.5f);
    EXPECT_LE(sphere.vertices.count(), 256);
    EXPECT_GT(sphere.vertices.count(), 200);
    for (const ConvexVertex& v : sphere.vertices) {
        EXPECT_NEAR(length(v.point), 0.5f, 1e-5f);
        // Dividing a point by the radius 0.5 gives its outward unit normal, hence the factor 2.
        expectNear(v.normal, v.point * 2.0f, 1e-5f);
    }
    // The exact sphere: strictly inside only.
    EXPECT_TRUE(sphere.containsPoint(*holder.context, TVec3(0.49f, 0, 0)));
    EXPECT_FALSE(sphere.containsPoint(*holder.context, TVec3(0, 0.5f, 0)));

    Convex cylinder;
    cylinder.makeCylinder(1.0f, 2.0f, 0.0f);
    ASSERT_FALSE(cylinder.vertices.empty());
    for (const ConvexVertex& v : cylinder.vertices) {
        // Each point lies on one of the two rims: 1 from the z axis, and at z = ±2, as the second
        // argument is half the length.
        EXPECT_NEAR(std::hypot(v.point.x, v.point.y), 1.0f, 1e-5f);
        EXPECT_EQ(std::fabs(v.point.z), 2.0f);
    }
}

TEST(Convex, hullContainsPoints)
{
    ContextHolder holder;
    Convex box;
    box.makeBox(TVec3(1, 1, 1), 0.0f, false);
    const struct
    {
        TVec3 p;
        bool inside;
    } cases[] = {{{0, 0, 0}, true}, {{0.9f, -0.9f, 0.5f}, true}, {{1.1f, 0, 0}, false}, {{0, 0, -3}, false}};
    for (const auto& c : cases)
        EXPECT_EQ(box.containsPoint(*holder.context, c.p), c.inside) << c.p.toString().c_str();
    Convex empty;
    // A hull without points contains nothing, not even the origin.
    EXPECT_FALSE(empty.containsPoint(*holder.context, TVec3()));
}

TEST(Convex, blockRoundTrip)
{
    Convex sphere;
    sphere.makeSphere(0.5f, true);
    // The scalar fields all get different values, so two of them swapped between writer and reader
    // would show.
    sphere.material.kind = MaterialMetal;
    sphere.material.color = TColor(0.25f, 0.5f, 0.75f, 1.0f);
    sphere.material.reflectivity = 0.1f;
    sphere.material.shinyness = 0.2f;
    sphere.material.metalness = 0.3f;
    sphere.material.emissive = 12.0f;
    TMemoryStream stream;
    writeBlock(sphere, stream);
    // The 41 fixed bytes are 33 ahead of the point count plus the two 4-byte counts. Each point
    // then takes 24 bytes (six floats, position and normal) and each index 4.
    EXPECT_EQ(stream.size(), 41u + 24u * sphere.vertices.count() + 4u * sphere.indices.count());

    Convex copy;
    BinaryReader reader(&stream);
    ASSERT_TRUE(copy.readBlock(reader));
    EXPECT_EQ(copy.sphereRadius, 0.0f) << "a hull read back is an ordinary hull";
    EXPECT_TRUE(sameMaterial(copy.material, sphere.material));
    ASSERT_EQ(copy.vertices.count(), sphere.vertices.count());
    ASSERT_EQ(copy.indices.count(), sphere.indices.count());
    // Comparing bytes demands that the floats come back bit for bit, not just nearly equal.
    EXPECT_EQ(std::memcmp(copy.vertices.data(), sphere.vertices.data(), sizeof(ConvexVertex) * copy.vertices.count()), 0);
    EXPECT_EQ(std::memcmp(copy.indices.data(), sphere.indices.data(), sizeof(int) * copy.indices.count()), 0);
}

// A flat-shaded sphere holds three points per triangle, more than the mass step's distinct points: what
// our own writer stores, the reader takes back.
TEST(Convex, flatShadedSphereRoundTrips)
{
    Convex sphere;
    sphere.makeSphere(0.5f, false);
    // Keeps the case meaningful: with fewer points than the mass step's limit, the round trip
    // would not show that the reader accepts more than that.
    ASSERT_GT(sphere.vertices.count(), meshMassMaxVertices);
    ASSERT_LE(sphere.vertices.count(), Convex::maxFilePoints);
    TMemoryStream stream;
    writeBlock(sphere, stream);
    Convex copy;
    BinaryReader reader(&stream);
    ASSERT_TRUE(copy.readBlock(reader));
    ASSERT_EQ(copy.vertices.count(), sphere.vertices.count());
    ASSERT_EQ(copy.indices.count(), sphere.indices.count());
    EXPECT_EQ(std::memcmp(copy.indices.data(), sphere.indices.data(), sizeof(int) * copy.indices.count()), 0);
}

// Blocks whose counts would allocate without bound or point past the points.
TEST(Convex, damagedBlocks)
{
    Convex box;
    box.makeBox(TVec3(1, 1, 1), 0.0f, false);  // 36 vertices, 36 indices
    box.material.kind = MaterialMetal;
    TMemoryStream good;
    writeBlock(box, good);
    // The index count follows the 36 points: 37 + 864 = 901, so the first index is at 905. These
    // offsets hold only for this box.
    const uint64_t indexCountAt = 37 + 24 * 36;
    // Overwrites four bytes in place, so the stream keeps its size and only the chosen field is
    // wrong.
    const auto putInt = [](TMemoryStream& s, uint64_t at, int32_t v) { std::memcpy(s.data() + at, &v, 4); };
    struct Case
    {
        const char* name;
        std::function<void(TMemoryStream&)> damage;
        bool accepted;
        // Triangles expected after reading; a refused block must leave no indices behind.
        int triangles;
        int kind;
    };
    // Bad counts, non-finite floats and a short stream refuse the whole block. A bad index costs
    // only its triangle, leaving 11 of 12, and an unknown kind becomes 0. An index of 36 is the
    // first invalid one, as the points run from 0 to 35. A count of 35 would fit in the stream, so
    // only the rule of threes refuses it.
    const Case cases[] = {
        {"negative point count", [&](TMemoryStream& s) { putInt(s, 33, -1); }, false, 0, 0},
        {"huge point count", [&](TMemoryStream& s) { putInt(s, 33, 1000000000); }, false, 0, 0},
        {"too many points", [&](TMemoryStream& s) { putInt(s, 33, Convex::maxFilePoints + 1); }, false, 0, 0},
        {"a point not a number",
         [&](TMemoryStream& s) {
             const float nan = std::nanf("");
             // Point 5, its y coordinate: 24 bytes per point, then 4 past the x.
             std::memcpy(s.data() + 37 + 24 * 5 + 4, &nan, 4);
         },
         false, 0, 0},
        {"a normal infinite",
         [&](TMemoryStream& s) {
             const float inf = INFINITY;
             // The z of the last point's normal, the very last float, so a check that stops early
             // or looks at positions only is caught.
             std::memcpy(s.data() + 37 + 24 * 35 + 20, &inf, 4);
         },
         false, 0, 0},
        {"negative index count", [&](TMemoryStream& s) { putInt(s, indexCountAt, -3); }, false, 0, 0},
        {"index count not in threes", [&](TMemoryStream& s) { putInt(s, indexCountAt, 35); }, false, 0, 0},
        {"huge index count", [&](TMemoryStream& s) { putInt(s, indexCountAt, 3 * 4097); }, false, 0, 0},
        {"truncated", [](TMemoryStream& s) { s.resize(s.size() - 1); }, false, 0, 0},
        {"index past the points", [&](TMemoryStream& s) { putInt(s, indexCountAt + 4 + 4 * 4, 36); }, true, 11, 5},
        {"negative index", [&](TMemoryStream& s) { putInt(s, indexCountAt + 4, -1); }, true, 11, 5},
        {"unknown kind", [](TMemoryStream& s) { s.data()[0] = 200; }, true, 12, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TMemoryStream damaged;
        // Each case damages a fresh copy, so no damage carries over to the next.
        damaged.write(good.data(), good.size());
        c.damage(damaged);
        BinaryReader reader(&damaged);
        Convex read;
        EXPECT_EQ(read.readBlock(reader), c.accepted);
        EXPECT_EQ(read.indices.count(), 3 * c.triangles);
        if (!c.accepted) {
            EXPECT_TRUE(read.vertices.empty());
            continue;
        }
        EXPECT_EQ(read.material.kind, c.kind);
        for (int index : read.indices)
            EXPECT_TRUE(index >= 0 && index < read.vertices.count());
    }
}

using GlConvex = GlTest;

TEST_F(GlConvex, meshHasOneRenderVertexPerPoint)
{
    Convex box;
    box.makeBox(TVec3(1, 1, 1), 0.2f, false);
    box.material.color = TColor(1.0f, 0.5f, 0.25f, 1.0f);
    box.material.emissive = 20.0f;
    box.buildMesh();
    EXPECT_EQ(box.vertexBuffer.getCount(), box.vertices.count());
    EXPECT_EQ(box.indexBuffer.getCount(), box.indices.count());
    EXPECT_NE(box.vertexBuffer.getGlBuffer(), 0u);
    EXPECT_NE(box.indexBuffer.getGlBuffer(), 0u);
    const int stride = box.vertexBuffer.getStride();
    // Fatal on mismatch, because the byte offsets below rely on this layout: the emissive float at
    // 36 and four colour bytes at 40 fill the 44.
    ASSERT_EQ(stride, 44);
    const uint8_t* first = box.vertexBuffer.getData();
    float emissive;
    std::memcpy(&emissive, first + 36, 4);
    EXPECT_EQ(emissive, 20.0f) << "aMaterial carries the raw emissive";
    EXPECT_EQ(first[40], 255);
    // Colour channels are truncated, not rounded: 0.5 * 255 = 127.5 gives 127, and 0.25 * 255 =
    // 63.75 gives 63.
    EXPECT_EQ(first[41], 127);
    EXPECT_EQ(first[42], 63);
    EXPECT_EQ(first[43], 255);
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}
