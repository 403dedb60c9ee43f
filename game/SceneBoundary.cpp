#include "game/SceneBoundary.h"

#include "core/data/BinaryReader.h"
#include "core/data/BinaryWriter.h"
#include "core/math/TVec3.h"

#include <cmath>

namespace {

// Vertex and index room the wall starts with; longer boundaries grow the buffers.
constexpr int InitialRoom = 1024;
// Index values the wall accepts: every value a 32-bit signed count can reach.
constexpr int NoIndexLimit = 2147483647;
// How far the wall reaches below the ground and above the level's height.
constexpr float WallMargin = 5.0f;

} // namespace

void SceneBoundary::buildMesh(float height)
{
    mesh.format.clear();
    mesh.format.add("aPosition", TVertexType::Float, 3);
    mesh.format.add("aTexCoord", TVertexType::Float, 2);
    mesh.vertices.init(mesh.format, InitialRoom);
    mesh.indices.init(InitialRoom, NoIndexLimit);

    const float bottom = -WallMargin;
    const float top = height + WallMargin;
    const int n = vertices.count();
    float u = 0.0f;
    for (int i = 0; i < n; i++) {
        const TVec2& a = vertices[i];
        const TVec2& b = vertices[(i + 1) % n];
        const float nextU = u + std::sqrt((b.x - a.x) * (b.x - a.x) + (b.y - a.y) * (b.y - a.y));
        const uint32_t first = uint32_t(mesh.vertices.getCount());
        const struct { TVec2 point; float u, y; } corners[4] = {
            {a, u, bottom}, {b, nextU, bottom}, {b, nextU, top}, {a, u, top}};
        for (const auto& corner : corners) {
            mesh.vertices.beginVertex();
            mesh.vertices.put(TVec3(corner.point.x, corner.y, corner.point.y));
            mesh.vertices.put(TVec2(corner.u, corner.y));
        }
        mesh.indices.addQuad(first, first + 1, first + 2, first + 3);
        u = nextU;
    }
    mesh.vertices.upload(true);
    mesh.indices.upload(true);
}

void SceneBoundary::getBounds(TVec2& min, TVec2& max) const
{
    if (vertices.empty())
        return;
    min = max = vertices[0];
    for (const TVec2& v : vertices) {
        min.x = v.x < min.x ? v.x : min.x;
        min.y = v.y < min.y ? v.y : min.y;
        max.x = v.x > max.x ? v.x : max.x;
        max.y = v.y > max.y ? v.y : max.y;
    }
}

void SceneBoundary::write(BinaryWriter& writer) const
{
    writer.writeVec2List(vertices);
}

void SceneBoundary::read(BinaryReader& reader)
{
    reader.readVec2List(vertices, maxFileVertices);
}
