/*
 * Builds convex shapes as a vertex list and a triangle index list, then derives the drawn mesh,
 * the collision shape and the saved block from them. The make functions hand a point cloud to
 * fromPoints, while readBlock fills the same lists from stored data. A sphereRadius above 0 makes
 * collision use an exact ball, though the mesh stays a faceted hull. The make functions leave the
 * buffers alone, so buildMesh has to follow them; readState calls it itself.
 */
#include "voxel/Convex.h"

#include "core/data/BinaryReader.h"
#include "core/data/BinaryWriter.h"
#include "core/geometry/MeshMassProperties.h"
#include "core/geometry/TConvexHull.h"
#include "core/math/SpherePoints.h"
#include "core/math/TTransform.h"
#include "core/math/TVec4.h"
#include "core/system/Print.h"
#include "core/text/TString.h"
#include "collision/CollisionContext.h"
#include "collision/ConvexPairQuery.h"
#include "collision/ConvexShapeDesc.h"

namespace {

constexpr int SpherePointCount = 256;
constexpr int CylinderSides = 32;
constexpr float CylinderStep = 0.19634955f;  // 2π / 32

// The sphere directions, relaxed once for the whole process on first use.
const TVec3* sphereDirections()
{
    struct Directions
    {
        TVec3 points[SpherePointCount];
        Directions() { spherePoints(1024, &points[0].x, SpherePointCount, sizeof(TVec3), false); }
    };
    // A function-local static, so the first call fills the table and a concurrent first caller
    // waits until it is complete.
    static const Directions directions;
    return directions.points;
}

} // namespace

// The attribute order is the order in which buildMesh writes each vertex: 12 + 12 + 16 bytes of
// floats and 4 of packed colour, 44 in all. Change both together.
Convex::Convex() : vertexBuffer(), indexBuffer()
{
    format.add("aPosition", TVertexType::Float, 3);
    format.add("aNormal", TVertexType::Float, 3);
    format.add("aMaterial", TVertexType::Float, 4);
    format.add("aColor", TVertexType::UnsignedByte, 4);
    vertexBuffer.init(format, 256);
    indexBuffer.init(256, 0x7fffffff);
}

// Appends without clearing, so the lists should be empty on entry: the smooth branch copies hull
// indices that count from 0.
void Convex::fromPoints(const TArray<TVec3>& points, bool smooth)
{
    const TConvexHull hull(points);
    const TVec3* hullPoints = hull.vertices();
    const int* triangles = hull.triangles();
    if (smooth) {
        // Corners are shared, and the normal is the direction from the origin, which suits only a
        // round shape centred there.
        for (int i = 0; i < hull.vertexCount(); i++)
            vertices.append({hullPoints[i], normalize(hullPoints[i])});
        for (int i = 0; i < hull.triangleCount() * 3; i++)
            indices.append(triangles[i]);
        return;
    }
    for (int t = 0; t < hull.triangleCount(); t++) {
        const TVec3& a = hullPoints[triangles[3 * t]];
        const TVec3& b = hullPoints[triangles[3 * t + 1]];
        const TVec3& c = hullPoints[triangles[3 * t + 2]];
        TVec3 normal;
        triangleNormal(normal, a, b, c);
        // Each triangle gets three vertices of its own, because a shared corner could hold only
        // one of the normals meeting there.
        const int first = vertices.count();
        vertices.append({a, normal});
        vertices.append({b, normal});
        vertices.append({c, normal});
        indices.append(first);
        indices.append(first + 1);
        indices.append(first + 2);
    }
}

