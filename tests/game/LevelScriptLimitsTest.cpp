// tests/game/LevelScriptLimitsTest.cpp
// What a level's scripts and content can ask of the scene, run as a downloaded level runs: a level file and
// its script in a folder of the test's own, loaded by the game and stepped frame by frame. Explosions,
// projectiles and their hits, particles, the debris of explosions and the level rules' work over tagged
// entities stay within their limits, and each limit reached prints one line, however many steps ask past it.
#include "game/SmallLevel.h"
#include "support/CapturedOutput.h"

#include "core/data/LevelAccount.h"
#include "game/Scene.h"
#include "gameplay/FireSystem.h"
#include "gameplay/LevelRules.h"
#include "platform/Input.h"
#include "render/ParticleGrid.h"
#include "render/ParticleSystem.h"
#include "support/SceneTestAccess.h"
#include "voxel/Body.h"
#include "voxel/Destruction.h"
#include "voxel/QueryFilter.h"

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
    // The level blown into the most debris it may hold stays far within its account: nothing refused.
    EXPECT_LT(world.game.levelAccount().heldBytes(), LevelAccount::maxHeldBytes / 8);
    EXPECT_EQ(linesWith("account"), 0) << printed;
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

// 4,096 shots straight down each tick once made every frame 1.3-6.3 s and held 536 MB: each shot's hit (a
// hole of 1.5 m, a push, 32 smoke particles) was made in the step. A step now resolves the hits of at most
// maxLevelHitsPerStep of the level's shots; the others wait in flight, and new shots past the 4,096 in
// flight are dropped.
TEST_F(LevelScriptLimits, theLevelsShotsHitAtMostTheStepsShare)
{
    // A grid of 64 x 64 shots 15 cm apart, 2 m above the floor's top (y = 1): each step's shots hit in it.
    load("function tick()\n"
         "  for i = 0, 4095 do Shoot({(i % 64) * 0.15 - 5, 3, math.floor(i / 64) * 0.15 - 5}, {0, -1, 0}) end\n"
         "end\n");
    Scene& scene = world.scene();
    const int bodiesBefore = scene.entitiesOfType(EntityBody).count();
    constexpr int count = 4;
    for (int frame = 0; frame < count; frame++) {
        frames(1);
        EXPECT_EQ(insideOf(scene).levelHitsThisStep, Scene::maxLevelHitsPerStep) << frame;
        // The tick fills the 4,096 in flight again; the step's share hit and went.
        EXPECT_EQ(insideOf(scene).levelProjectiles, Scene::maxProjectiles - Scene::maxLevelHitsPerStep) << frame;
        EXPECT_EQ(insideOf(scene).projectiles.count(), insideOf(scene).levelProjectiles);
    }
    // What the hits make (the pieces the floor is cut into, the smoke) is that of count steps' share.
    EXPECT_LE(scene.particles(GameplayParticles::Smoke)->particles.count(), 32 * Scene::maxLevelHitsPerStep * count);
    EXPECT_LT(scene.entitiesOfType(EntityBody).count() - bodiesBefore, 100 * Scene::maxLevelHitsPerStep * count);
    EXPECT_EQ(linesWith("More than 16 hits of the level's shots in one step: the later shots wait for the next steps"), 1)
        << printed;
    EXPECT_EQ(linesWith("More than 4096 projectiles in flight: the later shots are dropped"), 1) << printed;
}

