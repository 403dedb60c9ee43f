// Command(name, ...): the one script function through which scripts steer the application. Most commands
// only set a request or the paused flag on the Game (game/Game.h), which carries them out at its next
// frame: "game.pause", "game.unpause", "game.quicksave", "game.quickload", "game.restart", "game.menu"
// and "game.exitlevel" (state 2), "game.about" (3), "game.startui" with a script (4), "game.startlevel"
// with a file below "data/level/" and "game.startmission" with an id, a file and layers (5), "game.quit"
// (7). "game.respawn" puts the player back at the spawn point at once; "game.openurl" opens a web address
// at once (only http and https ones); "game.applydisplay" hands the Registry's display mode and
// resolution to the Device, for the hosts that may change the options only; "game.path.record", "game.path.stop", "game.path.save", "game.path.load" and
// "game.path.has" (the one command with a result, a boolean) drive the Game's PathRecorder.
// The custom interface that "game.startui" starts may change the player's options only when the host
// that asked for it may. Level files and mission ids that could name a file outside their folder, and path
// names with ":", "/" or a backslash, are refused: nothing happens (has answers false). Names match
// exactly (letter case too); any other name does nothing and returns nothing. Missing arguments read as "".
// A restart, quick load or level start that a level's host asks for is the level's own: the level's code
// in that load runs on the frame's budget, not on a load budget of its own (Game::requestRestart).
// Threads: main thread.
#include "core/data/Registry.h"
#include "core/files/AssetName.h"
#include "core/system/Print.h"
#include "core/system/OperatingSystem.h"
#include "game/Game.h"
#include "game/Scene.h"
#include "gameplay/PathRecorder.h"
#include "gameplay/Player.h"
#include "lua/TLuaArgs.h"
#include "lua/TLuaResult.h"
#include "lua/TLuaState.h"
#include "platform/Device.h"
#include "script/ScriptArguments.h"
#include "script/ScriptCore.h"
#include "script/ScriptFunctions.h"

namespace {

// A level file or mission id from a script names a file below the data folder: it must stay a plain name
// there. The level loader checks again; refusing here keeps the running state as it is.
bool isSafeLevelName(const TString& name)
{
    if (isSafeAssetName(name))
        return true;
    printText("Refused unsafe level name in a script: " + name + "\n");
    if (g_game)
        g_game->showNotice("Refused unsafe level name in a script: " + name);
    return false;
}

// A path name becomes part of a file name directly in the user folder, so it may hold no folder step.
// Load and has refuse what save refuses: no valid file can have such a name.
bool isSafePathName(const TString& name)
{
    return !name.contains(":", true) && !name.contains("/", true) && !name.contains("\\", true);
}

void command(void* owner, TLuaArgs& args, TLuaResult& result)
{
    Game* game = g_game;
    if (!game)
        return;
    const TString name = args.getString(0);
    // The hosts of a level (its scripts, the interface it started, its screens) charge its account; the
    // game's own interfaces are the player's.
    const bool askedByLevel = hostOf(owner).levelAccount != nullptr;
    if (name == "game.pause") {
        game->setPaused(true);
    } else if (name == "game.unpause") {
        game->setPaused(false);
    } else if (name == "game.quicksave") {
        game->requestQuickSave(askedByLevel);
    } else if (name == "game.quickload") {
        game->requestQuickLoad(askedByLevel);
    } else if (name == "game.restart") {
        game->requestRestart(askedByLevel);
    } else if (name == "game.respawn") {
        if (game->player())
            game->player()->respawn();
    } else if (name == "game.exitlevel" || name == "game.menu") {
        game->setState(GameState::Menu);
    } else if (name == "game.about") {
        game->setState(GameState::About);
    } else if (name == "game.quit") {
        game->setState(GameState::Quit);
    } else if (name == "game.startui") {
        // The Hud that runs it reads only scripts inside the data folder, and has no more right to the
        // options than the script that started it.
        game->startCustomUi(args.getString(1), hostOf(owner).mayWriteOptions);
    } else if (name == "game.openurl") {
        // Only web addresses: anything else would run as a program with the player's rights.
        openUrl(args.getString(1), game->urlLauncher() ? game->urlLauncher() : launchProgram);
    } else if (name == "game.startlevel") {
        const TString file = args.getString(1);
        if (!isSafeLevelName(file))
            return;
        game->playLevel("data/level/" + file, "", "", askedByLevel);
    } else if (name == "game.startmission") {
        const TString mission = args.getString(1);
        const TString file = args.getString(2);
        if (!isSafeLevelName(mission) || !isSafeLevelName(file))
            return;
        game->playLevel("data/level/" + file, mission, args.getString(3), askedByLevel);
    } else if (name == "game.applydisplay") {
        // Applying the display restarts the window and its context: only the options page may ask, never
        // a script that came with a level.
        ScriptCore& host = hostOf(owner);
        if (!host.mayWriteOptions) {
            if (!host.optionsRefusalPrinted)
                printText("A level script may not change the options: game.applydisplay\n");
            host.optionsRefusalPrinted = true;
            return;
        }
        if (game->registry() && game->device())
            game->device()->setDisplay(game->registry()->getInt("options.display.mode"),
                                     game->registry()->getInt("options.display.resolution"));
    } else if (name == "game.path.record") {
        if (game->pathRecorder())
            game->pathRecorder()->startRecording(*game->scene());
    } else if (name == "game.path.stop") {
        if (game->pathRecorder())
            game->pathRecorder()->stopRecording(*game->scene());
    } else if (name == "game.path.save") {
        const TString pathName = args.getString(1);
        if (game->pathRecorder() && isSafePathName(pathName))
            game->pathRecorder()->save(*game->scene(), pathName);
    } else if (name == "game.path.load") {
        const TString pathName = args.getString(1);
        if (game->pathRecorder() && isSafePathName(pathName))
            game->pathRecorder()->load(*game->scene(), pathName);
    } else if (name == "game.path.has") {
        const TString pathName = args.getString(1);
        result.pushBool(game->pathRecorder() && isSafePathName(pathName) && game->pathRecorder()->exists(pathName));
    }
}

} // namespace

void addCommandFunctions(ScriptFunctionSet& set)
{
    static const ScriptFunction functions[] = {
        {"Command", command,
         "Command(name, ...): asks the game for one of its commands (\"game.quicksave\", \"game.restart\", "
         "\"game.startlevel\", ...)."},
    };
    set.add(functions);
}
