// The character controller in the physics step: walking, walls, steps, jumps, landings, and picking, on
// a voxel floor whose top is at y = 0, driven through Input.
#include "../physics/PhysicsTestScene.h"

#include "gameplay/Water.h"
#include "platform/Device.h"
#include "platform/Input.h"
#include "platform/InputKeys.h"
#include "support/GameTestAccess.h"
#include "support/SceneTestAccess.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

class PlayerMovement : public PhysicsTestScene
{
protected:
    PlayerMovement()
    {
        insideOf(game.game).player = &game.player;
        game.player.joinWorld(&scene());
        insideOf(game.game).gameTime = 1.0f;
        // A 20 m × 20 m floor of 0.1 m voxels, 1 m thick, top at y = 0.
        floorBody = box(TVec3(-10.0f, -1.0f, -10.0f), 200, 10, 200);
        scene().setSpawnPoint(TTransform());
        player().reset();
        player().setLookAngles(0.0f, 0.0f);  // forward is -Z
        player().vitals.fallDamageCooldown = 0.0f;
    }
    Player& player() { return game.player; }

    Body* floorBody = nullptr;

    // A static voxel box with its minimum corner at corner.
    Body* box(const TVec3& corner, int sx, int sy, int sz) { return voxelBody(corner, sx, sy, sz, MaterialMasonry, false); }

    // Frames of one fixed step each, with keys held.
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
            insideOf(scene()).updateCount++;
        }
    }
    void placeAt(const TVec3& feet)
    {
        TTransform t;
        t.position = feet;
        player().setTransform(t);
        player().setLookAngles(0.0f, 0.0f);
        player().ground.onGround = false;
    }
};

TEST_F(PlayerMovement, StandsOnTheFloor)
{
    frames(120);
    EXPECT_NEAR(player().pose.transform.position.y, 0.0f, 0.02f);
    EXPECT_LT(length(player().pose.velocity), 0.05f);
    EXPECT_TRUE(player().ground.onGround && player().ground.onWalkable);
    EXPECT_EQ(player().ground.groundMaterial.kind, MaterialMasonry);
}

TEST_F(PlayerMovement, WalksForwardAtItsSpeed)
{
    frames(30);
    frames(30, {KeyCode::Up});
    const float z0 = player().pose.transform.position.z;
    frames(30, {KeyCode::Up});
    // 7 m/s standing, reached within half a second: 3.5 m in the next half second.
    EXPECT_NEAR(player().pose.velocity.z, -7.0f, 0.1f);
    EXPECT_NEAR(z0 - player().pose.transform.position.z, 3.5f, 0.05f);
    EXPECT_NEAR(player().pose.transform.position.x, 0.0f, 0.01f);
    EXPECT_NEAR(player().pose.transform.position.y, 0.0f, 0.03f);
}

TEST_F(PlayerMovement, WalksWithTheKeyboardLayoutsMovementKeys)
{
    // An AZERTY layout: z forward and q left; the keys a US layout moves with, w and a, do nothing.
    auto layout = [](int letter) {
        switch (letter) {
        case 'q': return 4;   // the keys that type a, s, d and w on a US layout
        case 's': return 22;
        case 'd': return 7;
        case 'z': return 26;
        default: return 0;
        }
    };
    DefaultDevice device(layout);
    insideOf(game.game).device = &device;
    frames(30);
    frames(30, {'w', 'a'});
    EXPECT_NEAR(player().pose.transform.position.x, 0.0f, 0.01f);
    EXPECT_NEAR(player().pose.transform.position.z, 0.0f, 0.01f);
    frames(30, {'z'});
    EXPECT_LT(player().pose.transform.position.z, -1.0f);
    frames(30, {'q'});
    EXPECT_LT(player().pose.transform.position.x, -1.0f);
    insideOf(game.game).device = nullptr;

    // Without a device only the arrow keys move.
    placeAt(TVec3());
    frames(30, {'z', 'w'});
    EXPECT_NEAR(player().pose.transform.position.z, 0.0f, 0.01f);
}

TEST_F(PlayerMovement, CannotWalkThroughAWall)
{
    // A 2 m high wall whose near face is at z = -3.
    box(TVec3(-10.0f, 0.0f, -3.2f), 200, 20, 2);
    frames(30);
    frames(120, {KeyCode::Up});
    EXPECT_GT(player().pose.transform.position.z, -3.0f + 0.15f);
    EXPECT_LT(player().pose.transform.position.z, -2.0f);
}

