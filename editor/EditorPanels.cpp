// The editor's panels over Dear ImGui: the document tree with its context menu, the current entity's
// properties and template, the new-prefab dialog, and the edit menu (undo, redo, save). Every edit goes
// through the undo history. EditorGui opens and closes the ImGui frame.
#include "editor/EditorPanels.h"

#include "editor/Editor.h"

#include "core/data/TUndoHistory.h"
#include "core/files/AssetName.h"
#include "core/files/DataPath.h"
#include "core/files/FileSystem.h"
#include "core/system/Print.h"
#include "document/DocEntity.h"
#include "document/EditorEntityType.h"
#include "document/EntityKinds.h"
#include "document/Template.h"
#include "editor/EditorEdits.h"
#include "editor/EditorGui.h"
#include "editor/ImGuiInput.h"
#include "game/Game.h"

#include <imgui.h>

#include <algorithm>
#include <cstring>

namespace {

// The kinds the context menu's "New" items make, in menu order.
const char* const newKinds[] = {"body",   "boundary",   "compound", "enemy",  "environment", "group",
                                "instance", "joint",    "light",    "location", "rope",      "screen",
                                "script", "spawnpoint", "trigger",  "vehicle", "vox",        "voxbox",
                                "prismel", "voxscript", "water",    "wheel"};

// The tree's text colour for e. Broken wins over the kind, and a voxscript has its own case, so it
// stays orange whatever isShape says; the other shapes fall through to cyan and the rest to white.
ImVec4 treeColor(const DocEntity* e)
{
    if (e->broken)
        return ImVec4(1.0f, 0.0f, 0.0f, 1.0f);
    switch (e->type) {
    case EditorScene: return ImVec4(0.0f, 1.0f, 0.0f, 1.0f);
    case EditorGroup: return ImVec4(1.0f, 1.0f, 0.0f, 1.0f);
    case EditorCompound: return ImVec4(1.0f, 0.7f, 0.5f, 1.0f);
    case EditorVoxScript:
    case EditorScript: return ImVec4(1.0f, 0.5f, 0.0f, 1.0f);
    case EditorLight: return ImVec4(1.0f, 0.0f, 1.0f, 1.0f);
    default: return e->isShape() ? ImVec4(0.0f, 1.0f, 1.0f, 1.0f) : ImVec4(1.0f, 1.0f, 1.0f, 1.0f);
    }
}

// Copies text into a buffer of size bytes; false, leaving it, when it does not fit.
bool copyIfFits(char* buffer, int size, const TString& text)
{
    const int length = text.length();
    // The terminator counts too: 63 characters fit a buffer of 64 bytes, 64 do not.
    if (length + 1 > size)
        return false;
    std::memcpy(buffer, text.c_str(), size_t(length) + 1);
    return true;
}

} // namespace

EditorPanels::EditorPanels(Editor& editor) : mEditor(editor) {}

EditorPanels::~EditorPanels()
{
    // This also shuts down the OpenGL backend if it was started, so the panels must go while the
    // GL context is still current.
    delete gui;
}

void EditorPanels::drawGui(const Input& frameInput, float frameSeconds, bool draw)
{
    // Made at the first frame. Until then gui is null, which the view's update tests for before it
    // asks what the panels took.
    if (!gui)
        gui = new EditorGui();
    gui->frame(*this, frameInput, g_game ? g_game->width() : 0, g_game ? g_game->height() : 0, frameSeconds, draw);
}

