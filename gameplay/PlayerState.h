// gameplay/PlayerState.h
// The player's state, grouped by concept: where it is and how it moves, where it looks, what the keys
// asked for, the body's measures, the ground under the feet, the held body, what is picked, the plank
// being placed, the water around it, its health and the tools. Plain data; the Player owns one of each.
// Pointers name Scene entities the player does not own (see Player::forgetEntity).
// Threads: main thread.
#pragma once
#include "core/containers/TArray.h"
#include "core/math/TColor.h"
#include "core/math/TTransform.h"
#include "core/math/TVec2.h"
#include "core/math/TVec3.h"
#include "gameplay/PlayerTool.h"
#include "voxel/Material.h"

#include <cstdint>

class Body;
class Shape;
class Water;


// A voxel the blowtorch heated: its cell in the shape's grid (may lie one outside it) and the heat it
// holds, falling by 1 per second.
struct HeatedVoxel
{
    Shape* shape = nullptr;
    int32_t x = 0, y = 0, z = 0;
    float heat = 0.0f;
};

// Where the player is and how it moves; the solver's body of this step.
struct PlayerPose
{
    TTransform transform;          // feet position and body rotation
    TTransform massPose;           // the solver's mass pose of the player body
    TVec3 velocity;                // m/s
    TVec3 angularVelocity;
    TVec3 stepStartVelocity;
    int32_t solverBody = 0;
    TTransform previousEye;        // eye before the current step
    TTransform eye;                // head with every head effect; looks along -Z
    TTransform eyeBase;            // eye before recoil, kick, lean, roll, bob and the death tilt
};

// The look angles and the head effects on top of them.
struct PlayerLook
{
    float smoothedPitch = 0.0f, smoothedYaw = 0.0f;  // after mouse smoothing; the eye is built from these
    float pitch = 0.0f, yaw = 0.0f;                  // straight from the mouse; pitch within ±1.4
    float lean = 0.0f, roll = 0.0f;
    float bobPhase = 0.0f;
    float recoilPitch = 0.0f, recoilTarget = 0.0f;
};

// What the keys, the mouse and its buttons asked for this frame.
struct PlayerControls
{
    TVec2 moveInput{0.0f, 0.0f};   // this frame's forward (forward - back) and strafe (right - left) keys
    TVec2 lookInput{0.0f, 0.0f};   // this frame's look change from the mouse: yaw and pitch, radians
    bool jumpRequested = false;    // from the jump key to the controller's next step
    bool crouching = false;
    bool secondaryPressed = false, secondaryDown = false;
    bool primaryPressed = false, primaryDown = false;
    bool flyMode = false;          // free flight; nothing sets it
    TVec2 flyInput{0.0f, 0.0f};    // forward and strafe keys smoothed over the frames of free flight
};

// The body's measures, blended each step between standing and crouched, and the speeds it moves at.
struct PlayerStance
{
    float bodyLowHeight = 0.8f;    // lower wall probe above the feet
    float bodyHighHeight = 1.2f;   // upper wall probe
    float bodyRadius = 0.3f;
    float footHeight = 0.5f;       // ground probe start above the feet, less the foot radius
    float footRadius = 0.2f;
    float eyeHeightTarget = 1.7f;
    float headRadius = 0.2f;
    float eyeHeight = 1.7f;        // after the head clearance
    float crouchBlend = 0.0f;      // 0 standing .. 1 crouched
    float speed = 6.0f;            // walking speed of this step, m/s
    float jumpSpeed = 5.0f;
};

// Ground contact, written by the controller.
struct PlayerGround
{
    bool onGround = false;
    float timeSinceGround = 1.0f;
    bool onWalkable = false;
    float timeSinceWalkable = 1.0f;
    TVec3 groundNormal;
    TVec3 groundPoint;
    Body* groundBody = nullptr;
    Material groundMaterial;       // of the voxel under the feet; kind none without voxels
    float stepOffset = 0.0f;       // height of the probed ground above the feet
    float timeSinceJump = 1.0f;
    float stepPhase = 0.0f;        // footsteps: one sounds each time it passes 1
};

// The body held in front of the view.
struct PlayerGrab
{
    Body* grabbedBody = nullptr;
    Shape* grabbedShape = nullptr; // the shape picked when the grab began
    Body* grabAnchor = nullptr;    // static body carrying the hold point; the Scene's
    TVec3 grabLocalPoint;          // the held point in the grabbed body's frame
    TVec3 grabStretch;             // anchor minus held point at the last hold rows
    float holdDistance = 2.0f;
    float holdTarget = 2.0f;       // the wheel moves it, 1.5 .. 3
    bool throwing = false;         // armed to throw the held body
};

// What lies under the crosshair, and what the use key acts on.
struct PlayerPick
{
    Shape* pickShape = nullptr;    // under the crosshair within 3 m
    float pickedDistance = 0.0f;
    TVec3 pickedPoint;
    TVec3 pickedNormal;
    bool canGrab = false;
    Shape* interactShape = nullptr;    // the shape the use key acts on
    bool interactTagOnBody = false;    // its "interact" tag is on its body
};

// A plank being placed, from the press that set its start to the release.
struct PlayerPlank
{
    bool plankActive = false;
    Shape* plankStartShape = nullptr;
    Shape* plankEndShape = nullptr;
    float plankStartDistance = 0.0f;
    TVec3 plankStartPoint;         // in the start shape's frame
    TVec3 plankStartNormal;        // world
};

// The water around the player, swimming, and how wet the player is.
struct PlayerWater
{
    Water* water = nullptr;        // the water the player stands in
    float waterDepth = 0.0f;
    float swimStroke = 0.0f;
    bool underwater = false;       // the camera is in water; the Scene sets it each frame
    float timeSinceHeadUnder = 3.0f;
    float dryTime = 3.0f;
    float underwaterTime = 0.0f;   // seconds the head has been under water without a break
    float wetness = 0.0f;
    // The level of the "water/float-loop" sound, following the movement through water at once and falling
    // by the step time.
    float wadingLevel = 0.0f;
};

struct PlayerVitals
{
    float health = 1.0f;           // 0 dead .. 1 full
    float fallDamageCooldown = 0.0f;
};

// The tools, the one in the hand with its model, and what the continuous tools leave behind.
struct PlayerToolState
{
    PlayerTool tools[PlayerToolCount];
    int32_t toolModelId = 0;
    Body* toolBody = nullptr;      // the held tool's model
    float useAnimation = 0.0f;     // 1 after a shot, falls to 0
    float toolLowered = 0.0f;      // 0 up .. 1 out of view
    float toolCooldown = 0.0f;
    bool canUseTool = true;
    float sledgePhase = 0.0f;      // 0 idle, else the swing's progress 0.01 .. 1
    bool sledgeHit = false;        // the swing struck something
    TVec3 swayOffset, swayVelocity;  // the held model's lag behind the player's motion
    float toolPush = 0.0f;         // how far the held model backs off from a wall, 0 .. 2 m
    TTransform toolPose;           // the held model's world pose of this frame
    float torchFlame = 0.0f;       // 0 .. 2, grows while the blowtorch burns
    float flashIntensity = 0.0f;   // this step's tool light; 0 none
    TVec3 flashPosition;
    TColor flashColor;
    TArray<HeatedVoxel, 512> heatedVoxels;
    TVec3 pilotTip;                // the blowtorch's tip at the last step, for its pilot flame
    bool pilotTipSet = false;
};
