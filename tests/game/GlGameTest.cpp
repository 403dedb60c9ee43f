// The whole Game on Mesa: construction and destruction, the final copy to the window, the debug overlay, a
// run of the application from the splash through a click on the menu's Play button into the first level and
// out by the quit command, the menu's options and about pages and the in-game quick save, quick load and
// pause menu played through the window's input, and the real executable started, seen and stopped by a
// quit event.
#include "document/DocEntity.h"
#include "document/EditorEntityType.h"
#include "editor/Editor.h"
#include "game/Application.h"
#include "game/Camera.h"
#include "game/DebugOverlay.h"
#include "game/Game.h"

#include "core/data/LevelAccount.h"
#include "core/data/Registry.h"
#include "core/memory/Memory.h"
#include "game/Scene.h"
#include "gameplay/Player.h"
#include "graphics/TRenderContext.h"
#include "platform/Device.h"
#include "platform/DisplayModes.h"
#include "platform/Input.h"
#include "platform/InputKeys.h"
#include "platform/TWindow.h"
#include "render/Renderer.h"
#include "script/Hud.h"
#include "voxel/VoxelVolume.h"

#include "support/CapturedOutput.h"
#include "support/GameTestAccess.h"
#include "support/GlTest.h"
#include "support/ScopedEnvironment.h"
#include "support/ScopedWorkingDirectory.h"
#include "support/TempFolder.h"
#include "support/VirtualScreen.h"

#include <GL/glew.h>
#include <SDL.h>
#include <gtest/gtest.h>

#include "render/Renderer.h"
#include "support/RendererTestAccess.h"
#include "support/EditorViewTestAccess.h"

#include <cmath>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

// The device of a window the test made, with the display change it is told to report.
class TestDevice : public Device
{
public:
    explicit TestDevice(TWindow& window) : window(window) {}
    int getWidth() override { return window.getWidth(); }
    int getHeight() override { return window.getHeight(); }
    bool isDisplayChanged() override { return displayChanged; }
    void setMouseCaptured(bool captured) override { mouseCaptured = captured; }

    TWindow& window;
    bool displayChanged = false;
    bool mouseCaptured = false;
};

class GlGame : public GlTest
{
protected:
    ScopedWorkingDirectory cwd{BROKVALE_SOURCE_DIR};
    TempFolder home;
    ScopedEnvironment homeVariable{"HOME", home.path().c_str()};
    ScopedEnvironment documents{"XDG_DOCUMENTS_DIR", nullptr};
    ScopedEnvironment audio{"SDL_AUDIODRIVER", "dummy"};
};

TEST_F(GlGame, buildsTwiceWritesItsOptionsAndStartsInTheMenuAfterADisplayChange)
{
    TestDevice device(window());
    Game* game = nullptr;
    const std::string printed = printedBy([&] { game = new Game(&device); });
    const size_t bindless = printed.find("Using bindless: false\n");
    ASSERT_NE(bindless, std::string::npos) << printed;
    EXPECT_LT(bindless, printed.find("Using " + std::to_string(Game::threadCount(int(std::thread::hardware_concurrency()))) + " threads\n"));
    EXPECT_EQ(g_game, game);
    EXPECT_EQ(game->state(), GameState::None);
    EXPECT_EQ(insideOf(*game).requestedState, GameState::Splash);
    EXPECT_EQ(insideOf(*game).transitionFade, 0.0f);
    EXPECT_FALSE(game->registry()->hasKey("game.saveerror"));
    // Into the splash, whose interface the Game then owns and deletes with itself.
    Input input;
    // The switch waits for its fade, which advances by each frame's real time: a fast machine needs many
    // short frames, a slow one a few long ones (at most a 30th of a second each counts).
    for (int frame = 0; frame < 2000 && game->state() != GameState::Splash; frame++)
        game->frame(input);
    EXPECT_EQ(game->state(), GameState::Splash);
    EXPECT_NE(insideOf(*game).splashHud, nullptr);
    EXPECT_TRUE(device.mouseCaptured);
    delete game;
    EXPECT_EQ(g_game, nullptr);  // nothing reaches a deleted Game

    Registry saved;
    ASSERT_TRUE(saved.load("options", (home / "Documents/Brokvale/options.xml").c_str()));
    EXPECT_EQ(saved.getInt("options.gfx.renderscale"), 100);
    EXPECT_EQ(saved.getInt("options.input.headbob"), 100);

    device.displayChanged = true;
    game = new Game(&device);
    EXPECT_EQ(game->state(), GameState::Menu);
    // The menu opens on the options page where the new display mode was chosen.
    EXPECT_TRUE(game->menuHud()->lua.getGlobalBool("optionsShown"));
    EXPECT_EQ(insideOf(*game).requestedState, GameState::None);
    EXPECT_EQ(insideOf(*game).transitionFade, 1.0f);
    delete game;
}

TEST_F(GlGame, anUnwritableUserFolderSetsTheSaveError)
{
    home.writeFile("Documents/Brokvale", "a file where the folder should be");
    TestDevice device(window());
    Game* game = nullptr;
    printedBy([&] { game = new Game(&device); });
    EXPECT_TRUE(game->registry()->getBool("game.saveerror"));
    delete game;
}

TEST_F(GlGame, theFinalCopyFillsTheWindowWithTheInterfaceFrameBuffer)
{
    TestDevice device(window());
    Game* game = nullptr;
    printedBy([&] { game = new Game(&device); });
    game->renderContext()->setTarget(insideOf(*game).uiFrameBuffer);
    game->renderContext()->clear(true, true, true, TColor(1.0f, 0.5f, 0.0f, 1.0f));
    game->blitToWindow();
    glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    glReadBuffer(GL_BACK);
    const GlPixel expected{255, 128, 0, 255};
    EXPECT_EQ(readPixel(0, 0), expected);
    EXPECT_EQ(readPixel(window().getWidth() / 2, window().getHeight() / 2), expected);
    EXPECT_EQ(readPixel(window().getWidth() - 1, window().getHeight() - 1), expected);
    delete game;
}

TEST_F(GlGame, theDebugOverlayDrawsItsWindowsOnlyWhileVisible)
{
    TestDevice device(window());
    Game* game = nullptr;
    printedBy([&] { game = new Game(&device); });
    Input input;
    game->frame(input);
    // Its key shows it.
    input.onKeyDown(DebugOverlay::toggleKey);
    input.onKeyUp(DebugOverlay::toggleKey);
    game->frame(input);
    input.beginFrame();
    ASSERT_TRUE(game->debugOverlay()->visible);
    game->debugOverlay()->registryWatchOpen = true;
    game->registry()->setString("level.note", "100% %s %n");  // shown as text, never as a format
    for (int frame = 0; frame < 3; frame++)
        game->frame(input);
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    // The splash captures the mouse, but not while the overlay shows (once the switch's fade is over).
    insideOf(*game).requestedState = GameState::None;
    game->switchState(GameState::Splash);
    insideOf(*game).transitionFade = 0.0f;
    game->frame(input);
    EXPECT_FALSE(device.mouseCaptured);
    game->debugOverlay()->visible = false;
    game->frame(input);
    EXPECT_TRUE(device.mouseCaptured);
    delete game;
}

