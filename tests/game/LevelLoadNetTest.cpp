// The load net: every load, whoever asks for it, is refused past a ceiling of processor time (the main
// thread's and the workers' in its tasks), with one line, and what ran before stays (the running level, the menu, the editor's open
// document). The net reads its clock at the memory net's checkpoints; here a clock of the test's own moves
// by a fixed step at each reading, so that a level is slow by how much it holds, not by the machine.
#include "core/files/DataPath.h"
#include "core/system/TTimer.h"
#include "core/threads/TThreadPool.h"
#include "editor/Editor.h"
#include "game/Game.h"
#include "game/HeadlessGame.h"
#include "game/LevelWatchdog.h"
#include "game/Scene.h"
#include "gameplay/Water.h"
#include "physics/Joint.h"
#include "physics/Rope.h"
#include "voxel/Shape.h"
#include "voxel/VoxelVolume.h"
#include "support/CapturedOutput.h"
#include "support/CrescentOutline.h"
#include "support/GameTestAccess.h"

#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

namespace {

TEST(LevelLoadCeiling, theCeilingAndItsLine)
{
    const int64_t second = TTimer::getFrequency();
    const int64_t ceiling = int64_t(double(LevelWatchdog::maxLoadSeconds) * double(second));
    EXPECT_FALSE(LevelWatchdog::pastLoadCeiling(0, second));
    EXPECT_FALSE(LevelWatchdog::pastLoadCeiling(ceiling, second));
    EXPECT_TRUE(LevelWatchdog::pastLoadCeiling(ceiling + 1, second));
    EXPECT_FALSE(LevelWatchdog::pastLoadCeiling(ceiling + 1, 0)) << "a clock without ticks refuses nothing";
    // A load of a level far from the ceiling: 5 s in the player's build, 60 s with checks.
    EXPECT_GE(LevelWatchdog::maxLoadSeconds, 5.0f);
    // The line says the time that passed, rounded up, and the ceiling.
    const std::string bound = TString::fromFloat(LevelWatchdog::maxLoadSeconds, 1).c_str();
    EXPECT_EQ(std::string(LevelWatchdog::loadTimeRefusal(LevelWatchdog::maxLoadSeconds + 0.25f).c_str()),
              "its load took " + std::string(TString::fromFloat(LevelWatchdog::maxLoadSeconds + 0.25f, 2).c_str()) +
                  " s of processor time, more than " + bound + " s");
    EXPECT_EQ(std::string(LevelWatchdog::loadTimeRefusal(40.5f).c_str()),
              "its load took 40.5 s of processor time, more than " + bound + " s");
}

// The test's load clock: each reading an eighth of the ceiling while counting, none otherwise. The readings
// are counted either way.
bool counting = false;
int64_t ticks = 0;
int64_t readings = 0;
int64_t countedTicks()
{
    readings++;
    if (counting)
        ticks += int64_t(double(LevelWatchdog::maxLoadSeconds) * double(TTimer::getFrequency()) / 8.0);
    return ticks;
}

std::string locations(int count, const char* tag)
{
    std::string text;
    for (int i = 0; i < count; i++)
        text += std::string("<location tags=\"") + tag + "\" pos=\"" + std::to_string(i % 40) + " 1 " +
                std::to_string(i / 40) + "\"/>";
    return text;
}

class LevelLoadNet : public HeadlessGame
{
protected:
    LevelLoadNet()
    {
        insideOf(game()).loadTicksSource = countedTicks;
        counting = false;
        // A few thousand entities: the net reads its clock every few dozen nodes of the document and
        // every few hundred entities of the build or of a scene file, so this load passes the ceiling.
        slowLevel = "<scene version=\"3\"><body><voxbox size=\"4 1 4\"/></body>" + locations(4000, "slow") + "</scene>";
        folder.writeFile("data/level/slow.xml", slowLevel);
        // A few elements, read and built in a few readings of the clock, whose merge (a grid of eight
        // million cells with a box of one voxel inside it), collision data and occupancy volume walk
        // millions of cells: only the work after the build passes the ceiling.
        folder.writeFile("data/level/heavy.xml", "<scene version=\"3\"><body tags=\"slow\"><voxbox size=\"256 128 256\"/>"
                                                 "<voxbox size=\"1 1 1\" pos=\"1 1 1\"/></body></scene>");
    }
    ~LevelLoadNet() override
    {
        counting = false;
        insideOf(game()).loadTicksSource = nullptr;
    }
    void runningLevel(const std::string& script)
    {
        folder.writeFile("data/script/ask.lua", script);
        folder.writeFile("data/level/running.xml", R"(<scene version="3">
  <body tags="floor"><voxbox size="40 2 40" pos="-2 -0.2 -2"/></body>
  <location tags="running"/><script file="ask.lua"/></scene>)");
        insideOf(game()).levelPath = "data/level/running.xml";
        game().switchState(GameState::Play);
        insideOf(game()).transitionFade = 0.0f;
    }
    int tagged(const char* tag)
    {
        TArray<Entity*> found;
        world.scene().findEntitiesWithTag(tag, found);
        return found.count();
    }
    bool refusedShown() { return std::string(game().notice().c_str()).find("Failed to") == 0; }
    // What the game prints while the load clock counts, in play until the refusal shows and a few frames more.
    std::string playUntilRefused()
    {
        return printedBy([&] {
            counting = true;
            for (int i = 0; i < 200 && !refusedShown(); i++)
                frame();
            for (int i = 0; i < 5; i++)
                frame();
        });
    }
    std::string slowLevel;
};

// Each route a player or a level takes to a load: the load of a level past the ceiling is refused with its
// one line, and the running level plays on (from the menu, the menu stays; in the editor, its document).
TEST_F(LevelLoadNet, aLoadPastTheCeilingIsRefusedOnEveryRouteAndWhatRanStays)
{
    // The refusal names the time the load took (the test clock's readings) and the ceiling.
    const std::string took = "its load took ";
    const std::string past =
        " s of processor time, more than " + std::string(TString::fromFloat(LevelWatchdog::maxLoadSeconds, 1).c_str()) + " s\n";
    enum class Route { Menu, Restart, QuickLoad, StartLevel, EditorOpen };
    // The workers of the game's pool: three, or a pool that could start none, or no pool at all (the
    // load's work then runs on the main thread, which looks at the clock as it goes).
    enum class Workers { Three, None, NoPool };
    const struct
    {
        const char* name;
        Route route;
        const char* line;  // the start of the one line, before the refusal
        GameState stays;
        const char* level = "slow";  // the level asked for by the menu, game.startlevel or the editor
        Workers workers = Workers::Three;
    } cases[] = {
        {"the menu's play", Route::Menu, "Error: Failed to load: data/level/slow.xml: the level is refused: ", GameState::Menu},
        {"the level's game.restart of its file grown slow", Route::Restart,
         "Error: Failed to load: data/level/running.xml: the level is refused: ", GameState::Play},
        {"the player's quick load of a slow level's save", Route::QuickLoad, "Error: Failed to quick load: ", GameState::Play},
        {"game.startlevel from a running level", Route::StartLevel,
         "Error: Failed to load: data/level/slow.xml: the level is refused: ", GameState::Play},
        {"the editor's open", Route::EditorOpen, "Error: Failed to load: data/level/slow.xml: the level is refused: ",
         GameState::Edit},
        // The clock passes the ceiling only in the work after the build: the work ends there, a few readings
        // past the ceiling (the waiting thread reads on until the workers' tasks have returned), where all of
        // it takes hundreds.
        {"game.startlevel of a level whose merge, collision data and occupancy pass the ceiling", Route::StartLevel,
         "Error: Failed to load: data/level/heavy.xml: the level is refused: ", GameState::Play, "heavy"},
        {"the same on a pool that started no worker", Route::StartLevel,
         "Error: Failed to load: data/level/heavy.xml: the level is refused: ", GameState::Play, "heavy", Workers::None},
        {"the same without a pool", Route::StartLevel,
         "Error: Failed to load: data/level/heavy.xml: the level is refused: ", GameState::Play, "heavy",
         Workers::NoPool},
        {"the menu's play of that level", Route::Menu, "Error: Failed to load: data/level/heavy.xml: the level is refused: ",
         GameState::Menu, "heavy"},
    };
    TThreadPool noWorkers(0);
    // What the clock counted for each refused load of the heavy level.
    std::vector<std::pair<const char*, float>> heavyFigures;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        counting = false;
        insideOf(game()).threadPool = c.workers == Workers::Three ? &pool : c.workers == Workers::None ? &noWorkers : nullptr;
        const std::string asked = std::string("data/level/") + c.level + ".xml";
        game().switchState(GameState::Menu);
        game().showNotice("");
        const char* keptTag = "running";
        DocEntity* keptDocument = nullptr;
        std::string printed;
        switch (c.route) {
        case Route::Menu:
            printed = printedBy([&] {
                counting = true;
                insideOf(game()).levelPath = asked.c_str();
                game().switchState(GameState::Play);
            });
            keptTag = nullptr;
            break;
        case Route::Restart:
            // The level's own restart, asked once its file has grown slow.
            runningLevel("function tick() n = (n or 0) + 1 if n == 3 then Command('game.restart') end end\n");
            ASSERT_EQ(game().state(), GameState::Play);
            frame();
            folder.writeFile("data/level/running.xml", slowLevel);
            printed = playUntilRefused();
            break;
        case Route::QuickLoad:
            // The running level is the slow one, loaded before the clock counts, and saved.
            insideOf(game()).levelPath = "data/level/slow.xml";
            game().switchState(GameState::Play);
            insideOf(game()).transitionFade = 0.0f;
            ASSERT_EQ(game().state(), GameState::Play);
            game().requestQuickSave();
            frame();
            ASSERT_TRUE(world.scene().canQuickLoad());
            printed = printedBy([&] {
                counting = true;
                game().requestQuickLoad();
                for (int i = 0; i < 60 && insideOf(game()).quickLoadRequested; i++)
                    frame();
            });
            keptTag = "slow";
            break;
        case Route::StartLevel:
            runningLevel(std::string("function tick() if not asked then asked = true Command('game.startlevel', '") + c.level +
                         ".xml') end end\n");
            ASSERT_EQ(game().state(), GameState::Play);
            printed = playUntilRefused();
            break;
        case Route::EditorOpen:
            folder.writeFile("data/level/small.xml", "<scene version=\"3\"><location tags=\"small\"/></scene>");
            insideOf(game()).levelPath = "data/level/small.xml";
            game().switchState(GameState::Edit);
            ASSERT_EQ(game().state(), GameState::Edit);
            keptDocument = editor.root;
            ASSERT_NE(keptDocument, nullptr);
            printed = printedBy([&] {
                counting = true;
                insideOf(game()).levelPath = asked.c_str();
                game().switchState(GameState::Edit);
            });
            keptTag = nullptr;
            break;
        }
        counting = false;
        const std::string line = std::string(c.line);
        const size_t at = printed.find(line);
        ASSERT_NE(at, std::string::npos) << printed.substr(0, 4000);
        const size_t tookAt = printed.find(took, at);
        ASSERT_NE(tookAt, std::string::npos) << printed.substr(0, 4000);
        EXPECT_EQ(printed.find(past, tookAt), printed.find('\n', tookAt) - (past.size() - 1)) << printed.substr(0, 4000);
        EXPECT_EQ(printed.find("Failed to"), printed.rfind("Failed to")) << "one line: " << printed.substr(0, 4000);
        EXPECT_EQ(game().state(), c.stays);
        EXPECT_NE(std::string(game().notice().c_str()).find(took), std::string::npos) << "the refusal shows";
        if (keptTag) {
            EXPECT_GT(tagged(keptTag), 0) << "the running level plays on";
        }
        if (c.route == Route::Restart || c.route == Route::StartLevel) {
            EXPECT_EQ(tagged("slow"), 0);
        }
        if (c.route == Route::EditorOpen) {
            EXPECT_EQ(editor.root, keptDocument) << "the open document stays";
            EXPECT_EQ(std::string(editor.levelPath.c_str()), "data/level/small.xml");
        }
        if (std::string(c.level) == "heavy")
            heavyFigures.emplace_back(c.name, std::stof(printed.substr(tookAt + took.size())));
    }
    insideOf(game()).threadPool = &pool;
    // The pool is sound after the loads it stopped: the same level loads at the clock's worth.
    game().switchState(GameState::Menu);
    const int64_t readingsBefore = readings;
    const std::string loaded = printedBy([&] {
        insideOf(game()).levelPath = "data/level/heavy.xml";
        game().switchState(GameState::Play);
    });
    EXPECT_EQ(loaded.find("Failed"), std::string::npos) << loaded.substr(0, 4000);
    // Each refused load was cut where the clock passed: what it counted is a small part of what the whole
    // work reads. How many readings the workers' last tasks take to return depends on where in the work
    // the ceiling falls, which the speed of each step moves: a refused load reads ten or so, the whole
    // some eighty in an optimised build and over a thousand in one with checks.
    const float wholeSeconds = float(readings - readingsBefore) * LevelWatchdog::maxLoadSeconds / 8.0f;
    ASSERT_EQ(heavyFigures.size(), 4u);
    for (const auto& [name, seconds] : heavyFigures)
        EXPECT_LT(seconds, wholeSeconds / 4.0f) << name << ": the whole load reads " << wholeSeconds << " s";
    EXPECT_EQ(game().state(), GameState::Play);
    EXPECT_EQ(tagged("slow"), 1);
    game().switchState(GameState::Menu);
}

