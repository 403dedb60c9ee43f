// gameplay/Vehicle.h
// A drivable vehicle: an entity of kind 8 whose bodies, wheels and lights are its children. Driving comes
// with the gameplay subsystem.
// Threads: main thread.
#pragma once
#include "core/math/TTransform.h"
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

    // Adds the drive rows of this physics step on thread row 0, before the solve.
    void addDriveConstraints(TSolver* solver) { (void)solver; }
    // Updates the wheels from the solved step.
    void updateWheels(TSolver* solver) { (void)solver; }
    // The driver's controls for one drawn frame.
    void handleInput(float dt, Input& input) { (void)dt, (void)input; }
    // Engine, steering and sounds for one fixed step.
    void update(float dt) { (void)dt; }

    Body* body = nullptr;   // the vehicle's main body
    TTransform transform;   // the vehicle's pose in the world
    TVec3 driverPoint;      // the local position of its location tagged "player"
    float size = 0.0f;      // the diagonal of the vehicle's bounds, metres
    float health = 1.0f;
};
