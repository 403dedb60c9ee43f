// game/GameState.h
// The Game's states; the numbers are those scripts pass to the game's commands.
#pragma once
#include <cstdint>

enum class GameState : int32_t {
    None = 0,      // only before the first switch
    Splash = 1,    // "ui/splash.lua"
    Menu = 2,      // "ui/menu.lua"
    About = 3,     // "ui/about.lua"
    CustomUi = 4,  // the Game's customUiScript
    Play = 5,      // the level with "ui/hud.lua" over it
    Edit = 6,      // the editor
    Quit = 7,      // the run ends
};
