// tests/game/SceneEffectsTest.cpp
// The Scene's effects in a headless scene: explosions (particles, sound, push with shielding, damage),
// paint, holes with unchecked sizes, projectiles and flashes.
#include "../voxel/BodyTestScene.h"

#include "audio/SoundManager.h"
#include "gameplay/Location.h"
#include "gameplay/Player.h"
#include "gameplay/Vehicle.h"
#include "physics/PhysicsWorld.h"
#include "render/ParticleSystem.h"
#include "support/SceneTestAccess.h"

#include <cmath>
#include <utility>

namespace {

class SceneEffectsTest : public BodyTestScene
{
protected:
    Body* voxelBody(const TVec3& position, int sx, int sy, int sz, uint8_t index, bool dynamic)
    {
        Body* body = new Body(scene());
        body->transform.position = position;
        body->dynamic = dynamic;
        voxelShape(body, sx, sy, sz, index);
        body->updateMass();
        body->updateBounds(false);
        if (dynamic)
            body->wake();
        scene().physics()->updateBodyProxies(body);
        return body;
    }

    int particles(ParticleSystem* system) { return system->particles.count(); }
};

TEST_F(SceneEffectsTest, explosionSpawnsPlaysAndFlashesBySize)
{
    struct Case
    {
        float size;
        int fire, smoke, embers, bank;
        float volume;
    };
    const Case cases[] = {{1.0f, 32, 100, 64, 1, 6.0f}, {0.5f, 16, 50, 32, 0, 3.0f}, {2.0f, 64, 200, 128, 2, 12.0f},
                          {0.33f, 11, 33, 22, 0, 3.0f}, {100.0f, 128, 400, 256, 2, 12.0f}};  // capped at 4
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size);
        scene().clear();
        SoundManager& sounds = *g_game->soundManager();
        for (TAudioBank& bank : sounds.builtIn().explosionBanks)
            bank.lastVolume = 0.0f;
        scene().explode(TVec3(0.0f, 50.0f, 0.0f), c.size);
        EXPECT_EQ(c.fire, particles(scene().particles(GameplayParticles::Fire)));
        EXPECT_EQ(c.smoke, particles(scene().particles(GameplayParticles::Smoke)));
        EXPECT_EQ(c.embers, particles(scene().particles(GameplayParticles::Spark)));
        for (int b = 0; b < 3; b++)
        {
            // A bank keeps the attenuated gain of its last accepted play: 50 m from the listener.
            const float heard = std::min(1.0f, sounds.attenuate(TVec3(0.0f, 50.0f, 0.0f), 10.0f, nullptr) * c.volume);
            EXPECT_EQ(b == c.bank ? heard : 0.0f, sounds.builtIn().explosionBanks[b].lastVolume);
        }
        ASSERT_EQ(1, insideOf(scene()).lightFlashes.count());
        const LightFlash& flash = insideOf(scene()).lightFlashes[0];
        EXPECT_EQ(0.6f, flash.duration);
        EXPECT_EQ(10.0f, flash.range);
        EXPECT_EQ(100.0f, flash.color.x);
        EXPECT_EQ(4.0f, flash.fog);
        EXPECT_EQ(0.2f, flash.size);
    }
}

TEST_F(SceneEffectsTest, explosionOfABrokenSizeDoesNothing)
{
    const float sizes[] = {0.0f, -1.0f, NAN, INFINITY, -INFINITY};
    for (float size : sizes) {
        scene().explode(TVec3(), size);
        EXPECT_EQ(0, particles(scene().particles(GameplayParticles::Fire)));
        EXPECT_EQ(0, insideOf(scene()).changedBoxes.count());
        EXPECT_EQ(0, insideOf(scene()).lightFlashes.count());
    }
    scene().explode(TVec3(NAN, 0.0f, 0.0f), 1.0f);
    EXPECT_EQ(0, particles(scene().particles(GameplayParticles::Smoke)));
}

// A free box is pushed away; one behind a wall is not; one at the centre is pushed up, never NaN.
TEST_F(SceneEffectsTest, explosionPushesWhatNothingShields)
{
    const uint8_t rock = indexOfKind(MaterialRock);  // rock never breaks, so the hole leaves all in place
    const TVec3 c(0.0f, 1.0f, 0.0f);
    // A wall between c and +x on static ground (alone, the split after the hole would set it free).
    voxelBody(TVec3(1.4f, -1.0f, -2.0f), 2, 40, 40, rock, false);
    voxelBody(TVec3(1.0f, -1.2f, -2.0f), 10, 2, 40, rock, false);
    Body* shielded = voxelBody(TVec3(3.0f, 0.9f, -0.1f), 2, 2, 2, rock, true);
    Body* free = voxelBody(TVec3(-3.2f, 0.9f, -0.1f), 2, 2, 2, rock, true);
    Body* centred = voxelBody(TVec3(-0.1f, 0.9f, -0.1f), 2, 2, 2, rock, true);
    scene().explode(c, 1.0f);
    EXPECT_EQ(0.0f, length(shielded->velocity));
    EXPECT_LT(free->velocity.x, -1.0f);
    EXPECT_NEAR(0.0f, free->velocity.y, 1e-3f);
    EXPECT_TRUE(std::isfinite(centred->velocity.x) && std::isfinite(centred->velocity.z));
    EXPECT_GT(centred->velocity.z, 1.0f);
}

