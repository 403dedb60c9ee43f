#include "script/ScriptCommands.h"

#include "core/data/Registry.h"
#include "core/system/OperatingSystem.h"
#include "game/Game.h"
#include "lua/TLuaArgs.h"
#include "lua/TLuaResult.h"
#include "lua/TLuaState.h"
#include "platform/Device.h"

namespace {

// The states a command requests (the Game's numbering).
constexpr int32_t StateMenu = 2;
constexpr int32_t StateAbout = 3;
constexpr int32_t StateCustomUi = 4;
constexpr int32_t StatePlay = 5;
constexpr int32_t StateQuit = 7;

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
        game->requestedState = StateMenu;
    } else if (name == "game.about") {
        game->requestedState = StateAbout;
    } else if (name == "game.quit") {
        game->requestedState = StateQuit;
    } else if (name == "game.startui") {
        // The Hud that runs it reads only scripts inside the data folder.
        game->customUiScript = args.getString(1);
        game->requestedState = StateCustomUi;
    } else if (name == "game.openurl") {
        // Only web addresses: anything else would run as a program with the player's rights.
        openUrl(args.getString(1));
    } else if (name == "game.startlevel") {
        // The level loader refuses names that would leave the data folder.
        game->levelPath = "data/level/" + args.getString(1);
        game->missionId = "";
        game->missionLayers = "";
        game->requestedState = StatePlay;
    } else if (name == "game.startmission") {
        game->missionId = args.getString(1);
        game->levelPath = "data/level/" + args.getString(2);
        game->missionLayers = args.getString(3);
        game->requestedState = StatePlay;
    } else if (name == "game.applydisplay") {
        if (game->registry && game->device)
            game->device->setDisplay(game->registry->getInt("options.display.mode"),
                                     game->registry->getInt("options.display.resolution"));
    }
}

} // namespace

void registerCommands(TLuaState& lua)
{
    lua.registerFunction("Command", command);
}
