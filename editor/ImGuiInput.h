// editor/ImGuiInput.h
// The one way the game's Input reaches a Dear ImGui context (the editor's panels keep one, the debug
// overlay another): mouse, wheel, keys, modifiers and typed characters. This ImGui reads a state per frame,
// not events, so a button or key pressed and released within one frame is given as held for that frame:
// ImGui sees it go up in the next frame, and the click is not lost however slow the frame was.
// Also the editor's Ctrl shortcuts, read from the order of the frame's events for the same reason.
// Threads: main thread, with the context to feed current.
#pragma once

class Input;

// The modifiers held when a key went down (shortcutModifiers).
namespace ShortcutModifier {
enum : int {
    Ctrl = 1,
    Shift = 2,
    Alt = 4,
};
} // namespace ShortcutModifier

// Sets up the current context once after it is made: ImGui's named keys read our key codes, and no
// settings file is written beside the game.
void setupImGuiInput();
// The current context's input for its next frame over a window of width × height (pixels, at least 1)
// and a frame of deltaSeconds.
void feedImGuiInput(const Input& input, int width, int height, float deltaSeconds);
// The modifiers (ShortcutModifier bits) held when key last went down this frame, taken from the order of
// the frame's events: Ctrl and S pressed and released within one frame give Ctrl for "s". -1 when key did
// not go down this frame.
int shortcutModifiers(const Input& input, int key);
// key went down this frame with at least the modifiers (ShortcutModifier bits) held, as shortcutModifiers.
bool shortcutPressed(const Input& input, int key, int modifiers);
