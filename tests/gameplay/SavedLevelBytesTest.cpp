// A quick save holds the level and nothing else: the same level in the same state, played and saved by two
// separate processes, gives the same bytes. Each process is this test program again, running only the
// saving test below. Each fills its new heap memory with a byte of its own (glibc's MALLOC_PERTURB_, and
// AddressSanitizer's fill where its allocator stands in for glibc's), so in every build a saved field that
// nothing set differs between the two files.
#include "PlayedGame.h"

#include "core/files/DataPath.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

extern char** environ;

namespace {

// The folder the level is played from, the same for both processes (the game's folder is saved with the
// level), and the file each process copies its save to.
const char* const FolderVariable = "BROKVALE_SAVED_LEVEL_FOLDER";
const char* const CopyVariable = "BROKVALE_QUICKSAVE_COPY";
const char* const SavingTest = "SavedLevelBytes.DISABLED_quickSavesTheLevelForTheTestAbove";

// Most kinds of entity, with the attributes a level may leave out left out: a light of each shape (only
// an area light has an area size), a screen without a size, wheels without travel, a hinge without limits.
const char* const Level = R"(<scene version="3" shadowVolume="40 20 40">
<spawnpoint pos="0 0 -4"/>
<body name="floor"><voxbox pos="-10 -0.2 -10" size="200 2 200" material="masonry"/></body>
<body name="hut">
  <voxbox pos="-1 0 -1" size="20 20 20" material="wood"/>
  <screen pos="0 1 -1.01" rot="0 180 0"/>
</body>
<light type="sphere" pos="0 2.5 -2" color="1 1 1" scale="2" reach="5" size="0.1"/>
<light type="cone" pos="2 2.5 -2" rot="-90 0 0" color="1 0.8 0.6" scale="3" angle="60"/>
<light type="area" pos="-2 2.5 -2" rot="-90 0 0" color="0.6 0.8 1" size="1 0.5"/>
<body name="door" dynamic="true"><voxbox pos="1 0 -1.2" size="8 16 1" material="wood"/></body>
<joint type="hinge" pos="1 0.8 -1.1" rot="-90 0 0" size="0.15"/>
<vehicle name="cart" pos="5 0 0">
  <body name="chassis" dynamic="true" pos="0 0.7 0">
    <voxbox pos="-0.7 -0.2 -1.3" size="14 4 26" material="metal"/>
    <wheel pos="-0.8 -0.36 -0.85" steer="1"><voxbox pos="-0.1 -0.3 -0.3" size="2 6 6" material="metal"/></wheel>
    <wheel pos="0.8 -0.36 0.85" drive="1"><voxbox pos="-0.1 -0.3 -0.3" size="2 6 6" material="metal"/></wheel>
  </body>
</vehicle>
</scene>
)";

std::string fileBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Runs this program's saving test in a new process whose heap fills new memory with fill (1 to 254): it plays the
// level in levelFolder and its save lands in savePath, what it printed in logPath. False when it could not
// start or did not end with 0.
bool saveInChildProcess(const std::string& levelFolder, const std::string& savePath, const std::string& logPath,
                        int fill)
{
    const auto named = [](const std::string& variable, const char* name) {
        return variable.rfind(std::string(name) + "=", 0) == 0;
    };
    std::vector<std::string> variables;
    std::string asanOptions = "ASAN_OPTIONS=";
    for (char** v = environ; *v; v++) {
        const std::string variable = *v;
        if (named(variable, "ASAN_OPTIONS"))
            asanOptions = variable + ":";
        else if (!named(variable, FolderVariable) && !named(variable, CopyVariable) &&
                 !named(variable, "MALLOC_PERTURB_"))
            variables.push_back(variable);
    }
    variables.push_back(asanOptions + "malloc_fill_byte=" + std::to_string(fill) + ":max_malloc_fill_size=1048576");
    // glibc fills what malloc hands out with the complement of the value (and what is freed with the value).
    variables.push_back("MALLOC_PERTURB_=" + std::to_string(fill ^ 0xFF));
    variables.push_back(std::string(FolderVariable) + "=" + levelFolder);
    variables.push_back(std::string(CopyVariable) + "=" + savePath);
    std::vector<char*> envp;
    for (std::string& variable : variables)
        envp.push_back(variable.data());
    envp.push_back(nullptr);

    std::string program = "/proc/self/exe";
    std::string filter = std::string("--gtest_filter=") + SavingTest;
    std::string disabled = "--gtest_also_run_disabled_tests";
    char* argv[] = {program.data(), filter.data(), disabled.data(), nullptr};

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, logPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    pid_t child = 0;
    const int spawned = posix_spawn(&child, program.c_str(), &actions, nullptr, argv, envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0)
        return false;
    int status = 0;
    return waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

TEST(SavedLevelBytes, theSameLevelQuickSavedByTwoProcessesGivesTheSameFile)
{
    TempFolder level;
    level.writeFile("data/level/saved.xml", Level);
    TempFolder folder;
    std::string saves[2];
    const int fills[2] = {0x11, 0xEE};
    for (int i = 0; i < 2; i++) {
        const std::string save = folder / ("save" + std::to_string(i) + ".bin");
        const std::string log = folder / ("log" + std::to_string(i) + ".txt");
        ASSERT_TRUE(saveInChildProcess(level.path(), save, log, fills[i])) << fileBytes(log);
        saves[i] = fileBytes(save);
        ASSERT_FALSE(saves[i].empty()) << fileBytes(log);
    }
    ASSERT_EQ(saves[0].size(), saves[1].size());
    size_t firstDifference = 0;
    while (firstDifference < saves[0].size() && saves[0][firstDifference] == saves[1][firstDifference])
        firstDifference++;
    EXPECT_EQ(firstDifference, saves[0].size()) << "the saves differ first at byte " << firstDifference;
}

// Started only by the test above, in a process of its own: plays the level, quick saves it as the command
// "game.quicksave" asks, and copies the save to where the test above reads it.
TEST(SavedLevelBytes, DISABLED_quickSavesTheLevelForTheTestAbove)
{
    const char* levelFolder = std::getenv(FolderVariable);
    const char* copy = std::getenv(CopyVariable);
    ASSERT_TRUE(levelFolder && copy) << "run by theSameLevelQuickSavedByTwoProcessesGivesTheSameFile";
    PlayedGame play(levelFolder, "data/level/saved.xml");
    play.frames(2);
    play.world.game.requestQuickSave();
    play.frame();
    ASSERT_TRUE(play.scene().canQuickLoad());
    const std::string save = fileBytes(userPath(play.world.game.levelId(), "quicksave.bin").c_str());
    ASSERT_FALSE(save.empty());
    std::ofstream(copy, std::ios::binary) << save;
}

} // namespace
