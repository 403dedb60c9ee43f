/*
 * Passes the document's changes on to the edit view and drops the water meshes of forgotten nodes,
 * so neither refers to entities that are gone. It also saves the level in place, reporting the
 * outcome in print and in the panels.
 */
#include "editor/Editor.h"

#include "core/system/Print.h"
#include "graphics/TMesh.h"
#include "platform/InputKeys.h"

Editor::Editor() = default;

Editor::Editor(TString& sharedLevelId) : EditorDocument(sharedLevelId) {}

Editor::~Editor() = default;

void Editor::forgetEditState(const DocEntity* e)
{
    view.forgetEntity(e);
    forgetWaterPreview(e);
}

void Editor::clearEditState()
{
    view.clearEditState();
    mWaterPreviews.clear();
}

void Editor::selectionChanged()
{
    view.selectionChanged();
}

bool Editor::selectionKeyHeld() const
{
    return view.frameInput().isKeyDown(KeyCode::Ctrl);
}

bool Editor::saveInPlace()
{
    // Without a path nothing is written, printed or shown.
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
