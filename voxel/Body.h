// voxel/Body.h
// The rigid body of the runtime world: an entity of kind 1 whose Shape children give it its form. So far
// it carries what the Scene reads; pose, velocities, mass and the payload come with the body code.
// Threads: main thread.
#pragma once
#include "core/geometry/TAabb.h"
#include "game/Entity.h"

class Body : public Entity
{
public:
    static constexpr uint8_t referenceType = EntityBody;

    // A static body under parent (or a root).
    explicit Body(Entity* parent) : Entity(EntityBody, parent) {}
    // Leaves the Scene while the whole body is there for the Scene to look at.
    ~Body() override { leaveScene(); }

    TAabb bounds;          // world box: the union of the shapes' world bounds
    bool dynamic = false;  // moves under physics
};
