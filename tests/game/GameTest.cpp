// The Game without a window: its pool size and interface scale, the options in a user folder, the state
// machine and its fades, the play state's input rules and the barrel mapping.
#include "game/Game.h"
#include "game/GameOptions.h"

#include "core/data/Registry.h"
#include "core/files/FileSystem.h"
#include "game/Camera.h"
#include "game/DebugOverlay.h"
#include "gameplay/Screen.h"
#include "script/Script.h"
#include "platform/Input.h"

#include "game/TestGame.h"
#include "support/CapturedOutput.h"
#include "support/ScopedEnvironment.h"
#include "support/ScopedWorkingDirectory.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

namespace {

constexpr float Step = 0.0166667f;

float oneStep()
{
    return Step;
}

TEST(Game, threadCountAndInterfaceScale)
{
    const struct
    {
        int processors, threads;
    } threadCases[] = {{0, 2}, {1, 2}, {2, 2}, {8, 8}, {12, 12}, {16, 12}};
    for (const auto& c : threadCases) {
        SCOPED_TRACE(c.processors);
        EXPECT_EQ(Game::threadCount(c.processors), c.threads);
    }
    const struct
    {
        int width, height;
        float scale;
    } scaleCases[] = {
        {2560, 1080, 1.0f},                 // wider than 16:9: the height decides
        {1280, 1024, 1280.0f / 1920.0f},    // narrower: the width
        {1920, 1080, 1.0f},                 // exactly 16:9 is not wider
        {1280, 720, 1280.0f / 1920.0f},
    };
    for (const auto& c : scaleCases) {
        SCOPED_TRACE(testing::Message() << c.width << "x" << c.height);
        EXPECT_NEAR(Game::interfaceScale(c.width, c.height), c.scale, 1e-6f);
    }
}

TEST(GameOptions, defaultsFillOnlyMissingKeysAndNonNumbersReadZero)
{
    TempFolder folder;
    const TString path = (folder / "options.xml").c_str();
    {
        // No file: every key is written with its default, in the file's order.
        Registry registry;
        EXPECT_FALSE(registry.load("options", path));
        GameOptions defaults;
        defaults.writeDefaults(registry);
        TArray<TString> keys;
        registry.listAllKeys(keys);
        int optionKeys = 0;
        for (const TString& key : keys)
            optionKeys += key.startsWith("options.", true) && key.find(".", 8, true) > 0 ? 1 : 0;
        EXPECT_EQ(optionKeys, 15);
        GameOptions read;
        read.read(registry);
        EXPECT_EQ(read.renderScale, 100);
        EXPECT_EQ(read.quality, 3);
        EXPECT_EQ(read.fov, 90);
        EXPECT_EQ(read.vsync, 1);
        EXPECT_EQ(read.soundVolume, 100.0f);
        EXPECT_EQ(read.headBob, 100);
        EXPECT_EQ(read.smoothing, 0);
        ASSERT_TRUE(registry.save("options", path));
    }
    {
        // A partial file: present keys keep their values, numeric or not.
        Registry registry;
        registry.setInt("options.gfx.fov", 70);
        registry.setString("options.gfx.gamma", "bright");
        ASSERT_TRUE(registry.save("options", path));
        Registry loaded;
        ASSERT_TRUE(loaded.load("options", path));
        GameOptions defaults;
        defaults.writeDefaults(loaded);
        EXPECT_EQ(loaded.getString("options.gfx.gamma"), "bright");
        GameOptions read;
        read.read(loaded);
        EXPECT_EQ(read.fov, 70);
        EXPECT_EQ(read.gamma, 0);
        EXPECT_EQ(read.quality, 3);
    }
}

// A headless Game shell with the parts the state machine touches.
class GameStates : public testing::Test
{
protected:
    void SetUp() override
    {
        game().input = &input;
        game().menuHud = &menuHud;
        game().loadingHud = &loadingHud;
        game().customHud = &customHud;
        game().debugOverlay = &overlay;
        game().camera = &camera;
        game().frameSecondsSource = oneStep;
    }
    void TearDown() override
    {
        // The splash and about interfaces are the Game's own.
        delete game().splashHud;
        delete game().aboutHud;
        game().splashHud = game().aboutHud = nullptr;
    }
    Game& game() { return world.game; }
    int framesUntilState(GameState s, int limit)
    {
        for (int frame = 1; frame <= limit; frame++) {
            game().frame(input);
            if (game().state == s)
                return frame;
        }
        return -1;
    }

