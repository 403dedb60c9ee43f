// gameplay/Vehicle.h
// A drivable vehicle: an entity of kind 8 that turns a group of the level's bodies into a car, a truck, a
// boat or a work machine. Its first direct Body child is the chassis, its Wheel descendants roll, its
// Location descendants name points by tag (consumed by setup), its Light descendants follow the engine.
// Set-up, entering, leaving and the payload live in Vehicle.cpp; the rows of the physics step in
// VehicleWheels.cpp; the driver's keys, gears, health, sounds and smoke in VehicleControl.cpp; the arms,
// fork lifts and crane hook of work machines in MachineControl.cpp.
// A vehicle whose chassis is missing (a level without a Body child, or a scene-file handle that did not
// resolve) is inert: nothing of the physics step, the controls or the machines acts on it.
// The data is private: the level builder gives the settings through configure, the game, the camera, the
// scripts and the water read the pose, the chassis, the seat and the health through the calls below, and
// vehicle tests read the driving state through the one friend, VehicleTestAccess (tests/support).
// Threads: main thread; the physics rows run inside the physics step on the main thread.
#pragma once
#include "core/containers/TArray.h"
#include "core/containers/THashMap.h"
#include "core/math/TTransform.h"
#include "core/text/TString.h"
#include "entity/Entity.h"
#include "physics/PhysicsStepListener.h"

#include <cstdint>

class Body;
class GameplayWorld;
class Input;
class ParticleSystem;
class PhysicsWorld;
class SoundManager;
class TSolver;
class Wheel;
struct VehicleSoundSet;

// A point whose voxels count for the damage smoke.
struct VehicleVital
{
    Body* body = nullptr;  // the chassis at set-up
    TVec3 point;           // in that body's frame
    float radius = 0.5f;
    int32_t voxelCount = 0;  // solid voxels within the radius at set-up

    // The solid voxels of the chassis's voxel shapes within radius of point now.
    int countVoxels() const;
};

// The grip of a tyre against its slip x: rising from 0 to 1 over rise, 1 over plateau, falling to tail over
// fall, then tail.
float tyreGripCurve(float x, float rise, float plateau, float fall, float tail);

// What a level's vehicle element sets (the level builder reads it from the element's attributes); a
// vehicle's own values where the element gives none.
struct VehicleSettings
{
    float spring = 1.0f;        // suspension stiffness; for boats also the buoyancy factor
    float damping = 1.0f;
    float topSpeed = 20.0f;     // m/s
    bool driven = false;        // the player starts in it
    float acceleration = 1.0f;
    float strength = 1.0f;
    float antispin = 0.0f;      // 0..1
    float antiroll = 0.0f;      // 0..1
    float difflock = 0.0f;      // 0 open differential .. 1 equal share
    float steerAssist = 0.0f;
    float friction = 1.3f;
    TString soundPreset;        // name of the engine sound set ("vehicle/<name>-idle" ...)
    float soundPitch = 1.0f;
};

class Vehicle : public Entity, public PhysicsStepListener
{
public:
    static constexpr uint8_t referenceType = EntityVehicle;
    // Most wheels, bodies, exhausts or vitals a scene file may give one vehicle.
    static constexpr int32_t maxFileCount = 4096;
    // Gears.
    static constexpr int32_t GearIdle = 0, GearForward = 1, GearReverse = 2, GearBraking = 3;

    // A root of world's level, or a child of parent (an entity of that level); the vehicle reaches the
    // level and the game through world for its whole life. Joins the level's physics step as a listener
    // of its vehicle group as it enters the scene (so the vehicles' rows follow the scene's vehicle list),
    // and leaves it as it leaves.
    explicit Vehicle(GameplayWorld& world, Entity* parent = nullptr);
    // Leaves the Scene while the whole vehicle is there for the Scene to look at.
    ~Vehicle() override;

    // The scene-file payload: the flags byte, then the fields visitState lists. Outside data: a count
    // below 0 or above maxFileCount fails the read (the reader's error flag); a handle naming another kind
    // of entity resolves to null; an engine sound name that is not a plain word becomes "medium".
    void visitState(StateStream& stream) override;
    void readState(BinaryReader& reader) override;