// Writes the edited text of row index into the current entity's property. True only when something
// changed, and then exactly one undo step was pushed; an index without both a buffer and a
// declaration is refused.
bool EditorPanels::applyPropertyText(int index)
{
    if (!mEditor.current || index < 0 || index >= EditorDocument::propertyBufferCount ||
        index >= mEditor.current->properties.declarationCount())
        return false;
    const TString name = mEditor.current->properties.declarationName(index);
    TString text(mEditor.propertyText[index]);
    // Converted before the comparison below, because the stored property is in metres while the
    // field shows voxels.
    if (mEditor.positionsInVoxels && name == "pos")
        text = voxelTextToMetres(text);
    // The field shows the value the element plays with; the same text changes nothing, and an emptied
    // field gives the element back the value its groups, template or kind give it, which then shows.
    PropertySet& properties = mEditor.current->properties;
    const bool backToInherited = text.length() == 0;
    // An emptied field is a change only if the element has a value of its own to remove. A typed
    // text is compared with the effective value, so leaving an inherited value as it stands does
    // not turn it into an own one.
    if (backToInherited ? properties.getOwn(name.c_str()).length() == 0 : text == properties.get(name.c_str())) {
        // Filled even though nothing changed: a field that was emptied over an inherited value
        // would otherwise stay blank.
        mEditor.fillPropertyBuffers();
        return false;
    }
    if (backToInherited)
        properties.removeValue(name.c_str());
    else
        properties.set(name.c_str(), text);
    // The entity is rebuilt and the fields refilled before the push, so that the undo step is
    // taken with the edit complete.
    mEditor.current->rebuild(mEditor.previewSources());
    mEditor.fillPropertyBuffers();
    mEditor.undoHistory->push();
    return true;
}

// True when the item is clicked or its shortcut is pressed. The shortcut is tested first and also
// works with showItem false, when no item is drawn; in the frame it fires, the item is not
// submitted.
bool EditorPanels::menuShortcut(bool showItem, const char* label, const char* shortcut, bool enabled)
{
    const TString keys(shortcut ? shortcut : "");
    if (enabled && keys.length() > 0 && !ImGui::GetIO().WantCaptureKeyboard) {
        const bool wantsCtrl = keys.contains("ctrl", false), wantsShift = keys.contains("shift", false);
        // The key is the last character alone, "ctrl+shift+z" giving 'z', so a shortcut text must
        // end in a single-character key. Capitals are lowered, so "Ctrl+Z" asks for the same key.
        char last = keys.c_str()[keys.length() - 1];
        if (last >= 'A' && last <= 'Z')
            last = char(last - 'A' + 'a');
        const int held = shortcutModifiers(mEditor.view.frameInput(), last);
        const int asked = (wantsCtrl ? ShortcutModifier::Ctrl : 0) | (wantsShift ? ShortcutModifier::Shift : 0);
        // Both modifiers must match exactly: with Ctrl and Shift held, "ctrl+z" does not fire and
        // "ctrl+shift+z" does. A negative held counts as no press.
        if (held >= 0 && (held & (ShortcutModifier::Ctrl | ShortcutModifier::Shift)) == asked)
            return true;
    }
    return showItem && ImGui::MenuItem(label, shortcut, false, enabled);
}

// A button that opens a browsing popup. The picker keeps no state of its own: the folder listed
// comes from the buffer each frame. With extension ".vox", "LEVEL/a/b.vox" lists "LEVEL/a";
// clicking folder "c" there stores "LEVEL/a/c" and goes on browsing, clicking "c.vox" stores the
// file and ends. True is returned for each accepted step, so the caller may find a folder in the
// buffer.
bool EditorPanels::filePicker(const char* label, char* buffer, int bufferSize, const TString& folder,
                              const TString& extension)
{
    TString path(buffer);
    if (path.endsWith(extension, true))
        path = pathDirectory(path);
    // ImGui shows only what stands before "##"; the label after it keeps the buttons of several
    // pickers apart.
    if (ImGui::Button((TString("...##") + label).c_str()))
        ImGui::OpenPopup(label);
    if (!ImGui::BeginPopup(label))
        return false;
    bool chosen = false;
    bool browseOn = false;
    TString next = path;
    ImGui::PushStyleColor(ImGuiCol_Text, ImVec4(1.0f, 1.0f, 0.0f, 1.0f));
    // An empty path is the top, which has no parent to go to, so the level's own folder is offered
    // in that place.
    if (path.length() == 0) {
        if (ImGui::Selectable("LEVEL")) {
            next = "LEVEL";
            chosen = browseOn = true;
        }
    } else if (ImGui::Selectable("[parent]")) {
        next = pathDirectory(path);
        chosen = browseOn = true;
    }
    ImGui::PopStyleColor();
    // A click on the first row already settled the next path; the old folder is not listed again
    // for it.
    if (!chosen) {
        TArray<TString, 32> names;
        const TString where = dataPath(mEditor.levelId, path.length() > 0 ? folder + "/" + path : folder);
        listDirectory(where, names, true);
        for (const TString& name : names) {
            const bool directory = isDirectory(where + "/" + name);
            if (!directory && !name.endsWith(extension, true))
                continue;
            if (directory)
                ImGui::PushStyleColor(ImGuiCol_Text, ImVec4(1.0f, 1.0f, 0.0f, 1.0f));
            const bool clicked = ImGui::Selectable(name.c_str());
            // Popped before the click is handled, since the break below would otherwise leave the
            // colour pushed.
            if (directory)
                ImGui::PopStyleColor();
            if (clicked) {
                next = path.length() > 0 ? path + "/" + name : name;
                chosen = true;
                // Files with another extension were skipped above, so a name without the extension
                // is a folder to browse into.
                browseOn = !next.endsWith(extension, true);
                break;
            }
        }
    }
    ImGui::EndPopup();
    if (!chosen)
        return false;
    // The path goes into a fixed buffer and later into a property: one that does not fit or that would
    // leave the data folder is refused.
    if ((next != "LEVEL" && !isSafeAssetName(next)) || !copyIfFits(buffer, bufferSize, next)) {
        printText("Error: Refused file name: " + next + "\n");
        return false;
    }
    // A click on a Selectable closes its popup, so a folder step opens it again. This stands after
    // EndPopup so that the id is formed in the same window as at the button.
    if (browseOn)
        ImGui::OpenPopup(label);
    return true;
}