TEST_F(GlGame, theMapShowsTheLevelAroundThePlayerFillingTheScreen)
{
    TestDevice device(window());
    Game* game = nullptr;
    printedBy([&] { game = new Game(&device); });
    // Frames of 1/30 s at the lowest settings, as a slow machine plays: the test's frames cost less.
    insideOf(*game).frameSecondsSource = [] { return 1.0f / 30.0f; };
    game->registry()->setInt("options.gfx.renderscale", 25);
    game->registry()->setInt("options.gfx.quality", 1);
    insideOf(*game).levelPath = "data/level/first.xml";
    game->setState(GameState::Play);
    Input input;
    auto frames = [&](int count) {
        for (int i = 0; i < count; i++) {
            game->frame(input);
            input.beginFrame();
        }
    };
    for (int i = 0; i < 60 && (game->state() != GameState::Play || insideOf(*game).transitionFade > 0.0f); i++)
        frames(1);
    ASSERT_EQ(game->state(), GameState::Play);
    input.onKeyDown(KeyCode::Tab);
    input.onKeyUp(KeyCode::Tab);
    frames(30);  // the blend into the map takes 2/3 s, and the spring settles
    ASSERT_TRUE(game->mapOpen());
    ASSERT_EQ(game->camera()->mode, CameraMode::Map);

    // The G-buffer's linear depth: the sky (nothing of the level) reads above 0.99.
    const TFrameBuffer& gBuffer = insideOf(*game->renderer()).gBuffer;
    const int w = gBuffer.getWidth(), h = gBuffer.getHeight();
    std::vector<float> depth(size_t(w) * size_t(h));
    glBindFramebuffer(GL_READ_FRAMEBUFFER, gBuffer.getFramebuffer());
    glReadBuffer(GL_COLOR_ATTACHMENT4);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, w, h, GL_RED, GL_FLOAT, depth.data());
    glReadBuffer(GL_COLOR_ATTACHMENT0);
    double covered = 0.0, sumX = 0.0, sumY = 0.0;
    for (int y = 0; y < h; y++) {
        for (int x = 0; x < w; x++) {
            if (depth[size_t(y) * size_t(w) + size_t(x)] < 0.99f) {
                covered += 1.0;
                sumX += x;
                sumY += y;
            }
        }
    }
    // The view just fits the level's box (its boundary grown by 5 m) around the player, who stands 2 m
    // inside the boundary: the 20 m floor covers most of the screen, about its middle. (Shown small in
    // a corner, it covered a few percent.)
    const double share = covered / (double(w) * double(h));
    EXPECT_GT(share, 0.4) << share;
    ASSERT_GT(covered, 0.0);
    EXPECT_NEAR(sumX / covered / w, 0.5, 0.15);
    EXPECT_NEAR(sumY / covered / h, 0.5, 0.15);
    // The player is inside the middle half of the view.
    const TVec3 below = game->player()->pose.transform.position - game->camera()->pose.position;
    EXPECT_LT(std::fabs(below.x), 0.4f * game->camera()->mapHeight);
    EXPECT_LT(std::fabs(below.z), 0.4f * game->camera()->mapHeight);
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    delete game;
}

// The pixels of the Game's interface frame buffer: the image the window shows.
std::vector<uint8_t> readInterface(Game& game)
{
    std::vector<uint8_t> pixels(size_t(game.width()) * size_t(game.height()) * 3);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, insideOf(game).uiFrameBuffer.getFramebuffer());
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, game.width(), game.height(), GL_RGB, GL_UNSIGNED_BYTE, pixels.data());
    return pixels;
}

int distinctColours(const std::vector<uint8_t>& rgb)
{
    std::set<uint32_t> colours;
    for (size_t i = 0; i + 2 < rgb.size() && colours.size() < 16; i += 3)
        colours.insert(uint32_t(rgb[i]) << 16 | uint32_t(rgb[i + 1]) << 8 | rgb[i + 2]);
    return int(colours.size());
}

// Runs passes until done says so or the limit is reached; false at the limit.
template <class Done>
bool runUntil(Application& application, int limit, Done done)
{
    for (int pass = 0; pass < limit && application.isRunning(); pass++) {
        application.runPass();
        if (done())
            return true;
    }
    return done();
}

