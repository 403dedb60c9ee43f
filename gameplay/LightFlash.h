// gameplay/LightFlash.h
// A transient light (a muzzle flash) kept in the Scene's list until it has faded over its duration.
#pragma once
#include "core/math/TVec3.h"
#include "core/math/TVec4.h"

struct LightFlash
{
    float age = 0.0f;
    float duration = 0.0f;  // seconds
    TVec3 position;
    float range = 0.0f;
    float size = 0.2f;
    TVec4 color;            // linear light colour; may exceed 1
    float fog = 0.0f;       // fog amount
};
