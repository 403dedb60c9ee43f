// tests/game/RegistryLimitsTest.cpp
// What a level script can write to the registry, run as a downloaded level runs: a level file and its
// script in a folder of the test's own, loaded by the game and stepped frame by frame. Each write past a
// bound is refused with one line a level, the frames go on, what the player's progress held before is
// untouched, and the progress file the game writes afterwards loads again through the game's own reader.
#include "game/HeadlessGame.h"
#include "game/SmallLevel.h"
#include "support/CapturedOutput.h"
#include "support/ScopedEnvironment.h"
#include "support/ScopedWorkingDirectory.h"
#include "support/TempFolder.h"

#include "core/data/LevelAccount.h"
#include "core/files/DataPath.h"
#include "game/Camera.h"
#include "game/DebugOverlay.h"
#include "platform/Input.h"
#include "script/Hud.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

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

// A description is held to the bound of a tag's value and counted with the level's texts: a longer one is
// not kept, with one line, and the level's others are.
TEST_F(RegistryLimits, aDescriptionPastTheTextBoundIsRefused)
{
    loadWithScript("described", "10 10 10",
                   "<body tags=\"long\" desc=\"" + std::string(70000, 'd') +
                       "\"><voxbox size=\"10 10 10\"/></body>"
                       "<body tags=\"short\" desc=\"a crate\"><voxbox size=\"10 10 10\"/></body>",
                   "function init() long = GetDescription(FindBody('long', true))\n"
                   "  short = GetDescription(FindBody('short', true)) end\n");
    EXPECT_EQ(linesWith("Description refused: level described gave a text of 70000 bytes, and its texts are at "
                        "most 65536 bytes (texts)"),
              1)
        << printed;
    EXPECT_EQ(std::string(firstScript()->core.lua.getGlobalString("long").c_str()), "");
    EXPECT_EQ(std::string(firstScript()->core.lua.getGlobalString("short").c_str()), "a crate");
    EXPECT_LT(world.game.levelAccount().heldBytes(LevelAccount::Held::Texts), 1000);
    EXPECT_GE(world.game.levelAccount().heldBytes(LevelAccount::Held::Texts), 7);
}

// A level played as the player plays it: the game's frames in the play state, its quick save and quick
// load requests, its level changes by script command and the progress file it saves after each frame.
class PlayedHostileLevel : public HeadlessGame
{
protected:
    PlayedHostileLevel()
    {
        registry().setInt("savegame.mission.first.score", 1200);
        registry().setInt("options.gfx.fov", 80);
        frames(1); // the progress and the options saved as the game saves them
    }
    Registry& registry() { return world.registry; }
    LevelAccount& account() { return game().levelAccount(); }

    // Writes the level "data/level/<name>.xml": a floor, a body tagged "sign" before the player's spawn,
    // and the script.
    void writeLevel(const std::string& name, const std::string& script)
    {
        folder.writeFile("data/level/" + name + ".xml",
                         "<scene version=\"3\" shadowVolume=\"20 10 20\">"
                         "<body><voxbox pos=\"-5 0 -5\" size=\"100 10 100\" material=\"wood\"/></body>"
                         "<spawnpoint pos=\"0 1 0\"/>"
                         "<body tags=\"sign\" pos=\"-0.5 2 -1.2\"><voxbox size=\"10 10 2\"/></body>"
                         "<script file=\"" + name + ".lua\"/></scene>");
        folder.writeFile("data/script/" + name + ".lua", script);
    }
    void play(const std::string& name, const std::string& script)
    {
        writeLevel(name, script);
        insideOf(game()).levelPath = ("data/level/" + name + ".xml").c_str();
        printed += printedBy([&] { game().switchState(GameState::Play); });
        insideOf(game()).transitionFade = 0.0f;
        ASSERT_EQ(game().levelId(), TString(name.c_str()));
    }
    void frames(int count)
    {
        printed += printedBy([&] {
            for (int i = 0; i < count; i++) {
                live.beginFrame();
                game().frame(live);
            }
        });
    }
    // A quick save, then a quick load, each asked for as the in-game interface asks.
    void quickSaveAndLoad()
    {
        game().requestQuickSave();
        frames(1);
        game().requestQuickLoad();
        for (int i = 0; i < 60 && insideOf(game()).quickLoadRequested; i++)
            frames(1);
        ASSERT_FALSE(insideOf(game()).quickLoadRequested);
    }
    int linesWith(const std::string& text) const
    {
        int n = 0;
        for (size_t at = printed.find(text); at != std::string::npos; at = printed.find(text, at + 1))
            n++;
        return n;
    }
    // The bytes of the names and values below key.
    int64_t bytesBelow(const char* key)
    {
        TArray<TString> keys;
        registry().listAllKeys(keys);
        int64_t bytes = 0;
        for (const TString& k : keys) {
            if (k.startsWith(TString(key) + ".", true))
                bytes += registry().getString(k).length() + k.length() - (k.findLast(".", true) + 1);
        }
        return bytes;
    }
    int64_t fileSize(const char* name) { return int64_t(std::filesystem::file_size(userPath(TString(), name).c_str())); }
    // The next start of the game reads the progress and the options the frames saved.
    void expectNextStartKeepsProgressAndOptions()
    {
        Registry next;
        printed += printedBy([&] {
            EXPECT_TRUE(next.load("savegame", userPath(TString(), "savegame.xml")));
            EXPECT_TRUE(next.load("options", userPath(TString(), "options.xml")));
        });
        EXPECT_EQ(next.getInt("savegame.mission.first.score"), 1200);
        EXPECT_EQ(next.getInt("options.gfx.fov"), 80);
    }

