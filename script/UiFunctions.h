// script/UiFunctions.h
// The Ui script functions a Hud registers on its virtual machine after the game's: the draw state and
// layout (push and pop, sizes, colours, transforms, windows with clipping, safe margins, alignment),
// input (modal regions, input switches, the mouse and keys, world points seen on screen), the display
// modes, and the drawing ones (text, rectangles, images, nine-slice boxes, blur, buttons, the slider and
// interface sounds). Every function reads its arguments leniently (a missing one is its default or 0),
// never raises a Lua error and acts on the calling Hud only.
// Threads: main thread.
#pragma once

class ScriptFunctionSet;
class TLuaState;

// Registers the 52 functions on lua, whose owner must be a Hud.
void registerUiFunctions(TLuaState& lua);
// The two halves: state, layout, input and display modes; text, images, widgets and sounds.
void registerUiLayoutFunctions(TLuaState& lua);
void registerUiDrawFunctions(TLuaState& lua);
// The same two halves added to a set, in registration order, with each function's line of help (the level
// authors' reference is written from them).
void addUiLayoutFunctions(ScriptFunctionSet& set);
void addUiDrawFunctions(ScriptFunctionSet& set);