// Runs between ImGui's NewFrame and the end of that frame, and may run several times for one drawn
// frame while a key is held, so nothing here may count calls as time.
void EditorPanels::drawPanels()
{
    // The tree on the left, the properties on the right, until the user moves them.
    const ImVec2 display = ImGui::GetIO().DisplaySize;
    ImGui::SetNextWindowPos(ImVec2(10.0f, 10.0f), ImGuiCond_FirstUseEver);
    ImGui::SetNextWindowSize(ImVec2(250.0f, display.y * 0.6f), ImGuiCond_FirstUseEver);
    ImGui::Begin("Tree", nullptr, ImGuiWindowFlags_MenuBar);
    if (ImGui::BeginMenuBar()) {
        if (ImGui::BeginMenu("Edit")) {
            // The shortcuts of the view (update) act without the menu open.
            if (ImGui::MenuItem("Undo", "ctrl+z", false, mEditor.undoHistory->canUndo()))
                mEditor.undoHistory->undo();
            if (ImGui::MenuItem("Redo", "ctrl+shift+z", false, mEditor.undoHistory->canRedo()))
                mEditor.undoHistory->redo();
            if (ImGui::MenuItem("Save", "ctrl+s", false, mEditor.levelPath.length() > 0))
                mEditor.saveInPlace();
            // How the view shows the document.
            ImGui::Separator();
            // ImGui flips the option through the pointer, so these three items need no code for
            // the click.
            ImGui::MenuItem("Iso view", nullptr, &mEditor.view.options().isoView);
            ImGui::MenuItem("Show marker voxels", nullptr, &mEditor.view.options().drawMarkerVoxels);
            ImGui::MenuItem("Show hidden", nullptr, &mEditor.view.options().showHidden);
            ImGui::EndMenu();
        }
        ImGui::EndMenuBar();
    }
    if (mEditor.root)
        drawTreeNode(mEditor.root);
    // End is called whatever Begin returned, as ImGui requires even for a collapsed window.
    ImGui::End();

    // On a display 1280 wide this is x = 970, and the window's 300 leave a margin of 10 on the
    // right. On a narrow one it stops at the left edge.
    ImGui::SetNextWindowPos(ImVec2(std::max(display.x - 310.0f, 0.0f), 10.0f), ImGuiCond_FirstUseEver);
    ImGui::SetNextWindowSize(ImVec2(300.0f, display.y * 0.6f), ImGuiCond_FirstUseEver);
    ImGui::Begin("Properties");
    // Tested after the tree is drawn, because a click or a menu item there may have changed or
    // removed the current entity.
    if (mEditor.current)
        drawPropertyRows();
    ImGui::End();

    drawNewPrefabDialog();
    drawNotice();
}

