// tests/game/HeadlessGame.h
// A headless Game in a folder and a home of the test's own, with the parts its states touch (the
// interfaces, the debug overlay, the camera, the editor and three workers), played frame by frame with the
// window's live input apart from the Game's copy. Each frame takes frameSeconds of the game's clock.
#pragma once
#include "core/threads/TThreadPool.h"
#include "editor/Editor.h"
#include "game/Camera.h"
#include "game/DebugOverlay.h"
#include "game/Game.h"
#include "game/TestGame.h"
#include "platform/Input.h"
#include "script/Hud.h"
#include "support/GameTestAccess.h"
#include "support/ScopedEnvironment.h"
#include "support/ScopedWorkingDirectory.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <string>

class HeadlessGame : public testing::Test
{
protected:
    HeadlessGame()
    {
        GameTestAccess inside = insideOf(game());
        inside.input = &input;
        inside.menuHud = &menuHud;
        inside.loadingHud = &loadingHud;
        inside.customHud = &customHud;
        inside.debugOverlay = &overlay;
        inside.camera = &camera;
        inside.editor = &editor;
        inside.threadPool = &pool;
        inside.width = 1280;
        inside.height = 720;
        frameSeconds = 1.0f / 60.0f;
        inside.frameSecondsSource = [] { return frameSeconds; };
        editor.voxFileCache = &world.voxFileCache;
    }
    ~HeadlessGame() override
    {
        insideOf(game()).requestedState = GameState::None;
        world.scene().clear();
        insideOf(game()).editor = nullptr;
        delete insideOf(game()).splashHud;
        delete insideOf(game()).aboutHud;
        insideOf(game()).splashHud = insideOf(game()).aboutHud = nullptr;
    }
    Game& game() { return world.game; }
    void frame()
    {
        live.beginFrame();
        game().frame(live);
    }
    // Starts level (a path) as the menu does, then plays frames.
    void play(const char* path, int frames)
    {
        insideOf(game()).levelPath = path;
        game().switchState(GameState::Play);
        insideOf(game()).transitionFade = 0.0f;
        for (int i = 0; i < frames; i++)
            frame();
    }
    // A quick save, then a quick load, as the in-game interface asks for them, with frames until the load
    // is done (a second's worth at most); false when it was not.
    bool quickSavedAndLoaded()
    {
        game().requestQuickSave();
        frame();
        game().requestQuickLoad();
        for (int i = 0; i < 60 && insideOf(game()).quickLoadRequested; i++)
            frame();
        return !insideOf(game()).quickLoadRequested;
    }
    // A key pressed and released within one frame.
    void tapKey(int key)
    {
        live.beginFrame();
        live.onKeyDown(key);
        live.onKeyUp(key);
        game().frame(live);
    }
    // A click whose move, press and release fall in one frame (button 1 left, 3 right), then one frame more
    // for the release to reach the interfaces.
    void clickInOneFrame(int x, int y, int button = 1)
    {
        live.beginFrame();
        live.onMouseMoveTo(x, y);
        live.onMouseDown(button);
        live.onMouseUp(button);
        game().frame(live);
        frame();
    }
    // Shows the debug overlay, chooses level (a path) in its "Levels" list and clicks the "Play" or "Edit"
    // button below it. The "Control" window stands at (340, 10): three button rows
    // of 23 pixels under a title bar of 19 and a padding of 8, a separator, the "Levels" line, then the
    // list of 280 pixels with rows of 17.
    void chooseInOverlay(const char* level, const char* button)
    {
        tapKey(DebugOverlay::toggleKey);
        frame();  // a new window is laid out hidden in its first frame
        const int listTop = 10 + 19 + 8 + 3 * 23 + 5 + 17 + 8;
        for (int row = 0; row < 4 && !(overlay.selectedLevel == level); row++)
            clickInOneFrame(380, listTop + row * 17 + 6);
        ASSERT_STREQ(overlay.selectedLevel.c_str(), level);
        clickInOneFrame(std::string(button) == "Play" ? 362 : 404, listTop - 8 + 280 + 4 + 9);
    }

    // Answers the overlay's unsaved-changes question: "Save", "Discard" or "Cancel". The question stands
    // at a fixed place under the middle of the 1280 x 720 window, (400, 360): a title bar of 19 pixels, a
    // padding of 8 and two lines of 17 above its three buttons of 120 pixels, 8 apart.
    void answerUnsavedQuestion(const std::string& answer)
    {
        const int index = answer == "Save" ? 0 : answer == "Discard" ? 1 : 2;
        // The question is laid out hidden in the frame it opens in; this one shows it.
        frame();
        clickInOneFrame(400 + 8 + index * 128 + 60, 360 + 19 + 8 + 2 * 17 + 9);
        // The overlay takes the move, the press and the release in frames of their own: the button acts on
        // the release.
        frame();
    }

    // The game's clock reads it through a plain function; one test runs at a time.
    static inline float frameSeconds = 1.0f / 60.0f;
    TempFolder home;
    ScopedEnvironment homeVariable{"HOME", home.path().c_str()};
    ScopedEnvironment documents{"XDG_DOCUMENTS_DIR", nullptr};
    TempFolder folder;
    ScopedWorkingDirectory cwd{folder.path()};
    TThreadPool pool{3}; // steps spread over workers, as in the game
    TestGame world;
    Input input;
    Hud menuHud, loadingHud, customHud;
    DebugOverlay overlay;
    Camera camera;
    Editor editor{insideOf(world.game).levelId};
    Input live;
};
