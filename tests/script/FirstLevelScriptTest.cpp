// The first level's own script, headless: the porch lamp over the house door lights with a click while
// the player stands before the door and goes dark with another click once the player walks away.
#include "audio/SoundManager.h"
#include "audio/TAudioBank.h"
#include "core/threads/TThreadPool.h"
#include "editor/Editor.h"
#include "game/Scene.h"
#include "gameplay/Light.h"
#include "gameplay/Player.h"
#include "gameplay/Trigger.h"
#include "platform/Input.h"
#include "script/Script.h"
#include "game/TestGame.h"
#include "support/CapturedOutput.h"
#include "support/GameTestAccess.h"
#include "support/ScopedEnvironment.h"
#include "support/ScopedWorkingDirectory.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

namespace {

class FirstLevelScriptTest : public testing::Test
{
protected:
    FirstLevelScriptTest() : cwd(BROKVALE_SOURCE_DIR), home("HOME", user.path().c_str())
    {
        insideOf(world.game).editor = &editor;
        insideOf(world.game).threadPool = &pool;
        editor.voxFileCache = &world.voxFileCache;
        insideOf(world.game).levelPath = "data/level/first.xml";
    }
    ~FirstLevelScriptTest() override { world.scene().clear(); }

    // One drawn frame of the level's scripts with the player's feet at feet, and its sound update.
    void frameAt(const TVec3& feet)
    {
        world.player.pose.transform.position = feet;
        world.updateSounds();  // nothing heard before the frame counts
        for (Entity* e : world.scene().entitiesOfType(EntityScript))
            static_cast<Script*>(e)->core.tick(1.0f / 60.0f, input);
        world.updateSounds();  // what the frame played is the last frame's loudest
    }

    TempFolder user;
    ScopedWorkingDirectory cwd;
    ScopedEnvironment home;
    TThreadPool pool{2};
    TestGame world;
    Editor editor{insideOf(world.game).levelId};
    Input input;
};

TEST_F(FirstLevelScriptTest, thePorchLampLightsWhileThePlayerStandsAtTheDoor)
{
    std::string printed = printedBy([&] { world.game.loadLevel(); });
    // The clicks the script loads decode beside the frames; the test hears them from its first frame.
    world.soundManager.waitForLoads();
    Scene& scene = world.scene();
    ASSERT_EQ(scene.entitiesOfType(EntityScript).count(), 1) << printed;
    ASSERT_EQ(scene.entitiesOfType(EntityTrigger).count(), 1);
    Script* script = static_cast<Script*>((scene.entitiesOfType(EntityScript))[0]);
    ASSERT_TRUE(script->core.loaded) << printed;
    auto* porch = static_cast<Trigger*>((scene.entitiesOfType(EntityTrigger))[0]);
    Light* lamp = nullptr;
    for (Entity* e : scene.entitiesOfType(EntityLight)) {
        if (e->hasTag("porchlamp"))
            lamp = static_cast<Light*>(e);
    }
    ASSERT_NE(lamp, nullptr);
    // Dark as the level starts, its colour given by the script.
    EXPECT_FALSE(lamp->enabled);
    EXPECT_GT(lamp->color.r, 0.0f);
    TTransform lampPose;
    lamp->getWorldTransform(lampPose);

    // At the spawn point, far from the door, nothing happens.
    frameAt(scene.spawnPoint().position);
    EXPECT_FALSE(lamp->enabled);
    EXPECT_EQ(world.soundManager.lastLoudestVolume(), 0.0f);

    // Before the door: the lamp lights and clicks where it hangs.
    const TVec3 door(0.0f, 0.0f, 3.5f);
    ASSERT_TRUE(porch->isPointInside(door + TVec3(0.0f, 1.0f, 0.0f)));
    frameAt(door);
    EXPECT_TRUE(lamp->enabled);
    EXPECT_GT(world.soundManager.lastLoudestVolume(), 0.0f);
    EXPECT_LT(length(world.soundManager.lastLoudestPosition() - lampPose.position), 1e-4f);
    // Standing there it stays lit without clicking again.
    frameAt(door);
    EXPECT_TRUE(lamp->enabled);
    EXPECT_EQ(world.soundManager.lastLoudestVolume(), 0.0f);

    // Walking away turns it off with the other click.
    frameAt(scene.spawnPoint().position);
    EXPECT_FALSE(lamp->enabled);
    EXPECT_GT(world.soundManager.lastLoudestVolume(), 0.0f);
}

} // namespace