    std::string printed;
};

struct HeldCase
{
    const char* name;
    const char* script;    // the level's script
    int quickCycles;       // quick saves and loads after the first frames
    const char* line;      // the refusal line expected once a load
    int hintBytes;         // of the "interact" tag the script gives the sign
};

// Each once grew without bound: tags copied any length uncharged; a quick load zeroed the level's account
// while the keys it restored stayed; the script cleared the key the game copies the "interact" tag into
// and was given those bytes again.
const HeldCase heldCases[] = {
    {"tags", "s = ('x'):rep(1e6)\n"
             "function init() sign = FindBody('sign', true) end\n"
             "function tick() for k = 1, 50 do SetTag(sign, 't' .. k, s) end end\n",
     0, "Tag refused: level held gave a text of 1000000 bytes, and its texts are at most 65536 bytes (texts)", 0},
    {"quicksavecycles", "b = ('v'):rep(65000) n = 0\n"
                        "function tick() for i = 1, 250 do n = n + 1 SetString('level.k' .. n, b) end end\n",
     3, "Registry write refused: a level's scripts add at most 10000 keys and 16777216 bytes", 0},
    {"interactinfo", "b = ('v'):rep(65000) n = 0\n"
                     "function init() SetTag(FindBody('sign', true), 'interact', ('i'):rep(60000)) end\n"
                     "function tick() ClearKey('level.interactinfo')\n"
                     "  for i = 1, 250 do n = n + 1 SetString('level.k' .. n, b) end end\n",
     1, "Registry write refused: a level's scripts add at most 10000 keys and 16777216 bytes", 60000},
};

TEST_F(PlayedHostileLevel, theLevelsAccountIsNeverGrantedTwice)
{
    for (const HeldCase& c : heldCases) {
        SCOPED_TRACE(c.name);
        printed.clear();
        play("held", c.script);
        frames(3);
        for (int i = 0; i < c.quickCycles; i++) {
            quickSaveAndLoad();
            frames(3);
        }
        // One line each load: a quick load prints its first refusal again.
        EXPECT_EQ(linesWith(c.line), 1 + c.quickCycles) << printed;
        // All the level holds in the registry is counted, in its account too, and stays in the bound
        // however often it was saved and loaded.
        EXPECT_LE(bytesBelow("level"), Registry::maxLevelAddedBytes);
        EXPECT_GE(registry().levelWrites().scene.bytes, bytesBelow("level"));
        EXPECT_EQ(account().heldBytes(LevelAccount::Held::Registry),
                  registry().levelWrites().scene.bytes + registry().levelWrites().progress.bytes);
        // The level's tags are its few short ones, and the "interact" text.
        EXPECT_LT(account().heldBytes(LevelAccount::Held::Texts), c.hintBytes + 1000);
        EXPECT_FALSE(world.scene().entitiesOfType(EntityBody).count() == 0);
        expectNextStartKeepsProgressAndOptions();
    }
}

struct ProgressCase
{
    const char* name;
    std::vector<std::pair<std::string, std::string>> levels; // played in order, the first by the test
    int frames;
    int refusalLines;
};