TEST_F(SceneEffectsTest, explosionHurtsThePlayerOnFootOnly)
{
    Player& player = *g_game->player();
    const TVec3 c(0.0f, 10.0f, 0.0f);
    // The upper point (the one projectiles test) 5 m away: 0.8 × clamp(1.5 − 0.75, 0, 1), whatever the
    // feet say.
    player.pose.eye.position = c + TVec3(5.0f, 0.0f, 0.0f);
    player.pose.transform.position = c + TVec3(5.0f, -3.0f, 0.0f);
    scene().explode(c, 1.0f);
    EXPECT_NEAR(0.4f, player.vitals.health, 1e-5f);

    player.vitals.health = 1.0f;
    Vehicle vehicle(scene());
    scene().driveVehicle(&vehicle);
    scene().explode(c + TVec3(0.0f, 2.0f, 0.0f), 1.0f);
    EXPECT_EQ(1.0f, player.vitals.health);
    scene().driveVehicle(nullptr);

    // Standing in the blast's centre: unshielded, full damage, no NaN. Apart from c, which went off this
    // step: one there would join it.
    const TVec3 apart = c + TVec3(0.0f, 0.0f, 10.0f);
    player.vitals.health = 1.0f;
    player.pose.eye.position = apart;
    scene().explode(apart, 1.0f);
    EXPECT_NEAR(0.2f, player.vitals.health, 1e-5f);
}

TEST_F(SceneEffectsTest, paintChangesCellsWithinTheRadiusOnly)
{
    Body* slab = voxelBody(TVec3(), 20, 20, 2, indexOfKind(MaterialWood), false);
    Shape* shape = nullptr;
    TArray<Shape*> shapes;
    slab->getShapes(shapes);
    shape = shapes[0];
    const TVec3 c(1.0f, 1.0f, 0.1f);
    scene().paintSphere(c, 0.5f, 3, 2.0f);  // the hole marker, every time
    int painted = 0;
    for (int z = 0; z < 2; z++)
        for (int y = 0; y < 20; y++)
            for (int x = 0; x < 20; x++) {
                const TVec3 centre = TVec3(x + 0.5f, y + 0.5f, z + 0.5f) * 0.1f;
                const bool inside = length(centre - c) < 0.5f;
                EXPECT_EQ(inside ? 255 : indexOfKind(MaterialWood), shape->volume->getVoxel(x, y, z));
                painted += inside;
            }
    EXPECT_GT(painted, 0);
    ASSERT_EQ(1, insideOf(scene()).changedBoxes.count());
    EXPECT_EQ(0.5f, insideOf(scene()).changedBoxes[0].max.x - c.x);

    for (float radius : {0.0f, -1.0f, NAN, INFINITY})
        scene().paintSphere(c, radius, 3, 2.0f);
    EXPECT_EQ(1, insideOf(scene()).changedBoxes.count());
}

TEST_F(SceneEffectsTest, holeSizesAreCheckedAndCapped)
{
    Body* slab = voxelBody(TVec3(), 10, 10, 2, indexOfKind(MaterialWood), false);
    scene().makeHole(TVec3(NAN, 0.0f, 0.0f), 1.0f, 1.0f, 1.0f);
    scene().makeHole(TVec3(0.5f, 0.5f, 0.1f), NAN, 1.0f, 1.0f);
    EXPECT_EQ(0, insideOf(scene()).changedBoxes.count());
    scene().makeHole(TVec3(0.5f, 0.5f, 0.1f), -1.0f, -1.0f, -1.0f);
    TArray<Shape*> shapes;
    slab->getShapes(shapes);
    EXPECT_EQ(200, shapes[0]->volume->voxelCount);
    scene().makeHole(TVec3(0.5f, 0.5f, 0.1f), 1e30f, 1e30f, 1e30f);
    ASSERT_EQ(2, insideOf(scene()).changedBoxes.count());
    EXPECT_EQ(Scene::maxHoleRadius, insideOf(scene()).changedBoxes[1].max.x - 0.5f);
    EXPECT_TRUE(shapes[0]->broken);
}

