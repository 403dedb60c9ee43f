// The Game without a window: its pool size and interface scale, the options in a user folder, the state
// machine and its fades, the play state's input rules and the barrel mapping.
#include "game/Game.h"
#include "game/GameOptions.h"

#include "core/data/Registry.h"
#include "core/files/FileSystem.h"
#include "core/threads/TThreadPool.h"
#include "physics/PhysicsWorld.h"
#include "support/GameTestAccess.h"
#include "voxel/Body.h"
#include "editor/Editor.h"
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
#include <filesystem>
#include <fstream>
#include <map>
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

TEST(GameOptions, valuesFromTheFileAreHeldToWhatAPlayerCanChoose)
{
    using Field = float (*)(const GameOptions&);
    const Field fov = [](const GameOptions& o) { return float(o.fov); };
    const Field renderScale = [](const GameOptions& o) { return float(o.renderScale); };
    const struct
    {
        const char* key;
        const char* stored;
        Field field;
        float read;
        const char* kept;  // the registry's value afterwards; nullptr: unchanged and nothing printed
        const char* shown = nullptr;  // the file's text as the line shows it, when not as it stands
    } cases[] = {
        {"options.gfx.fov", "0", fov, 60, "60"},
        {"options.gfx.fov", "100000", fov, 120, "120"},
        {"options.gfx.fov", "99999999999999999999", fov, 120, "120"},
        {"options.gfx.fov", "123456789012345678901234567890", fov, 120, "120", "123456789012345678901234"},
        {"options.gfx.fov", "75", fov, 75, nullptr},
        {"options.gfx.renderscale", "100000", renderScale, 100, "100"},
        {"options.gfx.renderscale", "0", renderScale, 25, "25"},
        {"options.gfx.quality", "7", [](const GameOptions& o) { return float(o.quality); }, 3, "3"},
        {"options.gfx.gamma", "bright\nline", [](const GameOptions& o) { return float(o.gamma); }, 100, "100",
         "(not a number)"},
        {"options.gfx.vsync", "-1", [](const GameOptions& o) { return float(o.vsync); }, 0, "0"},
        {"options.audio.soundvolume", "-5", [](const GameOptions& o) { return o.soundVolume; }, 0, "0"},
        {"options.audio.musicvolume", "250", [](const GameOptions& o) { return o.musicVolume; }, 100, "100"},
        {"options.input.sensitivity", "-2147483647", [](const GameOptions& o) { return float(o.sensitivity); }, 10,
         "10"},
        {"options.input.headbob", "55", [](const GameOptions& o) { return float(o.headBob); }, 55, nullptr},
    };
    TempFolder folder;
    const TString path = (folder / "options.xml").c_str();
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.key << " " << c.stored);
        {
            Registry written;
            written.setString(c.key, c.stored);
            ASSERT_TRUE(written.save("options", path));
        }
        Registry registry;
        ASSERT_TRUE(registry.load("options", path));
        GameOptions options;
        options.writeDefaults(registry);
        bool changed = false;
        const std::string printed = printedBy([&] { changed = GameOptions::holdToRanges(registry); });
        options.read(registry);
        EXPECT_EQ(c.field(options), c.read);
        EXPECT_EQ(changed, c.kept != nullptr);
        if (c.kept) {
            EXPECT_EQ(std::string(registry.getString(c.key).c_str()), c.kept);
            const std::string shown = c.shown ? c.shown : c.stored;
            EXPECT_EQ(printed, std::string("Options out of range were changed: ") + c.key + " " + shown + " -> " +
                                   c.kept + "\n");
        } else {
            EXPECT_EQ(printed, "");
        }
    }
}

