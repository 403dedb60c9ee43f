// The player in water: floating and the swim stroke in deep water, the entry splash by falling speed,
// wading in shallow water (slower, with ripples), wetness, and the head under water as the frame
// preparation sees it. A voxel floor lies under a water whose surface is at y = 0; driven through Input.
#include "../physics/PhysicsTestScene.h"

#include "audio/SoundManager.h"
#include "game/Camera.h"
#include "game/Environment.h"
#include "gameplay/Water.h"
#include "platform/Input.h"
#include "platform/InputKeys.h"
#include "support/GameTestAccess.h"
#include "support/SceneTestAccess.h"
#include "support/SoundManagerTestAccess.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

class PlayerSwimming : public PhysicsTestScene
{
protected:
    PlayerSwimming()
    {
        insideOf(game.game).player = &game.player;
        game.player.joinWorld(&scene());
        insideOf(game.game).gameTime = 1.5f;
        scene().setSpawnPoint(TTransform());
        player().reset();
    }
    Player& player() { return game.player; }

    // A 20 m × 20 m floor of 0.1 m voxels, 1 m thick, its top at floorTop, under a water of the same
    // size with its surface at y = 0.
    Water* pool(float floorTop)
    {
        voxelBody(TVec3(-10.0f, floorTop - 1.0f, -10.0f), 200, 10, 200, MaterialMasonry, false);
        Water* water = new Water(scene());
        water->depth = -floorTop;
        water->outline.append(TVec2(-10.0f, -10.0f));
        water->outline.append(TVec2(10.0f, -10.0f));
        water->outline.append(TVec2(10.0f, 10.0f));
        water->outline.append(TVec2(-10.0f, 10.0f));
        water->buildMesh();
        return water;
    }

    // Frames of one fixed step each, with keys held (pressed in the first).
    void frames(int count, std::initializer_list<int> keys = {})
    {
        for (int i = 0; i < count; i++) {
            Input input;
            input.beginFrame();
            for (int key : keys)
                input.onKeyDown(key);
            player().handleInput(stepLength, input);
            player().updateTools(stepLength);
            run(1);
            player().update(stepLength);
            insideOf(game.game).gameTime += stepLength;
            insideOf(game.game).frameCount++;
            insideOf(scene()).updateCount++;
        }
    }
    void placeAt(const TVec3& feet, const TVec3& velocity = TVec3())
    {
        TTransform t;
        t.position = feet;
        player().setTransform(t);
        player().setLookAngles(0.0f, 0.0f);  // forward is -Z
        player().pose.velocity = velocity;
        player().ground.onGround = false;
    }
};

// In 3 m of water the probe point 0.2 m above the feet floats about 1 m down, bobbing by 0.1 m.
TEST_F(PlayerSwimming, floatsInDeepWaterAndSpaceIsAStroke)
{
    Water* water = pool(-3.0f);
    placeAt(TVec3(0.0f, -0.5f, 0.0f));
    float highest = -10.0f, lowest = 10.0f;
    frames(180);
    for (int i = 0; i < 120; i++) {
        frames(1);
        highest = std::max(highest, player().pose.transform.position.y);
        lowest = std::min(lowest, player().pose.transform.position.y);
    }
    EXPECT_EQ(player().water.water, water);
    EXPECT_FALSE(player().ground.onGround);
    EXPECT_GT(lowest, -1.35f);
    EXPECT_LT(highest, -1.05f);

    // A jump press makes a stroke and no jump: the float level rises by 1 m for a moment, toward the
    // surface, then sinks back.
    const float before = player().pose.transform.position.y;
    frames(1, {' '});
    EXPECT_NEAR(player().water.swimStroke, 1.0f - stepLength, 1e-5f);
    EXPECT_FALSE(player().controls.jumpRequested);
    EXPECT_GT(player().ground.timeSinceJump, 0.0f);
    float top = before;
    for (int i = 0; i < 40; i++) {
        frames(1);
        EXPECT_LT(player().pose.velocity.y, 2.01f);  // the stroke's row pushes at most 2 m/s
        top = std::max(top, player().pose.transform.position.y);
    }
    EXPECT_GT(top, before + 0.4f);
    frames(240);
    EXPECT_EQ(player().water.swimStroke, 0.0f);
    EXPECT_NEAR(player().pose.transform.position.y, -1.2f, 0.15f);
}

