// gameplay/Wheel.h
// A wheel of a vehicle: an entity of kind 9 below the vehicle's body, whose voxel shape rolls. Set-up gives
// it a body of its own (its child) that never collides and is not simulated: the vehicle carries it on
// suspension rows between the ground and the body it hangs on, and places it after every physics step.
// Threads: main thread.
#pragma once
#include "core/math/TTransform.h"
#include "core/math/TVec2.h"
#include "entity/Entity.h"

#include <cstdint>

class Body;
class Shape;
class TSolver;
class Vehicle;

class Wheel : public Entity
{
public:
    static constexpr uint8_t referenceType = EntityWheel;

    explicit Wheel(EntityPlace place) : Entity(EntityWheel, place) {}
    ~Wheel() override { leaveScene(); }

    // The scene-file payload: flags byte; vehicle, body, wheelBody, shape (handles); rest, spare
    // (transforms); steer, drive, travel; radius, width, spin, sideOffset, restDepth. Outside data: a
    // handle naming another kind resolves to null, and a radius that is not a finite number above 0 leaves
    // the wheel out of every row (usable() is false).
    void visitState(StateStream& stream) override;
    void readState(BinaryReader& reader) override;

    // Part of Vehicle::setup: finds the vehicle, the body and the voxel shape (the wheel's first Shape
    // child with a voxel volume), makes the wheel body and moves the shape onto it, and measures radius,
    // width, sideOffset and restDepth. False, with nothing changed, without a body or a voxel shape.
    bool setup();
    // The wheel's world pose this step without rolling: body pose × (rest position raised along the body's
    // Y by the suspension, rest rotation turned about Y by steer × the vehicle's steering).
    void currentTransform(TTransform& out) const;
    // After the solve: the impulses of this step's rows, then every row id back to -1.
    void readImpulses(TSolver& solver);
    // The row ids of this step, all -1.
    void clearRows() { hubRow = springRow = damperRow = bumpRow = driveRow = -1; }
    // A body to hang on and a finite radius above 0: only such a wheel adds rows.
    bool usable() const;

    Vehicle* vehicle = nullptr;
    Body* body = nullptr;        // the body the wheel hangs on
    Body* wheelBody = nullptr;   // the wheel's own body, its child
    Shape* shape = nullptr;      // the rolling voxel shape, on wheelBody after set-up
    TTransform transform;        // the rest pose: the world pose at load, in the frame of body after set-up
    TTransform spare;            // kept in the scene file
    float steer = 0.0f;          // steering factor: 0 fixed, 1 full, negative the other way
    float drive = 0.0f;          // share of engine power
    TVec2 travel{0.0f, 0.0f};    // suspension travel (min, max) along the body's Y from the rest position
    float radius = 0.0f;         // half the largest extent of the voxel volume
    float width = 0.0f;          // its smallest extent
    float sideOffset = 0.0f;     // the tyre contact moved to the outer edge: -width left, +width right
    float compression = 0.0f;    // 0 at travel min, 1 at travel max
    float spinAngle = 0.0f;      // radians, within -2π..2π
    bool onGround = false;
    Shape* groundShape = nullptr;
    float spin = 0.0f;           // rad/s
    float targetSpin = 0.0f;
    int32_t hubRow = -1, springRow = -1, damperRow = -1, bumpRow = -1, driveRow = -1;
    float driveImpulse = 0.0f;
    float normalImpulse = 0.0f;  // hub, spring, damper and bump impulses of the last solve
    float groundSpin = 0.0f;     // spin of pure rolling on the ground
    float restDepth = 0.0f;      // depth of the centre below the body origin at set-up
    float driveImpulseMin = 0.0f, driveImpulseMax = 0.0f;
    float gripLong = 0.0f, gripLat = 0.0f;
    float dustTimer = 0.0f;      // tyre smoke, 0..1
};
