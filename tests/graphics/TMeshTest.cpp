// The ready-made meshes; they upload, so they run with a GL context.
#include "graphics/TMesh.h"

#include "core/math/TColor.h"
#include "core/math/TVec3.h"
#include "support/GlTest.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

// Gives these tests a suite name of their own while the setup comes from GlTest.
class GlMesh : public GlTest
{
};

// Copies the bytes out, so the offset need not be aligned for T. The caller must give a vertex
// below the count and an offset, in bytes, that leaves room for T within the stride.
template <class T>
T readAt(const TVertexBuffer& buffer, int vertex, int offset)
{
    T value;
    std::memcpy(&value, buffer.getData() + vertex * buffer.getStride() + offset, sizeof value);
    return value;
}

} // namespace

TEST_F(GlMesh, fullScreenQuad)
{
    TMesh quad;
    quad.initQuad(true);
    ASSERT_EQ(quad.format.getCount(), 2);
    // Two floats of position and two of texture coordinates: 4 * 4 = 16 bytes, with the
    // coordinates starting at offset 8.
    EXPECT_EQ(quad.format.getStride(), 16);
    ASSERT_EQ(quad.vertices.getCount(), 4);
    EXPECT_EQ(readAt<float>(quad.vertices, 2, 0), 1.0f);
    EXPECT_EQ(readAt<float>(quad.vertices, 2, 8), 1.0f);
    EXPECT_EQ(readAt<float>(quad.vertices, 2, 12), 1.0f);
    EXPECT_EQ(readAt<float>(quad.vertices, 0, 8), 0.0f);
    EXPECT_EQ(readAt<float>(quad.vertices, 3, 0), -1.0f);
    EXPECT_EQ(readAt<float>(quad.vertices, 3, 12), 1.0f);
    EXPECT_EQ(std::vector<uint32_t>(quad.indices.getIndices(), quad.indices.getIndices() + quad.indices.getCount()),
              (std::vector<uint32_t>{0, 1, 2, 2, 3, 0}));
    // initQuad has already uploaded the indices; the test makes no upload call itself.
    EXPECT_EQ(quad.indices.getUploadedCount(), 6);

    // Made again without texture coordinates, the format starts over.
    quad.initQuad(false);
    EXPECT_EQ(quad.format.getCount(), 1);
    EXPECT_EQ(quad.vertices.getStride(), 8);
    // Still 6 and not 12, so the second call replaced the indices instead of appending.
    EXPECT_EQ(quad.indices.getCount(), 6);
}

TEST_F(GlMesh, boxFacesPointOutward)
{
    TMesh box;
    box.initBox(TVec3(1.0f, 2.0f, 3.0f), TColor(1.0f, 0.0f, 0.0f, 1.0f));
    // Position and normal take 12 bytes each and the packed colour 4, at offsets 0, 12 and 24.
    EXPECT_EQ(box.format.getStride(), 28);
    // Corners are not shared between faces because each face needs its own normal: 6 * 4 vertices,
    // and 6 * 2 * 3 indices.
    ASSERT_EQ(box.vertices.getCount(), 24);
    ASSERT_EQ(box.indices.getCount(), 36);
    for (int v = 0; v < 24; v++) {
        SCOPED_TRACE(v);
        const TVec3 position(readAt<float>(box.vertices, v, 0), readAt<float>(box.vertices, v, 4),
                             readAt<float>(box.vertices, v, 8));
        const TVec3 normal(readAt<float>(box.vertices, v, 12), readAt<float>(box.vertices, v, 16),
                           readAt<float>(box.vertices, v, 20));
        EXPECT_FLOAT_EQ(length(normal), 1.0f);
        // Works because the box surrounds the origin, so a position on a face points to the outer
        // side of that face.
        EXPECT_GT(dot(normal, position), 0.0f);
        // Opaque red has 255 at both ends and 0 between, so this value reads the same in either
        // byte order.
        EXPECT_EQ(readAt<uint32_t>(box.vertices, v, 24), 0xFF0000FFu);
    }
    // Each face's triangles wind counter-clockwise seen from outside.
    const uint32_t* indices = box.indices.getIndices();
    for (int t = 0; t < 12; t++) {
        auto position = [&](uint32_t v) {
            return TVec3(readAt<float>(box.vertices, int(v), 0), readAt<float>(box.vertices, int(v), 4),
                         readAt<float>(box.vertices, int(v), 8));
        };
        const TVec3 a = position(indices[t * 3]);
        // For counter-clockwise corners the cross product of the two edges from a points toward
        // the viewer. Its dot product with a is positive when that side faces away from the
        // origin.
        const TVec3 winding = cross(position(indices[t * 3 + 1]) - a, position(indices[t * 3 + 2]) - a);
        EXPECT_GT(dot(winding, a), 0.0f) << t;
    }
}
