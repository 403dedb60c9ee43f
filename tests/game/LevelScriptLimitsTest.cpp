// tests/game/LevelScriptLimitsTest.cpp
// What a level script can ask of the scene in a loop, run as a downloaded level runs: a level file and its
// script in a folder of the test's own, loaded by the game and stepped frame by frame. Explosions,
// projectiles, particles and the debris of explosions stay within their limits, and each limit reached
// prints one line, however many steps ask past it.
#include "game/SmallLevel.h"
#include "support/CapturedOutput.h"

#include "game/Scene.h"
#include "gameplay/FireSystem.h"
#include "platform/Input.h"
#include "render/ParticleGrid.h"
#include "render/ParticleSystem.h"
#include "support/SceneTestAccess.h"
#include "voxel/Body.h"
#include "voxel/Destruction.h"

#include <gtest/gtest.h>

#include <string>

namespace {

class LevelScriptLimits : public SmallLevel
{
protected:
    // A 40 m level with a wooden floor of 30 × 1 × 30 m and the script, loaded as the game loads a level.
    void load(const std::string& script)
    {
        loadWithScript("limits", "40 20 40",
                       R"(<body><voxbox pos="-15 0 -15" size="300 10 300" material="wood"/></body>)", script);
    }
    void frames(int count) { steppedFrames(count); }
    int debrisBodies()
    {
        int n = 0;
        for (Entity* e : world.scene().entitiesOfType(EntityBody))
            n += static_cast<Body*>(e)->isDebris() ? 1 : 0;
        return n;
    }
};

// 500 explosions of size 4 a frame once made 9,895 bodies, 37 s frames and 1.5 GB.
TEST_F(LevelScriptLimits, explosionsPastTheStepsShareWaitTheirTurn)
{
    load("function tick()\n"
         "  for i = 1, 500 do Explosion({(i % 25) - 12, 1, math.floor(i / 25) - 10}, 4) end\n"
         "end\n");
    // The tick's four explosions go off inside its run, whose time counts: on a slow build they could end
    // the run before the queue fills. The queue is under test here, not the script's time, nor the level's
    // frame budget that holds the run as well.
    firstScript()->core.lua.timeBudget = 600.0f;
    firstScript()->core.levelAccount = nullptr;
    Scene& scene = world.scene();
    // The tick's first four go off; the rest, a metre apart, wait while the queue has room, and each step
    // takes the next four from it. Later ticks find the step's four gone off: all theirs wait or are dropped.
    for (int frame = 0; frame < 3; frame++) {
        frames(1);
        EXPECT_EQ(insideOf(scene).explosionsThisStep, Scene::maxExplosionsPerStep);
        EXPECT_EQ(insideOf(scene).queuedExplosions.count(), Scene::maxQueuedExplosions - Scene::maxExplosionsPerStep);
    }
    EXPECT_EQ(linesWith("explosions waiting: the later ones are dropped"), 1) << printed;
    EXPECT_LE(debrisBodies(), Destruction::maxDebrisBodies);
}

// 1,000 explosions of size 4 a tick at one point once gave frames of 2.5 s and memory past 1 GB, still
// rising: each step four went off at the same point, each with its particles, sound, hole, fires and push.
// Now the first of a step goes off and the rest join it, so that the level costs what one explosion a
// step costs, and nothing waits for the next steps.
TEST_F(LevelScriptLimits, explosionsAtOnePointJoinTheFirst)
{
    load("function tick()\n"
         "  for i = 1, 1000 do Explosion(Vec(0, 1, 0), 4) end\n"
         "end\n");
    Scene& scene = world.scene();
    // Each explosion gone off leaves a flash of 0.6 s, longer than these frames.
    constexpr int count = 20;
    for (int frame = 0; frame < count; frame++) {
        frames(1);
        ASSERT_EQ(insideOf(scene).lightFlashes.count(), frame + 1);
        ASSERT_EQ(insideOf(scene).queuedExplosions.count(), 0) << frame;
    }
    // One explosion a step: 400 smoke particles (the fires add at most four puffs a frame) and at most
    // five fires each.
    EXPECT_LE(scene.particles(GameplayParticles::Smoke)->particles.count(), (400 + 4) * count);
    EXPECT_LE(scene.fires()->fires.count(), 5 * count);
    EXPECT_LE(debrisBodies(), Destruction::maxDebrisBodies);
    EXPECT_EQ(linesWith("explosions waiting"), 0) << printed;
}

// Each explosion cuts debris; once the scene holds the cap, what is cut away makes no more bodies, and
// that is said once.
TEST_F(LevelScriptLimits, debrisBodiesStopAtTheCap)
{
    load("n = 0\n"
         "function tick()\n"
         "  for i = 1, 4 do n = n + 1; Explosion({(n * 7) % 29 - 14, 0.5, (n * 11) % 29 - 14}, 4) end\n"
         "end\n");
    int frame = 0;
    int before = 0;
    for (; frame < 200 && linesWith("debris bodies") == 0; frame++) {
        before = debrisBodies();
        frames(1);
        ASSERT_LE(debrisBodies(), Destruction::maxDebrisBodies);
    }
    EXPECT_EQ(linesWith("More than 2048 debris bodies: the material cut away from now on vanishes"), 1) << printed;
    EXPECT_LT(before, Destruction::maxDebrisBodies);
    frames(3);
    EXPECT_LE(debrisBodies(), Destruction::maxDebrisBodies);
    EXPECT_EQ(linesWith("debris bodies"), 1);
}

// 4,000,000 shots in init once ran out of memory.
TEST_F(LevelScriptLimits, projectilesInFlightAreCapped)
{
    load("function init() for i = 1, 10000 do Shoot({0, 15, 0}, {0, 1, 0}) end end\n"
         "function tick() for i = 1, 1000 do Shoot({0, 15, 0}, {0, 1, 0}) end end\n");
    Scene& scene = world.scene();
    EXPECT_EQ(insideOf(scene).projectiles.count(), Scene::maxProjectiles);
    frames(3);
    EXPECT_EQ(insideOf(scene).projectiles.count(), Scene::maxProjectiles);
    EXPECT_EQ(linesWith("More than 4096 projectiles in flight: the later shots are dropped"), 1) << printed;
}

// 5,000 smoke particles a tick at one point once reached 2 GB by frame 12: the pair lists of one crowded
// cell. The spawns a step, and the pairs of each particle, are bounded.
TEST_F(LevelScriptLimits, smokeAtOnePointKeepsItsPairsBounded)
{
    load("function tick()\n"
         "  for i = 1, 20000 do SpawnParticle('smoke', {0, 3, 0}, {0, 0, 0}, 1, 30) end\n"
         "end\n");
    ParticleSystem& smoke = *world.scene().particles(GameplayParticles::Smoke);
    ASSERT_NE(smoke.grid, nullptr);
    frames(1);
    EXPECT_EQ(smoke.particles.count(), Scene::maxScriptParticlesPerStep);
    frames(8);
    EXPECT_EQ(smoke.particles.count(), ParticleSystem::maxParticles);
    frames(1);
    EXPECT_LE(smoke.grid->pairs.count(), ParticleGrid::maxPartners * smoke.particles.count());
    EXPECT_GT(smoke.grid->pairs.count(), 0);
    EXPECT_EQ(linesWith("particles spawned by scripts in one step: the later ones are dropped"), 1) << printed;
}

} // namespace
