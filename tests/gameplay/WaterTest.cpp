// Water: depth and surface-ray answers, the surface mesh and bounds, ripples, the scene's water queries,
// floating bodies (their resting depth against the lift formula, the lift of one step, boats), entry
// splashes, and the payload in a scene file.
#include "../game/SmallLevel.h"
#include "../physics/PhysicsTestScene.h"

#include "audio/SoundManager.h"
#include "core/data/BinaryWriter.h"
#include "core/streams/TMemoryStream.h"
#include "gameplay/Vehicle.h"
#include "gameplay/Water.h"
#include "gameplay/Wheel.h"
#include "render/ParticleSystem.h"
#include "support/CapturedOutput.h"
#include "support/GameTestAccess.h"
#include "support/MathSupport.h"
#include "support/SceneTestAccess.h"
#include "support/VehicleTestAccess.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

class WaterTest : public PhysicsTestScene
{
protected:
    // A rectangle of sx × sz metres centred on the water's origin, posed by transform.
    Water* pool(const TTransform& transform, float sx, float sz, float depth)
    {
        Water* water = new Water(scene());
        water->transform = transform;
        water->depth = depth;
        water->outline.append(TVec2(-0.5f * sx, -0.5f * sz));
        water->outline.append(TVec2(0.5f * sx, -0.5f * sz));
        water->outline.append(TVec2(0.5f * sx, 0.5f * sz));
        water->outline.append(TVec2(-0.5f * sx, 0.5f * sz));
        water->buildMesh();
        return water;
    }
    Water* pool(const TVec3& surfaceCentre, float sx, float sz, float depth)
    {
        return pool(TTransform(surfaceCentre, TQuat()), sx, sz, depth);
    }

    // Fixed steps of the scene, with the clocks the Game advances.
    void steps(int count)
    {
        for (int i = 0; i < count; i++) {
            for (Entity* e : scene().entitiesOfType(EntityBody))
                static_cast<Body*>(e)->previousTransform = static_cast<Body*>(e)->transform;
            scene().step(stepLength);
            insideOf(game.game).gameTime += stepLength;
            insideOf(game.game).frameCount++;
        }
    }

    static TVec3 at(const TTransform& pose, const TVec3& local)
    {
        TVec3 out;
        pose.rotation.rotate(out, local);
        return out + pose.position;
    }
};

