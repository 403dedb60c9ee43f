// gameplay/Player.h
// The one person the user plays, owned by the Game: feet pose and velocity, the look angles and the eye
// the camera follows, stance, health, the tool in the hand, and what is picked under the crosshair. The
// player is no Scene entity: in each physics step it enters the solver as a body of its own (25 kg, no
// rotation) with the rows of its character controller (PlayerController.cpp), and reads itself back.
// It holds plain pointers to Scene entities and owns none: the Scene calls forgetEntity,
// forgetToolEntity and clearReferences before any of them goes.
// Order: per drawn frame handleInput, then Scene::update; per fixed step updateTools, the physics step
// (addConstraints, solve, readBack), then update.
// Threads: main thread.
#pragma once
#include "core/containers/TArray.h"
#include "core/math/TTransform.h"
#include "core/math/TVec2.h"
#include "core/math/TVec3.h"
#include "gameplay/PlayerTool.h"
#include "voxel/Material.h"

#include <cstdint>

class BinaryReader;
class BinaryWriter;
class Body;
class Entity;
class Input;
class Shape;
class TSolver;
class Water;

class Player
{
public:
    Player();

    // Prepares the player for a level start: respawned, every reference and contact cleared, the tool
    // list published and the lowest enabled tool put in the hand.
    void reset();
    // Full health at the spawn point, feet on the ground found within 200 m below it (or 0.5 m above
    // the spawn point when there is none).
    void respawn();
    // Feet at t, looking along t's local +Z with the view level; velocities 0.
    void setTransform(const TTransform& t);
    // pitch and smoothedPitch become newPitch (clamped to ±1.4), yaw and smoothedYaw newYaw (radians).
    void setLookAngles(float newPitch, float newYaw);

    // Drops every reference to the level's entities; the Scene calls it as it clears. Deletes nothing.
    void clearReferences();
    // e is leaving the Scene: drops the ground, the grab (queueing the grab anchor's removal), the
    // tool's model body and the water when they are e.
    void forgetEntity(Entity* e);
    // e is leaving the Scene: drops the picked, interaction and grabbed shape and the plank's ends when
    // they are e.
    void forgetToolEntity(Entity* e);
    // Lets go of the held body: the anchor is queued for removal, the grab references are dropped.
    void dropGrabbed();
    // Deletes the held tool's model body, which belongs to no level file.
    void dropToolBody();

    // Per drawn frame with the frame time: movement keys, mouse look, buttons, tool selection, picking,
    // look smoothing and the damage of drowning.
    void handleInput(float dt, const Input& input);
    // The held tool for one fixed step, before the scene steps: the fall-damage cooldown counts down,
    // the tool light is cleared.
    void updateTools(float dt);
    // Per fixed step after the physics step: stance, regeneration, speed, head clearance, the eye with
    // its head effects, water timers.
    void update(float dt);
    // Health falls by amount, never below 0; a NaN amount does nothing.
    void damage(float amount);

    // The character controller's rows of this physics step on thread row 0, and the read-back after the
    // solve. Both do nothing while a vehicle is driven or in free flight.
    void addConstraints(TSolver* solver);
    void readBack(TSolver* solver);

    // The point explosions and projectiles measure the player from: the eye, which follows crouching and
    // death.
    TVec3 upperPoint() const { return eye.position; }

    // The 60-byte player block of a scene file's header: position, rotation, pitch, yaw, velocity,
    // health, fall-damage cooldown, time under water. read is outside data: a short read, a value that
    // is not finite or a rotation that is no rotation fails the read (reader.fail, one line) and leaves
    // the player unchanged; health is clamped to 0..1 and pitch to ±1.4. The smoothed angles follow.
    void write(BinaryWriter& writer) const;
    void read(BinaryReader& reader);

    // Tools (Registry backed). The id and display name of tool 0..10.
    static TString getToolId(int tool);
    static TString getToolName(int tool);
    // The position of "game.player.tool" among "sledge" .. "rocket", compared exactly; 0 otherwise.
    int getCurrentTool() const;
    // "game.tool." + id + ".enabled" of tool 1..10; false for any other number.
    bool isToolEnabled(int tool) const;
    // The tool whose id is name; 0 when none.
    static int findTool(const TString& name);
    // "game.player.tool" becomes the id of tool (none for a number outside 0..10).
    void setCurrentTool(int tool);
    // Writes "game.tool.count", the ids and names, and puts the lowest enabled tool in the hand.
    void publishTools();
    // Number keys '1' .. '9', '0' (the highest pressed wins) and the wheel over the enabled tools; while
    // a body is grabbed the wheel moves holdTarget instead.
    void selectTool(const Input& input);