    // What a level's vehicle element gives (see VehicleSettings), and the vehicle's pose in the world
    // with those settings, as the level builder sets them before setup.
    VehicleSettings settings() const { return mSettings; }
    void configure(const TTransform& pose, const VehicleSettings& settings);
    // After a level is built from XML: the sounds, bodies, wheels (with Wheel::setup), the chassis frame,
    // the points of the Location children by tag (then every Location below is deleted), the limits, and
    // the vehicle left parked. Without a Body child the vehicle stays inert.
    void setup();
    // The player takes the driver's seat: lamps on, the ignition heard, gear 0, the ignition timer at 1.
    void enter();
    // The player leaves: the turn-off heard (while alive), inputs cleared, the park brake applied, lamps off.
    void exit();
    // Once the loaded level has settled: the solid voxels of the chassis now are what health counts from.
    void takeReferenceVoxelCount();
    // A boat is a vehicle without wheels: none below it, or every one left out at set-up or gone since.
    // The physics step, the controls and the water all ask this.
    bool isBoat() const { return mWheels.count() == 0; }
    // e (a part below the vehicle) is leaving the Scene: drops it from wheels, bodies, body and vitals.
    void forgetEntity(Entity* e);

    // The physics step (VehicleWheels.cpp): the rows before the solve, the wheels after it.
    void addDriveConstraints(TSolver& solver) { addDriveConstraints(&solver); }
    void updateWheels(TSolver& solver) { updateWheels(&solver); }
    void addStepRows(TSolver& solver) override { addDriveConstraints(&solver); }
    void readStepResults(TSolver& solver) override { updateWheels(&solver); }

    // The driver's controls for one drawn frame, and engine, steering, sounds and smoke for one fixed step
    // (VehicleControl.cpp).
    void handleInput(float dt, Input& input);
    void update(float dt);
    // The gear after a frame of a wheeled vehicle with the throttle keys (-1, 0, +1) at forwardSpeed (m/s).
    static int32_t nextGear(float throttle, int32_t gear, float forwardSpeed);

    // ---- What the game, the camera, the scripts and the water read ----
    // The chassis: the first direct Body child; null leaves the vehicle inert.
    Body* body() const { return mBody; }
    // The direct Body children, the chassis first; an entry is null once its body has left the Scene.
    const TArray<Body*, 2>& bodies() const { return mBodies; }
    // Every Wheel below, in pre-order.
    const TArray<Wheel*, 8>& wheels() const { return mWheels; }
    // The vehicle's pose in the world; after each physics step the chassis pose times the inverse of the
    // chassis pose in the vehicle frame.
    const TTransform& transform() const { return mTransform; }
    // Vehicle frame: the driver's eye, from the location tagged "player".
    const TVec3& driverPoint() const { return mDriverPoint; }
    // Vehicle frame: where leaving looks for room first; zero when the level gives none.
    const TVec3& exitPoint() const { return mExitPoint; }
    // The diagonal of the vehicle's bounds at set-up, metres.
    float size() const { return mSize; }
    // 0..1, from the remaining chassis voxels; it only falls.
    float health() const { return mHealth; }
    // The player sits in it.
    bool driven() const { return mSettings.driven; }
    // Suspension stiffness; for boats also the buoyancy factor.
    float spring() const { return mSettings.spring; }
    // Radians, smoothed: each wheel turns by its steer factor times this.
    float steering() const { return mSteering; }

private:
    // Vehicle tests read the driving state and hold a few values still through it (tests/support).
    friend struct VehicleTestAccess;
    // The runs of settings the scene file stores together (Vehicle.cpp).
    struct StoredRuns;

    GameplayWorld& mGameplay;            // the level and the game, for the vehicle's life
    PhysicsWorld* mStepWorld = nullptr;  // the world this vehicle listens to, left in the destructor

    // Set-up and scene-file state.
    Body* mBody = nullptr;
    TVec3 mDriverPoint;
    TVec3 mExitPoint;
    float mSize = 0.0f;
    float mHealth = 1.0f;
    int mReferenceVoxelCount = 0;    // countVoxels as the level started

