/*
 * Fills a mesh with coloured line segments on the CPU and sends them to GL in a separate step. The
 * layout is set once; then each round clears, appends and uploads.
 */
#include "render/LineBatch.h"

#include "core/math/TColor.h"
#include "core/math/TVec3.h"
#include "graphics/TMesh.h"

#include <climits>

void initLineMesh(TMesh& mesh, int capacity)
{
    mesh.format.clear();
    mesh.format.add("aPosition", TVertexType::Float, 3);
    mesh.format.add("aColor", TVertexType::UnsignedByte, 4);
    mesh.vertices.init(mesh.format, capacity);
    mesh.indices.init(capacity, INT_MAX);
}

void appendLine(TMesh& mesh, const TVec3& from, const TColor& fromColor, const TVec3& to, const TColor& toColor)
{
    // Room for both ends is secured before anything is written, so a line is stored whole or not
    // at all.
    if (mesh.format.getCount() == 0 || !mesh.vertices.makeRoom(2))
        return;
    // Read before the vertices are added, since the count then names the first new one.
    const uint32_t first = uint32_t(mesh.vertices.getCount());
    mesh.vertices.beginVertex();
    mesh.vertices.put(from);
    mesh.vertices.put(fromColor);
    mesh.vertices.beginVertex();
    mesh.vertices.put(to);
    mesh.vertices.put(toColor);
    mesh.indices.addLine(first, first + 1);
}

void uploadLines(TMesh& mesh)
{
    mesh.vertices.upload(false);
    mesh.indices.upload(false);
}

void clearLines(TMesh& mesh)
{
    mesh.vertices.clear();
    mesh.indices.clear();
}
