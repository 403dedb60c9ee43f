// The net under every bound: a level whose part of the frame keeps taking more processor time than any
// level should, by a route nothing else bounds, is stopped. The game goes back to the menu with one line
// printed and shown, and the player's progress, options and quick save stay as they were.
#include "core/data/Registry.h"
#include "core/files/DataPath.h"
#include "core/system/TTimer.h"
#include "game/Game.h"
#include "game/HeadlessGame.h"
#include "game/LevelWatchdog.h"
#include "game/Scene.h"
#include "lua/TLuaArgs.h"
#include "script/Script.h"
#include "support/CapturedOutput.h"
#include "support/GameTestAccess.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

namespace {

// What no bound of the game foresees, for this test only: a native function that spends the processor
// time it is asked for in one call, which no instruction count or budget check can end early.
void spend(void*, TLuaArgs& args, TLuaResult&)
{
    const int64_t end = TTimer::getThreadProcessorTicks() + int64_t(double(args.getNumber(0)) * 1e9);
    volatile uint64_t work = 0;
    while (TTimer::getThreadProcessorTicks() < end)
        work = work + 1;
}

std::string fileText(const TString& path)
{
    std::ifstream in(path.c_str(), std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

class LevelWatchdogTest : public HeadlessGame
{
protected:
    LevelWatchdogTest()
    {
        folder.writeFile("data/level/spend.xml", R"(<scene version="3">
  <body tags="floor"><voxbox size="40 2 40" pos="-2 -0.2 -2"/></body>
  <script file="spend.lua"/></scene>)");
        folder.writeFile("data/level/small.xml", R"(<scene version="3">
  <body tags="floor"><voxbox size="40 2 40" pos="-2 -0.2 -2"/></body></scene>)");
    }
    // Plays the level as the menu starts one, the test's function joined to its script's own.
    void play(const char* levelPath)
    {
        insideOf(game()).levelPath = levelPath;
        game().switchState(GameState::Play);
        insideOf(game()).transitionFade = 0.0f;
        for (Entity* e : world.scene().entitiesOfType(EntityScript))
            static_cast<Script*>(e)->core.lua.registerFunction("Spend", spend);
    }
};

// A longer frame now and then is no runaway level: only long frames without a break in between count.
TEST(LevelWatchdog, onlyLongFramesInARowStopTheLevel)
{
    const float longFrame = LevelWatchdog::longFrameSeconds * 1.5f;
    LevelWatchdog watchdog;
    for (int round = 0; round < 2; round++) {
        for (int i = 1; i < LevelWatchdog::longFramesToStop; i++)
            EXPECT_FALSE(watchdog.addFrame(longFrame)) << i;
        EXPECT_FALSE(watchdog.addFrame(LevelWatchdog::longFrameSeconds));
    }
    for (int i = 1; i < LevelWatchdog::longFramesToStop; i++)
        EXPECT_FALSE(watchdog.addFrame(longFrame));
    EXPECT_TRUE(watchdog.addFrame(longFrame));
    EXPECT_EQ(watchdog.longFrames(), 0);
}

// Each tick spends past the threshold in one native call; on the frame that stops the level it also asks
// for a quick save, which must not be carried out, neither then nor in the next level.
TEST_F(LevelWatchdogTest, aLevelThatKeepsTheFramesLongIsStoppedAndTheMenuComesBack)
{
    folder.writeFile("data/script/spend.lua",
                     "n = 0\n"
                     "function tick()\n"
                     "  n = n + 1\n"
                     "  Spend(" + std::to_string(LevelWatchdog::longFrameSeconds * 1.1f) + ")\n"
                     "  if n == " + std::to_string(LevelWatchdog::longFramesToStop) +
                         " then Command('game.quicksave') end\n"
                     "end\n");
    // The player's files from before: progress, options and the level's quick save.
    const TString savegame = userPath("", "savegame.xml"), options = userPath("", "options.xml");
    const TString quickSave = userPath("spend", "quicksave.bin");
    std::ofstream(savegame.c_str()) << "<registry version=\"0.4.6\"><savegame><score value=\"12\"/></savegame></registry>\n";
    std::ofstream(options.c_str()) << "<registry version=\"0.4.6\"><options><gfx><fov value=\"77\"/></gfx></options></registry>\n";
    std::ofstream(quickSave.c_str(), std::ios::binary) << std::string("the player's own quick save");
    ASSERT_TRUE(world.registry.load("savegame", savegame));
    ASSERT_TRUE(world.registry.load("options", options));

    play("data/level/spend.xml");
    ASSERT_EQ(game().state(), GameState::Play);
    int framesPlayed = 0;
    const std::string printed = printedBy([&] {
        while (game().state() == GameState::Play && framesPlayed < 2 * LevelWatchdog::longFramesToStop) {
            frame();
            framesPlayed++;
        }
    });
    EXPECT_EQ(framesPlayed, LevelWatchdog::longFramesToStop);
    EXPECT_EQ(game().state(), GameState::Menu);
    EXPECT_EQ(world.scene().entitiesOfType(EntityBody).count(), 0);
    const std::string reason = LevelWatchdog::stopReason("data/level/spend.xml").c_str();
    EXPECT_EQ(reason.find("Stopped the level data/level/spend.xml: "), 0u) << reason;
    EXPECT_NE(printed.find("Error: " + reason + "\n"), std::string::npos) << printed;
    EXPECT_EQ(printed.find("Stopped"), printed.rfind("Stopped")) << printed;
    frame();
    EXPECT_EQ(game().notice().c_str(), reason);
    EXPECT_EQ(world.registry.getString("game.notice").c_str(), reason);

    // Another level plays as usual, and nothing the stopped level asked for follows it there.
    play("data/level/small.xml");
    for (int i = 0; i < 5; i++)
        frame();
    EXPECT_EQ(game().state(), GameState::Play);
    EXPECT_EQ(fileText(quickSave), "the player's own quick save");
    Registry next;
    ASSERT_TRUE(next.load("savegame", savegame));
    ASSERT_TRUE(next.load("options", options));
    EXPECT_EQ(next.getInt("savegame.score"), 12);
    EXPECT_EQ(next.getInt("options.gfx.fov"), 77);
}

} // namespace