// A new notice replaces the one showing and starts the full time again; notices do not queue.
void EditorPanels::showNotice(const TString& text)
{
    notice = text;
    noticeLeft = noticeSeconds;
}

// The time is counted here and not in drawNotice, which can run more than once per frame. With
// 0.01 s left, a frame of 0.016 s goes below zero and clears the text.
void EditorPanels::advanceNotice(float frameSeconds)
{
    if (noticeLeft <= 0.0f)
        return;
    // Compared so that a NaN or a clock going back takes nothing off.
    if (frameSeconds > 0.0f)
        noticeLeft -= frameSeconds;
    if (noticeLeft <= 0.0f)
        clearNotice();
}

void EditorPanels::clearNotice()
{
    notice = TString();
    noticeLeft = 0.0f;
}

void EditorPanels::drawNotice()
{
    // The game's notice (a level it refused) shows here as well, over the editor's own: in the edit
    // state the editor's view is the whole window.
    TString text = noticeLeft > 0.0f ? notice : TString();
    // With both present the game's text comes first and the editor's follows on a new line.
    if (g_game && g_game->notice().length() > 0)
        text = text.length() > 0 ? g_game->notice() + "\n" + text : g_game->notice();
    if (text.length() == 0)
        return;
    const ImVec2 display = ImGui::GetIO().DisplaySize;
    // Held by its foot, so that a notice of several lines grows upwards and stays on screen.
    ImGui::SetNextWindowPos(ImVec2(display.x * 0.5f, display.y - 20.0f), ImGuiCond_Always, ImVec2(0.5f, 1.0f));
    ImGui::SetNextWindowBgAlpha(0.7f);
    // NoInputs also makes EditorGui::covers pass over this window, so a click on the notice still
    // reaches the view behind it.
    const ImGuiWindowFlags flags = ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_AlwaysAutoResize |
                                   ImGuiWindowFlags_NoInputs | ImGuiWindowFlags_NoFocusOnAppearing |
                                   ImGuiWindowFlags_NoNav | ImGuiWindowFlags_NoSavedSettings;
    ImGui::Begin("##notice", nullptr, flags);
    // Unformatted, so a percent sign in a file name or message is shown as it is.
    ImGui::TextUnformatted(text.c_str());
    ImGui::End();
}

// Needs a current entity; drawPanels tests for one before the call.
void EditorPanels::drawPropertyRows()
{
    // The template the entity follows, chosen among those of "templates.xml".
    const TString followed = mEditor.current->properties.getOwn("template");
    if (mEditor.templates && ImGui::BeginCombo("template", followed.length() > 0 ? followed.c_str() : "(none)")) {
        for (Template* t = mEditor.templates; t; t = t->next) {
            // setTemplate is reached only for the clicked name. When it fails, the property stays
            // as it was and no undo step is made.
            if (ImGui::Selectable(t->name.c_str()) &&
                mEditor.current->properties.setTemplate(mEditor.templates, t->name.c_str())) {
                // The name is stored as an own property too, which is where the combo above reads
                // the followed template from.
                mEditor.current->properties.set("template", t->name);
                mEditor.current->rebuild(mEditor.previewSources());
                mEditor.fillPropertyBuffers();
                mEditor.undoHistory->push();
            }
        }
        ImGui::EndCombo();
    }
    // An entity may declare more properties than there are text buffers; those past the last
    // buffer get no row.
    const int count =
        std::min(mEditor.current->properties.declarationCount(), int(EditorDocument::propertyBufferCount));
    for (int i = 0; i < count; i++) {
        const TString name = mEditor.current->properties.declarationName(i);
        // "pos" is edited in voxels of 0.1 m ("11" is 1.1 m): the label says so, the field keeps its id.
        const TString label = mEditor.positionsInVoxels && name == "pos" ? TString("pos (voxels)###pos") : name;
        // ImGui edits the buffer in place. The property itself keeps its old value until
        // applyPropertyText takes the text over.
        ImGui::InputText(label.c_str(), mEditor.propertyText[i], EditorDocument::propertyBufferSize);
        // A value counts once the field is left or Enter is pressed: one undo step per edit.
        if (ImGui::IsItemDeactivatedAfterEdit())
            applyPropertyText(i);
        // The help goes through "%s" so that a percent sign in it is not read as a format.
        if (ImGui::IsItemHovered())
            ImGui::SetTooltip("%s", mEditor.current->properties.declarationHelp(i).c_str());
    }
}

