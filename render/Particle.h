// render/Particle.h
// One particle of a particle system, and the block of parameters a spawn request hands over: callers
// start from the defaults, set what differs and pass it to ParticleSystem::spawn, which copies the
// fields from startColor to flags and starts the rest afresh.
// Threads: a plain value.
#pragma once
#include "core/math/TColor.h"
#include "core/math/TVec3.h"

#include <cstdint>

// One partner of a particle in the last interaction step. The index is unsigned: a system holds up to
// 65,535 particles, which a signed 16-bit index would wrap to negative numbers.
struct ParticleNeighbour
{
    uint16_t index = 0;
    float weight = 0.0f;
    TVec3 direction;  // unit, from this particle toward the partner
};

struct Particle
{
    static constexpr int maxNeighbours = 64;
    static constexpr int meshVertices = 5;  // the billboard's centre and four corners

    // --- Spawn parameters
    TColor startColor = TColor(1.0f, 1.0f, 1.0f, 1.0f);
    TColor endColor = TColor(1.0f, 1.0f, 1.0f, 1.0f);
    float emissiveStart = 0.0f, emissiveEnd = 0.0f;
    float radiusStart = 0.5f, radiusEnd = 0.5f;    // metres
    float gravityStart = 0.0f, gravityEnd = 0.0f;  // vertical acceleration, m/s² (negative pulls down)
    float dragStart = 0.0f, dragEnd = 0.0f;        // fraction of the velocity removed per step
    uint8_t flags[2] = {1, 1};                     // carried with the particle, read by nobody

    // --- State
    TVec3 position;
    TVec3 velocity;                                // m/s
    TColor color = TColor(1.0f, 1.0f, 1.0f, 1.0f);
    int32_t tile = 0;                              // atlas tile 0..15 (-1 asks spawn for tile 0)
    float emissive = 0.0f;
    float age = 0.0f;                              // seconds since spawn
    float lifetime = 0.0f;                         // seconds
    float radius = 0.0f;
    float density = 0.0f;                          // 1 + the weights of the last step's pairs
    float smoothedDensity = 0.0f;
    float gravity = 0.0f;
    TVec3 gradient;                                // sum of the weighted pair directions
    float correctionScale = 0.0f;
    float rotation = 0.0f;                         // radians about the view axis
    float spin = 0.0f;                             // radians per second
    float displaySize = 0.0f;                      // smoothed billboard half size

    uint8_t neighbourCount = 0;
    ParticleNeighbour neighbours[maxNeighbours];
    TVec3 previousVertices[meshVertices];          // last frame's billboard vertices; zero before the first
};

// The parameter block of a particle recipe: colours, radius and gravity going from start to end, the
// emission fading from emissive to 0, and drag (a fraction of the velocity per step) the whole life.
inline Particle particleRecipe(const TColor& start, const TColor& end, float emissive, float radiusStart,
                               float radiusEnd, float gravityStart, float gravityEnd, float drag)
{
    Particle p;
    p.startColor = start;
    p.endColor = end;
    p.emissiveStart = emissive;
    p.emissiveEnd = 0.0f;
    p.radiusStart = radiusStart;
    p.radiusEnd = radiusEnd;
    p.gravityStart = gravityStart;
    p.gravityEnd = gravityEnd;
    p.dragStart = p.dragEnd = drag;
    return p;
}
