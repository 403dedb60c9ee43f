#include "editor/ImGuiInput.h"

#include "platform/Input.h"
#include "platform/InputKeys.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>

namespace {

constexpr int imguiButtonCount = 3;

// ImGui's buttons 0, 1, 2 are left, right, middle; ours 1, 3, 2. -1 for the others.
int imguiButton(int button)
{
    return button == 1 ? 0 : button == 3 ? 1 : button == 2 ? 2 : -1;
}

int ourButton(int imgui)
{
    return imgui == 0 ? 1 : imgui == 1 ? 3 : 2;
}

bool isModifier(int key)
{
    return key == KeyCode::Ctrl || key == KeyCode::Alt || key == KeyCode::AnyShift || key == KeyCode::Shift ||
           key == KeyCode::SecondShift;
}

bool isFed(InputEventKind kind)
{
    return kind == InputEventKind::KeyDown || kind == InputEventKind::KeyUp || kind == InputEventKind::MouseDown ||
           kind == InputEventKind::MouseUp || kind == InputEventKind::MouseMoveTo ||
           kind == InputEventKind::MouseWheel || kind == InputEventKind::Char;
}

// What one frame of feeding has changed so far: a later event that would change it again, or whose order
// against it matters, waits for the next frame.
struct FrameChanges
{
    bool moved = false;
    bool wheeled = false;
    bool typed = false;
    bool anyButton = false;
    bool button[imguiButtonCount] = {};
    bool textKey = false;      // a key that edits text (below) went up or down
    bool commandKey = false;   // such a key other than a modifier went up or down
    bool key[KeyCode::Any] = {};
};

bool isShift(int key)
{
    return key == KeyCode::AnyShift || key == KeyCode::Shift || key == KeyCode::SecondShift;
}

// A key whose change a text field reads in the same frame as the characters: the named keys, and any key
// while Ctrl or Alt is held (ImGui's shortcuts). A letter, digit or sign typed plainly comes with its
// character and edits nothing by itself, and neither does Shift: the characters carry their case.
bool editsText(const ImGuiIO& io, int key)
{
    return ((key >= 256 || key < 32) && !isShift(key)) || io.KeysDown[KeyCode::Ctrl] || io.KeysDown[KeyCode::Alt];
}

// Gives event to the current context unless it must wait for the next frame; false when it waits.
bool feedEvent(ImGuiIO& io, const InputEvent& event, FrameChanges& changed, bool trickle)
{
    switch (event.kind) {
    case InputEventKind::MouseMoveTo:
        // A move after a click goes to the next frame, so the click lands where it happened.
        if (trickle && (changed.anyButton || changed.wheeled || changed.textKey || changed.typed))
            return false;
        io.MousePos = ImVec2(float(event.b), float(event.c));
        changed.moved = true;
        return true;
    case InputEventKind::MouseDown:
    case InputEventKind::MouseUp: {
        const int button = imguiButton(event.a);
        if (button < 0)
            return true;
        if (trickle && (changed.button[button] || changed.wheeled))
            return false;
        io.MouseDown[button] = event.kind == InputEventKind::MouseDown;
        changed.button[button] = changed.anyButton = true;
        return true;
    }
    case InputEventKind::MouseWheel:
        if (trickle && (changed.moved || changed.anyButton))
            return false;
        io.MouseWheel += float(event.c);
        changed.wheeled = true;
        return true;
    case InputEventKind::KeyDown:
    case InputEventKind::KeyUp: {
        const int key = event.a;
        if (key < 0 || key >= KeyCode::Any)
            return true;
        const bool down = event.kind == InputEventKind::KeyDown;
        // The system's auto-repeat comes as further presses of a held key: ImGui repeats a held key itself,
        // by the frames' real time, so these change nothing. Kept, each would hold the key a frame longer
        // and keep it down long after it was let go.
        if (io.KeysDown[key] == down)
            return true;
        const bool text = editsText(io, key);
        // A key that edits nothing (a letter typed plainly, Shift) only follows the window's state: its
        // character does the typing.
        if (!text && !isModifier(key)) {
            io.KeysDown[key] = down;
            return true;
        }
        // A modifier changes only before the frame's other keys: each key sees the modifiers held when it
        // went down or up.
        if (trickle && (changed.key[key] || changed.anyButton || (text && changed.typed) ||
                        (isModifier(key) && changed.commandKey)))
            return false;
        io.KeysDown[key] = down;
        changed.key[key] = true;
        changed.textKey = changed.textKey || text;
        changed.commandKey = changed.commandKey || (text && !isModifier(key));
        return true;
    }
    case InputEventKind::Char:
        // The window sends Backspace, Tab, Enter, Escape and Ctrl with a letter as control characters too
        // (for the game's own interfaces); ImGui's fields read those keys themselves and drop the characters.
        // Kept, each would hold its key down a frame longer, past ImGui's repeat delay at a low frame rate.
        if (event.a < 32 || event.a == 127)
            return true;
        if (trickle && (changed.textKey || changed.anyButton || changed.moved || changed.wheeled))
            return false;
        io.AddInputCharacter(unsigned(event.a));
        changed.typed = true;
        return true;
    default:
        return true;
    }
}

// The first press or release of key among the input's events of this frame, or null.
const InputEvent* firstKeyEvent(const Input& input, int key)
{
    for (int i = 0; i < input.getEventCount(); i++) {
        const InputEvent* event = input.getEvent(i);
        if (event->a == key && (event->kind == InputEventKind::KeyDown || event->kind == InputEventKind::KeyUp))
            return event;
    }
    return nullptr;
}

// Whether key was held when the frame began: the opposite of its first event this frame, or its state
// now when it has none.
bool heldAtFrameStart(const Input& input, int key)
{
    const InputEvent* first = firstKeyEvent(input, key);
    return first ? first->kind == InputEventKind::KeyUp : input.isKeyDown(key);
}

// Whether key, held when the frame began, was held through it as far as the frame's events tell: it is
// still held, or the window repeated it before letting it go. The events of a slow frame come together
// after it, with no times within it, so a release carries no time; the window's own repeats, which begin
// after its repeat delay, are what says the key was held longer than a tap. So a key let go in the next
// frame, unrepeated, acts once at any frame rate, and one held a second repeats by the frames' time. A key
// let go without an event (the focus went) was not held.
bool heldThroughFrame(const Input& input, int key)
{
    const InputEvent* first = firstKeyEvent(input, key);
    return input.isKeyDown(key) || (first && first->kind == InputEventKind::KeyDown);
}

} // namespace

