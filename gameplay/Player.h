// gameplay/Player.h
// The one person the user plays, owned by the Game: feet pose and velocity, the look angles and the eye
// the camera follows, stance, health, the tool in the hand, and what is picked under the crosshair. The
// player is no Scene entity: in each physics step it enters the solver as a body of its own (25 kg, no
// rotation) with the rows of its character controller (PlayerController.cpp), and reads itself back.
// It holds plain pointers to Scene entities and owns none: the Scene calls forgetEntity,
// forgetToolEntity and clearReferences before any of them goes.
// The player acts in the world it joined (the Scene, whose queries, effects and the Game's services it
// reaches); without one it reaches nothing outside itself.
// Order: per drawn frame handleInput, then Scene::update; per fixed step updateTools, the physics step
// (addConstraints, solve, readBack), then update.
// Threads: main thread.
#pragma once
#include "core/containers/TArray.h"
#include "core/math/TTransform.h"
#include "core/math/TVec3.h"
#include "gameplay/PlayerState.h"
#include "physics/PhysicsStepListener.h"

#include <cstdint>

class BinaryReader;
class BinaryWriter;
class Entity;
class GameplayWorld;
class Input;
class PhysicsWorld;
class Shape;
class FieldStream;
class TSolver;
class Vehicle;

class Player final : public PhysicsStepListener
{
public:
    Player();
    // Leaves the world it joined, if any.
    ~Player();
    Player(const Player&) = delete;
    Player& operator=(const Player&) = delete;

    // The player acts in world from now on, and enters the step of its physics world (the first of its
    // listeners: PhysicsStepListener::PlayerGroup) with addConstraints and readBack, leaving the world it
    // was in. Whoever owns the world and the player joins them (the Game as it makes both) and has the
    // player leave before the world goes.
    void joinWorld(GameplayWorld* world);
    void leaveWorld();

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
    void addConstraints(TSolver& solver) { addConstraints(&solver); }
    void readBack(TSolver& solver) { readBack(&solver); }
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
    // The block's fields, in file order, for both directions and for KeptState.
    void visitFields(FieldStream& stream);

    // Tools (Registry backed). The id and display name of tool 0..10.
    static TString getToolId(int tool);
    static TString getToolName(int tool);
    static void getToolId(TString& out, int tool) { out = getToolId(tool); }
    static void getToolName(TString& out, int tool) { out = getToolName(tool); }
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
    GameplayWorld* mWorld = nullptr;     // the world the player acts in
    PhysicsWorld* mStepWorld = nullptr;  // its physics world, whose step the player is in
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
    float wadeThroughWater();
    void playWading(float wading, float dt);
    void slowDiagonalWalking();
    void fitHeadUnderCeiling();
    void sitInDriversSeat(const Vehicle& vehicle);
    void followFeetWithEye();
    // Sets eyeBase and returns the eye's rotation with every head effect, not yet normalised.
    TQuat headRotation(float dt);
    void updateWaterTimers(float dt);
    void playFootsteps(float dt);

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