// A headless Game shell with the parts the state machine touches.
class GameStates : public testing::Test
{
protected:
    void SetUp() override
    {
        GameTestAccess inside = insideOf(game());
        inside.input = &input;
        inside.menuHud = &menuHud;
        inside.loadingHud = &loadingHud;
        inside.customHud = &customHud;
        inside.debugOverlay = &overlay;
        inside.camera = &camera;
        inside.frameSecondsSource = oneStep;
    }
    void TearDown() override
    {
        // The splash and about interfaces are the Game's own.
        delete insideOf(game()).splashHud;
        delete insideOf(game()).aboutHud;
        insideOf(game()).splashHud = insideOf(game()).aboutHud = nullptr;
    }
    Game& game() { return world.game; }
    int framesUntilState(GameState s, int limit)
    {
        for (int frame = 1; frame <= limit; frame++) {
            game().frame(input);
            if (game().state() == s)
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
    insideOf(game()).transitionFade = 0.0f;
    game().setState(GameState::Menu);
    EXPECT_FALSE(insideOf(game()).loadingText);
    // Each frame of one step adds 6 × 0.0166667 = 0.1000002: the eleventh starts above 1.
    for (int frame = 1; frame <= 5; frame++)
        game().frame(input);
    game().setState(GameState::Menu);  // the same request again
    EXPECT_EQ(framesUntilState(GameState::Menu, 20), 6);
    EXPECT_EQ(insideOf(game()).requestedState, GameState::None);
    EXPECT_GT(insideOf(game()).transitionFade, 1.0f);

    // Another request restarts the fade from 0.
    game().setState(GameState::About);
    for (int frame = 1; frame <= 5; frame++)
        game().frame(input);
    game().setState(GameState::CustomUi);
    EXPECT_EQ(insideOf(game()).transitionFade, 0.0f);
    EXPECT_TRUE(insideOf(game()).loadingText);
    EXPECT_EQ(framesUntilState(GameState::CustomUi, 20), 11);
}

// The overlay fades by the clock: at a frame a second it covers one frame each way, not the six frames of
// a frame time held to two steps, and a frame of a minute raises it no higher than a short one.
TEST_F(GameStates, theOverlayFadesBySecondsWhateverTheFrameRate)
{
    const struct
    {
        float seconds;
        int framesToSwitch, framesToClear;
    } cases[] = {{1.0f / 60.0f, 11, 11}, {1.0f, 2, 1}, {60.0f, 2, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.seconds);
        static float seconds;
        seconds = c.seconds;
        insideOf(game()).frameSecondsSource = [] { return seconds; };
        game().switchState(GameState::Menu);
        insideOf(game()).transitionFade = 0.0f;
        game().setState(GameState::About);
        EXPECT_EQ(framesUntilState(GameState::About, 20), c.framesToSwitch);
        EXPECT_LE(insideOf(game()).transitionFade, 1.0f + 6.0f * 2.0f * Step + 1e-5f);
        int frames = 0;
        while (frames < 20 && insideOf(game()).transitionFade > 0.0f) {
            game().frame(input);
            frames++;
        }
        EXPECT_EQ(frames, c.framesToClear);
    }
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

    Script level(world.scene());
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

// The custom interface a level starts shares the level's frame budget: once its tick has spent it, its
// update in that frame is skipped. The one the menu starts is the game's own, with a budget per run.
TEST_F(GameStates, aCustomInterfaceALevelStartsSharesTheLevelsFrameBudget)
{
    TempFolder data;
    ScopedWorkingDirectory inData{data.path()};
    data.writeFile("data/ui/custom.lua", "ticks = 0\n"
                                         "updates = 0\n"
                                         "function tick() ticks = ticks + 1 while true do GetTime() end end\n"
                                         "function update() updates = updates + 1 end\n");
    data.writeFile("data/script/level.lua", "function init() Command('game.startui', 'ui/custom.lua') end");
    data.writeFile("data/ui/menu.lua", "function init() Command('game.startui', 'ui/custom.lua') end");

    Script level(world.scene());
    level.fileName = "level.lua";
    ASSERT_TRUE(level.load());
    level.init();
    printedBy([&] {
        ASSERT_GT(framesUntilState(GameState::CustomUi, 20), 0);
        game().frame(input);
    });
    const float ticks = customHud.lua.getGlobalNumber("ticks");
    EXPECT_GE(ticks, 1.0f);
    EXPECT_EQ(customHud.lua.getGlobalNumber("updates"), 0.0f);
    EXPECT_EQ(float(game().levelAccount().skippedRuns()), ticks);

    game().switchState(GameState::Menu);
    ASSERT_TRUE(menuHud.load("data/ui/menu.lua"));
    const int64_t skipped = game().levelAccount().skippedRuns();
    printedBy([&] {
        ASSERT_GT(framesUntilState(GameState::CustomUi, 20), 0);
        game().frame(input);
    });
    EXPECT_GE(customHud.lua.getGlobalNumber("ticks"), 1.0f);
    EXPECT_EQ(customHud.lua.getGlobalNumber("updates"), customHud.lua.getGlobalNumber("ticks"));
    EXPECT_EQ(game().levelAccount().skippedRuns(), skipped);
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
        insideOf(game()).state = c.from;
        insideOf(game()).requestedState = GameState::None;
        game().setState(c.to);
        EXPECT_EQ(insideOf(game()).loadingText, c.text);
    }
}

TEST_F(GameStates, splashAndAboutInterfacesLiveOnlyInTheirStates)
{
    game().switchState(GameState::Splash);
    ASSERT_NE(insideOf(game()).splashHud, nullptr);
    game().switchState(GameState::About);
    EXPECT_EQ(insideOf(game()).splashHud, nullptr);
    ASSERT_NE(insideOf(game()).aboutHud, nullptr);
    game().switchState(GameState::Menu);
    EXPECT_EQ(insideOf(game()).aboutHud, nullptr);
    EXPECT_EQ(game().state(), GameState::Menu);
    EXPECT_EQ(insideOf(game()).transitionFade, 1.0f);
}

TEST_F(GameStates, quitEndsTheRunWithoutSavingAnything)
{
    game().switchState(GameState::Menu);
    insideOf(game()).transitionFade = 0.0f;
    game().setState(GameState::Quit);
    EXPECT_EQ(framesUntilState(GameState::Quit, 10), -1);
    // A change the frame would save at its end.
    world.registry.setInt("options.gfx.fov", 80);
    game().frame(input);
    EXPECT_EQ(game().state(), GameState::Quit);
    EXPECT_TRUE(game().quitRequested());
    EXPECT_TRUE(world.registry.isChanged("options"));
    EXPECT_FALSE(fileExists((home / "Documents/Brokvale/options.xml").c_str()));
}

TEST_F(GameStates, aQuickLoadOutsidePlayWaitsWithTheOverlayHeldJustPastOne)
{
    game().switchState(GameState::Menu);
    insideOf(game()).quickLoadRequested = true;
    for (int frame = 0; frame < 600; frame++)
        game().frame(input);
    EXPECT_TRUE(insideOf(game()).quickLoadRequested);
    EXPECT_GT(insideOf(game()).reloadFade, 1.0f);
    EXPECT_LE(insideOf(game()).reloadFade, 1.0f + 6.0f * 2.0f * Step + 1e-5f);
    // Once the request is gone the overlay is down within a few frames, not minutes.
    insideOf(game()).quickLoadRequested = false;
    for (int frame = 0; frame < 13; frame++)
        game().frame(input);
    EXPECT_EQ(insideOf(game()).reloadFade, 0.0f);
}

TEST_F(GameStates, theMasterVolumeIsFullAgainOnceTheFadeIsOver)
{
    // At 30 and at 60 frames a second the fade's last step above 0 leaves the volume short of 1.
    for (const float frameSeconds : {1.0f / 30.0f, 1.0f / 60.0f}) {
        SCOPED_TRACE(frameSeconds);
        static float seconds;
        seconds = frameSeconds;
        insideOf(game()).frameSecondsSource = [] { return seconds; };
        game().switchState(GameState::Menu);
        insideOf(game()).transitionFade = 1.0f;
        game().frame(input);
        EXPECT_LT(float(world.soundManager.mixer()->volume), 1.0f);
        for (int frame = 0; frame < 60; frame++)
            game().frame(input);
        EXPECT_EQ(insideOf(game()).transitionFade, 0.0f);
        EXPECT_EQ(float(world.soundManager.mixer()->volume), 1.0f);
    }
}

TEST_F(GameStates, anOptionWrittenOutOfRangeIsHeldByTheNextFrame)
{
    // As a script with option rights may write it.
    world.registry.setInt("options.gfx.fov", 100000);
    printedBy([&] { game().frame(input); });
    EXPECT_EQ(game().options().fov, 120);
    EXPECT_EQ(world.registry.getInt("options.gfx.fov"), 120);
}

TEST_F(GameStates, disableInputHoldsOneFrame)
{
    world.registry.setBool("game.disableinput", true);
    game().update();
    EXPECT_FALSE(world.registry.getBool("game.disableinput"));
}

TEST_F(GameStates, escapeAndTabFollowThePauseAndScreenRules)
{
    Screen* screen = new Screen(world.scene());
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
        game().setPaused(c.paused);
        insideOf(game()).mapOpen = false;
        world.scene().useScreen(c.focused ? screen : nullptr);
        world.player.grab.grabbedBody = c.grabbing ? reinterpret_cast<Body*>(&input) : nullptr;
        input.beginFrame();
        input.onKeyDown(c.key);
        input.onKeyUp(c.key);
        game().update();
        EXPECT_EQ(game().paused(), c.pausedAfter);
        EXPECT_EQ(world.scene().screenInUse() != nullptr, c.focusedAfter);
        EXPECT_EQ(game().mapOpen(), c.mapAfter);
        EXPECT_EQ(world.player.grab.grabbedBody != nullptr, c.grabbingAfter);
    }
    world.scene().useScreen(nullptr);
    delete screen;
}

// The first level played in a folder of the test's own, with the window's input (live) apart from the
// Game's own copy, which it clears while the overlay shows.
class OverlayInPlay : public GameStates
{
protected:
    void SetUp() override
    {
        GameStates::SetUp();
        levels.writeFile("data/level/small.xml", R"(<scene version="3">
  <body tags="floor"><voxbox size="40 2 40" pos="-2 -0.2 -2"/></body>
  <body dynamic="true" tags="crate"><voxbox size="4 4 4"/></body></scene>)");
        insideOf(game()).editor = &editor;
        editor.voxFileCache = &world.voxFileCache;
        GameTestAccess inside = insideOf(game());
        inside.width = 1280;
        inside.height = 720;
        inside.levelPath = "data/level/small.xml";
        game().switchState(GameState::Play);
        inside.transitionFade = 0.0f;
    }
    void TearDown() override
    {
        insideOf(game()).requestedState = GameState::None;
        world.scene().clear();
        insideOf(game()).editor = nullptr;
        GameStates::TearDown();
    }
    template <class Events>
    void frameWith(Events events)
    {
        live.beginFrame();
        events();
        game().frame(live);
    }
    void pressOverlayKey()
    {
        frameWith([&] {
            live.onKeyDown(DebugOverlay::toggleKey);
            live.onKeyUp(DebugOverlay::toggleKey);
        });
    }
    // A click whose press and release fall in one frame, after a frame that moves the mouse there.
    void clickAt(int x, int y)
    {
        frameWith([&] { live.onMouseMoveTo(x, y); });
        frameWith([&] {
            live.onMouseDown(1);
            live.onMouseUp(1);
        });
        frameWith([] {});
    }
    // The centre of row (from 0) of a window placed at (left, 10): ImGui's default style gives a title bar
    // of 19 pixels, a padding of 8 and rows of 19 + 4.
    static int rowY(int row) { return 10 + 19 + 8 + row * 23 + 9; }