void Convex::makeBox(const TVec3& h, float bevel, bool snapNormals)
{
    TArray<TVec3> points;
    for (int z = 0; z < 2; z++) {
        for (int y = 0; y < 2; y++) {
            for (int x = 0; x < 2; x++) {
                const float sx = x ? 1.0f : -1.0f, sy = y ? 1.0f : -1.0f, sz = z ? 1.0f : -1.0f;
                // Each corner yields three points, each at full extent on one axis and pulled in
                // by bevel on the other two. With h = (1, 1, 1) and bevel 0.1, the positive corner
                // gives (0.9, 0.9, 1), (1, 0.9, 0.9) and (0.9, 1, 0.9).
                points.append(TVec3(sx * (h.x - bevel), sy * (h.y - bevel), sz * h.z));
                points.append(TVec3(sx * h.x, sy * (h.y - bevel), sz * (h.z - bevel)));
                points.append(TVec3(sx * (h.x - bevel), sy * h.y, sz * (h.z - bevel)));
            }
        }
    }
    fromPoints(points, false);
    if (!snapNormals)
        return;
    // Replaces the flat normals with those of the outer faces, so shading blends across the bevel
    // triangles. The exact comparison relies on the hull keeping coordinates unchanged. With no
    // bevel a corner matches three faces and the last, z, wins.
    for (ConvexVertex& v : vertices) {
        const TVec3& p = v.point;
        const struct
        {
            bool onFace;
            TVec3 normal;
        } faces[6] = {
            {p.x == -h.x, -g_axisX}, {p.x == h.x, g_axisX}, {p.y == -h.y, -g_axisY},
            {p.y == h.y, g_axisY},   {p.z == -h.z, -g_axisZ}, {p.z == h.z, g_axisZ},
        };
        for (const auto& face : faces) {
            if (face.onFace)
                v.normal = face.normal;
        }
    }
}

void Convex::makeSphere(float radius, bool smooth)
{
    const TVec3* directions = sphereDirections();
    TArray<TVec3> points;
    points.reserve(SpherePointCount);
    for (int i = 0; i < SpherePointCount; i++)
        points.append(directions[i] * radius);
    fromPoints(points, smooth);
    // From here on describe and containsPoint ignore the hull points and use the ball.
    sphereRadius = radius;
}

void Convex::makeCylinder(float radius, float halfLength, float bevel)
{
    TArray<TVec3> points;
    for (int i = 0; i < CylinderSides; i++) {
        const float angle = float(i) * CylinderStep;
        const float c = std::cos(angle), s = std::sin(angle);
        points.append(TVec3(radius * c, radius * s, -(halfLength - bevel)));
        points.append(TVec3(radius * c, radius * s, halfLength - bevel));
        // The cylinder runs along z. For radius 0.5, halfLength 1 and bevel 0.1, the wide rings
        // lie at z = ±0.9 and the cap rings, of radius 0.4, at ±1. Without a bevel the cap rings
        // would only repeat the wide ones.
        if (bevel > 0.0f) {
            const float inner = radius - bevel;
            points.append(TVec3(inner * c, inner * s, -halfLength));
            points.append(TVec3(inner * c, inner * s, halfLength));
        }
    }
    fromPoints(points, false);
}

void Convex::buildMesh()
{
    vertexBuffer.clear();
    indexBuffer.clear();
    // One material covers the whole shape, so every vertex repeats the same values; a changed
    // material shows only after another buildMesh.
    const TVec4 pbr(material.reflectivity, material.shinyness, material.metalness, material.emissive);
    const uint32_t color = material.color.toPacked();
    for (const ConvexVertex& v : vertices) {
        vertexBuffer.beginVertex();
        vertexBuffer.put(v.point);
        vertexBuffer.put(v.normal);
        vertexBuffer.put(pbr);
        vertexBuffer.putPacked(color);
    }
    for (int i = 0; i + 2 < indices.count(); i += 3)
        indexBuffer.addTriangle(uint32_t(indices[i]), uint32_t(indices[i + 1]), uint32_t(indices[i + 2]));
    vertexBuffer.upload(true);
    indexBuffer.upload(true);
}

void Convex::describe(ConvexShapeDesc& out) const
{
    if (sphereRadius > 0.0f)
        out.initSphere(sphereRadius);
    else
        out.initHull(vertices.count(), int(sizeof(ConvexVertex)), vertices.data());
}

bool Convex::containsPoint(const CollisionContext& context, const TVec3& localPoint) const
{
    // Strict comparison: a point exactly on the sphere counts as outside.
    if (sphereRadius > 0.0f)
        return sphereRadius * sphereRadius > lengthSquared(localPoint);
    if (vertices.empty())
        return false;
    ConvexShapeDesc hull;
    describe(hull);
    // The default-constructed shape stands for the point, placed in the hull's frame by bInA.
    const ConvexShapeDesc point;
    ConvexPairQuery query;
    query.a = &hull;
    query.b = &point;
    query.bInA.initTranslation(localPoint);
    // Starts at a value other than 32, so a query that writes no result reads as outside.
    int result = 0;
    context.intersects(query, result);
    return result == 32;
}