TEST_F(SceneEffectsTest, projectilesAndFlashes)
{
    struct Case
    {
        TVec3 direction;
        int kind;
        TVec3 velocity;
    };
    const Case cases[] = {
        {TVec3(0.0f, -3.0f, 4.0f), 4, TVec3(0.0f, -3.0f, 4.0f)}, {TVec3(0.0f, 0.0f, 10.0f), 2, TVec3(0.0f, 0.0f, 20.0f)},
        {TVec3(3.0f, 0.0f, 4.0f), 0, TVec3(120.0f, 0.0f, 160.0f)}, {TVec3(), 1, TVec3(0.0f, 0.0f, 200.0f)},
        {TVec3(NAN, 0.0f, 0.0f), 5, TVec3(0.0f, 0.0f, 200.0f)},
    };
    for (const Case& c : cases) {
        insideOf(scene()).projectiles.clear();
        scene().addProjectile(TVec3(1.0f, 2.0f, 3.0f), c.direction, c.kind);
        ASSERT_EQ(1, insideOf(scene()).projectiles.count());
        const Projectile& p = insideOf(scene()).projectiles[0];
        EXPECT_NEAR(0.0f, length(p.velocity - c.velocity), 1e-4f) << c.kind;
        EXPECT_EQ(c.kind, p.kind);
        EXPECT_EQ(0.0f, p.travelled);
        EXPECT_EQ(100.0f, p.range);
        EXPECT_EQ(2.0f, p.position.y);
    }
    scene().addProjectile(TVec3(INFINITY, 0.0f, 0.0f), TVec3(0.0f, 0.0f, 1.0f), 0);
    EXPECT_EQ(1, insideOf(scene()).projectiles.count());

    LightFlash& flash = scene().addLightFlash(TVec3(1.0f, 0.0f, 0.0f), 0.1f, TVec4(2.0f, 2.0f, 2.0f, 1.0f), 5.0f, 0.5f);
    EXPECT_EQ(0.0f, flash.age);
    EXPECT_EQ(0.1f, flash.duration);
    EXPECT_EQ(5.0f, flash.range);
    EXPECT_EQ(0.2f, flash.size);
    EXPECT_EQ(0.5f, flash.fog);
}

// Leaving a vehicle: at a free exit point, dropped onto the ground; beside a blocked one, along the first
// probe that finds room; without a vehicle nothing happens.
TEST_F(SceneEffectsTest, exitVehiclePlacesThePlayerWhereThereIsRoom)
{
    Player& player = *g_game->player();
    scene().exitVehicle();  // nothing driven
    EXPECT_EQ(0.0f, player.pose.transform.position.y);

    voxelBody(TVec3(-5.0f, -0.2f, -5.0f), 100, 2, 100, indexOfKind(MaterialRock), false);
    // Set up as a level's vehicle is: its frame 0.5 m up, the seat and the exit 0.7 m above that.
    Vehicle vehicle(scene());
    vehicle.configure(TTransform(TVec3(0.0f, 0.5f, 0.0f), TQuat()), vehicle.settings());
    Body* chassis = voxelBody(TVec3(-0.5f, 0.3f, -0.5f), 10, 5, 10, indexOfKind(MaterialMetal), true);
    chassis->setParent(&vehicle);
    for (const auto& [tag, x] : {std::pair<const char*, float>{"player", 0.0f}, {"exit", 2.0f}}) {
        Location* spot = new Location(chassis);
        spot->transform.position = TVec3(x, 1.2f, 0.0f);
        spot->setTag(tag, "");
    }
    vehicle.setup();
    chassis->velocity = TVec3(1.0f, 2.0f, 3.0f);
    vehicle.enter();
    scene().driveVehicle(&vehicle);
    player.look.yaw = 0.5f;
    player.look.pitch = 0.3f;
    scene().exitVehicle();
    EXPECT_EQ(nullptr, scene().vehicleDriven());
    EXPECT_FALSE(vehicle.driven());
    EXPECT_EQ(2.0f, player.pose.transform.position.x);
    // Dropped from 1.2 m by the sphere cast until the 0.2 m sphere rests on the ground.
    EXPECT_NEAR(0.2f, player.pose.transform.position.y, 0.06f);
    EXPECT_EQ(1.0f, player.pose.velocity.x);
    EXPECT_EQ(0.0f, player.pose.velocity.y);
    EXPECT_EQ(0.0f, player.look.smoothedPitch);
    EXPECT_EQ(0.5f, player.look.smoothedYaw);
    EXPECT_EQ(1.0f, player.vitals.fallDamageCooldown);

    // A post at the exit point and a wall 0.2 m to the −x side of the driver: the −x probe stops at
    // once, the +x probe is the first to find room.
    voxelBody(TVec3(1.8f, 0.0f, -0.2f), 4, 20, 4, indexOfKind(MaterialRock), false);
    voxelBody(TVec3(-0.35f, 0.0f, -2.0f), 1, 20, 40, indexOfKind(MaterialRock), false);
    scene().driveVehicle(&vehicle);
    scene().exitVehicle();
    EXPECT_GT(player.pose.transform.position.x, 0.05f);
    EXPECT_LT(player.pose.transform.position.x, 1.5f);
    EXPECT_EQ(0.0f, player.pose.transform.position.z);
}

} // namespace
