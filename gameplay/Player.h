// gameplay/Player.h
// The player, owned by the Game. So far it offers what the Scene calls so that the player never keeps a
// pointer to an entity that is gone, and the state a scene file stores; movement, tools and health come
// with the gameplay subsystem.
// Threads: main thread.
#pragma once
#include "core/math/TTransform.h"
#include "core/math/TVec2.h"
#include "core/math/TVec3.h"

class BinaryReader;
class BinaryWriter;
class Body;
class Entity;
class Shape;
class TSolver;

class Player
{
public:
    // Drops every reference the player holds to e, which is leaving the Scene.
    void forgetEntity(Entity* e) { (void)e; }
    // Drops every reference to the level's entities; the Scene calls it as it clears.
    void clearReferences() {}
    // Prepares the player for a level start: respawned, nothing held, the first tool selected.
    void reset() {}
    // Deletes the held tool's model body, which belongs to no level file.
    void dropToolBody() {}
    // Health falls by amount, never below 0.
    void damage(float amount) { health = health - amount > 0.0f ? health - amount : 0.0f; }
    // The held tool for one fixed step, before the scene steps; the player for one fixed step, after.
    void updateTools(float dt) { (void)dt; }
    void update(float dt) { (void)dt; }

    // pitch and smoothedPitch become pitch, yaw and smoothedYaw yaw (radians).
    void setLookAngles(float newPitch, float newYaw)
    {
        pitch = smoothedPitch = newPitch;
        yaw = smoothedYaw = newYaw;
    }

    // Adds the player's rows of this physics step on thread row 0, before the solve.
    void addConstraints(TSolver* solver) { (void)solver; }
    // Reads the player's bodies back after the solve.
    void readBack(TSolver* solver) { (void)solver; }

    // The player block of a scene file's header: transform, pitch, yaw, velocity, health, fall-damage
    // cooldown, time under water. read mirrors write; a short read shows in the reader's error flag.
    void write(BinaryWriter& writer) const;
    void read(BinaryReader& reader);

    TTransform transform;          // feet position and body rotation
    float pitch = 0.0f;
    float yaw = 0.0f;
    float smoothedPitch = 0.0f, smoothedYaw = 0.0f;  // after mouse smoothing
    TVec3 velocity;                // m/s
    float health = 1.0f;           // 0 dead .. 1 full
    float fallDamageCooldown = 0.0f;
    float underwaterTime = 0.0f;
    TVec3 upperPoint;              // the top of the player's box, world
    float bodyHighHeight = 1.2f;   // height of the upper wall probe above the feet
    bool underwater = false;       // the camera is in a water body
    Shape* pickShape = nullptr;    // the shape under the crosshair
    Body* grabbedBody = nullptr;   // the body held by the grab
    Shape* interactShape = nullptr;    // the shape the use key would act on
    bool interactTagOnBody = false;    // its "interact" tag is on its body rather than on the shape
    bool throwing = false;
    bool canGrab = false;
    bool canUseTool = false;
    TVec2 moveInput{0.0f, 0.0f};   // this frame's movement input: forward and right
    TVec2 lookInput{0.0f, 0.0f};   // this frame's look input: yaw and pitch
};
