#include "editor/EditorGui.h"

#include "editor/EditorPanels.h"
#include "platform/Input.h"
#include "platform/InputKeys.h"

#include <imgui.h>
#include <backends/imgui_impl_opengl3.h>

EditorGui::~EditorGui()
{
    if (!mContext)
        return;
    ImGuiContext* previous = ImGui::GetCurrentContext();
    ImGui::SetCurrentContext(mContext);
    if (mBackendReady)
        ImGui_ImplOpenGL3_Shutdown();
    ImGui::DestroyContext(mContext);
    ImGui::SetCurrentContext(previous != mContext ? previous : nullptr);
}

void EditorGui::frame(EditorPanels& panels, const Input& input, int width, int height, bool draw)
{
    ImGuiContext* previous = ImGui::GetCurrentContext();
    if (!mContext) {
        mContext = ImGui::CreateContext();
        ImGui::SetCurrentContext(mContext);
        ImGuiIO& io = ImGui::GetIO();
        io.IniFilename = nullptr;  // nothing written beside the game
        // ImGui's keys read our key codes directly.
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
    ImGui::SetCurrentContext(mContext);
    ImGuiIO& io = ImGui::GetIO();
    if (draw && !mBackendReady) {
        ImGui_ImplOpenGL3_Init("#version 330 core");
        mBackendReady = true;
    }
    if (!mBackendReady) {
        // Laid out without the backend: the font atlas is still needed.
        unsigned char* pixels = nullptr;
        int atlasWidth = 0, atlasHeight = 0;
        io.Fonts->GetTexDataAsRGBA32(&pixels, &atlasWidth, &atlasHeight);
    }
    io.DisplaySize = ImVec2(float(width > 0 ? width : 1), float(height > 0 ? height : 1));
    io.DeltaTime = 1.0f / 60.0f;
    io.MousePos = ImVec2(float(input.getMouseX()), float(input.getMouseY()));
    io.MouseDown[0] = input.isMouseDown(1);
    io.MouseDown[1] = input.isMouseDown(3);
    io.MouseDown[2] = input.isMouseDown(2);
    io.MouseWheel = float(input.getMouseWheel());
    for (int key = 0; key < KeyCode::Any; key++)
        io.KeysDown[key] = input.isKeyDown(key);
    io.KeyCtrl = input.isKeyDown(KeyCode::Ctrl);
    io.KeyShift = input.isKeyDown(KeyCode::AnyShift);
    io.KeyAlt = input.isKeyDown(KeyCode::Alt);
    for (int i = 0; i < input.getEventCount(); i++) {
        const InputEvent* event = input.getEvent(i);
        if (event->kind == InputEventKind::Char && event->a > 0)
            io.AddInputCharacter(unsigned(event->a));
    }

    if (mBackendReady)
        ImGui_ImplOpenGL3_NewFrame();
    ImGui::NewFrame();
    panels.drawPanels();
    ImGui::Render();
    if (draw)
        ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
    wantsMouse = io.WantCaptureMouse;
    wantsKeyboard = io.WantCaptureKeyboard;
    ImGui::SetCurrentContext(previous);
}
