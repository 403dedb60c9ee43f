// editor/EditorGui.h
// The Dear ImGui frame the editor's panels are drawn in: a context of its own (the debug overlay keeps
// another), fed each frame from the game's Input through editor/ImGuiInput.h (events a frame cannot take
// wait in the context's queue) and drawn over
// the edit view through ImGui's OpenGL 3 backend. What the panels take of the mouse and the keyboard is
// kept for the next frame's view controls, which leave it alone.
// Threads: main thread, with the GL context current.
#pragma once
#include "editor/ImGuiInput.h"

class EditorPanels;
class Input;
struct ImGuiContext;

class EditorGui
{
public:
    EditorGui() = default;
    // Shuts the backend and the context down when they were made.
    ~EditorGui();
    EditorGui(const EditorGui&) = delete;
    EditorGui& operator=(const EditorGui&) = delete;

    // One frame of the editor's panels over a window of width × height, frameSeconds of real time after
    // the last. The ImGui context current before is current again afterwards. With draw false the frame
    // is laid out but not drawn (no GL needed).
    void frame(EditorPanels& panels, const Input& input, int width, int height, float frameSeconds, bool draw);

    // The panels stop being fed (the editor is left, or the debug overlay takes the input): their context
    // forgets the waiting events and what it held (forgetImGuiInput), so that nothing from before acts in
    // the next frame.
    void forgetInput();

    // The ImGui context of the panels; null before the first frame.
    ImGuiContext* context() const { return mContext; }
    // Whether the point (window pixels) lies on one of the panels' windows that take input, as the last
    // frame laid them out.
    bool covers(int x, int y) const;

    // The panels took the mouse or the keyboard in the last frame.
    bool wantsMouse = false;
    bool wantsKeyboard = false;

private:
    ImGuiContext* mContext = nullptr;
    ImGuiInputQueue mInputQueue;
    bool mBackendReady = false;
};
