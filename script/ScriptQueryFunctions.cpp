// The script functions that ask the scene geometric questions: rays and swept spheres with the host's
// filter, the player's line of sight, the camera's view, the nearest point of a shape, water depth.
#include "script/ScriptFunctions.h"

#include "game/Camera.h"
#include "game/Game.h"
#include "voxel/QueryFilter.h"
#include "game/Scene.h"
#include "gameplay/Player.h"
#include "gameplay/Vehicle.h"
#include "gameplay/Water.h"
#include "lua/TLuaArgs.h"
#include "lua/TLuaResult.h"
#include "script/ScriptArguments.h"
#include "script/ScriptCore.h"
#include "voxel/Body.h"
#include "voxel/Shape.h"

#include <algorithm>
#include <cmath>

void chargeQuery(const TLuaArgs& args, int64_t work)
{
    TLuaState::chargeSteps(args.L, queryCallSteps + work * stepsPerQueryWork);
}

namespace {

// The largest radius of Raycast's sphere: the sweep tests every cell of the swept cylinder, whose cross
// section grows with the radius squared. The game's own sweeps use a few decimetres; a larger radius is
// cast as this one.
constexpr float maxCastRadius = 4.0f;

TVec3 centreOf(const TAabb& box)
{
    return (box.min + box.max) * 0.5f;
}

// Adds item to the list unless it is there already: the filter answers the same, and a script that
// rejects bodies every frame without casting does not grow the list without end.
template <class T, int N>
void addOnce(TArray<T*, N>& list, T* item)
{
    for (T* listed : list) {
        if (listed == item)
            return;
    }
    list.append(item);
}

void raycastRejectVehicle(void* owner, TLuaArgs& args, TLuaResult&)
{
    ScriptCore& host = hostOf(owner);
    // Only the bodies directly under the vehicle: a wheel's body sits under its Wheel entity.
    if (Vehicle* vehicle = vehicleArgument(owner, args, 0)) {
        for (Entity* e = vehicle->firstChild; e; e = e->nextSibling) {
            if (e->type == EntityBody)
                addOnce(host.raycastFilter.rejectBodies, static_cast<Body*>(e));
        }
    }
}

void raycastRejectBody(void* owner, TLuaArgs& args, TLuaResult&)
{
    if (Body* body = bodyArgument(owner, args, 0))
        addOnce(hostOf(owner).raycastFilter.rejectBodies, body);
}

void raycastRejectShape(void* owner, TLuaArgs& args, TLuaResult&)
{
    if (Shape* shape = shapeArgument(owner, args, 0))
        addOnce(hostOf(owner).raycastFilter.rejectShapes, shape);
}

void raycastRejectTransparent(void* owner, TLuaArgs&, TLuaResult&)
{
    hostOf(owner).raycastFilter.rejectTransparent = true;
}

// The direction goes to the scene as the script gave it, so with a direction that is not of unit length
// the distances count in its lengths. A direction of no length, or a number that is not finite, would
// send the voxel walk out with endless steps: such a call hits nothing. An endless distance is the one
// exception: the scene looks no farther than its shapes reach, so it reaches everything ahead. A radius
// past maxCastRadius is cast as that radius. The call is charged by the shapes and cells it tested.
void raycast(void* owner, TLuaArgs& args, TLuaResult& result)
{
    ScriptCore& host = hostOf(owner);
    const TVec3 origin = vecArgument(args, 0);
    const TVec3 direction = vecArgument(args, 1);
    const float maxDistance = args.getNumber(2);
    const float radius = args.getNumber(3);
    float distance = 0.0f;
    bool hit = false;
    int64_t work = 0;
    Scene* scene = gameScene();
    if (scene && isFinite(origin) && isFinite(direction) && lengthSquared(direction) > 0.0f &&
        (std::isfinite(maxDistance) || maxDistance == INFINITY) && std::isfinite(radius)) {
        host.raycastFilter.work = &work;
        if (radius > 0.0f) {
            hit = scene->sphereCast(std::min(radius, maxCastRadius), origin, direction, maxDistance,
                                    host.raycastFilter, &distance, nullptr, nullptr, nullptr, nullptr);
        } else {
            hit = scene->raycast(origin, direction, maxDistance, host.raycastFilter, &distance, nullptr, nullptr,
                                 nullptr);
        }
    }
    host.raycastFilter = QueryFilter();
    chargeQuery(args, work);
    result.pushBool(hit);
    result.pushNumber(hit ? distance : 0.0f);
}

// Nothing that blocks sight (transparent voxels excepted) lies between the player's eye and the centre
// of the shape's bounds. work gains the ray's work.
bool seenByPlayer(Shape* shape, int64_t& work)
{
    if (!gameScene() || !g_game->player())
        return false;
    const TVec3 eye = g_game->player()->pose.eye.position;
    const TVec3 toTarget = centreOf(shape->worldBounds) - eye;
    const float d = length(toTarget);
    if (!(d > 0.1f))
        return false;
    QueryFilter filter;
    filter.anyMask = ShapeOccluder;
    filter.rejectTransparent = true;
    filter.rejectShapes.append(shape);
    filter.work = &work;
    return !gameScene()->raycast(eye, toTarget * (1.0f / d), d - 0.05f, filter, nullptr, nullptr, nullptr, nullptr);
}

void isBodySeenByPlayer(void* owner, TLuaArgs& args, TLuaResult& result)
{
    bool seen = false;
    int64_t work = 0;
    if (Body* body = bodyArgument(owner, args, 0)) {
        TArray<Shape*, 16> shapes;
        body->getShapes(shapes);
        work += int64_t(shapes.count()) * QueryFilter::shapeWork;
        for (int i = 0; i < shapes.count() && !seen; i++)
            seen = seenByPlayer(shapes[i], work);
    }
    chargeQuery(args, work);
    result.pushBool(seen);
}

void isShapeSeenByPlayer(void* owner, TLuaArgs& args, TLuaResult& result)
{
    Shape* shape = shapeArgument(owner, args, 0);
    int64_t work = 0;
    const bool seen = shape && seenByPlayer(shape, work);
    chargeQuery(args, work);
    result.pushBool(seen);
}

void isBodyVisible(void* owner, TLuaArgs& args, TLuaResult& result)
{
    Body* body = bodyArgument(owner, args, 0);
    const float maxDistance = args.getNumber(1);
    bool visible = false;
    int64_t work = 0;
    if (body && g_game && g_game->camera()) {
        const TTransform& pose = g_game->camera()->pose;
        TVec3 view;
        pose.rotation.rotate(view, TVec3(0.0f, 0.0f, -1.0f));
        if (distance(pose.position, centreOf(body->bounds)) < maxDistance) {
            TArray<Shape*, 16> shapes;
            body->getShapes(shapes);
            work += int64_t(shapes.count()) * QueryFilter::shapeWork;
            for (int i = 0; i < shapes.count() && !visible; i++)
                visible = isShapeVisible(pose.position, view, shapes[i], maxDistance, nullptr, &work);
        }
    }
    chargeQuery(args, work);
    result.pushBool(visible);
}

void getShapeClosestPoint(void* owner, TLuaArgs& args, TLuaResult& result)
{
    Shape* shape = shapeArgument(owner, args, 0);
    const TVec3 point = vecArgument(args, 1);
    TVec3 closest;
    int64_t work = 0;
    if (shape && isFinite(point)) {
        const TAabb& box = shape->worldBounds;
        // The diagonal plus the distance to the centre reaches every part of the shape.
        const float radius = length(box.max - box.min) + length(point - centreOf(box));
        QueryFilter filter;
        filter.work = &work;
        TVec3 found;
        if (shape->closestPoint(point, radius, nullptr, &found, nullptr, &filter, nullptr))
            closest = found;
    }
    chargeQuery(args, work);
    pushVec(result, closest);
}

// Charged by the waters whose boxes it tests.
void isPointInWater(void*, TLuaArgs& args, TLuaResult& result)
{
    const TVec3 point = vecArgument(args, 0);
    float depth = 0.0f;
    const bool inWater = gameScene() && isFinite(point) && gameScene()->queryWaterDepth(point, &depth, nullptr);
    chargeQuery(args, gameScene() ? gameScene()->entitiesOfType(EntityWater).count() : 0);
    result.pushBool(inWater);
    result.pushNumber(inWater ? depth : 0.0f);
}

const ScriptFunction queryFunctions[] = {
    {"RaycastRejectVehicle", raycastRejectVehicle,
     "RaycastRejectVehicle(handle): the next Raycast ignores the vehicle's bodies."},
    {"RaycastRejectBody", raycastRejectBody, "RaycastRejectBody(handle): the next Raycast ignores the body's shapes."},
    {"RaycastRejectShape", raycastRejectShape, "RaycastRejectShape(handle): the next Raycast ignores the shape."},
    {"RaycastRejectTransparent", raycastRejectTransparent,
     "RaycastRejectTransparent(): the next Raycast passes through transparent voxels."},
    {"Raycast", raycast,
     "Raycast(origin, direction, maxDist, radius): whether a ray (or a sphere of radius, at most 4) hits, and the distance."},
    {"IsBodySeenByPlayer", isBodySeenByPlayer,
     "IsBodySeenByPlayer(handle): whether nothing blocks the player's sight of one of the body's shapes."},
    {"IsShapeSeenByPlayer", isShapeSeenByPlayer,
     "IsShapeSeenByPlayer(handle): whether nothing blocks the player's sight of the shape."},
    {"IsBodyVisible", isBodyVisible,
     "IsBodyVisible(handle, maxDist): whether the body is in the camera's view within maxDist."},
    {"GetShapeClosestPoint", getShapeClosestPoint,
     "GetShapeClosestPoint(handle, point): the shape's solid point nearest to point."},
    {"IsPointInWater", isPointInWater, "IsPointInWater(point): whether the point is under water, and how deep."},
};

} // namespace

void addQueryFunctions(ScriptFunctionSet& set)
{
    set.add(queryFunctions);
}
