/*
 * Builds two ready-made meshes, a clip-space quad and a coloured box. Both methods follow the same
 * order: describe the vertex format, initialise the vertex buffer with it, append vertices and
 * indices, then upload both buffers. The values put after each beginVertex must follow the order
 * and types of the format's attributes.
 */
#include "graphics/TMesh.h"

#include "core/math/TColor.h"
#include "core/math/TTransform.h"
#include "core/math/TVec2.h"
#include "core/math/TVec3.h"

namespace {

// Index values the ready-made meshes accept: every value a 32-bit signed count can reach.
constexpr int NoIndexLimit = 2147483647;

} // namespace

void TMesh::initQuad(bool texCoords)
{
    format.clear();
    format.add("aPosition", TVertexType::Float, 2);
    if (texCoords)
        format.add("aTexCoord", TVertexType::Float, 2);

    const TVec2 corners[4] = {{-1.0f, -1.0f}, {1.0f, -1.0f}, {1.0f, 1.0f}, {-1.0f, 1.0f}};
    vertices.init(format, 4);
    for (const TVec2& corner : corners) {
        vertices.beginVertex();
        vertices.put(corner);
        // Maps -1..1 to 0..1: the corner (-1, 1) gets the texture coordinate (0, 1).
        if (texCoords)
            vertices.put(corner * 0.5f + TVec2(0.5f, 0.5f));
    }
    vertices.upload(true);

    indices.init(4, NoIndexLimit);
    indices.addQuad(0, 1, 2, 3);
    indices.upload(true);
}

void TMesh::initBox(const TVec3& halfSize, const TColor& color)
{
    format.clear();
    format.add("aPosition", TVertexType::Float, 3);
    format.add("aNormal", TVertexType::Float, 3);
    format.add("aColor", TVertexType::UnsignedByte, 4);

    const float x = halfSize.x;
    const float y = halfSize.y;
    const float z = halfSize.z;
    // Corners 0 to 3 go round the side at -z, and corner i + 4 lies opposite corner i at +z.
    const TVec3 corners[8] = {{-x, -y, -z}, {x, -y, -z}, {x, y, -z}, {-x, y, -z},
                              {-x, -y, z},  {x, -y, z},  {x, y, z},  {-x, y, z}};
    // Each face counter-clockwise seen from outside, so that its normal points outward.
    const int faces[6][4] = {{0, 3, 2, 1}, {0, 1, 5, 4}, {0, 4, 7, 3}, {1, 2, 6, 5}, {3, 7, 6, 2}, {4, 5, 6, 7}};
    const uint32_t packed = color.toPacked();

    vertices.init(format, 8);
    indices.init(12, NoIndexLimit);
    for (const auto& face : faces) {
        const TVec3& a = corners[face[0]];
        TVec3 normal;
        // The order of the three corners decides the sign. For the first face, corners 0, 3 and 2,
        // the edges run along +y and then towards +x, and their cross product points to -z, out of
        // the box.
        triangleNormal(normal, a, corners[face[1]], corners[face[2]]);
        // Taken before the face's vertices are added: the second face starts at 4 and uses indices
        // 4 to 7. Corners are repeated per face because a shared vertex could carry only one
        // normal.
        const uint32_t first = uint32_t(vertices.getCount());
        for (int corner : face) {
            vertices.beginVertex();
            vertices.put(corners[corner]);
            vertices.put(normal);
            vertices.putPacked(packed);
        }
        indices.addQuad(first, first + 1, first + 2, first + 3);
    }
    vertices.upload(true);
    indices.upload(true);
}
