// gameplay/Player.h
// The player, owned by the Game. So far it offers what the Scene calls so that the player never keeps a
// pointer to an entity that is gone; movement, tools and health come with the gameplay subsystem.
// Threads: main thread.
#pragma once
#include "core/math/TTransform.h"
#include "core/math/TVec3.h"

class Entity;

class Player
{
public:
    // Drops every reference the player holds to e, which is leaving the Scene.
    void forgetEntity(Entity* e) { (void)e; }
    // Drops every reference to the level's entities; the Scene calls it as it clears.
    void clearReferences() {}
    // Health falls by amount, never below 0.
    void damage(float amount) { health = health - amount > 0.0f ? health - amount : 0.0f; }

    TTransform transform;        // the position is at the player's feet
    TVec3 upperPoint;            // the top of the player's box, world
    TVec3 velocity;              // m/s
    float health = 1.0f;
    bool underwater = false;     // the camera is in a water body
};
