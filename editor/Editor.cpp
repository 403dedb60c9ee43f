#include "editor/Editor.h"

#include "game/Camera.h"

Editor::Editor()
{
    startView();
}

Editor::Editor(TString& sharedLevelId) : EditorDocument(sharedLevelId)
{
    startView();
}

void Editor::startView()
{
    // The edit view's orbit camera.
    camera = new Camera();
    camera->setMode(CameraMode::Orbit, false);
    initLineMeshes();
}

Editor::~Editor()
{
    delete camera;
    camera = nullptr;
}

void Editor::forgetEditState(const Entity* e)
{
    // Compared by address later: a new node at the freed address must not inherit them.
    if (hot == e)
        hot = nullptr;
    if (hovered == e)
        hovered = nullptr;
}

void Editor::clearEditState()
{
    dragMode = dragNone;
    hoveredVertex = -1;
    hoveredEdge = -1;
}

void Editor::selectionChanged()
{
    hoveredVertex = -1;
    hoveredEdge = -1;
}

bool Editor::selectionKeyHeld() const
{
    return input.isKeyDown(KeyCode::Ctrl);
}
