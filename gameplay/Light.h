// gameplay/Light.h
// A light of the level, or the player's flashlight: an entity of kind 3. Its colour, cone and behaviour
// come with the gameplay subsystem.
// Threads: main thread.
#pragma once
#include "game/Entity.h"

class Light : public Entity
{
public:
    static constexpr uint8_t referenceType = EntityLight;

    explicit Light(Entity* parent) : Entity(EntityLight, parent) {}
    // Leaves the Scene while the whole light is there for the Scene to look at.
    ~Light() override { leaveScene(); }
};
