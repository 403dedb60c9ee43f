// platform/Hooks.h
// Fixed points at which the game lets an extension step in. This build has none, so every hook does
// nothing, and hookListFiles leaves the selection alone and returns false. They live beside the Input
// they hand on, below the game that calls them.
// Threads: main thread, where the game calls them.
#pragma once

class Input;
class TString;

// Once, by the game constructor after the player is reset.
void hookInit();
// Every frame, with the game's copy of the input state, before it is used.
void hookInput(Input& input);
// At the end of every game frame.
void hookFrameEnd();
// Early in the game destructor.
void hookShutdown();
// By the debug overlay's level list, with the data path of "level", its selected level name and ".xml".
bool hookListFiles(const TString& folder, TString& selection, const TString& extension);
