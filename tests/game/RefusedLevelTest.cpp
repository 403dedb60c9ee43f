// A refused level keeps the running one: whichever way the new level is asked for (the overlay's Play and
// Edit, a level script's "game.startlevel", a restart, a quick load, the editor's F5), a level that cannot
// be read or is past its budget prints its reason and nothing after it, shows it on screen (the game's
// notice, which the loading overlay's script draws from "game.notice"), and the level that was running
// plays on.
#include "core/data/Registry.h"
#include "core/data/TUndoHistory.h"
#include "core/threads/TThreadPool.h"
#include "core/files/DataPath.h"
#include "document/DocEntity.h"
#include "editor/Editor.h"
#include "game/Camera.h"
#include "game/DebugOverlay.h"
#include "game/Game.h"
#include "game/HeadlessGame.h"
#include "game/LevelMissing.h"
#include "game/TestGame.h"
#include "platform/Input.h"
#include "script/Hud.h"
#include "support/CapturedOutput.h"
#include "support/GameTestAccess.h"
#include "support/LevelXmlSupport.h"
#include "support/ScopedEnvironment.h"
#include "support/ScopedWorkingDirectory.h"
#include "support/TempFolder.h"
#include "tools/SkyGenerator.h"
#include "voxel/Body.h"

#include <gtest/gtest.h>
#include <imgui/imgui.h>
#include <imgui/imgui_internal.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

// The running level: a floor and a crate, with the level script of the case.
const char* const RunningLevel = R"(<scene version="3">
  <body tags="floor"><voxbox size="40 2 40" pos="-2 -0.2 -2"/></body>
  <body dynamic="true" tags="crate"><voxbox size="4 4 4"/></body>
  <script file="case.lua"/></scene>)";
// 125,000,000 cells, past the level budget of 100,000,000.
const char* const OverBudgetLevel = R"(<scene version="3"><body><voxbox size="500 500 500"/></body></scene>)";
const char* const OverBudgetReason =
    "Error: Failed to load: data/level/big.xml: the level is refused: its voxel grids hold more than 100000000 "
    "cells\n";

// What a test's frames printed, without the lines of the headless game's palette upload: with no GL
// context, each load's first drawn frame cannot make the palette textures.
template <class Function>
std::string printedByFrames(Function&& function)
{
    return withoutPaletteLines(printedBy(function));
}

// The game running small.xml, with big.xml beside it, a level past the game's budgets.
class RefusedLevel : public HeadlessGame
{
protected:
    RefusedLevel()
    {
        folder.writeFile("data/level/small.xml", RunningLevel);
        folder.writeFile("data/level/big.xml", OverBudgetLevel);
        folder.writeFile("data/script/case.lua", "");
        EXPECT_TRUE(writeSkies(TString((folder / "data").c_str())));
    }

