// voxel/Convex.h
// The convex hull of a convex shape: its points with shading normals, three indices per triangle, one
// material for the whole hull, and the render mesh built from them. A hull made by makeSphere keeps its
// radius so that queries can treat it as an exact sphere (the radius is not stored in scene files).
// Limits: a hull from a file holds at most maxFilePoints points (three per triangle, as a flat-shaded hull
// has them) and meshMassMaxTriangles triangles; the mass step merges repeated points and takes at most
// meshMassMaxVertices distinct ones.
// Threads: building and reading touch no GL; buildMesh, the buffers' release and the destructor are
// main-thread calls with the GL context current once a mesh was uploaded.
#pragma once
#include "core/containers/TArray.h"
#include "core/geometry/MeshMassProperties.h"
#include "core/math/TVec3.h"
#include "graphics/TIndexBuffer.h"
#include "graphics/TVertexBuffer.h"
#include "graphics/TVertexFormat.h"
#include "voxel/Material.h"

class BinaryReader;
class BinaryWriter;
class CollisionContext;
struct ConvexShapeDesc;

struct ConvexVertex
{
    TVec3 point;
    TVec3 normal;
};

// Final: the owning shape deletes it as a Convex.
class Convex final
{
public:
    // The default material, no points, the render format "aPosition" 3f, "aNormal" 3f, "aMaterial" 4f
    // (reflectivity, shinyness, metalness, emissive), "aColor" 4 packed bytes, room for 256 vertices and
    // indices. No GL call: the buffers are made by the first upload.
    Convex();
    Convex(const Convex&) = delete;
    Convex& operator=(const Convex&) = delete;

    // Fills the (empty) lists with the hull of the points: one vertex per hull vertex with its direction
    // from the origin as normal when smooth, else three vertices per triangle with the triangle's normal.
    // Nothing is added when the points span no hull.
    void fromPoints(const TArray<TVec3>& points, bool smooth);
    // A box of half extents with edges cut by bevel, flat shaded; with snapNormals a vertex on a face
    // plane takes that face's normal.
    void makeBox(const TVec3& halfExtents, float bevel, bool snapNormals);
    // A hull of 256 evenly spread directions of length radius; sphereRadius = radius.
    void makeSphere(float radius, bool smooth);
    // A 32-sided cylinder along z with edges cut by bevel.
    void makeCylinder(float radius, float halfLength, float bevel);

    // Refills both render buffers from the lists and uploads them. Needs the GL context.
    void buildMesh();
    // The point (in the hull's frame) lies inside: strictly inside the sphere for a sphere hull, otherwise
    // the convex overlap test does not separate it from the hull.
    bool containsPoint(const CollisionContext& context, const TVec3& localPoint) const;
    // The hull for the convex queries: the exact sphere, or the point cloud of the vertices (which must
    // then stay where they are while desc is used).
    void describe(ConvexShapeDesc& out) const;

    // The convex block of the scene file: kind, colour, the four PBR values, the vertices, the indices.
    virtual bool writeState(BinaryWriter& writer) const;
    // readBlock, then buildMesh on success.
    virtual bool readState(BinaryReader& reader);
    // Reads the block, checking every count: a negative count, an index count that is not a multiple of
    // 3, more points or triangles than the limits, a point that is not finite, or data that runs out
    // leaves the hull empty and
    // returns false (one printed line). Triangles with an index outside the
    // points are dropped; a material kind unknown to this build reads as none. No GL call.
    bool readBlock(BinaryReader& reader);

    static constexpr int maxFilePoints = 3 * meshMassMaxTriangles;

    Material material;
    float sphereRadius = 0.0f;  // above 0 only for a hull from makeSphere
    TArray<ConvexVertex> vertices;
    TArray<int> indices;
    TVertexFormat format;
    TVertexBuffer vertexBuffer;
    TIndexBuffer indexBuffer;
};
