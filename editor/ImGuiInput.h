// editor/ImGuiInput.h
// The one way the game's Input reaches a Dear ImGui context (the editor's panels keep one, the debug
// overlay another): mouse, wheel, keys, modifiers and typed characters, given as the events they were.
// This ImGui reads a state per frame, so each context keeps the events it was not given yet: a frame
// takes the queued events in order until one would change what the frame already changed (the same
// button or key twice, a move after a click, a character after a key that edits text), and the rest wait
// for the next frames. A press and a release within one frame are a click in two frames, at the place
// where they happened, however slow the frames are. A key is down in ImGui from the frame its press is
// taken to the frame its release is, and repeats by real time while it is down: ImGui acts on a held key
// at most once a frame, so a slow frame with a key held in a text field is laid out as several ImGui
// frames (heldKeyFrames), and Backspace held a second deletes as many characters at 1 frame a second as
// at 60. Events count as coming at the frame that takes them; a key let go in a frame was held through its
// time only when the window repeated it first, so a tap whose release falls in the next frame acts once.
// The system's auto-repeat presses and the control characters the window adds to some keys are taken
// without changing anything (besides saying that a key is held), so that they neither hold a key longer
// nor pile up.
// Also the editor's Ctrl shortcuts, read from the order of the frame's events for the same reason.
// Threads: main thread, with the context to feed current.
#pragma once
#include "core/containers/TArray.h"
#include "platform/Input.h"

struct ImGuiContext;

// The modifiers held when a key went down (shortcutModifiers).
namespace ShortcutModifier {
enum : int {
    Ctrl = 1,
    Shift = 2,
    Alt = 4,
};
} // namespace ShortcutModifier

// The events of the mouse, the keys and typed characters that one ImGui context has not been given yet,
// oldest first. Kept beside the context, empty at first.
struct ImGuiInputQueue
{
    // Past this many waiting events (input far faster than the frames, for long) a frame takes them all.
    static constexpr int maxPending = 256;
    TArray<InputEvent, 16> pending;
    // The context was fed since it last forgot its input (forgetImGuiInput has something to undo).
    bool fed = false;
};

// Sets up the current context once after it is made: ImGui's named keys read our key codes, and no
// settings file is written beside the game.
void setupImGuiInput();
// A frame of deltaSeconds as the context counts it: at most 1 s, and 1/60 s for one that is not above 0.
float imguiFrameSeconds(float deltaSeconds);
// The most ImGui frames heldKeyFrames asks for one frame.
inline constexpr int maxHeldKeyFrames = 32;
// How many ImGui frames of equal length the current context's next frame of deltaSeconds takes, so that a
// key held in the text field being typed in repeats by real time: more than 1 when the frame is longer
// than ImGui's repeat interval and a key that edits text, held since an earlier frame and through this
// one (input, the frame's input, still holds it, or the window repeated it before it went up), reaches
// its repeat delay within it (none of the context's events waiting). All but the last of them pass the
// time with the key held and nothing else changed; the last takes the frame's events (feedImGuiInput).
int heldKeyFrames(const ImGuiInputQueue& queue, const Input& input, float deltaSeconds);
// The current context's input for its next frame over a window of width × height (pixels, at least 1)
// and a frame of deltaSeconds (at most 1 s counts): the frame's events join queue, the frame takes what
// it can of them in order, and every button and key without a waiting event is held as input holds it
// (a key held before the context was fed, or let go when the window lost the focus).
void feedImGuiInput(ImGuiInputQueue& queue, const Input& input, int width, int height, float deltaSeconds);
// The current context forgets its input when its owner stops feeding it (the editor or the overlay is
// left, or the overlay takes the input): the waiting events go, nothing stays held, a widget held by the
// mouse lets go without acting and open menus close, so that nothing from before acts when the context is
// fed again (a text field being typed in stays so). Cheap when nothing was fed since the last time.
void forgetImGuiInput(ImGuiInputQueue& queue);
// The same for context, made current for the call (nothing when it is null: it was never shown).
void forgetImGuiInput(ImGuiContext* context, ImGuiInputQueue& queue);
// Escape pressed in the current context's frame closes the menu or popup on top, before anything else
// reads the key: ImGui's keyboard navigation, which would, is off (the keys are the view's). Called after
// NewFrame, before the frame's widgets. Whether one closed.
bool closeTopPopupOnEscape();
// The modifiers (ShortcutModifier bits) held when key last went down this frame, taken from the order of
// the frame's events: Ctrl and S pressed and released within one frame give Ctrl for "s". -1 when key did
// not go down this frame.
int shortcutModifiers(const Input& input, int key);
// key went down this frame with at least the modifiers (ShortcutModifier bits) held, as shortcutModifiers.
bool shortcutPressed(const Input& input, int key, int modifiers);
