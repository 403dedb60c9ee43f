// game/Camera.h
// The one view pose of each frame: the player's eyes, a seat inside the driven vehicle, a chase view
// behind it, an overhead map, a pose a script dictates for one frame, or a free orbit or flight. A mode
// change blends from the previous pose; tools and explosions add shake; the chase view outlines the
// vehicle when the world hides it. The Game owns one, picks its mode and feeds it targets before each
// update; the editor makes one of its own for orbiting. It keeps no resources.
// Cost: a few quaternion products per update; the chase view casts 45 rays, the map view 3 screen rays.
// Threads: main thread only, once per frame. Reads g_game (options, clock, pause, view, scene, registry).
#pragma once
#include "core/math/TTransform.h"
#include "gameplay/CameraMode.h"

#include <cstdint>

class Input;
struct RenderCamera;

class Camera
{
public:
    Camera() = default;

    // Switches to m. The chase view starts above and behind the current view, the inside view looks
    // straight ahead, the map starts 50 m above. With blend the pose moves from the current one over a
    // fraction of a second, otherwise it jumps.
    void setMode(CameraMode m, bool blend);
    // Runs the mode's work for a frame of dt seconds, then shake, blend, the level pose and the script
    // pose. A vehicle mode without a driven vehicle (or one with no body or shape) keeps its last target.
    void update(float dt, const Input& input);

    void setPlayerPose(const TTransform& pose, const TVec3& velocity);
    void setVehicleTarget(const TVec3& point, const TVec3& velocity);
    void setMapCentre(const TVec3& point);
    // Keeps the stronger and the longer of the running shake and this one; returns the shake time.
    float addShake(float strength, float time);
    // Replaces the shake strength by 1 - clamp(0.1 × distance, 0.1, 1) × factor, and shakes for a second
    // when that is positive: 20 m away and beyond nothing shakes.
    void addExplosionShake(const TVec3& point, float factor);
    // How far the view is blended into the map, 0 to 1: the blend's progress into it, or what is left of
    // it on the way out; 0 in every other mode.
    float mapBlend() const;
    // What the renderer reads of the camera this frame: the map blend and the mode's rules.
    RenderCamera renderCamera() const;

    CameraMode mode = CameraMode::Fly;
    CameraMode previousMode = CameraMode::Fly;  // the mode whose blend last completed
    float pitch = -0.5f, yaw = 0.0f;            // modes 1 and 2, radians
    float orbitDistance = 10.0f;                // kept within 0.001 to 500
    TVec3 flyPosition = TVec3(0.0f, 2.0f, 3.0f);
    TVec3 orbitCentre;
    TTransform playerPose;
    TVec3 playerVelocity;
    TVec3 chasePosition;
    TVec3 vehicleTarget, vehicleVelocity;
    float chaseDistance = 10.0f;                // set by the wheel, kept within 5 to 20
    float chaseSmoothDistance = 10.0f;          // the distance actually used
    float chaseHeight = 0.5f;                   // a fraction of the distance, kept within 0.15 to 0.9
    float outlineAmount = 0.0f;                 // alpha of the vehicle's outline
    float steerTimer = 0.0f;                    // 1 right after the mouse turned the chase view
    TTransform insidePose;
    TVec3 insideVelocity;
    float insidePitch = 0.0f, insideYaw = 0.0f;
    float mapMaxHeight = 100.0f;                // the greatest height at which the level fills the view
    TVec3 mapCentreMin, mapCentreMax;           // x and z: the range allowed for mapCentre
    TVec3 mapPosition, mapVelocity;             // the sprung map camera
    TVec3 mapCentre;                            // the point the map looks down on
    TVec3 mapFocus;                             // the last value of "game.map.focus"
    float mapFocusBlend = 1.0f;                 // progress of a move to a new focus
    TVec3 mapFocusFrom, mapFocusTo;             // x and z of the move's ends
    float mapHeight = 50.0f;
    float shakeTime = 0.0f, shakeStrength = 0.0f;
    TTransform pose = TTransform(TVec3(0.0f, 2.0f, 3.0f), TQuat());  // the result of update
    TTransform previousPose;                    // where the running blend starts
    TTransform levelPose;                       // pose with its pitch removed
    float blend = 1.0f;                         // 0 to 1 progress of the blend; 1 when none runs
    bool snap = false;                          // the next update ends a blend and drops a script pose
    // Given by the script function "SetCameraTransform" for the next update.
    TTransform overridePose;
    float overrideFov = 0.0f;                   // degrees
    bool overridePending = false;

private:
    void updateOrbit(const Input& input, const TQuat& r);
    void updateFly(const Input& input, const TQuat& r);
    void updateVehicleInside(float dt, const Input& input);
    void updateVehicleChase(float dt, const Input& input);
    void updateOutline(float dt);
    void updateMap(float dt, const Input& input);
    void finishPose(float dt);

    // The mode a script pose replaced, restored when the script stops; 0 until the first update,
    // which takes the mode it sees. Each camera keeps its own, so the editor's never touches the game's.
    int32_t mReplacedMode = 0;
};

// True when a sphere of radius 0.1 moves from a little past from toward to without touching an occluding
// shape (the driven vehicle's bodies pass through); otherwise distance becomes the distance of the hit.
bool cameraPathClear(const TVec3& to, const TVec3& from, float& distance);
