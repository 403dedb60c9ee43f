// tests/render/ParticleSystemTest.cpp
// Spawning, ageing and removal, integration against its closed form, and collision with the scene's
// shapes (a box hull, static and moving).
#include "../voxel/BodyTestScene.h"

#include "core/math/Random.h"
#include "voxel/QueryFilter.h"
#include "physics/PhysicsWorld.h"
#include "render/ParticleSystem.h"

#include <gtest/gtest.h>

#include <cmath>
#include <set>

namespace {

constexpr float step = 1.0f / 60.0f;

Particle request()
{
    Particle p;
    p.radiusStart = p.radiusEnd = 0.5f;
    return p;
}

} // namespace

TEST(ParticleSystem, spawnKeepsTheCapAndCopiesOnlyTheParameters)
{
    ParticleSystem system;
    Particle p = request();
    p.startColor = TColor(0.1f, 0.2f, 0.3f, 0.4f);
    p.age = 5.0f;            // not a parameter: starts at 0
    p.neighbourCount = 9;    // nor this
    system.spawn(p, TVec3(1, 2, 3), TVec3(4, 5, 6), 0.0f, -1);
    const Particle& first = system.particles[0];
    EXPECT_EQ(first.tile, 0) << "tile -1 gives 0";
    EXPECT_EQ(first.startColor.g, 0.2f);
    EXPECT_EQ(first.age, 0.0f);
    EXPECT_EQ(first.neighbourCount, 0);
    EXPECT_EQ(first.smoothedDensity, 1.0f);
    EXPECT_EQ(first.displaySize, 0.5f);
    EXPECT_EQ(first.position.y, 2.0f);
    EXPECT_EQ(first.velocity.z, 6.0f);
    EXPECT_EQ(first.flags[0], 1);

    // What could never move, age or be found is not made.
    system.spawn(p, TVec3(NAN, 0, 0), TVec3(), 1.0f, 0);
    system.spawn(p, TVec3(), TVec3(0, INFINITY, 0), 1.0f, 0);
    system.spawn(p, TVec3(), TVec3(), NAN, 0);
    EXPECT_EQ(system.particles.count(), 1);

    for (int i = 1; i < ParticleSystem::maxParticles; i++)
        system.spawn(p, TVec3(), TVec3(), 10.0f, 3);
    ASSERT_EQ(system.particles.count(), 65535);
    system.spawn(p, TVec3(), TVec3(), 10.0f, 3);
    EXPECT_EQ(system.particles.count(), 65535) << "the 65,536th spawn is dropped";
    system.update(step, ParticleStep());  // the first particle, of lifetime 0, expires
    EXPECT_EQ(system.particles.count(), 65534);
    system.spawn(p, TVec3(), TVec3(), 10.0f, 3);
    EXPECT_EQ(system.particles.count(), 65535);
}

TEST(ParticleSystem, rotationIsDrawnBeforeSpin)
{
    ParticleSystem system;
    seedRandom(77);
    system.spawn(request(), TVec3(), TVec3(), 1.0f, 0);
    seedRandom(77);
    const float rotation = randomFloat(0.0f, 6.2831855f);
    const float spin = randomFloat(-1.0f, 1.0f);
    EXPECT_EQ(system.particles[0].rotation, rotation);
    EXPECT_EQ(system.particles[0].spin, spin);
}

TEST(ParticleSystem, expiredParticlesGoAndEverySurvivorAgesOnce)
{
    ParticleSystem system;
    // Particles 1, 3 and the last expire in the same step; the tile tells them apart.
    const float lifetimes[5] = {1.0f, 0.01f, 1.0f, 0.0f, 0.001f};
    for (int i = 0; i < 5; i++)
        system.spawn(request(), TVec3(), TVec3(), lifetimes[i], i);
    system.update(step, ParticleStep());
    std::set<int> survivors;
    for (const Particle& p : system.particles) {
        survivors.insert(p.tile);
        EXPECT_EQ(p.age, step) << "tile " << p.tile;
    }
    EXPECT_EQ(survivors, (std::set<int>{0, 2}));
}

TEST(ParticleSystem, blendsByAgeAndIntegratesAsTheClosedFormSays)
{
    ParticleSystem system;
    Particle p = request();
    p.startColor = TColor(1.0f, 0.0f, 0.0f, 1.0f);
    p.endColor = TColor(0.0f, 1.0f, 0.0f, 0.0f);
    p.radiusStart = 0.2f;
    p.radiusEnd = 0.6f;
    p.emissiveStart = 4.0f;
    p.gravityStart = p.gravityEnd = -9.81f;
    p.dragStart = p.dragEnd = 0.01f;
    const TVec3 x0(0.0f, 10.0f, 0.0f), v0(3.0f, 2.0f, -1.0f);
    const float lifetime = 4.0f;
    system.spawn(p, x0, v0, lifetime, 0);

    const int steps = 120;
    for (int i = 0; i < steps; i++)
        system.update(step, ParticleStep());
    const Particle& q = system.particles[0];
    const float t = float(steps) * step / lifetime;
    EXPECT_NEAR(q.radius, 0.2f + 0.4f * t, 1e-5f);
    EXPECT_NEAR(q.emissive, 4.0f * (1.0f - t), 1e-5f);
    EXPECT_NEAR(q.color.r, 1.0f - t, 1e-5f);
    EXPECT_NEAR(q.color.a, 1.0f - t, 1e-5f);

    // v(n+1) = r·(v(n) + dt·g) with r = 1 - drag: v(n) = v* + (v0 - v*)·rⁿ, v* = r·dt·g / (1 - r); the
    // position sums the velocities before each step's update.
    const double r = 0.99, n = steps, dt = step;
    const double rn = std::pow(r, n);
    const double vStar = r * dt * -9.81 / (1.0 - r);
    const double sum = (1.0 - rn) / (1.0 - r);
    EXPECT_NEAR(q.velocity.x, v0.x * rn, 1e-4);
    EXPECT_NEAR(q.velocity.y, vStar + (v0.y - vStar) * rn, 1e-4);
    EXPECT_NEAR(q.position.x, x0.x + dt * v0.x * sum, 1e-4);
    EXPECT_NEAR(q.position.y, x0.y + dt * (n * vStar + (v0.y - vStar) * sum), 1e-3);
    EXPECT_NEAR(q.position.z, x0.z + dt * v0.z * sum, 1e-4);

    // One step alone: drag 0.001 keeps 0.999, gravity -1 takes 1/60 m/s.
    ParticleSystem one;
    Particle light = request();
    light.gravityStart = light.gravityEnd = -1.0f;
    light.dragStart = light.dragEnd = 0.001f;
    one.spawn(light, TVec3(), TVec3(6, 0, 0), 10.0f, 0);
    one.update(step, ParticleStep());
    EXPECT_NEAR(one.particles[0].velocity.x, 6.0f * 0.999f, 1e-6f);
    EXPECT_NEAR(one.particles[0].velocity.y, -step * 0.999f, 1e-7f);
    EXPECT_NEAR(one.particles[0].position.x, 6.0f * step, 1e-7f);
    EXPECT_EQ(one.particles[0].position.y, 0.0f) << "the position moves with the velocity before gravity";
}

