// The shipped game played the way a person plays it: the real application in a window of its own screen,
// driven only by events put into the window's own event queue (keys, mouse moves and clicks), its frames
// timed by the clock, the state read only to check what the player would see. It goes from the splash
// through the menu into the first level, takes the sledgehammer and breaks the notice board ahead, walks to
// the car and drives it, quick saves and quick loads by the function keys, and leaves through the pause
// menu and the main menu's Quit. A picture of each step is kept in the test's output folder
// ("playthrough/" beside the test program).
#include "game/Application.h"
#include "game/Camera.h"
#include "game/Game.h"
#include "game/Scene.h"

#include "core/data/Registry.h"
#include "core/geometry/TAabb.h"
#include "core/streams/TFileOutputStream.h"
#include "gameplay/Player.h"
#include "gameplay/Vehicle.h"
#include "graphics/TPngWriter.h"
#include "platform/Device.h"
#include "platform/DisplayModes.h"
#include "platform/Input.h"
#include "platform/TWindow.h"
#include "platform/VideoSystem.h"

#include "PlayedApplication.h"
#include "StaticVoxels.h"

#include "support/CapturedOutput.h"
#include "support/GameTestAccess.h"
#include "support/PinGlDriver.h"
#include "support/ScopedEnvironment.h"
#include "support/ScopedWorkingDirectory.h"
#include "support/TempFolder.h"
#include "support/VirtualScreen.h"

#include <GL/glew.h>
#include <SDL.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

// The first level's notice board between its posts, ahead of the spawn point, and the car's driver seat.
const TAabb NoticeBoard(TVec3(-0.5f, 1.1f, 5.2f), TVec3(0.5f, 1.9f, 5.6f));

// The horizontal direction the player looks, as an angle about +Y (0 along -Z).
float heading(const Player& player)
{
    TVec3 forward;
    player.pose.eye.rotation.rotate(forward, TVec3(0.0f, 0.0f, -1.0f));
    return std::atan2(-forward.x, -forward.z);
}

float headingTo(const TVec3& from, const TVec3& to)
{
    return std::atan2(-(to.x - from.x), -(to.z - from.z));
}

float wrapAngle(float a)
{
    while (a > 3.14159265f)
        a -= 6.2831853f;
    while (a < -3.14159265f)
        a += 6.2831853f;
    return a;
}

float horizontalDistance(const TVec3& a, const TVec3& b)
{
    return std::hypot(a.x - b.x, a.z - b.z);
}

// The played application with a screen and a user folder of its own, and the moves the play-through makes
// besides keys and clicks.
class PlayThrough : public PlayedApplication
{
public:
    PlayThrough()
    {
        std::filesystem::create_directories(output);
        // What a player who chose a window, the lowest quality and half the render scale on the options
        // page has in the user folder.
        home.writeFile("Documents/Brokvale/options.xml",
                       "<registry version=\"0.4.6\"><options><display><mode value=\"2\"/><resolution value=\"0\"/>"
                       "</display><gfx><quality value=\"1\"/><renderscale value=\"50\"/></gfx></options></registry>\n");
    }
    ~PlayThrough()
    {
        application.shutdown();
        stopVideoSystem();
    }

    // As the executable starts: the size lists of a new process (built from this test's screen, not an
    // earlier test's), the display options from the user folder, then the window and the Game.
    bool start() { return startVideoSystem() && buildDisplayModes() && PlayedApplication::start(); }

