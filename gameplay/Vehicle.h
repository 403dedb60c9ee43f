// gameplay/Vehicle.h
// A drivable vehicle: an entity of kind 8 whose bodies, wheels and lights are its children. So far it
// holds the settings the level builder sets and the scene file stores; driving comes with the gameplay
// subsystem.
// Threads: main thread.
#pragma once
#include "core/math/TTransform.h"
#include "core/text/TString.h"
#include "game/Entity.h"

class Body;
class Input;
class TSolver;

class Vehicle : public Entity
{
public:
    static constexpr uint8_t referenceType = EntityVehicle;

    explicit Vehicle(Entity* parent) : Entity(EntityVehicle, parent) {}
    // Leaves the Scene while the whole vehicle is there for the Scene to look at.
    ~Vehicle() override { leaveScene(); }

    // The scene-file payload: flags byte and the settings below in order.
    void writeState(BinaryWriter& writer) override;
    void readState(BinaryReader& reader) override;

    // Adds the drive rows of this physics step on thread row 0, before the solve.
    void addDriveConstraints(TSolver* solver) { (void)solver; }
    // Updates the wheels from the solved step.
    void updateWheels(TSolver* solver) { (void)solver; }
    // The driver's controls for one drawn frame.
    void handleInput(float dt, Input& input) { (void)dt, (void)input; }
    // Engine, steering and sounds for one fixed step.
    void update(float dt) { (void)dt; }
    // After a level is built: finds the vehicle's body, wheels and seats.
    void setup() {}
    // The player takes the driver's seat.
    void enter() {}
    // The voxels of the vehicle's bodies, the reference its damage is measured against.
    int countVoxels() const { return 0; }
    // The player leaves.
    void exit() { driven = false; }

    Body* body = nullptr;   // the vehicle's main body
    TVec3 driverPoint;      // the local position of its location tagged "player"
    TVec3 exitPoint;        // vehicle frame: where leaving looks for room; zero when the level gives none
    float size = 0.0f;      // the diagonal of the vehicle's bounds, metres
    float health = 1.0f;
    int referenceVoxelCount = 0;  // countVoxels as the level started

    TTransform transform;   // the vehicle's pose in the world
    float spring = 0.0f;
    float damping = 0.0f;
    float topSpeed = 0.0f;  // m/s
    bool driven = false;    // the player starts in it
    float acceleration = 0.0f;
    float strength = 0.0f;
    float antispin = 0.0f;
    float antiroll = 0.0f;
    float difflock = 0.0f;
    float steerAssist = 0.0f;
    float friction = 0.0f;
    TString soundPreset;    // name of a built-in engine sound set
    float soundPitch = 1.0f;
};
