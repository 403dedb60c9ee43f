// The net under every bound: a level whose part of the frame keeps taking more processor time than any
// level should, by a route nothing else bounds, is stopped. The game goes back to the menu with one line
// printed and shown, and the player's progress, options and quick save stay as they were.
#include "core/data/Registry.h"
#include "core/files/DataPath.h"
#include "core/memory/Memory.h"
#include "core/system/TTimer.h"
#include "game/Game.h"
#include "game/HeadlessGame.h"
#include "game/LevelWatchdog.h"
#include "game/Scene.h"
#include "lua/TLuaArgs.h"
#include "script/Script.h"
#include "support/CapturedOutput.h"
#include "support/GameTestAccess.h"
#include "support/VoxFiles.h"
#include "tools/VoxWriter.h"
#include "voxel/Body.h"
#include "voxel/BrushLibrary.h"
#include "voxel/Shape.h"
#include "voxel/VoxelVolume.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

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

// What a machine busy with other work does to the level's thread, for this test only: the wall clock runs
// on for the seconds asked while the thread spends no processor time.
void wait(void*, TLuaArgs& args, TLuaResult&)
{
    std::this_thread::sleep_for(std::chrono::duration<double>(double(args.getNumber(0))));
}

// What no bound of the game foresees, for this test only: memory a native function takes and keeps, on no
// account, in blocks of the megabytes it is asked for (written, so that the system counts them).
std::vector<std::vector<char>>& takenMemory()
{
    static std::vector<std::vector<char>> taken;
    return taken;
}

void take(void*, TLuaArgs& args, TLuaResult&)
{
    takenMemory().emplace_back(size_t(args.getNumber(0)) << 20, 'x');
}