void EditorPanels::drawNewPrefabDialog()
{
    // The context menu only raises this flag. The popup is opened here because ImGui forms its id
    // from the window and id stack in force, which must be the same for OpenPopup and BeginPopup.
    if (newPrefabRequested) {
        ImGui::OpenPopup("New prefab");
        copyIfFits(newPrefabText, int(sizeof newPrefabText), newPrefabName);
        newPrefabRequested = false;
    }
    if (!ImGui::BeginPopup("New prefab"))
        return;
    ImGui::InputText("name", newPrefabText, sizeof newPrefabText);
    if (ImGui::Button("Save prefab")) {
        TString file(newPrefabText);
        // An empty name becomes ".xml", 4 characters long, which the length test below refuses;
        // "a" becomes "a.xml" and passes it.
        if (!file.endsWith(".xml", false))
            file = file + ".xml";
        // The name becomes a path below the prefab folder: only a plain asset name is taken.
        if (!mEditor.current || file.length() <= 4 || !isSafeAssetName(file)) {
            // The popup stays open after a refusal or a failed save, so the name can be corrected
            // and tried again.
            printText("Error: Refused prefab name: " + file + "\n");
        } else if (mEditor.savePrefab(mEditor.current, file)) {
            mEditor.undoHistory->push();
            ImGui::CloseCurrentPopup();
        }
    }
    ImGui::EndPopup();
}

// Draws e and, while it is open, its subtree by recursion. A hidden entity, or one on a layer not
// shown, takes its whole subtree out of the tree.
void EditorPanels::drawTreeNode(DocEntity* e)
{
    if (e->hidden || !mEditor.isLayerVisible(e))
        return;
    const TString label = treeLabel(mEditor, e);
    // Only the arrow opens a node; a click on the label is left for selecting.
    ImGuiTreeNodeFlags flags = ImGuiTreeNodeFlags_OpenOnArrow;
    if (mEditor.isSelected(e))
        flags |= ImGuiTreeNodeFlags_Selected;
    // An instance is drawn as a leaf even when it has children: its prefab's content is not listed
    // in the tree.
    if (e->children.empty() || e->type == EditorInstance)
        flags |= ImGuiTreeNodeFlags_Leaf;
    // The entity holds the open state: it is given to ImGui here and read back below, so setting
    // e->open elsewhere opens or closes the node.
    ImGui::SetNextItemOpen(e->open);
    ImGui::PushStyleColor(ImGuiCol_Text, treeColor(e));
    // The id comes from the entity and not from the label, so siblings with equal labels stay
    // apart and a rename keeps the node's identity.
    e->open = ImGui::TreeNodeEx(reinterpret_cast<void*>(uintptr_t(e->id)), flags, "%s", label.c_str());
    ImGui::PopStyleColor();
    if (ImGui::IsItemClicked())
        clickTreeNode(e);
    // A request to scroll is used up by the first frame that draws the node; while a parent is
    // closed it waits.
    if (mEditor.scrollTo == e) {
        ImGui::SetScrollHereY(0.5f);
        mEditor.scrollTo = nullptr;
    }
    // The menu may delete e: after an edit neither e nor its children are touched this frame.
    const bool nodeOpen = e->open;
    const bool childrenShown = nodeOpen && e->type != EditorInstance;
    // The popup belongs to the last item submitted, which must still be the tree node, so this
    // comes before the children are drawn.
    const bool edited = drawContextMenu(e);
    if (nodeOpen) {
        if (!edited && childrenShown) {
            for (int i = 0; i < e->children.count(); i++)
                drawTreeNode(e->children[i]);
        }
        // Tied to the state TreeNodeEx returned and not to the edit: an open node must be popped
        // even when its entity is gone.
        ImGui::TreePop();
    }
}