void setupImGuiInput()
{
    ImGuiIO& io = ImGui::GetIO();
    io.IniFilename = nullptr;  // nothing written beside the game
    io.KeyMap[ImGuiKey_Tab] = KeyCode::Tab;
    io.KeyMap[ImGuiKey_LeftArrow] = KeyCode::Left;
    io.KeyMap[ImGuiKey_RightArrow] = KeyCode::Right;
    io.KeyMap[ImGuiKey_UpArrow] = KeyCode::Up;
    io.KeyMap[ImGuiKey_DownArrow] = KeyCode::Down;
    io.KeyMap[ImGuiKey_PageUp] = KeyCode::PageUp;
    io.KeyMap[ImGuiKey_PageDown] = KeyCode::PageDown;
    io.KeyMap[ImGuiKey_Home] = KeyCode::Home;
    io.KeyMap[ImGuiKey_End] = KeyCode::End;
    io.KeyMap[ImGuiKey_Insert] = KeyCode::Insert;
    io.KeyMap[ImGuiKey_Delete] = KeyCode::Delete;
    io.KeyMap[ImGuiKey_Backspace] = KeyCode::Backspace;
    io.KeyMap[ImGuiKey_Space] = ' ';
    io.KeyMap[ImGuiKey_Enter] = KeyCode::Enter;
    io.KeyMap[ImGuiKey_Escape] = KeyCode::Escape;
    io.KeyMap[ImGuiKey_A] = 'a';
    io.KeyMap[ImGuiKey_C] = 'c';
    io.KeyMap[ImGuiKey_V] = 'v';
    io.KeyMap[ImGuiKey_X] = 'x';
    io.KeyMap[ImGuiKey_Y] = 'y';
    io.KeyMap[ImGuiKey_Z] = 'z';
}