    // Picking: the shape under the crosshair within 3 m, and whether its body can be grabbed.
    void updateInteraction();

    // The look angles after a frame of dt seconds: pitch clamped, the smoothed angles eased toward the
    // raw ones by the "options.input.smoothing" rule.
    void integrateLook(float dt);

    // Pose and motion.
    TTransform transform;          // feet position and body rotation
    TTransform massPose;           // the solver's mass pose of the player body
    TVec3 velocity;                // m/s
    TVec3 angularVelocity;
    TVec3 stepStartVelocity;
    int32_t solverBody = 0;
    TTransform previousEye;        // eye before the current step
    TTransform eye;                // head with every head effect; looks along -Z
    TTransform eyeBase;            // eye before recoil, kick, lean, roll, bob and the death tilt
    float lean = 0.0f, roll = 0.0f;
    float bobPhase = 0.0f;
    float stepPhase = 0.0f;
    float smoothedPitch = 0.0f, smoothedYaw = 0.0f;  // after mouse smoothing; the eye is built from these
    float pitch = 0.0f, yaw = 0.0f;                  // straight from the mouse; pitch within ±1.4
    TVec2 moveInput{0.0f, 0.0f};   // this frame's forward (forward - back) and strafe (right - left) keys
    TVec2 lookInput{0.0f, 0.0f};   // this frame's look change from the mouse: yaw and pitch, radians
    bool jumpRequested = false;    // from the jump key to the controller's next step
    bool crouching = false;
    bool secondaryPressed = false, secondaryDown = false;
    bool primaryPressed = false, primaryDown = false;

    // Stance, blended each step between standing and crouched.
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

    // Grab, health, tools.
    Body* grabbedBody = nullptr;
    Shape* grabbedShape = nullptr; // the shape picked when the grab began
    Body* grabAnchor = nullptr;    // static body carrying the hold point; the Scene's
    float holdDistance = 2.0f;
    float holdTarget = 2.0f;       // the wheel moves it, 1.5 .. 3
    bool throwing = false;         // armed to throw the held body
    float health = 1.0f;           // 0 dead .. 1 full
    PlayerTool tools[PlayerToolCount];
    int32_t toolModelId = 0;
    Body* toolBody = nullptr;      // the held tool's model
    float useAnimation = 0.0f;     // 1 after a shot, falls to 0
    float toolLowered = 0.0f;      // 0 up .. 1 out of view
    float toolCooldown = 0.0f;

    // Ground contact, written by the controller.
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
    float recoilPitch = 0.0f, recoilTarget = 0.0f;

    // Picking and interaction.
    Shape* pickShape = nullptr;    // under the crosshair within 3 m
    float pickedDistance = 0.0f;
    TVec3 pickedPoint;
    TVec3 pickedNormal;
    bool canGrab = false;
    Shape* interactShape = nullptr;    // the shape the use key acts on
    bool interactTagOnBody = false;    // its "interact" tag is on its body
    bool plankActive = false;
    Shape* plankStartShape = nullptr;
    Shape* plankEndShape = nullptr;

    // Water, state and effects.
    float jumpSpeed = 5.0f;
    float swimStroke = 0.0f;
    Water* water = nullptr;        // the water the player stands in
    float waterDepth = 0.0f;
    bool underwater = false;       // the camera is in water; the Scene sets it each frame
    float timeSinceHeadUnder = 3.0f;
    float dryTime = 3.0f;
    float underwaterTime = 0.0f;   // seconds the head has been under water without a break
    float wetness = 0.0f;
    bool flyMode = false;          // free flight; nothing sets it
    bool canUseTool = true;
    float flashIntensity = 0.0f;   // this step's tool light; 0 none
    float fallDamageCooldown = 0.0f;

    // Wading: the level of the "water/float-loop" sound, following the movement through water at once
    // and falling by the step time.
    float wadingLevel = 0.0f;

private:
    // The wall query's result, kept so that a step allocates nothing once warmed up.
    TArray<Shape*> wallShapes;
};
