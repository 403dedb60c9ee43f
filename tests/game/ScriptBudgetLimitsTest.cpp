// tests/game/ScriptBudgetLimitsTest.cpp
// A level script that loops over a costly game function, run as a downloaded level runs: a level file and
// its script in a folder of the test's own, loaded by the game and stepped frame by frame. Each loop ends
// its run with the line of the budget it spent, and the next frame comes (and runs the script again).
// The shipped budgets are in force: the casts, trigger tests and text layouts charge the instruction
// budget by the work they do, and the time budget counts the time spent inside them.
#include "game/HeadlessGame.h"
#include "game/SmallLevel.h"
#include "support/CapturedOutput.h"
#include "support/FontFiles.h"
#include "support/GlTest.h"

#include "core/data/LevelAccount.h"
#include "game/Scene.h"
#include "graphics/TRenderContext.h"
#include "platform/Input.h"
#include "script/Hud.h"
#include "script/ScriptFunctions.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {

// The line of either budget: the instruction budget is meant to end these loops first, but a slow build
// (the sanitizers) may reach the time budget first; either ends the run.
int budgetLines(const std::string& printed)
{
    int n = 0;
    for (const char* line : {"script exceeded its instruction budget", "script exceeded its time budget"}) {
        for (size_t at = printed.find(line); at != std::string::npos; at = printed.find(line, at + 1))
            n++;
    }
    return n;
}

class ScriptBudgetLimits : public SmallLevel
{
protected:
    // A 40 m level with a wooden floor of 30 × 1 × 30 m, a box trigger of 60 × 30 × 60 m over it, and the
    // script, loaded as the game loads a level.
    void load(const std::string& script)
    {
        loadWithScript("budget", "40 20 40",
                       R"(<body><voxbox pos="-15 0 -15" size="300 10 300" material="wood"/></body>)"
                       R"(<trigger tags="big" pos="0 -1 0" type="box" size="60 30 60"/>)",
                       script);
    }
    void frames(int count) { steppedFrames(count); }
    float global(const char* name) { return firstScript()->core.lua.getGlobalNumber(name); }
};

struct LoopCase
{
    const char* name;
    const char* loop; // the body of tick's endless loop
};

// Each took seconds to minutes a frame before its work was charged and its time counted.
const LoopCase loopCases[] = {
    {"a ray to far away", "Raycast(Vec(0, 1, 8), Vec(0, 0, -1), 1e20)"},
    {"a sphere of radius 10", "Raycast(Vec(0, 1, 8), Vec(0, 0, -1), 50, 10)"},
    {"a trigger over the whole floor", "IsTriggerEmpty(trigger)"},
};

TEST_F(ScriptBudgetLimits, aLoopOfCostlyCallsEndsItsRunAndTheNextFrameComes)
{
    for (const LoopCase& c : loopCases) {
        SCOPED_TRACE(c.name);
        printed.clear();
        load(std::string("ticks = 0\n"
                         "function init() trigger = FindTrigger('big', true) end\n"
                         "function tick()\n"
                         "  ticks = ticks + 1\n"
                         "  calls = 0\n"
                         "  looping = true\n"
                         "  for i = 1, 1e9 do ") +
             c.loop + " calls = calls + 1 end\n"
                      "  finished = true\n"
                      "end\n");
        ASSERT_GT(global("trigger"), 0.0f);
        frames(1);
        EXPECT_EQ(global("ticks"), 1.0f);
        EXPECT_EQ(budgetLines(printed), 1) << printed;
        // The calls that returned: none when the first one alone spends the level's frame (a large trigger on
        // a slow build).
        EXPECT_TRUE(firstScript()->core.lua.getGlobalBool("looping"));
        EXPECT_FALSE(firstScript()->core.lua.getGlobalBool("finished"));
        frames(1);
        EXPECT_EQ(global("ticks"), 2.0f);
        EXPECT_EQ(budgetLines(printed), 2) << printed;
    }
}

