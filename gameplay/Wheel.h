// gameplay/Wheel.h
// A wheel of a vehicle: an entity of kind 9 under the vehicle's body, with its shapes as children. So
// far it holds the settings the level builder sets and the scene file stores; its suspension comes with
// the gameplay subsystem.
// Threads: main thread.
#pragma once
#include "core/math/TTransform.h"
#include "core/math/TVec2.h"
#include "game/Entity.h"

class Wheel : public Entity
{
public:
    static constexpr uint8_t referenceType = EntityWheel;

    explicit Wheel(Entity* parent) : Entity(EntityWheel, parent) {}
    ~Wheel() override { leaveScene(); }

    // The scene-file payload: flags byte, transform, steer, drive, travel.
    void writeState(BinaryWriter& writer) override;
    void readState(BinaryReader& reader) override;

    TTransform transform;
    float steer = 0.0f;
    float drive = 0.0f;
    TVec2 travel;  // suspension travel up and down, metres
};
