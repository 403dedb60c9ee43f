// The edit state as the game runs it, headless, with the frame clock fed by the test: the notice of a save
// lasts its seconds of real time at any frame rate and ends with the stay in the editor or with its
// document; at 3 frames a second a click within one frame works on the panels' menus, buttons and tree,
// a key acts once per press and never after its release (events through a real window), nothing
// waiting for the panels or the overlay acts after they were left, and a close of the window with unsaved
// changes asks first.
#include "core/data/TUndoHistory.h"
#include "document/DocEntity.h"
#include "document/EditorEntityType.h"
#include "editor/Editor.h"
#include "editor/EditorGui.h"
#include "entity/Entity.h"
#include "game/Application.h"
#include "game/Camera.h"
#include "game/DebugOverlay.h"
#include "game/Game.h"
#include "game/HeadlessGame.h"
#include "platform/DisplayModes.h"
#include "platform/Input.h"
#include "platform/InputKeys.h"
#include "platform/TWindow.h"
#include "script/Hud.h"
#include "support/CapturedOutput.h"
#include "support/GameTestAccess.h"
#include "support/LevelXmlSupport.h"
#include "support/ScopedEnvironment.h"
#include "support/ScopedWorkingDirectory.h"
#include "support/PinGlDriver.h"
#include "support/TempFolder.h"
#include "support/VirtualScreen.h"
#include "voxel/Body.h"
#include "voxel/Shape.h"
#include "voxel/VoxelVolume.h"

#include <SDL.h>
#include <gtest/gtest.h>
#include <imgui/imgui.h>
#include <imgui/imgui_internal.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

// Opens the game's window on the virtual screen as the game opens it, with the GL driver pinned, and takes
// what the window system said by itself.
void openGameWindow(const VirtualScreen& screen, TWindow& window)
{
    ASSERT_TRUE(screen.isRunning()) << "Xvfb did not start";
    ASSERT_TRUE(buildDisplayModes());
    window.setMessageBoxesShown(false);
    ASSERT_TRUE(window.create(1, 0, "Brokvale", nullptr));
    pinGlDriver();
    window.processMessages(nullptr);
}

class EditorSession : public HeadlessGame
{
protected:
    EditorSession()
    {
        // Nothing with voxels: the headless game has no GL to upload the editor's previews to.
        folder.writeFile("data/level/small.xml", "<scene version=\"3\"><group><location/></group></scene>");
        game().editLevel("data/level/small.xml");
        framesUntilSettled();
    }

    // Frames until no state change waits, at most a second's worth of 60 a second.
    void framesUntilSettled()
    {
        const float kept = frameSeconds;
        frameSeconds = 1.0f / 60.0f;
        for (int i = 0; i < 60 && insideOf(game()).requestedState != GameState::None; i++)
            frame();
        frameSeconds = kept;
    }
    // Ctrl+S pressed and released within one frame, as the view takes it.
    void save()
    {
        live.beginFrame();
        live.onKeyDown(KeyCode::Ctrl);
        live.onKeyDown('s');
        live.onKeyUp('s');
        live.onKeyUp(KeyCode::Ctrl);
        printedBy([&] { game().frame(live); });
    }
    bool noticeShown() const { return editor.panels.noticeLeft > 0.0f && editor.panels.notice.length() > 0; }

};

// Long frames (2 a second, far past the step cap) and short ones (64 a second): the notice shows for the
// frames that make 3 s and goes with the one that completes them.
TEST_F(EditorSession, theSaveNoticeLastsThreeSecondsOfRealTime)
{
    ASSERT_EQ(game().state(), GameState::Edit);
    struct Case
    {
        float seconds;
        int frames;  // frames of that length in 3 s
    };
    for (const Case c : {Case{0.5f, 6}, Case{1.0f / 64.0f, 192}, Case{2.5f, 2}}) {
        SCOPED_TRACE(c.seconds);
        frameSeconds = c.seconds;
        save();
        ASSERT_TRUE(noticeShown());
        EXPECT_STREQ(editor.panels.notice.c_str(), "Saved data/level/small.xml");
        for (int i = 0; i < c.frames - 1; i++)
            frame();
        EXPECT_TRUE(noticeShown());
        frame();
        EXPECT_FALSE(noticeShown());
    }
}

// After a save, another level opened through the overlay's Edit replaces the document, and the notice of
// the old one's save goes with it.
TEST_F(EditorSession, theSaveNoticeGoesWhenAnotherDocumentOpens)
{
    folder.writeFile("data/level/other.xml", "<scene version=\"3\"><location/></scene>");
    save();
    ASSERT_TRUE(noticeShown());
    chooseInOverlay("data/level/other.xml", "Edit");
    framesUntilSettled();
    ASSERT_EQ(game().state(), GameState::Edit);
    ASSERT_STREQ(editor.levelPath.c_str(), "data/level/other.xml");
    EXPECT_FALSE(noticeShown());
}