TEST(GlGameSmoke, splashMenuFirstLevelAndQuit)
{
    VirtualScreen screen(VirtualScreen::smallWidth, VirtualScreen::smallHeight);
    if (!screen.isRunning() && !std::getenv("DISPLAY"))
        GTEST_SKIP() << "No display for an OpenGL context";
    ASSERT_TRUE(buildDisplayModes());  // from this screen, not an earlier test's (see GlPlayedGame)
    ScopedWorkingDirectory cwd(BROKVALE_SOURCE_DIR);
    TempFolder home;
    // The level drawn at the lowest quality and half the window's size, as a player may choose: what is
    // seen here is the way through the game, not the image (the first level's reference image is).
    home.writeFile("Documents/Brokvale/options.xml",
                   "<registry version=\"0.4.6\"><options><gfx><quality value=\"1\"/><renderscale value=\"50\"/>"
                   "</gfx></options></registry>\n");
    ScopedEnvironment homeVariable("HOME", home.path().c_str());
    ScopedEnvironment documents("XDG_DOCUMENTS_DIR", nullptr);
    ScopedEnvironment audio("SDL_AUDIODRIVER", "dummy");
    g_displayMode = 1;  // a window, 640 x 360
    g_displayResolution = 0;
    g_restartRequested = false;

    Application application;
    std::string printed;
    bool started = false;
    printed = printedBy([&] { started = application.start(); });
    ASSERT_TRUE(started) << printed;
    const std::string size =
        std::to_string(application.window->getWidth()) + "x" + std::to_string(application.window->getHeight());
    EXPECT_NE(printed.find("Starting up in resolution: " + size + "\n"), std::string::npos) << printed;
    application.window->setMessageBoxesShown(false);
    pinGlDriver();
    Game& game = *application.game;
    // The options file reached the renderer.
    EXPECT_EQ(game.options().quality, 1);
    EXPECT_FALSE(insideOf(*game.renderer()).qualitySettings.volumetricFog);  // the lowest quality has none
    EXPECT_FLOAT_EQ(insideOf(*game.renderer()).renderScale, 0.5f);

    ASSERT_TRUE(runUntil(application, 60, [&] { return game.state() == GameState::Splash; }));
    // The splash hands over to the menu itself after a while; asking for the menu is what its click does.
    if (!runUntil(application, 30, [&] { return game.state() == GameState::Menu; }))
        game.setState(GameState::Menu);
    ASSERT_TRUE(runUntil(application, 60, [&] { return game.state() == GameState::Menu && insideOf(game).transitionFade == 0.0f; }));
    // The menu as the window shows it: neither blank nor one colour.
    EXPECT_GE(distinctColours(readInterface(game)), 2);

    // A click on the menu's Play button, at (960, 600) of the interface's 1920 x 1080 units.
    const float scale = Game::interfaceScale(game.width(), game.height());
    application.input->onMouseMoveTo(int(960.0f * scale), int(600.0f * scale));
    runUntil(application, 2, [] { return false; });
    application.input->onMouseDown(1);
    runUntil(application, 1, [] { return false; });
    application.input->onMouseUp(1);
    runUntil(application, 1, [] { return false; });
    EXPECT_EQ(insideOf(game).requestedState, GameState::Play);
    EXPECT_STREQ(game.levelPath().c_str(), "data/level/first.xml");
    ASSERT_TRUE(runUntil(application, 60, [&] { return game.state() == GameState::Play; }));
    EXPECT_GT(game.scene()->entitiesOfType(EntityBody).count(), 0);
    ASSERT_TRUE(runUntil(application, 120, [&] { return game.frameCount() >= 30 && insideOf(game).transitionFade == 0.0f; }));
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    // The level's first frames with the in-game interface over them.
    EXPECT_GE(distinctColours(readInterface(game)), 2);
    // The memory net took its reading as the menu started the level, the window's render targets in it:
    // the first level, drawn, is a small part of its ceiling.
    const LevelWatchdog& net = insideOf(game).levelWatchdog;
    ASSERT_GE(net.memoryBaseline(), 0);
    memReturnFreed();
    const int64_t held = net.levelBytes(memProcessBytes());
    EXPECT_LT(held, LevelWatchdog::maxLevelBytes / 4) << held;

    // The forward key held through the window's input walks the player along its view, and the camera
    // follows the eye. Each frame lasts 20 ms, so that every frame runs a fixed step or two.
    insideOf(game).frameSecondsSource = [] { return 0.02f; };
    ASSERT_TRUE(runUntil(application, 120, [&] { return game.player()->ground.onGround; }));
    const TVec3 start = game.player()->pose.transform.position;
    TVec3 forward;
    game.player()->pose.eyeBase.rotation.rotate(forward, TVec3(0.0f, 0.0f, -1.0f));
    forward.y = 0.0f;
    forward = forward * (1.0f / length(forward));
    application.input->onKeyDown(KeyCode::Up);
    runUntil(application, 30, [] { return false; });
    application.input->onKeyUp(KeyCode::Up);
    // Walking speed is reached within a few steps; something in the level stops the walk a metre on.
    const TVec3 moved = game.player()->pose.transform.position - start;
    EXPECT_GT(dot(moved, forward), 0.5f);
    EXPECT_LT(length(moved - forward * dot(moved, forward)), 0.5f);
    EXPECT_LT(length(game.camera()->pose.position - game.player()->pose.eye.position), 0.5f);

    // The menu's quit: the loop ends after the frame and the run shuts down normally.
    game.setState(GameState::Quit);
    ASSERT_TRUE(runUntil(application, 30, [&] { return !application.isRunning(); }));
    EXPECT_TRUE(game.quitRequested());
    application.shutdown();
    EXPECT_EQ(application.game, nullptr);
    EXPECT_EQ(application.window, nullptr);
}

// The application in a 1280 x 720 window of its own screen, played as a person plays it: the mouse moved
// and clicked, keys pressed. Positions are in the interface's 1920 x 1080 units.
class GlPlayedGame : public testing::Test
{
protected:
    // The window is entry resolution of the window sizes of a screen of screenWidth x screenHeight.
    explicit GlPlayedGame(int screenWidth = 1920, int screenHeight = 1080, int resolution = 2)
        : screen{screenWidth, screenHeight}, resolution(resolution)
    {
    }

    void SetUp() override
    {
        if (!screen.isRunning() && !std::getenv("DISPLAY"))
            GTEST_SKIP() << "No display for an OpenGL context";
        // The size lists are the process's, built once as the executable starts: from this screen, as a
        // run of the game on it would, not from the screen of an earlier test.
        ASSERT_TRUE(buildDisplayModes());
        g_displayMode = 1;
        g_displayResolution = resolution;
        g_restartRequested = false;
        g_displayChanged = false;
        // The display keys as the first run writes them for the window the test opens, and the graphics
        // options of a test that plays a level.
        home.writeFile("Documents/Brokvale/options.xml",
                       "<registry version=\"0.4.6\"><options><display><mode value=\"1\"/><resolution value=\"" +
                           std::to_string(resolution) + "\"/></display>" + graphicsOptions + "</options></registry>\n");
        bool started = false;
        const std::string printed = printedBy([&] { started = application.start(); });
        ASSERT_TRUE(started) << printed;
        application.window->setMessageBoxesShown(false);
        pinGlDriver();
        game = application.game;
        scale = Game::interfaceScale(game->width(), game->height());
        // Past the splash (a click skips it) into the menu, faded in.
        ASSERT_TRUE(runUntil(application, 60, [&] { return game->state() == GameState::Splash; }));
        click(960, 540);
        ASSERT_TRUE(runUntil(application, 120, [&] {
            return game->state() == GameState::Menu && insideOf(*game).transitionFade == 0.0f;
        }));
    }

    void TearDown() override
    {
        // A display change asked for by a test is the process's: the next run must not see it.
        g_restartRequested = false;
        g_displayChanged = false;
    }

    void passes(int count) { runUntil(application, count, [] { return false; }); }
    // The mouse to the point and a press and release of the left button there, all before one frame.
    void click(float x, float y)
    {
        application.input->onMouseMoveTo(int(x * scale), int(y * scale));
        application.input->onMouseDown(1);
        application.input->onMouseUp(1);
        passes(1);
    }
    // The press and release where the mouse is.
    void clickHere()
    {
        application.input->onMouseDown(1);
        application.input->onMouseUp(1);
        passes(1);
    }
    // The pointer itself moved over the window, as a hand moves it, and a few frames later.
    void pointAt(float x, float y)
    {
        SDL_WarpMouseInWindow(SDL_GL_GetCurrentWindow(), int(x * scale), int(y * scale));
        passes(5);
    }
    void pressKey(int key)
    {
        application.input->onKeyDown(key);
        passes(1);
        application.input->onKeyUp(key);
        passes(1);
    }
    std::string userFile(const char* name) const { return home / ("Documents/Brokvale/" + std::string(name)); }

    VirtualScreen screen;
    int resolution;
    ScopedWorkingDirectory cwd{BROKVALE_SOURCE_DIR};
    TempFolder home;
    ScopedEnvironment homeVariable{"HOME", home.path().c_str()};
    ScopedEnvironment documents{"XDG_DOCUMENTS_DIR", nullptr};
    ScopedEnvironment audio{"SDL_AUDIODRIVER", "dummy"};
    Application application;
    Game* game = nullptr;
    float scale = 1.0f;
    // Empty: the defaults of a first run, the highest quality among them.
    std::string graphicsOptions;
};