namespace {

// A box hull 2 m wide at the origin on a body of the test scene, filed in the physics world's trees.
class ParticleCollisionTest : public BodyTestScene
{
protected:
    ~ParticleCollisionTest() override { scene().physics()->clear(); }

    Body* wall(bool moving)
    {
        Body* body = new Body(scene());
        if (moving)
            body->setDynamic(true);
        Shape* shape = boxShape(body, TVec3(1, 1, 1));
        shape->updateBounds(false);
        PhysicsWorld& world = *scene().physics();
        if (moving)
            shape->awakeProxy = world.awakeTree.insert(shape->worldBounds.min, shape->worldBounds.max, shape);
        else
            shape->sleepingProxy = world.sleepingTree.insert(shape->worldBounds.min, shape->worldBounds.max, shape);
        return body;
    }

    // One update of a particle of radius 0.5 at position, aged so that the step ends at age.
    Particle stepped(ParticleSystem& system, const TVec3& position, const TVec3& velocity, float age)
    {
        system.clear();
        system.spawn(request(), position, velocity, 10.0f, 0);
        system.particles[0].age = age - step;
        system.update(step, ParticleStep{&scene(), game.game.threadPool(), game.game.frameCount()});
        return system.particles[0];
    }
};

} // namespace

TEST_F(ParticleCollisionTest, pushOutByAgeAndFromBirth)
{
    Body* body = wall(false);
    ParticleSystem smoke;
    smoke.collide = 1;
    const TVec3 start(1.2f, 0.0f, 0.0f);  // 0.2 m from the face, within R = 0.5
    EXPECT_EQ(stepped(smoke, start, TVec3(), 0.3f).position.x, start.x) << "not in the first half second";
    const float g = 0.2f, reach = 0.5f;
    EXPECT_NEAR(stepped(smoke, start, TVec3(), 1.0f).position.x, start.x + (reach - g) * (1.0f - g / reach), 1e-5f);
    EXPECT_NEAR(stepped(smoke, start, TVec3(), 0.75f).position.x,
                start.x + 0.5f * (reach - g) * (1.0f - g / reach), 1e-5f) << "half strength at 0.75 s";
    EXPECT_EQ(stepped(smoke, TVec3(1.6f, 0, 0), TVec3(), 1.0f).position.x, 1.6f) << "beyond R";

    ParticleSystem jet;
    jet.collide = 1;
    jet.collideFromBirth = 1;
    jet.viscosity = 0.4f;
    const Particle p = stepped(jet, start, TVec3(0, 1, 0), step);
    EXPECT_NEAR(p.position.x, start.x + (reach - g) * (1.0f - g / reach), 1e-5f) << "pushed from birth";
    EXPECT_NEAR(p.velocity.y, 0.6f, 1e-6f) << "damped by the viscosity";

    // Inward speed is removed; outward speed is kept.
    EXPECT_NEAR(stepped(smoke, start, TVec3(-2, 0, 0), 1.0f).velocity.x, 0.0f, 1e-6f);
    EXPECT_EQ(stepped(smoke, start, TVec3(2, 0, 0), 1.0f).velocity.x, 2.0f);

    // A centre exactly on the face has no direction from the surface: it is left alone, and finite.
    const Particle onFace = stepped(smoke, TVec3(1, 0, 0), TVec3(-1, 0, 0), 1.0f);
    EXPECT_TRUE(std::isfinite(onFace.position.x) && std::isfinite(onFace.velocity.x));
    EXPECT_FLOAT_EQ(onFace.position.x, 1.0f - step);
    EXPECT_EQ(onFace.velocity.x, -1.0f);
    delete body;
}

TEST_F(ParticleCollisionTest, inwardSpeedIsMeasuredAgainstAMovingSurface)
{
    Body* body = wall(true);
    body->velocity = TVec3(-1, 0, 0);  // moving away from the particle
    ParticleSystem smoke;
    smoke.collide = 1;
    EXPECT_NEAR(stepped(smoke, TVec3(1.2f, 0, 0), TVec3(-2, 0, 0), 1.0f).velocity.x, -1.0f, 1e-6f);
    delete body;
}
