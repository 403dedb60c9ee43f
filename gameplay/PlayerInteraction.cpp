// Picking and the interaction target: the shape under the crosshair within reach, and what the use key
// acts on: the nearest visible shape tagged "interact", else the nearest vehicle whose driver's seat is
// near and in view.
#include "gameplay/Player.h"

#include "core/data/Registry.h"
#include "core/geometry/TAabb.h"
#include "entity/EntityType.h"
#include "gameplay/GameplayWorld.h"
#include "voxel/QueryFilter.h"
#include "gameplay/Vehicle.h"
#include "voxel/Body.h"
#include "voxel/Shape.h"
#include "voxel/VoxelVolume.h"

#include <cfloat>

namespace {

constexpr float PickReach = 3.0f;
constexpr float InteractReach = 3.0f;
constexpr float VehicleReach = 4.0f;
// The cosine of the widest angle between the view and the driver's seat: a wide cone, as the seat
// sits inside the vehicle, often beside or below the view.
constexpr float VehicleViewCone = 0.2f;
constexpr float GrabMaxMass = 10000.0f;

// Whether any of s's nine probe points (its volume's local box centre and corners, in the world) is
// visible from eye within maxDistance and within the view cone; outDistance gets the nearest such
// distance, or the largest float.
bool nearestVisiblePoint(const GameplayWorld& level, const TVec3& eye, const TVec3& view, Shape* s, float maxDistance,
                         float* outDistance)
{
    float best = FLT_MAX;
    if (s->volume) {
        TAabb local;
        s->volume->localBounds(local);
        TVec3 points[9];
        local.corners(points);
        points[8] = (local.min + local.max) * 0.5f;
        TTransform world;
        s->worldTransform(world);
        QueryFilter filter;
        filter.anyMask = ShapeCollide;
        filter.rejectShapes.append(s);
        for (const TVec3& localPoint : points) {
            TVec3 q;
            world.rotation.rotate(q, localPoint);
            q = q + world.position;
            const TVec3 v = q - eye;
            const float e = length(v);
            if (!(e > 0.0f && e < maxDistance) || dot(v * (1.0f / e), view) <= 0.8f)
                continue;
            if (!level.raycast(eye, v * (1.0f / e), e, filter, nullptr, nullptr, nullptr, nullptr))
                best = std::min(best, e);
        }
    }
    if (outDistance)
        *outDistance = best;
    return best < FLT_MAX;
}

// The shape carries "interact" itself (1), on its body (2), or not at all (0).
int interactTag(const Shape* s)
{
    if (s->hasTag("interact"))
        return 1;
    const Body* body = s->body();
    return body && body->hasTag("interact") ? 2 : 0;
}

// The first shape of v's chassis when v can be driven and the player at eye, looking along view, sees
// it with its driver's seat near and in view (the seat's distance in seatDistance); null otherwise.
Shape* drivableVehicleShape(const GameplayWorld& world, const TVec3& eye, const TVec3& view, const Vehicle& v,
                            float* seatDistance)
{
    if (v.hasTag("nodrive") || !v.body())
        return nullptr;
    TVec3 seat;
    v.transform().rotation.rotate(seat, v.driverPoint());
    const TVec3 toSeat = v.transform().position + seat - eye;
    const float r = length(toSeat);
    if (!(r > 0.0f && r < VehicleReach) || dot(toSeat * (1.0f / r), view) <= VehicleViewCone)
        return nullptr;
    TArray<Shape*, 8> shapes;
    v.body()->getShapes(shapes);
    if (shapes.count() == 0)
        return nullptr;
    // In sight when nothing but the vehicle itself lies between the eye and the seat, or else when any
    // of its shapes shows a probe point.
    QueryFilter others;
    for (Body* b : v.bodies())
        others.rejectBodies.append(b);
    bool seen = !world.raycast(eye, toSeat * (1.0f / r), r, others, nullptr, nullptr, nullptr, nullptr);
    for (int i = 0; i < v.bodies().count() && !seen; i++) {
        TArray<Shape*, 8> parts;
        v.bodies()[i]->getShapes(parts);
        for (int j = 0; j < parts.count() && !seen; j++)
            seen = nearestVisiblePoint(world, eye, view, parts[j], VehicleReach, nullptr);
    }
    if (!seen)
        return nullptr;
    *seatDistance = r;
    return shapes[0];
}

} // namespace

