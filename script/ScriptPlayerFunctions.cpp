// The script functions over the player, what the player holds, targets and drives, the use action, and
// the camera.
#include "script/ScriptFunctions.h"

#include "game/Camera.h"
#include "game/Game.h"
#include "game/Scene.h"
#include "gameplay/LevelRules.h"
#include "gameplay/Player.h"
#include "gameplay/Vehicle.h"
#include "platform/Input.h"
#include "lua/TLuaArgs.h"
#include "lua/TLuaResult.h"
#include "script/ScriptArguments.h"
#include "script/ScriptCore.h"
#include "voxel/Body.h"
#include "voxel/Shape.h"

namespace {

// The key code of 'e', the use key, in the Input's key state.
constexpr int useKey = 101;
// Wider views than this turn the projection inside out.
constexpr float maxScriptFov = 170.0f;

// Null when there is no game or the game has no player. The callbacks below test it before each
// use, so scripts get a default value then.
Player* player()
{
    return g_game ? g_game->player() : nullptr;
}

// The shape the use key would act on, or null without a player or a target. It is a separate field
// from the one pickShape reads, and the two need not name the same shape.
Shape* interactShape()
{
    return player() ? player()->pick.interactShape : nullptr;
}

Shape* pickShape()
{
    return player() ? player()->pick.pickShape : nullptr;
}

// Passes null through, so callers can chain it onto a lookup that may find nothing.
Body* bodyOf(Shape* shape)
{
    return shape ? shape->body() : nullptr;
}

// ---- The player

void getPlayerPos(void*, TLuaArgs&, TLuaResult& result)
{
    // Raises the position by 1 on the y axis: a player whose pose is at y = 2 is reported at y =
    // 3. Without a player the plain zero vector is given, with no raise.
    pushVec(result, player() ? player()->pose.transform.position + TVec3(0.0f, 1.0f, 0.0f) : TVec3());
}

// Gives the eye's pose and not the one getPlayerPos starts from, so the two positions are not
// interchangeable.
void getPlayerTransform(void*, TLuaArgs&, TLuaResult& result)
{
    pushTransform(result, player() ? player()->pose.eye : TTransform());
}

// The pose becomes the spawn point too, where a respawn brings the player back.
void setPlayerTransform(void*, TLuaArgs& args, TLuaResult&)
{
    // Both are needed before anything changes, so the spawn point is never moved without the
    // player.
    if (!player() || !gameScene())
        return;
    const TTransform pose = poseArgument(args, 0);
    gameScene()->setSpawnPoint(pose);
    player()->setTransform(pose);
}

// Body and shape are read from the player's grab state as separate fields; neither is derived from
// the other.
void getPlayerGrabBody(void* owner, TLuaArgs&, TLuaResult& result)
{
    pushHandle(owner, result, player() ? player()->grab.grabbedBody : nullptr);
}

void getPlayerGrabShape(void* owner, TLuaArgs&, TLuaResult& result)
{
    pushHandle(owner, result, player() ? player()->grab.grabbedShape : nullptr);
}

// ---- Vehicles

void getPlayerVehicle(void* owner, TLuaArgs&, TLuaResult& result)
{
    // The driven vehicle is asked of the scene, not of the player, so this works from a different
    // source than the grab and pick functions.
    pushHandle(owner, result, gameScene() ? gameScene()->vehicleDriven() : nullptr);
}

void getVehicleBody(void* owner, TLuaArgs& args, TLuaResult& result)
{
    Vehicle* vehicle = vehicleArgument(owner, args, 0);
    pushHandle(owner, result, vehicle ? vehicle->body() : nullptr);
}

// Searches the body's ancestors for a vehicle, so it answers for bodies other than the one
// getVehicleBody returns, as long as they hang below the vehicle.
void getBodyVehicle(void* owner, TLuaArgs& args, TLuaResult& result)
{
    Body* body = bodyArgument(owner, args, 0);
    pushHandle(owner, result, body ? body->findAncestor(EntityVehicle) : nullptr);
}

// ---- Interaction

void getInteractShape(void* owner, TLuaArgs&, TLuaResult& result)
{
    pushHandle(owner, result, interactShape());
}

// Gives no body when there is no target, through bodyOf's null case.
void getInteractBody(void* owner, TLuaArgs&, TLuaResult& result)
{
    pushHandle(owner, result, bodyOf(interactShape()));
}

// The test of shape itself matters: with an unresolved handle and no target both sides would be
// null, and the comparison alone would answer true.
void isShapeInteractable(void* owner, TLuaArgs& args, TLuaResult& result)
{
    Shape* shape = shapeArgument(owner, args, 0);
    result.pushBool(shape && shape == interactShape());
}

// Compares bodies, so the answer is true whichever of the body's shapes is the target. The null
// test guards the same case as in isShapeInteractable.
void isBodyInteractable(void* owner, TLuaArgs& args, TLuaResult& result)
{
    Body* body = bodyArgument(owner, args, 0);
    result.pushBool(body && body == bodyOf(interactShape()));
}

// Asks about the picked shape, not the use key's target, so it can be true where
// isShapeInteractable is false.
void isShapePicked(void* owner, TLuaArgs& args, TLuaResult& result)
{
    Shape* shape = shapeArgument(owner, args, 0);
    result.pushBool(shape && shape == pickShape());
}

// True when the picked shape is any one of the body's; a picked shape without a body matches
// nothing.
void isBodyPicked(void* owner, TLuaArgs& args, TLuaResult& result)
{
    Body* body = bodyArgument(owner, args, 0);
    result.pushBool(body && body == bodyOf(pickShape()));
}

// With the use-key flag: the target while the key is held. Without it: the shape the use action
// operated this frame, which the level rules keep until the level scripts' tick has run.
Shape* operatedShape(bool whileKeyHeld)
{
    if (whileKeyHeld) {
        // The key's state is read now, with no memory of where it was pressed: holding it while
        // the target changes moves the answer to the new target.
        const bool held = g_game && g_game->input() && g_game->input()->isKeyDown(useKey);
        return held ? interactShape() : nullptr;
    }
    // Without a scene or its rules there is no used shape, and the callers then answer false.
    return gameScene() && gameScene()->rules() ? gameScene()->rules()->usedShape : nullptr;
}

// The second argument chooses between the two meanings in operatedShape: true asks about the key
// being held, false about the action of this frame.
void isShapeOperated(void* owner, TLuaArgs& args, TLuaResult& result)
{
    Shape* shape = shapeArgument(owner, args, 0);
    result.pushBool(shape && shape == operatedShape(args.getBool(1)));
}

// The body form of isShapeOperated: the operated shape is found first and then taken to its body,
// so using any shape of the body counts.
void isBodyOperated(void* owner, TLuaArgs& args, TLuaResult& result)
{
    Body* body = bodyArgument(owner, args, 0);
    result.pushBool(body && body == bodyOf(operatedShape(args.getBool(1))));
}

// ---- The camera

void getCameraTransform(void*, TLuaArgs&, TLuaResult& result)
{
    // Reads the camera's current pose. setCameraTransform writes only the override fields, so a
    // script that sets a pose and reads it straight back does not get it from here.
    pushTransform(result, g_game && g_game->camera() ? g_game->camera()->pose : TTransform());
}

// The pose holds for the camera's next update; a field of view of 0 or less (or none that is a number)
// keeps the configured one.
void setCameraTransform(void*, TLuaArgs& args, TLuaResult&)
{
    if (!g_game || !g_game->camera())
        return;
    const TTransform pose = poseArgument(args, 0);
    const float fov = args.getNumber(1);
    Camera& camera = *g_game->camera();
    // A second call before the camera takes the override replaces the whole of the first, field of
    // view included.
    camera.overridePose = pose;
    // 0 stands for the configured view. 90 stays 90, 200 is cut to 170, and -5 gives 0; a NaN
    // fails the first comparison and so gives 0 as well.
    camera.overrideFov = fov > 0.0f ? (fov < maxScriptFov ? fov : maxScriptFov) : 0.0f;
    camera.overridePending = true;
}

// Rows may stand in any order, since registration follows gameFunctionNames, but each name must be
// spelt as it is there to keep its place.
const ScriptFunction playerFunctions[] = {
    {"GetPlayerPos", getPlayerPos, "GetPlayerPos(): the player's position, 1 m above the feet."},
    {"GetPlayerTransform", getPlayerTransform, "GetPlayerTransform(): the player's eye pose."},
    {"SetPlayerTransform", setPlayerTransform, "SetPlayerTransform(t): moves the player there and makes it the respawn point."},
    {"GetPlayerGrabBody", getPlayerGrabBody, "GetPlayerGrabBody(): the body the player holds (0 for none)."},
    {"GetPlayerGrabShape", getPlayerGrabShape, "GetPlayerGrabShape(): the shape the player holds (0 for none)."},
    {"GetPlayerVehicle", getPlayerVehicle, "GetPlayerVehicle(): the vehicle the player drives (0 for none)."},
    {"GetVehicleBody", getVehicleBody, "GetVehicleBody(handle): the vehicle's chassis body."},
    {"GetBodyVehicle", getBodyVehicle, "GetBodyVehicle(handle): the vehicle the body belongs to (0 for none)."},
    {"GetInteractShape", getInteractShape, "GetInteractShape(): the shape the use key would act on now (0 for none)."},
    {"GetInteractBody", getInteractBody, "GetInteractBody(): the body of that shape."},
    {"IsShapeInteractable", isShapeInteractable,
     "IsShapeInteractable(handle): whether the shape is the use key's target now."},
    {"IsBodyInteractable", isBodyInteractable,
     "IsBodyInteractable(handle): whether the body holds the use key's target now."},
    {"IsShapePicked", isShapePicked, "IsShapePicked(handle): whether the player points at the shape."},
    {"IsBodyPicked", isBodyPicked, "IsBodyPicked(handle): whether the player points at the body."},
    {"IsShapeOperated", isShapeOperated,
     "IsShapeOperated(handle, held): whether the use key acted on the shape this frame (is held on it, when held)."},
    {"IsBodyOperated", isBodyOperated,
     "IsBodyOperated(handle, held): whether the use key acted on the body this frame (is held on it, when held)."},
    {"GetCameraTransform", getCameraTransform, "GetCameraTransform(): the camera's pose."},
    {"SetCameraTransform", setCameraTransform,
     "SetCameraTransform(t, fov): places the camera for this frame (field of view in degrees)."},
};

} // namespace

// Only fills the set; nothing reaches Lua until registerAll is called on it.
void addPlayerFunctions(ScriptFunctionSet& set)
{
    set.add(playerFunctions);
}