// Level XML alone: small boxes tagged "bomb" with a fuse of 100,000 s and 250 other tags each once made every
// frame 1.9-3.6 s (3,000 boxes 7.8-21 s): each frame the bomb rule read and wrote every bomb's tag, each
// look-up walking the level's whole tag list. Look-ups now cost the entity's own tags, and past
// maxTaggedPerFrame bombs the rule takes them in turns, each counting down a whole round's time; a short
// fuse among them still goes off within a round of its time.
TEST_F(LevelScriptLimits, manyBombsAreTakenInTurnsAndEachCountsDown)
{
    constexpr int bombs = LevelRules::maxTaggedPerFrame + 100;
    std::string others;
    for (int t = 0; t < 250; t++)
        others += " t" + std::to_string(t) + "=" + std::to_string(t);
    std::string level = R"(<body><voxbox pos="-15 0 -15" size="300 10 300"/></body>)";
    // The short fuse, 10 m from the others.
    level += R"(<body><voxbox pos="0 1 10" size="1 1 1" tags="bomb=0.2 short)" + others + R"("/></body>)";
    for (int i = 0; i < bombs - 1; i++)
        level += "<body><voxbox pos=\"" + std::to_string(i % 40 * 0.5 - 10) + " 1 " + std::to_string(i / 40 * 0.5 - 14) +
                 "\" size=\"1 1 1\" tags=\"bomb=100000" + others + "\"/></body>";
    printed += printedBy([&] { ASSERT_TRUE(play("bombs", level)); });
    ASSERT_EQ(taggedCount("bomb"), bombs);
    ASSERT_NE(tagged("short"), nullptr);
    const int shortFuse = int(tagged("short")->handle);
    LevelRules& rules = *world.scene().rules();
    const int round = (bombs + LevelRules::maxTaggedPerFrame - 1) / LevelRules::maxTaggedPerFrame;

    // A round of frames gives every bomb one turn, and no frame more than the bound.
    int handled = 0;
    for (int frame = 0; frame < round; frame++) {
        frames(1);
        EXPECT_LE(rules.taggedHandled, LevelRules::maxTaggedPerFrame);
        handled += rules.taggedHandled;
    }
    EXPECT_EQ(handled, bombs);
    TArray<Entity*> found;
    world.scene().findEntitiesWithTag("bomb", found);
    int counted = 0;
    for (Entity* e : found)
        counted += LevelRules::tagNumber(e->getTag("bomb")) < (e->hasTag("short") ? 0.2f : 100000.0f) ? 1 : 0;
    EXPECT_EQ(counted, bombs);
    EXPECT_EQ(linesWith("More than 1024 bombs in the level: the rules take 1024 a frame, in turns"), 1) << printed;

    // 0.2 s is 12 frames: the fuse reads 0 after its turn in frame 11 or 12 and goes off at its next turn.
    frames(10 - round);
    EXPECT_EQ(insideOf(world.scene()).lightFlashes.count(), 0);
    frames(3 * round);
    const Entity* still = world.scene().findEntityByHandle(shortFuse);
    EXPECT_TRUE(!still || !still->hasTag("bomb"));
    EXPECT_EQ(insideOf(world.scene()).lightFlashes.count(), 1);
}

// 5,000 smoke particles a tick at one point once reached 2 GB by frame 12: the pair lists of one crowded
// cell. The spawns a step, and the pairs of each particle, are bounded.
TEST_F(LevelScriptLimits, smokeAtOnePointKeepsItsPairsBounded)
{
    load("function tick()\n"
         "  for i = 1, 20000 do SpawnParticle('smoke', {0, 3, 0}, {0, 0, 0}, 1, 30) end\n"
         "end\n");
    // The step's bound and the pairs are under test, not the script's time: on a busy machine a build with
    // the sanitizers could end the tick by its time before it has asked for a step's share.
    firstScript()->core.lua.timeBudget = 600.0f;
    firstScript()->core.levelAccount = nullptr;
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

// Smoke of 20 m at one point over a floor of 30 x 30 m: each puff's search for the nearest surface would
// walk the whole floor, 900,000 cells, every step. A step's searches stop at their shared bound: the
// puffs past it are not pushed out that step, and the level plays on.
TEST_F(LevelScriptLimits, largeSmokeOverAFloorKeepsAStepsCollisionBounded)
{
    load("function init()\n"
         "  for i = 1, 200 do SpawnParticle('smoke', {0, 3, 0}, {0, 0, 0}, 20, 30) end\n"
         "end\n");
    ParticleSystem& smoke = *world.scene().particles(GameplayParticles::Smoke);
    ASSERT_EQ(smoke.particles.count(), 200);
    // A puff collides from half a second of age on.
    frames(40);
    EXPECT_GE(smoke.collisionWork, ParticleSystem::maxCollisionWork);
    // A search that would pass the bound walks nothing; only the candidates of the query that reached it
    // may add their small charge past it.
    EXPECT_LE(smoke.collisionWork, ParticleSystem::maxCollisionWork + 64 * QueryFilter::shapeWork);
    EXPECT_EQ(smoke.particles.count(), 200);
}

} // namespace
