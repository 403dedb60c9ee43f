#include "game/SceneBoundary.h"

#include "core/data/BinaryReader.h"
#include "core/data/BinaryWriter.h"
#include "core/data/StateStream.h"
#include "core/geometry/Polygon2d.h"
#include "core/math/TVec3.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

namespace {

// Vertex and index room the wall starts with; longer boundaries grow the buffers.
constexpr int InitialRoom = 1024;
// Index values the wall accepts: every value a 32-bit signed count can reach.
constexpr int NoIndexLimit = 2147483647;
// How far the wall reaches below the ground and above the level's height.
constexpr float WallMargin = 5.0f;

constexpr float Epsilon = 1.1920929e-7f;
// Pulling a point toward the origin by 0.5 % per pull brings a point 3 km out to within a millimetre of
// the origin in 3000 pulls (0.995^3000 is about 3e-7).
constexpr float PullFactor = 0.995f;
constexpr int MaxPulls = 3000;
// How far inside its edges the subject is kept.
constexpr float EdgeMargin = 1.0f;

// The point of the outline nearest p and the way inside from it: for a p outside, the way from p to that
// point (past an edge's inside point, or a corner the outline turns outward at, lies the inside), for a p
// on the outline the normal of its edge toward whichever side is inside. The first of 1 m, then shorter
// steps that lands inside is taken, so that a strip narrower than 2 m still holds the point.
TVec2 nearestPointInside(const TVec2* points, int count, const TVec2& p, TVec2& inward)
{
    float best = FLT_MAX;
    TVec2 nearest = points[0];
    TVec2 edgeNormal(0.0f, 0.0f);
    for (int i = 0; i < count; i++) {
        const TVec2& a = points[i];
        const TVec2& b = points[(i + 1) % count];
        const TVec2 q = a + (b - a) * segmentClosestParameter2d(a, b, p);
        const float d = lengthSquared(p - q);
        if (d < best) {
            best = d;
            nearest = q;
            const TVec2 edge = b - a;
            const float edgeLength = length(edge);
            edgeNormal = edgeLength > 0.0f ? TVec2(-edge.y, edge.x) * (1.0f / edgeLength) : TVec2(0.0f, 0.0f);
        }
    }
    const float distance = std::sqrt(best);
    const TVec2 directions[3] = {distance > 0.0f ? (nearest - p) * (1.0f / distance) : edgeNormal, edgeNormal,
                                 edgeNormal * -1.0f};
    for (const TVec2& direction : directions) {
        for (float step : {EdgeMargin, 0.5f * EdgeMargin, 0.1f * EdgeMargin, 0.01f * EdgeMargin}) {
            const TVec2 candidate = nearest + direction * step;
            if (pointInPolygon2d(points, count, candidate)) {
                inward = direction;
                return candidate;
            }
        }
    }
    inward = TVec2(0.0f, 0.0f);
    return nearest;
}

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

bool SceneBoundary::keepInside(TVec3& position, TVec3& velocity)
{
    const TVec2* points = vertices.data();
    const int n = vertices.count();
    if (n < 3)
        return false;
    TVec2 p(position.x, position.z);
    if (!isFinite(p))
        return false;

    bool moved = false;
    if (!pointInPolygon2d(points, n, p)) {
        moved = true;
        const bool holdsOrigin = pointInPolygon2d(points, n, TVec2(0.0f, 0.0f));
        if (!holdsOrigin || !pullTowardOriginUntilInside(points, n, p, PullFactor, MaxPulls)) {
            // Pulling toward the origin would carry the subject away from the level, or across it: step
            // in through the subject's own nearest edge and stop the motion out through it.
            TVec2 inward;
            p = nearestPointInside(points, n, p, inward);
            const float out = velocity.x * inward.x + velocity.z * inward.y;
            if (out < 0.0f) {
                velocity.x -= inward.x * out;
                velocity.z -= inward.y * out;
            }
        }
    }

    distanceToEdge = FLT_MAX;
    TVec2 push(0.0f, 0.0f);
    for (int i = 0; i < n; i++) {
        const TVec2& a = points[i];
        const TVec2& b = points[(i + 1) % n];
        const TVec2 q = a + (b - a) * segmentClosestParameter2d(a, b, p);
        const TVec2 e = p - q;
        const float h = length(e);
        distanceToEdge = std::min(distanceToEdge, h);
        if (h < EdgeMargin) {
            const float inverse = 1.0f / std::sqrt(h * h + Epsilon);
            p = p + e * ((EdgeMargin - h) * inverse);
            push = push + e * inverse;
            moved = true;
        }
    }
    if (!moved)
        return false;
    position.x = p.x;
    position.z = p.y;
    const TVec2 normal = push * (1.0f / std::sqrt(dot(push, push) + Epsilon));
    const float along = velocity.x * normal.x + velocity.z * normal.y;
    velocity.x -= normal.x * along;
    velocity.z -= normal.y * along;
    return true;
}

void SceneBoundary::visitState(StateStream& stream)
{
    stream.field(vertices, maxFileVertices);
}

void SceneBoundary::write(BinaryWriter& writer) const
{
    writeFields(*this, writer);
}

void SceneBoundary::read(BinaryReader& reader)
{
    StateStream in(reader);
    visitState(in);
}
