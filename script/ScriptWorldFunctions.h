// script/ScriptWorldFunctions.h
// The script functions over the level's world, each family in its own file: ray casts and sight
// (ScriptQueryFunctions.cpp), bodies, shapes and joints (ScriptBodyFunctions.cpp), lights, locations and
// triggers (ScriptLightFunctions.cpp), the player, vehicles and the camera (ScriptPlayerFunctions.cpp),
// sounds, particles, fire, explosions, shots, outlines and sprites (ScriptEffectFunctions.cpp). Every
// table ends with a null name. Every function reads its arguments leniently, answers the default of its
// kind for a handle that names nothing, and leaves the world alone when a number it would store or hand
// on is not finite.
// Threads: main thread.
#pragma once
#include "lua/TLuaState.h"

struct ScriptFunction
{
    const char* name;
    TLuaState::Callback callback;
};

extern const ScriptFunction g_scriptQueryFunctions[];
extern const ScriptFunction g_scriptBodyFunctions[];
extern const ScriptFunction g_scriptLightFunctions[];
extern const ScriptFunction g_scriptPlayerFunctions[];
extern const ScriptFunction g_scriptEffectFunctions[];