// A level whose scripts loop, as a downloaded level's may: all of its runs in a drawn frame (every
// script's tick and update, its screens') share one budget, so that once one run has spent it the frame's
// other runs are skipped, and every script keeps its state and runs again in the next frame.
struct FrameCase
{
    const char* name;
    int copies;             // <script> elements naming data/script/frame.lua
    const char* level;      // more of the scene
    const char* tick;       // the rest of the script's tick, after it counts
    const char* update;     // and of its update
    const char* screen;     // data/ui/screen.lua, for a level with a screen; may be null
    int runsEndedPerFrame;  // on a budget's line
    int skippedPerFrame;
    int ticksPerFrame;      // of the first script
    int updatesPerFrame;
};

const char* const lamp = R"(<body><voxbox size="2 2 2"/><light type="cone" tags="lamp"/></body>)";
const char* const screen =
    R"(<body><voxbox size="20 20 1"/><screen pos="0 0 -0.1" size="1 1" resolution="32 32" script="ui/screen.lua" enabled="true"/></body>)";
const char* const getTimeLoop = "while true do GetTime() end";

const FrameCase frameCases[] = {
    {"a level whose scripts end", 1, "", "", "", nullptr, 0, 0, 1, 1},
    {"tick and update each looping", 1, "", getTimeLoop, getTimeLoop, nullptr, 1, 1, 1, 0},
    {"four copies of a looping script", 4, "", getTimeLoop, "", nullptr, 1, 7, 1, 0},
    {"music a and b in a loop", 1, "", "while true do PlayMusic('a.ogg') PlayMusic('b.ogg') end", "", nullptr, 1, 1,
     1, 0},
    {"a light's test in a loop", 1, lamp, "while true do IsPointAffectedByLight(light, Vec(0, 1, 0)) end", "",
     nullptr, 1, 1, 1, 0},
    // The screen ticks first; the script's tick and update and the screen's update are skipped.
    {"a screen looping", 1, screen, "", "",
     "function tick() while true do GetTime() end end function update() end", 1, 3, 0, 0},
};

TEST_F(ScriptBudgetLimits, aLevelsRunsInAFrameShareOneBudget)
{
    const int frameCount = 3;
    for (const FrameCase& c : frameCases) {
        SCOPED_TRACE(c.name);
        printed.clear();
        folder.writeFile("data/script/frame.lua", std::string("ticks = 0\n"
                                                              "updates = 0\n"
                                                              "function init() light = FindLight('lamp', true) end\n"
                                                              "function tick() ticks = ticks + 1 ") +
                                                      c.tick + " end\nfunction update() updates = updates + 1 " +
                                                      c.update + " end\n");
        if (c.screen)
            folder.writeFile("data/ui/screen.lua", c.screen);
        std::string level = std::string(R"(<body><voxbox pos="-15 0 -15" size="300 10 300"/></body>)") + c.level;
        for (int i = 0; i < c.copies; i++)
            level += R"(<script file="frame.lua"/>)";
        ASSERT_TRUE(play("frame", level));
        ASSERT_EQ(world.scene().entitiesOfType(EntityScript).count(), c.copies);
        const LevelAccount& account = world.game.levelAccount();
        ASSERT_EQ(account.skippedRuns(), 0);

        steppedFrames(frameCount);
        EXPECT_EQ(budgetLines(printed), frameCount * c.runsEndedPerFrame) << printed;
        EXPECT_EQ(account.skippedRuns(), frameCount * c.skippedPerFrame) << printed;
        EXPECT_EQ(linesWith("spent a frame's time budget"), c.skippedPerFrame > 0 ? 1 : 0) << printed;
        EXPECT_EQ(global("ticks"), float(frameCount * c.ticksPerFrame));
        EXPECT_EQ(global("updates"), float(frameCount * c.updatesPerFrame));
        for (Entity* copy : world.scene().entitiesOfType(EntityScript)) {
            if (copy != firstScript()) {
                EXPECT_EQ(static_cast<Script*>(copy)->core.lua.getGlobalNumber("ticks"), 0.0f);
            }
        }
    }
}