// A load's work on the workers is the load's: one body of a grid of two million cells with ten boxes of
// one voxel inside it, which merge into it, then the collision data and the occupancy volume, all on the
// workers while the main thread waits. Weighed so that it passes the ceiling (Game::mWorkerTicksWeight),
// the level started from the menu is refused once that work is done, with one line, and the menu stays.
// At its worth, the same level loads.
TEST_F(LevelLoadNet, aLoadWhoseWorkOnTheWorkersPassesTheCeilingIsRefusedAfterIt)
{
    insideOf(game()).loadTicksSource = nullptr;
    std::string level = "<scene version=\"3\"><body tags=\"merged\"><voxbox size=\"256 32 256\"/>";
    for (int i = 0; i < 10; i++)
        level += "<voxbox size=\"1 1 1\" pos=\"" + std::to_string(2 + 2 * i) + " 1 " + std::to_string(20 - i) + "\"/>";
    folder.writeFile("data/level/merge.xml", level + "</body></scene>");
    const auto playFromMenu = [&](int64_t workerWeight) {
        game().switchState(GameState::Menu);
        game().showNotice("");
        insideOf(game()).workerTicksWeight = workerWeight;
        const std::string printed = printedBy([&] {
            insideOf(game()).levelPath = "data/level/merge.xml";
            game().switchState(GameState::Play);
        });
        insideOf(game()).workerTicksWeight = 1;
        return printed;
    };
    // The workers take seconds over it under the sanitizers, with its merges; some milliseconds without.
    const std::string refused = playFromMenu(20000);
    const std::string line = "Error: Failed to load: data/level/merge.xml: the level is refused: its load took ";
    const std::string past =
        " s of processor time, more than " + std::string(TString::fromFloat(LevelWatchdog::maxLoadSeconds, 1).c_str()) + " s\n";
    const size_t at = refused.find(line);
    ASSERT_NE(at, std::string::npos) << refused.substr(0, 4000);
    EXPECT_EQ(refused.find(past, at), refused.find('\n', at) - (past.size() - 1)) << refused.substr(0, 4000);
    EXPECT_EQ(refused.find("Failed to"), refused.rfind("Failed to")) << "one line: " << refused.substr(0, 4000);
    EXPECT_NE(std::string(game().notice().c_str()).find("its load took "), std::string::npos) << "the refusal shows";
    EXPECT_EQ(game().state(), GameState::Menu);
    EXPECT_EQ(tagged("merged"), 0);

    const std::string loaded = playFromMenu(1);
    EXPECT_EQ(loaded.find("Failed"), std::string::npos) << loaded.substr(0, 4000);
    EXPECT_EQ(game().state(), GameState::Play);
    EXPECT_EQ(tagged("merged"), 1);
    game().switchState(GameState::Menu);
}