float imguiFrameSeconds(float deltaSeconds)
{
    // Compared so that NaN takes the default; a frame longer than a second counts as one.
    return deltaSeconds > 0.0f ? std::min(deltaSeconds, 1.0f) : 1.0f / 60.0f;
}

int heldKeyFrames(const ImGuiInputQueue& queue, const Input& input, float deltaSeconds)
{
    const ImGuiContext* g = ImGui::GetCurrentContext();
    // Only a text field acts on held keys; a backlog of events is taken a frame at a time anyway.
    if (!g || !queue.fed || !queue.pending.empty() || g->ActiveId == 0 || g->ActiveId != g->InputTextState.ID)
        return 1;
    const ImGuiIO& io = g->IO;
    const float seconds = imguiFrameSeconds(deltaSeconds);
    if (!(io.KeyRepeatRate > 0.0f) || seconds <= io.KeyRepeatRate)
        return 1;
    bool repeats = false;
    for (int key = 0; key < KeyCode::Any && !repeats; key++) {
        repeats = io.KeysDown[key] && !isModifier(key) && editsText(io, key) && io.KeysDownDuration[key] >= 0.0f &&
                  io.KeysDownDuration[key] + seconds > io.KeyRepeatDelay && heldThroughFrame(input, key);
    }
    if (!repeats)
        return 1;
    return std::min(int(seconds / io.KeyRepeatRate) + 1, maxHeldKeyFrames);
}

void feedImGuiInput(ImGuiInputQueue& queue, const Input& input, int width, int height, float deltaSeconds)
{
    ImGuiIO& io = ImGui::GetIO();
    io.DisplaySize = ImVec2(float(width > 0 ? width : 1), float(height > 0 ? height : 1));
    io.DeltaTime = imguiFrameSeconds(deltaSeconds);
    io.MouseWheel = 0.0f;

    for (int i = 0; i < input.getEventCount(); i++) {
        const InputEvent* event = input.getEvent(i);
        if (isFed(event->kind))
            queue.pending.append(*event);
    }
    queue.fed = true;
    const bool trickle = queue.pending.count() <= ImGuiInputQueue::maxPending;
    FrameChanges changed;
    int taken = 0;
    while (taken < queue.pending.count() && feedEvent(io, queue.pending[taken], changed, trickle))
        taken++;
    const int left = queue.pending.count() - taken;
    for (int i = 0; i < left; i++)
        queue.pending[i] = queue.pending[taken + i];
    queue.pending.resize(left);

    // Whatever no waiting event will change is as the input holds it now.
    bool buttonWaits[imguiButtonCount] = {};
    bool keyWaits[KeyCode::Any] = {};
    bool moveWaits = false;
    for (const InputEvent& event : queue.pending) {
        if (event.kind == InputEventKind::MouseMoveTo)
            moveWaits = true;
        else if ((event.kind == InputEventKind::MouseDown || event.kind == InputEventKind::MouseUp) &&
                 imguiButton(event.a) >= 0)
            buttonWaits[imguiButton(event.a)] = true;
        else if ((event.kind == InputEventKind::KeyDown || event.kind == InputEventKind::KeyUp) && event.a >= 0 &&
                 event.a < KeyCode::Any)
            keyWaits[event.a] = true;
    }
    if (!moveWaits)
        io.MousePos = ImVec2(float(input.getMouseX()), float(input.getMouseY()));
    for (int button = 0; button < imguiButtonCount; button++) {
        if (!buttonWaits[button])
            io.MouseDown[button] = input.isMouseDown(ourButton(button));
    }
    for (int key = 0; key < KeyCode::Any; key++) {
        if (!keyWaits[key])
            io.KeysDown[key] = input.isKeyDown(key);
    }
    io.KeyCtrl = io.KeysDown[KeyCode::Ctrl];
    io.KeyShift = io.KeysDown[KeyCode::AnyShift];
    io.KeyAlt = io.KeysDown[KeyCode::Alt];
}

