// The edit state as the game runs it, headless, with the frame clock fed by the test: the notice of a save
// lasts its seconds of real time at any frame rate and ends with the stay in the editor or with its
// document; at 3 frames a second a click within one frame works on the panels' menus, buttons and tree.
#include "document/DocEntity.h"
#include "editor/Editor.h"
#include "editor/EditorGui.h"
#include "game/Camera.h"
#include "game/DebugOverlay.h"
#include "game/Game.h"
#include "game/HeadlessGame.h"
#include "platform/Input.h"
#include "platform/InputKeys.h"
#include "script/Hud.h"
#include "support/CapturedOutput.h"
#include "support/GameTestAccess.h"
#include "support/ScopedEnvironment.h"
#include "support/ScopedWorkingDirectory.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>
#include <imgui/imgui.h>
#include <imgui/imgui_internal.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace {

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

// The editor at 3 frames a second, each press, release and move of a frame queued as the window queues
// them, and its panels laid out after the frame as the windowed game lays them out (the headless game has
// no window to draw them in). The panels' windows stand where ImGui put them: the rows are found from the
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
    // small.xml anew, opened by the overlay's Edit (so that it is the recent level), with the change made.
    void editSmallWithAChange()
    {
        folder.writeFile("data/level/small.xml", Small);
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
        ASSERT_EQ(editor.root->children.count(), 0);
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
// editor, Discard goes on without it, Save writes the file as Ctrl+S does and goes on.
TEST_F(UnsavedEditor, leavingTheDocumentWithAnUnsavedChangeAsksFirst)
{
    struct Case
    {
        const char* name;
        const char* route;   // "Edit" (the overlay's Edit of other.xml), "F5" (play recent) or "Main menu"
        const char* answer;  // "Save", "Discard" or "Cancel"
        GameState after;
    };
    const Case cases[] = {
        {"the overlay's Edit, cancelled", "Edit", "Cancel", GameState::Edit},
        {"the overlay's Edit, discarded", "Edit", "Discard", GameState::Edit},
        {"the overlay's Edit, saved", "Edit", "Save", GameState::Edit},
        {"F5, cancelled", "F5", "Cancel", GameState::Edit},
        {"F5, saved", "F5", "Save", GameState::Play},
        {"the overlay's Main menu, discarded", "Main menu", "Discard", GameState::Menu},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        editSmallWithAChange();
        const std::string route = c.route, answer = c.answer;
        printedBy([&] {
            if (route == "Edit")
                chooseInOverlay("data/level/other.xml", "Edit");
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
        }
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

} // namespace