// Outlines that cost the old ear clipper minutes: two waters of 4,096-point crescents load from the menu
// on the real clock, far under the ceiling, each with a whole surface.
TEST_F(LevelLoadNet, twoCrescentWatersLoadFromTheMenuWithWholeSurfaces)
{
    insideOf(game()).loadTicksSource = nullptr;
    const std::string outline = crescentOutlineVertices(Water::maxOutlinePoints);
    folder.writeFile("data/level/crescents.xml", "<scene version=\"3\"><water type=\"polygon\">" + outline +
                                                     "</water><water type=\"polygon\" pos=\"50 0 0\">" + outline +
                                                     "</water></scene>");
    const std::string printed = printedBy([&] {
        insideOf(game()).levelPath = "data/level/crescents.xml";
        game().switchState(GameState::Play);
    });
    EXPECT_EQ(printed.find("Failed"), std::string::npos) << printed.substr(0, 4000);
    ASSERT_EQ(game().state(), GameState::Play);
    ASSERT_EQ(world.scene().entitiesOfType(EntityWater).count(), 2);
    for (Entity* e : world.scene().entitiesOfType(EntityWater)) {
        const Water* water = static_cast<const Water*>(e);
        EXPECT_EQ(water->outline.count(), Water::maxOutlinePoints);
        EXPECT_EQ(water->indices.getCount(), 3 * (Water::maxOutlinePoints - 2));
    }
    game().switchState(GameState::Menu);
}

