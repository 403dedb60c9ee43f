#include "editor/EditorGui.h"

#include "editor/EditorPanels.h"
#include "editor/ImGuiInput.h"

#include <imgui.h>
#include <imgui_internal.h>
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

void EditorGui::frame(EditorPanels& panels, const Input& input, int width, int height, float frameSeconds, bool draw)
{
    ImGuiContext* previous = ImGui::GetCurrentContext();
    if (!mContext) {
        mContext = ImGui::CreateContext();
        ImGui::SetCurrentContext(mContext);
        setupImGuiInput();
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
    // A key held in a text field repeats by real time: the frame's time passes first with the key held,
    // in ImGui frames of their own that are laid out but not drawn; the last takes the frame's events.
    const int frames = heldKeyFrames(mInputQueue, input, frameSeconds);
    const float seconds = imguiFrameSeconds(frameSeconds) / float(frames);
    for (int i = 1; i < frames; i++) {
        io.DeltaTime = seconds;
        io.MouseWheel = 0.0f;
        ImGui::NewFrame();
        panels.drawPanels();
        ImGui::EndFrame();
    }
    feedImGuiInput(mInputQueue, input, width, height, frames > 1 ? seconds : frameSeconds);

    if (mBackendReady)
        ImGui_ImplOpenGL3_NewFrame();
    ImGui::NewFrame();
    closeTopPopupOnEscape();
    panels.drawPanels();
    ImGui::Render();
    if (draw)
        ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
    wantsMouse = io.WantCaptureMouse;
    wantsKeyboard = io.WantCaptureKeyboard;
    ImGui::SetCurrentContext(previous);
}

void EditorGui::forgetInput()
{
    forgetImGuiInput(mContext, mInputQueue);
}

bool EditorGui::covers(int x, int y) const
{
    if (!mContext)
        return false;
    const ImVec2 point = ImVec2(float(x), float(y));
    for (const ImGuiWindow* window : mContext->Windows) {
        if (window->Active && !window->Hidden && !(window->Flags & ImGuiWindowFlags_NoInputs) &&
            window->Rect().Contains(point))
            return true;
    }
    return false;
}