// Progress that once filled the file without bound: values of "&" (five bytes each in the file),
// written every frame; and levels in a row, each with an allowance of its own.
const ProgressCase progressCases[] = {
    {"savegameescape",
     {{"escape", "b = ('&'):rep(65000) n = 0\n"
                 "function init() for i = 1, 250 do SetString('savegame.level.k' .. i, b) end end\n"
                 "function tick() n = n + 1 SetString('savegame.level.small', n) end\n"}},
     70, 1},
    {"levels in a row",
     {{"a", "function init() for i = 1, 20 do SetString('savegame.a.k' .. i, ('p'):rep(60000)) end\n"
            "  Command('game.startlevel', 'b.xml') end\n"},
      {"b", "function init() for i = 1, 20 do SetString('savegame.b.k' .. i, ('p'):rep(60000)) end\n"
            "  Command('game.startlevel', 'c.xml') end\n"},
      {"c", "function init() for i = 1, 20 do SetString('savegame.c.k' .. i, ('p'):rep(60000)) end end\n"}},
     40, 3},
};

TEST_F(PlayedHostileLevel, theProgressFileStaysSmall)
{
    for (const ProgressCase& c : progressCases) {
        SCOPED_TRACE(c.name);
        printed.clear();
        const int64_t before = fileSize("savegame.xml");
        for (size_t i = 1; i < c.levels.size(); i++)
            writeLevel(c.levels[i].first, c.levels[i].second);
        play(c.levels[0].first, c.levels[0].second);
        frames(c.frames);
        EXPECT_EQ(game().levelId(), TString(c.levels.back().first.c_str()));
        EXPECT_EQ(linesWith("Registry write refused: what levels add to the progress file takes at most 262144 bytes"),
                  c.refusalLines)
            << printed;
        // The file on disk grew by at most the bound, whatever the escaping and the levels.
        EXPECT_LE(fileSize("savegame.xml"), before + Registry::maxLevelProgressFileBytes);
        EXPECT_LE(registry().levelWrites().progress.bytes, Registry::maxLevelProgressFileBytes);
        expectNextStartKeepsProgressAndOptions();
    }
    // The progress key changed every frame was saved, once in a second of frames.
    Registry next;
    next.load("savegame", userPath(TString(), "savegame.xml"));
    EXPECT_GE(next.getInt("savegame.level.small"), 10);
}

struct SaveSpacingCase
{
    int framesPerSecond;
};

// The progress file is saved about once a second of the frames' real time while a level changes it every
// frame, at a low frame rate as at a high one, and a change after a quiet stretch is saved in its frame.
TEST_F(PlayedHostileLevel, theProgressFileIsSavedAboutOnceASecond)
{
    for (const SaveSpacingCase c : {SaveSpacingCase{10}, SaveSpacingCase{240}}) {
        SCOPED_TRACE(c.framesPerSecond);
        frameSeconds = 1.0f / float(c.framesPerSecond);
        // Changes every frame for four seconds, then once more two quiet seconds later.
        const int busyFrames = 4 * c.framesPerSecond;
        const int lateFrame = 6 * c.framesPerSecond;
        play("spacing" + std::to_string(c.framesPerSecond),
             "n = 0\nfunction tick() n = n + 1 if n <= " + std::to_string(busyFrames) + " or n == " +
                 std::to_string(lateFrame) + " then SetInt('savegame.level.n', n) end end\n");
        const std::string path = userPath(TString(), "savegame.xml").c_str();
        const auto fileText = [&] {
            std::ifstream in(path, std::ios::binary);
            return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        };
        std::string last = fileText();
        int saves = 0;
        for (int i = 1; i < lateFrame; i++) {
            frames(1);
            const std::string now = fileText();
            saves += now != last ? 1 : 0;
            last = now;
        }
        EXPECT_GE(saves, 4);
        EXPECT_LE(saves, 6);
        // The last change of the busy seconds went out once the second after the previous save was up.
        Registry saved;
        ASSERT_TRUE(saved.load("savegame", path.c_str()));
        EXPECT_EQ(saved.getInt("savegame.level.n"), busyFrames);
        frames(1);
        ASSERT_TRUE(saved.load("savegame", path.c_str()));
        EXPECT_EQ(saved.getInt("savegame.level.n"), lateFrame);
    }
    frameSeconds = 1.0f / 60.0f;
}

} // namespace