TEST_F(WaterTest, depthAndSurfaceRaysFollowTheOutlineAndThePlane)
{
    // 4 m along its own x, 2 m along its z, 3 m deep, turned a quarter about y and raised.
    TTransform pose;
    pose.position = TVec3(10.0f, 5.0f, -3.0f);
    quatFromAxisAngle(pose.rotation, TVec3(0.0f, 1.0f, 0.0f), 1.5707964f);
    Water* water = pool(pose, 4.0f, 2.0f, 3.0f);

    struct DepthCase
    {
        const char* name;
        TVec3 local;
        bool inside;
        float depth;
    };
    const DepthCase depths[] = {
        {"just below the surface", {0.0f, -0.01f, 0.0f}, true, 0.01f},
        {"half a metre down near a corner", {1.9f, -0.5f, 0.9f}, true, 0.5f},
        {"just above the bottom", {0.0f, -2.99f, 0.0f}, true, 2.99f},
        {"beyond the outline's x", {2.1f, -1.0f, 0.0f}, false, 0.0f},
        {"beyond the outline's z", {0.0f, -1.0f, 1.1f}, false, 0.0f},
        {"above the water", {0.0f, 1.0f, 0.0f}, false, 0.0f},
    };
    for (const DepthCase& c : depths) {
        SCOPED_TRACE(c.name);
        float depth = -1.0f;
        EXPECT_EQ(water->getDepth(at(pose, c.local), &depth), c.inside);
        EXPECT_NEAR(depth, c.inside ? c.depth : -1.0f, 1e-4f);
    }

    // Exactly on the surface or the bottom is out of the water (a water that is not turned, so that the
    // points are exact).
    Water* level = pool(TVec3(0.0f, 5.0f, 20.0f), 4.0f, 2.0f, 3.0f);
    EXPECT_FALSE(level->getDepth(TVec3(0.0f, 5.0f, 20.0f), nullptr));
    EXPECT_FALSE(level->getDepth(TVec3(0.0f, 2.0f, 20.0f), nullptr));
    EXPECT_TRUE(level->getDepth(TVec3(0.0f, 4.99f, 20.0f), nullptr));

    struct RayCase
    {
        const char* name;
        TVec3 origin, direction;  // local
        float maxDistance;
        bool hits;
        float distance;
    };
    const float r = 0.70710677f;
    const RayCase rays[] = {
        {"straight down from above", {0.0f, 1.0f, 0.0f}, {0.0f, -1.0f, 0.0f}, 5.0f, true, 1.0f},
        {"slanting down", {-1.0f, 1.0f, 0.0f}, {r, -r, 0.0f}, 5.0f, true, 1.4142135f},
        {"up from below", {0.0f, -1.0f, 0.0f}, {0.0f, 1.0f, 0.0f}, 5.0f, true, 1.0f},
        {"down from below", {0.0f, -1.0f, 0.0f}, {0.0f, -1.0f, 0.0f}, 5.0f, false, 0.0f},
        {"meeting the plane beyond the outline", {3.0f, 1.0f, 0.0f}, {0.0f, -1.0f, 0.0f}, 5.0f, false, 0.0f},
        {"parallel to the surface", {0.0f, 1.0f, 0.0f}, {1.0f, 0.0f, 0.0f}, 5.0f, false, 0.0f},
        {"ending exactly at the surface", {0.0f, 1.0f, 0.0f}, {0.0f, -1.0f, 0.0f}, 1.0f, false, 0.0f},
    };
    for (const RayCase& c : rays) {
        SCOPED_TRACE(c.name);
        TVec3 direction;
        pose.rotation.rotate(direction, c.direction);
        float distance = -1.0f;
        EXPECT_EQ(water->raycast(at(pose, c.origin), direction, c.maxDistance, &distance), c.hits);
        EXPECT_NEAR(distance, c.hits ? c.distance : -1.0f, 1e-4f);
    }
}

TEST_F(WaterTest, theMeshIsTheSurfaceAndTheBoundsHoldTheWholePrism)
{
    Water* water = pool(TVec3(1.0f, 2.0f, 3.0f), 4.0f, 2.0f, 3.0f);
    ASSERT_EQ(water->vertices.getCount(), 4);
    EXPECT_EQ(water->indices.getCount(), 6);
    const float* first = reinterpret_cast<const float*>(water->vertices.getData());
    expectNear(TVec3(first[0], first[1], first[2]), TVec3(-1.0f, 2.0f, 2.0f), 1e-5f);
    expectNear(water->bounds.min, TVec3(-1.0f, -1.0f, 2.0f), 1e-5f);
    expectNear(water->bounds.max, TVec3(3.0f, 2.0f, 4.0f), 1e-5f);

    // Two points: bounds, no triangles, and depth queries that answer.
    Water* line = new Water(scene());
    line->outline.append(TVec2(0.0f, 0.0f));
    line->outline.append(TVec2(1.0f, 1.0f));
    line->buildMesh();
    EXPECT_EQ(line->indices.getCount(), 0);
    expectNear(line->bounds.min, TVec3(0.0f, -10.0f, 0.0f), 1e-5f);
    expectNear(line->bounds.max, TVec3(1.0f, 0.0f, 1.0f), 1e-5f);
    EXPECT_FALSE(line->getDepth(TVec3(0.5f, -1.0f, 0.5f), nullptr));
    EXPECT_FALSE(line->raycast(TVec3(0.5f, 1.0f, 0.5f), TVec3(0.0f, -1.0f, 0.0f), 5.0f, nullptr));
    line->update(stepLength);
}

