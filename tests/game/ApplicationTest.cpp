// The entry point's display choice from "options.xml" and the background data-file reader.
#include "game/Application.h"
#include "game/RandomFileReader.h"

#include "core/data/Registry.h"
#include "core/files/DataPath.h"
#include "core/system/OperatingSystem.h"
#include "platform/Device.h"
#include "platform/DisplayModes.h"

#include "support/CapturedOutput.h"
#include "support/ScopedEnvironment.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

// Nearness is measured in pixels: Full HD has 2,073,600. In the second case 2560 x 1440 is off by
// 1,612,800 and 1680 x 1050 by 309,600, so index 1 wins. 3840 x 2160 has four times as many
// pixels, so it is returned only because index 0 is the fallback.
TEST(DisplayOptions, theDefaultFullscreenSizeIsFullHdOrTheNearestBelowTwiceIt)
{
    const struct
    {
        const char* name;
        std::vector<DisplayMode> modes;
        int index;
    } cases[] = {
        {"1920 x 1080 at index 3", {{3840, 2160, 60}, {2560, 1440, 60}, {2048, 1152, 60}, {1920, 1080, 60}}, 3},
        {"the nearest pixel count", {{2560, 1440, 60}, {1680, 1050, 60}}, 1},
        {"only sizes twice as large or more", {{3840, 2160, 60}}, 0},
        {"equals: the earliest", {{1280, 720, 60}, {1600, 900, 60}, {1920, 1200, 60}}, 2},
        {"an empty list", {}, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The empty case passes a count of 0 and a pointer that may be null, so the function must
        // not look at the first mode.
        EXPECT_EQ(chooseDefaultResolution(c.modes.data(), int(c.modes.size())), c.index);
    }
}

TEST(DisplayOptions, aFileWithoutTheKeysGivesZeroAndNoFileIsWrittenWithTheChoice)
{
    TempFolder home;
    ScopedEnvironment homeVariable("HOME", home.path().c_str());
    // With the variable unset the documents folder is looked for under the temporary HOME, which
    // keeps the real user's options out of the test.
    ScopedEnvironment documents("XDG_DOCUMENTS_DIR", nullptr);
    const DisplayMode modes[] = {{2560, 1440, 60}, {1920, 1080, 60}};
    const std::string file = "Documents/Brokvale/options.xml";

    // No file exists yet, so the default is chosen, 1920 x 1080 at index 1, and written out.
    loadDisplayOptions(modes, 2);
    EXPECT_EQ(g_displayMode, 0);
    EXPECT_EQ(g_displayResolution, 1);
    // Reads the file back through a separate registry, so the check is on what reached the disk.
    Registry written;
    ASSERT_TRUE(written.load("options", (home / file).c_str()));
    EXPECT_EQ(written.getInt("options.display.resolution"), 1);
    EXPECT_TRUE(written.hasKey("options.display.mode"));

    // A file of the game's without the display keys: both read 0 and the file stays as it is.
    Registry other;
    other.setInt("options.gfx.fov", 75);
    ASSERT_TRUE(other.save("options", (home / file).c_str()));
    const std::string before = home.readFile(file);
    // Resolution now reads 0, not the default 1: the default is chosen only when there is no file,
    // not when a key is absent.
    loadDisplayOptions(modes, 2);
    EXPECT_EQ(g_displayMode, 0);
    EXPECT_EQ(g_displayResolution, 0);
    EXPECT_EQ(home.readFile(file), before);
}

TEST(DisplayOptions, aModeOrSizeOutsideTheListsIsHeldToThemWithOneLine)
{
    TempFolder home;
    ScopedEnvironment homeVariable("HOME", home.path().c_str());
    ScopedEnvironment documents("XDG_DOCUMENTS_DIR", nullptr);
    const DisplayMode modes[] = {{2560, 1440, 60}, {1920, 1080, 60}};
    const struct
    {
        // The mode is held to 0..2 and the resolution to the fixed list size, not to the two modes
        // passed in: 40 becomes DisplayModeListSize - 1.
        int mode, resolution, heldMode, heldResolution;
    } cases[] = {{2, 1, 2, 1}, {7, 40, 2, DisplayModeListSize - 1}, {-1, -3, 0, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.mode << " " << c.resolution);
        Registry file;
        file.setInt("options.display.mode", c.mode);
        file.setInt("options.display.resolution", c.resolution);
        // Must come after HOME is replaced, since the path depends on it.
        ASSERT_TRUE(file.save("options", userPath(TString(), "options.xml")));
        const std::string printed = printedBy([&] { loadDisplayOptions(modes, 2); });
        EXPECT_EQ(g_displayMode, c.heldMode);
        EXPECT_EQ(g_displayResolution, c.heldResolution);
        // The message must appear exactly when a value was changed, so the first case, 2 and 1,
        // has to stay silent.
        EXPECT_EQ(printed.find("Options out of range were changed: options.display.mode") != std::string::npos,
                  c.mode != c.heldMode || c.resolution != c.heldResolution)
            << printed;
    }
}

TEST(RandomFileReader, walksFoldersTakesScrambledTwinsAndSkipsWhatIsMissing)
{
    TempFolder tree;
    tree.writeFile("a/one.bin", "1");
    tree.writeFile("a/b/two.bin", "22");
    tree.writeFile("song.ogg.bve", "x");
    RandomFileReader reader;
    // Drops whatever paths the reader starts with, so the count below covers only the four added
    // here.
    reader.paths.clear();
    reader.addPath((tree / "a").c_str());
    // Only song.ogg.bve exists; the reader has to fall back to it and store that name.
    reader.addPath((tree / "song.ogg").c_str());
    reader.addPath((tree / "missing.ogg").c_str());
    reader.addPath((tree / "missing").c_str());
    ASSERT_EQ(reader.paths.count(), 3);
    EXPECT_EQ(reader.paths[0], TString((tree / "a/b/two.bin").c_str()));
    EXPECT_EQ(reader.paths[1], TString((tree / "a/one.bin").c_str()));
    EXPECT_EQ(reader.paths[2], TString((tree / "song.ogg.bve").c_str()));
}

TEST(RandomFileReader, withNothingToReadItWaitsToBeStopped)
{
    RandomFileReader reader;
    reader.paths.clear();
    ASSERT_TRUE(reader.start());
    // Past the first turn (about a second), where a reader that picks by count would divide by zero.
    sleepMs(1200);
    // Joining first means the counter is read when the thread can no longer change it.
    reader.stopAndJoin();
    EXPECT_EQ(reader.filesRead, 0);
}

} // namespace