    // Plays small.xml with the level script given, as the menu starts a level.
    void playRunningLevel(const std::string& script)
    {
        folder.writeFile("data/script/case.lua", script);
        insideOf(game()).levelPath = "data/level/small.xml";
        game().switchState(GameState::Play);
        insideOf(game()).transitionFade = 0.0f;
    }
    // Frames until no request or reload waits, at most a second's worth.
    void framesUntilSettled()
    {
        for (int i = 0; i < 60; i++) {
            frame();
            if (insideOf(game()).requestedState == GameState::None && !insideOf(game()).restartLevelRequested &&
                !insideOf(game()).quickLoadRequested && i > 20)
                return;
        }
    }
    void pressOverlayKey()
    {
        live.beginFrame();
        live.onKeyDown(DebugOverlay::toggleKey);
        live.onKeyUp(DebugOverlay::toggleKey);
        game().frame(live);
    }
    // A click whose press and release fall in one frame, after a frame that moves the mouse there.
    void clickAt(int x, int y)
    {
        live.beginFrame();
        live.onMouseMoveTo(x, y);
        game().frame(live);
        live.beginFrame();
        live.onMouseDown(1);
        live.onMouseUp(1);
        game().frame(live);
        frame();
    }
    // Chooses big.xml in the overlay's level list and clicks the "Play" or "Edit" button below it. The
    // "Control" window stands at (340, 10): three button rows of 23 pixels under a title bar of 19 and a
    // padding of 8, a separator, the "Levels" line, then the list of 280 pixels with rows of 17.
    void chooseInOverlay(const char* button)
    {
        pressOverlayKey();
        frame();  // a new window is laid out hidden in its first frame
        const int listTop = 10 + 19 + 8 + 3 * 23 + 5 + 17 + 8;
        for (int row = 0; row < 2 && !(overlay.selectedLevel == "data/level/big.xml"); row++)
            clickAt(380, listTop + row * 17 + 6);
        ASSERT_STREQ(overlay.selectedLevel.c_str(), "data/level/big.xml");
        const int buttonsY = listTop - 8 + 280 + 4 + 9;
        clickAt(std::string(button) == "Play" ? 362 : 404, buttonsY);
    }
    // Edits the unreadable big.xml through the overlay: the reader's reason, then the load's line, and
    // nothing after them.
    void editUnreadableBigFromOverlay()
    {
        const std::string printed = printedByFrames([&] {
            chooseInOverlay("Edit");
            pressOverlayKey();
            framesUntilSettled();
        });
        // The line of the fault names the element cut off, and shows it.
        EXPECT_EQ(printed.find("Parse error: expected >\nLine: 1 \xE2\x80\x93\xC2\xA0<voxbox\n"),
                  0u)
            << printed;
        const std::string last = "Error: Failed to load: data/level/big.xml\n";
        ASSERT_GE(printed.size(), last.size());
        EXPECT_EQ(printed.substr(printed.size() - last.size()), last) << printed;
    }
    int bodyCount() { return world.scene().entitiesOfType(EntityBody).count(); }
    // The notice the game shows, as the loading overlay's script reads it.
    std::string noticeShown() { return world.registry.getString("game.notice").c_str(); }
    bool hasCrate()
    {
        TArray<Entity*> found;
        world.scene().findEntitiesWithTag("crate", found);
        return found.count() == 1;
    }

};

