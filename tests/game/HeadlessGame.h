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