    // The pose and the level's settings; settings.driven also tells that the player sits in it.
    TTransform mTransform;
    VehicleSettings mSettings;

    TTransform mBodyLocal;           // the chassis pose in the vehicle frame
    TArray<Wheel*, 8> mWheels;
    int32_t mGear = GearIdle;
    float mReverseTopSpeed = 10.0f;  // m/s
    float mMaxSteerAngle = 1.0f;     // radians
    float mSteerAssistRate = 1.5f;   // rad/s of yaw the steering help aims for
    TVec3 mCameraPoint = TVec3(0.0f, 1.5f, 0.0f);
    TVec3 mPropellerPoint;           // vehicle frame: where a boat pushes
    TArray<Body*, 2> mBodies;
    TArray<TTransform, 2> mExhausts; // vehicle frame; +Z blows
    TArray<VehicleVital, 2> mVitals;
    bool mParkBrake = true;          // leaving leaves the brake on
    float mBrake = 0.0f;

    // Driving state, not saved.
    float mThrottleInput = 0.0f;     // -1, 0 or +1
    float mSteerInput = 0.0f;        // -1, 0 or +1; positive = left
    float mHandbrake = 0.0f;
    float mLeftButton = 0.0f, mRightButton = 0.0f;
    bool mHandbrakePressed = false;
    float mIgnitionTimer = 0.0f;     // 1 on entering, down to 0 at 1.2 per second
    float mSteering = 0.0f;
    float mDrive = 0.0f;             // -1..1, smoothed throttle
    float mRevs = 0.0f;
    float mSmokeLevel = 0.0f;
    float mDriverSubmergedTime = 0.0f;
    int32_t mLastShiftGear = GearIdle;  // the gear of the last gear-shift sound
    float mGearShiftTimer = 0.0f;    // seconds the throttle still pauses after that sound
    float mArmInput = 0.0f;          // work machines: the arm command, -1..1, slewed while driven
    float mLiftInput = 0.0f;         // the fork lift command, -1..1
    THashMap<uint32_t, float> mHeldJointPositions;  // by joint handle: hold angle or position of machine joints
    VehicleSoundSet* mSounds = nullptr;  // owned by the SoundManager

    // The solid voxels of the chassis's voxel shapes.
    int countVoxels() const;
    // Any body of bodies is awake.
    bool isAwake() const;
    // The physics step's two halves (VehicleWheels.cpp), and one wheel's rows.
    void addDriveConstraints(TSolver* solver);
    void stepWheel(Wheel& wheel, TSolver& solver);
    void updateWheels(TSolver* solver);
    // Brake and reverse lamps from the gear and the handbrake.
    void updateLights();
    // -z of the chassis velocity in the vehicle frame; 0 without a chassis.
    float forwardSpeed() const;
    // The work machines (MachineControl.cpp): arms and lifts for one fixed step, the crane's hook on a
    // handbrake press.
    void updateMachines(float dt);
    void useCraneHook();
    // The steps of handleInput (VehicleControl.cpp), in its order. readDriverKeys returns true when the
    // driver got out; applyBrakes takes the gear and handbrake the frame started with.
    void keepHealth(SoundManager* sound, bool boat);
    void wakeWhenGroundMoves();
    bool readDriverKeys(Input& input);
    void shiftGear(SoundManager* sound, bool boat, float fwd, float dt);
    void applyBrakes(int32_t previousGear, float previousHandbrake);
    void lightDimmedLamps();
    // The steps of update (VehicleControl.cpp), in its order; fwd is forwardSpeed.
    void glowIgnition(SoundManager* sound, float dt);
    void steerTowardInput(float fwd);
    void followThrottle();
    void playEngine(SoundManager* sound);
    void blowExhaust(ParticleSystem* smoke, float fwd);
    void smokeFromDamage(ParticleSystem* smoke, float levelTime);
    void putOutSinkingDriver(const TVec3& driverFeet, float dt);
    // The steps of setup (Vehicle.cpp), in its order.
    bool collectBodies();
    void collectWheels();
    void takeLocations();
    void measureSize();
    // Emissive channel of every voxel shape below the vehicle.
    void setEmissiveChannel(int channel, uint8_t value);
};
