// voxel/Shape.h
// One piece of geometry of a Body: an entity of kind 2 that places a voxel grid or a convex hull (it owns
// at most one of the two) in its body's frame, with its flags, density, strength, texture overlay,
// emissive scale and broken mark. The physics world files every shape in one of its two trees; the
// Scene's queries run the shape's ray, swept-sphere and closest-point tests.
// A shape whose parent is not a Body (a wheel's shape before its vehicle is set up) is placed by its local
// transform alone.
// Threads: updateBounds also runs in merge tasks on the pool (one body per task); the physics contact jobs
// read the fields and call nearBounds while no shape changes; everything else on the main thread.
#pragma once
#include "core/geometry/TAabb.h"
#include "core/geometry/TAabbTree.h"
#include "core/math/TTransform.h"
#include "entity/Entity.h"

#include <cstdint>

class Body;
class Convex;
class Joint;
class VoxelVolume;
struct VoxelBox;
struct Material;
struct QueryFilter;

enum ShapeFlags : uint32_t
{
    ShapeStatic = 0x10000,     // the body is static
    ShapeDynamic = 0x20000,    // the body is dynamic
    ShapeNotDebris = 0x40000,  // the body is not debris
    ShapeDebris = 0x80000,     // small debris: not collided with debris or other dynamic bodies
    ShapeCollide = 0x100000,   // takes part in collisions and in the body's mass
    ShapeOccluder = 0x200000,  // blocks sight
};

// The geometry block that follows a shape's payload.
enum ShapeGeometryKind : uint8_t
{
    ShapeGeometryNone = 0,
    ShapeGeometryVoxels = 1,
    ShapeGeometryConvex = 2,
};

class Shape : public Entity
{
public:
    static constexpr uint8_t referenceType = EntityShape;
    // The margin every non-empty world box gets on each side.
    static constexpr float boundsMargin = 0.02f;

    // Collide and occluder flags, density, strength, texture weight and emissive scale 1, no geometry.
    explicit Shape(EntityPlace place);
    // Leaves the Scene (and so the physics trees), then deletes the geometry.
    ~Shape() override;

    // The parent when it is a Body; null otherwise.
    Body* body() const;
    // The body's transform × localTransform; localTransform alone without a body.
    void worldTransform(TTransform& out) const;
    // Recomputes worldBounds: the local box of the grid or hull under the world transform (and under the
    // body's predicted pose too when asked and the body is dynamic), plus boundsMargin. An empty grid, a
    // hull without points or a shape without geometry gets the empty box, without margin.
    void updateBounds(bool includePredicted);
    // The point lies in worldBounds grown by margin (faces included).
    bool nearBounds(const TVec3& point, float margin) const;

    // The first hit of the ray within maxDistance; direction of unit length. Outputs may be null and are
    // written on a hit only. A convex hull that contains the origin is hit at 0 with normal -direction.
    // outMaterial gets the hit voxel's material (voxel shapes only). The filter's transparency rule
    // applies to voxels; null means the default filter. False on a miss or without geometry.
    bool raycast(const TVec3& origin, const TVec3& direction, float maxDistance, float* outDistance,
                 TVec3* outNormal, const QueryFilter* filter, Material* outMaterial) const;
    // The first contact of a sphere moved from origin along direction within maxDistance. A sphere that
    // starts in contact with a convex hull hits at 0 at origin with normal -direction. outMaterial is
    // written for voxel shapes only. False on a miss or without geometry.
    bool sphereCast(float radius, const TVec3& origin, const TVec3& direction, float maxDistance,
                    float* outDistance, TVec3* outPoint, TVec3* outNormal, const QueryFilter* filter,
                    Material* outMaterial) const;
    // The nearest surface point (a voxel's centre for grids) closer than maxDistance, with the normal from
    // it toward point (the shape's z axis when they coincide). A point inside a hull is at distance 0.
    // outMaterial is written for voxel shapes only. False when none is that close or without geometry.
    bool closestPoint(const TVec3& point, float maxDistance, float* outDistance, TVec3* outPoint,
                      TVec3* outNormal, const QueryFilter* filter, Material* outMaterial) const;
    // A new shape at place (under its parent: the last child; flag split-off) with this shape's local transform,
    // density, strength and texture overlay, broken and without glow, and this shape's tags when it has
    // "inherittags". Its shape flags are the constructor's; it has no geometry until the caller gives it.
    Shape* newShapeLike(EntityPlace place);
    // After the grid changed: trims it (moving the local position and texture origin so that nothing
    // moves in the world), rebuilds its texture (with a render context) and face flags, the world bounds
    // (current pose) and the physics filing.
    void refreshVolume();
    // The same when only the cells of changed were altered since the last refresh: the face flags are
    // rebuilt around the box alone unless the trim changed the grid's sizes.
    void refreshVolume(const VoxelBox& changed);
    // Keeps the level's account (its world's) holding what the grid takes now (VoxelVolume::heldBytes of
    // its sizes): charges or gives back the change since the last call. Whoever gives a shape its grid
    // or changes the grid's sizes calls it, which refreshVolume and the scene-file reader do; the shape
    // gives the bytes back as it goes.
    void chargeVolume();
    // The sound set of breaking and hitting: from the grid's dominant material kind or the hull's kind.
    int soundMaterial() const;

    // The scene-file payload: flags byte, local transform, flags, density, strength, texture tile, origin
    // and weight, emissive scale, broken, geometry kind and block. The reader checks what it reads; when
    // the data runs out (the stream's error flag tells) or a geometry block is refused (readState's own
    // result), it prints a line and leaves the shape unchanged. A grid whose voxel size lies outside
    // minVoxelSize..maxVoxelSize is refused the same way. Values that would spread through the physics
    // are mended with a line each: a local transform that is not finite becomes the identity, a density
    // outside 0..maxDensity is clamped into it (1 when not a number), a strength that is not finite
    // becomes 1. A convex read here gets its render mesh from the scene's post-load step.
    void writeState(BinaryWriter& writer) override;
    void readState(BinaryReader& reader) override;
    // The fields before the geometry kind.
    void visitState(StateStream& stream) override;
    // The list itself: plain values and references only, so that a failed read can put them back.
    void visitFields(FieldStream& stream);
    // readState, telling whether the payload was taken.
    bool readPayload(BinaryReader& reader);

    // What the reader accepts: voxels from a millimetre to a kilometre, densities up to 1000 times the
    // material's own (lead in water is 11).
    static constexpr float minVoxelSize = 0.001f;
    static constexpr float maxVoxelSize = 1000.0f;
    static constexpr float maxDensity = 1000.0f;

    TTransform localTransform;
    TAabb worldBounds = TAabb(TVec3(), TVec3());
    TAabbTreeProxy sleepingProxy;  // the entry in the physics world's tree of static and sleeping shapes
    TAabbTreeProxy awakeProxy;     // the entry in its tree of awake shapes
    uint32_t flags = ShapeCollide | ShapeOccluder;
    float density = 1.0f;
    float strength = 1.0f;
    int32_t textureTile = 0;
    TVec3 textureOrigin;
    float textureWeight = 1.0f;
    VoxelVolume* volume = nullptr;  // owned
    Convex* convex = nullptr;       // owned
    Joint* firstJoint = nullptr;
    float emissiveScale = 1.0f;
    bool broken = false;
    // What the level's account holds for the grid (chargeVolume).
    int64_t heldVolumeBytes = 0;

private:
    // Both refreshes: changed, when given, bounds the altered cells.
    void refreshVolume(const VoxelBox* changed);
};