TEST_F(PlayerSwimming, fallingInSplashesByItsSpeed)
{
    pool(-3.0f);
    SoundManager& sounds = game.soundManager;
    struct Case
    {
        float fall;   // m/s downward
        float time;   // level time
        int bank;     // -1: none
    };
    const Case cases[] = {{12.0f, 2.0f, 2}, {7.0f, 2.0f, 1}, {3.0f, 2.0f, -1}, {12.0f, 0.5f, -1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fall);
        SCOPED_TRACE(c.time);
        for (TAudioBank& bank : sounds.builtIn().splashBanks)
            bank.lastVolume = 0.0f;
        // Out of the water for a step, then the probe point just under the surface.
        placeAt(TVec3(0.0f, 1.0f, 0.0f));
        frames(1);
        ASSERT_EQ(player().water.waterDepth, 0.0f);
        placeAt(TVec3(0.0f, -0.21f, 0.0f), TVec3(0.0f, -c.fall, 0.0f));
        insideOf(game.game).gameTime = c.time;
        frames(1);
        EXPECT_GT(player().water.waterDepth, 0.0f);
        for (int b = 0; b < SoundManager::sizeClassCount; b++)
            EXPECT_EQ(sounds.builtIn().splashBanks[b].lastVolume > 0.0f, b == c.bank) << b;
    }
}

// 0.5 m of water over the floor: the probe point is 0.3 m down, so walking keeps 0.4 × 0.3 + 0.7 of its
// 7 m/s, and the moving player rings the surface every 4th frame.
TEST_F(PlayerSwimming, wadesSlowerAndRipplesTheSurface)
{
    Water* water = pool(-0.5f);
    placeAt(TVec3(0.0f, -0.5f, 0.0f));
    frames(30);
    EXPECT_TRUE(player().ground.onGround);
    EXPECT_NEAR(player().water.waterDepth, 0.3f, 0.03f);
    EXPECT_TRUE(water->ripples.empty());
    frames(60, {KeyCode::Up});
    EXPECT_NEAR(player().pose.velocity.z, -7.0f * 0.82f, 0.15f);
    ASSERT_FALSE(water->ripples.empty());
    EXPECT_LE(water->ripples.count(), 16);
    const WaterRipple& last = water->ripples[water->ripples.count() - 1];
    EXPECT_EQ(last.strength, 1.0f);
    EXPECT_LT(last.z, player().pose.transform.position.z + 0.1f);  // ahead, along the velocity
    EXPECT_GT(player().water.wadingLevel, 0.9f);
}

// Wet from the water, dry a second after leaving it; outdoors on a wet level never dry.
TEST_F(PlayerSwimming, staysWetInWaterAndOutdoorsOnAWetLevel)
{
    pool(-0.5f);
    placeAt(TVec3(0.0f, -0.5f, 0.0f));
    frames(10);
    EXPECT_EQ(player().water.wetness, 1.0f);
    // On a dry floor beside the water.
    voxelBody(TVec3(20.0f, -1.0f, -1.0f), 20, 10, 20, MaterialMasonry, false);
    placeAt(TVec3(21.0f, 0.0f, 0.0f));
    frames(30);
    EXPECT_GT(player().water.wetness, 0.0f);
    frames(40);
    EXPECT_EQ(player().water.wetness, 0.0f);

    struct Case
    {
        float levelWetness, enclosure;
        bool wet;
    };
    for (const Case c : {Case{0.5f, 0.2f, true}, Case{0.5f, 0.7f, false}, Case{0.0f, 0.0f, false}}) {
        SCOPED_TRACE(c.enclosure);
        scene().environment()->wetness = c.levelWetness;
        // Held at the case's value: the probes would only reach it over many frames in a built room.
        insideOf(game.soundManager).enclosure = c.enclosure;
        frames(70);
        EXPECT_EQ(player().water.wetness, c.wet ? 1.0f : 0.0f);
    }
}

TEST_F(PlayerSwimming, theHeadIsUnderWhileTheCameraIsInTheWater)
{
    pool(-3.0f);
    Camera camera;
    insideOf(game.game).camera = &camera;
    SoundManager& sounds = game.soundManager;
    struct Case
    {
        float height;  // of the camera
        bool under;
        bool splash;   // the head went in or came out
    };
    const Case cases[] = {{-0.5f, true, true}, {-1.0f, true, false}, {0.5f, false, true}, {0.0f, false, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.height);
        sounds.builtIn().splashBanks[0].lastVolume = 0.0f;
        sounds.builtIn().splashBanks[0].lastFrame = -100;
        camera.pose.position = TVec3(0.0f, c.height, 0.0f);
        scene().prepareFrame();
        EXPECT_EQ(player().water.underwater, c.under);
        EXPECT_EQ(sounds.builtIn().splashBanks[0].lastVolume > 0.0f, c.splash);
    }
    insideOf(game.game).camera = nullptr;
}

} // namespace
