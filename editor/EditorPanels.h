// editor/EditorPanels.h
// The editor's panels over Dear ImGui: the "Tree" window (the document tree with its context menu), the
// "Properties" window (the current entity's template and properties), the new-prefab dialog and the edit
// menu (undo, redo, save). Every edit goes through the document's undo history. Drawn in an EditorGui
// frame over the edit view; only the .cpp files see ImGui.
// Threads: main thread only.
#pragma once
#include "core/text/TString.h"
#include "document/EditorDocument.h"

class Editor;
class EditorGui;
class Input;

class EditorPanels
{
public:

    // The panels of editor, which must outlive them; the ImGui frame is made on first use.
    explicit EditorPanels(Editor& editor);
    // Shuts the ImGui frame down when it was made.
    ~EditorPanels();
    EditorPanels(const EditorPanels&) = delete;
    EditorPanels& operator=(const EditorPanels&) = delete;

    // The panels' ImGui frame over the view (after draw; with draw false laid out only, without GL), for
    // a frame of frameSeconds of real time.
    void drawGui(const Input& frameInput, float frameSeconds, bool draw);
    // The "Tree" and "Properties" windows into the caller's ImGui frame.
    void drawPanels();
    // One node of the tree view with its context menu and open children: a click selects it (Ctrl adds,
    // Shift toggles the siblings from current to it).
    void drawTreeNode(DocEntity* e);
    void clickTreeNode(DocEntity* e);
    // The node's right-click menu; true when one of its items changed the document.
    bool drawContextMenu(DocEntity* e);
    // The current entity's template choice and one text field per property.
    void drawPropertyRows();
    // The name asked for by "Convert to new prefab...": a plain asset name, saved below "prefab/".
    void drawNewPrefabDialog();
    // An instance becomes a group "instance=<file>" holding its content, and back again.
    void convertInstanceToGroup(DocEntity* c);
    void revertGroupToInstance(DocEntity* c);
    // Writes property buffer index back into current's property of that schema place ("pos" from voxels
    // when positionsInVoxels), rebuilds current and takes one undo step; false when nothing changed. An
    // empty buffer drops current's own value, so the inherited one applies (and shows) again.
    bool applyPropertyText(int index);
    // A file browser of the data folder: the "...##label" button opens the popup label, listing "LEVEL"
    // (for an empty path) or "[parent]", folders, and files ending in extension below folder. A chosen
    // file's path relative to folder goes into buffer (bufferSize bytes, zero-terminated); a path that
    // does not fit, or names no safe asset, is refused and the buffer kept. True when the buffer changed.
    bool filePicker(const char* label, char* buffer, int bufferSize, const TString& folder, const TString& extension);
    // A menu item with its shortcut text ("ctrl+z", "ctrl+shift+z"): true when clicked, or when the
    // shortcut's keys are pressed (Ctrl and Shift exactly as the text asks, the last character pressed
    // this frame) while the panels do not take the keyboard. Disabled items do neither.
    bool menuShortcut(bool showItem, const char* label, const char* shortcut, bool enabled);

    // A line shown at the foot of the view for noticeSeconds of real time (what a save did).
    void showNotice(const TString& text);
    // Counts the notice's time down by a frame's real seconds, drawn or not; the game calls it every
    // frame of the edit state with the frame's unclamped time, so a slow frame rate shortens nothing.
    void advanceNotice(float frameSeconds);
    // Drops the notice: leaving the editor ends it.
    void clearNotice();
    // The notice window, while its time or the game's notice lasts.
    void drawNotice();
    static constexpr float noticeSeconds = 3.0f;
    TString notice;
    float noticeLeft = 0.0f;

    // "Convert to new prefab..." was chosen: the dialog asks for the name of the prefab of newPrefabName.
    bool newPrefabRequested = false;
    TString newPrefabName;
    // The new-prefab dialog's name field.
    char newPrefabText[EditorDocument::propertyBufferSize] = {};
    // The panels' ImGui frame; owned, made on first use.
    EditorGui* gui = nullptr;

private:
    Editor& mEditor;
};