// A plain click selects e alone. With Shift held it works on a range, which needs a current entity
// under the same parent; otherwise the click does nothing.
void EditorPanels::clickTreeNode(DocEntity* e)
{
    if (!mEditor.view.frameInput().isKeyDown(KeyCode::AnyShift)) {
        mEditor.select(e, false, false);
        return;
    }
    // Shift: the siblings between current and the clicked one toggle, current itself not.
    DocEntity* parent = e->parent;
    if (e == mEditor.root || !mEditor.current || !parent || mEditor.current->parent != parent)
        return;
    int clicked = -1, at = -1;
    for (int i = 0; i < parent->children.count(); i++) {
        if (parent->children[i] == e)
            clicked = i;
        if (parent->children[i] == mEditor.current)
            at = i;
    }
    if (clicked < 0 || at < 0)
        return;
    TArray<DocEntity*> range;
    // With siblings A B C D E and B current, a click on D gives at 1 and clicked 3, so C and D
    // toggle. With D current, a click on A toggles A, B and C. A click on the current entity gives
    // an empty range.
    if (clicked < at) {
        for (int i = clicked; i < at; i++)
            range.append(parent->children[i]);
    } else {
        for (int i = at + 1; i <= clicked; i++)
            range.append(parent->children[i]);
    }
    // The range was collected first, so it stays as clicked whatever these calls do to the current
    // entity.
    for (DocEntity* sibling : range)
        mEditor.select(sibling, false, true);
}

// Draws the right-click menu of e and runs the chosen item. True means the tree may have changed
// and pointers into it may be stale. The items act on the current entity or on the selection, not
// on e itself.
bool EditorPanels::drawContextMenu(DocEntity* e)
{
    if (!ImGui::BeginPopupContextItem(nullptr, ImGuiPopupFlags_MouseButtonRight))
        return false;
    // A right click on an entity outside the selection selects it alone; inside, a selection of
    // several is kept for the items to act on.
    if (!mEditor.isSelected(e))
        mEditor.select(e, false, false);
    DocEntity* c = mEditor.current;
    const bool notRoot = c != mEditor.root;
    bool acted = false;
    const auto item = [](const char* text) { return ImGui::Selectable(text); };

    if (c && c->type == EditorInstance && item("Convert to group")) {
        convertInstanceToGroup(c);
        acted = true;
    }
    const TString name = c ? c->properties.get("name") : TString();
    // A group converted from an instance is known by its name: "instance=" followed by the
    // prefab's file. The prefix is 9 characters long, hence the substr(9) below:
    // "instance=car.xml" gives "car.xml".
    const bool fromInstance = c && c->type == EditorGroup && name.startsWith("instance=", true);
    if (!acted && fromInstance && item("Revert to original instance")) {
        revertGroupToInstance(c);
        acted = true;
    }
    if (!acted && fromInstance && item("Commit to prefab (NO UNDO)")) {
        mEditor.savePrefab(c, name.substr(9));
        mEditor.undoHistory->push();
        acted = true;
    }
    if (!acted && c && c->type == EditorGroup && !fromInstance && item("Convert to new prefab...")) {
        // Not counted as acting: it only asks for the dialog, which drawNewPrefabDialog opens
        // later in the same frame, and the tree is unchanged.
        newPrefabRequested = true;
        newPrefabName = "instance";
    }
    // From here on c may be freed by an item that acted. Each later condition tests acted before
    // it touches c, and that order must be kept.
    if (!acted && notRoot && item("Delete")) {
        mEditor.deleteSelection();
        mEditor.undoHistory->push();
        acted = true;
    }
    if (!acted && c && notRoot && !c->children.empty() && item("Delete but keep children")) {
        mEditor.deleteKeepChildren();
        mEditor.undoHistory->push();
        acted = true;
    }
    // One chain: once an item acts, the later ones wait for the next frame.
    bool chain = false;
    if (!acted && !mEditor.selection.empty() && item("Move out of parent")) {
        mEditor.moveOutOfParent();
        mEditor.undoHistory->push();
        chain = true;
    }
    if (!acted && !chain && notRoot && item("Duplicate")) {
        mEditor.duplicateSelection();
        chain = true;
    }
    if (!acted && !chain && notRoot && item("Cut")) {
        mEditor.cutSelection();
        chain = true;
    }
    if (!acted && !chain && notRoot && item("Copy")) {
        mEditor.copySelection();
        chain = true;
    }
    if (!acted && !chain && c && item("Paste")) {
        mEditor.pasteClipboard(false);
        chain = true;
    }
    if (!acted && !chain && c && item("Paste in place")) {
        mEditor.pasteClipboard(true);
        chain = true;
    }
    if (!acted && !chain && c && c->type == EditorGroup && item("Arrange from last run")) {
        mEditor.arrangeFromLastRun();
        chain = true;
    }
    // Both flags count as an edit for the caller, which then leaves e and its children alone.
    acted = acted || chain;
    ImGui::Separator();
    if (!acted && notRoot) {
        // The loop leaves at the first click, so one frame makes at most one new parent; the list
        // of new kinds below does the same.
        for (const char* parent : {"group", "compound", "body", "script"}) {
            if (item((TString("Put in ") + parent).c_str())) {
                mEditor.putInNewParent(parent);
                acted = true;
                break;
            }
        }
    }
    if (!acted && mEditor.current) {
        ImGui::Separator();
        for (const char* kind : newKinds) {
            if (item((TString("New ") + kind).c_str())) {
                mEditor.addNewEntity(kind);
                acted = true;
                break;
            }
        }
    }
    ImGui::EndPopup();
    return acted;
}