// A level opened in the editor through the overlay's Edit that names files that cannot be had shows the
// notice play shows for it: each file as the author wrote it and where the game looked.
TEST_F(EditorSession, aLevelMissingFilesOpensWithPlaysNotice)
{
    struct Case
    {
        const char* name;
        const char* content;
        const char* notice;  // "" for none
    };
    const Case cases[] = {
        {"nothing missing", "<location/>", ""},
        {"a model", "<body><vox file=\"gone.vox\"/></body>",
         "data/level/other.xml plays without: model gone.vox could not be read from data/vox/gone.vox"},
        {"a model in the level's folder", "<body><vox file=\"LEVEL/nosuch.vox\" object=\"lid\"/></body>",
         "data/level/other.xml plays without: model LEVEL/nosuch.vox:lid could not be read from "
         "data/level/other/nosuch.vox"},
        {"a brush", "<body><voxbox size=\"4 4 4\" brush=\"gone.vox\"/></body>",
         "data/level/other.xml plays without: brush gone.vox could not be read from data/brush/gone.vox"},
        {"a voxel script", "<body><voxscript file=\"gone.lua\"/></body>",
         "data/level/other.xml plays without: voxel script gone.lua did not load from data/voxscript/gone.lua"},
        {"several, a line each", "<body><vox file=\"a.vox\"/><group><vox file=\"b.vox\"/></group></body>"
         "<body><voxscript file=\"gone.lua\"/></body>",
         "data/level/other.xml plays without: model a.vox could not be read from data/vox/a.vox\n"
         "model b.vox could not be read from data/vox/b.vox\n"
         "voxel script gone.lua did not load from data/voxscript/gone.lua"},
        {"a prismel's brush", "<body><prismel brush=\"gone.vox\" extrude=\"2\"><vertex pos=\"0 0\"/>"
         "<vertex pos=\"1 0\"/><vertex pos=\"0 1\"/></prismel></body>",
         "data/level/other.xml plays without: brush gone.vox could not be read from data/brush/gone.vox"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        folder.writeFile("data/level/other.xml", std::string("<scene version=\"3\">") + c.content + "</scene>");
        printedBy([&] {
            chooseInOverlay("data/level/other.xml", "Edit");
            framesUntilSettled();
        });
        ASSERT_EQ(game().state(), GameState::Edit);
        ASSERT_STREQ(editor.levelPath.c_str(), "data/level/other.xml");
        EXPECT_STREQ(game().notice().c_str(), c.notice);
    }
}

// The editor at 3 frames a second, each press, release and move of a frame queued as the window queues
// them, and its panels laid out after the frame as the windowed game lays them out, in the edit state only
// (the headless game has no window to draw them in). The panels' windows stand where ImGui put them: the rows are found from the
// windows' layout.
class SlowEditor : public EditorSession
{
protected:
    SlowEditor()
    {
        folder.makeFolder("data/prefab");
        frameSeconds = 1.0f / 3.0f;
        slowFrame([](Input&) {});
    }
    template <class Events>
    void slowFrame(Events&& events)
    {
        live.beginFrame();
        events(live);
        game().frame(live);
        if (game().state() == GameState::Edit)
            editor.panels.drawGui(input, frameSeconds, false);
    }
    void slowFrame() { slowFrame([](Input&) {}); }
    // A click whose move, press and release fall in one frame (button 1 left, 3 right).
    void clickFrame(const ImVec2& at, int button = 1)
    {
        slowFrame([&](Input& in) {
            in.onMouseMoveTo(int(at.x), int(at.y));
            in.onMouseDown(button);
            in.onMouseUp(button);
        });
    }
    ImGuiContext& gui() { return *editor.panels.gui->context(); }
    ImGuiWindow* window(const char* name)
    {
        for (ImGuiWindow* w : gui().Windows)
            if (std::string(w->Name) == name)
                return w;
        return nullptr;
    }
    // The open popup (a menu, a context menu or a dialog) on top, or null.
    ImGuiWindow* topPopup() { return gui().OpenPopupStack.Size > 0 ? gui().OpenPopupStack.back().Window : nullptr; }
    // The middle of the text of row (0 first) of a window's plain rows of text.
    static ImVec2 row(const ImGuiWindow* w, int index, float rowHeight)
    {
        return ImVec2(w->DC.CursorStartPos.x + 30.0f, w->DC.CursorStartPos.y + float(index) * rowHeight + 6.0f);
    }
};

TEST_F(SlowEditor, aClickWithinOneFrameWorksOnMenusButtonsAndTheTree)
{
    ASSERT_NE(editor.panels.gui, nullptr);
    ImGuiWindow* tree = window("Tree");
    ASSERT_NE(tree, nullptr);
    const float treeRow = gui().FontSize + gui().Style.ItemSpacing.y;

    // The scene's arrow opens it; the tree's second row (the group under the scene) is selected by the
    // click's frame.
    ASSERT_NE(editor.root, nullptr);
    ASSERT_EQ(editor.root->children.count(), 1);
    DocEntity* group = editor.root->children[0];
    ASSERT_FALSE(editor.root->open);
    clickFrame(ImVec2(tree->DC.CursorStartPos.x + 6.0f, row(tree, 0, treeRow).y));
    EXPECT_TRUE(editor.root->open);
    slowFrame();
    clickFrame(row(tree, 1, treeRow));
    EXPECT_EQ(editor.current, group);
    slowFrame();

    // The menu bar's "Edit", reached from the middle of the view within the click's frame: open from that
    // frame on, and still open once the release is taken; the view behind the panel took no click (the
    // selection stays).
    slowFrame([](Input& in) { in.onMouseMoveTo(640, 360); });
    ImGui::SetCurrentContext(&gui());
    const ImRect bar = tree->MenuBarRect();
    ImGui::SetCurrentContext(nullptr);
    const ImVec2 edit(bar.Min.x + 20.0f, (bar.Min.y + bar.Max.y) * 0.5f);
    clickFrame(edit);
    ASSERT_NE(topPopup(), nullptr);
    slowFrame();
    ASSERT_NE(topPopup(), nullptr);
    EXPECT_TRUE(topPopup()->Active);
    EXPECT_EQ(editor.current, group);
    // A click on "Edit" again closes it.
    clickFrame(edit);
    EXPECT_EQ(topPopup(), nullptr);
    slowFrame();

    // A right-click on it: its menu opens on the next frame, once the release is taken.
    clickFrame(row(tree, 1, treeRow), 3);
    EXPECT_EQ(topPopup(), nullptr);
    slowFrame();
    ImGuiWindow* menu = topPopup();
    ASSERT_NE(menu, nullptr);
    slowFrame();  // laid out hidden in its first frame, shown from the next

    // Its first item, "Convert to new prefab...", asks for the name in a dialog; its "Save prefab" button
    // (below the name field) writes the prefab.
    const float menuRow = gui().FontSize + gui().Style.ItemSpacing.y;
    clickFrame(row(menu, 0, menuRow));
    slowFrame();
    slowFrame();
    ImGuiWindow* dialog = topPopup();
    ASSERT_NE(dialog, nullptr);
    EXPECT_STREQ(editor.panels.newPrefabText, "instance");
    slowFrame();
    const float fieldRow = gui().FontSize + gui().Style.FramePadding.y * 2.0f + gui().Style.ItemSpacing.y;
    ImVec2 button = row(dialog, 1, fieldRow);
    button.y += 3.0f;
    clickFrame(button);
    slowFrame();
    EXPECT_TRUE(std::filesystem::exists(folder / "data/prefab/instance.xml"));
    EXPECT_EQ(topPopup(), nullptr);
}

// Escape closes the menu on top before anything else: the Tree window's Edit menu, the tree's right-click
// menu, each with the press and release of one frame; with nothing open it closes nothing and the editor
// carries on.
TEST_F(SlowEditor, escapeClosesAnOpenMenu)
{
    ImGuiWindow* tree = window("Tree");
    ASSERT_NE(tree, nullptr);
    const float treeRow = gui().FontSize + gui().Style.ItemSpacing.y;
    const auto escape = [this] {
        slowFrame([](Input& in) {
            in.onKeyDown(KeyCode::Escape);
            in.onKeyUp(KeyCode::Escape);
        });
    };
    ImGui::SetCurrentContext(&gui());
    const ImRect bar = tree->MenuBarRect();
    ImGui::SetCurrentContext(nullptr);
    const ImVec2 edit(bar.Min.x + 20.0f, (bar.Min.y + bar.Max.y) * 0.5f);
    clickFrame(edit);
    slowFrame();
    ASSERT_NE(topPopup(), nullptr);
    escape();
    EXPECT_EQ(topPopup(), nullptr);
    slowFrame();
    slowFrame();
    EXPECT_EQ(topPopup(), nullptr);
    EXPECT_EQ(game().state(), GameState::Edit);

    clickFrame(ImVec2(tree->DC.CursorStartPos.x + 6.0f, row(tree, 0, treeRow).y));
    slowFrame();
    clickFrame(row(tree, 1, treeRow), 3);
    slowFrame();
    ASSERT_NE(topPopup(), nullptr);
    slowFrame();
    escape();
    EXPECT_EQ(topPopup(), nullptr);
    slowFrame();
    EXPECT_EQ(topPopup(), nullptr);

    escape();
    slowFrame();
    EXPECT_EQ(topPopup(), nullptr);
    EXPECT_EQ(game().state(), GameState::Edit);
    // The menu opens again as before.
    clickFrame(edit);
    slowFrame();
    EXPECT_NE(topPopup(), nullptr);
}

// The editor with an unsaved change made as an author makes it (the tree's right-click menu deletes the
// level's group), driven at 60 frames a second, its panels laid out after each frame as SlowEditor lays
// them out.
class UnsavedEditor : public SlowEditor
{
protected:
    static constexpr const char* Small = "<scene version=\"3\"><group><location/></group></scene>";

    UnsavedEditor()
    {
        frameSeconds = 1.0f / 60.0f;
        folder.writeFile("data/level/other.xml", "<scene version=\"3\"><location/></scene>");
    }
    // small.xml anew (level, Small unless given), opened by the overlay's Edit (so that it is the recent
    // level), with the change made: its first element, the group, deleted.
    void editSmallWithAChange(const std::string& level = Small)
    {
        folder.writeFile("data/level/small.xml", level);
        chooseInOverlay("data/level/small.xml", "Edit");
        framesUntilSettled();
        ASSERT_EQ(game().state(), GameState::Edit);
        ASSERT_FALSE(editor.isModified());
        slowFrame();
        ImGuiWindow* tree = window("Tree");
        ASSERT_NE(tree, nullptr);
        const float treeRow = gui().FontSize + gui().Style.ItemSpacing.y;
        ASSERT_NE(editor.root, nullptr);
        ASSERT_FALSE(editor.root->open);
        const int elements = editor.root->children.count();
        clickFrame(ImVec2(tree->DC.CursorStartPos.x + 6.0f, row(tree, 0, treeRow).y));
        slowFrame();
        clickFrame(row(tree, 1, treeRow), 3);
        slowFrame();
        ImGuiWindow* menu = topPopup();
        ASSERT_NE(menu, nullptr);
        slowFrame();
        // The group's menu: "Convert to new prefab...", then "Delete".
        clickFrame(row(menu, 1, gui().FontSize + gui().Style.ItemSpacing.y));
        slowFrame();
        ASSERT_EQ(editor.root->children.count(), elements - 1);
        ASSERT_TRUE(editor.isModified());
    }
    // Shows the overlay and clicks its "Main menu" button, two rows below "Play" and "Edit".
    void mainMenuInOverlay()
    {
        tapKey(DebugOverlay::toggleKey);
        frame();
        const int listTop = 10 + 19 + 8 + 3 * 23 + 5 + 17 + 8;
        clickInOneFrame(380, listTop - 8 + 280 + 4 + 9 + 2 * 23);
    }
    // Ctrl with key, pressed and released within one frame, the panels laid out before and after as the
    // windowed game lays them out each frame (they take the keys' events a frame each).
    void shortcut(char key)
    {
        slowFrame();
        slowFrame([key](Input& in) {
            in.onKeyDown(KeyCode::Ctrl);
            in.onKeyDown(key);
            in.onKeyUp(key);
            in.onKeyUp(KeyCode::Ctrl);
        });
        for (int i = 0; i < 4; i++)
            slowFrame();
    }
    std::string smallFile() const { return readFile("data/level/small.xml"); }
    std::string readFile(const char* path) const
    {
        std::ifstream in((folder / path).c_str());
        return std::string((std::istreambuf_iterator<char>(in)), {});
    }
};

// Every way out of the editor's document with an unsaved change asks first. Cancel keeps the change and the
// editor, Discard goes on without it, Save writes the file as Ctrl+S does and goes on. The recent level (what
// "Play recent" and F5 play) becomes the level asked for only when it opens: not while the question is up,
// and not after Cancel.
TEST_F(UnsavedEditor, leavingTheDocumentWithAnUnsavedChangeAsksFirst)
{
    struct Case
    {
        const char* name;
        // "Edit" or "Play" (the overlay's buttons under its list, on other.xml), "F5" (play recent) or
        // "Main menu"
        const char* route;
        const char* answer;  // "Save", "Discard" or "Cancel"
        GameState after;
    };
    const Case cases[] = {
        {"the overlay's Edit, cancelled", "Edit", "Cancel", GameState::Edit},
        {"the overlay's Edit, discarded", "Edit", "Discard", GameState::Edit},
        {"the overlay's Edit, saved", "Edit", "Save", GameState::Edit},
        {"the overlay's Play, cancelled", "Play", "Cancel", GameState::Edit},
        {"the overlay's Play, discarded", "Play", "Discard", GameState::Play},
        {"F5, cancelled", "F5", "Cancel", GameState::Edit},
        {"F5, saved", "F5", "Save", GameState::Play},
        {"the overlay's Main menu, discarded", "Main menu", "Discard", GameState::Menu},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        editSmallWithAChange();
        const std::string route = c.route, answer = c.answer;
        printedBy([&] {
            if (route == "Edit" || route == "Play")
                chooseInOverlay("data/level/other.xml", c.route);
            else if (route == "F5")
                tapKey(DebugOverlay::playRecentKey);
            else
                mainMenuInOverlay();
            frame();
        });
        // Asked, with nothing done yet: the overlay shows to ask, even when F5 was pressed without it.
        ASSERT_TRUE(overlay.asking());
        EXPECT_TRUE(overlay.visible);
        EXPECT_EQ(insideOf(game()).requestedState, GameState::None);
        EXPECT_EQ(game().state(), GameState::Edit);
        // The overlay's key leaves the question up.
        tapKey(DebugOverlay::toggleKey);
        EXPECT_TRUE(overlay.visible);
        EXPECT_STREQ(overlay.recentLevel.c_str(), "data/level/small.xml");

        printedBy([&] {
            answerUnsavedQuestion(answer);
            framesUntilSettled();
        });
        EXPECT_FALSE(overlay.asking());
        EXPECT_EQ(game().state(), c.after);
        const bool saved = answer == "Save";
        EXPECT_EQ(smallFile().find("<group") == std::string::npos, saved) << smallFile();
        if (answer == "Cancel") {
            // The change is still there, unsaved, and still one undo step away.
            ASSERT_NE(editor.root, nullptr);
            EXPECT_EQ(editor.root->children.count(), 0);
            EXPECT_TRUE(editor.isModified());
            EXPECT_STREQ(editor.levelPath.c_str(), "data/level/small.xml");
            // F5 showed the overlay to ask; the cancel hides it again.
            EXPECT_EQ(overlay.visible, route != "F5");
        } else if (route == "Edit") {
            EXPECT_STREQ(editor.levelPath.c_str(), "data/level/other.xml");
            EXPECT_FALSE(editor.isModified());
        } else if (route == "F5") {
            EXPECT_STREQ(game().levelPath().c_str(), "data/level/small.xml");
        } else if (route == "Play") {
            EXPECT_STREQ(game().levelPath().c_str(), "data/level/other.xml");
        }
        const bool otherOpened = answer != "Cancel" && (route == "Edit" || route == "Play");
        EXPECT_STREQ(overlay.recentLevel.c_str(), otherOpened ? "data/level/other.xml" : "data/level/small.xml");
        if (overlay.visible)
            tapKey(DebugOverlay::toggleKey);
        game().switchState(GameState::Menu);
        insideOf(game()).transitionFade = 0.0f;
    }
}

// A save that fails keeps the question and the document, and says so; undoing back to the state saved,
// or saving with Ctrl+S, leaves nothing to ask about.
TEST_F(UnsavedEditor, aFailedSaveKeepsTheQuestionAndASavedStateAsksNothing)
{
    editSmallWithAChange();
    chooseInOverlay("data/level/other.xml", "Edit");
    frame();
    ASSERT_TRUE(overlay.asking());
    // The level file's place is taken by a folder: the save cannot replace it.
    std::filesystem::remove(folder / "data/level/small.xml");
    std::filesystem::create_directory(folder / "data/level/small.xml");
    const std::string printed = printedBy([&] { answerUnsavedQuestion("Save"); });
    EXPECT_EQ(printed, "Error: Failed to save data/level/small.xml\n");
    EXPECT_TRUE(overlay.asking());
    EXPECT_EQ(game().state(), GameState::Edit);
    EXPECT_EQ(insideOf(game()).requestedState, GameState::None);
    EXPECT_STREQ(editor.panels.notice.c_str(), "Failed to save data/level/small.xml");
    EXPECT_TRUE(editor.isModified());
    answerUnsavedQuestion("Cancel");
    EXPECT_FALSE(overlay.asking());
    ASSERT_EQ(editor.root->children.count(), 0);
    std::filesystem::remove(folder / "data/level/small.xml");
    tapKey(DebugOverlay::toggleKey);
    ASSERT_FALSE(overlay.visible);

    // Ctrl+Z back to the state loaded: the overlay's Edit goes on at once.
    shortcut('z');
    ASSERT_EQ(editor.root->children.count(), 1);
    EXPECT_FALSE(editor.isModified());
    chooseInOverlay("data/level/other.xml", "Edit");
    EXPECT_FALSE(overlay.asking());
    framesUntilSettled();
    EXPECT_STREQ(editor.levelPath.c_str(), "data/level/other.xml");

    // A change saved with Ctrl+S: F5 plays at once.
    game().switchState(GameState::Menu);
    editSmallWithAChange();
    shortcut('s');
    EXPECT_FALSE(editor.isModified());
    tapKey(DebugOverlay::playRecentKey);
    EXPECT_FALSE(overlay.asking());
    framesUntilSettled();
    EXPECT_EQ(game().state(), GameState::Play);
    EXPECT_EQ(smallFile().find("<group"), std::string::npos);
}

// F5 on a level the game refuses to build (here an entity past its tags, which the editor opens and keeps)
// comes back to the editor with the refusal's line, whatever the answer to the question: the document holds
// the author's change under the author's path, still one undo step away; Ctrl+S writes it to the author's
// file as it would have before, and the refused play left the file as the answer did (Save wrote it, Discard
// nothing). A level the game plays is played, and F4 opens the file again.
TEST_F(UnsavedEditor, aRefusedPlayFromTheEditorKeepsTheDocument)
{
    std::string tags;
    for (int i = 0; i <= Entity::MaxTags; i++)
        tags += (i > 0 ? " t" : "t") + std::to_string(i);
    const std::string refused =
        "<scene version=\"3\"><group><location/></group><location tags=\"" + tags + "\"/></scene>";
    const std::string refusal = "Failed to load: data/level/small.xml: the level is refused: an entity has more "
                                "than " + std::to_string(Entity::MaxTags) + " tags";
    struct Case
    {
        const char* name;
        bool refused;        // the level is past what the game builds
        const char* answer;  // "Save" or "Discard"
    };
    const Case cases[] = {
        {"refused, saved", true, "Save"},
        {"refused, discarded", true, "Discard"},
        {"played, saved", false, "Save"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string level = c.refused ? refused : std::string(Small);
        editSmallWithAChange(level);
        ASSERT_TRUE(editor.isModified());
        const std::string edited = writeText(editor, editor.root, false);
        const int elements = editor.root->children.count();
        const int undoSteps = editor.undoHistory->count();
        const std::string answer = c.answer;

        const std::string printed = printedBy([&] {
            tapKey(DebugOverlay::playRecentKey);
            frame();
            ASSERT_TRUE(overlay.asking());
            answerUnsavedQuestion(answer);
            framesUntilSettled();
        });
        EXPECT_FALSE(overlay.asking());
        // Save wrote the change before the play; Discard left the file.
        EXPECT_EQ(smallFile(), answer == "Save" ? edited : level);
        if (!c.refused) {
            EXPECT_EQ(game().state(), GameState::Play);
            printedBy([&] {
                tapKey(DebugOverlay::editRecentKey);
                framesUntilSettled();
            });
            ASSERT_EQ(game().state(), GameState::Edit);
            ASSERT_NE(editor.root, nullptr);
            EXPECT_EQ(writeText(editor, editor.root, false), edited);
            EXPECT_STREQ(editor.levelPath.c_str(), "data/level/small.xml");
            EXPECT_FALSE(editor.isModified());
            game().switchState(GameState::Menu);
            insideOf(game()).transitionFade = 0.0f;
            continue;
        }
        EXPECT_NE(printed.find("Error: " + refusal + "\n"), std::string::npos) << printed;
        EXPECT_EQ(game().state(), GameState::Edit);
        EXPECT_EQ(game().notice().c_str(), refusal);
        ASSERT_NE(editor.root, nullptr);
        EXPECT_EQ(writeText(editor, editor.root, false), edited);
        EXPECT_EQ(editor.root->children.count(), elements);
        EXPECT_STREQ(editor.levelPath.c_str(), "data/level/small.xml");
        EXPECT_STREQ(game().levelPath().c_str(), "data/level/small.xml");
        EXPECT_STREQ(overlay.recentLevel.c_str(), "data/level/small.xml");
        EXPECT_EQ(editor.isModified(), answer == "Discard");
        EXPECT_EQ(editor.undoHistory->count(), undoSteps);
        if (overlay.visible)
            tapKey(DebugOverlay::toggleKey);

        // Ctrl+S writes what the document held before the play, byte for byte.
        printedBy([&] { shortcut('s'); });
        EXPECT_EQ(smallFile(), edited);
        EXPECT_FALSE(editor.isModified());
        // Ctrl+Z brings the group back.
        shortcut('z');
        ASSERT_NE(editor.root, nullptr);
        EXPECT_EQ(editor.root->children.count(), elements + 1);
        EXPECT_TRUE(editor.isModified());
        game().switchState(GameState::Menu);
        insideOf(game()).transitionFade = 0.0f;
    }
}

// The game's main pass over the fixture's game, window and input, which it borrows: none is shut down.
struct BorrowedApplication : Application
{
    ~BorrowedApplication()
    {
        game = nullptr;
        window = nullptr;
        input = nullptr;
    }
};

// UnsavedEditor with a real window whose close (or the system's quit) the main loop's pass takes.
class GlUnsavedEditorWindow : public UnsavedEditor
{
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(openGameWindow(screen, gameWindow));
        application.game = &game();
        application.window = &gameWindow;
        application.input = &live;
    }
    // The window's close button, or the system's quit, through the window's queue, then the pass that
    // takes it.
    void close(bool systemQuit)
    {
        SDL_Event event = {};
        if (systemQuit) {
            event.type = SDL_QUIT;
        } else {
            event.type = SDL_WINDOWEVENT;
            event.window.event = SDL_WINDOWEVENT_CLOSE;
            event.window.windowID = SDL_GetWindowID(SDL_GL_GetCurrentWindow());
        }
        ASSERT_EQ(SDL_PushEvent(&event), 1) << SDL_GetError();
        application.runPass();
    }

    VirtualScreen screen{1280, 1024};
    TWindow gameWindow;
    BorrowedApplication application;
};

// Closing the window or the system's quit with an unsaved change asks first: Cancel stays in the editor
// with the change, Discard and Save end the run (Save writes the file), and a close while the question is
// up waits for the answer too. Without a change the close ends the run at once.
TEST_F(GlUnsavedEditorWindow, closingTheWindowWithAnUnsavedChangeAsksFirst)
{
    struct Case
    {
        const char* name;
        bool systemQuit;
        bool closedTwice;    // closed again while the question is up
        const char* answer;  // "Save", "Discard" or "Cancel"
    };
    const Case cases[] = {
        {"the window's close, cancelled", false, false, "Cancel"},
        {"the window's close twice, discarded", false, true, "Discard"},
        {"the system's quit, saved", true, false, "Save"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        editSmallWithAChange();
        ASSERT_FALSE(overlay.visible);
        printedBy([&] {
            close(c.systemQuit);
            frame();
        });
        ASSERT_TRUE(application.isRunning());
        ASSERT_TRUE(overlay.asking());
        EXPECT_TRUE(overlay.visible);
        EXPECT_EQ(game().state(), GameState::Edit);
        if (c.closedTwice) {
            printedBy([&] { close(false); });
            EXPECT_TRUE(application.isRunning());
            EXPECT_TRUE(overlay.asking());
        }

        const std::string answer = c.answer;
        printedBy([&] {
            answerUnsavedQuestion(answer);
            framesUntilSettled();
        });
        EXPECT_FALSE(overlay.asking());
        EXPECT_EQ(smallFile().find("<group") == std::string::npos, answer == "Save") << smallFile();
        if (answer == "Cancel") {
            EXPECT_TRUE(application.isRunning());
            EXPECT_EQ(game().state(), GameState::Edit);
            ASSERT_NE(editor.root, nullptr);
            EXPECT_EQ(editor.root->children.count(), 0);
            EXPECT_TRUE(editor.isModified());
            EXPECT_FALSE(overlay.visible);
        } else {
            EXPECT_FALSE(application.isRunning());
        }
        // A new run for the next case.
        insideOf(game()).quitRequested = false;
        game().switchState(GameState::Menu);
        insideOf(game()).transitionFade = 0.0f;
        if (overlay.visible)
            tapKey(DebugOverlay::toggleKey);
    }

    chooseInOverlay("data/level/small.xml", "Edit");
    framesUntilSettled();
    ASSERT_EQ(game().state(), GameState::Edit);
    ASSERT_FALSE(editor.isModified());
    printedBy([&] { close(false); });
    EXPECT_FALSE(application.isRunning());
    EXPECT_FALSE(overlay.asking());
}

// A notice still showing when the editor is left is gone when the editor is entered again, though no time
// passed in between to count it down.
TEST_F(EditorSession, reenteringTheEditorShowsNoOldNotice)
{
    save();
    ASSERT_TRUE(noticeShown());
    game().setState(GameState::Menu);
    framesUntilSettled();
    ASSERT_EQ(game().state(), GameState::Menu);
    game().editLevel("data/level/small.xml");
    framesUntilSettled();
    ASSERT_EQ(game().state(), GameState::Edit);
    EXPECT_FALSE(noticeShown());
    frame();
    EXPECT_FALSE(noticeShown());
}

// The slow editor fed through a real window: each frame's keys, text, moves and clicks are SDL events put
// into the window's queue and turned into the game's input by the window, as in the game, which gives
// Backspace, Tab, Enter and Ctrl with a letter a control character besides the key and hands the
// system's auto-repeat on as further presses.
class GlSlowEditor : public SlowEditor
{
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(openGameWindow(screen, gameWindow));
    }

    using Events = std::vector<SDL_Event>;
    static SDL_Event key(bool down, SDL_Keycode sym, uint16_t mod = KMOD_NONE, bool repeat = false)
    {
        SDL_Event event = {};
        event.type = down ? SDL_KEYDOWN : SDL_KEYUP;
        event.key.state = down ? SDL_PRESSED : SDL_RELEASED;
        event.key.repeat = repeat ? 1 : 0;
        event.key.keysym.sym = sym;
        event.key.keysym.mod = mod;
        return event;
    }
    static Events tap(SDL_Keycode sym) { return {key(true, sym), key(false, sym)}; }
    // The system's auto-repeat of a held key: count more presses.
    static Events repeats(SDL_Keycode sym, int count) { return Events(size_t(count), key(true, sym, KMOD_NONE, true)); }
    // Lower-case letters and digits typed plainly, each pressed, typed and let go.
    static Events typed(const char* text)
    {
        Events events;
        for (const char* c = text; *c; c++) {
            SDL_Event typedText = {};
            typedText.type = SDL_TEXTINPUT;
            typedText.text.text[0] = *c;
            events.insert(events.end(), {key(true, SDL_Keycode(*c)), typedText, key(false, SDL_Keycode(*c))});
        }
        return events;
    }
    static Events selectAll()
    {
        return {key(true, SDLK_LCTRL, KMOD_LCTRL), key(true, SDLK_a, KMOD_LCTRL), key(false, SDLK_a, KMOD_LCTRL),
                key(false, SDLK_LCTRL)};
    }
    static SDL_Event moveTo(const ImVec2& at)
    {
        SDL_Event event = {};
        event.type = SDL_MOUSEMOTION;
        event.motion.x = int(at.x);
        event.motion.y = int(at.y);
        return event;
    }
    static SDL_Event button(bool down, uint8_t which = SDL_BUTTON_LEFT)
    {
        SDL_Event event = {};
        event.type = down ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
        event.button.button = which;
        event.button.state = down ? SDL_PRESSED : SDL_RELEASED;
        return event;
    }
    static Events click(const ImVec2& at, uint8_t which = SDL_BUTTON_LEFT)
    {
        return {moveTo(at), button(true, which), button(false, which)};
    }
    // One frame of a third of a second whose input is events, in order, through the window.
    void eventsFrame(const Events& events)
    {
        gameWindow.processMessages(nullptr);  // whatever the window system said by itself
        slowFrame([&](Input& in) {
            for (SDL_Event event : events)
                ASSERT_EQ(SDL_PushEvent(&event), 1);
            gameWindow.processMessages(&in);
        });
    }
    void idleFrames(int count)
    {
        for (int i = 0; i < count; i++)
            eventsFrame({});
    }
    // Frames until the game is in state, at most ten.
    bool framesUntil(GameState state)
    {
        for (int i = 0; i < 10 && game().state() != state; i++)
            eventsFrame({});
        return game().state() == state;
    }

    // The tree's group selected: the Properties window lists its fields, one a row.
    void selectGroup()
    {
        ImGuiWindow* tree = window("Tree");
        ASSERT_NE(tree, nullptr);
        const float treeRow = gui().FontSize + gui().Style.ItemSpacing.y;
        eventsFrame(click(ImVec2(tree->DC.CursorStartPos.x + 6.0f, row(tree, 0, treeRow).y)));
        idleFrames(1);
        eventsFrame(click(row(tree, 1, treeRow)));
        idleFrames(2);
        ASSERT_NE(editor.current, nullptr);
        ASSERT_EQ(editor.current->type, int(EditorGroup));
    }
    // The field of the current entity's property name (its index among the fields), or -1.
    int field(const char* name) const
    {
        for (int i = 0; i < editor.current->properties.declarationCount(); i++) {
            if (editor.current->properties.declarationName(i) == name)
                return i;
        }
        return -1;
    }
    ImVec2 fieldPlace(int index)
    {
        ImGuiWindow* properties = window("Properties");
        const float fieldRow = gui().FontSize + gui().Style.FramePadding.y * 2.0f + gui().Style.ItemSpacing.y;
        return row(properties, index + (editor.templates ? 1 : 0), fieldRow);
    }

    VirtualScreen screen{1280, 1024};
    TWindow gameWindow;  // the game's input comes through it
};

// Each case starts in the group's "name" field holding "abcdef", the cursor at its end, plays its frames
// at 3 a second and then idles 3 s. A key acts once for each press, and nothing acts after the release:
// before, a tap of Backspace deleted two characters and a held one went on for seconds.
TEST_F(GlSlowEditor, aKeyActsOncePerPressAndOnlyWhileHeld)
{
    selectGroup();
    const int name = field("name");
    const int tags = field("tags");
    ASSERT_GE(name, 0);
    ASSERT_EQ(tags, name + 1);

    struct Case
    {
        const char* what;
        std::vector<Events> frames;
        const char* name;  // the name field's text afterwards
        const char* tags;  // the tags field's text afterwards, or null when untouched
    };
    const Case cases[] = {
        {"Backspace tapped", {tap(SDLK_BACKSPACE)}, "abcde", nullptr},
        {"Backspace tapped twice in one frame", {{key(true, SDLK_BACKSPACE), key(false, SDLK_BACKSPACE),
                                                  key(true, SDLK_BACKSPACE), key(false, SDLK_BACKSPACE)}},
         "abcd", nullptr},
        // Let go in the next frame, before the window repeated it: a tap.
        {"Backspace tapped across a frame boundary", {{key(true, SDLK_BACKSPACE)}, {key(false, SDLK_BACKSPACE)}},
         "abcde", nullptr},
        // Tab goes to the next field, whose text it selects: what is typed next replaces it.
        {"Tab tapped", {tap(SDLK_TAB), typed("x")}, "abcdef", "x"},
        {"text typed in one frame", {typed("gh7")}, "abcdefgh7", nullptr},
        {"text typed with Shift",
         {{key(true, SDLK_LSHIFT, KMOD_LSHIFT), key(true, SDLK_g, KMOD_LSHIFT),
           [] {
               SDL_Event capital = {};
               capital.type = SDL_TEXTINPUT;
               capital.text.text[0] = 'G';
               return capital;
           }(),
           key(false, SDLK_g, KMOD_LSHIFT), key(false, SDLK_LSHIFT)}},
         "abcdefG", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        eventsFrame(click(fieldPlace(name)));
        eventsFrame(selectAll());
        eventsFrame(typed("abcdef"));
        idleFrames(8);
        ASSERT_STREQ(editor.propertyText[name], "abcdef");
        const std::string tagsBefore = editor.propertyText[tags];

        for (const Events& frameEvents : c.frames)
            eventsFrame(frameEvents);
        idleFrames(3);
        EXPECT_STREQ(editor.propertyText[name], c.name);
        EXPECT_EQ(std::string(editor.propertyText[tags]), c.tags ? std::string(c.tags) : tagsBefore);
        idleFrames(6);
        EXPECT_STREQ(editor.propertyText[name], c.name);
    }
}

// Each key and chord the name field takes, pressed in one frame and let go in the next at a frame a second,
// acts once, as a tap within one frame does. The field starts as "abcdef" with the cursor at its end; what
// a case does first is tapped within frames; after it, "x" is typed where the cursor stands. Then Ctrl+S,
// the same way with no field taking the keys, saves once.
TEST_F(GlSlowEditor, aKeyOrChordLetGoInTheNextFrameActsOnceAtAFrameASecond)
{
    selectGroup();
    const int name = field("name");
    const int tags = field("tags");
    ASSERT_GE(name, 0);
    ASSERT_EQ(tags, name + 1);
    const auto across = [](SDL_Keycode sym, uint16_t mod) {
        std::vector<Events> frames(2);
        if (mod != KMOD_NONE)
            frames[0].push_back(key(true, SDLK_LCTRL, mod));
        frames[0].push_back(key(true, sym, mod));
        frames[1].push_back(key(false, sym, mod));
        if (mod != KMOD_NONE)
            frames[1].push_back(key(false, SDLK_LCTRL));
        return frames;
    };
    const auto chord = [](SDL_Keycode sym) {
        return Events{key(true, SDLK_LCTRL, KMOD_LCTRL), key(true, sym, KMOD_LCTRL), key(false, sym, KMOD_LCTRL),
                      key(false, SDLK_LCTRL)};
    };
    struct Case
    {
        const char* what;
        std::vector<Events> before;
        SDL_Keycode sym;
        uint16_t mod;
        const char* typedAfter;
        const char* name;  // the name field's text afterwards
        const char* tags;  // the tags field's text afterwards, or null when untouched
    };
    const Case cases[] = {
        {"Backspace", {}, SDLK_BACKSPACE, KMOD_NONE, "", "abcde", nullptr},
        {"Delete", {tap(SDLK_HOME)}, SDLK_DELETE, KMOD_NONE, "", "bcdef", nullptr},
        {"Left", {}, SDLK_LEFT, KMOD_NONE, "x", "abcdexf", nullptr},
        {"Right", {tap(SDLK_HOME)}, SDLK_RIGHT, KMOD_NONE, "x", "axbcdef", nullptr},
        {"Tab", {}, SDLK_TAB, KMOD_NONE, "x", "abcdef", "x"},
        {"Ctrl+V", {selectAll(), chord(SDLK_c), tap(SDLK_END)}, SDLK_v, KMOD_LCTRL, "", "abcdefabcdef", nullptr},
        {"Ctrl+Z", {typed("g"), typed("h")}, SDLK_z, KMOD_LCTRL, "", "abcdefg", nullptr},
        {"Ctrl+Y", {typed("g"), typed("h"), chord(SDLK_z), chord(SDLK_z)}, SDLK_y, KMOD_LCTRL, "", "abcdefg", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        frameSeconds = 1.0f / 3.0f;
        eventsFrame(click(fieldPlace(name)));
        eventsFrame(selectAll());
        eventsFrame(typed("abcdef"));
        idleFrames(8);
        ASSERT_STREQ(editor.propertyText[name], "abcdef");
        const std::string tagsBefore = editor.propertyText[tags];
        for (const Events& frameEvents : c.before) {
            eventsFrame(frameEvents);
            idleFrames(2);
        }

        frameSeconds = 1.0f;
        for (const Events& frameEvents : across(c.sym, c.mod))
            eventsFrame(frameEvents);
        frameSeconds = 1.0f / 3.0f;
        idleFrames(2);
        eventsFrame(typed(c.typedAfter));
        idleFrames(3);
        EXPECT_STREQ(editor.propertyText[name], c.name);
        EXPECT_EQ(std::string(editor.propertyText[tags]), c.tags ? std::string(c.tags) : tagsBefore);
    }

    // Enter leaves the field; the view then takes Ctrl+S.
    eventsFrame(tap(SDLK_RETURN));
    idleFrames(3);
    ASSERT_FALSE(editor.panels.gui->wantsKeyboard);
    std::string printed;
    frameSeconds = 1.0f;
    for (const Events& frameEvents : across(SDLK_s, KMOD_LCTRL))
        printed += printedBy([&] { eventsFrame(frameEvents); });
    printed += printedBy([&] { idleFrames(3); });
    size_t saves = 0;
    for (size_t at = printed.find("Saved "); at != std::string::npos; at = printed.find("Saved ", at + 1))
        saves++;
    EXPECT_EQ(saves, 1u) << printed;
}

// Backspace in the group's "name" field at 1, 2, 3 and 60 frames a second: a tap acts once, whether its
// press and release fall in one frame or in two, and a hold of 1 s deletes as many characters at each rate
// (within one): the press, then a repeat every 0.05 s from 0.25 s (ImGui's delay and interval), 16 in all.
// The window repeats a held key from 0.5 s, 30 times a second; nothing acts after the release.
TEST_F(GlSlowEditor, aTapActsOnceAndAHoldRepeatsByRealTimeAtAnyFrameRate)
{
    selectGroup();
    const int name = field("name");
    ASSERT_GE(name, 0);
    const std::string text = "abcdefghijklmnopqrstuvwxyz";
    // The frames of a press held 1 s at framesPerSecond, each with the window's repeats due by its end; the
    // last one lets the key go.
    const auto heldOneSecond = [](int framesPerSecond) {
        std::vector<Events> frames = {{key(true, SDLK_BACKSPACE)}};
        int systemRepeats = 0;
        for (int frame = 1; frame <= framesPerSecond; frame++) {
            const float now = float(frame) / float(framesPerSecond);
            const int due = now < 0.5f ? 0 : int((now - 0.5f) * 30.0f) + 1;
            frames.push_back(repeats(SDLK_BACKSPACE, due - systemRepeats));
            systemRepeats = due;
        }
        frames.back().push_back(key(false, SDLK_BACKSPACE));
        return frames;
    };
    struct Case
    {
        int framesPerSecond;
        const char* what;
        std::vector<Events> frames;
        int deleted;
    };
    std::vector<Case> cases;
    for (const int rate : {1, 2, 3, 60}) {
        cases.push_back({rate, "tap inside a frame", {tap(SDLK_BACKSPACE)}, 1});
        // Let go before the window repeats it.
        cases.push_back(
            {rate, "tap across a frame boundary", {{key(true, SDLK_BACKSPACE)}, {key(false, SDLK_BACKSPACE)}}, 1});
        cases.push_back({rate, "held 1 s", heldOneSecond(rate), 16});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.framesPerSecond) + " frames a second, " + c.what);
        frameSeconds = 1.0f / 3.0f;
        eventsFrame(click(fieldPlace(name)));
        eventsFrame(selectAll());
        eventsFrame(typed(text.c_str()));
        idleFrames(8);
        ASSERT_EQ(std::string(editor.propertyText[name]), text);

        frameSeconds = 1.0f / float(c.framesPerSecond);
        for (const Events& frameEvents : c.frames)
            eventsFrame(frameEvents);
        frameSeconds = 1.0f / 3.0f;
        idleFrames(3);
        const int left = int(std::string(editor.propertyText[name]).size());
        EXPECT_EQ(std::string(editor.propertyText[name]), text.substr(0, size_t(left)));
        EXPECT_NEAR(int(text.size()) - left, c.deleted, c.deleted > 1 ? 1 : 0);
        idleFrames(6);
        EXPECT_EQ(int(std::string(editor.propertyText[name]).size()), left);
    }
}

// The tree's "New voxbox" on the scene and on a group makes a box that plays: the level saved and played
// through the overlay holds a static body with the box's shape for each, and shows no notice. (With the
// window's GL, which the editor's previews of voxels are uploaded to.)
TEST_F(GlSlowEditor, aNewVoxelBoxOnTheSceneOrAGroupPlaysAsABox)
{
    ASSERT_EQ(game().state(), GameState::Edit);
    ASSERT_NE(editor.root, nullptr);
    DocEntity* group = editor.root->children[0];
    for (DocEntity* where : {editor.root, group}) {
        editor.select(where, false, false);
        ASSERT_NE(editor.addNewEntity("voxbox"), nullptr);
    }
    save();
    chooseInOverlay("data/level/small.xml", "Play");
    framesUntilSettled();
    ASSERT_EQ(game().state(), GameState::Play);
    EXPECT_EQ(game().notice().length(), 0) << game().notice().c_str();
    const TArray<Entity*>& bodies = world.scene().entitiesOfType(EntityBody);
    ASSERT_EQ(bodies.count(), 2);
    for (Entity* e : bodies) {
        const Body* body = static_cast<const Body*>(e);
        EXPECT_FALSE(body->dynamic);
        ASSERT_NE(body->firstChild, nullptr);
        ASSERT_EQ(body->firstChild->type, EntityShape);
        const Shape* box = static_cast<const Shape*>(body->firstChild);
        ASSERT_NE(box->volume, nullptr);
        // The schema's size, 50 x 30 x 20 voxels.
        EXPECT_EQ(box->volume->sizeX * box->volume->sizeY * box->volume->sizeZ, 50 * 30 * 20);
    }
}

// The tree's "Paste" (on a group and on the scene) and "Duplicate" (of a box a group holds outside every
// body) put each box where the game builds nothing of it in a new static body of its own, in the edit's one
// undo step; a box pasted or duplicated inside a body stays as it is. The level saved and played holds every
// box the editor made.
TEST_F(GlSlowEditor, aBoxPastedOrDuplicatedOutsideEveryBodyComesInABodyOfItsOwn)
{
    folder.writeFile("data/level/paste.xml", "<scene version=\"3\"><body><voxbox size=\"4 4 4\"/></body>"
                                             "<group><voxbox size=\"2 2 2\"/></group></scene>");
    printedBy([&] {
        chooseInOverlay("data/level/paste.xml", "Edit");
        framesUntilSettled();
    });
    ASSERT_EQ(game().state(), GameState::Edit);
    ASSERT_STREQ(editor.levelPath.c_str(), "data/level/paste.xml");
    if (overlay.visible)
        tapKey(DebugOverlay::toggleKey);
    slowFrame();
    ImGuiWindow* tree = window("Tree");
    ASSERT_NE(tree, nullptr);
    const float treeRow = gui().FontSize + gui().Style.ItemSpacing.y;
    const float menuRow = gui().FontSize + gui().Style.ItemSpacing.y;
    DocEntity* scene = editor.root;
    ASSERT_EQ(scene->children.count(), 2);
    DocEntity* body = scene->children[0];
    DocEntity* group = scene->children[1];
    // The tree's row of e: the rows shown above it, depth first through the open nodes.
    const auto rowOf = [&](const DocEntity* e) {
        int index = 0;
        bool found = false;
        const auto walk = [&](const auto& self, const DocEntity* node) -> void {
            if (found)
                return;
            if (node == e) {
                found = true;
                return;
            }
            index++;
            if (node->open) {
                for (const DocEntity* child : node->children)
                    self(self, child);
            }
        };
        walk(walk, editor.root);
        return index;
    };
    // A right-click on e's row, on its label (indented by its depth), then the item of its menu (0 first).
    const auto menuItem = [&](const DocEntity* e, int item) {
        ImVec2 at = row(tree, rowOf(e), treeRow);
        for (const DocEntity* p = e->parent; p; p = p->parent)
            at.x += gui().Style.IndentSpacing;
        clickFrame(at, 3);
        slowFrame();
        ImGuiWindow* menu = topPopup();
        ASSERT_NE(menu, nullptr);
        slowFrame();  // laid out hidden in its first frame
        clickFrame(row(menu, item, menuRow));
        slowFrame();
    };
    // The scene's and the body's arrows open them.
    clickFrame(ImVec2(tree->DC.CursorStartPos.x + 6.0f, row(tree, 0, treeRow).y));
    slowFrame();
    clickFrame(ImVec2(tree->DC.CursorStartPos.x + 6.0f + gui().Style.IndentSpacing, row(tree, rowOf(body), treeRow).y));
    slowFrame();
    ASSERT_TRUE(scene->open);
    ASSERT_TRUE(body->open);
    ASSERT_EQ(body->children.count(), 1);

    // The body's box: "Delete", "Move out of parent", "Duplicate", "Cut", "Copy".
    int steps = editor.undoHistory->count();
    ASSERT_NO_FATAL_FAILURE(menuItem(body->children[0], 2));
    ASSERT_EQ(body->children.count(), 2);
    EXPECT_EQ(body->children[1]->type, EditorVoxBox);
    EXPECT_EQ(editor.undoHistory->count(), steps + 1);
    ASSERT_NO_FATAL_FAILURE(menuItem(body->children[0], 4));

    struct Case
    {
        const char* name;
        DocEntity* target;  // clicked
        int item;           // the menu's "Paste", or "Duplicate" for the group's box
        bool duplicate;
    };
    const Case cases[] = {
        // The group: "Convert to new prefab...", "Delete", "Delete but keep children", "Move out of parent",
        // "Duplicate", "Cut", "Copy", "Paste".
        {"pasted on a group", group, 7, false},
        // The scene: "Move out of parent", "Paste".
        {"pasted on the scene", scene, 1, false},
        {"the group's box duplicated", nullptr, 2, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DocEntity* parent = c.duplicate ? group : c.target;
        DocEntity* clicked = c.duplicate ? group->children[0] : c.target;
        if (c.duplicate && !group->open) {
            clickFrame(ImVec2(tree->DC.CursorStartPos.x + 6.0f + gui().Style.IndentSpacing,
                              row(tree, rowOf(group), treeRow).y));
            slowFrame();
        }
        ASSERT_TRUE(c.duplicate ? group->open : true);
        const int children = parent->children.count();
        steps = editor.undoHistory->count();
        ASSERT_NO_FATAL_FAILURE(menuItem(clicked, c.item));
        ASSERT_EQ(parent->children.count(), children + 1);
        EXPECT_EQ(editor.undoHistory->count(), steps + 1);
        // The new box, selected, in a new static body that takes its place.
        ASSERT_EQ(editor.selection.count(), 1);
        DocEntity* box = editor.selection[0];
        EXPECT_EQ(box->type, EditorVoxBox);
        DocEntity* made = box->parent;
        ASSERT_NE(made, nullptr);
        EXPECT_EQ(made->type, EditorBody);
        EXPECT_EQ(made->parent, parent);
        EXPECT_EQ(made->children.count(), 1);
        EXPECT_EQ(made->properties.get("dynamic").length(), 0);
    }

    // One undo takes the last box with its body away (the keys taken by the view, under the mouse).
    const int groupChildren = group->children.count();
    slowFrame([](Input& in) { in.onMouseMoveTo(640, 360); });
    slowFrame();
    slowFrame([](Input& in) {
        in.onKeyDown(KeyCode::Ctrl);
        in.onKeyDown('z');
        in.onKeyUp('z');
        in.onKeyUp(KeyCode::Ctrl);
    });
    slowFrame();
    ASSERT_NE(editor.root, nullptr);
    ASSERT_EQ(editor.root->children.count(), 3);
    EXPECT_EQ(editor.root->children[1]->children.count(), groupChildren - 1);
    slowFrame([](Input& in) {
        in.onKeyDown(KeyCode::Ctrl);
        in.onKeyDown(KeyCode::Shift);
        in.onKeyDown('z');
        in.onKeyUp('z');
        in.onKeyUp(KeyCode::Shift);
        in.onKeyUp(KeyCode::Ctrl);
    });
    slowFrame();
    ASSERT_EQ(editor.root->children[1]->children.count(), groupChildren);

    // Played: the two boxes in the level's body, and one in each body the editor made; the group's own box
    // stands outside every body as the file has it.
    save();
    printedBy([&] {
        chooseInOverlay("data/level/paste.xml", "Play");
        framesUntilSettled();
    });
    ASSERT_EQ(game().state(), GameState::Play);
    int boxes = 0;
    const TArray<Entity*>& bodies = world.scene().entitiesOfType(EntityBody);
    EXPECT_EQ(bodies.count(), 4);
    for (Entity* e : bodies) {
        for (Entity* child = e->firstChild; child; child = child->nextSibling)
            boxes += child->type == EntityShape ? 1 : 0;
    }
    EXPECT_EQ(boxes, 5);
}

// A window dragged by its title over three frames moves by the whole drag, and stops where it was let go.
TEST_F(GlSlowEditor, aDragOverThreeFramesMovesAWindowByTheDrag)
{
    ImGuiWindow* properties = window("Properties");
    ASSERT_NE(properties, nullptr);
    const ImVec2 start = properties->Pos;
    const ImVec2 grip(start.x + 80.0f, start.y + gui().FontSize * 0.5f + gui().Style.FramePadding.y);
    eventsFrame({moveTo(grip), button(true)});
    eventsFrame({moveTo(ImVec2(grip.x - 40.0f, grip.y + 20.0f))});
    eventsFrame({moveTo(ImVec2(grip.x - 120.0f, grip.y + 60.0f))});
    eventsFrame({button(false), moveTo(ImVec2(grip.x - 300.0f, grip.y + 200.0f))});
    idleFrames(2);
    EXPECT_FLOAT_EQ(properties->Pos.x, start.x - 120.0f);
    EXPECT_FLOAT_EQ(properties->Pos.y, start.y + 60.0f);
}

// A right-click on the tree in the frame that asks for play (F5) is still waiting when the editor is left;
// back in the editor by F4 it opens no menu under the mouse.
TEST_F(GlSlowEditor, nothingWaitingActsAfterTheEditorIsLeftAndEnteredAgainByF4)
{
    chooseInOverlay("data/level/small.xml", "Edit");  // the overlay's recent level, for F4 and F5
    ASSERT_TRUE(framesUntil(GameState::Edit));
    idleFrames(2);
    ASSERT_FALSE(overlay.visible);
    ImGuiWindow* tree = window("Tree");
    ASSERT_NE(tree, nullptr);
    const float treeRow = gui().FontSize + gui().Style.ItemSpacing.y;

    Events leave = tap(SDLK_F5);
    const Events rightClick = click(row(tree, 0, treeRow), SDL_BUTTON_RIGHT);
    leave.insert(leave.end(), rightClick.begin(), rightClick.end());
    eventsFrame(leave);
    ASSERT_TRUE(framesUntil(GameState::Play));
    idleFrames(2);
    eventsFrame(tap(SDLK_F4));
    ASSERT_TRUE(framesUntil(GameState::Edit));
    for (int i = 0; i < 4; i++) {
        eventsFrame({});
        EXPECT_EQ(topPopup(), nullptr) << "frame " << i;
    }
    // The tree still takes a right-click as before.
    eventsFrame(rightClick);
    idleFrames(1);
    EXPECT_NE(topPopup(), nullptr);
}

// The overlay hidden by F1 between a click's press and its release, and shown again: the release left
// waiting does not select the level under the mouse.
TEST_F(GlSlowEditor, nothingWaitingActsAfterTheOverlayIsHiddenAndShownAgainByF1)
{
    eventsFrame(tap(SDLK_F1));
    idleFrames(1);  // a new window is laid out hidden in its first frame
    ASSERT_TRUE(overlay.visible);
    // The first row of the "Levels" list, as chooseInOverlay finds it.
    const ImVec2 firstLevel(380.0f, float(10 + 19 + 8 + 3 * 23 + 5 + 17 + 8 + 6));
    eventsFrame(click(firstLevel));
    eventsFrame(tap(SDLK_F1));
    ASSERT_FALSE(overlay.visible);
    idleFrames(1);
    eventsFrame(tap(SDLK_F1));
    ASSERT_TRUE(overlay.visible);
    idleFrames(3);
    EXPECT_STREQ(overlay.selectedLevel.c_str(), "");
    // A click shown in full selects it, as before.
    eventsFrame(click(firstLevel));
    idleFrames(1);
    EXPECT_STREQ(overlay.selectedLevel.c_str(), "data/level/small.xml");
}

} // namespace