// A refused call (a play past the frame's 256, a test of a handle that names no light) is charged as an
// accepted one is, so a loop of refusals ends its run as a loop of accepted calls does.
TEST_F(ScriptBudgetLimits, refusedCallsAreChargedAsAcceptedOnes)
{
    const struct
    {
        const char* name;
        const char* call;
        int64_t steps;
    } cases[] = {
        {"PlaySound", "PlaySound(sound)", playCallSteps},
        {"PlayLoop", "PlayLoop(loop)", playCallSteps},
        {"PlayMusic", "PlayMusic('a.ogg')", playCallSteps},
        {"IsPointAffectedByLight, a light", "IsPointAffectedByLight(light, point)", queryCallSteps},
        {"IsPointAffectedByLight, no light", "IsPointAffectedByLight(0, point)", queryCallSteps},
    };
    const int calls = 2000; // far past the frame's 256 plays
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        folder.writeFile("data/script/calls.lua",
                         std::string("function init() light = FindLight('lamp', true) point = Vec(0, 1, 0)\n"
                                     "  sound = LoadSound('a.ogg') loop = LoadLoop('b.ogg') end\n"
                                     "function tick() for i = 1, ") +
                             std::to_string(calls) + " do " + c.call + " end end\n");
        ASSERT_TRUE(play("calls", std::string(lamp) + R"(<script file="calls.lua"/>)"));
        steppedFrames(1);
        const int64_t spent = LevelAccount::frameInstructions - world.game.levelAccount().frameInstructionsLeft();
        EXPECT_GE(spent, calls * c.steps);
    }
}

// The sphere's radius is held to 4 m: a radius of 10 finds what one of 4 finds.
TEST_F(ScriptBudgetLimits, theSpheresRadiusIsHeldToFourMetres)
{
    // The floor's top lies at y = 1; the centres start 5.5 m above it, looking down.
    load("function init()\n"
         "  hit4, d4 = Raycast(Vec(0, 6.5, 0), Vec(0, -1, 0), 20, 4)\n"
         "  hit10, d10 = Raycast(Vec(0, 6.5, 0), Vec(0, -1, 0), 20, 10)\n"
         "  hit1, d1 = Raycast(Vec(0, 6.5, 0), Vec(0, -1, 0), 20, 1)\n"
         "end\n");
    Script& script = *firstScript();
    ASSERT_TRUE(script.core.lua.getGlobalBool("hit4"));
    EXPECT_EQ(global("d10"), global("d4"));
    EXPECT_NEAR(global("d4"), 1.5f, 0.1f);
    EXPECT_NEAR(global("d1"), 4.5f, 0.1f);
}

// A level whose scripts ask the game for loads again and again, played by the game frame by frame as the
// menu starts it. Every run of the level's code is on its account, whatever the game calls it for: the
// inits (and main chunks) of one load, and the "handleCommand" of a quick load, share one budget however
// many scripts the level holds, so a load ends its looping scripts with one line and skips the rest. The
// load the player asked for (the menu's) has a load budget of its own; the loads the level asked for
// ("game.restart", "game.quickload") draw on the frame they run in, so that the frames keep coming.
class LevelEntries : public HeadlessGame
{
protected:
    ~LevelEntries() override { insideOf(game()).hud = nullptr; }
    LevelAccount& account() { return game().levelAccount(); }
    int linesWith(const std::string& printed, const std::string& text)
    {
        int n = 0;
        for (size_t at = printed.find(text); at != std::string::npos; at = printed.find(text, at + 1))
            n++;
        return n;
    }

    Hud gameHud; // the game's own interface of a case that has one
};