// A water outline the triangles cannot cover whole is drawn with those clipped before the clipping stalled,
// and the author reads which water, by its place as written, and how much of it shows: the first of a
// level, in one line with how many more, once the level is loaded.
TEST_F(LevelLoadNet, aWaterOutlineCoveredInPartSaysSo)
{
    insideOf(game()).loadTicksSource = nullptr;
    const std::string partly = "Level: the water at pos ";
    struct Case
    {
        const char* name;
        const char* water;
        const char* line;  // "" for none
    };
    const Case cases[] = {
        {"a simple outline", R"(<water type="polygon" pos="3 0 1"><vertex pos="0 0"/><vertex pos="4 0"/><vertex pos="4 4"/><vertex pos="0 4"/></water>)", ""},
        {"a rectangle", R"(<water size="4 4"/>)", ""},
        {"a crossing outline",
         R"(<water type="polygon" pos="3 0 1"><vertex pos="0 0"/><vertex pos="4 4"/><vertex pos="4 0"/><vertex pos="0 4"/></water>)",
         "Level: the water at pos \"3 0 1\" with 4 outline points is covered by 1 of its 2 triangles (and 2 more "
         "waters covered in part): its outline crosses itself, repeats a point or lies on a line\n"},
        {"a star drawn in one stroke, placed by default",
         R"(<water type="polygon"><vertex pos="0 0"/><vertex pos="2 6"/><vertex pos="4 0"/><vertex pos="-1 4"/><vertex pos="5 4"/></water>)",
         "Level: the water at pos \"0 0 0\" with 5 outline points is covered by "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Three of the same water in one level.
        folder.writeFile("data/level/waters.xml", std::string("<scene version=\"3\">") + c.water + c.water + c.water +
                                                      "</scene>");
        const std::string printed = printedBy([&] {
            insideOf(game()).levelPath = "data/level/waters.xml";
            game().switchState(GameState::Play);
        });
        ASSERT_EQ(game().state(), GameState::Play);
        EXPECT_EQ(world.scene().entitiesOfType(EntityWater).count(), 3);
        if (*c.line) {
            EXPECT_NE(printed.find(c.line), std::string::npos) << printed;
            EXPECT_EQ(printed.find(partly), printed.rfind(partly)) << printed;
        } else {
            EXPECT_EQ(printed.find(partly), std::string::npos) << printed;
        }
        game().switchState(GameState::Menu);
    }
}

// One static body of a large voxbox with ten one-voxel boxes inside it, loaded from the menu: each box
// takes its cell from the large grid, whose island search runs once over the whole grid and then only
// around each cell taken, and the level plays with the large grid whole but for those ten cells.
TEST_F(LevelLoadNet, aLargeBoxWithTenSmallBoxesInsideLoadsWithTenCellsTaken)
{
    insideOf(game()).loadTicksSource = nullptr;
    std::string level = R"(<scene version="3"><body><voxbox size="256 16 256"/>)";
    for (int i = 0; i < 10; i++)
        level += "<voxbox size=\"1 1 1\" pos=\"" + std::to_string(2 * i + 1) + ".0 0.5 " + std::to_string(20 - i) + ".0\"/>";
    folder.writeFile("data/level/carved.xml", level + "</body></scene>");
    const std::string printed = printedBy([&] {
        insideOf(game()).levelPath = "data/level/carved.xml";
        game().switchState(GameState::Play);
    });
    EXPECT_EQ(printed.find("Failed"), std::string::npos) << printed.substr(0, 4000);
    ASSERT_EQ(game().state(), GameState::Play);
    int64_t largest = 0, cells = 0;
    for (Entity* e : world.scene().entitiesOfType(EntityShape)) {
        const VoxelVolume* volume = static_cast<const Shape*>(e)->volume;
        const int64_t count = volume ? int64_t(volume->sizeX) * volume->sizeY * volume->sizeZ : 0;
        if (count <= largest)
            continue;
        largest = count;
        cells = 0;
        for (int64_t i = 0; i < count; i++)
            cells += volume->voxels[i] != 0;
    }
    EXPECT_EQ(largest, 256 * 16 * 256);
    EXPECT_EQ(cells, largest - 10);
    frame();
    EXPECT_EQ(game().state(), GameState::Play);
    game().switchState(GameState::Menu);
}

// Joints of a huge size over three bodies of 125,000 cells each: every joint's search reaches every
// cell. The searches of one load share a budget: the joints before it ran out join their two bodies, the
// one it ran out on and every later one, the rope too, join nothing, and one line says so instead of a line
// a joint. The load comes back in play with every joint there.
TEST_F(LevelLoadNet, jointsOfAHugeSizeOverDenseBodiesJoinNothingPastTheSearchBudget)
{
    const int joints = 150;
    std::string level = "<scene version=\"3\">";
    for (int i = 0; i < 3; i++)
        level += "<body pos=\"" + std::to_string(5 * i) + " 0 0\"><voxbox size=\"50 50 50\"/></body>";
    const char* types[] = {"", " type=\"hinge\"", " type=\"prismatic\""};
    for (int i = 0; i < joints - 1; i++)
        level += "<joint tags=\"j" + std::to_string(i) + "\"" + types[i % 3] + " pos=\"5 2 2\" size=\"1000\"/>";
    level += "<rope tags=\"j" + std::to_string(joints - 1) +
             "\" size=\"1000\"><location pos=\"5 2 2\"/><location pos=\"5 3 2\"/></rope></scene>";
    folder.writeFile("data/level/joints.xml", level);
    const std::string printed = printedBy([&] {
        insideOf(game()).levelPath = "data/level/joints.xml";
        game().switchState(GameState::Play);
    });
    ASSERT_EQ(game().state(), GameState::Play) << printed.substr(0, 4000);
    EXPECT_EQ(printed.find("finds no shapes"), std::string::npos) << printed.substr(0, 4000);

    ASSERT_EQ(world.scene().entitiesOfType(EntityJoint).count(), joints);
    std::vector<Joint*> byIndex(joints, nullptr);
    for (int i = 0; i < joints; i++) {
        TArray<Entity*> found;
        world.scene().findEntitiesWithTag(TString("j") + i, found);
        ASSERT_EQ(found.count(), 1);
        byIndex[i] = static_cast<Joint*>(found[0]);
    }
    int joined = 0;
    while (joined < joints && byIndex[joined] && byIndex[joined]->shapeA)
        joined++;
    ASSERT_GT(joined, 1) << "the joints within the budget join";
    ASSERT_LT(joined, joints) << "the budget bounds the searches";
    for (int i = 0; i < joints; i++) {
        SCOPED_TRACE(i);
        ASSERT_NE(byIndex[i], nullptr);
        const Joint& joint = *byIndex[i];
        EXPECT_EQ(joint.shapeA != nullptr, i < joined);
        EXPECT_EQ(joint.shapeB != nullptr, i < joined);
        if (i < joined) {
            EXPECT_NE(joint.shapeA->body(), joint.shapeB->body());
        } else if (joint.kind != JointRope) {
            EXPECT_FALSE(joint.connected);
        }
    }
    const char* firstKind = joined % 3 == 0 ? "ball" : joined % 3 == 1 ? "hinge" : "prismatic";
    const std::string line = std::string("Level: ") + firstKind + " joint \"j" + std::to_string(joined) +
                             "\" at 5.0 2.0 2.0 and the " + std::to_string(joints - joined - 1) +
                             " after it join nothing: the joints' search for shapes passed " +
                             std::to_string(Joint::loadSearchWork / 1000000) + " million cells\n";
    EXPECT_NE(printed.find(line), std::string::npos) << printed.substr(0, 4000);
    EXPECT_EQ(printed.find("search for shapes"), printed.rfind("search for shapes")) << "one line a load";
    game().switchState(GameState::Menu);
}

} // namespace

