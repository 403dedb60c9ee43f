// gameplay/Vehicle.h
// A drivable vehicle: an entity of kind 8 whose bodies, wheels and lights are its children. Driving comes
// with the gameplay subsystem.
// Threads: main thread.
#pragma once
#include "game/Entity.h"

class Body;
class Input;

class Vehicle : public Entity
{
public:
    static constexpr uint8_t referenceType = EntityVehicle;

    explicit Vehicle(Entity* parent) : Entity(EntityVehicle, parent) {}
    // Leaves the Scene while the whole vehicle is there for the Scene to look at.
    ~Vehicle() override { leaveScene(); }

    // The driver's controls for one drawn frame.
    void handleInput(float dt, Input& input) { (void)dt, (void)input; }
    // Engine, steering and sounds for one fixed step.
    void update(float dt) { (void)dt; }

    Body* body = nullptr;   // the vehicle's main body
    float health = 1.0f;
};