// A level played at the lowest quality and half the window's size, as a player may choose: what these tests
// see is the way through the game, not the image (the first level's reference image is), and the level's
// frames cost a fraction of the highest quality's.
class GlPlayedLevel : public GlPlayedGame
{
protected:
    explicit GlPlayedLevel(int screenWidth = 1920, int screenHeight = 1080, int resolution = 2)
        : GlPlayedGame(screenWidth, screenHeight, resolution)
    {
        graphicsOptions = "<gfx><quality value=\"1\"/><renderscale value=\"50\"/></gfx>";
    }
};

TEST_F(GlPlayedGame, theMenusOptionsPageWritesTheOptionsAndTheAboutPageGoesBackByItsButton)
{
    Registry& registry = *game->registry();
    ASSERT_EQ(registry.getInt("options.input.invert"), 0);
    ASSERT_EQ(registry.getInt("options.gfx.quality"), 3);
    ASSERT_EQ(registry.getInt("options.audio.soundvolume"), 100);

    // Options, then the inverted look and the quality choices (a step from the highest wraps to the lowest).
    click(960, 700);
    click(1180, 820);
    EXPECT_EQ(registry.getInt("options.input.invert"), 1);
    click(1180, 400);
    EXPECT_EQ(registry.getInt("options.gfx.quality"), 1);
    // The sound volume's knob dragged from its right end to the middle of its travel.
    application.input->onMouseMoveTo(int(1348 * scale), int(520 * scale));
    passes(2);
    application.input->onMouseDown(1);
    passes(2);
    application.input->onMouseMoveTo(int(1180 * scale), int(520 * scale));
    passes(2);
    EXPECT_EQ(registry.getInt("options.audio.soundvolume"), 100);  // written when the knob is let go
    application.input->onMouseUp(1);
    passes(2);
    EXPECT_NEAR(registry.getInt("options.audio.soundvolume"), 50, 1);

    Registry saved;
    ASSERT_TRUE(saved.load("options", userFile("options.xml").c_str()));
    EXPECT_EQ(saved.getInt("options.input.invert"), 1);
    EXPECT_EQ(saved.getInt("options.gfx.quality"), 1);
    EXPECT_NEAR(saved.getInt("options.audio.soundvolume"), 50, 1);

    // Back to the menu, and into the about page by its button.
    click(960, 990);
    click(960, 800);
    EXPECT_EQ(insideOf(*game).requestedState, GameState::About);
    ASSERT_TRUE(runUntil(application, 120, [&] { return game->state() == GameState::About && insideOf(*game).transitionFade == 0.0f; }));
    // Its Back button takes the pointer and the click.
    pointAt(960, 940);
    clickHere();
    EXPECT_EQ(insideOf(*game).requestedState, GameState::Menu);
    ASSERT_TRUE(runUntil(application, 120, [&] { return game->state() == GameState::Menu; }));

    // From a window to borderless, applied: the run ends for the next one to open it, with the choice saved.
    click(960, 700);
    click(1180, 220);
    EXPECT_FALSE(g_restartRequested);
    click(1180, 340);
    EXPECT_TRUE(g_restartRequested);
    EXPECT_EQ(g_displayMode, 2);
    EXPECT_EQ(g_displayResolution, 0);
    EXPECT_FALSE(application.isRunning());
    ASSERT_TRUE(saved.load("options", userFile("options.xml").c_str()));
    EXPECT_EQ(saved.getInt("options.display.mode"), 2);
    EXPECT_EQ(saved.getInt("options.display.resolution"), 0);
}

// The window's pixels of the frame the Game draws next, read before the window shows them.
std::vector<uint8_t> drawAndReadWindow(Application& application)
{
    Game& game = *application.game;
    game.frame(*application.input);
    std::vector<uint8_t> pixels(size_t(game.width()) * size_t(game.height()) * 3);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    glReadBuffer(GL_BACK);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, game.width(), game.height(), GL_RGB, GL_UNSIGNED_BYTE, pixels.data());
    return pixels;
}

TEST_F(GlPlayedLevel, quickSaveAndQuickLoadByTheirKeysAndThePauseMenusOptionsWhichEscapeLeavesForTheMenu)
{
    ASSERT_EQ(game->options().quality, 1);
    click(960, 600);
    ASSERT_TRUE(runUntil(application, 120, [&] { return game->state() == GameState::Play; }));
    insideOf(*game).frameSecondsSource = [] { return 0.02f; };
    ASSERT_TRUE(runUntil(application, 240, [&] {
        return game->frameCount() >= 10 && insideOf(*game).transitionFade == 0.0f && game->player()->ground.onGround;
    }));
    Hud& hud = *game->hud();
    const int F5 = KeyCode::F1 + 4;
    const int F9 = KeyCode::F1 + 8;

    // Nothing to load yet.
    pressKey(F9);
    EXPECT_FALSE(insideOf(*game).quickLoadRequested);
    EXPECT_EQ(insideOf(*game).reloadFade, 0.0f);

    pressKey(F5);
    EXPECT_TRUE(std::ifstream(userFile("quicksave.bin")).good());
    EXPECT_STREQ(hud.lua.getGlobalString("message").c_str(), "Game saved");
    const TVec3 saved = game->player()->pose.transform.position;
    const int bodies = game->scene()->entitiesOfType(EntityBody).count();

    // A walk away from it, then the quick load puts the player back.
    application.input->onKeyDown(KeyCode::Up);
    passes(30);
    application.input->onKeyUp(KeyCode::Up);
    passes(5);
    ASSERT_GT(length(game->player()->pose.transform.position - saved), 0.5f);
    pressKey(F9);
    ASSERT_TRUE(runUntil(application, 120, [&] { return !insideOf(*game).quickLoadRequested && insideOf(*game).reloadFade == 0.0f; }));
    EXPECT_LT(length(game->player()->pose.transform.position - saved), 0.2f);
    EXPECT_EQ(game->scene()->entitiesOfType(EntityBody).count(), bodies);
    EXPECT_STREQ(game->hud()->lua.getGlobalString("message").c_str(), "Game loaded");

    // A quick save damaged after its header: F9 is refused, and the reason shows at the top of the play
    // view, light text on a dark band where the sky was.
    const auto noticePixels = [&] {
        const std::vector<uint8_t> pixels = drawAndReadWindow(application);
        int count = 0;
        const int top = int(40 * scale), bottom = int(90 * scale);
        for (int y = game->height() - 1 - bottom; y <= game->height() - 1 - top; y++)
            for (int x = game->width() / 4; x < game->width() * 3 / 4; x++) {
                const uint8_t* rgb = &pixels[(size_t(y) * size_t(game->width()) + size_t(x)) * 3];
                count += rgb[0] > 200 && rgb[0] - rgb[2] > 60 ? 1 : 0;
            }
        return count;
    };
    EXPECT_EQ(noticePixels(), 0);
    std::ofstream(userFile("quicksave.bin"), std::ios::binary) << std::string("BVBIN\0\4\6", 8) + std::string(64, '\x7f');
    pressKey(F9);
    ASSERT_TRUE(runUntil(application, 120, [&] { return !insideOf(*game).quickLoadRequested && insideOf(*game).reloadFade == 0.0f; }));
    EXPECT_EQ(std::string(game->notice().c_str()), "Failed to quick load: " + userFile("quicksave.bin") + ": the save is damaged");
    EXPECT_GT(noticePixels(), 100);
    EXPECT_EQ(game->scene()->entitiesOfType(EntityBody).count(), bodies);

    // The pause menu's Options page sets the inverted look; Back returns to the pause menu's buttons.
    pressKey(KeyCode::Escape);
    ASSERT_TRUE(game->paused());
    click(960, 750);
    EXPECT_TRUE(game->hud()->lua.getGlobalBool("optionsShown"));
    click(1180, 820);
    EXPECT_EQ(game->registry()->getInt("options.input.invert"), 1);
    click(960, 990);
    EXPECT_FALSE(game->hud()->lua.getGlobalBool("optionsShown"));
    // Escape on the page goes back a page too, to the paused game's menu, with no step run meanwhile.
    click(960, 750);
    ASSERT_TRUE(game->hud()->lua.getGlobalBool("optionsShown"));
    const int steps = insideOf(*game).stepCount;
    pressKey(KeyCode::Escape);
    EXPECT_TRUE(game->paused());
    EXPECT_FALSE(game->hud()->lua.getGlobalBool("optionsShown"));
    EXPECT_EQ(insideOf(*game).stepCount, steps);
    // Resume.
    click(960, 550);
    EXPECT_FALSE(game->paused());
}

