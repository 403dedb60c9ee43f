// The script functions over the player, what the player holds, targets and drives, the use action, and
// the camera.
#include "script/ScriptWorldFunctions.h"

#include "game/Camera.h"
#include "game/Game.h"
#include "game/Scene.h"
#include "gameplay/LevelRules.h"
#include "gameplay/Player.h"
#include "gameplay/Vehicle.h"
#include "platform/Input.h"
#include "script/ScriptApiDraft.h"
#include "voxel/Body.h"
#include "voxel/Shape.h"

namespace {

// The key code of 'e', the use key, in the Input's key state.
constexpr int useKey = 101;
// Wider views than this turn the projection inside out.
constexpr float maxScriptFov = 170.0f;

Player* player()
{
    return g_game ? g_game->player : nullptr;
}

Scene* scene()
{
    return g_game ? g_game->scene : nullptr;
}

Shape* interactShape()
{
    return player() ? player()->interactShape : nullptr;
}

Shape* pickShape()
{
    return player() ? player()->pickShape : nullptr;
}

Body* bodyOf(Shape* shape)
{
    return shape ? shape->body() : nullptr;
}

// ---- The player

void getPlayerPos(void*, TLuaArgs&, TLuaResult& result)
{
    pushVec3(result, player() ? player()->transform.position + TVec3(0.0f, 1.0f, 0.0f) : TVec3());
}

void getPlayerTransform(void*, TLuaArgs&, TLuaResult& result)
{
    pushTransform(result, player() ? player()->eye : TTransform());
}

// The pose becomes the spawn point too, where a respawn brings the player back.
void setPlayerTransform(void*, TLuaArgs& args, TLuaResult&)
{
    TTransform pose;
    if (!player() || !scene() || !poseArg(args, 0, pose))
        return;
    scene()->spawnTransform = pose;
    player()->setTransform(pose);
}

void getPlayerGrabBody(void* owner, TLuaArgs&, TLuaResult& result)
{
    pushHandle(result, hostOf(owner), player() ? player()->grabbedBody : nullptr);
}

void getPlayerGrabShape(void* owner, TLuaArgs&, TLuaResult& result)
{
    pushHandle(result, hostOf(owner), player() ? player()->grabbedShape : nullptr);
}

// ---- Vehicles

void getPlayerVehicle(void* owner, TLuaArgs&, TLuaResult& result)
{
    pushHandle(result, hostOf(owner), scene() ? scene()->drivenVehicle : nullptr);
}

void getVehicleBody(void* owner, TLuaArgs& args, TLuaResult& result)
{
    ScriptCore& host = hostOf(owner);
    Vehicle* vehicle = entityArg<Vehicle>(host, args, 0);
    pushHandle(result, host, vehicle ? vehicle->body : nullptr);
}

void getBodyVehicle(void* owner, TLuaArgs& args, TLuaResult& result)
{
    ScriptCore& host = hostOf(owner);
    Body* body = entityArg<Body>(host, args, 0);
    pushHandle(result, host, body ? body->findAncestor(EntityVehicle) : nullptr);
}

// ---- Interaction

void getInteractShape(void* owner, TLuaArgs&, TLuaResult& result)
{
    pushHandle(result, hostOf(owner), interactShape());
}

void getInteractBody(void* owner, TLuaArgs&, TLuaResult& result)
{
    pushHandle(result, hostOf(owner), bodyOf(interactShape()));
}

void isShapeInteractable(void* owner, TLuaArgs& args, TLuaResult& result)
{
    Shape* shape = entityArg<Shape>(hostOf(owner), args, 0);
    result.pushBool(shape && shape == interactShape());
}

void isBodyInteractable(void* owner, TLuaArgs& args, TLuaResult& result)
{
    Body* body = entityArg<Body>(hostOf(owner), args, 0);
    result.pushBool(body && body == bodyOf(interactShape()));
}

void isShapePicked(void* owner, TLuaArgs& args, TLuaResult& result)
{
    Shape* shape = entityArg<Shape>(hostOf(owner), args, 0);
    result.pushBool(shape && shape == pickShape());
}

void isBodyPicked(void* owner, TLuaArgs& args, TLuaResult& result)
{
    Body* body = entityArg<Body>(hostOf(owner), args, 0);
    result.pushBool(body && body == bodyOf(pickShape()));
}

// With the use-key flag: the target while the key is held. Without it: the shape the use action
// operated this frame, which the level rules keep until the level scripts' tick has run.
Shape* operatedShape(bool whileKeyHeld)
{
    if (whileKeyHeld) {
        const bool held = g_game && g_game->input && g_game->input->isKeyDown(useKey);
        return held ? interactShape() : nullptr;
    }
    return scene() && scene()->levelRules ? scene()->levelRules->usedShape : nullptr;
}

void isShapeOperated(void* owner, TLuaArgs& args, TLuaResult& result)
{
    Shape* shape = entityArg<Shape>(hostOf(owner), args, 0);
    result.pushBool(shape && shape == operatedShape(args.getBool(1)));
}

void isBodyOperated(void* owner, TLuaArgs& args, TLuaResult& result)
{
    Body* body = entityArg<Body>(hostOf(owner), args, 0);
    result.pushBool(body && body == bodyOf(operatedShape(args.getBool(1))));
}

// ---- The camera

void getCameraTransform(void*, TLuaArgs&, TLuaResult& result)
{
    pushTransform(result, g_game && g_game->camera ? g_game->camera->pose : TTransform());
}

// The pose holds for the camera's next update; a field of view of 0 or less (or none that is a number)
// keeps the configured one.
void setCameraTransform(void*, TLuaArgs& args, TLuaResult&)
{
    TTransform pose;
    if (!g_game || !g_game->camera || !poseArg(args, 0, pose))
        return;
    const float fov = args.getNumber(1);
    Camera& camera = *g_game->camera;
    camera.overridePose = pose;
    camera.overrideFov = fov > 0.0f ? (fov < maxScriptFov ? fov : maxScriptFov) : 0.0f;
    camera.overridePending = true;
}

} // namespace

const ScriptFunction g_scriptPlayerFunctions[] = {
    {"GetPlayerPos", getPlayerPos},
    {"GetPlayerTransform", getPlayerTransform},
    {"SetPlayerTransform", setPlayerTransform},
    {"GetPlayerGrabBody", getPlayerGrabBody},
    {"GetPlayerGrabShape", getPlayerGrabShape},
    {"GetPlayerVehicle", getPlayerVehicle},
    {"GetVehicleBody", getVehicleBody},
    {"GetBodyVehicle", getBodyVehicle},
    {"GetInteractShape", getInteractShape},
    {"GetInteractBody", getInteractBody},
    {"IsShapeInteractable", isShapeInteractable},
    {"IsBodyInteractable", isBodyInteractable},
    {"IsShapePicked", isShapePicked},
    {"IsBodyPicked", isBodyPicked},
    {"IsShapeOperated", isShapeOperated},
    {"IsBodyOperated", isBodyOperated},
    {"GetCameraTransform", getCameraTransform},
    {"SetCameraTransform", setCameraTransform},
    {nullptr, nullptr},
};
