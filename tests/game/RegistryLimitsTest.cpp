// tests/game/RegistryLimitsTest.cpp
// What a level script can write to the registry, run as a downloaded level runs: a level file and its
// script in a folder of the test's own, loaded by the game and stepped frame by frame. Each write past a
// bound is refused with one line a level, the frames go on, what the player's progress held before is
// untouched, and the progress file the game writes afterwards loads again through the game's own reader.
#include "game/SmallLevel.h"
#include "support/CapturedOutput.h"
#include "support/ScopedEnvironment.h"

#include "core/files/DataPath.h"
#include "platform/Input.h"

#include <gtest/gtest.h>

#include <string>

namespace {

class RegistryLimits : public SmallLevel
{
protected:
    RegistryLimits()
    {
        // The player's progress, recorded by the game before the level runs.
        world.registry.setInt("savegame.mission.first.score", 1200);
        world.registry.setString("savegame.mission.first.name", "Harbour");
    }
    // A small level whose script counts its ticks in the global "ticks" and calls its "step" each tick
    // when it has one, then script.
    void load(const std::string& script)
    {
        loadWithScript("registry", "10 10 10",
                       R"(<body><voxbox pos="-5 0 -5" size="100 10 100" material="wood"/></body>)",
                       "ticks = 0\nfunction tick() ticks = ticks + 1 if step then step() end end\n" + script);
    }
    // One frame of the game's order; whether the script's tick ran in it.
    bool frameComes()
    {
        const int before = firstScript()->core.lua.getGlobalInt("ticks");
        Input input;
        printed += printedBy([&] {
            world.scene().update(1.0f / 60.0f, input);
            world.scene().step(1.0f / 60.0f);
        });
        return firstScript()->core.lua.getGlobalInt("ticks") == before + 1;
    }
    // The progress saved as the game's frame saves it, into the user folder; a new registry reads the
    // file as the game does when it starts.
    void expectProgressSurvives()
    {
        const TString path = userPath(TString(), "savegame.xml");
        printed += printedBy([&] { EXPECT_TRUE(world.registry.save("savegame", path)); });
        Registry next;
        std::string loadPrinted;
        bool loaded = false;
        loadPrinted = printedBy([&] { loaded = next.load("savegame", path); });
        EXPECT_TRUE(loaded) << loadPrinted;
        EXPECT_EQ(next.getInt("savegame.mission.first.score"), 1200);
        EXPECT_EQ(std::string(next.getString("savegame.mission.first.name").c_str()), "Harbour");
    }

    TempFolder home;
    ScopedEnvironment homeVariable{"HOME", home.path().c_str()};
    ScopedEnvironment documents{"XDG_DOCUMENTS_DIR", nullptr};
};

constexpr const char* laterRefusals = "; later refusals of this level are not printed";

// A 1 MB value stored under new keys in a loop once ran the game out of memory in 15 s. Past the value
// bound nothing is stored. (The copies cost the script's instruction budget, which ends a loop of a
// billion such calls after some 3,000: ScriptValueFunctionsTest shows it with a smaller budget.)
TEST_F(RegistryLimits, aLoopOfLongValuesStoresNothing)
{
    load("function init() local b = ('x'):rep(1e6) for i = 1, 5 do SetString('level.k' .. i, b) end end\n");
    EXPECT_EQ(linesWith("Registry write refused: a level's values are at most 65536 bytes (\"level.k1\")" +
                        std::string(laterRefusals)),
              1)
        << printed;
    EXPECT_EQ(linesWith("Registry write refused"), 1);
    EXPECT_TRUE(frameComes());
    EXPECT_FALSE(world.registry.hasKey("level.k1"));
    expectProgressSurvives();
}

// A key of a million parts once hung the game (each new part flagged every ancestor), and one of 20,000
// parts made a progress file nested too deeply to load: the player's progress was lost at the next start.
TEST_F(RegistryLimits, deepKeysAreRefusedAndTheProgressFileStillLoads)
{
    for (const char* parts : {"1e6", "2e4"}) {
        SCOPED_TRACE(parts);
        printed.clear();
        const std::string deepKey = std::string("'savegame.' .. ('a.'):rep(") + parts + ")";
        load("function init() SetString(" + deepKey + " .. 'b', 'x') SetString(" + deepKey + " .. 'c', 'x') end\n");
        // The line names the key's first 64 bytes.
        std::string excerpt = "savegame.";
        while (excerpt.size() < 64)
            excerpt += "a.";
        excerpt = excerpt.substr(0, 64) + "...";
        EXPECT_EQ(linesWith("Registry write refused: a level's keys are at most 256 bytes and 32 parts (\"" + excerpt +
                            "\")" + laterRefusals),
                  1)
            << printed;
        EXPECT_EQ(linesWith("Registry write refused"), 1);
        EXPECT_TRUE(frameComes());
        EXPECT_FALSE(world.registry.hasKey("savegame.a"));
        expectProgressSurvives();
    }
}

// What a level adds in all is bounded under "savegame." as under "level.": the writes past 16 MiB are
// refused with one line, what the level stored before stays, and so does the player's progress.
TEST_F(RegistryLimits, whatALevelAddsInAllIsBounded)
{
    // Thirty writes a tick, over ten ticks.
    load("n = 0\n"
         "b = ('v'):rep(65000)\n"
         "function step() for i = 1, 30 do n = n + 1 SetString('savegame.level.k' .. n, b) end end\n");
    for (int tick = 0; tick < 10; tick++)
        ASSERT_TRUE(frameComes());
    EXPECT_EQ(linesWith("Registry write refused: a level's scripts add at most 10000 keys and 16777216 bytes"), 1)
        << printed;
    EXPECT_EQ(linesWith("Registry write refused"), 1);
    EXPECT_TRUE(frameComes());
    // 16 MiB hold 258 values of 65,000 bytes with their keys: the level's own keys up to there stay.
    EXPECT_TRUE(world.registry.hasKey("savegame.level.k258"));
    EXPECT_FALSE(world.registry.hasKey("savegame.level.k259"));
    EXPECT_EQ(world.registry.getString("savegame.level.k1").length(), 65000);
    EXPECT_EQ(world.registry.getInt("savegame.mission.first.score"), 1200);
    expectProgressSurvives();

    // The next level starts a new account, and a refusal of its own prints again.
    printed.clear();
    load("function init() SetString('level.' .. ('x'):rep(300), '1') end\n");
    EXPECT_EQ(linesWith("Registry write refused: a level's keys are at most 256 bytes"), 1) << printed;
    EXPECT_TRUE(frameComes());
}

} // namespace