TEST_F(WaterTest, theWeakestRippleMakesWayAndRipplesDieOfAge)
{
    Water* water = pool(TVec3(), 10.0f, 10.0f, 2.0f);
    // Strengths 1..64 in a shuffled order.
    int weakestSlot = -1;
    for (int i = 0; i < Water::maxRipples; i++) {
        water->addRipple(TVec3(float(i), 0.0f, 0.0f), float((i * 37 + 5) % 64 + 1));
        if (water->ripples[i].strength == 1.0f)
            weakestSlot = i;
    }
    ASSERT_GT(weakestSlot, 0);
    water->addRipple(TVec3(100.0f, 0.0f, 0.0f), 30.5f);
    ASSERT_EQ(water->ripples.count(), Water::maxRipples);
    for (const WaterRipple& r : water->ripples)
        EXPECT_NE(r.strength, 1.0f);
    // The last ripple moved into the weakest's place, and the new one came last.
    EXPECT_EQ(water->ripples[weakestSlot].x, 63.0f);
    EXPECT_EQ(water->ripples[water->ripples.count() - 1].strength, 30.5f);

    // Of equal strengths the first goes.
    water->ripples.clear();
    for (int i = 0; i < Water::maxRipples; i++)
        water->addRipple(TVec3(float(i), 0.0f, 0.0f), 2.0f);
    water->addRipple(TVec3(-1.0f, 0.0f, 0.0f), 2.0f);
    EXPECT_EQ(water->ripples[0].x, 63.0f);
    EXPECT_EQ(water->ripples[water->ripples.count() - 1].x, -1.0f);

    // A ripple lives as many seconds as its strength.
    water->ripples.clear();
    water->addRipple(TVec3(), 0.5f);
    water->addRipple(TVec3(), 1.0f);
    for (int i = 0; i < 45; i++)
        water->update(stepLength);
    ASSERT_EQ(water->ripples.count(), 1);
    EXPECT_EQ(water->ripples[0].strength, 1.0f);
    EXPECT_NEAR(water->ripples[0].age, 0.75f, 1e-4f);
    for (int i = 0; i < 20; i++)
        water->update(stepLength);
    EXPECT_TRUE(water->ripples.empty());
}

TEST_F(WaterTest, sceneQueriesFindTheDeepestWaterAndTheNearestSurface)
{
    Water* low = pool(TVec3(0.0f, 0.0f, 0.0f), 10.0f, 10.0f, 5.0f);
    Water* high = pool(TVec3(0.0f, 2.0f, 0.0f), 2.0f, 2.0f, 5.0f);

    float depth = -1.0f;
    Water* found = nullptr;
    EXPECT_TRUE(scene().queryWaterDepth(TVec3(0.0f, -1.0f, 0.0f), &depth, &found));
    EXPECT_EQ(found, high);
    EXPECT_FLOAT_EQ(depth, 3.0f);
    EXPECT_TRUE(scene().queryWaterDepth(TVec3(3.0f, -1.0f, 0.0f), &depth, nullptr));
    EXPECT_FLOAT_EQ(depth, 1.0f);
    EXPECT_TRUE(scene().queryWaterDepth(TVec3(3.0f, -1.0f, 0.0f), nullptr, nullptr));
    // Outside every water both outputs are written.
    EXPECT_FALSE(scene().queryWaterDepth(TVec3(30.0f, -1.0f, 0.0f), &depth, &found));
    EXPECT_EQ(depth, 0.0f);
    EXPECT_EQ(found, nullptr);
    EXPECT_FALSE(scene().queryWaterDepth(TVec3(30.0f, -1.0f, 0.0f), nullptr, nullptr));

    const TVec3 down(0.0f, -1.0f, 0.0f);
    float distance = -1.0f;
    TVec3 point;
    EXPECT_TRUE(scene().raycastWater(TVec3(0.0f, 5.0f, 0.0f), down, 10.0f, &distance, &point, &found));
    EXPECT_EQ(found, high);
    EXPECT_FLOAT_EQ(distance, 3.0f);
    expectNear(point, TVec3(0.0f, 2.0f, 0.0f), 1e-5f);
    EXPECT_TRUE(scene().raycastWater(TVec3(3.0f, 5.0f, 0.0f), down, 10.0f, &distance, nullptr, &found));
    EXPECT_EQ(found, low);
    // A miss leaves the outputs alone.
    EXPECT_FALSE(scene().raycastWater(TVec3(30.0f, 5.0f, 0.0f), down, 10.0f, &distance, &point, &found));
    EXPECT_EQ(found, low);
    EXPECT_FLOAT_EQ(distance, 5.0f);
}