    TempFolder levels;
    ScopedWorkingDirectory cwd{levels.path()};
    Editor editor{insideOf(world.game).levelId};
    Input live;
};

TEST_F(OverlayInPlay, theOverlayKeyShowsTheOverlayWhoseEditButtonOpensTheLevelPlayedInTheEditor)
{
    frameWith([] {});
    EXPECT_FALSE(overlay.visible);
    pressOverlayKey();
    ASSERT_TRUE(overlay.visible);
    frameWith([] {});  // a new window is laid out hidden in its first frame
    // "Edit recent (F4)", the third button of the "Control" window at (340, 10).
    clickAt(360, rowY(2));
    EXPECT_EQ(insideOf(game()).requestedState, GameState::Edit);
    EXPECT_STREQ(game().levelPath().c_str(), "data/level/small.xml");
    pressOverlayKey();
    EXPECT_FALSE(overlay.visible);
}

// The keys the overlay's buttons name, shown or not: F4 in play opens the level played in the editor; F5 in
// play changes no state, being the quick save's. (F5 in the editor is played in GlPlayedLevel, where the editor draws.)
TEST_F(OverlayInPlay, f4InPlayEditsTheRecentLevelWhileF5IsLeftToTheQuickSave)
{
    const auto tap = [&](int key) {
        frameWith([&] {
            live.onKeyDown(key);
            live.onKeyUp(key);
        });
    };
    frameWith([] {});
    const GameState before = insideOf(game()).requestedState;
    tap(DebugOverlay::playRecentKey);
    EXPECT_EQ(insideOf(game()).requestedState, before);
    tap(DebugOverlay::editRecentKey);
    EXPECT_EQ(insideOf(game()).requestedState, GameState::Edit);
    EXPECT_STREQ(game().levelPath().c_str(), "data/level/small.xml");
}

TEST_F(OverlayInPlay, startAwakeAndAlwaysAwakeKeepTheNextLoadedLevelAwake)
{
    pressOverlayKey();
    frameWith([] {});
    // "Start awake" and "Always awake", the second and third rows of the "Options" window at (740, 10).
    clickAt(750, rowY(1));
    clickAt(750, rowY(2));
    EXPECT_TRUE(world.scene().startsAwake());
    EXPECT_TRUE(world.scene().physics()->alwaysAwake);
    pressOverlayKey();
    game().loadLevel();
    TArray<Entity*> crates;
    world.scene().findEntitiesWithTag("crate", crates);
    ASSERT_EQ(crates.count(), 1);
    EXPECT_TRUE(static_cast<Body*>(crates[0])->isAwake());
    // The crate comes to rest on the floor and stays awake past the time a resting body would sleep.
    for (int step = 0; step < 600; step++)
        world.scene().step(Step);
    EXPECT_TRUE(static_cast<Body*>(crates[0])->isAwake());
}

// The first level with a level script of the test's that shoots rockets into the crate tower and then
// restarts the level, played in frames of 1/30 s (two fixed steps each, as on a slow machine).
TEST_F(GameStates, aRestartAfterRocketsLeavesTheCrateTowerStandingAsLoaded)
{
    TempFolder folder;
    const std::filesystem::path source(BROKVALE_SOURCE_DIR);
    std::filesystem::create_directories(folder / "data/level");
    std::filesystem::create_directories(folder / "data/script");
    std::filesystem::create_directory_symlink(source / "data/level/first", folder / "data/level/first");
    std::filesystem::create_symlink(source / "data/script/first.lua", folder / "data/script/first.lua");
    std::ifstream file(source / "data/level/first.xml");
    std::string level((std::istreambuf_iterator<char>(file)), {});
    level.insert(level.rfind("</scene>"), "<script file=\"rockets.lua\"/>\n");
    folder.writeFile("data/level/first.xml", level);
    folder.writeFile("data/script/rockets.lua", R"(
function init() ticks = 0 end
function tick(dt)
    if GetBool("game.restarted") then return end
    ticks = ticks + 1
    if ticks <= 6 then Shoot({0, 1.5, 8}, {5.5, 0.2 + 0.3 * ticks, -8.5}, 1) end
    if ticks == 40 then
        Shoot({0, 1.5, 8}, {5.5, 1.5, -8.5}, 1)
        Command("game.restart")
    end
end)");
    ScopedWorkingDirectory cwd(folder.path());
    TThreadPool pool{3};
    insideOf(game()).threadPool = &pool;
    Editor editor(insideOf(game()).levelId);
    insideOf(game()).editor = &editor;
    editor.voxFileCache = &world.voxFileCache;
    insideOf(game()).frameSecondsSource = [] { return 1.0f / 30.0f; };
    insideOf(game()).levelPath = "data/level/first.xml";
    game().switchState(GameState::Play);
    Input live;
    auto frames = [&](int count) {
        for (int i = 0; i < count; i++) {
            live.beginFrame();
            game().frame(live);
        }
    };
    // The crates of the tower by their place in the level (handles follow the level's order).
    auto tower = [&] {
        std::map<int, TTransform> poses;
        for (Entity* e : world.scene().entitiesOfType(EntityBody)) {
            const Body* body = static_cast<Body*>(e);
            const TVec3 c = (body->bounds.min + body->bounds.max) * 0.5f;
            if (body->dynamic && std::fabs(c.x - 5.5f) < 1.5f && std::fabs(c.z + 0.5f) < 1.5f)
                poses[body->handle] = body->transform;
        }
        return poses;
    };
    frames(1);
    const std::map<int, TTransform> loaded = tower();
    ASSERT_EQ(loaded.size(), 5u);
    // The rockets broke the tower before the restart.
    std::map<int, TTransform> beforeRestart;
    for (int i = 0; i < 60 && !world.registry.getBool("game.restarted"); i++) {
        beforeRestart = tower();
        frames(1);
    }
    ASSERT_TRUE(world.registry.getBool("game.restarted"));
    int moved = 0;
    for (const auto& [handle, pose] : loaded)
        moved += !beforeRestart.count(handle) || length(beforeRestart.at(handle).position - pose.position) > 0.1f;
    EXPECT_GE(moved, 2);
    frames(150);
    const std::map<int, TTransform> after = tower();
    ASSERT_EQ(after.size(), loaded.size());
    for (const auto& [handle, pose] : loaded) {
        SCOPED_TRACE(handle);
        ASSERT_EQ(after.count(handle), 1u);
        EXPECT_LT(length(after.at(handle).position - pose.position), 0.01f);
        TVec3 up;
        after.at(handle).rotation.rotate(up, TVec3(0.0f, 1.0f, 0.0f));
        EXPECT_GT(up.y, 0.999f);
    }
    world.scene().clear();
    insideOf(game()).editor = nullptr;
    insideOf(game()).threadPool = nullptr;
}

TEST(GameBarrel, mapsThroughTheInverseOfTheBarrelPass)
{
    Game game;
    insideOf(game).width = 1280;
    insideOf(game).height = 720;
    TVec2 out;
    insideOf(game).options.barrel = 0;
    game.mapScreenThroughBarrel(out, TVec2(100.0f, 650.0f));
    EXPECT_EQ(out.x, 100.0f);
    EXPECT_EQ(out.y, 650.0f);

    insideOf(game).options.barrel = 1;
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
