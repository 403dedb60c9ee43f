/*
 * Fixes the order in which script functions reach Lua. Families append their tables to a set in
 * whatever order they are called, and registerAll then walks the name list, registering the
 * matching entry for each name, followed by the entries no name matched. The order of the
 * families' calls therefore matters only for functions outside the list. All tables must be added
 * before registerAll runs, since it sees just what the set holds at that moment.
 */
#include "script/ScriptFunctions.h"

#include <cstring>

// The size comes from the header, so a new name needs gameFunctionCount raised with it. One name
// too many does not compile; one too few leaves a null pointer at the end, which strcmp in
// registerAll must not be given.
const char* const gameFunctionNames[gameFunctionCount] = {
    "ClearKey", "HasKey", "ListKeys", "SetInt", "GetInt", "SetFloat", "GetFloat", "SetBool", "GetBool", "SetString",
    "GetString", "GetTime", "GetTimeStep", "SetValue", "Command", "GetIntParam", "GetFloatParam", "GetBoolParam",
    "GetStringParam", "Vec", "VecStr", "VecLength", "VecNormalize", "VecScale", "VecAdd", "VecSub", "VecDot",
    "VecCross", "VecLerp", "Quat", "QuatAxisAngle", "QuatEuler", "QuatLookAt", "QuatSlerp", "QuatStr",
    "QuatRotateQuat", "Transform", "TransformStr", "TransformToParentTransform", "TransformToLocalTransform",
    "TransformToParentVec", "TransformToLocalVec", "TransformToParentPoint", "TransformToLocalPoint", "SetTag",
    "RemoveTag", "HasTag", "GetTagValue", "Delete", "IsHandleValid", "SetCameraTransform", "RaycastRejectVehicle",
    "RaycastRejectBody", "RaycastRejectShape", "RaycastRejectTransparent", "Raycast", "Shoot", "GetLastSound",
    "GetDescription", "GetInteractShape", "GetInteractBody", "SpawnParticle", "Explosion", "SpawnFire",
    "GetFireCount", "FindBody", "FindBodies", "GetBodyTransform", "SetBodyTransform", "GetBodyMass",
    "IsBodyOperated", "IsBodyDynamic", "SetBodyDynamic", "SetBodyVelocity", "GetBodyShapes", "DrawBodyOutline",
    "DrawBodyHighlight", "IsBodySeenByPlayer", "IsBodyBroken", "IsBodyDebris", "IsBodyPicked", "IsBodyInteractable",
    "IsBodyVisible", "GetBodyBounds", "IsBodyJointedToStatic", "FindShape", "FindShapes", "IsShapeDynamic",
    "IsShapeBroken", "GetShapeLocalTransform", "SetShapeLocalTransform", "GetShapeWorldTransform",
    "SetShapeWorldTransform", "GetShapeBody", "IsShapeOperated", "SetShapeEmissiveScale", "DrawShapeOutline",
    "IsShapeSeenByPlayer", "IsShapePicked", "IsShapeInteractable", "GetShapeBounds", "GetShapeClosestPoint",
    "FindLocation", "FindLocations", "GetLocationTransform", "FindJoint", "FindJoints", "GetJointsConnectedToShape",
    "GetOtherJointShape", "GetJointType", "IsJointBroken", "SetJointMotor", "GetJointMovement", "GetJointLimits",
    "FindLight", "FindLights", "SetLightEnabled", "SetLightColor", "GetLightPos", "GetLightShape",
    "IsPointAffectedByLight", "DisableAllLights", "FindTrigger", "FindTriggers", "GetTriggerTransform",
    "SetTriggerTransform", "IsBodyInTrigger", "IsShapeInTrigger", "IsPointInTrigger", "IsVehicleInTrigger",
    "IsTriggerEmpty", "FindScreen", "FindScreens", "LoadSound", "LoadLoop", "PlaySound", "PlayLoop", "PlayMusic",
    "StopMusic", "GetPlayerPos", "GetPlayerTransform", "SetPlayerTransform", "GetPlayerGrabBody",
    "GetPlayerGrabShape", "FindVehicle", "FindVehicles", "GetPlayerVehicle", "GetVehicleBody", "GetBodyVehicle",
    "GetCameraTransform", "IsPointInWater", "LoadSprite", "DrawSprite",
};

// Appends copies of the entries, but the name and help texts stay where they are, so they must
// outlive the set. A count of 0 adds nothing.
void ScriptFunctionSet::add(const ScriptFunction* added, int count)
{
    for (int i = 0; i < count; i++)
        functions.append(added[i]);
}

// A listed name that nobody added is passed over silently.
void ScriptFunctionSet::registerAll(TLuaState& lua) const
{
    // One flag for each added function, cleared by hand so the result does not rest on what resize
    // leaves in new elements.
    TArray<bool> registered;
    registered.resize(functions.count());
    for (bool& done : registered)
        done = false;
    for (int n = 0; n < gameFunctionCount; n++) {
        for (int i = 0; i < functions.count(); i++) {
            if (!registered[i] && std::strcmp(functions[i].name, gameFunctionNames[n]) == 0) {
                lua.registerFunction(functions[i].name, functions[i].callback);
                registered[i] = true;
                // One entry for each name: a second function added under the same name stays
                // unflagged and is registered by the last loop, after the whole list.
                break;
            }
        }
    }
    for (int i = 0; i < functions.count(); i++) {
        if (!registered[i])
            lua.registerFunction(functions[i].name, functions[i].callback);
    }
}
