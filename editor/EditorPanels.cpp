// The editor's panels over Dear ImGui: the document tree (click to select, Ctrl to add) and the current
// entity's properties with the undo, redo and save buttons. Every edit goes through the undo history.
// The caller opens and closes the ImGui frame.
#include "editor/Editor.h"

#include "core/data/TUndoHistory.h"
#include "core/system/Print.h"
#include "editor/EditorEntityType.h"
#include "editor/EditorGui.h"
#include "editor/Entity.h"
#include "game/Game.h"

#include <imgui.h>

#include <algorithm>
#include <cstring>

void Editor::drawGui(const Input& frameInput, bool draw)
{
    if (!gui)
        gui = new EditorGui();
    gui->frame(*this, frameInput, g_game ? g_game->width : 0, g_game ? g_game->height : 0, draw);
}

bool Editor::applyPropertyText(int index)
{
    if (!current || index < 0 || index >= propertyBufferCount || index >= current->properties.declarationCount())
        return false;
    const TString name = current->properties.declarationName(index);
    TString text(propertyText[index]);
    if (positionsInVoxels && name == "pos")
        text = voxelTextToMetres(text);
    if (text == current->properties.getOwn(name.c_str()))
        return false;
    if (text.length() == 0)
        current->properties.removeValue(name.c_str());
    else
        current->properties.set(name.c_str(), text);
    current->rebuild();
    undoHistory->push();
    return true;
}

void Editor::drawPanels()
{
    // The tree on the left, the properties on the right, until the user moves them.
    const ImVec2 display = ImGui::GetIO().DisplaySize;
    ImGui::SetNextWindowPos(ImVec2(10.0f, 10.0f), ImGuiCond_FirstUseEver);
    ImGui::SetNextWindowSize(ImVec2(250.0f, display.y * 0.6f), ImGuiCond_FirstUseEver);
    ImGui::Begin("Tree");
    if (root)
        drawTreeNode(root);
    ImGui::End();

    ImGui::SetNextWindowPos(ImVec2(std::max(display.x - 310.0f, 0.0f), 10.0f), ImGuiCond_FirstUseEver);
    ImGui::SetNextWindowSize(ImVec2(300.0f, display.y * 0.6f), ImGuiCond_FirstUseEver);
    ImGui::Begin("Properties");
    if (ImGui::Button("Undo"))
        undoHistory->undo();
    ImGui::SameLine();
    if (ImGui::Button("Redo"))
        undoHistory->redo();
    ImGui::SameLine();
    if (ImGui::Button("Save") && levelPath.length() > 0 && !saveLevel(levelPath, false, false))
        printText("Error: Failed to save " + levelPath + "\n");
    if (current) {
        const int count = std::min(current->properties.declarationCount(), int(propertyBufferCount));
        for (int i = 0; i < count; i++) {
            const TString name = current->properties.declarationName(i);
            ImGui::InputText(name.c_str(), propertyText[i], propertyBufferSize);
            // A value counts once the field is left or Enter is pressed: one undo step per edit.
            if (ImGui::IsItemDeactivatedAfterEdit())
                applyPropertyText(i);
        }
    }
    ImGui::End();
}

void Editor::drawTreeNode(Entity* e)
{
    if (!isLayerVisible(e))
        return;
    TString label = e->properties.get("name");
    if (label.length() == 0)
        label = "unnamed";
    label = label + " [" + editorTypeName(e->type) + "]";
    bool selected = false;
    for (Entity* s : selection)
        selected = selected || s == e;
    ImGuiTreeNodeFlags flags = ImGuiTreeNodeFlags_OpenOnArrow;
    if (selected)
        flags |= ImGuiTreeNodeFlags_Selected;
    if (e->children.empty() || e->type == EditorInstance)
        flags |= ImGuiTreeNodeFlags_Leaf;
    ImGui::SetNextItemOpen(e->open);
    e->open = ImGui::TreeNodeEx(e, flags, "%s", label.c_str());
    if (ImGui::IsItemClicked())
        select(e, false, input.isKeyDown(KeyCode::Ctrl));
    if (scrollTo == e) {
        ImGui::SetScrollHereY(0.5f);
        scrollTo = nullptr;
    }
    if (e->open) {
        if (e->type != EditorInstance) {
            for (Entity* child : e->children)
                drawTreeNode(child);
        }
        ImGui::TreePop();
    }
}
