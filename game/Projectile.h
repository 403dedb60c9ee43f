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
};
