// gameplay/Light.h
// A light of the level, or the player's flashlight: an entity of kind 3. Its colour, cone and behaviour
// come with the gameplay subsystem.
// Threads: main thread.
#pragma once
#include "core/math/TVec3.h"
#include "game/Entity.h"

#include <cstdint>

class Light : public Entity
{
public:
    static constexpr uint8_t referenceType = EntityLight;

    explicit Light(Entity* parent) : Entity(EntityLight, parent) {}
    // Leaves the Scene while the whole light is there for the Scene to look at.
    ~Light() override { leaveScene(); }

    TVec3 attachPosition;     // body-local centre of the emissive voxel the light is attached to
    uint8_t attachIndex = 0;  // palette index of that voxel; 0 means no voxel attachment
};