TEST_F(PlayerMovement, ClimbsALowStepAndNotAHighOne)
{
    struct Case
    {
        int cells;     // height in 0.1 m voxels
        bool climbs;
    };
    // The lower wall probe (0.8 m above the feet, reaching 0.4 m) keeps the feet from a 1 m block; the
    // ground probe lifts them onto a low one.
    for (const Case c : {Case{3, true}, Case{10, false}}) {
        SCOPED_TRACE(c.cells);
        // A block from z = -3 to z = -9 in front of the player.
        Body* step = box(TVec3(-10.0f, 0.0f, -9.0f), 200, c.cells, 60);
        placeAt(TVec3());
        frames(30);
        frames(60, {KeyCode::Up});
        const float top = 0.1f * float(c.cells);
        if (c.climbs) {
            EXPECT_LT(player().pose.transform.position.z, -3.3f);
            EXPECT_NEAR(player().pose.transform.position.y, top, 0.05f);
        } else {
            EXPECT_GT(player().pose.transform.position.z, -3.0f);
            EXPECT_NEAR(player().pose.transform.position.y, 0.0f, 0.05f);
        }
        delete step;
    }
}

TEST_F(PlayerMovement, JumpsToItsHeight)
{
    frames(30);
    frames(1, {' '});
    float apex = 0.0f;
    for (int i = 0; i < 60; i++) {
        frames(1);
        apex = std::max(apex, player().pose.transform.position.y);
    }
    // jumpSpeed 4 under 10 m/s²: v² / 2g = 0.8 m.
    EXPECT_NEAR(apex, 0.8f, 0.05f);
    EXPECT_NEAR(player().pose.transform.position.y, 0.0f, 0.03f);
}

TEST_F(PlayerMovement, JumpsUpToAFifthOfASecondAfterLeavingWalkableGround)
{
    struct Case
    {
        float sinceWalkable;  // seconds since walkable ground when the step begins
        bool jumps;
    };
    for (const Case c : {Case{0.15f, true}, Case{0.25f, false}}) {
        SCOPED_TRACE(c.sinceWalkable);
        // In the air, 2 m above the floor it last stood on: the probe misses and the ground is kept.
        placeAt(TVec3(0.0f, 2.0f, 0.0f));
        player().ground.groundBody = floorBody;
        player().ground.groundPoint = TVec3();
        player().ground.onWalkable = false;
        player().ground.timeSinceWalkable = c.sinceWalkable;
        player().ground.timeSinceJump = 1.0f;
        player().controls.jumpRequested = true;
        scene().physics()->step(stepLength);
        EXPECT_EQ(player().ground.timeSinceJump == 0.0f, c.jumps);
        EXPECT_EQ(player().pose.velocity.y > 3.0f, c.jumps);
        EXPECT_FALSE(player().controls.jumpRequested);
    }
}

TEST_F(PlayerMovement, FallDamageFromAHighDropAndNoneFromASmallOne)
{
    struct Case
    {
        float height;
        float lost;
        float tolerance;
    };
    // Landing faster than 10 m/s costs 0.03 per m/s above it, at most 0.8.
    const Case cases[] = {{0.45f, 0.0f, 0.0f}, {3.0f, 0.0f, 0.0f}, {7.2f, 0.06f, 0.015f}, {80.0f, 0.8f, 0.005f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.height);
        placeAt(TVec3(0.0f, c.height, 0.0f));
        player().vitals.health = 1.0f;
        player().vitals.fallDamageCooldown = 0.0f;
        player().look.recoilTarget = 0.0f;
        float lowest = 1.0f;
        float dip = 0.0f;
        const int steps = int(std::sqrt(2.0f * c.height / 10.0f) / stepLength) + 30;
        for (int i = 0; i < steps; i++) {
            frames(1);
            lowest = std::min(lowest, player().vitals.health);
            dip = std::min(dip, player().look.recoilTarget);
        }
        EXPECT_NEAR(1.0f - lowest, c.lost, c.tolerance + 1e-5f);
        // The view dips by 0.05 per m/s above 2 (the ground is found 0.2 m before the feet touch it, so
        // a 0.45 m drop lands at about 2.2 m/s), at most 0.5.
        if (c.height == 0.45f) {
            EXPECT_LT(dip, 0.0f);
            EXPECT_GT(dip, -0.05f);
        } else {
            EXPECT_LT(dip, -0.05f);
            EXPECT_GE(dip, -0.5f);
        }
        EXPECT_NEAR(player().pose.transform.position.y, 0.0f, 0.05f);
    }
}

TEST_F(PlayerMovement, ALowCeilingPushesTheEyeDown)
{
    // A slab whose underside is 1.5 m above the floor: the head sphere (0.2 m) stops 0.2 m under it.
    box(TVec3(-3.0f, 1.5f, -3.0f), 60, 2, 60);
    frames(60);
    EXPECT_NEAR(player().stance.eyeHeight, 1.3f, 0.03f);
    EXPECT_NEAR(player().pose.eye.position.y, 1.3f, 0.03f);
    EXPECT_LE(player().pose.velocity.y, 0.0f);
}

