// gameplay/Vehicle.h
// A drivable vehicle: an entity of kind 8 whose bodies, wheels and lights are its children. Driving comes
// with the gameplay subsystem.
// Threads: main thread.
#pragma once
#include "core/math/TTransform.h"
#include "game/Entity.h"

class Body;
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
    // The player leaves.
    void exit() { driven = false; }

    Body* body = nullptr;  // the chassis
    TTransform transform;  // the vehicle's frame in the world
    TVec3 driverPoint;     // vehicle frame: the driver's eye
    TVec3 exitPoint;       // vehicle frame: where leaving looks for room; zero when the level gives none
    bool driven = false;   // the player sits in it
};
