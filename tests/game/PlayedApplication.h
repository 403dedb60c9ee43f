// tests/game/PlayedApplication.h
// One run of the executable's main loop in a test: an Application started from the display options in
// the user folder, driven only by events put into the window's queue and by the pointer itself, as a
// person drives it, and the fixture of a virtual screen and a user folder such runs start from. Positions
// are in the interface's 1920 x 1080 units.
#pragma once
#include "game/Application.h"
#include "game/Game.h"

#include "gameplay/Player.h"
#include "platform/Device.h"
#include "platform/DisplayModes.h"
#include "platform/Input.h"
#include "platform/TWindow.h"
#include "platform/VideoSystem.h"

#include "support/CapturedOutput.h"
#include "tests/support/GameTestAccess.h"
#include "support/PinGlDriver.h"
#include "support/ScopedEnvironment.h"
#include "support/ScopedWorkingDirectory.h"
#include "support/TempFolder.h"
#include "support/VirtualScreen.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <chrono>
#include <string>

class PlayedApplication
{
public:
    ~PlayedApplication() { application.shutdown(); }

    bool start()
    {
        const DisplayModeLists& lists = getDisplayModeLists();
        loadDisplayOptions(lists.modes[0], lists.counts[0]);
        g_restartRequested = false;
        bool started = false;
        printedBy([&] { started = application.start(); });
        if (!started)
            return false;
        application.window->setMessageBoxesShown(false);
        pinGlDriver();
        game = application.game;
        scale = Game::interfaceScale(game->width(), game->height());
        return true;
    }

    // Passes until done says so, for at least limit passes and at least 10 seconds: the fades run on the
    // clock.
    template <class Done>
    bool until(int limit, Done done)
    {
        const auto start = std::chrono::steady_clock::now();
        for (int i = 0; application.isRunning(); i++) {
            if (done())
                return true;
            if (i >= limit && std::chrono::steady_clock::now() - start > std::chrono::seconds(10))
                break;
            application.runPass();
        }
        return done();
    }
    void passes(int count)
    {
        for (int i = 0; i < count && application.isRunning(); i++)
            application.runPass();
    }

    // A key pressed and let go before the next frame; the frame after it sees the press.
    void pressKey(SDL_Keycode sym)
    {
        for (bool down : {true, false}) {
            SDL_Event event{};
            event.type = down ? SDL_KEYDOWN : SDL_KEYUP;
            event.key.state = down ? SDL_PRESSED : SDL_RELEASED;
            event.key.keysym.sym = sym;
            push(event);
        }
    }
    void tap(SDL_Keycode sym)
    {
        pressKey(sym);
        passes(2);
    }
    // The pointer moved to an interface point (1920 x 1080 units), then a press and release there. The
    // press waits until the game has seen the pointer arrive, as a hand waits to see it over the button: a
    // loaded X server can report the move a few frames late. (A pointer the game holds at the centre never
    // arrives; the press goes after a few passes all the same.)
    void click(float x, float y)
    {
        const int px = int(x * scale), py = int(y * scale);
        SDL_WarpMouseInWindow(SDL_GL_GetCurrentWindow(), px, py);
        passes(2);
        for (int i = 0; i < 60 && (application.input->getMouseX() != px || application.input->getMouseY() != py); i++)
            passes(1);
        button(px, py, true);
        button(px, py, false);
        passes(2);
    }
    // The hand moves the mouse dx pixels to the right of where the pointer stands; the screen keeps the
    // held pointer inside the window.
    void moveMouseBy(int dx)
    {
        int x = 0, y = 0;
        SDL_GetGlobalMouseState(&x, &y);
        SDL_WarpMouseGlobal(x + dx, y);
        passes(3);
    }

    // From the menu into the first level, faded in, the player on the ground and the mouse held.
    bool playFirstLevel()
    {
        click(960, 600);
        return until(120, [&] { return game->state() == GameState::Play; }) &&
               until(240, [&] { return insideOf(*game).transitionFade == 0.0f && game->player()->ground.onGround; });
    }
    // The player's turn, in radians about the vertical, for a hand's move of dx pixels.
    float turnFor(int dx)
    {
        passes(3);  // the pointer back at the centre the game holds it to
        const float before = game->player()->look.yaw;
        moveMouseBy(dx);
        return game->player()->look.yaw - before;
    }

    Application application;
    Game* game = nullptr;
    float scale = 1.0f;

protected:
    // The left button pressed or let go at a window pixel.
    static void button(int x, int y, bool down)
    {
        SDL_Event event{};
        event.type = down ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
        event.button.button = SDL_BUTTON_LEFT;
        event.button.state = down ? SDL_PRESSED : SDL_RELEASED;
        event.button.clicks = 1;
        event.button.x = x;
        event.button.y = y;
        push(event);
    }
    static void push(SDL_Event& event)
    {
        event.common.timestamp = SDL_GetTicks();
        ASSERT_EQ(SDL_PushEvent(&event), 1) << SDL_GetError();
    }
};

// What a played run starts from besides its screen: the source tree as the working folder (the game's data),
// a home folder of its own whose documents are the user folder, and no sound card.
struct PlayedUserFolder
{
    std::string userFile(const char* name) const { return home / ("Documents/Brokvale/" + std::string(name)); }

    ScopedWorkingDirectory cwd{BROKVALE_SOURCE_DIR};
    TempFolder home;
    ScopedEnvironment homeVariable{"HOME", home.path().c_str()};
    ScopedEnvironment config{"XDG_CONFIG_HOME", (home / "config").c_str()};
    ScopedEnvironment documents{"XDG_DOCUMENTS_DIR", nullptr};
    ScopedEnvironment audio{"SDL_AUDIODRIVER", "dummy"};
};

// A virtual screen of the test's own with the size lists made from it, a user folder whose options.xml
// holds the given display keys with the lowest quality and a quarter of the render scale, and no sound.
class PlayedScreen : public testing::Test
{
protected:
    PlayedScreen(int width, int height, const std::string& displayOptions)
        : screen(width, height), displayOptions(displayOptions)
    {
    }
    void SetUp() override
    {
        if (!screen.isRunning())
            GTEST_SKIP() << "No virtual screen for the game's window";
        ASSERT_TRUE(startVideoSystem());
        videoStarted = true;
        // The size lists are the process's, made from the screen a test opened first: this screen's here.
        ASSERT_TRUE(buildDisplayModes());
        g_displayChanged = false;
        home.writeFile("Documents/Brokvale/options.xml",
                       "<registry version=\"0.4.6\"><options>" + displayOptions +
                           "<gfx><quality value=\"1\"/><renderscale value=\"25\"/></gfx></options></registry>\n");
    }
    void TearDown() override
    {
        g_restartRequested = false;
        g_displayChanged = false;
        if (videoStarted)
            stopVideoSystem();
    }

    VirtualScreen screen;
    std::string displayOptions;
    PlayedUserFolder user;
    TempFolder& home = user.home;
    bool videoStarted = false;
};
