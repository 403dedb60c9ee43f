// script/ScriptCommands.h
// Command(name, ...): the one script function through which scripts steer the application. Most commands
// only set a request or the paused flag on the Game (game/Game.h), which carries them out at its next
// frame: "game.pause", "game.unpause", "game.quicksave", "game.quickload", "game.restart", "game.menu"
// and "game.exitlevel" (state 2), "game.about" (3), "game.startui" with a script (4), "game.startlevel"
// with a file below "data/level/" and "game.startmission" with an id, a file and layers (5), "game.quit"
// (7). "game.respawn" puts the player back at the spawn point at once; "game.openurl" opens a web address
// at once (only http and https ones); "game.applydisplay" hands the Registry's display mode and
// resolution to the Device; "game.path.record", "game.path.stop", "game.path.save", "game.path.load" and
// "game.path.has" (the one command with a result, a boolean) drive the Game's PathRecorder.
// Level files and mission ids that could name a file outside their folder, and path names with ":", "/"
// or a backslash, are refused: nothing happens (has answers false). Names match exactly (letter case
// too); any other name does nothing and returns nothing. Missing arguments read as "".
// The function is registered with the others (addCommandFunctions in script/ScriptFunctions.h).
// Threads: main thread.
#pragma once
