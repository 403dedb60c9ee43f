#include "editor/ImGuiInput.h"

#include "platform/Input.h"
#include "platform/InputKeys.h"

#include <imgui.h>

namespace {

// Held at the end of the frame, or pressed during it: a press released within the frame counts once.
bool keyHeldThisFrame(const Input& input, int key)
{
    return input.isKeyDown(key) || input.isKeyPressed(key);
}

bool buttonHeldThisFrame(const Input& input, int button)
{
    return input.isMouseDown(button) || input.isMousePressed(button);
}

// Whether key was held when the frame began: the opposite of its first event this frame, or its state
// now when it has none.
bool heldAtFrameStart(const Input& input, int key)
{
    for (int i = 0; i < input.getEventCount(); i++) {
        const InputEvent* event = input.getEvent(i);
        if (event->a != key)
            continue;
        if (event->kind == InputEventKind::KeyDown)
            return false;
        if (event->kind == InputEventKind::KeyUp)
            return true;
    }
    return input.isKeyDown(key);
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

void feedImGuiInput(const Input& input, int width, int height, float deltaSeconds)
{
    ImGuiIO& io = ImGui::GetIO();
    io.DisplaySize = ImVec2(float(width > 0 ? width : 1), float(height > 0 ? height : 1));
    io.DeltaTime = deltaSeconds > 0.0f ? deltaSeconds : 1.0f / 60.0f;
    io.MousePos = ImVec2(float(input.getMouseX()), float(input.getMouseY()));
    // ImGui's buttons 0, 1, 2 are left, right, middle; ours 1, 3, 2.
    io.MouseDown[0] = buttonHeldThisFrame(input, 1);
    io.MouseDown[1] = buttonHeldThisFrame(input, 3);
    io.MouseDown[2] = buttonHeldThisFrame(input, 2);
    io.MouseWheel = float(input.getMouseWheel());
    for (int key = 0; key < KeyCode::Any; key++)
        io.KeysDown[key] = keyHeldThisFrame(input, key);
    io.KeyCtrl = keyHeldThisFrame(input, KeyCode::Ctrl);
    io.KeyShift = keyHeldThisFrame(input, KeyCode::AnyShift);
    io.KeyAlt = keyHeldThisFrame(input, KeyCode::Alt);
    for (int i = 0; i < input.getEventCount(); i++) {
        const InputEvent* event = input.getEvent(i);
        if (event->kind == InputEventKind::Char && event->a > 0)
            io.AddInputCharacter(unsigned(event->a));
    }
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
