// voxel/VoxelWorld.h
// What the shapes and bodies of a level reach outside themselves: the palettes their voxels index, the
// context of the convex queries, the calls by which a changed shape or body tells the level's physics,
// renderer and sounds, and where the level's lights sit on their voxels. The level's Scene implements it;
// an entity reaches it through Entity::voxelWorld, the Destruction of a scene through its scene.
// Threads: main thread only, except palettes and collision, read by the physics jobs while no level loads.
#pragma once
#include "core/containers/TArray.h"

class Body;
class CollisionContext;
class Entity;
class PaletteStore;
class PhysicsWorld;
class Shape;
class VoxelVolume;
struct Material;
struct QueryFilter;
struct TAabb;
struct TVec3;

class VoxelWorld
{
public:
    // Null while the game has no palettes (a test without them).
    virtual const PaletteStore* palettes() const = 0;
    // Asked only while the level has a physics world; null when that world could not make one.
    virtual const CollisionContext* collision() const = 0;
    // The level's physics world; null before the level has one. Voxel code only tests it; the level's
    // joints and ropes (physics/) step through it.
    virtual PhysicsWorld* physics() const = 0;
    // Every body of the level, in the order they joined it.
    virtual const TArray<Entity*>& bodyEntities() const = 0;
    // The shapes whose bounds overlap the box min..max and that pass the filter.
    virtual void queryShapes(TArray<Shape*>& out, const TVec3& min, const TVec3& max,
                             const QueryFilter& filter) const = 0;
    // The nearest surface point of the shapes that pass the filter closer than maxDistance, the normal
    // from it toward point; each out pointer may be null.
    virtual bool closestPoint(const TVec3& point, float maxDistance, const QueryFilter& filter, TVec3* outPoint,
                              TVec3* outNormal, Shape** outShape, Material* outMaterial) const = 0;
    // Destroys the entity and its children now.
    virtual void deleteEntity(Entity* e) = 0;
    // The voxels or occupancy in box changed.
    virtual void addChangedBox(const TAabb& box) = 0;

    // The grid of volume changed: its texture is made or updated when there is a renderer.
    virtual void uploadVolume(VoxelVolume& volume) = 0;
    // The shape's bounds changed: the physics world refiles it.
    virtual void shapeRefiled(Shape& shape) = 0;
    // The bounds of the body's shapes changed: the physics world refiles them.
    virtual void bodyRefiled(Body& body) = 0;
    // A sleeping body is about to be moved, and again when it has: its place is refiled and recorded as changed.
    virtual void sleepingBodyMoved(Body& body) = 0;
    // The body lost or gained material: the bodies touching it wake.
    virtual void wakeTouchingBodies(Body& body) = 0;
    // The two shapes touch within the physics world's small gap (false without a physics world).
    virtual bool shapesTouching(Shape& a, Shape& b) = 0;
    // The shape was cut into pieces: each joint holding it moves to the piece nearest its attachment point
    // that is nearer than the shape itself (the last such piece), or lets go when the shape no longer
    // reaches that point.
    virtual void moveJointsToPieces(Shape& cut, const TArray<Shape*>& pieces) = 0;
    // Every joint holding the shape lets go of it.
    virtual void detachJoints(Shape& shape) = 0;
    // A piece broke off: the break sound of the sound set (0 to 6) and size class (0 small, 1 medium,
    // 2 large) at center; sets outside the range play nothing.
    virtual void playBreakSound(int soundSet, int sizeClass, const TVec3& center) = 0;
    // For a light entity attached to an emissive voxel: true, with the voxel's centre in the frame of the
    // light's body in bodyPoint. False for a light attached to none.
    virtual bool lightVoxelPoint(const Entity& light, TVec3& bodyPoint) const = 0;

protected:
    ~VoxelWorld() = default;
};
