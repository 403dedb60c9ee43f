// Command: the change each game command makes to the Game, letter case and unknown names, respawning at
// once, the display hand-over, and the names a script may not pass on as files.
#include "core/data/Registry.h"
#include "gameplay/Player.h"
#include "platform/Device.h"
#include "ScriptFunctionFixture.h"
#include "support/GameTestAccess.h"

#include <string>
#include <vector>

namespace {

// Runs Command calls as script text through the fixture and checks what they leave behind in the
// Game, the player, a display device and a list of launches. RecordingDevice and recordLaunch sit
// where the platform would be reached: one keeps the last display request, the other appends each
// argument list to g_launches. Tests hook them into the Game through insideOf and unhook them at
// the end. Commands that should be refused are checked by the absence of any change.
class RecordingDevice : public Device
{
public:
    void setDisplay(int mode, int resolution) override
    {
        calls++;
        lastMode = mode;
        lastResolution = resolution;
    }
    int calls = 0;
    // Starts at -1, which the display test never expects, so a call that was never made cannot
    // pass for a real mode.
    int lastMode = -1;
    int lastResolution = -1;
};

// The Game's fields that commands change, as one text.
std::string gameFields(Game& g)
{
    // One text for all fields lets a single comparison also catch a command that changes a field
    // it should leave alone. Flags print as 0 or 1 and the requested state as its enum number.
    return "paused=" + std::to_string(g.paused()) + " save=" + std::to_string(insideOf(g).quickSaveRequested) +
           " load=" + std::to_string(insideOf(g).quickLoadRequested) + " restart=" + std::to_string(insideOf(g).restartLevelRequested) +
           " state=" + std::to_string(int(insideOf(g).requestedState)) + " ui=" + insideOf(g).customUiScript.c_str() +
           " level=" + g.levelPath().c_str() + " mission=" + g.missionId().c_str() + " layers=" + g.missionLayers().c_str();
}

// Global because the launcher hook is a plain function with no object to write to; a test clears
// it before counting.
std::vector<std::vector<std::string>> g_launches;

bool recordLaunch(const char* const* arguments)
{
    std::vector<std::string> call;
    // The argument list ends with a null pointer. The strings are copied, so the record does not
    // depend on the caller's memory.
    for (int i = 0; arguments[i]; i++)
        call.push_back(arguments[i]);
    g_launches.push_back(call);
    return true;
}

} // namespace

using ScriptCommandFunctionsTest = ScriptFunctionFixture;

TEST_F(ScriptCommandFunctionsTest, eachCommandChangesItsFieldOfTheGame)
{
    const std::string none = "paused=0 save=0 load=0 restart=0 state=0 ui= level= mission= layers=";
    const struct
    {
        // Pasted between the parentheses of Command(...), so it carries its own quotes and further
        // arguments; an empty text calls Command with none. Backslashes are unescaped twice:
        // a\\\\b.xml here is a\\b.xml in the Lua source and a\b.xml as the argument.
        const char* call;
        std::string expected;
    } cases[] = {
        {"'game.pause'", "paused=1 save=0 load=0 restart=0 state=0 ui= level= mission= layers="},
        {"'game.quicksave'", "paused=0 save=1 load=0 restart=0 state=0 ui= level= mission= layers="},
        {"'game.quickload'", "paused=0 save=0 load=1 restart=0 state=0 ui= level= mission= layers="},
        {"'game.restart'", "paused=0 save=0 load=0 restart=1 state=0 ui= level= mission= layers="},
        {"'game.exitlevel'", "paused=0 save=0 load=0 restart=0 state=2 ui= level= mission= layers="},
        {"'game.menu'", "paused=0 save=0 load=0 restart=0 state=2 ui= level= mission= layers="},
        {"'game.about'", "paused=0 save=0 load=0 restart=0 state=3 ui= level= mission= layers="},
        {"'game.quit'", "paused=0 save=0 load=0 restart=0 state=7 ui= level= mission= layers="},
        {"'game.startui', 'ui/custom.lua'", "paused=0 save=0 load=0 restart=0 state=4 ui=ui/custom.lua level= mission= layers="},
        {"'game.startlevel', 'x.xml'", "paused=0 save=0 load=0 restart=0 state=5 ui= level=data/level/x.xml mission= layers="},
        {"'game.startlevel'", "paused=0 save=0 load=0 restart=0 state=5 ui= level=data/level/ mission= layers="},
        {"'game.startmission', 'm1', 'x.xml', 'a b'",
         "paused=0 save=0 load=0 restart=0 state=5 ui= level=data/level/x.xml mission=m1 layers=a b"},
        // Unsafe level files and mission ids change nothing.
        {"'game.startlevel', '../../x.xml'", none},
        {"'game.startlevel', '/etc/passwd'", none},
        {"'game.startmission', '../m', 'x.xml', ''", none},
        {"'game.startmission', 'm', 'a\\\\b.xml', ''", none},
        // Names match exactly.
        {"'GAME.PAUSE'", none},
        {"'game.pause '", none},
        {"'game.applygraphics'", none},
        {"", none},
        {"{}", none},
    };
    for (const auto& c : cases) {
        Game& game = world.game;
        GameTestAccess inside = insideOf(game);
        // The cases share one Game, so every compared field goes back to its start first;
        // otherwise the pause of the first row would show in all later ones.
        inside.paused = inside.quickSaveRequested = inside.quickLoadRequested = inside.restartLevelRequested = false;
        inside.requestedState = GameState::None;
        inside.customUiScript = inside.levelPath = inside.missionId = inside.missionLayers = "";
        // select('#', ...) counts returned values, so "0" means the command returns nothing at
        // all; a returned nil would count as 1.
        EXPECT_EQ(eval(std::string("select('#', Command(") + c.call + "))"), "0") << c.call;
        EXPECT_EQ(gameFields(game), c.expected) << c.call;
    }
    // Unpausing needs a paused Game to show any effect, and the loop above starts each case
    // unpaused.
    world.game.setPaused(true);
    ASSERT_TRUE(run("Command('game.unpause')"));
    EXPECT_FALSE(world.game.paused());
    // A mission start clears what a level from the editor set.
    insideOf(world.game).fromEditor = insideOf(world.game).noEditor = true;
    ASSERT_TRUE(run("Command('game.startlevel', 'y.xml')"));
    EXPECT_FALSE(world.game.fromEditor());
    EXPECT_FALSE(insideOf(world.game).noEditor);
}