// The field order must match readBlock. The sphere radius is not stored, so a saved sphere comes
// back as a plain hull.
bool Convex::writeState(BinaryWriter& writer) const
{
    bool ok = writer.writeUint8(uint8_t(material.kind));
    // The write stands before "&& ok" so that it still runs after an earlier failure.
    ok = writer.writeColor(material.color) && ok;
    ok = writer.writeFloat(material.reflectivity) && ok;
    ok = writer.writeFloat(material.shinyness) && ok;
    ok = writer.writeFloat(material.metalness) && ok;
    ok = writer.writeFloat(material.emissive) && ok;
    ok = writer.writeInt32(vertices.count()) && ok;
    for (const ConvexVertex& v : vertices) {
        ok = writer.writeVec3(v.point) && ok;
        ok = writer.writeVec3(v.normal) && ok;
    }
    ok = writer.writeInt32(indices.count()) && ok;
    for (int index : indices)
        ok = writer.writeInt32(index) && ok;
    return ok;
}

bool Convex::readState(BinaryReader& reader)
{
    // The buffers are rebuilt only from an accepted block; after a refusal they keep their
    // previous contents.
    if (!readBlock(reader))
        return false;
    buildMesh();
    return true;
}

// Empties the lists and the radius first, so a refused block leaves no geometry, but the old
// material stays.
bool Convex::readBlock(BinaryReader& reader)
{
    vertices.clear();
    indices.clear();
    sphereRadius = 0.0f;
    uint8_t kind = 0;
    Material read;
    reader.readUint8(kind);
    reader.readColor(read.color);
    reader.readFloat(read.reflectivity);
    reader.readFloat(read.shinyness);
    reader.readFloat(read.metalness);
    reader.readFloat(read.emissive);
    if (kind >= g_materialKindCount) {
        printText("Convex hull of unknown material kind " + TString() + int(kind) + " read as none\n");
        kind = MaterialNone;
    }
    read.kind = kind;

    const char* refusal = nullptr;
    int32_t n = 0, m = 0;
    // Counts are checked before the resize that uses them, so a damaged count cannot request a
    // huge list.
    reader.readInt32(n);
    if (reader.failed())
        refusal = "the data ends";
    else if (n < 0 || n > maxFilePoints)
        refusal = "its point count is out of range";
    if (!refusal) {
        vertices.resize(n);
        bool finite = true;
        for (ConvexVertex& v : vertices) {
            reader.readVec3(v.point);
            reader.readVec3(v.normal);
            finite = finite && isFinite(v.point) && isFinite(v.normal);
        }
        reader.readInt32(m);
        if (reader.failed())
            refusal = "the data ends";
        else if (!finite)
            refusal = "a point or normal is not a finite number";
        else if (m < 0 || m % 3 != 0 || m / 3 > meshMassMaxTriangles)
            refusal = "its index count is out of range";
    }
    if (!refusal) {
        indices.resize(m);
        for (int& index : indices)
            reader.readInt32(index);
        if (reader.failed())
            refusal = "the data ends";
    }
    if (refusal) {
        printText(TString("Convex hull refused: ") + refusal + "\n");
        vertices.clear();
        indices.clear();
        return false;
    }
    // Assigned only now, once the whole block has been read.
    material = read;

    // A triangle that points past the vertices would be read out of bounds by every user of the lists.
    int kept = 0;
    // Compacts in place; kept never passes t, so no unread index is overwritten. With n = 4, the
    // indices 0 1 2, 0 1 9, 1 2 3 become 0 1 2, 1 2 3: kept is 6 and (9 − 6) / 3 = 1 triangle is
    // reported.
    for (int t = 0; t + 2 < indices.count(); t += 3) {
        const int a = indices[t], b = indices[t + 1], c = indices[t + 2];
        if (a < 0 || a >= n || b < 0 || b >= n || c < 0 || c >= n)
            continue;
        indices[kept++] = a;
        indices[kept++] = b;
        indices[kept++] = c;
    }
    if (kept < indices.count()) {
        printText("Convex hull: dropped " + TString() + (indices.count() - kept) / 3 +
                  " triangles with indices outside its points\n");
        indices.resize(kept);
    }
    return true;
}
