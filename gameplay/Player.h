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
#include "core/math/TColor.h"
#include "core/math/TTransform.h"
#include "core/math/TVec2.h"
#include "core/math/TVec3.h"
#include "gameplay/PlayerTool.h"
#include "physics/PhysicsStepListener.h"
#include "voxel/Material.h"

#include <cstdint>

class BinaryReader;
class BinaryWriter;
class Body;
class Entity;
class Game;
class Input;
class PhysicsWorld;
class Scene;
class Shape;
class TSolver;
class Vehicle;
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

class Player final : public PhysicsStepListener
{
public:
    Player();
    // Leaves the physics step it joined, if any.
    ~Player();
    Player(const Player&) = delete;
    Player& operator=(const Player&) = delete;

    // The player enters world's step (the first of its listeners: PhysicsStepListener::PlayerGroup) with
    // addConstraints and readBack, leaving the one it was in. Whoever owns the world and the player joins
    // them (the Game as it makes both) and has the player leave before the world goes.
    void joinPhysicsStep(PhysicsWorld* world);
    void leavePhysicsStep();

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
    // Deletes the held tool's model body at once, which belongs to no level file; the model is loaded
    // anew by the next updateToolModel.
    void dropToolBody();

    // Per drawn frame with the frame time: movement keys, mouse look, buttons, tool selection, picking,
    // look smoothing and the damage of drowning.
    void handleInput(float dt, const Input& input);
    // The held tool for one fixed step, before the scene steps (ToolHeat.cpp): the grab anchor follows the
    // view, the tool light is cleared, the spray can, extinguisher and blowtorch act, and the fall-damage
    // cooldown counts down.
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
    void addStepRows(TSolver& solver) override { addConstraints(&solver); }
    void readStepResults(TSolver& solver) override { readBack(&solver); }

    // The point explosions and projectiles measure the player from: the eye, which follows crouching and
    // death.
    TVec3 upperPoint() const { return pose.eye.position; }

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

    // ---- Tool actions (ToolActions.cpp, ToolModel.cpp, ToolGrab.cpp, ToolPlank.cpp, ToolHeat.cpp) ----
    // The primary action of the current tool on a click: the sledgehammer's swing, a shot, a thrown pipe
    // bomb or a bomb stuck onto the picked shape. Nothing during the cooldown or without ammunition.
    void fireTool();
    // The current tool's "game.tool." + id + ".ammo"; useAmmo lowers it by one, never below 0.
    int getAmmo() const;
    void useAmmo();
    // Per drawn frame after the camera update: cooldown, the held model (loaded on a tool change, lowered,
    // kicked, swayed, kept out of walls) and the sledgehammer's swing with its hit.
    void updateToolModel(float dt);
    // Per drawn frame: grab with the secondary button, arm with the primary, release or throw.
    void updateGrab(const Input& input, float dt);
    // Per fixed step: the grab anchor follows the view.
    void stepGrabAnchor(float dt);
    // The six rows that tie the held point to the anchor, after the controller's wall rows.
    void addHoldRows(TSolver* solver, float dt);
    // Per drawn frame: the plank's placement from press to release.
    void updatePlank(const Input& input);
    // Ends a placement in progress and gives its plank back.
    void cancelPlank();
    // Heat around the voxel of s at worldPoint (27 cells weighted by distance); nothing without voxels.
    void addHeat(Shape* s, const TVec3& worldPoint, float amount);
    // Per drawn frame: heat fades, and voxels hot enough burn, melt or catch fire.
    void updateHeat(float dt);

    // The player's state, by concept.
    PlayerPose pose;
    PlayerLook look;
    PlayerControls controls;
    PlayerStance stance;
    PlayerGround ground;
    PlayerGrab grab;
    PlayerPick pick;
    PlayerPlank plank;
    PlayerWater water;
    PlayerVitals vitals;
    PlayerToolState tool;

private:
    PhysicsWorld* mStepWorld = nullptr;  // the world whose step the player is in
    // Free flight for one frame of dt seconds: the feet move along the eye's own axes (up and down too) by
    // the smoothed movement keys, at 30 m/s, or 8 m/s when slow (Shift held); the horizontal velocity
    // stops. The controller adds nothing while flyMode is set.
    void fly(float dt, bool slow);

    // The sledgehammer's swing for one frame: advances the phase and resolves the hit as it passes 0.47.
    void updateSledgeSwing(float dt);
    // The continuous tools of one fixed step.
    void updateSprayCan();
    void updateExtinguisher();
    void updateBlowtorch(float dt);
    void throwPipeBomb();
    void placeBomb();

    // The steps of update, in its order.
    void blendStance();
    void regenerate(float dt);
    void slowWhenHurtOrCarrying();
    // Returns how much the player wades, 0 .. 1.
    float wadeThroughWater(const Game* game);
    void playWading(const Game* game, float wading, float dt);
    void slowDiagonalWalking();
    void fitHeadUnderCeiling(const Scene* scene);
    void sitInDriversSeat(const Vehicle& vehicle);
    void followFeetWithEye();
    // Sets eyeBase and returns the eye's rotation with every head effect, not yet normalised.
    TQuat headRotation(float dt);
    void updateWaterTimers(const Game* game, const Scene* scene, float dt);
    void playFootsteps(const Game* game, float dt);

    // The character controller's steps (PlayerController.cpp), in the order addConstraints takes them; the
    // view axes, the query filter and the ground body's solver index pass from one to the next in step.
    struct ControllerStep;
    void settleFeetOnGround();
    void findViewAxes(ControllerStep& step) const;
    void steerInAir(const ControllerStep& step);
    void probeGround(ControllerStep& step);
    void probeWater(const ControllerStep& step);
    void joinGroundToStep(ControllerStep& step) const;
    void addSupportRow(const ControllerStep& step);
    void addSwimRows(const ControllerStep& step);
    void addJumpRow(const ControllerStep& step, float stanceVolume);
    void addWalkRows(const ControllerStep& step);
    void land(const ControllerStep& step, float fallSpeed);
    void addWallRows(const ControllerStep& step);

    // The wall query's result, kept so that a step allocates nothing once warmed up.
    TArray<Shape*> wallShapes;
};
