#include "script/ScriptCommands.h"

#include "core/data/Registry.h"
#include "core/system/OperatingSystem.h"
#include "game/Game.h"
#include "lua/TLuaArgs.h"
#include "lua/TLuaResult.h"
#include "lua/TLuaState.h"
#include "platform/Device.h"
#include "script/ScriptFunctions.h"

namespace {

void command(void*, TLuaArgs& args, TLuaResult&)
{
    Game* game = g_game;
    if (!game)
        return;
    const TString name = args.getString(0);
    if (name == "game.pause") {
        game->paused = true;
    } else if (name == "game.unpause") {
        game->paused = false;
    } else if (name == "game.quicksave") {
        game->quickSaveRequested = true;
    } else if (name == "game.quickload") {
        game->quickLoadRequested = true;
    } else if (name == "game.restart") {
        game->restartLevelRequested = true;
    } else if (name == "game.exitlevel" || name == "game.menu") {
        game->setState(GameState::Menu);
    } else if (name == "game.about") {
        game->setState(GameState::About);
    } else if (name == "game.quit") {
        game->setState(GameState::Quit);
    } else if (name == "game.startui") {
        // The Hud that runs it reads only scripts inside the data folder.
        game->customUiScript = args.getString(1);
        game->setState(GameState::CustomUi);
    } else if (name == "game.openurl") {
        // Only web addresses: anything else would run as a program with the player's rights.
        openUrl(args.getString(1));
    } else if (name == "game.startlevel") {
        // The level loader refuses names that would leave the data folder.
        game->fromEditor = false;
        game->levelPath = "data/level/" + args.getString(1);
        game->missionId = "";
        game->missionLayers = "";
        game->noEditor = false;
        game->setState(GameState::Play);
    } else if (name == "game.startmission") {
        game->fromEditor = false;
        game->missionId = args.getString(1);
        game->levelPath = "data/level/" + args.getString(2);
        game->missionLayers = args.getString(3);
        game->noEditor = false;
        game->setState(GameState::Play);
    } else if (name == "game.applydisplay") {
        if (game->registry && game->device)
            game->device->setDisplay(game->registry->getInt("options.display.mode"),
                                     game->registry->getInt("options.display.resolution"));
    }
}

} // namespace

void addCommandFunctions(ScriptFunctionSet& set)
{
    static const ScriptFunction functions[] = {{"Command", command}};
    set.add(functions);
}