// Puts a group in the place of instance c, moves the content over and deletes c, all as one undo
// step. An instance without a parent has no place to put the group and is left alone.
void EditorPanels::convertInstanceToGroup(DocEntity* c)
{
    DocEntity* parent = c->parent;
    if (!parent)
        return;
    DocEntity* group = createEditorEntity("group");
    setEntityTransform(*group, c->transform);
    // The file is kept in the name, which is what the menu recognises and what
    // revertGroupToInstance reads back.
    group->properties.set("name", "instance=" + c->properties.get("file"));
    // Right after c, so that the group holds c's place among the siblings once c is deleted.
    parent->insertChildAfter(group, c);
    if (!mEditor.readingDocument)
        mEditor.applyGroupOverrides(group);
    // Takes the first child each time, since removing it shifts the rest. Each child leaves c
    // before it enters the group, so it is never listed under both.
    while (!c->children.empty()) {
        DocEntity* child = c->children[0];
        c->removeChild(child);
        group->insertChildAfter(child, nullptr);
        if (!mEditor.readingDocument)
            mEditor.applyGroupOverrides(child);
    }
    // The content becomes the level's own, written with it: its prefab's ids would repeat those of every
    // other instance of that prefab.
    mEditor.assignNewIds(group);
    // By now c has no children left, so deleting it takes none of the content along. c must not be
    // used after this.
    mEditor.deleteEntity(c);
    mEditor.select(group, true, false);
    mEditor.undoHistory->push();
}

// The way back: a new instance of the file named in the group takes its place. The content is
// loaded from the prefab again, so changes made inside the group are lost unless they were
// committed first.
void EditorPanels::revertGroupToInstance(DocEntity* c)
{
    DocEntity* parent = c->parent;
    if (!parent)
        return;
    DocEntity* instance = createEditorEntity("instance");
    setEntityTransform(*instance, c->transform);
    instance->properties.set("file", c->properties.get("name").substr(9));
    parent->insertChildAfter(instance, c);
    // Called before loadPrefab, unlike in the conversion to a group, where the content is already
    // in place when the ids are given.
    mEditor.assignNewIds(instance);
    if (!mEditor.readingDocument)
        mEditor.applyGroupOverrides(instance);
    // The transform and the file name were read from c above; nothing may read it after this line.
    mEditor.deleteEntity(c);
    mEditor.loadPrefab(instance);
    mEditor.select(instance, true, false);
    // Pushed last, with the prefab loaded and the instance selected, so that the whole exchange is
    // one undo step.
    mEditor.undoHistory->push();
}
