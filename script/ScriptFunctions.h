// script/ScriptFunctions.h
// The game's script functions: every host registers the same list on each load (a Hud adds its Ui
// functions after them). Each family of functions keeps a table of {name, callback} in a file of its own
// and adds it to a ScriptFunctionSet; the set registers them in the order of gameFunctionNames, the order
// scripts and tests rely on. Each callback receives its host as owner (script/ScriptArguments.h reads its
// arguments and pushes its results).
// Threads: main thread.
#pragma once
#include "core/containers/TArray.h"
#include "lua/TLuaState.h"

#include <cstdint>

struct TLuaArgs;

struct ScriptFunction
{
    const char* name;
    TLuaState::Callback callback;
    // One line for level authors: how it is called and what it does (docs/levels.md lists them).
    const char* help;
};

// The 153 names of the game's functions, in registration order.
inline constexpr int gameFunctionCount = 153;
extern const char* const gameFunctionNames[gameFunctionCount];

// What the game's costly functions charge the running script's instruction budget (TLuaState::chargeSteps),
// in instructions: each about the time of as many virtual-machine instructions on a Release build, so that
// a loop of them ends by that budget before its time budget.
// A cast's or query's own set-up (its arguments, the trees' descent, the candidate list, the scene's box),
// charged once a call.
inline constexpr int64_t queryCallSteps = 256;
// One unit of QueryFilter::work: a cell a ray walks or a sweep or search tests.
inline constexpr int64_t stepsPerQueryWork = 4;
// A sound, loop or music request: the resource lookup and the voice or request it starts. Charged on
// every call, refused ones too (past the frame's plays): a refused call takes as long as the loop around
// it, so a loop of refusals must end its run as a loop of plays does.
inline constexpr int64_t playCallSteps = 256;
// Charges a cast or query: its set-up and its work.
void chargeQuery(const TLuaArgs& args, int64_t work);
// What each function charges: a cast or query (Raycast, IsBodySeenByPlayer, IsShapeSeenByPlayer,
// IsBodyVisible, GetShapeClosestPoint, IsTriggerEmpty, IsPointInWater by its waters) queryCallSteps, 64 a
// candidate shape and stepsPerQueryWork a cell walked or tested (12 a solid cell a sphere sweep tests);
// the Find functions 4 a tag looked at and 4 a handle given, those that return one handle stopping at the
// first found; a point test of a polygon trigger 4 a point of its outline; a text 24 a byte each time it is
// laid out (UiText twice, UiGetTextSize, UiTextButton); a description or tag value copied 1 each 16 bytes;
// PlaySound, PlayLoop, PlayMusic and StopMusic playCallSteps, refused or not; IsPointAffectedByLight
// queryCallSteps, a handle of no light too; the registry functions 1 each 16 bytes they copy and 1 each
// key their lookups compare. The library's own work is charged by lua/TLuaState.h.

class ScriptFunctionSet
{
public:
    void add(const ScriptFunction* functions, int count);
    template <int N>
    void add(const ScriptFunction (&functions)[N])
    {
        add(functions, N);
    }
    // Registers every added function on lua: those of the list in its order, then any other in the order
    // they were added.
    void registerAll(TLuaState& lua) const;

    TArray<ScriptFunction> functions;
};

// The families, each in its own file.
// Registry values, time, tweens and parameters (ScriptValueFunctions.cpp).
void addValueFunctions(ScriptFunctionSet& set);
// Command (ScriptCommands.cpp).
void addCommandFunctions(ScriptFunctionSet& set);
// Vectors, quaternions and transforms (ScriptMathFunctions.cpp).
void addMathFunctions(ScriptFunctionSet& set);
// Tags, descriptions, handles, Delete and the Find functions (ScriptEntityFunctions.cpp).
void addEntityFunctions(ScriptFunctionSet& set);

// The families over the level's world.
// Ray casts, the player's line of sight, the camera's view, nearest points, water (ScriptQueryFunctions.cpp).
void addQueryFunctions(ScriptFunctionSet& set);
// Bodies, shapes and joints (ScriptBodyFunctions.cpp).
void addBodyFunctions(ScriptFunctionSet& set);
// Lights, locations and triggers (ScriptLightFunctions.cpp).
void addLightFunctions(ScriptFunctionSet& set);
// The player, interaction, vehicles and the camera (ScriptPlayerFunctions.cpp).
void addPlayerFunctions(ScriptFunctionSet& set);
// Sounds, particles, fire, explosions, shots, outlines and sprites (ScriptEffectFunctions.cpp).
void addEffectFunctions(ScriptFunctionSet& set);