class FloatingTest : public WaterTest
{
protected:
    // A wooden raft of 16 × 4 × 16 voxels of 0.1 m with its lowest corner at corner: wide and flat, so that
    // it floats upright (a cube this light would roll onto an edge, as a real one does).
    Body* raft(const TVec3& corner, EntityPlace place, float density)
    {
        Body* body = new Body(place);
        body->transform.position = corner;
        voxelShape(body, 16, 4, 16, indexOfKind(MaterialWood))->density = density;
        finish(body, true);
        return body;
    }
};

// Each step the water lifts a floating body by 0.1 W / m, its drag takes 0.5 % of that, 4 % × F of what is
// left goes, and gravity takes g dt (g = 10). W counts each voxel's share under water, which for 0.1 m
// layers adds up to 10 × the immersion per column, so W = F × voxel count with F the immersed share of
// the height. At rest the two balance: 0.1 F N × 0.995 × (1 − 0.04 F) = m g dt.
TEST_F(FloatingTest, aDroppedBodyComesToRestAtTheDepthItsDensityGives)
{
    pool(TVec3(0.0f, 0.0f, 0.0f), 6.0f, 6.0f, 4.0f);
    for (const float density : {1.0f, 0.5f}) {
        SCOPED_TRACE(density);
        // Dropped from 0.3 m above the surface, and kept awake until it has settled: the physics puts a
        // body to sleep once it moves slowly, wherever it is then.
        Body* body = raft(TVec3(-0.8f, 0.3f, -0.8f), scene(), density);
        const float a = (10.0f * stepLength / body->invMass) / (0.1f * 0.995f * 1024.0f);
        const float fraction = (1.0f - std::sqrt(1.0f - 0.16f * a)) / 0.08f;
        for (int i = 0; i < 900; i++) {
            body->wake();
            steps(1);
        }
        EXPECT_LT(length(body->velocity), 0.001f);
        EXPECT_LT(length(body->angularVelocity), 0.001f);
        expectSameRotation(body->transform.rotation, TQuat(), 1e-3f);
        EXPECT_NEAR(body->transform.position.y, -0.4f * fraction, 0.001f);
        EXPECT_TRUE(body->inWater);
        // Left alone it goes to sleep where it floats.
        steps(90);
        EXPECT_FALSE(body->isAwake());
        EXPECT_NEAR(body->transform.position.y, -0.4f * fraction, 0.001f);
        delete body;
    }
}

// One layer of voxels whose centres lie on the surface: each counts half, so W = n / 2 and F = 1/2.
TEST_F(FloatingTest, oneStepLiftsAtTheSubmergedCentroidAndDamps)
{
    pool(TVec3(0.0f, 0.0f, 0.0f), 6.0f, 6.0f, 4.0f);
    Body* body = voxelBody(TVec3(-0.2f, -0.05f, -0.2f), 4, 1, 4, MaterialWood, true);
    Body* outside = voxelBody(TVec3(2.95f, -0.05f, 0.0f), 2, 1, 2, MaterialWood, true);
    // As the physics step leaves them.
    body->updateBounds(false);
    outside->updateBounds(false);
    const float m = 1.0f / body->invMass;
    Water* water = static_cast<Water*>((scene().entitiesOfType(EntityWater))[0]);
    water->update(stepLength);
    // Lift 0.1 W / m, the drag removes 0.5 % of the velocity at the centroid, then 4 % × F goes.
    const float lift = 0.1f * 8.0f / m;
    EXPECT_NEAR(body->velocity.y, lift * (1.0f - 0.005f) * (1.0f - 0.04f * 0.5f), 1e-5f);
    EXPECT_NEAR(length(body->angularVelocity), 0.0f, 1e-5f);
    // A body whose bounds centre lies beyond the outline gets nothing, though half of it is in the water.
    expectNear(outside->velocity, TVec3(), 1e-5f);
    EXPECT_FALSE(outside->inWater);
}

