// gameplay/Player.h
// The player, owned by the Game. So far it offers what the Scene calls so that the player never keeps a
// pointer to an entity that is gone; movement, tools and health come with the gameplay subsystem.
// Threads: main thread.
#pragma once
#include "core/math/TTransform.h"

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

    // pitch and smoothedPitch become pitch, yaw and smoothedYaw yaw (radians).
    void setLookAngles(float newPitch, float newYaw)
    {
        pitch = smoothedPitch = newPitch;
        yaw = smoothedYaw = newYaw;
    }

    TTransform transform;          // feet position and body rotation
    TVec3 velocity;                // m/s
    float pitch = 0.0f, yaw = 0.0f;                  // look angles, radians
    float smoothedPitch = 0.0f, smoothedYaw = 0.0f;  // after mouse smoothing
    float fallDamageCooldown = 0.0f;                 // seconds before another landing can hurt
    float bodyHighHeight = 1.2f;   // height of the upper wall probe above the feet
    float health = 1.0f;           // 0 dead .. 1 full
    // Adds the player's rows of this physics step on thread row 0, before the solve.
    void addConstraints(TSolver* solver) { (void)solver; }
    // Reads the player's bodies back after the solve.
    void readBack(TSolver* solver) { (void)solver; }
};