void forgetImGuiInput(ImGuiInputQueue& queue)
{
    queue.pending.clear();
    if (!queue.fed)
        return;
    queue.fed = false;
    ImGuiIO& io = ImGui::GetIO();
    // Up, and up in the last frame too: a release seen by the next frame would click what lies under the
    // mouse then.
    for (int button = 0; button < imguiButtonCount; button++) {
        io.MouseDown[button] = false;
        io.MouseDownDuration[button] = -1.0f;
    }
    for (int key = 0; key < KeyCode::Any; key++) {
        io.KeysDown[key] = false;
        io.KeysDownDuration[key] = -1.0f;
    }
    io.KeyCtrl = io.KeyShift = io.KeyAlt = false;
    io.MouseWheel = 0.0f;
    io.InputQueueCharacters.resize(0);
    // A button, window or slider held by the mouse would act on the release it sees next. A text field
    // being typed in stays active, so that what was typed is still taken when it is left.
    const ImGuiContext& g = *ImGui::GetCurrentContext();
    if (g.ActiveId != 0 && g.ActiveId != g.InputTextState.ID)
        ImGui::ClearActiveID();
    // A menu or dialog opened before belongs to what was left.
    if (g.OpenPopupStack.Size > 0)
        ImGui::ClosePopupToLevel(0, false);
}

bool closeTopPopupOnEscape()
{
    ImGuiContext& g = *ImGui::GetCurrentContext();
    if (g.OpenPopupStack.Size == 0 || !ImGui::IsKeyPressed(g.IO.KeyMap[ImGuiKey_Escape], false))
        return false;
    ImGui::ClosePopupToLevel(g.OpenPopupStack.Size - 1, true);
    // Taken: a text field of the frame neither reverts nor lets go on it.
    g.IO.KeysDownDuration[g.IO.KeyMap[ImGuiKey_Escape]] = 0.0001f;
    return true;
}

int shortcutModifiers(const Input& input, int key)
{
    bool ctrl = heldAtFrameStart(input, KeyCode::Ctrl);
    bool shift = heldAtFrameStart(input, KeyCode::AnyShift);
    bool alt = heldAtFrameStart(input, KeyCode::Alt);
    int modifiers = -1;
    for (int i = 0; i < input.getEventCount(); i++) {
        const InputEvent* event = input.getEvent(i);
        const bool down = event->kind == InputEventKind::KeyDown;
        if (!down && event->kind != InputEventKind::KeyUp)
            continue;
        if (event->a == KeyCode::Ctrl)
            ctrl = down;
        else if (event->a == KeyCode::AnyShift)
            shift = down;
        else if (event->a == KeyCode::Alt)
            alt = down;
        else if (event->a == key && down)
            modifiers = (ctrl ? ShortcutModifier::Ctrl : 0) | (shift ? ShortcutModifier::Shift : 0) |
                        (alt ? ShortcutModifier::Alt : 0);
    }
    return modifiers;
}

bool shortcutPressed(const Input& input, int key, int modifiers)
{
    const int held = shortcutModifiers(input, key);
    return held >= 0 && (held & modifiers) == modifiers;
}

void forgetImGuiInput(ImGuiContext* context, ImGuiInputQueue& queue)
{
    if (!context)
        return;
    ImGuiContext* previous = ImGui::GetCurrentContext();
    ImGui::SetCurrentContext(context);
    forgetImGuiInput(queue);
    ImGui::SetCurrentContext(previous);
}
