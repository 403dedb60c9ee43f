// script/ScriptArguments.h
// What every game script function shares in reading its call and giving its results (the Ui functions add
// their own in script/UiArguments.h): the calling host, the scene, vectors as tables of 3 numbers,
// quaternions of 4 ({x, y, z, w}), transforms as {pos = vector, rot = quaternion}, entity handles checked
// against the host's handle table and the expected kind, and lists of handles or texts.
// Scripts are outside data: every reader takes any value. A missing argument or one of the wrong type
// reads as zeros (a quaternion too: its missing w is 0, and a transform without "rot" has the all-zero
// rotation, not the identity); a handle of 0, out of range, of a removed entity or of another kind reads
// as null. No function raises a Lua error: what it cannot resolve makes it do nothing or give its default.
// Results are always fresh tables, so a script may change what it got without touching the game.
// Threads: main thread, inside the host's callbacks.
#pragma once
#include "core/containers/TArray.h"
#include "core/math/TTransform.h"
#include "core/text/TString.h"

class Body;
class Entity;
class Joint;
class Light;
class Location;
class Scene;
class ScriptCore;
class Screen;
class Shape;
class Trigger;
class Vehicle;
struct TLuaArgs;
struct TLuaResult;

// The host whose virtual machine made the call (a level script's, or a Hud).
inline ScriptCore& hostOf(void* owner)
{
    return *static_cast<ScriptCore*>(owner);
}

// The game's scene; null before the game has one (tools, some tests).
Scene* gameScene();

// --- Reading arguments (i counts from 0)
// Elements 1 .. 3 of a table argument; zeros for anything else, 0 for a missing element.
TVec3 vecArgument(const TLuaArgs& args, int i);
// Elements 1 .. 4 ({x, y, z, w}) of a table argument, unnormalised; zeros for anything else.
TQuat quatArgument(const TLuaArgs& args, int i);
// Fields "pos" and "rot" of a table argument, each zero when missing.
TTransform transformArgument(const TLuaArgs& args, int i);
// A transform argument ready to be given to an entity: its rotation normalised, the identity when it is
// zero or not finite, and each position component that is not finite read as 0. Every setter of a pose
// uses it, so that a script cannot put a degenerate rotation or a NaN into the scene.
TTransform poseArgument(const TLuaArgs& args, int i);
// A pose made safe as poseArgument makes it.
TTransform safePose(const TTransform& pose);

// --- Entity handles
// The entity the handle argument i names in the calling host; null for 0, a handle out of range and a
// removed entity. With type (an EntityType) also null for an entity of another kind.
Entity* entityArgument(void* owner, const TLuaArgs& args, int i);
Entity* entityArgument(void* owner, const TLuaArgs& args, int i, int type);
Body* bodyArgument(void* owner, const TLuaArgs& args, int i);
Shape* shapeArgument(void* owner, const TLuaArgs& args, int i);
Light* lightArgument(void* owner, const TLuaArgs& args, int i);
Location* locationArgument(void* owner, const TLuaArgs& args, int i);
Joint* jointArgument(void* owner, const TLuaArgs& args, int i);
Vehicle* vehicleArgument(void* owner, const TLuaArgs& args, int i);
Screen* screenArgument(void* owner, const TLuaArgs& args, int i);
Trigger* triggerArgument(void* owner, const TLuaArgs& args, int i);

// --- Results
void pushVec(TLuaResult& result, const TVec3& v);
void pushQuat(TLuaResult& result, const TQuat& q);
// A new table with new "pos" and "rot" tables. The failure default is TTransform() (the identity).
void pushTransform(TLuaResult& result, const TTransform& transform);
// The entity's handle in the calling host (given out when new); 0 for null.
void pushHandle(void* owner, TLuaResult& result, Entity* entity);
// A new table of the entities' handles at keys 1 .. n (handles given out when new).
void pushHandleList(void* owner, TLuaResult& result, const TArray<Entity*>& entities);
// A new table of the texts at keys 1 .. n.
void pushTextList(TLuaResult& result, const TArray<TString>& texts);

