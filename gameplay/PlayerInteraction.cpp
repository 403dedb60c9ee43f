// Picking and the interaction target: the shape under the crosshair within reach, and the nearest
// visible shape tagged "interact" that the use key acts on.
#include "gameplay/Player.h"

#include "core/data/Registry.h"
#include "core/geometry/TAabb.h"
#include "game/Game.h"
#include "game/QueryFilter.h"
#include "game/Scene.h"
#include "voxel/Body.h"
#include "voxel/Shape.h"
#include "voxel/VoxelVolume.h"

#include <cfloat>

namespace {

constexpr float PickReach = 3.0f;
constexpr float InteractReach = 3.0f;
constexpr float GrabMaxMass = 10000.0f;

// Whether any of s's nine probe points (its volume's local box centre and corners, in the world) is
// visible from eye within maxDistance and within the view cone; outDistance gets the nearest such
// distance, or the largest float.
bool nearestVisiblePoint(const Scene& scene, const TVec3& eye, const TVec3& view, Shape* s, float maxDistance,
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
            if (!scene.raycast(eye, v * (1.0f / e), e, filter, nullptr, nullptr, nullptr, nullptr))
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

} // namespace

void Player::updateInteraction()
{
    Scene* scene = g_game ? g_game->scene : nullptr;
    if (!scene)
        return;
    const TVec3 e = eye.position;
    TVec3 view;
    eye.rotation.rotate(view, TVec3(0.0f, 0.0f, -1.0f));

    // 1. The shape under the crosshair.
    pickShape = nullptr;
    QueryFilter collide;
    collide.anyMask = ShapeCollide;
    float distance = 0.0f;
    TVec3 normal;
    Shape* picked = nullptr;
    if (scene->raycast(e, view, PickReach, collide, &distance, &normal, &picked, nullptr)) {
        pickShape = picked;
        pickedDistance = distance;
        pickedNormal = normal;
        pickedPoint = e + view * distance;
    }

    // 2, 3. The nearest visible tagged shape; a large shape counts as near from farther away.
    interactShape = nullptr;
    interactTagOnBody = false;
    QueryFilter notDebris;
    notDebris.anyMask = -1;
    notDebris.allMask = ShapeNotDebris;
    TArray<Shape*> near;
    const TVec3 reach(InteractReach, InteractReach, InteractReach);
    scene->queryShapes(near, e - reach, e + reach, notDebris);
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
        if (r > 0.0f && r < limit && nearestVisiblePoint(*scene, e, view, s, InteractReach, &d) && d < bestDistance) {
            bestDistance = d;
            interactShape = s;
            interactTagOnBody = tag == 2;
        }
    }

    // 5. A tagged shape under the crosshair takes precedence.
    if (pickShape) {
        const int tag = interactTag(pickShape);
        if (tag != 0) {
            interactShape = pickShape;
            interactTagOnBody = tag == 2;
        }
    }

    // 6. The hint keeps its last text while there is no target.
    Registry* registry = g_game->registry;
    if (interactShape && registry) {
        const Body* body = interactShape->body();
        const TString hint = interactTagOnBody && body ? body->getTag("interact") : interactShape->getTag("interact");
        registry->setString("level.interactinfo", hint);
    }

    // 7. Only a dynamic body of at most 10000 kg can be grabbed.
    const Body* pickBody = pickShape ? pickShape->body() : nullptr;
    canGrab = pickBody && pickBody->dynamic && pickBody->invMass > 0.0f && 1.0f / pickBody->invMass <= GrabMaxMass;
}
