// render/ParticleSystem.h
// One of the Scene's eight particle systems with its behaviour switches. So far it holds the switches the
// Scene sets and the particles spawned; simulation and the billboard mesh come with the renderer.
// Threads: main thread.
#pragma once
#include "core/containers/TArray.h"
#include "core/geometry/TAabb.h"
#include "render/Particle.h"

#include <cstdint>

class ParticleSystem
{
public:
    // Removes every particle.
    void clear() { particles.clear(); }
    // Adds a particle with the request's parameters.
    void spawn(const Particle& request) { particles.append(request); }
    // After a level is built: empties the system and fits its neighbour grid to the level box.
    void setupGrid(const TAabb& sceneBox) { (void)sceneBox; particles.clear(); }
    // Ages, blends and moves the particles by dt seconds.
    void update(float dt) { (void)dt; }
    // Builds the billboards of the next drawn frame.
    void buildMesh() {}

    TArray<Particle> particles;    // the live particles

    uint8_t upright = 0;           // billboards face the camera's heading without its pitch
    uint8_t flat = 0;              // billboards lie flat, facing up
    uint8_t fadeAlpha = 0;         // alpha rises and falls over life
    uint8_t collide = 0;           // particles are pushed out of colliding shapes
    uint8_t interact = 0;          // particles interact with each other
    uint8_t collideFromBirth = 0;  // collision at full strength from birth
    uint8_t stretch = 0;           // billboards stretch along the velocity
    uint8_t ripples = 0;           // particles in water make ripples
    float viscosity = 0.0f;        // velocity blending between partners, damping on contact
    float collisionMargin = 0.0f;  // added to the radius for scene collision
};