namespace {

// The executable with no display to open its window on: it says why and ends with status 1, building no
// game (a game without an OpenGL context would crash in its first GL call).
TEST(Application, withoutAWindowTheGameSaysWhyAndEndsWithStatusOne)
{
    TempFolder home;
    int output[2];
    ASSERT_EQ(pipe(output), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Both output streams go to the one pipe, so the message is found whichever of them it is
        // printed to.
        dup2(output[1], 1);
        dup2(output[1], 2);
        close(output[0]);
        close(output[1]);
        // The codes 126 and 127 tell a failed setup apart from the status 1 expected of the game.
        if (chdir(BROKVALE_SOURCE_DIR) != 0)
            _exit(126);
        setenv("HOME", home.path().c_str(), 1);
        setenv("DISPLAY", ":31999", 1);  // no server there
        setenv("SDL_AUDIODRIVER", "dummy", 1);
        setenv("ASAN_OPTIONS", "halt_on_error=1:abort_on_error=1:detect_leaks=0", 1);
        execl(BROKVALE_GAME_BINARY, BROKVALE_GAME_BINARY, static_cast<char*>(nullptr));
        // Reached only if execl fails. _exit leaves without running the exit handlers copied from
        // the test process.
        _exit(127);
    }
    // While the parent holds a write end, read() never reports the end of the output and the loop
    // below would hang.
    close(output[1]);
    std::string printed;
    char buffer[512];
    ssize_t n;
    // Drains the pipe before waiting: a child blocked on a full pipe would never exit, and waitpid
    // would never return.
    while ((n = read(output[0], buffer, sizeof(buffer))) > 0)
        printed.append(buffer, size_t(n));
    close(output[0]);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    // A crash ends the child by a signal, which fails here before the status is looked at.
    ASSERT_TRUE(WIFEXITED(status)) << printed;
    EXPECT_EQ(WEXITSTATUS(status), 1) << printed;
    EXPECT_NE(printed.find("Failed to start the video system"), std::string::npos) << printed;
    EXPECT_EQ(printed.find("Using bindless"), std::string::npos) << printed;
}

} // namespace
