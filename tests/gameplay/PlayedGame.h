// tests/gameplay/PlayedGame.h
// A Game without a window playing one level from its level file and scripts, run through the Game's own
// frames (input, scene update and scripts, fixed steps, the held tool's model) of one fixed step each,
// and driven only as a player drives it: keys and mouse buttons held or let go, frame by frame; and the
// texts its in-game interface shows.
#pragma once
#include "../game/TestGame.h"

#include "core/memory/Memory.h"
#include "core/threads/TThreadPool.h"
#include "editor/Editor.h"
#include "game/Camera.h"
#include "game/GameOptions.h"
#include "platform/Input.h"
#include "script/Hud.h"
#include "tests/support/GameTestAccess.h"
#include "support/ScopedEnvironment.h"
#include "support/ScopedWorkingDirectory.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>

class PlayedGame
{
public:
    static constexpr float Step = 0.0166667f;

    // Plays levelPath (below "data/level/" of folder, which becomes the working directory) from the play
    // state's start, with the default options and a user folder of its own.
    PlayedGame(const std::string& folder, const char* levelPath)
        : cwd(folder), home("HOME", user.path().c_str()), xdg("XDG_CONFIG_HOME", (user / "config").c_str()),
          documents("XDG_DOCUMENTS_DIR", nullptr)
    {
        Game& g = world.game;
        GameTestAccess inside = insideOf(g);
        inside.editor = &editor;
        inside.threadPool = &pool;
        inside.camera = &camera;
        inside.input = &gameInput;
        inside.frameSecondsSource = [] { return Step; };
        editor.voxFileCache = &world.voxFileCache;
        GameOptions().writeDefaults(world.registry);
        inside.options.read(world.registry);
        inside.levelPath = levelPath;
        g.switchState(GameState::Play);
    }
    ~PlayedGame() { world.scene().clear(); }
    PlayedGame(const PlayedGame&) = delete;
    PlayedGame& operator=(const PlayedGame&) = delete;

    // One frame with exactly these keys and mouse buttons held: each is pressed in the first frame that
    // holds it and released in the first that does not.
    void frame(std::initializer_list<int> keys = {}, std::initializer_list<int> buttons = {})
    {
        live.beginFrame();
        for (int key : held)
            if (!contains(keys, key))
                live.onKeyUp(key);
        for (int key : keys)
            if (!live.isKeyDown(key))
                live.onKeyDown(key);
        held.assign(keys.begin(), keys.end());
        for (int b = 1; b <= 3; b++) {
            const bool want = contains(buttons, b);
            if (want && !live.isMouseDown(b))
                live.onMouseDown(b);
            else if (!want && live.isMouseDown(b))
                live.onMouseUp(b);
        }
        world.game.frame(live);
    }
    void frames(int count, std::initializer_list<int> keys = {}, std::initializer_list<int> buttons = {})
    {
        for (int i = 0; i < count; i++)
            frame(keys, buttons);
    }
    // A key pressed and let go: one frame down, one up.
    void tap(int key)
    {
        frame({key});
        frame();
    }

    Player& player() { return world.player; }
    Scene& scene() { return world.scene(); }
    Registry& registry() { return world.registry; }
    // What the game holds for the level as the memory net judges it past its ceiling: the process's
    // memory above its reading as the level started, once what was freed went back. -1 while the net has
    // no reading.
    int64_t levelBytes()
    {
        const LevelWatchdog& net = insideOf(world.game).levelWatchdog;
        if (net.memoryBaseline() < 0)
            return -1;
        memReturnFreed();
        return net.levelBytes(memProcessBytes());
    }

private:
    static bool contains(std::initializer_list<int> list, int value)
    {
        for (int v : list)
            if (v == value)
                return true;
        return false;
    }

    TempFolder user;
    ScopedWorkingDirectory cwd;
    ScopedEnvironment home;
    ScopedEnvironment xdg;
    ScopedEnvironment documents;
    TThreadPool pool{2};

public:
    TestGame world;

private:
    Editor editor{insideOf(world.game).levelId};
    Camera camera;
    Input gameInput;
    Input live;
    std::vector<int> held;
};

// The texts the in-game interface writes in a frame, one a line, as the game draws it over the world.
class HudTexts
{
public:
    explicit HudTexts(Hud& hud) : mHud(hud)
    {
        // Every text goes on to the real UiText, so the script draws exactly as it would.
        EXPECT_TRUE(hud.lua.runString("local drawText = UiText\n"
                                      "function UiText(text, ...)\n"
                                      "  shownTexts = shownTexts .. tostring(text) .. '\\n'\n"
                                      "  return drawText(text, ...)\n"
                                      "end"));
    }
    std::string drawn()
    {
        EXPECT_TRUE(mHud.lua.runString("shownTexts = ''"));
        mHud.draw(nullptr);
        return mHud.lua.getGlobalString("shownTexts").c_str();
    }

private:
    Hud& mHud;
};
