// voxel/Body.h
// The rigid body of the runtime world: an entity of kind 1 whose direct Shape children give it its form.
// It holds the world pose, the velocities, the mass properties (mass frame: centre of mass and principal
// axes) and the sleep state; the shapes hold geometry and material. A body that is not dynamic is static
// scenery without mass. The physics world integrates dynamic bodies and files their shapes in its trees.
// Cost: updateMass and mergeVoxels walk every voxel of the body's shapes (load-time work); the rest is O(1)
// or O(shapes).
// Threads: main thread, except mergeVoxels (one pool task per body, touching only that body's volumes),
// and wake and velocityAtPoint, which the physics contact jobs call (waking under the physics world's
// mutex; the countdown and the touched mark are atomic because the step reads them without it).
#pragma once
#include "core/geometry/TAabb.h"
#include "core/math/TTransform.h"
#include "entity/Entity.h"
#include "voxel/Shape.h"

#include <atomic>
#include <cstdint>

class TWorkStop;

class Body : public Entity
{
public:
    static constexpr uint8_t referenceType = EntityBody;
    // The countdown every wake starts; the physics sleep test lowers it, and 0 means asleep.
    static constexpr uint8_t wakeCountdown = 60;

    // A static body without mass under parent (or a root): identity poses, zero velocities and bounds.
    explicit Body(EntityPlace place);
    // Leaves the Scene while the whole body is there for the Scene to look at.
    ~Body() override { leaveScene(); }

    // An impulse at a world point, limited so that the velocity change at the point and the linear change
    // stay within maxVelocityChange and the angular change within 20 rad/s. A static body ignores it. With
    // wake the body is woken too.
    void applyImpulse(const TVec3& worldPoint, const TVec3& impulse, float maxVelocityChange, bool wake);
    // velocity + angularVelocity × (worldPoint − massFrameOrigin()).
    void velocityAtPoint(TVec3& out, const TVec3& worldPoint) const;
    // The mass frame's origin in the world, for a static body too: the point the body turns about.
    TVec3 massFrameOrigin() const;
    // The world centre of mass of a dynamic body; the body's position for a static one.
    void getWorldCenterOfMass(TVec3& out) const;
    void getTransform(TTransform& out) const { out = transform; }
    // Appends the direct Shape children in child order.
    template <int N>
    void getShapes(TArray<Shape*, N>& out) const;
    // Dynamic, and no direct shape carries the not-debris flag.
    bool isDebris() const;

    // Recomputes mass, centre of mass, principal inertia and the shapes' static/dynamic and debris flags
    // from the collide shapes (voxels at 500 × shape density × the kind's factor per m³, convex hulls at
    // 1000 × shape density). A dynamic body that ends up without mass becomes static. A convex hull beyond
    // the mass routine's limits or without volume adds nothing (with one printed line).
    void updateMass();
    // Refreshes every shape's world bounds (covering the predicted pose too when asked and the body is
    // dynamic) and makes bounds their union; the empty box without shapes.
    void updateBounds(bool includePredicted);
    // Making a body dynamic also wakes it; making it static does not put it to sleep.
    void setDynamic(bool value);
    // Dynamic bodies only: countdown 60, and the shapes move to the awake tree when it was asleep.
    void wake();
    // Dynamic bodies only: countdown 0, and the shapes move to the sleeping tree when it was awake.
    void sleep();
    // Moves the body by hand. A sleeping (or static) body is re-filed before and after and both its old and
    // new bounds join the Scene's changed boxes; an awake body only stores the pose.
    void setTransform(const TTransform& value);
    // Clears the voxels of each voxel shape that a later voxel shape of the body covers (then its small
    // islands), and every hole marker 255. Voxel data only: the caller rebuilds face flags and textures.
    // A stop (null: none) ends it early, the grids valid but merged in part.
    void mergeVoxels(TWorkStop* stop = nullptr);

    // The scene-file payload: flags byte, transform, velocity, angular velocity, dynamic, countdown,
    // driven (56 bytes). readState leaves the body unchanged when the data runs out. A pose that is not
    // finite (or a rotation of no length) reads as the identity at the origin and velocities that are not
    // finite as 0, each with a line.
    void visitState(StateStream& stream) override;
    // The list itself: plain values and references only, so that a failed read can put them back.
    void visitFields(FieldStream& stream);
    void readState(BinaryReader& reader) override;

    void setVelocity(const TVec3& value) { velocity = value; }
    void setAngularVelocity(const TVec3& value) { angularVelocity = value; }
    // The velocities turned by the mass frame's rotation.
    void getPrincipalVelocity(TVec3& out) const { massFrame.rotation.rotate(out, velocity); }
    void getPrincipalAngularVelocity(TVec3& out) const { massFrame.rotation.rotate(out, angularVelocity); }

    bool isAwake() const { return awakeCountdown.load(std::memory_order_relaxed) != 0; }

    TTransform transform;
    TTransform previousTransform;   // the pose at the start of the drawn frame
    TTransform predictedTransform;  // the pose after one step at the current velocities
    TVec3 velocity;                 // of the centre of mass, world frame, m/s
    TVec3 angularVelocity;          // world frame, rad/s
    TVec3 invInertia;               // inverse principal moments, one per axis of the mass frame
    float invMass = 0.0f;
    // Position: the centre of mass in body coordinates. Rotation: turning unit axis i by it gives principal
    // axis i, whose inverse moment is invInertia[i].
    TTransform massFrame;
    TTransform solverPose;  // the constraint solver's anchor frame
    TAabb bounds = TAabb(TVec3(), TVec3());  // world box: union of the shapes' world bounds
    bool dynamic = false;
    int32_t solverIndex = 0;
    std::atomic<uint8_t> awakeCountdown = 0;  // 0 asleep
    std::atomic<uint8_t> touched = 0;         // a contact woke it this step
    uint8_t inWater = 0;
    uint8_t driven = 0;  // a vehicle's part while the player drives it: its contacts always break

    // Set once the body is in the current step's solver (solverIndex written first, this stored with
    // release), so that a contact job waking an awake body can skip the world's wake lock.
    std::atomic<uint8_t> inSolver = 0;

private:
    // Re-files the shapes through the physics world, when the body has a scene with one.
    void refile();
};

template <int N>
void Body::getShapes(TArray<Shape*, N>& out) const
{
    for (Entity* e = firstChild; e; e = e->nextSibling) {
        if (e->type == EntityShape)
            out.append(static_cast<Shape*>(e));
    }
}

// Inline: the physics contact jobs take the velocities of both bodies at every contact they make.
inline TVec3 Body::massFrameOrigin() const
{
    TVec3 offset;
    transform.rotation.rotate(offset, massFrame.position);
    return transform.position + offset;
}

inline void Body::velocityAtPoint(TVec3& out, const TVec3& worldPoint) const
{
    out = velocity + cross(angularVelocity, worldPoint - massFrameOrigin());
}
