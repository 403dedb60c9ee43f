// game/Projectile.h
// A shot in flight, kept in the Scene's projectile list and moved every fixed step.
#pragma once
#include "core/math/TVec3.h"

struct Projectile
{
    TVec3 position;
    TVec3 velocity;          // metres per second
    float travelled = 0.0f;  // metres flown so far
    float range = 100.0f;    // dropped once travelled exceeds it
    // 0 gun bullet, 1 shotgun pellet, 2 rocket, 4 falling rocket, 5 hostile shot; 3 is not used.
    int kind = 0;
    // Shot by the level's scripts (Shoot): such shots count against the Scene's bounds on shots in flight
    // and on hits a step; the game's own tools are never held back by them.
    bool byLevel = false;
};