    void key(SDL_Keycode sym, bool down)
    {
        SDL_Event event{};
        event.type = down ? SDL_KEYDOWN : SDL_KEYUP;
        event.key.state = down ? SDL_PRESSED : SDL_RELEASED;
        event.key.keysym.sym = sym;
        push(event);
    }
    // A click where the captured pointer stands, at the window's centre.
    void clickInPlay()
    {
        button(game->width() / 2, game->height() / 2, true);
        button(game->width() / 2, game->height() / 2, false);
        passes(2);
    }
    // The captured mouse moved by dx pixels to the right, the pointer itself moved as a hand moves it; the
    // game puts it back at the centre each frame.
    void look(int dx)
    {
        SDL_WarpMouseInWindow(SDL_GL_GetCurrentWindow(), game->width() / 2 + dx, game->height() / 2);
        passes(2);
    }
    // Turns the player until it looks at target within 0.1 radians; false when it never does.
    bool turnTo(const TVec3& target)
    {
        // Which way a move to the right turns the view, measured the way a player learns it.
        const float before = heading(*game->player());
        look(40);
        const float turned = wrapAngle(heading(*game->player()) - before);
        if (std::fabs(turned) < 1e-4f)
            return false;
        const float radiansPerPixel = turned / 40.0f;
        for (int i = 0; i < 30; i++) {
            const TVec3& feet = game->player()->pose.transform.position;
            const float error = wrapAngle(headingTo(feet, target) - heading(*game->player()));
            if (std::fabs(error) < 0.1f)
                return true;
            const int dx = int(std::lround(std::clamp(error / radiansPerPixel, -300.0f, 300.0f)));
            look(dx == 0 ? (error / radiansPerPixel > 0 ? 1 : -1) : dx);
        }
        return false;
    }

    // The picture the window shows (the interface's frame buffer) as a PNG in the output folder.
    void picture(const std::string& name)
    {
        std::vector<uint8_t> pixels(size_t(game->width()) * size_t(game->height()) * 3);
        glBindFramebuffer(GL_READ_FRAMEBUFFER, insideOf(*game).uiFrameBuffer.getFramebuffer());
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glReadPixels(0, 0, game->width(), game->height(), GL_RGB, GL_UNSIGNED_BYTE, pixels.data());
        TFileOutputStream file((output / (name + ".png")).c_str(), false);
        TPngWriter png;
        EXPECT_TRUE(png.open(file, game->width(), game->height(), false) && png.write(pixels.data(), true)) << name;
    }

    std::string userFile(const char* name) const { return user.userFile(name); }

    VirtualScreen screen{VirtualScreen::smallWidth, VirtualScreen::smallHeight};
    PlayedUserFolder user;
    TempFolder& home = user.home;
    const std::filesystem::path output = std::filesystem::path(BROKVALE_TEST_OUTPUT_DIR) / "playthrough";

};