// The numbers in a line, in order ("1.25, 1.5 and 3" gives 1.25, 1.5, 3).
std::vector<float> numbersIn(const std::string& line)
{
    std::vector<float> numbers;
    for (size_t at = line.find_first_of("0123456789"); at != std::string::npos;) {
        const size_t end = line.find_first_not_of("0123456789.", at);
        numbers.push_back(std::stof(line.substr(at, end - at)));
        at = end == std::string::npos ? end : line.find_first_of("0123456789", end);
    }
    return numbers;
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
    // data/level/bigsaves.xml, asking for a quick save every tick: its script stores values registry keys
    // of 60,000 bytes, which go into the save.
    void writeBigSavesLevel(int values)
    {
        folder.writeFile("data/level/bigsaves.xml", R"(<scene version="3">
  <body tags="floor"><voxbox size="40 2 40" pos="-2 -0.2 -2"/></body><script file="saves.lua"/></scene>)");
        folder.writeFile("data/script/saves.lua", "function init()\n"
                                                  "  local value = string.rep('v', 60000)\n"
                                                  "  for i = 1, " + std::to_string(values) +
                                                      " do SetString('level.big' .. i, value) end\n"
                                                      "end\n"
                                                      "function tick() Command('game.quicksave') end\n");
    }
    // The bytes of the level's quick save, which is removed; -1 for none.
    static int64_t takeQuickSave(const char* levelId)
    {
        const TString path = userPath(levelId, "quicksave.bin");
        std::error_code error;
        const auto bytes = std::filesystem::file_size(path.c_str(), error);
        std::remove(path.c_str());
        return error ? int64_t(-1) : int64_t(bytes);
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

// A longer frame now and then is no runaway level: the level is stopped at its third long frame within
// the window, whether the long frames come in a row or with short frames between; a long frame that
// happened a window before no longer counts. The window is judged by when the long frames happened: a long
// frame's own length never moves it, so long frames longer than the window still gather, and one frame
// far past the threshold stops the level alone. Frames are (level part, real length) in seconds.
struct WindowCase
{
    const char* name;
    std::vector<std::pair<float, float>> frames;
    int stopsAt; // the frame (from 0) whose addFrame says stop; -1 for none
};

TEST(LevelWatchdog, threeLongFramesWithinTheWindowStopTheLevel)
{
    const float L = LevelWatchdog::longFrameSeconds * 1.5f, S = 1.0f / 60.0f, W = LevelWatchdog::windowSeconds;
    const float atThreshold = LevelWatchdog::longFrameSeconds, nan = std::nanf("");
    const float far = LevelWatchdog::farFrameSeconds * 1.01f, atFar = LevelWatchdog::farFrameSeconds;
    const WindowCase cases[] = {
        {"three in a row", {{L, S}, {L, S}, {L, S}}, 2},
        {"a frame at the threshold is not long", {{L, S}, {atThreshold, S}, {L, S}, {S, S}}, -1},
        {"long and short in turn", {{L, S}, {S, S}, {L, S}, {S, S}, {L, S}}, 4},
        {"seconds of short frames between", {{L, S}, {S, W / 3}, {L, S}, {S, W / 3}, {L, S}}, 4},
        {"the first has left the window", {{L, S}, {S, W / 2}, {L, S}, {S, W / 2}, {L, S}, {L, S}}, 5},
        {"spaced wider than the window", {{L, S}, {S, W}, {L, S}, {S, W}, {L, S}, {S, W}, {L, S}}, -1},
        {"a NaN reading is no time", {{L, S}, {nan, nan}, {L, nan}, {L, S}}, 3},
        // Restarts of 40 s each, ten short frames apart: each would push the one before out of a clock
        // that ran with them.
        {"long frames longer than the window", {{L, 1.3f * W}, {S, S}, {L, 1.3f * W}, {S, S}, {L, 1.3f * W}}, 4},
        {"a long frame between does not push the first out",
         {{L, S}, {S, W / 2}, {L, 2.0f * W}, {S, W / 3}, {L, S}}, 4},
        {"one frame far past the threshold", {{far, S}}, 0},
        {"at the far threshold a frame is one long frame", {{atFar, S}, {S, W}, {atFar, S}, {S, W}, {atFar, S}}, -1},
        {"far past after a long one", {{L, S}, {S, S}, {far, 2.0f * W}}, 2},
    };
    for (const WindowCase& c : cases) {
        SCOPED_TRACE(c.name);
        LevelWatchdog watchdog;
        int stoppedAt = -1;
        for (int i = 0; i < int(c.frames.size()) && stoppedAt < 0; i++) {
            if (watchdog.addFrame(c.frames[i].first, c.frames[i].second))
                stoppedAt = i;
        }
        EXPECT_EQ(stoppedAt, c.stopsAt);
        if (stoppedAt >= 0) {
            EXPECT_EQ(watchdog.longFrames(), 0);
        }
    }
}

// The stop line says the level part of each frame that stopped the level, rounded up to the hundredth so
// that every figure reads past the threshold it passed (a part of 1.001 s past 1 s never reads 1.0).
TEST(LevelWatchdog, theStopLineSaysTheFiguresThatPassedRoundedUp)
{
    const bool checked = LevelWatchdog::longFrameSeconds == 4.0f;
    const float T = LevelWatchdog::longFrameSeconds, S = 1.0f / 60.0f;
    const struct
    {
        const char* name;
        std::vector<float> levelParts; // each frame with a short one after it
        const char* line;              // in the player's build, with its threshold of 1 s
        const char* checkedLine;       // in a build with checks, with its threshold of 4 s
    } cases[] = {
        {"three long frames", {T + 0.25f, S, T + 0.5f, T + 0.001f},
         "Stopped the level data/level/x.xml: its part of 3 frames within 30 s took 1.25, 1.5 and 1.01 s of "
         "processor time, more than 1.0 s each",
         "Stopped the level data/level/x.xml: its part of 3 frames within 120 s took 4.25, 4.5 and 4.01 s of "
         "processor time, more than 4.0 s each"},
        {"one far past", {T + 0.25f, 16.23f},
         "Stopped the level data/level/x.xml: its part of a frame took 16.23 s of processor time, more than 3.0 s",
         "Stopped the level data/level/x.xml: its part of a frame took 16.23 s of processor time, more than 12.0 s"},
        {"just past the far threshold", {LevelWatchdog::farFrameSeconds + 0.0001f},
         "Stopped the level data/level/x.xml: its part of a frame took 3.01 s of processor time, more than 3.0 s",
         "Stopped the level data/level/x.xml: its part of a frame took 12.01 s of processor time, more than 12.0 s"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        LevelWatchdog watchdog;
        bool stopped = false;
        for (const float part : c.levelParts)
            stopped = watchdog.addFrame(part, S);
        ASSERT_TRUE(stopped);
        EXPECT_EQ(watchdog.stopReason("data/level/x.xml").c_str(), std::string(checked ? c.checkedLine : c.line));
    }
}

// The memory net's judgement: what the process holds above its reading with no level, with what a load is
// about to take, against the ceiling. Nothing is judged before a baseline is known or from a reading the
// system did not give, and a size from outside cannot wrap the sum.
TEST(LevelWatchdog, theMemoryCeilingIsPassedByWhatTheProcessHoldsAboveItsBaseline)
{
    const int64_t MB = int64_t(1) << 20, ceiling = LevelWatchdog::maxLevelBytes, base = 300 * MB;
    const struct
    {
        const char* name;
        int64_t baseline, reading, more;
        bool past;
    } cases[] = {
        {"no baseline yet", -1, 4000 * MB, 0, false},
        {"at the ceiling", base, base + ceiling, 0, false},
        {"a byte past it", base, base + ceiling + 1, 0, true},
        {"a reading below the baseline", base, base - MB, 0, false},
        {"the system does not say", base, -1, 0, false},
        {"a grid that would pass it", base, base + ceiling - MB, 2 * MB, true},
        {"a grid that fits", base, base + ceiling - 2 * MB, 2 * MB, false},
        {"a size from outside", base, base, INT64_MAX, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        LevelWatchdog net;
        net.setMemoryBaseline(c.baseline);
        // A level's start keeps the baseline.
        net.reset();
        EXPECT_EQ(net.pastMemoryCeiling(c.reading, c.more), c.past);
    }
    // The lines say the figure that passed, rounded up: a byte past the ceiling reads past it.
    const struct
    {
        TString line;
        const char* expected;
    } lines[] = {
        {LevelWatchdog::memoryStopReason("data/level/x.xml", 530 * MB),
         "Stopped the level data/level/x.xml: the game held 530.0 MB for it, more than a level may (512.0 MB)"},
        {LevelWatchdog::memoryStopReason("data/level/x.xml", ceiling + 1),
         "Stopped the level data/level/x.xml: the game held 512.1 MB for it, more than a level may (512.0 MB)"},
        {LevelWatchdog::memoryRefusal(ceiling + 1), "the game would hold 512.1 MB for it, more than a level may (512.0 MB)"},
        {LevelWatchdog::memoryRefusal(ceiling + 40 * MB + MB / 3),
         "the game would hold 552.4 MB for it, more than a level may (512.0 MB)"},
    };
    for (const auto& l : lines)
        EXPECT_EQ(l.line.c_str(), std::string(l.expected));
}

// The game's own parts rebuilt for the player's options move the baseline by what the process's memory
// changed across the rebuild, never further than the targets' change and the programs' allowance either
// way: what passes that is a level's memory that changed meanwhile, which stays the level's.
TEST(LevelWatchdog, theGamesOwnRebuildMovesTheBaselineWithinWhatItsPartsMayTake)
{
    const int64_t MB = int64_t(1) << 20, base = 900 * MB, low = 30 * MB, high = 530 * MB;
    const int64_t programs = LevelWatchdog::rebuildProgramBytes;
    const struct
    {
        const char* name;
        int64_t baseline, readBefore, readAfter, ownBefore, ownAfter, moved;
    } cases[] = {
        {"the targets grown in process memory", base, base, base + 480 * MB, low, high, 480 * MB},
        {"a level's memory taken beside it", base, base, base + 900 * MB, low, high, 500 * MB + programs},
        {"a level's memory freed beside it", base, base, base - 200 * MB, low, high, -programs},
        {"the programs of another quality", base, base, base + 21 * MB, low, low + 2 * MB, 21 * MB},
        {"the targets in a card's memory", base, base, base + MB, low, high, MB},
        {"the targets shrunk", base, base + 480 * MB, base, high, low, -480 * MB},
        {"a level's memory freed beside the shrink", base, base + 900 * MB, base, high, low, -500 * MB - programs},
        {"a level's memory taken beside the shrink", base, base, base + 200 * MB, high, low, programs},
        {"the system does not say", base, -1, base + 480 * MB, low, high, 0},
        {"no baseline yet", -1, base, base + 480 * MB, low, high, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        LevelWatchdog net;
        net.setMemoryBaseline(c.baseline);
        net.moveMemoryBaseline(c.readBefore, c.readAfter, c.ownBefore, c.ownAfter);
        EXPECT_EQ(net.memoryBaseline(), c.baseline < 0 ? -1 : c.baseline + c.moved);
    }
}

// The routes by which a level keeps the frames long, each a level file with its script as a level author
// writes it. Each long frame spends past the threshold in one call of the test's function, which the test
// joins to every script of the level and to the interface it starts as they load.
// The weight of the brick wall's work on the workers: its frames take about 2 ms of the workers' time
// under the sanitizers, while the main thread's part stays at a few milliseconds, unweighed.
constexpr int64_t brickWallWeight = 50000;

enum class TimeRoute
{
    ThreeFrames,
    OneFarFrame,
    Either,
};

struct NetCase
{
    const char* name;
    const char* level;  // data/level/<level>.xml, written below with its files
    int minLoads;       // the level's own loads before it is stopped (the count goes on through them)
    int frames;         // the frames played until it is stopped; 0 where the fades before its loads set them
    bool memory = false; // stopped by the memory net, not the time net
    // Its long frames last longer than the window in real time too, as a start of seconds does on a
    // machine as busy as the one that measured them; each is the frame whose tick sets n to 2.
    bool longerThanTheWindow = false;
    // The routes of the time net that rightly stop it: three long frames within the window, one frame far
    // past the threshold, or either (a level whose frames' part depends on the build and the machine: the
    // brick wall's weighed work passes the far threshold under the sanitizers, and may stay between the two
    // thresholds in a Release tree on a busy machine, where three such frames stop it first).
    TimeRoute route = TimeRoute::ThreeFrames;
    // Its work on the pool's workers is weighed by this once it plays (Game::mWorkerTicksWeight): its
    // frames then pass the bounds under the sanitizers within seconds, by that work alone.
    int64_t workerWeight = 1;
};

const NetCase netCases[] = {
    // Long frames with short ones between, and on the frame that stops the level a quick save, which must
    // not be carried out, neither then nor in the next level.
    {"long and short frames in turn", "spend", 0, 2 * LevelWatchdog::longFramesToStop - 1},
    // Starts itself each tick; its four voxel scripts run again at each start, and the level's first tick
    // after a start is long. (Voxel scripts that loop would spend the load's budget before the level's own
    // script starts: loopingVoxelScriptsShareTheLoadsBudget.)
    {"a level that starts itself", "self", 2, 0},
    // The interface the level starts runs on the level's account and is watched as the level is.
    {"its own interface", "ui", 0, 0},
    // It makes the game hold more every tick by a route on no account: the memory net stops it.
    {"a level that keeps taking memory", "hold", 0, 0, true},
    // It asks for a restart at its third tick, and its second tick after each start is long, longer than
    // the window in real time: the net gathers them by when they happened, and the third stops it.
    {"a level that restarts at its third tick", "restart", 2, 0, false, true},
    // The same with each long frame far past the threshold: the first stops it alone.
    {"a level that restarts, each start far past the threshold", "restartfar", 0, 2, false, true,
     TimeRoute::OneFarFrame},
    // A wall of small dynamic bricks resting on each other, one island, one nudged each tick so that it
    // never sleeps: the solver hands the island to a worker while the main thread waits, and the worker's
    // time is the level's part.
    {"a wall of bricks in one island on the workers", "bricks", 0, 0, false, false, TimeRoute::Either, brickWallWeight},
};

class LevelNet : public LevelWatchdogTest
{
protected:
    LevelNet()
    {
        const std::string spent = std::to_string(LevelWatchdog::longFrameSeconds * 1.1f);
        folder.writeFile("data/script/spend.lua", "n = 0\n"
                                                  "function tick()\n"
                                                  "  n = n + 1\n"
                                                  "  if n % 2 == 1 then Spend(" + spent + ") end\n"
                                                  "  if n == 5 then Command('game.quicksave') end\n"
                                                  "end\n");
        std::string self = R"(<scene version="3"><body tags="floor"><voxbox size="40 2 40" pos="-2 -0.2 -2"/>)";
        for (int i = 0; i < 4; i++)
            self += R"(<voxscript file="work.lua"/>)";
        folder.writeFile("data/level/self.xml", self + R"(</body><script file="self.lua"/></scene>)");
        folder.writeFile("data/voxscript/common.lua", "");
        folder.writeFile("data/voxscript/work.lua", "function init() for i = 1, 100000 do end end\n");
        folder.writeFile("data/script/self.lua", "function tick()\n"
                                                 "  if Spend and not spent then spent = true Spend(" + spent + ") end\n"
                                                 "  Command('game.startlevel', 'self.xml')\n"
                                                 "end\n");
        folder.writeFile("data/level/ui.xml", R"(<scene version="3">
  <body tags="floor"><voxbox size="40 2 40" pos="-2 -0.2 -2"/></body><script file="ui.lua"/></scene>)");
        folder.writeFile("data/script/ui.lua", "function tick() Command('game.startui', 'ui/spend.lua') end\n");
        // Headless, an interface is ticked and updated but not drawn: its runs all come after the level's
        // window of the frame, as the draws of the level's scripts do, and are counted from the account.
        folder.writeFile("data/ui/spend.lua", "function tick() if Spend then Spend(" + spent + ") end end\n");
        // 32 MB more every tick, up to 768 MB: past the memory net's ceiling within some twenty frames.
        folder.writeFile("data/level/hold.xml", R"(<scene version="3">
  <body tags="floor"><voxbox size="40 2 40" pos="-2 -0.2 -2"/></body><script file="hold.lua"/></scene>)");
        folder.writeFile("data/script/hold.lua", "n = 0\n"
                                                 "function tick() if Take and n < 24 then n = n + 1 Take(32) end end\n");
        // 480 dynamic cubes of 0.2 m laid as bricks, 40 a row and each row half a brick over, on a floor.
        std::string bricks = R"(<scene version="3"><body tags="floor"><voxbox size="400 2 400" pos="-20 -0.2 -20"/></body>)";
        for (int row = 0; row < 12; row++) {
            for (int i = 0; i < 40; i++)
                bricks += std::string("<body dynamic=\"true\"") + (row == 0 && i == 0 ? " tags=\"nudge\"" : "") +
                          " pos=\"" + std::to_string(i * 0.2 + (row % 2) * 0.1 - 4.0) + " " + std::to_string(row * 0.2) +
                          " 3\"><voxbox size=\"2 2 2\"/></body>";
        }
        folder.writeFile("data/level/bricks.xml", bricks + R"(<script file="bricks.lua"/></scene>)");
        folder.writeFile("data/script/bricks.lua",
                         "function tick() SetBodyVelocity(FindBody('nudge', true), Vec(0.05, 0, 0)) end\n");
        const std::string far = std::to_string(LevelWatchdog::farFrameSeconds * 1.05f);
        for (const auto& [name, seconds] : {std::pair<std::string, std::string>{"restart", spent}, {"restartfar", far}}) {
            folder.writeFile("data/level/" + name + ".xml", R"(<scene version="3">
  <body tags="floor"><voxbox size="40 2 40" pos="-2 -0.2 -2"/></body><script file=")" + name + R"(.lua"/></scene>)");
            folder.writeFile("data/script/" + name + ".lua", "n = 0\n"
                                                             "function tick()\n"
                                                             "  n = n + 1\n"
                                                             "  if n == 2 and Spend then Spend(" + seconds + ") end\n"
                                                             "  if n == 3 then Command('game.restart') end\n"
                                                             "end\n");
        }
    }
    // The level script's global n, 0 without one.
    float levelScriptN()
    {
        for (Entity* e : world.scene().entitiesOfType(EntityScript))
            return static_cast<Script*>(e)->core.lua.getGlobalNumber("n");
        return 0.0f;
    }
    // The test's function in every host of the level, those loaded since the last frame included.
    void joinTestFunctions()
    {
        for (Entity* e : world.scene().entitiesOfType(EntityScript)) {
            static_cast<Script*>(e)->core.lua.registerFunction("Spend", spend);
            static_cast<Script*>(e)->core.lua.registerFunction("Take", take);
        }
        if (game().state() == GameState::CustomUi && customHud.loaded)
            customHud.lua.registerFunction("Spend", spend);
    }
};

TEST_F(LevelNet, aLevelThatKeepsTheFramesLongByAnyRouteIsStoppedAndTheMenuComesBack)
{
    // The player's files from before: progress, options and the levels' quick saves.
    const TString savegame = userPath("", "savegame.xml"), options = userPath("", "options.xml");
    std::ofstream(savegame.c_str()) << "<registry version=\"0.4.6\"><savegame><score value=\"12\"/></savegame></registry>\n";
    std::ofstream(options.c_str()) << "<registry version=\"0.4.6\"><options><gfx><fov value=\"77\"/></gfx></options></registry>\n";
    ASSERT_TRUE(world.registry.load("savegame", savegame));
    ASSERT_TRUE(world.registry.load("options", options));
    for (const NetCase& c : netCases) {
        SCOPED_TRACE(c.name);
        const std::string levelPath = std::string("data/level/") + c.level + ".xml";
        const TString quickSave = userPath(c.level, "quicksave.bin");
        std::ofstream(quickSave.c_str(), std::ios::binary) << std::string("the player's own quick save");

        play(levelPath.c_str());
        ASSERT_EQ(game().state(), GameState::Play);
        insideOf(game()).workerTicksWeight = c.workerWeight;
        const int64_t firstSerial = game().levelAccount().levelSerial();
        int64_t loadsBeforeStop = 0;
        int framesPlayed = 0;
        const std::string printed = printedBy([&] {
            while (game().state() != GameState::Menu && framesPlayed < 200) {
                joinTestFunctions();
                loadsBeforeStop = game().levelAccount().levelSerial() - firstSerial;
                frameSeconds = c.longerThanTheWindow && levelScriptN() == 1.0f ? 2.0f * LevelWatchdog::windowSeconds
                                                                                : 1.0f / 60.0f;
                frame();
                framesPlayed++;
            }
        });
        frameSeconds = 1.0f / 60.0f;
        insideOf(game()).workerTicksWeight = 1;
        // What the test's function took goes with the stopped level.
        takenMemory().clear();
        ASSERT_EQ(game().state(), GameState::Menu) << printed;
        EXPECT_GE(loadsBeforeStop, c.minLoads);
        if (c.frames > 0) {
            EXPECT_EQ(framesPlayed, c.frames);
        }
        EXPECT_EQ(world.scene().entitiesOfType(EntityBody).count(), 0);
        // The line says the figures that passed: what the game held for the level, or the level part of
        // each frame that stopped it, each past its bound.
        const std::string head = "Error: Stopped the level " + levelPath + ": ";
        const size_t at = printed.find(head);
        ASSERT_NE(at, std::string::npos) << printed;
        const std::string reason = printed.substr(at + 7, printed.find('\n', at) - at - 7);
        const std::string why = reason.substr(head.size() - 7);
        const bool far = why.rfind("its part of a frame took ", 0) == 0;
        const std::vector<float> figures = numbersIn(why);
        if (c.memory) {
            ASSERT_EQ(why.rfind("the game held ", 0), 0u) << reason;
            EXPECT_NE(why.find(" MB for it, more than a level may (512.0 MB)"), std::string::npos) << reason;
            ASSERT_EQ(figures.size(), 2u) << reason;
            EXPECT_GT(figures[0], float(LevelWatchdog::maxLevelBytes >> 20)) << reason;
        } else if (far) {
            EXPECT_NE(c.route, TimeRoute::ThreeFrames) << reason;
            ASSERT_EQ(figures.size(), 2u) << reason;
            EXPECT_GT(figures[0], LevelWatchdog::farFrameSeconds) << reason;
            EXPECT_EQ(figures[1], LevelWatchdog::farFrameSeconds) << reason;
        } else {
            EXPECT_NE(c.route, TimeRoute::OneFarFrame) << reason;
            const std::string window = TString::fromFloat(LevelWatchdog::windowSeconds, 0).c_str();
            ASSERT_EQ(why.rfind("its part of 3 frames within " + window + " s took ", 0), 0u) << reason;
            EXPECT_NE(why.find(" s of processor time, more than "), std::string::npos) << reason;
            // The frames, the window, the three parts and the threshold.
            ASSERT_EQ(figures.size(), 6u) << reason;
            for (int i = 2; i < 5; i++)
                EXPECT_GT(figures[i], LevelWatchdog::longFrameSeconds) << reason;
            EXPECT_EQ(figures[5], LevelWatchdog::longFrameSeconds) << reason;
        }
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
        game().switchState(GameState::Menu);
    }
}

// A machine busy with other work neither charges a level's scripts nor stops the level: whatever the wall
// clock says, only the processor time the level's thread spent counts. Its script, and the interface it
// starts, wait past a frame's budget and past the net's threshold every frame while the test's own
// threads keep the machine busy; their runs spend a few milliseconds of processor time. No budget line,
// no skipped run, no long frame, and the level plays on.
TEST_F(LevelWatchdogTest, aBusyMachineNeitherChargesNorStopsALevel)
{
    const std::string loop = " local s = 0 for i = 1, 20000 do s = s + i end end\n";
    // Past the frame's script budget (0.25 s): the script's own time budget is what would end it.
    folder.writeFile("data/level/busy.xml", R"(<scene version="3">
  <body tags="floor"><voxbox size="40 2 40" pos="-2 -0.2 -2"/></body><script file="busy.lua"/></scene>)");
    folder.writeFile("data/script/busy.lua", "function tick() if Wait then Wait(0.3) end" + loop);
    // Past the net's threshold: the interface's runs are counted from the level's account.
    folder.writeFile("data/level/busyui.xml", R"(<scene version="3">
  <body tags="floor"><voxbox size="40 2 40" pos="-2 -0.2 -2"/></body><script file="busyui.lua"/></scene>)");
    folder.writeFile("data/script/busyui.lua", "function tick() Command('game.startui', 'ui/busy.lua') end\n");
    folder.writeFile("data/ui/busy.lua", "function tick() if Wait then Wait(" +
                                             std::to_string(LevelWatchdog::longFrameSeconds * 1.1f) + ") end" + loop);
    std::atomic<bool> busy{true};
    std::vector<std::thread> others;
    for (int i = 0; i < 2; i++)
        others.emplace_back([&busy] {
            volatile uint64_t work = 0;
            while (busy.load(std::memory_order_relaxed))
                work = work + 1;
        });
    for (const std::pair<const char*, GameState>& route :
         {std::pair<const char*, GameState>{"data/level/busy.xml", GameState::Play},
          {"data/level/busyui.xml", GameState::CustomUi}}) {
        const GameState state = route.second;
        SCOPED_TRACE(route.first);
        play(route.first);
        int waitedFrames = 0;
        const std::string printed = printedBy([&] {
            for (int i = 0; i < 100 && waitedFrames < LevelWatchdog::longFramesToStop; i++) {
                for (Entity* e : world.scene().entitiesOfType(EntityScript))
                    static_cast<Script*>(e)->core.lua.registerFunction("Wait", wait);
                const bool joined = game().state() == GameState::CustomUi && customHud.loaded;
                if (joined)
                    customHud.lua.registerFunction("Wait", wait);
                frame();
                if (state == GameState::Play || joined)
                    waitedFrames++;
                EXPECT_EQ(insideOf(game()).levelWatchdog.longFrames(), 0);
            }
        });
        EXPECT_EQ(waitedFrames, LevelWatchdog::longFramesToStop);
        EXPECT_EQ(game().state(), state);
        EXPECT_EQ(printed.find("budget"), std::string::npos) << printed;
        EXPECT_EQ(printed.find("Stopped"), std::string::npos) << printed;
        EXPECT_EQ(game().levelAccount().skippedRuns(), 0);
        game().switchState(GameState::Menu);
    }
    busy = false;
    for (std::thread& other : others)
        other.join();
}

// Voxel scripts share the load's budget with the level's other code: a level of looping voxel scripts
// started from the menu spends one load budget on the first, and the rest make nothing, with one line. The
// level's own script, which would start the level again every tick, finds the budget spent and stays
// empty: the level plays on without a load.
TEST_F(LevelWatchdogTest, loopingVoxelScriptsShareTheLoadsBudget)
{
    std::string level = R"(<scene version="3"><body tags="floor"><voxbox size="40 2 40" pos="-2 -0.2 -2"/>)";
    for (int i = 0; i < 12; i++)
        level += R"(<voxscript file="loop.lua"/>)";
    folder.writeFile("data/level/loops.xml", level + R"(</body><script file="again.lua"/></scene>)");
    folder.writeFile("data/script/again.lua", "function tick() Command('game.startlevel', 'loops.xml') end\n");
    folder.writeFile("data/voxscript/common.lua", "");
    folder.writeFile("data/voxscript/loop.lua", "function init() while true do end end\n");
    std::string printed;
    printed = printedBy([&] { play("data/level/loops.xml"); });
    ASSERT_EQ(game().state(), GameState::Play);
    // The eleven voxel scripts after the first, and the level's script.
    EXPECT_EQ(game().levelAccount().skippedRuns(), 12);
    int budgetLines = 0;
    for (const char* line : {"script exceeded its instruction budget", "script exceeded its time budget"}) {
        for (size_t at = printed.find(line); at != std::string::npos; at = printed.find(line, at + 1))
            budgetLines++;
    }
    EXPECT_EQ(budgetLines, 1) << printed;
    const std::string skip = "spent their load's time budget (1.0 s); the load's remaining runs are skipped";
    EXPECT_EQ(printed.find(skip), printed.rfind(skip)) << printed;
    EXPECT_NE(printed.find(skip), std::string::npos) << printed;
    const int64_t serial = game().levelAccount().levelSerial();
    for (int i = 0; i < 20; i++)
        frame();
    EXPECT_EQ(game().state(), GameState::Play);
    EXPECT_EQ(game().levelAccount().levelSerial(), serial);
}

// A level that asks for a quick save every tick: the saves it asks for are carried out at most once in
// Game::levelQuickSaveSeconds of real time, each with the level as it is then, and one line says so.
TEST_F(LevelWatchdogTest, theQuickSavesALevelAsksForAreSpacedInRealTime)
{
    folder.writeFile("data/level/saves.xml", R"(<scene version="3">
  <body tags="floor"><voxbox size="40 2 40" pos="-2 -0.2 -2"/></body><script file="saves.lua"/></scene>)");
    folder.writeFile("data/script/saves.lua", "n = 0 function tick() n = n + 1 Command('game.quicksave') end\n");
    const TString quickSave = userPath("saves", "quicksave.bin");
    frameSeconds = 1.0f;
    play("data/level/saves.xml");
    std::vector<int> savedAt;
    const std::string printed = printedBy([&] {
        for (int i = 1; i <= 12; i++) {
            frame();
            if (std::remove(quickSave.c_str()) == 0)
                savedAt.push_back(i);
        }
    });
    // The first tick asks; the next frame saves, then every fifth frame.
    EXPECT_EQ(savedAt, (std::vector<int>{2, 7, 12}));
    const std::string wait = "Quick saves of data/level/saves.xml wait their turn: the quick saves a level asks for are 5 s apart\n";
    EXPECT_EQ(printed.find(wait), printed.rfind(wait)) << printed;
    EXPECT_NE(printed.find(wait), std::string::npos) << printed;
    EXPECT_EQ(game().state(), GameState::Play);
}

// A level whose quick save is large and that asks for one every tick: past the spacing, the bytes its saves
// write are held to Game::levelQuickSaveBytesPerMinute of real time, a minute's worth at once and then the
// rate (each save counted before it is written, so none goes over), with one line; the player's own quick
// save is carried out at once all the while. Counted in saves and their bytes against the test's clock,
// whatever the machine's speed.
TEST_F(LevelWatchdogTest, theBytesOfTheQuickSavesALevelAsksForAreBoundedAMinute)
{
    // Some 15 MB a save.
    writeBigSavesLevel(250);
    const auto takeSave = [] { return takeQuickSave("bigsaves"); };
    frameSeconds = 1.0f;
    play("data/level/bigsaves.xml");
    const int seconds = 240;
    int saves = 0, playerSaves = 0;
    int64_t written = 0, largest = 0;
    const std::string printed = printedBy([&] {
        for (int i = 1; i <= seconds; i++) {
            // Now and then the player saves as well.
            const bool playerAsks = i % 50 == 0;
            if (playerAsks)
                game().requestQuickSave();
            frame();
            const int64_t bytes = takeSave();
            if (bytes < 0)
                continue;
            if (playerAsks) {
                playerSaves++;
                continue;
            }
            saves++;
            written += bytes;
            largest = std::max(largest, bytes);
        }
    });
    // A save of several megabytes, which the spacing alone would let through every 5 s.
    ASSERT_GT(largest, int64_t(8) << 20);
    const double perSecond = double(GameTestAccess::levelQuickSaveBytesPerMinute) / 60.0;
    const double allowed = double(GameTestAccess::levelQuickSaveBytesPerMinute) + perSecond * seconds;
    EXPECT_LE(double(written), allowed);
    // The level gets what the bound allows, within a save and a spacing.
    EXPECT_GE(double(written), allowed - double(largest) - perSecond * (GameTestAccess::levelQuickSaveSeconds + 1.0));
    EXPECT_LT(saves, seconds / int(GameTestAccess::levelQuickSaveSeconds) / 2);
    // The player's own asks were never held.
    EXPECT_EQ(playerSaves, seconds / 50);
    const std::string wait = "Quick saves of data/level/bigsaves.xml wait their turn: the quick saves a level asks for "
                             "write at most 48 MB a minute\n";
    EXPECT_EQ(printed.find(wait), printed.rfind(wait)) << printed;
    EXPECT_NE(printed.find(wait), std::string::npos) << printed;
    EXPECT_EQ(game().state(), GameState::Play);
}

// The allowance is charged before a save is written: a level asking for a save of some 16 MB every tick,
// 5 s apart, has three written from its minute's 48 MB, and the fourth, which the 10 MB left could not
// hold, writes nothing (not even a temporary file) and says so once. The player's F5 (the game's own
// interface) saves the level at once all the same.
TEST_F(LevelWatchdogTest, aLevelsQuickSaveThatTheAllowanceCannotHoldWritesNothing)
{
    writeBigSavesLevel(270);
    // The game's interface asks for the save on F5 as the game's own does.
    folder.writeFile("data/ui/hud.lua", "function tick() if UiIsKeyPressed('f5') then Command('game.quicksave') end end\n");
    Hud playHud;
    insideOf(game()).hud = &playHud;
    const TString quickSave = userPath("bigsaves", "quicksave.bin");
    const auto takeSave = [] { return takeQuickSave("bigsaves"); };
    frameSeconds = GameTestAccess::levelQuickSaveSeconds;
    play("data/level/bigsaves.xml");
    std::vector<int64_t> saves;
    const std::string printed = printedBy([&] {
        for (int i = 0; i < 5; i++) {
            frame();
            saves.push_back(takeSave());
            EXPECT_FALSE(std::filesystem::exists((quickSave + ".tmp").c_str()));
        }
    });
    // The first tick asks; each later frame carries out the ask of the one before.
    ASSERT_EQ(saves.size(), 5u);
    const int64_t size = saves[1], perMinute = GameTestAccess::levelQuickSaveBytesPerMinute;
    ASSERT_GT(size, perMinute / 4) << "a save the rate of 5 s does not bring back";
    ASSERT_LT(size, perMinute / 3);
    EXPECT_EQ(saves, (std::vector<int64_t>{-1, size, size, size, -1}));
    const std::string wait = "Quick saves of data/level/bigsaves.xml wait their turn: the quick saves a level asks "
                             "for write at most 48 MB a minute\n";
    EXPECT_EQ(printed.find(wait), printed.rfind(wait)) << printed;
    EXPECT_NE(printed.find(wait), std::string::npos) << printed;
    // Short frames: the level's own ask still waits, so only F5 writes.
    frameSeconds = 0.01f;
    frame();
    EXPECT_EQ(takeSave(), -1);
    tapKey(KeyCode::F1 + 4);
    frame();
    EXPECT_EQ(takeSave(), size);
    EXPECT_EQ(game().state(), GameState::Play);
    insideOf(game()).hud = nullptr;
}

// Finds over many tagged entities cost what they do: the first found ends the walk, and a handle is found
// without a walk of the script's handles. 20,000 tagged locations, found whole and first in two ticks of
// three: the loops end within the frame's instructions, no budget ends them, and the level runs on.
TEST_F(LevelWatchdogTest, findsOverManyTaggedLocationsCostWhatTheyDo)
{
    std::string level = R"(<scene version="3"><body tags="floor"><voxbox size="40 2 40" pos="-2 -0.2 -2"/></body>)";
    for (int i = 0; i < 20000; i++)
        level += R"(<location tags="m" pos="1 1 1"/>)";
    folder.writeFile("data/level/finds.xml", level + R"(<script file="finds.lua"/></scene>)");
    folder.writeFile("data/script/finds.lua", "n = 0 done = 0\n"
                                              "function tick()\n"
                                              "  n = n + 1\n"
                                              "  if n % 3 == 0 then return end\n"
                                              "  all = FindLocations('m', true)\n"
                                              "  for i = 1, 2000 do first = FindLocation('m', true) end\n"
                                              "  again = FindLocations('m', true)\n"
                                              "  done = done + 1\n"
                                              "end\n");
    play("data/level/finds.xml");
    Script* script = nullptr;
    for (Entity* e : world.scene().entitiesOfType(EntityScript))
        script = static_cast<Script*>(e);
    ASSERT_NE(script, nullptr);
    // What the finds are charged is under test, not the machine's speed: on a busy machine a build with the
    // sanitizers could end a tick by its time alone. A walk of the handle table for every match would
    // take minutes (20,000 matches, each a walk of up to 20,000 handles, and 2,000 finds a tick).
    script->core.lua.timeBudget = 600.0f;
    script->core.levelAccount = nullptr;
    const std::string printed = printedBy([&] {
        for (int i = 0; i < 6; i++)
            frame();
    });
    EXPECT_EQ(printed.find("budget"), std::string::npos) << printed;
    EXPECT_EQ(game().state(), GameState::Play);
    TLuaState& lua = script->core.lua;
    EXPECT_EQ(lua.getGlobalNumber("done"), 4.0f);
    EXPECT_EQ(script->core.handleCount(), 20000);
    ASSERT_TRUE(lua.runString("count, same, last = #all, all[1] == first, all[20000] == again[20000]"));
    EXPECT_EQ(lua.getGlobalNumber("count"), 20000.0f);
    EXPECT_TRUE(lua.getGlobalBool("same"));
    EXPECT_TRUE(lua.getGlobalBool("last"));
}

// A load the running level asks for that would make the game hold more than the memory net or the level's
// account allows is refused partway with one line, before it holds much more, and the running level plays
// on: a level whose model file places one dense model eight times (the reader would keep a copy of its
// voxels for each place), and a mission's scene file whose five empty grids of 134 million cells each come
// from a few kilobytes.
TEST_F(LevelWatchdogTest, aLoadPastTheMemoryCeilingIsRefusedAndTheRunningLevelPlaysOn)
{
    // One dense model of 256 cells a side (a voxel chunk of 64 MB), placed eight times.
    folder.makeFolder("data/vox");
    ASSERT_TRUE(VoxWriter::save(folder / "data/vox/dense.vox", voxPlacedManyTimes(256, 256, 256, 8)));
    folder.writeFile("data/level/models.xml", R"(<scene version="3">
  <body><vox file="dense.vox" object="one"/></body><location tags="models"/></scene>)");
    {
        // Written from a scene made here: five empty grids of 512 cells a side, whose runs compress to a few
        // kilobytes.
        MaterialSpec rock;
        rock.kind = 1;
        VoxelVolume* small =
            world.brushLibrary.fillBox(world.voxFileCache, *world.paletteStore, "", 1, 1, 1, "", TVec3(), rock);
        ASSERT_NE(small, nullptr);
        for (int i = 0; i < 5; i++) {
            Shape* shape = new Shape(new Body(world.scene()));
            shape->volume = new VoxelVolume;
            ASSERT_TRUE(shape->volume->allocate(512, 512, 512));
            shape->volume->paletteIndex = small->paletteIndex;
        }
        delete small;
        folder.makeFolder("data/bin");
        bool saved = false;
        printedBy([&] { saved = world.scene().saveCompressedBin("data/bin/grids.bin"); });
        ASSERT_TRUE(saved);
        world.scene().clear();
        world.paletteStore->clear();
    }
    folder.writeFile("data/level/running.xml", R"(<scene version="3">
  <body tags="floor"><voxbox size="40 2 40" pos="-2 -0.2 -2"/></body>
  <location tags="running"/><script file="ask.lua"/></scene>)");
    // What a model file's reader keeps, its copies counted before they are made, and everything a scene
    // file holds are on the level's account, which refuses both before the net would.
    const struct
    {
        const char* name;
        const char* command;
        const char* refused;  // the file named in the line
        const char* reason;   // what the line says after "the level is refused: ", up to the figure
    } cases[] = {
        {"a level whose model file unpacks past the account", "Command('game.startlevel', 'models.xml')",
         "data/level/models.xml", "its content passes its account: it holds "},
        {"a mission whose scene file unpacks past the account", "Command('game.startmission', 'grids', 'models.xml')",
         "data/bin/grids.bin", "its content passes its account: it holds "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        folder.writeFile("data/script/ask.lua", std::string("function tick() if not asked then asked = true ") +
                                                    c.command + " end end\n");
        insideOf(game()).levelPath = "data/level/running.xml";
        game().switchState(GameState::Play);
        insideOf(game()).transitionFade = 0.0f;
        ASSERT_EQ(game().state(), GameState::Play);
        // The level's ask waits for the fade to the load; then a few frames more of the running level.
        const std::string printed = printedBy([&] {
            const std::string refused = std::string("Failed to load: ") + c.refused;
            for (int i = 0; i < 200 && std::string(game().notice().c_str()).rfind(refused, 0) != 0; i++)
                frame();
            for (int i = 0; i < 5; i++)
                frame();
        });
        const std::string line = std::string("Error: Failed to load: ") + c.refused + ": the level is refused: " + c.reason;
        const size_t at = printed.find(line);
        ASSERT_NE(at, std::string::npos) << printed.substr(0, 5000);
        EXPECT_EQ(printed.find("Failed to load"), printed.rfind("Failed to load")) << printed;
        // Refused before it held much more than the ceiling: the net looks at each large grid it makes.
        EXPECT_LT(std::atoi(printed.c_str() + at + line.size()), 1024) << printed;
        EXPECT_EQ(printed.find("Stopped"), std::string::npos) << printed;
        EXPECT_EQ(game().state(), GameState::Play);
        EXPECT_EQ(game().levelId(), TString("running"));
        TArray<Entity*> running, models;
        world.scene().findEntitiesWithTag("running", running);
        world.scene().findEntitiesWithTag("models", models);
        EXPECT_EQ(running.count(), 1);
        EXPECT_EQ(models.count(), 0);
        EXPECT_EQ(std::string(game().notice().c_str()).rfind(line.substr(7), 0), 0u) << "the refusal shows";
        game().switchState(GameState::Menu);
    }
}

} // namespace