// A boat (a vehicle without wheels) is lifted by (health × spring + 0.1) × W. Sinking at just the speed
// that lift takes away, it ends the step at rest, with nothing left for the keel's drag; a vehicle on
// wheels floats as any body does.
TEST_F(FloatingTest, aBoatsLiftFollowsItsHealth)
{
    pool(TVec3(0.0f, 0.0f, 0.0f), 6.0f, 6.0f, 4.0f);
    Water* water = static_cast<Water*>((scene().entitiesOfType(EntityWater))[0]);
    struct Case
    {
        const char* name;
        float health, spring;
        bool wheels;
        float k;  // the expected lift per unit of W
    };
    const Case cases[] = {
        {"wrecked", 0.0f, 1.0f, false, 0.1f},
        {"sound", 1.0f, 1.0f, false, 1.1f},
        {"half, soft spring", 0.5f, 0.5f, false, 0.35f},
        {"on wheels", 1.0f, 1.0f, true, 0.1f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Vehicle* vehicle = new Vehicle(scene());
        // The spring as a level gives it; the health held where the hull's damage would leave it.
        const auto tune = [&] {
            VehicleSettings settings = vehicle->settings();
            settings.spring = c.spring;
            vehicle->configure(vehicle->transform(), settings);
            insideOf(*vehicle).health = c.health;
        };
        tune();
        // One layer of 4 × 4 metal voxels centred on the surface: W = 8.
        Body* body = new Body(vehicle);
        body->transform.position = TVec3(-0.2f, -0.05f, -0.2f);
        voxelShape(body, 4, 1, 4, indexOfKind(MaterialMetal));
        finish(body, true);
        body->updateBounds(false);
        if (c.wheels) {
            // A rolling wheel, set up as a level's vehicle is.
            voxelShape(new Wheel(body), 2, 2, 2, indexOfKind(MaterialPlastic));
            vehicle->setup();
            body->updateMass();
            tune();
        }
        const float m = 1.0f / body->invMass;
        const float sink = c.k * 8.0f / m;
        body->velocity = TVec3(0.0f, -sink, 0.0f);
        water->update(stepLength);
        EXPECT_NEAR(length(body->velocity), 0.0f, 1e-6f);
        EXPECT_NEAR(length(body->angularVelocity), 0.0f, 1e-6f);
        delete vehicle;
    }
}

TEST_F(FloatingTest, aBodyFallingInSplashesOnceByItsMomentum)
{
    pool(TVec3(0.0f, 0.0f, 0.0f), 6.0f, 6.0f, 4.0f);
    Water* water = static_cast<Water*>((scene().entitiesOfType(EntityWater))[0]);
    SoundManager& sounds = game.soundManager;
    // 5 × 5 × 2 wooden voxels (20 kg), the lower layer under the surface.
    Body* body = voxelBody(TVec3(-0.25f, -0.1f, -0.25f), 5, 2, 5, MaterialWood, true);
    body->updateBounds(false);
    const float m = 1.0f / body->invMass;
    ASSERT_NEAR(m, 20.0f, 1e-3f);

    struct Case
    {
        const char* name;
        float momentum;  // |v| m before the step; its lift and drag take about 3 % of it
        float time;      // level time
        int bank;        // -1: none
        int particles;
    };
    const Case cases[] = {
        {"too light to splash", 15.0f, 2.0f, -1, 0},
        {"small", 100.0f, 2.0f, 0, 6},
        {"medium", 1100.0f, 2.0f, 1, 30},
        {"large", 3000.0f, 2.0f, 2, 64},
        {"in the level's first second", 3000.0f, 0.9f, -1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (TAudioBank& bank : sounds.builtIn().splashBanks)
            bank.lastVolume = 0.0f;
        scene().particles(GameplayParticles::Spray)->clear();
        insideOf(game.game).gameTime = c.time;
        body->inWater = 0;
        body->velocity = TVec3(0.0f, -c.momentum / m, 0.0f);
        water->update(stepLength);
        EXPECT_TRUE(body->inWater);
        for (int b = 0; b < SoundManager::sizeClassCount; b++)
            EXPECT_EQ(sounds.builtIn().splashBanks[b].lastVolume > 0.0f, b == c.bank) << b;
        EXPECT_EQ(scene().particles(GameplayParticles::Spray)->particles.count(), c.particles);
    }

    // Once in, no more splashes until a sampling finds nothing under the surface.
    insideOf(game.game).gameTime = 2.0f;
    for (TAudioBank& bank : sounds.builtIn().splashBanks)
        bank.lastVolume = 0.0f;
    body->velocity = TVec3(0.0f, -100.0f, 0.0f);
    water->update(stepLength);
    EXPECT_EQ(sounds.builtIn().splashBanks[0].lastVolume, 0.0f);
    TTransform lifted = body->transform;
    lifted.position.y = 0.5f;
    body->setTransform(lifted);
    body->updateBounds(false);
    water->update(stepLength);
    EXPECT_FALSE(body->inWater);
    lifted.position.y = -0.1f;
    body->setTransform(lifted);
    body->updateBounds(false);
    body->velocity = TVec3(0.0f, -10.0f, 0.0f);
    water->update(stepLength);
    EXPECT_GT(sounds.builtIn().splashBanks[0].lastVolume, 0.0f);
}

// A gun's shot (strength 0.5) or a shotgun's (1) crossing the surface: 4 + 30 × strength spray particles,
// a ripple of 4 × strength where it crossed, the medium splash.
TEST_F(WaterTest, aShotThroughTheSurfaceSplashesWhereItCrosses)
{
    Water* water = pool(TVec3(), 10.0f, 10.0f, 2.0f);
    struct Case
    {
        int kind;
        int particles;
        float ripple;
    };
    for (const Case c : {Case{0, 19, 2.0f}, Case{1, 34, 4.0f}}) {
        SCOPED_TRACE(c.kind);
        water->ripples.clear();
        scene().particles(GameplayParticles::Spray)->clear();
        game.soundManager.builtIn().splashBanks[1].lastVolume = 0.0f;
        scene().addProjectile(TVec3(1.0f, 1.0f, 2.0f), TVec3(0.0f, -1.0f, 0.0f), c.kind);
        steps(1);
        ASSERT_EQ(water->ripples.count(), 1);
        EXPECT_NEAR(water->ripples[0].x, 1.0f, 1e-5f);
        EXPECT_NEAR(water->ripples[0].z, 2.0f, 1e-5f);
        EXPECT_EQ(water->ripples[0].strength, c.ripple);
        EXPECT_EQ(scene().particles(GameplayParticles::Spray)->particles.count(), c.particles);
        EXPECT_GT(game.soundManager.builtIn().splashBanks[1].lastVolume, 0.0f);
        insideOf(scene()).projectiles.clear();
    }
    // A strength that is not a number does nothing.
    water->ripples.clear();
    scene().particles(GameplayParticles::Spray)->clear();
    water->splash(TVec3(), std::nanf(""));
    EXPECT_EQ(scene().particles(GameplayParticles::Spray)->particles.count(), 0);
    EXPECT_TRUE(water->ripples.empty());
}

TEST_F(WaterTest, thePayloadRoundTripsInASceneFileAndEveryCutIsRefused)
{
    TTransform pose;
    pose.position = TVec3(1.0f, 2.0f, 3.0f);
    quatFromAxisAngle(pose.rotation, TVec3(0.0f, 1.0f, 0.0f), 0.5f);
    Water* water = pool(pose, 4.0f, 2.0f, 3.5f);
    water->outline.append(TVec2(-2.5f, 0.0f));
    water->wave = 0.25f;
    water->ripple = 0.5f;
    water->motion = 0.75f;
    water->foam = 1.0f;
    water->buildMesh();
    water->addRipple(TVec3(), 1.0f);

    // No palette: a small file, cut at every byte.
    game.paletteStore->clear();
    TMemoryStream file;
    ASSERT_TRUE(scene().writeBin(file));
    const Bytes bytes(file.data(), file.data() + file.size());
    auto readBack = [&](size_t length) {
        scene().clear();
        game.paletteStore->clear();
        TMemoryStream in;
        in.write(bytes.data(), length);
        bool ok = false;
        printedBy([&] { ok = scene().readBin(in); });
        return ok;
    };

    ASSERT_TRUE(readBack(bytes.size()));
    ASSERT_EQ(scene().entitiesOfType(EntityWater).count(), 1);
    const Water* read = static_cast<const Water*>((scene().entitiesOfType(EntityWater))[0]);
    expectNear(read->transform.position, pose.position, 1e-5f);
    EXPECT_EQ(read->depth, 3.5f);
    EXPECT_EQ(read->wave, 0.25f);
    EXPECT_EQ(read->ripple, 0.5f);
    EXPECT_EQ(read->motion, 0.75f);
    EXPECT_EQ(read->foam, 1.0f);
    ASSERT_EQ(read->outline.count(), 5);
    EXPECT_EQ(read->outline[4].x, -2.5f);
    EXPECT_EQ(read->outline[4].y, 0.0f);
    EXPECT_TRUE(read->ripples.empty());
    // The mesh and the bounds are rebuilt.
    EXPECT_EQ(read->vertices.getCount(), 5);
    EXPECT_GT(read->indices.getCount(), 0);
    float depth = 0.0f;
    EXPECT_TRUE(read->getDepth(at(pose, TVec3(0.0f, -1.0f, 0.0f)), &depth));
    EXPECT_NEAR(depth, 1.0f, 1e-4f);
    TMemoryStream again;
    scene().writeBin(again);
    EXPECT_EQ(Bytes(again.data(), again.data() + again.size()), bytes);

    for (size_t length = 0; length < bytes.size(); length++) {
        SCOPED_TRACE(length);
        ASSERT_FALSE(readBack(length));
        ASSERT_TRUE(scene().entitiesOfType(EntityWater).empty());
    }
}

// The outline count of a payload is checked against its range and the data.
TEST_F(WaterTest, anOutlineCountOutOfRangeOrBeyondTheDataFailsTheRead)
{
    const int32_t counts[] = {-1, Water::maxOutlinePoints + 1, 0x7fffffff, 3};
    for (int32_t count : counts) {
        SCOPED_TRACE(count);
        TMemoryStream stream;
        {
            BinaryWriter writer(&stream);
            writer.writeUint8(0);
            writer.writeTransform(TTransform());
            for (int i = 0; i < 5; i++)
                writer.writeFloat(1.0f);
            writer.writeInt32(count);
            writer.writeFloat(1.0f);  // one point's x, short of every count
        }
        Water water(scene());
        BinaryReader reader(&stream);
        water.readState(reader);
        EXPECT_TRUE(reader.failed());
        EXPECT_LE(water.outline.count(), 1);
    }
}

// What counts as a boat is the vehicle's own answer: a vehicle whose only wheel was left out at set-up (it
// has no voxel shape) floats on its hull as a vehicle without any wheel does, and unlike a plain body.
class BoatLevel : public SmallLevel
{
};

TEST_F(BoatLevel, aVehicleWhoseWheelsWereLeftOutFloatsAsABoat)
{
    const std::string hull = R"(<body pos="-0.5 -0.3 -0.5" dynamic="true" tags="hull">)"
                             R"(<voxbox size="10 4 10" material="metal"/>)";
    const std::string water = R"(<water type="rect" size="20 20" depth="5"/>)";
    struct Case
    {
        const char* name;
        std::string level;
    };
    const Case cases[] = {
        {"plain body", water + hull + "</body>"},
        {"vehicle without wheels", water + "<vehicle>" + hull + "</body></vehicle>"},
        {"vehicle whose wheel is left out", water + "<vehicle>" + hull + R"(<wheel pos="0 0 0"/></body></vehicle>)"},
    };
    float rise[3] = {};
    for (int i = 0; i < 3; i++) {
        SCOPED_TRACE(cases[i].name);
        bool loaded = false;
        printedBy([&] { loaded = play("boat" + std::to_string(i), cases[i].level); });
        ASSERT_TRUE(loaded);
        Body* body = static_cast<Body*>(tagged("hull"));
        ASSERT_NE(body, nullptr);
        const float start = body->transform.position.y;
        for (int step = 0; step < 30; step++)
            world.scene().step(1.0f / 60.0f);
        rise[i] = body->transform.position.y - start;
    }
    EXPECT_GT(std::fabs(rise[1] - rise[0]), 1e-3f) << "a boat's lift is not a plain body's";
    EXPECT_NEAR(rise[2], rise[1], 1e-6f);
}

} // namespace