// At a frame every 5 s, every click, drag and key press of a frame counts, in order: two clicks in the menu's
// Options page, a drag of the sound volume's knob, and two Escape presses on the pause menu's Options page
// (back a page, then back to the game), each all within one frame.
TEST_F(GlPlayedLevel, everyClickDragAndKeyPressOfASlowFrameCountsInTheMenusAndThePauseMenu)
{
    Registry& registry = *game->registry();
    insideOf(*game).frameSecondsSource = [] { return 5.0f; };
    using Points = std::vector<std::pair<float, float>>;
    const auto clicksInOneFrame = [&](const Points& points) {
        for (const auto& [x, y] : points) {
            application.input->onMouseMoveTo(int(x * scale), int(y * scale));
            application.input->onMouseDown(1);
            application.input->onMouseUp(1);
        }
        passes(1);
    };
    click(960, 700);  // Options
    struct Case
    {
        const char* what;
        Points clicks;
        int invertAfter;
        bool qualityChanged;
    };
    const Case cases[] = {
        {"the inverted look twice", {{1180, 820}, {1180, 820}}, 0, false},
        {"the inverted look and the quality", {{1180, 820}, {1180, 400}}, 1, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(registry.getInt("options.input.invert"), 0);
        const int quality = registry.getInt("options.gfx.quality");
        clicksInOneFrame(c.clicks);
        passes(2);
        EXPECT_EQ(registry.getInt("options.input.invert"), c.invertAfter);
        EXPECT_EQ(registry.getInt("options.gfx.quality") != quality, c.qualityChanged);
    }
    click(1180, 820);
    ASSERT_EQ(registry.getInt("options.input.invert"), 0);

    // The sound volume's knob taken at its right end, dragged to the middle of its travel and let go.
    ASSERT_EQ(registry.getInt("options.audio.soundvolume"), 100);
    application.input->onMouseMoveTo(int(1348 * scale), int(520 * scale));
    application.input->onMouseDown(1);
    application.input->onMouseMoveTo(int(1180 * scale), int(520 * scale));
    application.input->onMouseUp(1);
    passes(3);
    EXPECT_NEAR(registry.getInt("options.audio.soundvolume"), 50, 1);

    // Back to the menu, play, pause, and the pause menu's Options page.
    click(960, 990);
    click(960, 600);
    ASSERT_TRUE(runUntil(application, 120, [&] {
        return game->state() == GameState::Play && insideOf(*game).transitionFade == 0.0f;
    }));
    pressKey(KeyCode::Escape);
    ASSERT_TRUE(game->paused());
    click(960, 750);
    ASSERT_TRUE(game->hud()->lua.getGlobalBool("optionsShown"));
    for (int i = 0; i < 2; i++) {
        application.input->onKeyDown(KeyCode::Escape);
        application.input->onKeyUp(KeyCode::Escape);
    }
    passes(3);
    EXPECT_FALSE(game->hud()->lua.getGlobalBool("optionsShown"));
    EXPECT_FALSE(game->paused());
}

// A working folder of the game's data whose first level, the one the menu's Play button starts, is the
// test's own; the rest is the source tree's, linked.
struct OwnFirstLevel
{
    explicit OwnFirstLevel(const std::string& levelXml)
    {
        namespace fs = std::filesystem;
        folder.writeFile("data/level/first.xml", levelXml);
        const fs::path source(BROKVALE_SOURCE_DIR);
        for (const fs::directory_entry& entry : fs::directory_iterator(source / "data"))
            if (entry.path().filename() != "level")
                fs::create_directory_symlink(entry.path(), fs::path(folder / "data") / entry.path().filename());
        if (fs::exists(source / "shaders"))
            fs::create_directory_symlink(source / "shaders", fs::path(folder / "shaders"));
    }
    TempFolder folder;
};

// A legal level of 75,000,000 cells (three static boxes of 500 x 100 x 500 voxels the player stands on),
// about 225 MB on the level's account, with nothing else in it.
const char* const LargeLevel =
    "<scene version=\"3\" shadowVolume=\"24 12 24\"><spawnpoint pos=\"0 0.1 0\"/>"
    "<body><voxbox pos=\"-75 -10 -25\" size=\"500 100 500\" material=\"masonry\"/></body>"
    "<body><voxbox pos=\"-25 -10 -25\" size=\"500 100 500\" material=\"wood\"/></body>"
    "<body><voxbox pos=\"25 -10 -25\" size=\"500 100 500\" material=\"masonry\"/></body></scene>";

// The player's window on a 2560 x 1440 screen (its first window size, 2346 x 1320), the level drawn at the
// lowest quality and a quarter of the window's size, the game's data in folder.
class GlPlayedLargeWindow : public GlPlayedGame
{
protected:
    GlPlayedLargeWindow() : GlPlayedGame(2560, 1440, 0)
    {
        graphicsOptions = "<gfx><quality value=\"1\"/><renderscale value=\"25\"/></gfx>";
    }

    // Play from the menu, until the level's frames come faded in.
    void playFromTheMenu()
    {
        click(960, 600);
        ASSERT_TRUE(runUntil(application, 240, [&] {
            return game->state() == GameState::Play && insideOf(*game).transitionFade == 0.0f && game->frameCount() >= 10;
        }));
        ASSERT_STREQ(game->notice().c_str(), "");
    }

    // The pause menu's Options page, as the player raises them in play: the quality stepped from Low to
    // High, the render scale's knob dragged from its left end (25 %) past its right (100 %); then Back and
    // Resume.
    void raiseTheOptionsInPlay()
    {
        pressKey(KeyCode::Escape);
        ASSERT_TRUE(game->paused());
        click(960, 750);
        ASSERT_TRUE(game->hud()->lua.getGlobalBool("optionsShown"));
        click(1180, 400);
        click(1180, 400);
        EXPECT_EQ(game->registry()->getInt("options.gfx.quality"), 3);
        application.input->onMouseMoveTo(int(1012 * scale), int(460 * scale));
        passes(2);
        application.input->onMouseDown(1);
        passes(2);
        application.input->onMouseMoveTo(int(1500 * scale), int(460 * scale));
        passes(2);
        application.input->onMouseUp(1);
        passes(2);
        EXPECT_EQ(game->registry()->getInt("options.gfx.renderscale"), 100);
        click(960, 990);
        click(960, 550);
        EXPECT_FALSE(game->paused());
    }

    // What the memory net counts for the level now, once freed memory went back.
    int64_t levelBytes()
    {
        memReturnFreed();
        return insideOf(*game).levelWatchdog.levelBytes(memProcessBytes());
    }

    // Raises the options in play and runs three passes: the level plays on with no notice. What the game
    // grew by, and what the net counts for the level before and after.
    struct Raised
    {
        int64_t grown = 0;
        int64_t heldBefore = 0;
        int64_t held = 0;
    };
    Raised raiseTheOptionsAndMeasure()
    {
        Raised raised;
        const int64_t processBefore = (memReturnFreed(), memProcessBytes());
        raised.heldBefore = levelBytes();
        raiseTheOptionsInPlay();
        passes(3);
        EXPECT_EQ(game->state(), GameState::Play);
        EXPECT_STREQ(game->notice().c_str(), "");
        raised.grown = (memReturnFreed(), memProcessBytes()) - processBefore;
        raised.held = levelBytes();
        return raised;
    }
};

class GlPlayedLargeLevel : private OwnFirstLevel, public GlPlayedLargeWindow
{
protected:
    GlPlayedLargeLevel() : OwnFirstLevel(LargeLevel) {}
    void SetUp() override
    {
        std::filesystem::current_path(folder.path());
        GlPlayedLargeWindow::SetUp();
    }
};

TEST_F(GlPlayedLargeWindow, raisingTheOptionsInPlayNeverStopsTheFirstLevel)
{
    ASSERT_EQ(game->width(), 2346);
    playFromTheMenu();
    const Raised raised = raiseTheOptionsAndMeasure();
    // The game's own memory grew by most of a level's ceiling (its render targets, four times as wide and
    // high, and the programs of the highest quality), and the level's part stayed what it was.
    std::printf("The game grew by %lld MB; the first level's part went from %lld to %lld MB\n",
                (long long)(raised.grown >> 20), (long long)(raised.heldBefore >> 20), (long long)(raised.held >> 20));
    EXPECT_GT(raised.grown, LevelWatchdog::maxLevelBytes / 2);
    EXPECT_LT(raised.held, LevelWatchdog::maxLevelBytes / 4);
}

TEST_F(GlPlayedLargeLevel, raisingTheOptionsInPlayNeverStopsALegalLevelOf75MillionCells)
{
    playFromTheMenu();
    // The level holds close to half the ceiling on its own: with the targets the options grow, all of it
    // would pass.
    const int64_t content = game->levelAccount().heldBytes();
    ASSERT_GE(content, 3 * VoxelVolume::heldBytes(500, 100, 500));
    ASSERT_LT(content, LevelAccount::maxHeldBytes);
    const Raised raised = raiseTheOptionsAndMeasure();
    std::printf("The game grew by %lld MB; the level's part went from %lld to %lld MB (%lld MB on its account)\n",
                (long long)(raised.grown >> 20), (long long)(raised.heldBefore >> 20), (long long)(raised.held >> 20),
                (long long)(content >> 20));
    EXPECT_GT(raised.grown + content, LevelWatchdog::maxLevelBytes);
    // The net reads the process's resident memory: the level's pages may reuse pages that earlier work of
    // the process left resident, so the net sees most of the account, how much depending on what ran before.
    // What the test asserts on is the net's own figure before and after the raise, both read here.
    EXPECT_GE(raised.heldBefore, content / 2);
    // Nothing of the level is hidden under the game's share, and the rebuild is not counted as the level's.
    EXPECT_GE(raised.held, raised.heldBefore - content / 10);
    EXPECT_LT(raised.held, raised.heldBefore + LevelWatchdog::rebuildProgramBytes);
    // What keeps such a level under 1 GB at High, 100 % (docs/limits.md): the passes that never run at once
    // share their targets' storage, which then takes at most 495 MB in this window, not 599 MB.
    EXPECT_LT(game->renderer()->targetBytesAtMost(), int64_t(540) << 20);
}

// A level whose pile of plates before the spawn passes the shapes' budget: 200 plates of 64 x 64 x 1
// voxels at one spot on either side of the player.
std::string pileOfPlates(const std::string& more = "", int plates = 400, const char* material = "wood")
{
    std::string xml = "<scene version=\"3\" shadowVolume=\"20 10 20\"><spawnpoint pos=\"0 0 0\"/>"
                      "<body><voxbox pos=\"-5 -1 -5\" size=\"100 10 100\" material=\"wood\"/></body>";
    for (int i = 0; i < plates; i++)
        xml += std::string("<body><voxbox pos=\"-3.2 -1 ") + (i % 2 ? "2" : "-2.1") +
               "\" size=\"64 64 1\" material=\"" + material + "\"/></body>";
    return xml + more + "</scene>";
}

class GlPlayedPile : private OwnFirstLevel, public GlPlayedLevel
{
protected:
    GlPlayedPile() : OwnFirstLevel(pileOfPlates()), GlPlayedLevel(VirtualScreen::smallWidth, VirtualScreen::smallHeight, 0) {}
    void SetUp() override
    {
        std::filesystem::current_path(folder.path());
        GlPlayedLevel::SetUp();
    }
};

// What a level's frame leaves undrawn is said on screen as well as in its line, once: a quick save and a
// quick load of the same level say it no more.
TEST_F(GlPlayedPile, theScreenSaysOnceWhatTheLevelsFrameLeftOut)
{
    insideOf(*game).frameSecondsSource = [] { return 0.02f; };
    const int F5 = KeyCode::F1 + 4;
    const int F9 = KeyCode::F1 + 8;
    const std::string printed = printedBy([&] {
        click(960, 600);
        ASSERT_TRUE(runUntil(application, 240, [&] {
            return game->state() == GameState::Play && insideOf(*game).transitionFade == 0.0f && game->frameCount() >= 10;
        }));
        EXPECT_EQ(std::string(game->notice().c_str()).find("Drawing budget: level first asked a frame for more shapes"), 0u)
            << game->notice().c_str();
        game->showNotice("");
        pressKey(F5);
        pressKey(F9);
        ASSERT_TRUE(runUntil(application, 120, [&] {
            return !insideOf(*game).quickLoadRequested && insideOf(*game).reloadFade == 0.0f;
        }));
        passes(5);
        EXPECT_EQ(game->state(), GameState::Play);
        EXPECT_STREQ(game->hud()->lua.getGlobalString("message").c_str(), "Game loaded");
        EXPECT_STREQ(game->notice().c_str(), "");
    });
    size_t lines = 0;
    for (size_t at = printed.find("Drawing budget:"); at != std::string::npos; at = printed.find("Drawing budget:", at + 1))
        lines++;
    EXPECT_EQ(lines, 1u) << printed;
}

// A pile that blasts do not break (120 plates before the player, past the shapes' ceiling), and a
// level script whose blasts at the player's feet kill the player a second into play.
class GlPlayedPileDeath : private OwnFirstLevel, public GlPlayedLevel
{
protected:
    GlPlayedPileDeath()
        : OwnFirstLevel(pileOfPlates("<script file=\"pilebombs.lua\"/>", 240, "unbreakable")),
          GlPlayedLevel(VirtualScreen::smallWidth, VirtualScreen::smallHeight, 0)
    {
        // The game's scripts, and the level's beside them.
        namespace fs = std::filesystem;
        const fs::path scripts = fs::path(folder / "data/script");
        fs::remove(scripts);
        fs::create_directory(scripts);
        for (const fs::directory_entry& entry : fs::directory_iterator(fs::path(BROKVALE_SOURCE_DIR) / "data/script"))
            fs::create_symlink(entry.path(), scripts / entry.path().filename());
        folder.writeFile("data/script/pilebombs.lua",
                         "t = 0\n"
                         "function tick() t = t + 1 if t == 30 or t == 40 then Explosion(GetPlayerPos(), 2) end end\n");
    }
    void SetUp() override
    {
        std::filesystem::current_path(folder.path());
        GlPlayedLevel::SetUp();
    }
};

// The drawing budget's notice shows over play, never over the death screen or the pause menu: it waits
// while they show, its time stopped, and shows again when play does.
TEST_F(GlPlayedPileDeath, theDrawingNoticeWaitsWhileTheDeathScreenOrThePauseMenuShows)
{
    insideOf(*game).frameSecondsSource = [] { return 0.02f; };
    const Registry& registry = *game->registry();
    std::string printed = printedBy([&] {
        click(960, 600);
        runUntil(application, 240, [&] {
            return game->state() == GameState::Play && insideOf(*game).transitionFade == 0.0f && game->frameCount() >= 10;
        });
        passes(2);
    });
    ASSERT_EQ(game->state(), GameState::Play) << printed;
    const std::string notice = game->notice().c_str();
    ASSERT_EQ(notice.find("Drawing budget: level first"), 0u) << notice;
    EXPECT_STREQ(registry.getString("game.notice").c_str(), notice.c_str());
    // The pause menu hides it; play shows it again.
    pressKey(KeyCode::Escape);
    ASSERT_TRUE(game->paused());
    EXPECT_STREQ(registry.getString("game.notice").c_str(), "");
    pressKey(KeyCode::Escape);
    ASSERT_FALSE(game->paused());
    passes(1);
    EXPECT_STREQ(registry.getString("game.notice").c_str(), notice.c_str());
    // The blasts kill the player: the death screen shows alone, longer than the notice would have lasted.
    printed = printedBy([&] { runUntil(application, 240, [&] { return game->player()->vitals.health <= 0.0f; }); });
    ASSERT_EQ(game->player()->vitals.health, 0.0f) << printed;
    // Frames of a second, so that the notice's six seconds pass in few of them.
    insideOf(*game).frameSecondsSource = [] { return 1.0f; };
    passes(int(Game::noticeSeconds) + 2);
    EXPECT_EQ(game->player()->vitals.health, 0.0f);
    EXPECT_STREQ(registry.getString("game.notice").c_str(), "");
    EXPECT_STREQ(game->notice().c_str(), notice.c_str());
    // Space respawns: the notice shows over play again.
    pressKey(' ');
    passes(1);
    EXPECT_GT(game->player()->vitals.health, 0.0f);
    EXPECT_STREQ(registry.getString("game.notice").c_str(), notice.c_str());
}

// The player's own kit on the first level, used through the keys and the mouse as a player uses it: bombs
// thrown ahead, a pipe bomb and a bomb dropped at the feet, the shotgun and a rocket, their blasts,
// debris, fires and smoke, drawn as the game measures its frames, until the last fuse has gone off and its
// blast's debris and smoke are at their thickest. Nothing of it is cut: no line, no notice, and every kind of
// the drawing draws all it asks.
// In a window of 640 x 360: every kind's bound counts views of the window's pixels, so a smaller window
// allows no more of the kit than a larger one, and the measured bound (18 s of processor time a frame in a
// build with checks) lies far above what any window's frames cost here. A quarter of the pixels of
// 1280 x 720 keeps the highest options' case within its time on two busy cores.
struct KitCase
{
    int quality;
    int scale;
};
class GlPlayedKit : public GlPlayedGame, public testing::WithParamInterface<KitCase>
{
protected:
    GlPlayedKit() : GlPlayedGame(VirtualScreen::smallWidth, VirtualScreen::smallHeight, 0)
    {
        graphicsOptions = "<gfx><quality value=\"" + std::to_string(GetParam().quality) + "\"/><renderscale value=\"" +
                          std::to_string(GetParam().scale) + "\"/></gfx>";
    }
    // The bombs and pipe bombs whose fuses still burn.
    int bombsLeft()
    {
        TArray<Entity*> bombs;
        game->scene()->findEntitiesWithTag("bomb", bombs);
        return bombs.count();
    }
};

TEST_P(GlPlayedKit, thePlayersKitOnTheFirstLevelIsNeverCut)
{
    insideOf(*game).frameSecondsSource = [] { return 1.0f / 30.0f; };
    const Registry& registry = *game->registry();
    // Each tool by its key, then the left button a few times, a frame apart, then frames until the tool's
    // cooldown (the rocket's is a second, and it holds every tool) lets the next one fire.
    const auto use = [&](int key, int times) {
        pressKey(key);
        passes(2);
        for (int i = 0; i < times; i++) {
            clickHere();
            passes(1);
        }
        runUntil(application, 60, [&] { return game->player()->tool.toolCooldown <= 0.0f; });
    };
    // What each tool's ammunition went down by, and the fuses burning once the bombs are down.
    const char* const tools[] = {"bomb", "pipebomb", "rocket", "shotgun"};
    int used[4] = {};
    int fuses = 0;
    bool played = false, blown = false;
    const std::string printed = printedBy([&] {
        click(960, 600);
        played = runUntil(application, 240, [&] {
            return game->state() == GameState::Play && insideOf(*game).transitionFade == 0.0f;
        });
        if (!played)
            return;
        for (int i = 0; i < 4; i++)
            used[i] = registry.getInt(TString("game.tool.") + tools[i] + ".ammo");
        use('9', 3);  // bombs ahead
        // Looking down at the feet: a pipe bomb and a bomb dropped there, the shotgun and a rocket into the
        // floor, the rocket last, since its cooldown would hold the others for a second.
        application.input->onMouseMoveBy(0, 2000);
        passes(2);
        use('7', 1);
        use('9', 1);
        fuses = bombsLeft();
        use('5', 1);
        use('0', 1);
        for (int i = 0; i < 4; i++)
            used[i] -= registry.getInt(TString("game.tool.") + tools[i] + ".ammo");
        // The fuses (3 s for a bomb), then the last blast's debris, fires and smoke for half a second.
        blown = runUntil(application, 120, [&] { return bombsLeft() == 0; });
        passes(15);
    });
    ASSERT_TRUE(played) << printed;
    EXPECT_EQ(used[0], 4) << "bombs";
    EXPECT_EQ(used[1], 1) << "pipe bombs";
    EXPECT_EQ(used[2], 1) << "rockets";
    EXPECT_EQ(used[3], 1) << "shotgun shells";
    EXPECT_EQ(fuses, 5);
    EXPECT_TRUE(blown);
    ASSERT_EQ(game->state(), GameState::Play) << printed;
    const DrawBudget& budget = game->renderer()->drawBudget;
    for (int kind = 0; kind < int(DrawKind::Count); kind++)
        EXPECT_EQ(budget.refused(DrawKind(kind)), 0) << DrawBudget::limits[kind].name;
    EXPECT_EQ(printed.find("Drawing budget"), std::string::npos) << printed;
    EXPECT_EQ(std::string(game->notice().c_str()).find("Drawing budget"), std::string::npos) << game->notice().c_str();
    EXPECT_EQ(budget.scale(), 1.0);
}

// The lowest and the highest quality, each at its extreme of the render scale.
const KitCase kitCases[] = {{1, 25}, {3, 100}};
INSTANTIATE_TEST_SUITE_P(Options, GlPlayedKit, testing::ValuesIn(kitCases),
                         [](const testing::TestParamInfo<KitCase>& info) {
                             return "quality" + std::to_string(info.param.quality) + "scale" +
                                    std::to_string(info.param.scale);
                         });

TEST(GlGameBinary, printsItsStartUpLinesAndEndsCleanlyOnAQuitEvent)
{
    VirtualScreen screen(1920, 1080);
    if (!screen.isRunning())
        GTEST_SKIP() << "No virtual display for the game's window";
    TempFolder home;
    home.writeFile("Documents/Brokvale/options.xml",
                   "<registry version=\"0.4.6\"><options><display><mode value=\"1\"/><resolution value=\"2\"/>"
                   "</display></options></registry>\n");
    int output[2];
    ASSERT_EQ(pipe(output), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        dup2(output[1], 1);
        close(output[0]);
        close(output[1]);
        if (chdir(BROKVALE_SOURCE_DIR) != 0)
            _exit(126);
        setenv("HOME", home.path().c_str(), 1);
        unsetenv("XDG_DOCUMENTS_DIR");
        setenv("SDL_AUDIODRIVER", "dummy", 1);
        // As for the OpenGL tests: no leak check at exit, whose tracer crashes now and then beside Mesa.
        setenv("ASAN_OPTIONS", "halt_on_error=1:abort_on_error=1:detect_leaks=0", 1);
        execl(BROKVALE_GAME_BINARY, BROKVALE_GAME_BINARY, static_cast<char*>(nullptr));
        _exit(127);
    }
    close(output[1]);
    FILE* lines = fdopen(output[0], "r");
    ASSERT_NE(lines, nullptr);
    std::string printed;
    char line[1024];
    // The Game prints its threads line as it is built, after the window's line.
    while (printed.find(" threads\n") == std::string::npos && std::fgets(line, sizeof(line), lines))
        printed += line;
    // SDL turns the signal into a quit event, as closing the window does.
    kill(child, SIGTERM);
    while (std::fgets(line, sizeof(line), lines))
        printed += line;
    std::fclose(lines);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status)) << printed;
    EXPECT_EQ(WEXITSTATUS(status), 0) << printed;
    const size_t window = printed.find("Starting up in resolution: 1280x720\n");
    const size_t bindless = printed.find("Using bindless: false\n");
    EXPECT_NE(window, std::string::npos) << printed;
    EXPECT_NE(bindless, std::string::npos) << printed;
    EXPECT_LT(window, bindless);
    EXPECT_LT(bindless, printed.find(" threads\n"));
}

} // namespace

