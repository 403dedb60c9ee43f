/*
 * Prepares a vehicle's wheel, computes its pose for the step and collects what the solver did with
 * it. setup() must run while transform still holds the world pose; it leaves the rest pose in the
 * body's frame, which currentTransform() then builds on. Once the solver has run, readImpulses()
 * turns the row ids into impulses and resets them. Loading restores the fields directly, without
 * running setup() again.
 */
#include "gameplay/Wheel.h"

#include "core/data/StateStream.h"
#include "core/geometry/TAabb.h"
#include "gameplay/Vehicle.h"
#include "physics/TSolver.h"
#include "voxel/Body.h"
#include "voxel/Shape.h"
#include "voxel/VoxelVolume.h"

#include <algorithm>
#include <cmath>

bool Wheel::setup()
{
    Body* hangsOn = static_cast<Body*>(findAncestor(EntityBody));
    Shape* rolling = nullptr;
    for (Entity* e = firstChild; e && !rolling; e = e->nextSibling) {
        if (e->type == EntityShape && static_cast<Shape*>(e)->volume)
            rolling = static_cast<Shape*>(e);
    }
    if (!hangsOn || !rolling)
        return false;
    vehicle = static_cast<Vehicle*>(findAncestor(EntityVehicle));
    body = hangsOn;
    shape = rolling;

    // The shape's local pose is relative to the enclosing body until it has a body of its own.
    TTransform shapeWorld;
    body->transform.multiply(shapeWorld, shape->localTransform);

    wheelBody = new Body(this);
    // Must come before transform is overwritten with the rest pose below: here it is still the
    // world pose.
    wheelBody->transform = transform;
    wheelBody->previousTransform = transform;
    wheelBody->flags |= EntityUnbreakable | EntityNoCull;
    shape->setParent(wheelBody);
    // Expresses the saved world pose in the new parent's frame, so the shape stays where it was in
    // the world.
    wheelBody->transform.relativeTo(shape->localTransform, shapeWorld);
    shape->flags &= ~uint32_t(ShapeCollide);

    TAabb local;
    shape->volume->localBounds(local);
    const TVec3 extent = local.max - local.min;
    radius = 0.5f * std::max({extent.x, extent.y, extent.z});
    width = std::min({extent.x, extent.y, extent.z});

    TTransform rest;
    body->transform.relativeTo(rest, transform);
    // With width 0.3, a rest x of -0.8 gives -0.3; an x within -0.3..0.3 leaves sideOffset as it
    // was.
    if (rest.position.x < -width)
        sideOffset = -width;
    else if (rest.position.x > width)
        sideOffset = width;
    restDepth = -rest.position.y;
    transform = rest;
    wheelBody->updateBounds(false);
    return true;
}

void Wheel::currentTransform(TTransform& out) const
{
    const float steering = vehicle ? vehicle->steering() : 0.0f;
    TTransform local = transform;
    // Travel (-0.1, 0.2) at compression 0.5 raises the wheel by 0.05.
    local.position.y += travel.x + (travel.y - travel.x) * compression;
    TQuat turn;
    quatFromAxisAngle(turn, g_axisY, steer * steering);
    transform.rotation.multiply(local.rotation, turn);
    if (body)
        body->transform.multiply(out, local);
    else
        out = local;
}

void Wheel::readImpulses(TSolver& solver)
{
    const auto impulse = [&](int32_t id) {
        float value = 0.0f;
        // A row not added this step keeps id -1 and counts as 0.
        if (id != -1)
            solver.constraintImpulse(id, value);
        return value;
    };
    driveImpulse = impulse(driveRow);
    normalImpulse = impulse(springRow) + impulse(damperRow) + impulse(bumpRow) + impulse(hubRow);
    clearRows();
}

bool Wheel::usable() const
{
    return body && std::isfinite(radius) && radius > 0.0f;
}

void Wheel::visitState(StateStream& stream)
{
    // The order of these calls is the payload's layout, so moving one changes the format.
    Entity::visitState(stream);
    stream.entity(vehicle);
    stream.entity(body);
    stream.entity(wheelBody);
    stream.entity(shape);
    stream.field(transform);
    stream.field(spare);
    stream.field(steer);
    stream.field(drive);
    stream.field(travel);
    stream.field(radius);
    stream.field(width);
    stream.field(spin);
    stream.field(sideOffset);
    stream.field(restDepth);
}

void Wheel::readState(BinaryReader& reader)
{
    StateStream in(reader);
    visitState(in);
    // Values the rows use as they stand: anything not finite leaves the wheel still.
    const auto finiteOr = [](float& value, float fallback) {
        if (!std::isfinite(value))
            value = fallback;
    };
    // radius is not replaced here, since usable() already rejects a bad one.
    finiteOr(steer, 0.0f);
    finiteOr(drive, 0.0f);
    finiteOr(travel.x, 0.0f);
    finiteOr(travel.y, 0.0f);
    finiteOr(spin, 0.0f);
    finiteOr(sideOffset, 0.0f);
}
