// gameplay/Trigger.h
// A trigger volume: an entity of kind 11 (sphere, box or polygon) that scripts test, with an optional
// sound heard inside it. Its shape and sound come with the gameplay subsystem.
// Threads: main thread.
#pragma once
#include "game/Entity.h"

class Trigger : public Entity
{
public:
    static constexpr uint8_t referenceType = EntityTrigger;

    explicit Trigger(Entity* parent) : Entity(EntityTrigger, parent) {}
    ~Trigger() override { leaveScene(); }

    // The trigger's sound for this frame, by how far inside the player is.
    void updateSound() {}
};
