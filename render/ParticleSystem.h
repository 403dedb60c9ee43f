// render/ParticleSystem.h
// One of the Scene's eight particle systems: a flat array of particles with the system's behaviour
// switches. Game code spawns; each fixed step update ages, blends and removes particles and runs one
// simulation step (pair interaction through the grid, scene collision, integration); each drawn frame
// buildMesh turns every particle into a five-vertex billboard that the Renderer's particle pass draws.
// Cost: a step is linear in the particles plus their pairs, its collision with the scene held to
// maxCollisionWork; nothing is allocated per particle, and expiry swaps the last particle into the hole.
// Threads: main thread.
#pragma once
#include "core/containers/TArray.h"
#include "core/geometry/TAabb.h"
#include "core/math/TQuat.h"
#include "graphics/TMesh.h"
#include "render/Particle.h"

#include <cstdint>

class ParticleGrid;
class RenderWorld;
class TThreadPool;

// What a system's owner gives each step: the world its particles collide with and ripple (null: neither),
// the workers of the interaction grid (null: this thread), and the game's frame, which spreads the ripples
// over ten frames.
struct ParticleStep
{
    RenderWorld* world = nullptr;
    TThreadPool* pool = nullptr;
    int32_t frame = 0;
};

// What the billboards are built facing: the camera's position, rotation and upright rotation (the
// rotation without its pitch).
struct ParticleView
{
    TVec3 position;
    TQuat rotation;
    TQuat uprightRotation;
};

class ParticleSystem
{
public:
    static constexpr int maxParticles = 65535;
    // The most a step's collision with the scene may search, in cells' time (QueryFilter::work), a few
    // hundredths of a second: the smoke of three fires and an explosion over a floor searches a few
    // thousand cells a step, 1,500 puffs of a metre under a ceiling two voxels thick about two and a half
    // million.
    static constexpr int64_t maxCollisionWork = int64_t(16) << 20;

    // No particles, no grid; the mesh format and room for 4096 vertices and indices.
    ParticleSystem();
    ~ParticleSystem();
    ParticleSystem(const ParticleSystem&) = delete;
    ParticleSystem& operator=(const ParticleSystem&) = delete;

    // Removes every particle; storage and grid stay.
    void clear();
    // After a level is built: empties the system and replaces its grid (one over box when interact is set,
    // none otherwise).
    void setupGrid(const TAabb& box);
    // Adds a particle with the parameters of request (startColor to flags) at position with velocity,
    // living lifetime seconds, drawn with atlas tile (-1 gives 0). Dropped when the system is full, or
    // when the position, velocity or lifetime is not finite.
    void spawn(const Particle& request, const TVec3& position, const TVec3& velocity, float lifetime, int tile);
    // The same with the position, velocity, lifetime and tile of request.
    void spawn(const Particle& request);
    // Ages the particles by dt, removes the expired ones, blends the rest by age, then simulate.
    void update(float dt, const ParticleStep& step);
    // One step: interaction (with interact), collision with the step's scene's shapes (with collide),
    // then integration of position, gravity and drag.
    void simulate(float dt, const ParticleStep& step);
    // The nearest particle of the last step whose radius covers point: true with its distance and index
    // (either output may be null). False without a grid, outside the grid or when none covers the point.
    bool findNearest(const TVec3& point, float* distance, int* index) const;
    // Rebuilds the billboards facing view and, with upload, uploads them (a scene without a GL renderer
    // builds the arrays only).
    void buildMesh(const ParticleView& view, bool upload);
    // Rebuilds the billboards' vertex and index arrays facing view, without uploading.
    void writeMesh(const ParticleView& view);

    TArray<Particle> particles;    // the live particles
    TMesh mesh;                    // the billboards of the last buildMesh
    ParticleGrid* grid = nullptr;  // owned; only with interact, after setupGrid
    int64_t collisionWork = 0;     // what the last step's collision searched, in cells' time

    uint8_t upright = 0;           // billboards face the camera's heading without its pitch
    uint8_t flat = 0;              // billboards lie flat, facing up
    uint8_t upNormals = 0;         // every billboard normal points up
    uint8_t fadeAlpha = 0;         // alpha rises and falls over life
    uint8_t collide = 0;           // particles are pushed out of colliding shapes
    uint8_t interact = 0;          // particles interact with each other
    uint8_t collideFromBirth = 0;  // collision at full strength from birth
    uint8_t stretch = 0;           // billboards stretch along the velocity
    uint8_t ripples = 0;           // particles in water make ripples
    float viscosity = 0.0f;        // velocity blending between partners, damping on contact
    float collisionMargin = 0.0f;  // added to the radius for scene collision

private:
    void interactParticles(TThreadPool* pool);
    void collideWithScene(const RenderWorld* world);
    // With ripples set: every tenth frame each particle in a water adds a ripple where it is.
    void rippleWater(RenderWorld* world, int32_t frame);
};
