// The script functions over lights, locations and triggers: switching and colouring lights, reading
// locations, moving triggers and asking what lies inside them.
#include "script/ScriptFunctions.h"

#include "game/Game.h"
#include "voxel/QueryFilter.h"
#include "game/Scene.h"
#include "gameplay/Light.h"
#include "gameplay/Location.h"
#include "gameplay/Trigger.h"
#include "gameplay/Vehicle.h"
#include "lua/TLuaArgs.h"
#include "lua/TLuaResult.h"
#include "script/ScriptArguments.h"
#include "script/ScriptCore.h"
#include "voxel/Body.h"
#include "voxel/Shape.h"
#include "voxel/VoxelVolume.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

namespace {

TVec3 centreOf(const TAabb& box)
{
    return (box.min + box.max) * 0.5f;
}

// A lamp's light follows the emissive scale of the shape it sits on; a light on no shape has its own
// switch.
void switchLight(Light* light, bool on)
{
    if (Shape* shape = light->getShape())
        shape->emissiveScale = on ? 1.0f : 0.0f;
    else
        light->enabled = on;
}

// ---- Lights

void setLightEnabled(void* owner, TLuaArgs& args, TLuaResult&)
{
    if (Light* light = lightArgument(owner, args, 0))
        switchLight(light, args.getBool(1));
}

// The colour is the light's brightness as well: numbers that are not finite are refused, and a negative
// channel, which would take light away, is 0.
void setLightColor(void* owner, TLuaArgs& args, TLuaResult&)
{
    Light* light = lightArgument(owner, args, 0);
    const TVec3 rgb(args.getNumber(1), args.getNumber(2), args.getNumber(3));
    if (light && isFinite(rgb))
        light->color = TColor(std::max(rgb.x, 0.0f), std::max(rgb.y, 0.0f), std::max(rgb.z, 0.0f), 1.0f);
}

void getLightPos(void* owner, TLuaArgs& args, TLuaResult& result)
{
    TTransform world;
    if (Light* light = lightArgument(owner, args, 0))
        light->getWorldTransform(world);
    pushVec(result, world.position);
}

void getLightShape(void* owner, TLuaArgs& args, TLuaResult& result)
{
    Light* light = lightArgument(owner, args, 0);
    pushHandle(owner, result, light ? light->getShape() : nullptr);
}

// Charged as a query, found light or not: a loop of tests of a handle that names none runs as long.
void isPointAffectedByLight(void* owner, TLuaArgs& args, TLuaResult& result)
{
    chargeQuery(args, 0);
    Light* light = lightArgument(owner, args, 0);
    result.pushBool(light && light->isPointAffected(vecArgument(args, 1)));
}

void disableAllLights(void*, TLuaArgs&, TLuaResult&)
{
    if (!gameScene())
        return;
    for (Entity* e : gameScene()->entitiesOfType(EntityLight))
        switchLight(static_cast<Light*>(e), false);
}

// ---- Locations

void getLocationTransform(void* owner, TLuaArgs& args, TLuaResult& result)
{
    Location* location = locationArgument(owner, args, 0);
    pushTransform(result, location ? location->transform : TTransform());
}

// ---- Triggers

void getTriggerTransform(void* owner, TLuaArgs& args, TLuaResult& result)
{
    Trigger* trigger = triggerArgument(owner, args, 0);
    pushTransform(result, trigger ? trigger->transform : TTransform());
}

void setTriggerTransform(void* owner, TLuaArgs& args, TLuaResult&)
{
    Trigger* trigger = triggerArgument(owner, args, 0);
    if (trigger)
        trigger->transform = poseArgument(args, 1);
}

// The work of one Trigger::isPointInside (QueryFilter::work's units): a polygon tests each outline point.
int64_t pointTestWork(const Trigger& trigger)
{
    return 1 + (trigger.shape == TriggerPolygon ? trigger.polygon.count() : 0);
}

// Whether the point lies inside the trigger, the test charged to the script when it grows with the outline
// (a sphere's or a box's costs no more than any call).
bool chargedPointInside(const TLuaArgs& args, const Trigger& trigger, const TVec3& point)
{
    if (trigger.shape == TriggerPolygon)
        TLuaState::chargeSteps(args.L, pointTestWork(trigger) * stepsPerQueryWork);
    return trigger.isPointInside(point);
}

void isPointInTrigger(void* owner, TLuaArgs& args, TLuaResult& result)
{
    Trigger* trigger = triggerArgument(owner, args, 0);
    result.pushBool(trigger && chargedPointInside(args, *trigger, vecArgument(args, 1)));
}

void isBodyInTrigger(void* owner, TLuaArgs& args, TLuaResult& result)
{
    Trigger* trigger = triggerArgument(owner, args, 0);
    Body* body = bodyArgument(owner, args, 1);
    result.pushBool(trigger && body && chargedPointInside(args, *trigger, centreOf(body->bounds)));
}

void isShapeInTrigger(void* owner, TLuaArgs& args, TLuaResult& result)
{
    Trigger* trigger = triggerArgument(owner, args, 0);
    Shape* shape = shapeArgument(owner, args, 1);
    result.pushBool(trigger && shape && chargedPointInside(args, *trigger, centreOf(shape->worldBounds)));
}

void isVehicleInTrigger(void* owner, TLuaArgs& args, TLuaResult& result)
{
    Trigger* trigger = triggerArgument(owner, args, 0);
    Vehicle* vehicle = vehicleArgument(owner, args, 1);
    result.pushBool(trigger && vehicle && chargedPointInside(args, *trigger, vehicle->transform().position));
}

// The cells of the shape's grid whose centres can lie in box: box's corners in grid coordinates, widened
// by a cell. False when none can.
bool cellRange(const VoxelVolume& volume, const TTransform& pose, const TAabb& box, int lo[3], int hi[3])
{
    TAabb local;
    box.inverseTransformed(local, pose);
    const float cells[2][3] = {{local.min.x, local.min.y, local.min.z}, {local.max.x, local.max.y, local.max.z}};
    const int sizes[3] = {volume.sizeX, volume.sizeY, volume.sizeZ};
    for (int axis = 0; axis < 3; axis++) {
        const float from = cells[0][axis] / volume.voxelSize - 1.0f;
        const float to = cells[1][axis] / volume.voxelSize + 1.0f;
        if (!(from < float(sizes[axis])) || !(to >= 0.0f))
            return false;
        lo[axis] = from > 0.0f ? int(from) : 0;
        hi[axis] = to < float(sizes[axis] - 1) ? int(to) : sizes[axis] - 1;
    }
    return true;
}

// Visits the solid cells of each shape that meets the trigger's box, z outermost and x innermost, as a
// scan of the whole grid would; the cells whose centres lie outside the box can never lie inside the
// trigger, so only the part of the grid under the box is walked and the answer is the same. The call is
// charged by the shapes, cells and point tests it did.
void isTriggerEmpty(void* owner, TLuaArgs& args, TLuaResult& result)
{
    Trigger* trigger = triggerArgument(owner, args, 0);
    Scene* scene = gameScene();
    if (!trigger || !scene) {
        result.pushBool(true);
        pushVec(result, TVec3());
        return;
    }
    const bool skipLight = args.getBool(1);
    bool empty = true;
    TVec3 highest(0.0f, -FLT_MAX, 0.0f);
    TAabb box;
    trigger->getBounds(box);
    int64_t work = 0;
    int64_t pointTests = 0;
    QueryFilter filter;
    filter.anyMask = int(ShapeStatic | ShapeNotDebris);
    filter.work = &work;
    TArray<Shape*> shapes;
    scene->queryShapes(shapes, box.min, box.max, filter);
    for (Shape* shape : shapes) {
        const Body* body = shape->body();
        if (skipLight) {
            if (shape->findAncestor(EntityVehicle))
                continue;
            if (body && body->dynamic && body->invMass > 0.0f && 1.0f / body->invMass < 500.0f)
                continue;
        }
        const VoxelVolume* volume = shape->volume;
        if (!volume || !volume->voxels)
            continue;
        TTransform pose;
        shape->worldTransform(pose);
        int lo[3];
        int hi[3];
        if (!cellRange(*volume, pose, box, lo, hi))
            continue;
        work += int64_t(hi[0] - lo[0] + 1) * (hi[1] - lo[1] + 1) * (hi[2] - lo[2] + 1);
        const float s = volume->voxelSize;
        for (int z = lo[2]; z <= hi[2]; z++) {
            for (int y = lo[1]; y <= hi[1]; y++) {
                for (int x = lo[0]; x <= hi[0]; x++) {
                    if (volume->voxels[x + volume->sizeX * (y + volume->sizeY * z)] == 0)
                        continue;
                    const TVec3 local((float(x) + 0.5f) * s, (float(y) + 0.5f) * s, (float(z) + 0.5f) * s);
                    TVec3 centre;
                    pose.rotation.rotate(centre, local);
                    centre += pose.position;
                    if (!(centre.y > highest.y))
                        continue;
                    pointTests++;
                    if (trigger->isPointInside(centre)) {
                        empty = false;
                        highest = centre;
                    }
                }
            }
        }
    }
    chargeQuery(args, work + pointTests * pointTestWork(*trigger));
    result.pushBool(empty);
    pushVec(result, highest);
}

const ScriptFunction lightFunctions[] = {
    {"SetLightEnabled", setLightEnabled, "SetLightEnabled(handle, on): switches the light on or off."},
    {"SetLightColor", setLightColor, "SetLightColor(handle, r, g, b): sets the light's colour."},
    {"GetLightPos", getLightPos, "GetLightPos(handle): the light's world position."},
    {"GetLightShape", getLightShape, "GetLightShape(handle): the shape the light sits on."},
    {"IsPointAffectedByLight", isPointAffectedByLight,
     "IsPointAffectedByLight(handle, point): whether the light reaches the point."},
    {"DisableAllLights", disableAllLights, "DisableAllLights(): switches every light of the level off."},
    {"GetLocationTransform", getLocationTransform, "GetLocationTransform(handle): the location's pose."},
    {"GetTriggerTransform", getTriggerTransform, "GetTriggerTransform(handle): the trigger's pose."},
    {"SetTriggerTransform", setTriggerTransform, "SetTriggerTransform(handle, t): moves the trigger."},
    {"IsBodyInTrigger", isBodyInTrigger,
     "IsBodyInTrigger(trigger, body): whether the body's centre is inside the trigger."},
    {"IsShapeInTrigger", isShapeInTrigger,
     "IsShapeInTrigger(trigger, shape): whether the shape's centre is inside the trigger."},
    {"IsPointInTrigger", isPointInTrigger,
     "IsPointInTrigger(trigger, point): whether the point is inside the trigger."},
    {"IsVehicleInTrigger", isVehicleInTrigger,
     "IsVehicleInTrigger(trigger, vehicle): whether the vehicle is inside the trigger."},
    {"IsTriggerEmpty", isTriggerEmpty,
     "IsTriggerEmpty(handle, ignoreLight): whether no voxels lie inside the trigger, and the highest one."},
};

} // namespace

void addLightFunctions(ScriptFunctionSet& set)
{
    set.add(lightFunctions);
}