// The editor entered from play as an author enters it: the overlay's key, a click on its "Edit recent (F4)"
// button, and the first level's house seen in the edit view; then F5 plays the level again.
TEST_F(GlPlayedLevel, theEditorEnteredFromPlayByTheOverlayDrawsTheLevelsModelsAndF5PlaysItAgain)
{
    click(960, 600);
    ASSERT_TRUE(runUntil(application, 120, [&] { return game->state() == GameState::Play && insideOf(*game).transitionFade == 0.0f; }));
    pressKey(DebugOverlay::toggleKey);
    ASSERT_TRUE(game->debugOverlay()->visible);
    // "Edit recent (F4)", the third row of the "Control" window at (340, 10), in window pixels: ImGui's
    // default style gives a title bar of 19 pixels, a padding of 8 and rows of 19 + 4.
    SDL_WarpMouseInWindow(SDL_GL_GetCurrentWindow(), 360, 10 + 19 + 8 + 2 * 23 + 9);
    passes(5);
    clickHere();
    passes(2);
    ASSERT_EQ(insideOf(*game).requestedState, GameState::Edit);
    // The editor draws the window itself: the fade does not cover it.
    ASSERT_TRUE(runUntil(application, 120, [&] { return game->state() == GameState::Edit; }));
    ASSERT_TRUE(insideOf(*game).editor->root);

    const std::vector<uint8_t> pixels = drawAndReadWindow(application);
    TArray<DocEntity*> voxes;
    insideOf(*game).editor->root->collectByType(EditorVox, voxes, true);
    DocEntity* front = nullptr;
    for (DocEntity* vox : voxes) {
        if (vox->properties.get("file").endsWith("wall_front.vox", true))
            front = vox;
    }
    ASSERT_NE(front, nullptr);
    TAabb bounds;
    front->localBounds(bounds, insideOf(*game).editor->previewSources());
    const TTransform pose = front->worldTransform();
    const TVec2 pixel = insideOf(insideOf(*game).editor->view).pickView.project(pose.position + rotated(pose.rotation, (bounds.min + bounds.max) * 0.5f));
    const int x = int(pixel.x), y = game->height() - 1 - int(pixel.y);
    ASSERT_TRUE(x >= 0 && y >= 0 && x < game->width() && y < game->height()) << x << ", " << y;
    // The middle of the house's front wall shows its lit bricks (or the door in it), never the black behind
    // the empty outlines of shapes without voxels.
    const uint8_t* rgb = &pixels[(size_t(y) * size_t(game->width()) + size_t(x)) * 3];
    EXPECT_GT(int(rgb[0]) + int(rgb[1]) + int(rgb[2]), 150) << int(rgb[0]) << " " << int(rgb[1]) << " " << int(rgb[2]);
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));

    pressKey(DebugOverlay::playRecentKey);
    EXPECT_EQ(insideOf(*game).requestedState, GameState::Play);
    ASSERT_TRUE(runUntil(application, 120, [&] { return game->state() == GameState::Play; }));
    EXPECT_STREQ(game->levelPath().c_str(), "data/level/first.xml");
}