TEST_F(ScriptCommandFunctionsTest, respawnTakesEffectInsideTheCall)
{
    world.scene().setSpawnPoint(TTransform(TVec3(4, 0, -2), TQuat()));
    world.player.vitals.health = 0.25f;
    world.player.setTransform(TTransform(TVec3(1, 2, 3), TQuat()));
    ASSERT_TRUE(run("Command('game.respawn')"));
    // Nothing ticks between the command and these checks, so a respawn put off to the next frame
    // would fail here.
    EXPECT_EQ(world.player.vitals.health, 1.0f);
    EXPECT_EQ(world.player.pose.transform.position.x, 4.0f);
    EXPECT_EQ(world.player.pose.transform.position.z, -2.0f);
}

TEST_F(ScriptCommandFunctionsTest, applyDisplayHandsTheRegistrysChoiceToTheDevice)
{
    RecordingDevice device;
    // The Game keeps a bare pointer to this local object and outlives the test body, hence the
    // reset to nullptr at the end.
    insideOf(world.game).device = &device;
    // Mode and resolution get different numbers so that swapped arguments would be noticed.
    world.registry.setInt("options.display.mode", 2);
    world.registry.setInt("options.display.resolution", 3);
    ASSERT_TRUE(run("Command('game.applydisplay')"));
    EXPECT_EQ(device.calls, 1);
    EXPECT_EQ(device.lastMode, 2);
    EXPECT_EQ(device.lastResolution, 3);
    insideOf(world.game).device = nullptr;
}

TEST_F(ScriptCommandFunctionsTest, pathAndAddressCommandsRefuseWhatCouldLeaveTheirFolder)
{
    // Path names become "path-" + name + ".pth" in the user folder; load and has refuse what save refuses.
    for (const char* name : {"a/b", "c:d", "e\\\\f", "../x"}) {
        const std::string quoted = std::string("'") + name + "'";
        // A refusal is not a Lua error: the script must run through even though both commands turn
        // the name down.
        ASSERT_TRUE(run("Command('game.path.save', " + quoted + ") Command('game.path.load', " + quoted + ")"));
        EXPECT_EQ(eval("Command('game.path.has', " + quoted + ")"), "false") << name;
    }
    // An acceptable name with no saved path also answers false, and recording returns no value.
    EXPECT_EQ(eval("Command('game.path.has', 'never'), select('#', Command('game.path.record'))"), "false; 0");
    // Only web addresses open, each as one argument of the opener and never through a shell; the rest
    // are refused with a printed line before anything starts.
    g_launches.clear();
    insideOf(world.game).urlLauncher = recordLaunch;
    // The first four lack a web scheme; the last has one but contains a space.
    for (const char* address : {"", "-x", "file:///etc/passwd", "javascript:alert(1)", "http://a b"}) {
        EXPECT_EQ(eval(std::string("select('#', Command('game.openurl', '") + address + "'))"), "0");
        EXPECT_NE(printed, "") << address;
    }
    EXPECT_TRUE(g_launches.empty());
    // Full of characters a shell would act on, such as &, $(...), ; and a backtick. It holds both
    // kinds of quote, so the call below wraps it in [[ ]], where Lua processes no escapes.
    const char* address = "https://example.org/?a=1&b=$(touch${IFS}x);'\"`";
    ASSERT_TRUE(run(std::string("Command('game.openurl', [[") + address + "]])"));
    ASSERT_EQ(g_launches.size(), 1u);
    // Exactly two arguments, with the address unchanged character for character: a shell or any
    // splitting would alter this list.
    EXPECT_EQ(g_launches[0], (std::vector<std::string>{"xdg-open", address}));
    insideOf(world.game).urlLauncher = nullptr;
}