// Every way to a new level, while a level runs: the refusal line alone, and the running level's bodies,
// state and names as they were.
TEST_F(RefusedLevel, aRefusedLevelKeepsTheRunningOneOnEveryPath)
{
    struct Case
    {
        const char* name;
        const char* script;    // the running level's script
        const char* overlay;   // the overlay button clicked, or null
        const char* printed;   // the whole text printed
    };
    const Case cases[] = {
        {"the overlay's Play", "", "Play", OverBudgetReason},
        {"a level script's game.startlevel",
         "function tick() n = (n or 0) + 1 if n == 2 then Command(\"game.startlevel\", \"big.xml\") end end", nullptr,
         OverBudgetReason},
        {"a level script's game.startlevel of a name outside the level folder",
         "function tick() n = (n or 0) + 1 if n == 2 then Command(\"game.startlevel\", \"../level/big.xml\") end end",
         nullptr, "Refused unsafe level name in a script: ../level/big.xml\n"},
        {"a restart of a level now past its budget",
         "function tick() n = (n or 0) + 1 if n == 2 then Command(\"game.restart\") end end", nullptr,
         "Error: Failed to load: data/level/small.xml: the level is refused: its voxel grids hold more than "
         "100000000 cells\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        folder.writeFile("data/level/small.xml", RunningLevel);
        playRunningLevel(c.script);
        ASSERT_EQ(game().state(), GameState::Play);
        ASSERT_EQ(bodyCount(), 2);
        const std::string printed = printedByFrames([&] {
            if (c.overlay) {
                chooseInOverlay(c.overlay);
                pressOverlayKey();
            } else {
                frame();
                // The restart finds the level file grown past the budget.
                folder.writeFile("data/level/small.xml",
                                 std::string(RunningLevel).replace(std::string(RunningLevel).find("</scene>"), 8,
                                                                   "<body><voxbox size=\"500 500 500\"/></body></scene>"));
            }
            framesUntilSettled();
        });
        EXPECT_EQ(printed, c.printed);
        // On screen: the printed line without its "Error: " and its line end.
        std::string line = std::string(c.printed).substr(0, std::string(c.printed).size() - 1);
        if (line.rfind("Error: ", 0) == 0)
            line = line.substr(7);
        EXPECT_EQ(game().notice().c_str(), line);
        EXPECT_EQ(noticeShown(), line);
        EXPECT_EQ(game().state(), GameState::Play);
        EXPECT_EQ(bodyCount(), 2);
        EXPECT_TRUE(hasCrate());
        EXPECT_STREQ(game().levelId().c_str(), "small");
        EXPECT_STREQ(game().levelPath().c_str(), "data/level/small.xml");
        world.scene().clear();
        game().switchState(GameState::Menu);
    }
}

// The overlay's Edit of a level the editor cannot read leaves play and the running level as they were.
TEST_F(RefusedLevel, theOverlaysEditOfAnUnreadableLevelKeepsThePlay)
{
    folder.writeFile("data/level/big.xml", "<scene version=\"3\"><body><voxbox");
    playRunningLevel("");
    editUnreadableBigFromOverlay();
    // The reader's reason with its line, on screen over the running level.
    EXPECT_EQ(noticeShown(), "Failed to load: data/level/big.xml: Parse error on line 1: expected >");
    EXPECT_EQ(game().state(), GameState::Play);
    EXPECT_EQ(bodyCount(), 2);
    EXPECT_STREQ(game().levelId().c_str(), "small");
    EXPECT_STREQ(game().levelPath().c_str(), "data/level/small.xml");
}

// The notice of a level that does not parse names the line the author must mend, where the broken element
// or value starts, though the parser finds the fault lines later; on the overlay's Play as on its Edit.
TEST_F(RefusedLevel, theNoticeOfALevelThatDoesNotParseNamesTheLineToMend)
{
    // Eight lines; line 6 is the case's.
    const auto level = [](const std::string& line6, bool lastLineFeed = true) {
        return "<scene version=\"3\">\n  <body>\n    <voxbox size=\"1 1 1\"/>\n  </body>\n  <body>\n" + line6 +
               "\n  </body>\n</scene>" + (lastLineFeed ? "\n" : "");
    };
    struct Case
    {
        const char* name;
        std::string file;
        const char* button;
        const char* notice;   // after "Failed to load: data/level/big.xml: "
        const char* excerpt;  // the printed line's text after "Line: n – "
    };
    const Case cases[] = {
        {"an element left without its >", level("    <oops"), "Play", "Parse error on line 6: expected >", "<oops"},
        {"the same, edited", level("    <oops"), "Edit", "Parse error on line 6: expected >", "<oops"},
        {"a value left without its closing quote", level("    <voxbox size=\"1 1 1/>"), "Play",
         "Parse error on line 6: expected ' or \"", "<voxbox size=\"1 1 1/>"},
        {"the same, in single quotes, the file without its last line feed", level("    <voxbox size='1 1 1/>", false),
         "Play", "Parse error on line 6: expected ' or \"", "<voxbox size='1 1 1/>"},
        {"a file cut short after line 6", level("    <voxbox size=\"1 1 1\"/>").substr(0, 102), "Play",
         "Parse error on line 6: unexpected end of data", "<voxbox size=\"1 1 1\"/>"},
        {"a file cut short in an element", "<scene version=\"3\">\n  <body>\n    <voxbox size=\"1", "Play",
         "Parse error on line 3: expected ' or \"", "<voxbox size=\"1"},
        {"a fault in the middle of its line", level("    <voxbox size=\"1 1 1\" =\"2\"/>"), "Play",
         "Parse error on line 6: expected >", "=\"2\"/>"},
        {"a closing tag that does not match", level("    <voxbox size=\"1 1 1\"></body>"), "Play",
         "Parse error on line 6: invalid closing tag name", "</body>"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        folder.writeFile("data/level/big.xml", c.file);
        playRunningLevel("");
        const std::string printed = printedByFrames([&] {
            chooseInOverlay(c.button);
            pressOverlayKey();
            framesUntilSettled();
        });
        EXPECT_EQ(noticeShown(), std::string("Failed to load: data/level/big.xml: ") + c.notice);
        const std::string line = "\nLine: " + std::string(c.notice).substr(20, 1) + " \xE2\x80\x93\xC2\xA0" + c.excerpt + "\n";
        EXPECT_NE(printed.find(line), std::string::npos) << printed;
        EXPECT_EQ(game().state(), GameState::Play);
        EXPECT_EQ(bodyCount(), 2);
        world.scene().clear();
        game().switchState(GameState::Menu);
    }
}

// While editing, the overlay's Edit of a level the editor cannot read keeps the open document with its unsaved
// edit and its undo history, and the names of the level being edited, though the author chose to discard the
// edit when the overlay asked.
TEST_F(RefusedLevel, theOverlaysEditWhileEditingKeepsTheOpenDocument)
{
    folder.writeFile("data/level/big.xml", "<scene version=\"3\"><body><voxbox");
    // Nothing with voxels: the headless game has no GL to upload the editor's previews to.
    folder.writeFile("data/level/small.xml", "<scene version=\"3\"><group><location/></group></scene>");
    insideOf(game()).levelPath = "data/level/small.xml";
    game().switchState(GameState::Edit);
    insideOf(game()).transitionFade = 0.0f;
    ASSERT_EQ(game().state(), GameState::Edit);
    ASSERT_NE(editor.root, nullptr);
    // An unsaved edit, as the tree's "New body" makes it.
    editor.select(editor.root, false, false);
    ASSERT_NE(editor.addNewEntity("body"), nullptr);
    const std::string edited = writeText(editor, editor.root, false);
    const int undoSteps = editor.undoHistory->count();

    const std::string printed = printedByFrames([&] {
        chooseInOverlay("Edit");
        ASSERT_TRUE(overlay.asking());
        answerUnsavedQuestion("Discard");
        pressOverlayKey();
        framesUntilSettled();
    });
    EXPECT_FALSE(overlay.asking());
    EXPECT_EQ(printed.find("Parse error: "), 0u) << printed;
    EXPECT_NE(printed.find("Error: Failed to load: data/level/big.xml\n"), std::string::npos) << printed;
    EXPECT_EQ(game().state(), GameState::Edit);
    ASSERT_NE(editor.root, nullptr);
    EXPECT_EQ(writeText(editor, editor.root, false), edited);
    EXPECT_STREQ(editor.levelPath.c_str(), "data/level/small.xml");
    EXPECT_STREQ(game().levelId().c_str(), "small");
    EXPECT_STREQ(game().levelPath().c_str(), "data/level/small.xml");
    // The edit is still one undo step away.
    EXPECT_EQ(editor.undoHistory->count(), undoSteps);
    const int children = editor.root->children.count();
    editor.undoHistory->undo();
    EXPECT_EQ(editor.root->children.count(), children - 1);

    // A readable level still replaces the document.
    folder.writeFile("data/level/big.xml", "<scene version=\"3\"><location/></scene>");
    chooseInOverlay("Edit");
    framesUntilSettled();
    EXPECT_EQ(game().state(), GameState::Edit);
    EXPECT_STREQ(editor.levelPath.c_str(), "data/level/big.xml");
    EXPECT_EQ(elementNames(editor.root), std::vector<std::string>{"location"});
    EXPECT_STREQ(game().levelId().c_str(), "big");
}

// A level naming what cannot be had (a model or a brush file that is not there, a script, a voxel script or
// a screen's script that does not load, a voxel box past its side bound, a sky, an ambience, a light's or a
// trigger's sound that is not there, voxels outside every body, a wheel outside every vehicle, a joint that
// joins nothing, elements nested past what the builder builds) plays without it, and says so on screen as a
// refused level does: one notice naming each thing as the author wrote it, a line each, with where the game
// looked for a file.
TEST_F(RefusedLevel, aLevelMissingWhatItNamesPlaysWithANoticeSayingSo)
{
    struct Case
    {
        const char* name;
        const char* content;  // added to the running level
        const char* notice;   // "" for none
    };
    // Groups nested 300 deep; the 256th is named "deepest".
    std::string nestedPastTheBound;
    for (int depth = 1; depth <= 300; depth++)
        nestedPastTheBound += depth == 256 ? "<group name=\"deepest\">" : "<group>";
    nestedPastTheBound += "<location/>";
    for (int depth = 1; depth <= 300; depth++)
        nestedPastTheBound += "</group>";
    const Case cases[] = {
        {"nothing missing", "", ""},
        {"a voxel box that is a prop of its own", "<voxbox size=\"2 2 2\" prop=\"true\"/>", ""},
        {"a model", "<body><vox file=\"gone.vox\"/></body>",
         "data/level/small.xml plays without: model gone.vox could not be read from data/vox/gone.vox"},
        {"a model in the level's folder", "<body><vox file=\"LEVEL/nosuch.vox\" object=\"lid\"/></body>",
         "data/level/small.xml plays without: model LEVEL/nosuch.vox:lid could not be read from "
         "data/level/small/nosuch.vox"},
        {"a brush", "<body><voxbox size=\"4 4 4\" brush=\"gone.vox\"/></body>",
         "data/level/small.xml plays without: brush gone.vox could not be read from data/brush/gone.vox"},
        {"a script", "<script file=\"gone.lua\"/>",
         "data/level/small.xml plays without: script gone.lua did not load from data/script/gone.lua"},
        {"a script that does not compile", "<script file=\"broken.lua\"/>",
         "data/level/small.xml plays without: script broken.lua did not load from data/script/broken.lua"},
        {"a voxel script", "<body><voxscript file=\"gone.lua\"/></body>",
         "data/level/small.xml plays without: voxel script gone.lua did not load from data/voxscript/gone.lua"},
        {"a voxel script that draws, then fails before its end", "<body><voxscript file=\"halfway.lua\"/></body>",
         "data/level/small.xml plays without: voxel script halfway.lua did not load from data/voxscript/halfway.lua"},
        {"a voxel box side over 1024", "<body><voxbox size=\"4 1025 4\"/></body>",
         "data/level/small.xml plays without: voxbox size 1025 is outside 1..1024, not made"},
        {"a sky", "<environment skybox=\"gone.dds\"/>",
         "data/level/small.xml plays without: sky gone.dds could not be read from data/env/gone.dds"},
        {"a voxel box outside every body", "<voxbox name=\"shelf\" size=\"4 4 4\" pos=\"1 0 2\"/>",
         "data/level/small.xml plays without: voxbox \"shelf\" at 1 0 2 outside any body"},
        {"a model in a group outside every body", "<group pos=\"5 0 0\"><vox file=\"LEVEL/crate.vox\"/></group>",
         "data/level/small.xml plays without: vox LEVEL/crate.vox at 0 0 0 outside any body"},
        {"a compound outside every body, with its part", "<compound><voxbox size=\"2 2 2\"/></compound>",
         "data/level/small.xml plays without: compound at 0 0 0 outside any body\nvoxbox at 0 0 0 outside any body"},
        {"an ambience", "<environment ambience=\"gone.ogg 0.5\"/>",
         "data/level/small.xml plays without: ambience gone.ogg could not be read from data/snd/ambience/gone.ogg"},
        {"a light's sound", "<body><light sound=\"hum.ogg 0.5\"/></body>",
         "data/level/small.xml plays without: light sound hum.ogg could not be read from data/snd/light/hum.ogg"},
        {"a trigger's sound", "<trigger sound=\"drip.ogg\"/>",
         "data/level/small.xml plays without: trigger sound drip.ogg could not be read from "
         "data/snd/ambience/drip.ogg"},
        {"a screen's script", "<body><screen script=\"gone.lua\"/></body>",
         "data/level/small.xml plays without: screen script gone.lua did not load from data/gone.lua"},
        {"a wheel outside every vehicle", "<body><wheel name=\"front\" pos=\"1 0 0\"/></body>",
         "data/level/small.xml plays without: wheel \"front\" at 1 0 0 outside any vehicle"},
        {"a joint that joins nothing", "<joint tags=\"door\" pos=\"30 30 30\"/>",
         "data/level/small.xml plays without: ball joint \"door\" at 30 30 30, which joins nothing"},
        {"elements nested past the builder's bound", nestedPastTheBound.c_str(),
         "data/level/small.xml plays without: the elements inside group \"deepest\" at 0 0 0, nested deeper than 256 "
         "levels"},
        {"several, a line each", "<body><voxbox size=\"2000 4 4\"/><vox file=\"gone.vox\"/></body>"
         "<script file=\"gone.lua\"/>",
         "data/level/small.xml plays without: voxbox size 2000 is outside 1..1024, not made\n"
         "model gone.vox could not be read from data/vox/gone.vox\nscript gone.lua did not load from "
         "data/script/gone.lua"},
        {"a prismel's brush", "<body><prismel brush=\"gone.vox\" extrude=\"2\"><vertex pos=\"0 0\"/>"
         "<vertex pos=\"1 0\"/><vertex pos=\"0 1\"/></prismel></body>",
         "data/level/small.xml plays without: brush gone.vox could not be read from data/brush/gone.vox"},
    };
    folder.writeFile("data/script/broken.lua", "function init( end");
    // Its grid, begun at the top level, is the builder's to free though the script is left out.
    folder.writeFile("data/voxscript/halfway.lua", "Vox(0, 0, 0) Box(0, 0, 0, 4, 4, 4) error('halfway')");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string level = RunningLevel;
        level.insert(level.rfind("</scene>"), c.content);
        folder.writeFile("data/level/small.xml", level);
        printedByFrames([&] {
            playRunningLevel("");
            framesUntilSettled();
        });
        EXPECT_EQ(game().state(), GameState::Play);
        EXPECT_TRUE(hasCrate());
        EXPECT_EQ(noticeShown(), c.notice);
        world.scene().clear();
        game().switchState(GameState::Menu);
        folder.writeFile("data/level/small.xml", RunningLevel);
    }
}

// Every file the level names and lacks is printed once in the notice's words, however often the level
// names it, and the notice names each: past as many as it holds, the count of the rest and where they all
// are.
TEST_F(RefusedLevel, everyFileALevelLacksIsPrintedAndNamedInTheNotice)
{
    struct Case
    {
        const char* name;
        std::string content;            // added to the running level
        std::vector<std::string> lines; // the files, as printed after "Level: " and named in the notice
        std::string rest;               // the notice's end past the things it names
    };
    const std::string ambience = "ambience gone.ogg could not be read from data/snd/ambience/gone.ogg";
    const std::string hum = "light sound hum.ogg could not be read from data/snd/light/hum.ogg";
    const std::string drip = "trigger sound notrigger.ogg could not be read from data/snd/ambience/notrigger.ogg";
    const std::string brush = "brush gone.vox could not be read from data/brush/gone.vox";
    auto model = [](int i) {
        return "model m" + std::to_string(i) + ".vox could not be read from data/vox/m" + std::to_string(i) + ".vox";
    };
    std::string sixModels = "<body>";
    for (int i = 1; i <= 6; i++)
        sixModels += "<vox file=\"m" + std::to_string(i) + ".vox\"/>";
    sixModels += "</body>";
    const Case cases[] = {
        {"the sounds of an ambience, a lamp and a trigger",
         "<environment ambience=\"gone.ogg 0.5\"/><body><light sound=\"hum.ogg 0.5\"/></body>"
         "<trigger sound=\"notrigger.ogg\"/>",
         {ambience, hum, drip}, ""},
        {"a brush named by three boxes", "<body><voxbox size=\"4 4 4\" brush=\"gone.vox\"/>"
         "<voxbox size=\"2 2 2\" brush=\"gone.vox\"/><voxbox size=\"4 4 4\" brush=\"gone.vox\" pos=\"1 0 0\"/></body>",
         {brush}, ""},
        {"more than the notice holds", sixModels,
         {model(1), model(2), model(3), model(4), model(5), model(6)},
         " (and 2 more, all printed to standard output)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string level = RunningLevel;
        level.insert(level.rfind("</scene>"), c.content);
        folder.writeFile("data/level/small.xml", level);
        const std::string printed = printedByFrames([&] {
            playRunningLevel("");
            framesUntilSettled();
        });
        EXPECT_EQ(game().state(), GameState::Play);
        std::string notice = "data/level/small.xml plays without: ";
        for (size_t i = 0; i < c.lines.size(); i++) {
            const std::string line = "Level: " + c.lines[i] + "\n";
            EXPECT_NE(printed.find(line), std::string::npos) << line << printed;
            EXPECT_EQ(printed.find(line), printed.rfind(line)) << line << printed;
            if (int(i) < LevelMissing::maxNamed)
                notice += (i > 0 ? "\n" : "") + c.lines[i];
        }
        EXPECT_EQ(noticeShown(), notice + c.rest);
        world.scene().clear();
        game().switchState(GameState::Menu);
        folder.writeFile("data/level/small.xml", RunningLevel);
    }
}

// A quick save damaged after its header is refused: the running level plays on, and its interface is not
// told of a quick load.
TEST_F(RefusedLevel, aDamagedQuickSaveKeepsTheRunningLevel)
{
    playRunningLevel("function tick() n = (n or 0) + 1 if n == 2 then Command(\"game.quickload\") end end");
    const TString path = userPath("small", "quicksave.bin");
    ASSERT_GT(path.length(), 0);
    // The magic and version of a scene file, then bytes that are no scene.
    std::string damaged("BVBIN\0\4\6", 8);
    damaged += std::string(64, '\x7f');
    std::filesystem::create_directories(std::filesystem::path(path.c_str()).parent_path());
    std::ofstream(path.c_str(), std::ios::binary) << damaged;
    const std::string printed = printedByFrames([&] { framesUntilSettled(); });
    EXPECT_EQ(printed, "Damaged scene file: the header is cut short or out of range\nError: Failed to quick load: " +
                           std::string(path.c_str()) + "\n");
    EXPECT_EQ(noticeShown(), "Failed to quick load: " + std::string(path.c_str()) + ": the save is damaged");
    EXPECT_EQ(game().state(), GameState::Play);
    EXPECT_EQ(bodyCount(), 2);
    EXPECT_TRUE(hasCrate());
}

// With no level running (the menu), a refused level leaves the menu as it was, and prints only its reason.
TEST_F(RefusedLevel, aRefusedFirstLevelLeavesTheMenuWithOnlyItsReason)
{
    game().switchState(GameState::Menu);
    insideOf(game()).transitionFade = 0.0f;
    const std::string printed = printedByFrames([&] {
        chooseInOverlay("Play");
        pressOverlayKey();
        framesUntilSettled();
    });
    EXPECT_EQ(printed, OverBudgetReason);
    EXPECT_EQ(game().state(), GameState::Menu);
    EXPECT_EQ(bodyCount(), 0);
    EXPECT_EQ(noticeShown(), std::string(OverBudgetReason).substr(7, std::string(OverBudgetReason).size() - 8));
    // The notice goes after its seconds of real time, however few frames they take.
    frameSeconds = Game::noticeSeconds / 2.0f;
    frame();
    EXPECT_NE(game().notice().length(), 0);
    frame();
    frame();
    frameSeconds = 1.0f / 60.0f;
    EXPECT_EQ(game().notice().length(), 0);
}

// The refusal's notice with the overlay still shown: drawn over every window of the overlay (its
// foreground list comes last in the draw data), and whole in the "Control" window, which grows to hold it.
TEST_F(RefusedLevel, theNoticeShowsOverTheOverlayAndWholeInItsControlWindow)
{
    game().switchState(GameState::Menu);
    insideOf(game()).transitionFade = 0.0f;
    printedByFrames([&] {
        chooseInOverlay("Play");
        framesUntilSettled();
    });
    ASSERT_TRUE(overlay.visible);
    ASSERT_GT(game().notice().length(), 0);
    ASSERT_NE(overlay.context(), nullptr);
    ImGuiContext* const previous = ImGui::GetCurrentContext();
    ImGui::SetCurrentContext(overlay.context());
    const ImDrawData* drawn = ImGui::GetDrawData();
    ASSERT_NE(drawn, nullptr);
    ASSERT_GT(drawn->CmdListsCount, 0);
    ImDrawList* foreground = ImGui::GetForegroundDrawList();
    EXPECT_EQ(drawn->CmdLists[drawn->CmdListsCount - 1], foreground);
    EXPECT_GT(foreground->VtxBuffer.Size, 0);
    ImGuiWindow* control = ImGui::FindWindowByName("Control");
    ASSERT_NE(control, nullptr);
    // Everything the window holds, the notice last, lies within what it shows.
    EXPECT_LE(control->DC.CursorMaxPos.y, control->InnerRect.Max.y);
    EXPECT_EQ(control->ScrollMax.y, 0.0f);
    ImGui::SetCurrentContext(previous);

    // Once the notice is gone, the foreground list is empty.
    frameSeconds = Game::noticeSeconds;
    frame();
    frame();
    frameSeconds = 1.0f / 60.0f;
    ASSERT_EQ(game().notice().length(), 0);
    ImGui::SetCurrentContext(overlay.context());
    EXPECT_EQ(ImGui::GetForegroundDrawList()->VtxBuffer.Size, 0);
    ImGui::SetCurrentContext(previous);
}

// The recent level changes only once a level opens: a level refused on the overlay's Edit or Play leaves
// "Play recent" (F5 in the editor) and "Edit recent" (F4 in play) with the level open before, which they
// then open; the refusal says so on screen.
TEST_F(RefusedLevel, aRefusedLevelLeavesTheRecentLevel)
{
    folder.writeFile("data/level/big.xml", "<scene version=\"3\"><body><voxbox");
    // Nothing with voxels: the headless game has no GL to upload the editor's previews to.
    folder.writeFile("data/level/small.xml", "<scene version=\"3\"><group><location/></group></scene>");
    insideOf(game()).levelPath = "data/level/small.xml";
    game().switchState(GameState::Edit);
    insideOf(game()).transitionFade = 0.0f;
    ASSERT_EQ(game().state(), GameState::Edit);
    EXPECT_STREQ(overlay.recentLevel.c_str(), "data/level/small.xml");
    editUnreadableBigFromOverlay();
    ASSERT_EQ(game().state(), GameState::Edit);
    EXPECT_STREQ(overlay.recentLevel.c_str(), "data/level/small.xml");
    EXPECT_STREQ(game().notice().c_str(), "Failed to load: data/level/big.xml: Parse error on line 1: expected >");

    const auto pressKey = [&](int key) {
        live.beginFrame();
        live.onKeyDown(key);
        live.onKeyUp(key);
        game().frame(live);
        framesUntilSettled();
    };
    printedByFrames([&] { pressKey(DebugOverlay::playRecentKey); });
    EXPECT_EQ(game().state(), GameState::Play);
    EXPECT_STREQ(game().levelPath().c_str(), "data/level/small.xml");

    // In play, the overlay's Play of the refused level, then F4.
    printedByFrames([&] {
        chooseInOverlay("Play");
        pressOverlayKey();
        framesUntilSettled();
    });
    ASSERT_EQ(game().state(), GameState::Play);
    EXPECT_STREQ(overlay.recentLevel.c_str(), "data/level/small.xml");
    printedByFrames([&] { pressKey(DebugOverlay::editRecentKey); });
    EXPECT_EQ(game().state(), GameState::Edit);
    EXPECT_STREQ(editor.levelPath.c_str(), "data/level/small.xml");
}

} // namespace
