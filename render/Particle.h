// render/Particle.h
// The spawn parameters of one particle: colours and the start and end values it blends between over its
// life. The live particle's own state comes with the particle systems.
#pragma once
#include "core/math/TColor.h"

#include <cstdint>

struct Particle
{
    TColor startColor;
    TColor endColor;
    float startEmissive = 0.0f;
    float endEmissive = 0.0f;
    float startRadius = 0.0f;
    float endRadius = 0.0f;
    float startGravity = 0.0f;
    float endGravity = 0.0f;
    float damping = 0.0f;          // of the velocity
    float spinDamping = 0.0f;      // of the spin
    uint8_t flags[2] = {0, 0};     // the particle's two behaviour switch bytes
};