struct EntryCase
{
    const char* name;
    const char* driver;  // data/script/driver.lua, the level's first script: asks for the level's loads
    const char* copy;    // data/script/copy.lua, in the eight scripts after it
    const char* hud;     // data/ui/hud.lua, the game's own interface: the player's asks; may be null
    int loads;           // played through after the menu's
    // Lines of the menu's load: a budget's line and the load's skip line.
    int firstLoadBudgetLines;
    int firstLoadSkipLines;
    // Lines of each later load: a budget's line, the frame's skip line (a load the level asked for), the
    // load's skip line (one the player asked for).
    int budgetLinesPerLoad;
    int frameSkipLinesPerLoad;
    int loadSkipLinesPerLoad;
    const char* copyGlobal; // set by each of the eight copies when their runs end; may be null
};

const char* const restartDriver = "function tick() Command('game.restart') end\n";
// The tick of the first frame asks for a save, every later one for a load of it: the save holds n = 1.
const char* const quickLoadDriver = "function tick() n = (n or 0) + 1\n"
                                    "  if n == 1 then Command('game.quicksave') else Command('game.quickload') end\n"
                                    "end\n";
const char* const loopingInit = "function init() while true do end end\n";

const EntryCase entryCases[] = {
    {"restartinit", restartDriver, loopingInit, nullptr, 3, 1, 1, 1, 1, 0, nullptr},
    {"quickloadcommand", quickLoadDriver, "function handleCommand(c) while true do end end\n", nullptr, 3, 0, 0, 1, 1,
     0, nullptr},
    // Scripts whose runs end are not touched: each of the eight has its init and its command every load.
    {"eight inits that end", restartDriver, "function init() for i = 1, 100000 do end done = true end\n", nullptr, 3,
     0, 0, 0, 0, 0, "done"},
    {"eight commands that end", quickLoadDriver,
     "function handleCommand(c) for i = 1, 100000 do end heard = c == 'quickload' end\n", nullptr, 3, 0, 0, 0, 0, 0,
     "heard"},
    // The restart of the game's pause menu: the player's, with the load's budget of its own.
    {"a restart the player asks for", "", loopingInit,
     "n = 0 function tick() n = n + 1 if n == 2 then Command('game.restart') end end\n", 1, 1, 1, 1, 0, 1, nullptr},
};

TEST_F(LevelEntries, aLevelAskingForLoadsSpendsOneBudgetALoadAndTheFramesKeepComing)
{
    for (const EntryCase& c : entryCases) {
        SCOPED_TRACE(c.name);
        folder.writeFile("data/script/driver.lua", c.driver);
        folder.writeFile("data/script/copy.lua", c.copy);
        folder.writeFile("data/ui/hud.lua", c.hud ? c.hud : "");
        insideOf(game()).hud = c.hud ? &gameHud : nullptr;
        std::string level = R"(<scene version="3" shadowVolume="20 10 20">)"
                            R"(<body><voxbox size="40 2 40" pos="-2 -0.2 -2"/></body><script file="driver.lua"/>)";
        for (int i = 0; i < 8; i++)
            level += R"(<script file="copy.lua"/>)";
        folder.writeFile("data/level/entries.xml", level + "</scene>");

        // As the menu starts a level.
        insideOf(game()).levelPath = "data/level/entries.xml";
        std::string printed = printedBy([&] { game().switchState(GameState::Play); });
        insideOf(game()).transitionFade = 0.0f;
        ASSERT_EQ(game().state(), GameState::Play);
        ASSERT_EQ(world.scene().entitiesOfType(EntityScript).count(), 9);
        EXPECT_EQ(budgetLines(printed), c.firstLoadBudgetLines) << printed;
        const std::string loadSkip = "spent their load's time budget (1.0 s); the load's remaining runs are skipped";
        EXPECT_EQ(linesWith(printed, loadSkip), c.firstLoadSkipLines) << printed;
        EXPECT_EQ(account().skippedRuns(), c.firstLoadSkipLines > 0 ? 7 : 0);

        // Frames until the loads have run: each a frame of the fade after the one before.
        const int64_t firstSerial = account().levelSerial();
        int frames = 0;
        printed = printedBy([&] {
            for (; frames < 120 && account().levelSerial() - firstSerial < c.loads; frames++)
                frame();
        });
        ASSERT_EQ(account().levelSerial() - firstSerial, c.loads) << printed;
        EXPECT_EQ(game().state(), GameState::Play);
        EXPECT_STREQ(game().levelId().c_str(), "entries");
        // The first of the eight ends on the budget, and the other seven (with the driver's tick) wait.
        EXPECT_EQ(budgetLines(printed), c.loads * c.budgetLinesPerLoad) << printed;
        EXPECT_EQ(linesWith(printed, "spent a frame's time budget (0.25 s); the frame's remaining runs are skipped"),
                  c.loads * c.frameSkipLinesPerLoad)
            << printed;
        EXPECT_EQ(linesWith(printed, loadSkip), c.loads * c.loadSkipLinesPerLoad) << printed;
        if (c.budgetLinesPerLoad > 0) {
            EXPECT_GE(account().skippedRuns(), 7);
        }
        for (Entity* e : world.scene().entitiesOfType(EntityScript)) {
            if (c.copyGlobal && static_cast<Script*>(e)->fileName == TString("copy.lua")) {
                EXPECT_TRUE(static_cast<Script*>(e)->core.lua.getGlobalBool(c.copyGlobal));
            }
        }
        world.scene().clear();
        game().switchState(GameState::Menu);
        // The next case starts as a fresh game: no load the last one asked for waits.
        insideOf(game()).restartLevelRequested = false;
        insideOf(game()).quickLoadRequested = false;
        insideOf(game()).quickSaveRequested = false;
        insideOf(game()).reloadFade = 0.0f;
    }
}

