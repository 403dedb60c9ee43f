// tests/game/LevelWriteLimitsTest.cpp
// What a level script can make the game write or open in a loop, run as a downloaded level runs: a level
// file and its script in a folder of the test's own, loaded by the game and stepped frame by frame with
// the sound update of each drawn frame. Path files in the user folder, music streams and the script plays
// of a frame stay within their bounds with one line each, and a level may not apply the display options.
#include "game/SmallLevel.h"
#include "support/CapturedOutput.h"
#include "support/GameTestAccess.h"
#include "support/ScopedEnvironment.h"
#include "support/SoundManagerTestAccess.h"

#include "game/Scene.h"
#include "platform/Device.h"
#include "platform/Input.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace {

// Counts what the game hands to the window: a real device would restart the application.
class DisplayRecorder : public Device
{
public:
    void setDisplay(int, int) override { calls++; }
    int calls = 0;
};

class LevelWriteLimits : public SmallLevel
{
protected:
    LevelWriteLimits()
        : home("HOME", user.path().c_str()), xdg("XDG_CONFIG_HOME", (user / "config").c_str())
    {
    }
    // A 20 m level with a floor and the script, loaded as the game loads a level.
    void load(const std::string& script)
    {
        loadWithScript("writes", "20 10 20",
                       R"(<body><voxbox pos="-5 0 -5" size="100 5 100" material="wood"/></body>)", script);
    }
    // Drawn frames, each with the frame's sound update.
    void frames(int count) { steppedFrames(count, true); }
    // The "path-*.pth" files in the user folder.
    int pathFiles() const
    {
        int n = 0;
        const std::filesystem::path brokvale = user / "Documents/Brokvale";
        std::error_code error;
        for (const auto& entry : std::filesystem::directory_iterator(brokvale, error)) {
            const std::string name = entry.path().filename().string();
            n += name.starts_with("path-") && name.ends_with(".pth") ? 1 : 0;
        }
        return n;
    }

    TempFolder user;
    ScopedEnvironment home;
    ScopedEnvironment xdg;
};

// 20,000 saves a tick under ever new names once left 54,667 files (216 MB) in the user folder in two
// minutes. The level gets its bound of files, the player's own files stay, and a restart of the level
// does not start the count again.
TEST_F(LevelWriteLimits, pathFilesStopAtTheLevelsBound)
{
    user.writeFile("Documents/Brokvale/path-mine.pth", "the player's own");
    load("n = 0\n"
         "function tick()\n"
         "  for i = 1, 500 do n = n + 1; Command('game.path.save', 'p' .. n) end\n"
         "end\n");
    frames(3);
    EXPECT_EQ(pathFiles(), PathRecorder::maxFilesPerLevel + 1);
    EXPECT_EQ(linesWith("Path not saved: a level may write at most 16 path files and 96 MB of them; p17 is "
                        "refused, and so is every later new name"),
              1)
        << printed;
    EXPECT_EQ(user.readFile("Documents/Brokvale/path-mine.pth"), "the player's own");
    EXPECT_NE(user.readFile("Documents/Brokvale/path-p16.pth"), "");

    printed += printedBy([&] { world.game.loadLevel(); });
    frames(2);
    EXPECT_EQ(pathFiles(), PathRecorder::maxFilesPerLevel + 1);
    EXPECT_EQ(linesWith("Path not saved"), 1) << printed;
}

// A name the level has written may be written again: saving the same path every frame replaces it.
TEST_F(LevelWriteLimits, aPathSavedAgainReplacesItsFile)
{
    load("function tick()\n"
         "  for i = 1, 20 do Command('game.path.save', 'same') end\n"
         "end\n");
    frames(3);
    EXPECT_EQ(pathFiles(), 1);
    EXPECT_EQ(linesWith("Path not saved"), 0) << printed;
}

// A loop alternating two tracks once opened a file and a decoder on every call: no frame in 120 s. The
// calls past the frame's plays are refused with one line, the last one asked for plays, and a track asked
// for again while it plays opens nothing more.
TEST_F(LevelWriteLimits, musicAskedForInALoopOpensOneStream)
{
    load("function tick()\n"
         "  for i = 1, 10000 do PlayMusic('a.ogg'); PlayMusic('b.ogg') end\n"
         "end\n");
    SoundManager& sounds = world.soundManager;
    frames(1);
    EXPECT_EQ(std::string(insideOf(sounds).musicPath.c_str()), "b.ogg");
    EXPECT_EQ(insideOf(sounds).musicStreamsOpened, 1);
    frames(3);
    EXPECT_EQ(std::string(insideOf(sounds).musicPath.c_str()), "b.ogg");
    EXPECT_EQ(insideOf(sounds).musicStreamsOpened, 1);
    EXPECT_EQ(linesWith("Sound: scripts played 256 sounds in one frame; the rest are not played"), 1) << printed;
}

// Loops are asked for every frame; a thousand asks a frame count against the same bound as sounds.
TEST_F(LevelWriteLimits, loopsCountAgainstTheFramesPlays)
{
    load("function init() loop = LoadLoop('hum') end\n"
         "function tick()\n"
         "  for i = 1, 1000 do PlayLoop(loop, {0, 1, 0}) end\n"
         "end\n");
    frames(3);
    EXPECT_EQ(linesWith("Sound: scripts played 256 sounds in one frame; the rest are not played"), 1) << printed;
}

// A level script asking to apply the display once restarted the whole application. It is refused with
// one line, and the player's options stay as they were.
TEST_F(LevelWriteLimits, aLevelMayNotApplyTheDisplay)
{
    const std::string options = R"(<?xml version="1.0"?><registry version="0.4.0"><options/></registry>)";
    user.writeFile("Documents/Brokvale/options.xml", options);
    load("function init() Command('game.applydisplay') end\n"
         "function tick() for i = 1, 100 do Command('game.applydisplay') end end\n");
    // Given after the load: a game with a device loads for a window, which this test has not.
    DisplayRecorder device;
    insideOf(world.game).device = &device;
    frames(2);
    insideOf(world.game).device = nullptr;
    EXPECT_EQ(device.calls, 0);
    // Nothing under "options" changed, so the game has nothing to write to the options file.
    EXPECT_FALSE(world.registry.isChanged("options"));
    EXPECT_EQ(linesWith("A level script may not change the options: game.applydisplay"), 1) << printed;
    EXPECT_EQ(user.readFile("Documents/Brokvale/options.xml"), options);
}

} // namespace
