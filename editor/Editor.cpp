#include "editor/Editor.h"

#include "core/system/Print.h"
#include "platform/InputKeys.h"

Editor::Editor()
{
    setPreviewSourcesLookup(&gamePreviewSources);
}

Editor::Editor(TString& sharedLevelId) : EditorDocument(sharedLevelId)
{
    setPreviewSourcesLookup(&gamePreviewSources);
}

Editor::~Editor() = default;

void Editor::forgetEditState(const DocEntity* e)
{
    // Compared by address later: a new node at the freed address must not inherit them.
    if (view.hot == e)
        view.hot = nullptr;
    if (view.hovered == e)
        view.hovered = nullptr;
}

void Editor::clearEditState()
{
    view.dragMode = EditorView::dragNone;
    view.hoveredVertex = -1;
    view.hoveredEdge = -1;
}

void Editor::selectionChanged()
{
    view.hoveredVertex = -1;
    view.hoveredEdge = -1;
}

bool Editor::selectionKeyHeld() const
{
    return view.input.isKeyDown(KeyCode::Ctrl);
}

bool Editor::saveInPlace()
{
    if (levelPath.length() == 0)
        return false;
    // Saving renames the document after its file: the path is kept before.
    const TString path = levelPath;
    if (!saveLevel(path, false, false)) {
        printText("Error: Failed to save " + path + "\n");
        panels.showNotice("Failed to save " + path);
        return false;
    }
    printText("Saved " + path + "\n");
    panels.showNotice("Saved " + path);
    return true;
}