TEST(GlPlayThrough, theFirstLevelPlayedFromTheSplashToQuit)
{
    PlayThrough play;
    if (!play.screen.isRunning() && !std::getenv("DISPLAY"))
        GTEST_SKIP() << "No display for an OpenGL context";
    ASSERT_TRUE(play.start());
    Game& game = *play.game;

    // The splash, skipped by a click; the menu fades in.
    ASSERT_TRUE(play.until(60, [&] { return game.state() == GameState::Splash; }));
    play.passes(3);
    play.picture("01-splash");
    play.click(960, 540);
    ASSERT_TRUE(play.until(120, [&] { return game.state() == GameState::Menu && insideOf(game).transitionFade == 0.0f; }));
    play.picture("02-menu");

    // Play: the first level, faded in, the player standing at the spawn point.
    play.click(960, 600);
    ASSERT_TRUE(play.until(120, [&] { return game.state() == GameState::Play; }));
    ASSERT_TRUE(play.until(240, [&] { return insideOf(game).transitionFade == 0.0f && game.player()->ground.onGround; }));
    play.picture("03-first-level");
    Scene& scene = *game.scene();
    Player& player = *game.player();

    // Key 1: the sledgehammer in the hand.
    play.tap(SDLK_1);
    EXPECT_EQ(player.getCurrentTool(), PlayerToolSledge);
    ASSERT_NE(player.tool.toolBody, nullptr);
    play.picture("04-sledgehammer");

    // Forward to the notice board ahead, then a swing at it: voxels of the board are gone.
    const int boardBefore = staticVoxelsIn(scene, NoticeBoard);
    ASSERT_GT(boardBefore, 0);
    const TVec3 boardCentre = (NoticeBoard.min + NoticeBoard.max) * 0.5f;
    play.key(SDLK_w, true);
    EXPECT_TRUE(
        play.until(200, [&] { return horizontalDistance(player.pose.transform.position, boardCentre) < 1.6f; }));
    play.key(SDLK_w, false);
    play.passes(10);
    play.picture("05-before-the-board");
    play.clickInPlay();
    EXPECT_TRUE(play.until(60, [&] { return staticVoxelsIn(scene, NoticeBoard) < boardBefore; }));
    play.passes(10);
    play.picture("06-board-broken");

    // To the car: turn toward its driver's seat, walk up to it, the use key to get in.
    ASSERT_EQ(scene.entitiesOfType(EntityVehicle).count(), 1);
    Vehicle* car = static_cast<Vehicle*>((scene.entitiesOfType(EntityVehicle))[0]);
    ASSERT_NE(car->body(), nullptr);
    auto seat = [&] {
        TVec3 offset;
        car->transform().rotation.rotate(offset, car->driverPoint());
        return car->transform().position + offset;
    };
    ASSERT_TRUE(play.turnTo(seat()));
    play.key(SDLK_w, true);
    EXPECT_TRUE(play.until(300, [&] {
        if (horizontalDistance(player.pose.transform.position, seat()) < 3.0f)
            return true;
        // Keep the seat in front while walking, as a player steers.
        const float error = wrapAngle(headingTo(player.pose.transform.position, seat()) - heading(player));
        if (std::fabs(error) > 0.3f) {
            play.key(SDLK_w, false);
            play.turnTo(seat());
            play.key(SDLK_w, true);
        }
        return false;
    }));
    play.key(SDLK_w, false);
    play.passes(10);
    ASSERT_TRUE(play.turnTo(seat()));
    play.passes(2);
    play.picture("07-at-the-car");
    play.tap(SDLK_e);
    ASSERT_EQ(scene.vehicleDriven(), car);
    play.picture("08-in-the-car");

    // Forward held: the car drives off.
    const TVec3 parked = car->body()->transform.position;
    play.key(SDLK_w, true);
    EXPECT_TRUE(play.until(200, [&] { return length(car->body()->transform.position - parked) > 1.5f; }));
    play.key(SDLK_w, false);
    play.passes(20);
    play.picture("09-driven");

    // F5 writes the quick save; F9 loads it back with the same bodies.
    const int bodies = scene.entitiesOfType(EntityBody).count();
    play.tap(SDLK_F5);
    ASSERT_TRUE(play.until(10, [&] { return scene.canQuickLoad(); }));
    EXPECT_TRUE(std::ifstream(play.userFile("quicksave.bin")).good());
    play.passes(2);
    play.picture("10-quick-saved");
    play.tap(SDLK_F9);
    EXPECT_TRUE(play.until(120, [&] { return !insideOf(game).quickLoadRequested && insideOf(game).reloadFade == 0.0f; }));
    play.passes(2);
    EXPECT_EQ(game.scene()->entitiesOfType(EntityBody).count(), bodies);
    play.picture("11-quick-loaded");

    // Escape pauses; the pause menu's "Main menu" goes back to the menu.
    play.tap(SDLK_ESCAPE);
    ASSERT_TRUE(game.paused());
    play.passes(2);
    play.picture("12-paused");
    play.click(960, 850);
    ASSERT_TRUE(play.until(120, [&] { return game.state() == GameState::Menu && insideOf(game).transitionFade == 0.0f; }));
    play.picture("13-back-in-the-menu");

    // Quit: the main loop ends after the frame.
    play.click(960, 900);
    EXPECT_TRUE(play.until(30, [&] { return !play.application.isRunning(); }));
    EXPECT_TRUE(game.quitRequested());
}

} // namespace