void Player::updateInteraction()
{
    if (!mWorld)
        return;
    GameplayWorld& world = *mWorld;
    const TVec3 e = pose.eye.position;
    TVec3 view;
    pose.eye.rotation.rotate(view, TVec3(0.0f, 0.0f, -1.0f));

    // The shape under the crosshair.
    pick.pickShape = nullptr;
    QueryFilter collide;
    collide.anyMask = ShapeCollide;
    float distance = 0.0f;
    TVec3 normal;
    Shape* picked = nullptr;
    if (world.raycast(e, view, PickReach, collide, &distance, &normal, &picked, nullptr)) {
        pick.pickShape = picked;
        pick.pickedDistance = distance;
        pick.pickedNormal = normal;
        pick.pickedPoint = e + view * distance;
    }

    // The nearest visible tagged shape; a large shape counts as near from farther away.
    pick.interactShape = nullptr;
    pick.interactTagOnBody = false;
    QueryFilter notDebris;
    notDebris.anyMask = -1;
    notDebris.allMask = ShapeNotDebris;
    TArray<Shape*> near;
    const TVec3 reach(InteractReach, InteractReach, InteractReach);
    world.queryShapes(near, e - reach, e + reach, notDebris);
    float bestDistance = FLT_MAX;
    for (Shape* s : near) {
        const int tag = interactTag(s);
        if (tag == 0 || !s->volume)
            continue;
        const VoxelVolume& v = *s->volume;
        const TVec3 c = (s->worldBounds.min + s->worldBounds.max) * 0.5f;
        const float r = length(c - e);
        const float limit = float(v.sizeX + v.sizeY + v.sizeZ) * v.voxelSize / 6.0f + InteractReach;
        float d = FLT_MAX;
        if (r > 0.0f && r < limit && nearestVisiblePoint(world, e, view, s, InteractReach, &d) && d < bestDistance) {
            bestDistance = d;
            pick.interactShape = s;
            pick.interactTagOnBody = tag == 2;
        }
    }

    // Without a tagged shape: the in-sight vehicle whose driver's seat is nearest.
    if (!pick.interactShape) {
        float nearestSeat = FLT_MAX;
        for (Entity* entity : world.entitiesOfType(EntityVehicle)) {
            float r = FLT_MAX;
            Shape* s = drivableVehicleShape(world, e, view, *static_cast<Vehicle*>(entity), &r);
            if (s && r < nearestSeat) {
                nearestSeat = r;
                pick.interactShape = s;
            }
        }
    }

    // A tagged shape under the crosshair takes precedence.
    if (pick.pickShape) {
        const int tag = interactTag(pick.pickShape);
        if (tag != 0) {
            pick.interactShape = pick.pickShape;
            pick.interactTagOnBody = tag == 2;
        }
    }

    // The hint keeps its last text while there is no target.
    // The hint is the level's text: it is held to the level's bounds and account as if its scripts wrote
    // it, so that a script that clears the key gets back only what the copy cost.
    Registry* registry = world.registry();
    LevelAccount* account = world.levelAccount();
    if (pick.interactShape && registry && account) {
        const Body* body = pick.interactShape->body();
        const TString hint =
            pick.interactTagOnBody && body ? body->getTag("interact") : pick.interactShape->getTag("interact");
        registry->setLevelString("level.interactinfo", hint, *account);
    }

    // Only a dynamic body of at most 10000 kg can be grabbed.
    const Body* pickBody = pick.pickShape ? pick.pickShape->body() : nullptr;
    pick.canGrab = pickBody && pickBody->dynamic && pickBody->invMass > 0.0f && 1.0f / pickBody->invMass <= GrabMaxMass;
}
