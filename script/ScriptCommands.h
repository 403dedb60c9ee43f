// script/ScriptCommands.h
// Command(name, ...): the one script function through which scripts steer the application. Most commands
// only set a request or the paused flag on the Game (game/Game.h), which carries them out at its next
// frame: "game.pause", "game.unpause", "game.quicksave", "game.quickload", "game.restart", "game.menu" and
// "game.exitlevel" (state 2), "game.about" (3), "game.startui" with a script (4), "game.startlevel" with
// a file below "data/level/" and "game.startmission" with an id, a file and layers (5), "game.quit" (7);
// "game.openurl" opens a web address at once (only http and https ones), and "game.applydisplay" hands
// the Registry's display mode and resolution to the Device. Names match exactly (letter case too); any
// other name does nothing. Missing arguments read as "".
// Threads: main thread.
// The function is registered with the others (addCommandFunctions in script/ScriptFunctions.h).
#pragma once
