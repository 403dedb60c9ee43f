// The changed-region merge and the rain.
#include "../voxel/BodyTestScene.h"

#include "core/math/Random.h"
#include "game/Camera.h"
#include "game/Environment.h"
#include "physics/PhysicsWorld.h"
#include "render/ParticleSystem.h"
#include "support/GameTestAccess.h"

#include <cfloat>
#include <cmath>
#include <vector>

namespace {

// Checks the merging of changed boxes against exact expected lists, then makes it rain in a small
// scene and counts particles by their tile number. The Rain fixture lends the game its own camera
// and borrows two particle systems from the scene, which its tests empty before counting afresh. A
// drop finds ground only where slab() has put some. The last test replays the random draws of
// spawnRain from the same seed, so it depends on their order.
TAabb box(float x0, float y0, float z0, float x1, float y1, float z1)
{
    return TAabb(TVec3(x0, y0, z0), TVec3(x1, y1, z1));
}

void expectVec(const TVec3& a, const TVec3& b)
{
    EXPECT_EQ(a.x, b.x);
    EXPECT_EQ(a.y, b.y);
    EXPECT_EQ(a.z, b.z);
}

const TAabb everywhere = box(-1000, -1000, -1000, 1000, 1000, 1000);

TEST(ChangedRegions, mergeTable)
{
    // NaN equals nothing, itself included, so the last row can only expect such a box to vanish.
    // The infinite box must vanish too, not come back cut to x = 1000 by everywhere.
    const float nan = std::nanf("");
    const struct
    {
        const char* name;
        std::vector<TAabb> boxes;
        // Order counts, since the results are compared index by index. In the second row a union
        // would span 60 m³ for 20 m³ of boxes, so both stay; in the first the union is exactly the
        // two cubes.
        std::vector<TAabb> merged;
    } cases[] = {
        {"two cubes side by side merge", {box(0, 0, 0, 1, 1, 1), box(1, 0, 0, 2, 1, 1)}, {box(0, 0, 0, 2, 1, 1)}},
        {"two 10 m³ boxes far apart stay apart",
         {box(0, 0, 0, 10, 1, 1), box(50, 0, 0, 60, 1, 1)},
         {box(0, 0, 0, 10, 1, 1), box(50, 0, 0, 60, 1, 1)}},
        {"a box inside another adds nothing", {box(0, 0, 0, 4, 4, 4), box(1, 1, 1, 2, 2, 2)}, {box(0, 0, 0, 4, 4, 4)}},
        // The first pass keeps the outer two apart (their union is far larger); the middle one joins the
        // first, and the second pass then takes in the third.
        {"a chain collapses in the second pass",
         {box(0, 0, 0, 1, 1, 1), box(2, 0, 0, 3, 1, 1), box(1, 0, 0, 2, 1, 1)},
         {box(0, 0, 0, 3, 1, 1)}},
        {"empty, inverted and NaN boxes are dropped",
         {TAabb(), box(2, 2, 2, 1, 1, 1), box(nan, 0, 0, 1, 1, 1), box(0, 0, 0, INFINITY, 1, 1)},
         {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TArray<TAabb> boxes;
        for (const TAabb& b : c.boxes)
            boxes.append(b);
        TArray<TAabb> merged;
        mergeChangedBoxes(boxes, everywhere, merged);
        // Stops the test on a wrong count, so the loop below cannot index past the expected boxes.
        ASSERT_EQ(merged.count(), int(c.merged.size()));
        for (int i = 0; i < merged.count(); i++) {
            expectVec(merged[i].min, c.merged[size_t(i)].min);
            expectVec(merged[i].max, c.merged[size_t(i)].max);
        }
    }
}

// The first box loses its parts below x = 0 and y = 0; the second starts at x = 200, beyond the
// volume's 100, and must leave no empty box behind.
TEST(ChangedRegions, boxesAreClippedToTheVolume)
{
    TArray<TAabb> boxes;
    boxes.append(box(-5, -1, 0, 5, 1, 1));
    boxes.append(box(200, 0, 0, 201, 1, 1));  // outside
    TArray<TAabb> merged;
    mergeChangedBoxes(boxes, box(0, 0, 0, 100, 25, 100), merged);
    ASSERT_EQ(merged.count(), 1);
    expectVec(merged[0].min, TVec3(0, 0, 0));
    expectVec(merged[0].max, TVec3(5, 1, 1));
}

class Rain : public BodyTestScene
{
protected:
    Rain()
    {
        insideOf(game.game).camera = &camera;
        rainDrops = scene().particles(GameplayParticles::Rain);
        splashes = scene().particles(GameplayParticles::RainSplash);
    }

    // A static slab of 1 m cells whose top is at height top, 40 m wide around the camera.
    void slab(float top)
    {
        Body* body = new Body(scene());
        // For top = 10 the slab fills y 9 to 10, x -20 to 20 and z -30 to 10, enough to lie under
        // each near drop, at most 9 m away along -z.
        body->transform.position = TVec3(-20.0f, top - 1.0f, -30.0f);
        Shape* shape = voxelShape(body, 40, 1, 40, indexOfKind(MaterialWood), TTransform(), 1.0f);
        shape->flags = ShapeCollide;
        // The bounds must be current before the insert below, which files the shape under them.
        shape->updateBounds(false);
        shape->sleepingProxy =
            scene().physics()->sleepingTree.insert(shape->worldBounds.min, shape->worldBounds.max, shape);
    }
    int count(ParticleSystem* system, int tile) const
    {
        int n = 0;
        for (const Particle& p : system->particles)
            n += p.tile == tile ? 1 : 0;
        return n;
    }
    void clearParticles()
    {
        rainDrops->clear();
        splashes->clear();
    }

    Camera camera;
    ParticleSystem* rainDrops = nullptr;
    ParticleSystem* splashes = nullptr;
};

TEST_F(Rain, dropCountsFollowTheRainAndNothingFallsWhilePaused)
{
    const struct
    {
        float rain;
        bool paused;
        // Expected near drops are eight times the rain, rounded down: 0.9 gives 7.2, so 7.
        int near, far;
    } cases[] = {{0.9f, false, 7, 1}, {0.5f, false, 4, 0}, {1.0f, false, 8, 2}, {0.0f, false, 0, 0}, {1.0f, true, 0, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.rain << (c.paused ? " paused" : ""));
        clearParticles();
        scene().environment()->rain = c.rain;
        game.game.setPaused(c.paused);
        scene().updateChangedRegions();
        EXPECT_EQ(count(rainDrops, 12), c.near);
        EXPECT_EQ(count(rainDrops, 13), c.far);
        EXPECT_EQ(splashes->particles.count(), 0);  // nothing to land on
    }
    game.game.setPaused(false);
}

TEST_F(Rain, dropsStartSixMetresAboveOpenGroundWithTwoSplashesAndNoneFallUnderARoof)
{
    slab(0.0f);
    seedRandom(3);
    scene().spawnRain(0.125f);  // one near drop
    ASSERT_EQ(count(rainDrops, 12), 1);
    ASSERT_EQ(count(rainDrops, 14), 1);
    ASSERT_EQ(count(splashes, 15), 1);
    for (const Particle& p : rainDrops->particles) {
        if (p.tile == 12) {
            EXPECT_NEAR(p.position.y, 6.0f, 1e-4f);
            expectVec(p.velocity, TVec3(0, -10, 0));
        } else {
            EXPECT_NEAR(p.position.y, 0.0f, 1e-4f);
        }
    }
    // The draw order: r, x, then on a hit the splash's lifetime and k.
    seedRandom(3);
    // With r = 0.25, d is 5: the drop falls at z = -5 with x between -5 and 5.
    const float r = randomFloat(0.0f, 1.0f);
    const float d = 1.0f + 8.0f * std::sqrt(r);
    const float x = randomFloat(-d, d);
    const float lifetime = randomFloat(0.3f, 0.5f);
    const float k = randomFloat(0.4f, 1.0f);
    // The first particle is read as the splash, so the order in which spawnRain adds splash and
    // drop matters.
    const Particle& splash = rainDrops->particles[0];
    EXPECT_FLOAT_EQ(splash.position.x, x);
    EXPECT_FLOAT_EQ(splash.position.z, -d);
    EXPECT_FLOAT_EQ(splash.lifetime, lifetime);
    EXPECT_FLOAT_EQ(splash.radiusEnd, 0.15f * k);

    clearParticles();
    // The ground slab stays below, and drops starting 6 m above it would begin under this roof;
    // neither drops nor splashes may appear.
    slab(10.0f);  // a roof
    scene().spawnRain(1.0f);
    EXPECT_EQ(rainDrops->particles.count(), 0);
    EXPECT_EQ(splashes->particles.count(), 0);
}

} // namespace