// A custom interface whose draw lays out a text of 20,000 characters in an endless loop, drawn for real.
class GlScriptBudgetLimits : public GlTest
{
protected:
    void SetUp() override
    {
        GlTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        const std::vector<uint8_t> font = readFontFile(shippedFontPath());
        folder.writeFile("data/fonts/DejaVuSans.ttf", std::string(font.begin(), font.end()));
        context = std::make_unique<TRenderContext>();
        target = std::make_unique<TFrameBuffer>();
        ASSERT_TRUE(target->create(TFrameBufferFormat::Rgba8, 320, 180, false, false));
        context->setTarget(*target);
        TViewProjection view;
        view.setPixelOrtho(320, 180, 0.0f, 1.0f);
        context->viewProjection = view;
        hud = std::make_unique<Hud>(context.get(), 320, 180, view);
    }
    void frame()
    {
        context->setTarget(*target);
        hud->tick(1.0f / 60.0f, input);
        hud->draw(target.get());
        input.beginFrame();
    }

    TempFolder folder;
    ScopedWorkingDirectory inFolder{folder.path()};
    TestGame world;
    Input input;
    std::unique_ptr<TRenderContext> context;
    std::unique_ptr<TFrameBuffer> target;
    std::unique_ptr<Hud> hud;
};

TEST_F(GlScriptBudgetLimits, anInterfaceDrawingALongTextInALoopEndsItsDrawAndTheNextFrameComes)
{
    // Started by a level as "game.startui" starts it: the interface's own script in the data folder.
    folder.writeFile("data/ui/custom.lua", "text = ('abcdefghi '):rep(2000)\n"
                                           "draws = 0\n"
                                           "function draw()\n"
                                           "  draws = draws + 1\n"
                                           "  UiFont('fonts/DejaVuSans.ttf', 20)\n"
                                           "  for i = 1, 1e9 do UiText(text) end\n"
                                           "  finished = true\n"
                                           "end\n");
    ASSERT_TRUE(hud->load("data/ui/custom.lua"));
    std::string printed = printedBy([&] { frame(); });
    EXPECT_EQ(hud->lua.getGlobalNumber("draws"), 1.0f);
    EXPECT_EQ(budgetLines(printed), 1) << printed;
    EXPECT_FALSE(hud->lua.getGlobalBool("finished"));
    printed += printedBy([&] { frame(); });
    EXPECT_EQ(hud->lua.getGlobalNumber("draws"), 2.0f);
    EXPECT_EQ(budgetLines(printed), 2) << printed;
}

} // namespace