// Sixty ropes of 30 m over a floor: relaxing each at its creation searches the floor for every point of
// every step. The ropes of one load share a budget: those within it are relaxed, the one it runs out on and
// every later one keep the shape they reached (the last ones laid out straight) and settle in play; one
// line says so, and every rope holds both its ends.
TEST_F(LevelLoadNet, ropesPastTheRelaxingBudgetSettleInPlay)
{
    insideOf(game()).loadTicksSource = nullptr;
    const int ropes = 60;
    std::string level = "<scene version=\"3\"><body><voxbox size=\"1000 2 1000\" pos=\"-20 -0.2 -20\"/></body>";
    for (int i = 0; i < ropes; i++)
        level += "<rope tags=\"r" + std::to_string(i) + "\" size=\"0.5\"><location pos=\"0 0.1 " + std::to_string(i) +
                 "\"/><location pos=\"30 0.1 " + std::to_string(i) + "\"/></rope>";
    folder.writeFile("data/level/ropes.xml", level + "</scene>");
    const std::string printed = printedBy([&] {
        insideOf(game()).levelPath = "data/level/ropes.xml";
        game().switchState(GameState::Play);
    });
    ASSERT_EQ(game().state(), GameState::Play) << printed.substr(0, 4000);

    std::smatch line;
    ASSERT_TRUE(std::regex_search(printed, line,
                                  std::regex("Level: rope joint \"r([0-9]+)\" at 0\\.0 0\\.1 [0-9.]+ and the "
                                             "([0-9]+) ropes after it settle in play: the ropes' relaxing at "
                                             "the load passed 33 million steps\n")))
        << printed.substr(0, 4000);
    EXPECT_EQ(printed.find("settle in play"), printed.rfind("settle in play")) << "one line";
    const int firstCut = std::stoi(line[1].str());
    EXPECT_EQ(std::stoi(line[2].str()), ropes - 1 - firstCut);
    ASSERT_GT(firstCut, 1) << "the ropes within the budget relax";
    ASSERT_LT(firstCut, ropes - 1) << "the budget bounds the relaxing";

    const auto rope = [&](int i) -> const Joint& {
        TArray<Entity*> found;
        world.scene().findEntitiesWithTag(TString("r") + i, found);
        EXPECT_EQ(found.count(), 1);
        return *static_cast<const Joint*>(found[0]);
    };
    for (int i = 0; i < ropes; i++) {
        SCOPED_TRACE(i);
        const Joint& joint = rope(i);
        EXPECT_TRUE(joint.shapeA && joint.shapeB) << "every rope holds both ends";
        ASSERT_NE(joint.rope, nullptr);
        ASSERT_GT(joint.rope->pointCount, 2);
    }
    // The middle point: moved off the straight line where the rope relaxed, on it where the load left it.
    const auto middleHeight = [&](int i) { return rope(i).rope->points[rope(i).rope->pointCount / 2].y; };
    EXPECT_NE(middleHeight(0), 0.1f);
    EXPECT_FLOAT_EQ(middleHeight(ropes - 1), 0.1f);
    for (int i = 0; i < 10; i++)
        frame();
    EXPECT_NE(middleHeight(ropes - 1), 0.1f) << "it settles in play";
    game().switchState(GameState::Menu);
}
