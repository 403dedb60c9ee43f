// render/Particle.h
// One particle of a particle system, and the block of parameters a spawn request hands over: callers
// start from the defaults, set what differs and pass it to ParticleSystem::spawn. So far it holds the
// fields spawn requests set; the simulation's own fields come with the renderer.
// Threads: a plain value.
#pragma once
#include "core/math/TColor.h"
#include "core/math/TVec3.h"

#include <cstdint>

struct Particle
{
    TColor startColor;   // colour at birth
    TColor endColor;     // colour at the end of life
    float emissiveStart = 0.0f, emissiveEnd = 0.0f;
    float radiusStart = 0.0f, radiusEnd = 0.0f;    // metres
    float gravityStart = 0.0f, gravityEnd = 0.0f;  // vertical acceleration, m/s² (negative pulls down)
    float dragStart = 0.0f, dragEnd = 0.0f;        // fraction of the velocity removed per step
    uint8_t flags[2] = {0, 0};                     // carried with the particle, read by nobody
    TVec3 position;
    TVec3 velocity;                                // m/s
    int32_t tile = 0;                              // atlas tile 0..15, or -1 for a random one
    float lifetime = 0.0f;                         // seconds
};