    // The frame saves changed settings into the user folder: a folder of the test's own.
    TempFolder home;
    ScopedEnvironment homeVariable{"HOME", home.path().c_str()};
    ScopedEnvironment documents{"XDG_DOCUMENTS_DIR", nullptr};
    TestGame world;
    Input input;
    Hud menuHud, loadingHud, customHud;
    DebugOverlay overlay;
    Camera camera;
};

TEST_F(GameStates, aRequestSwitchesOnTheEleventhFrameAndTheSameRequestDoesNotRestartTheFade)
{
    game().transitionFade = 0.0f;
    game().setState(GameState::Menu);
    EXPECT_FALSE(game().loadingText);
    // Each frame of one step adds 6 × 0.0166667 = 0.1000002: the eleventh starts above 1.
    for (int frame = 1; frame <= 5; frame++)
        game().frame(input);
    game().setState(GameState::Menu);  // the same request again
    EXPECT_EQ(framesUntilState(GameState::Menu, 20), 6);
    EXPECT_EQ(game().requestedState, GameState::None);
    EXPECT_GT(game().transitionFade, 1.0f);

    // Another request restarts the fade from 0.
    game().setState(GameState::About);
    for (int frame = 1; frame <= 5; frame++)
        game().frame(input);
    game().setState(GameState::CustomUi);
    EXPECT_EQ(game().transitionFade, 0.0f);
    EXPECT_TRUE(game().loadingText);
    EXPECT_EQ(framesUntilState(GameState::CustomUi, 20), 11);
}

// A level script may not change the player's options, and neither may the custom interface it starts;
// the menu's interface, which may, starts one that may.
TEST_F(GameStates, aCustomInterfaceHasTheOptionRightsOfTheScriptThatStartedIt)
{
    TempFolder data;
    ScopedWorkingDirectory inData{data.path()};
    data.writeFile("data/ui/custom.lua", "function init() SetInt('options.gfx.fov', GetInt('options.gfx.fov') + 5) end");
    data.writeFile("data/script/level.lua", "function init() Command('game.startui', 'ui/custom.lua') end");
    data.writeFile("data/ui/menu.lua", "function init() Command('game.startui', 'ui/custom.lua') end");
    world.registry.setInt("options.gfx.fov", 90);

    Script level(nullptr);
    level.fileName = "level.lua";
    ASSERT_TRUE(level.load());
    level.init();
    const std::string printed = printedBy([&] { EXPECT_GT(framesUntilState(GameState::CustomUi, 20), 0); });
    EXPECT_EQ(world.registry.getInt("options.gfx.fov"), 90);
    EXPECT_NE(printed.find("may not change the options"), std::string::npos) << printed;

    game().switchState(GameState::Menu);
    ASSERT_TRUE(menuHud.load("data/ui/menu.lua"));
    EXPECT_GT(framesUntilState(GameState::CustomUi, 20), 0);
    EXPECT_EQ(world.registry.getInt("options.gfx.fov"), 95);
}

TEST_F(GameStates, loadingTextFollowsTheRequestedState)
{
    const struct
    {
        GameState from, to;
        bool text;
    } cases[] = {
        {GameState::Menu, GameState::Splash, false}, {GameState::Menu, GameState::Menu, false},
        {GameState::Menu, GameState::About, false},  {GameState::Menu, GameState::Edit, false},
        {GameState::Menu, GameState::Quit, false},   {GameState::Menu, GameState::Play, true},
        {GameState::Menu, GameState::CustomUi, true}, {GameState::Edit, GameState::Play, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(int(c.to));
        game().state = c.from;
        game().requestedState = GameState::None;
        game().setState(c.to);
        EXPECT_EQ(game().loadingText, c.text);
    }
}

TEST_F(GameStates, splashAndAboutInterfacesLiveOnlyInTheirStates)
{
    game().switchState(GameState::Splash);
    ASSERT_NE(game().splashHud, nullptr);
    game().switchState(GameState::About);
    EXPECT_EQ(game().splashHud, nullptr);
    ASSERT_NE(game().aboutHud, nullptr);
    game().switchState(GameState::Menu);
    EXPECT_EQ(game().aboutHud, nullptr);
    EXPECT_EQ(game().state, GameState::Menu);
    EXPECT_EQ(game().transitionFade, 1.0f);
}

TEST_F(GameStates, quitEndsTheRunWithoutSavingAnything)
{
    game().switchState(GameState::Menu);
    game().transitionFade = 0.0f;
    game().setState(GameState::Quit);
    EXPECT_EQ(framesUntilState(GameState::Quit, 10), -1);
    // A change the frame would save at its end.
    world.registry.setInt("options.gfx.fov", 80);
    game().frame(input);
    EXPECT_EQ(game().state, GameState::Quit);
    EXPECT_TRUE(game().quitRequested);
    EXPECT_TRUE(world.registry.isChanged("options"));
    EXPECT_FALSE(fileExists((home / "Documents/Brokvale/options.xml").c_str()));
}

TEST_F(GameStates, aQuickLoadOutsidePlayWaitsWithTheOverlayHeldJustPastOne)
{
    game().switchState(GameState::Menu);
    game().quickLoadRequested = true;
    for (int frame = 0; frame < 600; frame++)
        game().frame(input);
    EXPECT_TRUE(game().quickLoadRequested);
    EXPECT_GT(game().reloadFade, 1.0f);
    EXPECT_LE(game().reloadFade, 1.0f + 6.0f * 2.0f * Step + 1e-5f);
    // Once the request is gone the overlay is down within a few frames, not minutes.
    game().quickLoadRequested = false;
    for (int frame = 0; frame < 13; frame++)
        game().frame(input);
    EXPECT_EQ(game().reloadFade, 0.0f);
}

TEST_F(GameStates, disableInputHoldsOneFrame)
{
    world.registry.setBool("game.disableinput", true);
    game().update();
    EXPECT_FALSE(world.registry.getBool("game.disableinput"));
}

TEST_F(GameStates, escapeAndTabFollowThePauseAndScreenRules)
{
    Screen* screen = new Screen(nullptr);
    const struct
    {
        const char* name;
        int key;
        bool paused, focused, grabbing;
        bool pausedAfter, focusedAfter, mapAfter, grabbingAfter;
    } cases[] = {
        {"escape pauses", KeyCode::Escape, false, false, false, true, false, false, false},
        {"escape unpauses even in a screen", KeyCode::Escape, true, true, false, false, true, false, false},
        {"escape leaves a screen without pausing", KeyCode::Escape, false, true, false, false, false, false, false},
        {"tab in a screen keeps the map closed", KeyCode::Tab, false, true, false, false, true, false, false},
        {"tab opens the map and drops the held body", KeyCode::Tab, false, false, true, false, false, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        game().paused = c.paused;
        game().mapOpen = false;
        world.scene().focusedScreen = c.focused ? screen : nullptr;
        world.player.grabbedBody = c.grabbing ? reinterpret_cast<Body*>(&input) : nullptr;
        input.beginFrame();
        input.onKeyDown(c.key);
        input.onKeyUp(c.key);
        game().update();
        EXPECT_EQ(game().paused, c.pausedAfter);
        EXPECT_EQ(world.scene().focusedScreen != nullptr, c.focusedAfter);
        EXPECT_EQ(game().mapOpen, c.mapAfter);
        EXPECT_EQ(world.player.grabbedBody != nullptr, c.grabbingAfter);
    }
    world.scene().focusedScreen = nullptr;
    delete screen;
}

TEST(GameBarrel, mapsThroughTheInverseOfTheBarrelPass)
{
    Game game;
    game.width = 1280;
    game.height = 720;
    TVec2 out;
    game.options.barrel = 0;
    game.mapScreenThroughBarrel(out, TVec2(100.0f, 650.0f));
    EXPECT_EQ(out.x, 100.0f);
    EXPECT_EQ(out.y, 650.0f);

    game.options.barrel = 1;
    const float w = 1280.0f, h = 720.0f, a = h / w;
    for (float px = 0.0f; px <= w; px += 160.0f) {
        for (float py = 0.0f; py <= h; py += 120.0f) {
            SCOPED_TRACE(testing::Message() << px << ", " << py);
            game.mapScreenThroughBarrel(out, TVec2(px, py));
            // The barrel pass shows at out the image point at radius r (0.9 + 0.05 r²): the pixel again, to
            // within the rounding of the written constants (1.7321 for √3 and so on: about 0.015 px).
            const float x = 2.0f * out.x / w - 1.0f, y = (2.0f * out.y / h - 1.0f) * a;
            const float r = std::sqrt(x * x + y * y);
            const float s = r * (0.9f + 0.05f * r * r);
            const float scale = r > 0.0f ? s / r : 0.9f;
            EXPECT_NEAR((x * scale + 1.0f) * 0.5f * w, px, 0.05f);
            EXPECT_NEAR((y * scale / a + 1.0f) * 0.5f * h, py, 0.05f);
        }
    }
}

} // namespace
