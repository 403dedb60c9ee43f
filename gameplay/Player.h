// gameplay/Player.h
// The player, owned by the Game. So far it offers what the Scene calls so that the player never keeps a
// pointer to an entity that is gone; movement, tools and health come with the gameplay subsystem.
// Threads: main thread.
#pragma once
#include "core/math/TTransform.h"
#include "core/math/TVec3.h"

class Entity;
class TSolver;

class Player
{
public:
    // Drops every reference the player holds to e, which is leaving the Scene.
    void forgetEntity(Entity* e) { (void)e; }
    // Drops every reference to the level's entities; the Scene calls it as it clears.
    void clearReferences() {}
    // Health falls by amount, never below 0.
    void damage(float amount) { health = health - amount > 0.0f ? health - amount : 0.0f; }
    // The held tool for one fixed step, before the scene steps; the player for one fixed step, after.
    void updateTools(float dt) { (void)dt; }
    void update(float dt) { (void)dt; }

    TTransform transform;          // feet position and body rotation
    TVec3 upperPoint;              // the top of the player's box, world
    TVec3 velocity;                // m/s
    float bodyHighHeight = 1.2f;   // height of the upper wall probe above the feet
    float health = 1.0f;           // 0 dead .. 1 full
    bool underwater = false;       // the camera is in a water body
    // Adds the player's rows of this physics step on thread row 0, before the solve.
    void addConstraints(TSolver* solver) { (void)solver; }
    // Reads the player's bodies back after the solve.
    void readBack(TSolver* solver) { (void)solver; }
};
