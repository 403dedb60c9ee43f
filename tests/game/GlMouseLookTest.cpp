// Mouse look across a display change, played as a person plays it: the real application on a 1920 x 1080
// screen of its own, first in fullscreen, then, after the main menu's options page has applied a 1280 x 720
// window and the game has started over, in that window. The pointer is moved by hand, relative to where
// it stands, so that the screen holds it inside the window while the game holds the mouse: a turn of the
// same size must turn the player as far in the window as in fullscreen.
#include "PlayedApplication.h"

#include "platform/DisplayModes.h"
#include "script/Hud.h"
#include "support/GameTestAccess.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <cmath>

namespace {

// Fullscreen on a 1920 x 1080 screen, at the lowest quality and a quarter of the render scale.
class GlMouseLook : public PlayedScreen
{
protected:
    GlMouseLook() : PlayedScreen(1920, 1080, "<display><mode value=\"0\"/><resolution value=\"0\"/></display>") {}
};

TEST_F(GlMouseLook, aTurnInAWindowAfterApplyDisplayIsAsLargeAsInFullscreen)
{
    // The window list of a 1920 x 1080 screen: the screen less 120 lines, 1600 x 900, 1280 x 720.
    int width = 0, height = 0;
    getDisplayResolution(1, 2, &width, &height);
    ASSERT_EQ(width, 1280);
    ASSERT_EQ(height, 720);
    // Farther than a quarter of the window's width: a pointer held anywhere but the window's centre
    // would meet the window's edge on the way.
    const int move = 500;

    float fullscreenTurn = 0.0f;
    {
        PlayedApplication run;
        ASSERT_TRUE(run.start());
        ASSERT_EQ(run.game->width(), 1920);
        ASSERT_TRUE(run.until(60, [&] { return run.game->state() == GameState::Splash; }));
        run.click(960, 540);
        ASSERT_TRUE(run.until(120, [&] { return run.game->state() == GameState::Menu && insideOf(*run.game).transitionFade == 0.0f; }));
        ASSERT_TRUE(run.playFirstLevel());
        fullscreenTurn = run.turnFor(move);
        ASSERT_GT(std::fabs(fullscreenTurn), 0.1f);

        // Escape, the pause menu's Main menu, then the options page: Window, its third size, Apply display.
        run.tap(SDLK_ESCAPE);
        ASSERT_TRUE(run.game->paused());
        run.click(960, 850);
        ASSERT_TRUE(run.until(120, [&] { return run.game->state() == GameState::Menu && insideOf(*run.game).transitionFade == 0.0f; }));
        run.click(960, 700);
        run.click(1180, 220);
        run.click(1180, 280);
        run.click(1180, 280);
        run.click(1180, 340);
        ASSERT_TRUE(g_restartRequested);
        EXPECT_EQ(g_displayMode, 1);
        EXPECT_EQ(g_displayResolution, 2);
        EXPECT_FALSE(run.application.isRunning());
    }

    // The game starts over in the window, in the main menu.
    PlayedApplication run;
    ASSERT_TRUE(run.start());
    int windowWidth = 0, windowHeight = 0;
    SDL_GetWindowSize(SDL_GL_GetCurrentWindow(), &windowWidth, &windowHeight);
    EXPECT_EQ(windowWidth, 1280);
    EXPECT_EQ(windowHeight, 720);
    ASSERT_TRUE(run.until(120, [&] { return run.game->state() == GameState::Menu && insideOf(*run.game).transitionFade == 0.0f; }));
    EXPECT_EQ(run.game->width(), 1280);
    EXPECT_EQ(run.game->height(), 720);
    // The menu opens on its options page after a display change; Back leaves it.
    ASSERT_TRUE(run.game->menuHud()->lua.getGlobalBool("optionsShown"));
    run.click(960, 990);
    ASSERT_FALSE(run.game->menuHud()->lua.getGlobalBool("optionsShown"));
    ASSERT_TRUE(run.playFirstLevel());
    const float windowTurn = run.turnFor(move);
    EXPECT_NEAR(windowTurn, fullscreenTurn, std::fabs(fullscreenTurn) * 0.01f);
}

} // namespace