TEST_F(PlayerMovement, RespawnPutsTheFeetOnTheGroundBelowTheSpawn)
{
    TTransform spawn;
    spawn.position = TVec3(2.0f, 5.0f, 1.0f);
    scene().setSpawnPoint(spawn);
    player().damage(1.0f);
    player().respawn();
    EXPECT_EQ(player().vitals.health, 1.0f);
    EXPECT_NEAR(player().pose.transform.position.y, 0.0f, 1e-4f);
    EXPECT_EQ(player().pose.transform.position.x, 2.0f);
    // Nothing below: 0.5 m above the spawn point.
    spawn.position = TVec3(50.0f, 5.0f, 0.0f);
    scene().setSpawnPoint(spawn);
    player().respawn();
    EXPECT_NEAR(player().pose.transform.position.y, 5.5f, 1e-5f);
}

TEST_F(PlayerMovement, PickingNamesTheShapeUnderTheCrosshair)
{
    // A block 2 m ahead at eye height, and a dynamic box beside it.
    Body* target = box(TVec3(-0.5f, 1.2f, -2.5f), 10, 10, 5);
    frames(30);
    player().handleInput(stepLength, Input());
    ASSERT_NE(player().pick.pickShape, nullptr);
    EXPECT_EQ(player().pick.pickShape->body(), target);
    EXPECT_NEAR(player().pick.pickedDistance, 2.0f, 0.05f);
    EXPECT_NEAR(player().pick.pickedNormal.z, 1.0f, 0.01f);
    EXPECT_FALSE(player().pick.canGrab);  // static

    // Looking up at nothing: no pick.
    player().setLookAngles(1.3f, 0.0f);
    frames(1);
    player().handleInput(stepLength, Input());
    EXPECT_EQ(player().pick.pickShape, nullptr);
}

TEST_F(PlayerMovement, OnlyADynamicBodyOfAtMostTenTonnesCanBeGrabbed)
{
    frames(30);
    struct Case
    {
        bool dynamic;
        float mass;
        bool canGrab;
    };
    for (const Case c : {Case{true, 10000.0f, true}, Case{true, 10001.0f, false}, Case{false, 0.0f, false}}) {
        SCOPED_TRACE(c.mass);
        Body* target = voxelBody(TVec3(-0.5f, 1.2f, -2.5f), 10, 10, 5, MaterialWood, c.dynamic);
        if (c.dynamic)
            target->invMass = 1.0f / c.mass;
        player().handleInput(stepLength, Input());
        ASSERT_NE(player().pick.pickShape, nullptr);
        EXPECT_EQ(player().pick.canGrab, c.canGrab);
        delete target;
    }
}

TEST_F(PlayerMovement, InteractionTargetIsTheNearestVisibleTaggedShape)
{
    // A button tagged "interact" 2.5 m ahead and a little to the side (off the crosshair).
    Body* button = box(TVec3(0.4f, 1.5f, -2.6f), 2, 2, 1);
    button->setTag("interact", "Press");
    frames(30);
    player().handleInput(stepLength, Input());
    ASSERT_NE(player().pick.interactShape, nullptr);
    EXPECT_EQ(player().pick.interactShape->body(), button);
    EXPECT_TRUE(player().pick.interactTagOnBody);
    EXPECT_EQ(game.registry.getString("level.interactinfo"), TString("Press"));

    // Behind a wall none of its probe points is visible, and the hint keeps its text.
    box(TVec3(-2.0f, 0.0f, -1.6f), 40, 30, 1);
    player().handleInput(stepLength, Input());
    EXPECT_EQ(player().pick.interactShape, nullptr);
    EXPECT_EQ(game.registry.getString("level.interactinfo"), TString("Press"));
}

TEST_F(PlayerMovement, ForgetsEntitiesAsTheyGo)
{
    Body* target = box(TVec3(-0.5f, 1.2f, -2.5f), 10, 10, 5);
    frames(30);
    player().handleInput(stepLength, Input());
    ASSERT_NE(player().pick.pickShape, nullptr);
    // The grabbed shape goes while its body stays: the grab lets go.
    player().grab.grabbedShape = player().pick.pickShape;
    player().grab.grabbedBody = target;
    delete player().pick.pickShape;
    EXPECT_EQ(player().pick.pickShape, nullptr);
    EXPECT_EQ(player().grab.grabbedShape, nullptr);
    EXPECT_EQ(player().grab.grabbedBody, nullptr);
    delete target;
    Water* water = new Water(scene());
    player().water.water = water;
    delete water;
    EXPECT_EQ(player().water.water, nullptr);
    frames(5);
    scene().clear();
    EXPECT_EQ(player().ground.groundBody, nullptr);
    EXPECT_EQ(player().pick.pickShape, nullptr);
}

} // namespace
