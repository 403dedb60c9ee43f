// The tree view's edits without a window: the selection rule, Shift ranges, the structural edits with their
// world poses and undo steps, new kinds, labels, the line and snapping helpers, the menu shortcuts and the
// file picker.
#include "core/data/TUndoHistory.h"
#include "document/DocEntity.h"
#include "document/EntityKinds.h"
#include "document/PropertyRef.h"
#include "editor/Editor.h"
#include "editor/EditorEdits.h"
#include "platform/InputKeys.h"

#include "DocumentSupport.h"
#include "support/CapturedOutput.h"
#include "support/LevelXmlSupport.h"
#include "support/ScopedWorkingDirectory.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>
#include <imgui/imgui.h>
#include <imgui/imgui_internal.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace {

void expectSamePose(const TTransform& a, const TTransform& b, const char* what)
{
    EXPECT_NEAR(a.position.x, b.position.x, 1e-4f) << what;
    EXPECT_NEAR(a.position.y, b.position.y, 1e-4f) << what;
    EXPECT_NEAR(a.position.z, b.position.z, 1e-4f) << what;
    // 0.1 degree between the rotations.
    EXPECT_GT(std::fabs(dot(a.rotation, b.rotation)), std::cos(0.5f * 0.1f * 0.0174533f)) << what;
}

} // namespace

class EditorEditsTest : public DocumentTest
{
protected:
    // A node below parent at pos (metres) and rot (degrees).
    DocEntity* place(DocEntity* parent, const char* element, const char* pos, const char* rot = "0 0 0")
    {
        DocEntity* e = addNode(parent, element);
        e->properties.set("pos", pos);
        e->properties.set("rot", rot);
        e->rebuild(editor.previewSources());
        return e;
    }
    std::vector<DocEntity*> selected() const
    {
        return std::vector<DocEntity*>(editor.selection.begin(), editor.selection.end());
    }
};

TEST_F(EditorEditsTest, selectionRule)
{
    DocEntity* a = place(editor.root, "body", "0 0 0");
    DocEntity* b = place(editor.root, "body", "1 0 0");
    DocEntity* inner = place(a, "voxbox", "0 0 0");
    DocEntity* instance = place(editor.root, "instance", "0 0 0");
    DocEntity* inside = place(instance, "body", "0 0 0");

    editor.select(a, false, false);
    editor.select(b, false, false);
    EXPECT_EQ(selected(), std::vector<DocEntity*>{b});  // a plain click replaces
    EXPECT_EQ(editor.current, b);
    editor.select(a, false, true);
    EXPECT_EQ(selected(), (std::vector<DocEntity*>{b, a}));
    EXPECT_EQ(editor.current, nullptr);  // two selected
    editor.select(inner, false, true);   // another parent: refused, nothing changes
    EXPECT_EQ(selected(), (std::vector<DocEntity*>{b, a}));
    editor.select(a, false, true);       // add toggles
    EXPECT_EQ(selected(), std::vector<DocEntity*>{b});

    // Ctrl held in the view adds as add does.
    Input frame;
    frame.onKeyDown(KeyCode::Ctrl);
    editor.view.update(frame);
    editor.select(a, false, false);
    EXPECT_EQ(selected(), (std::vector<DocEntity*>{b, a}));
    frame.onKeyUp(KeyCode::Ctrl);
    editor.view.update(frame);

    editor.select(inside, false, false);  // inside a prefab instance: the instance
    EXPECT_EQ(selected(), std::vector<DocEntity*>{instance});
}

TEST_F(EditorEditsTest, shiftClickTogglesTheSiblingsUpToCurrent)
{
    DocEntity* nodes[5];
    for (DocEntity*& e : nodes)
        e = place(editor.root, "body", "0 0 0");
    editor.select(nodes[1], false, false);
    Input frame;
    frame.onKeyDown(KeyCode::Shift);
    editor.view.update(frame);
    editor.panels.clickTreeNode(nodes[4]);
    EXPECT_EQ(selected(), (std::vector<DocEntity*>{nodes[1], nodes[2], nodes[3], nodes[4]}));
    // Before current: from the clicked one up to current, current itself untouched.
    editor.select(nodes[3], false, false);
    editor.panels.clickTreeNode(nodes[0]);
    EXPECT_EQ(selected(), (std::vector<DocEntity*>{nodes[3], nodes[0], nodes[1], nodes[2]}));
}

// The children take the deleted node's place in order and keep their world poses; the node itself is gone
// from the document and the selection, also when it is a prefab instance (whose children select it).
TEST_F(EditorEditsTest, deleteKeepChildren)
{
    for (const char* kind : {"group", "instance"}) {
        DocEntity* before = place(editor.root, "body", "0 0 0");
        DocEntity* c = place(editor.root, kind, "1 2 3", "0 90 0");
        DocEntity* first = place(c, "body", "1 0 0");
        DocEntity* second = place(c, "body", "0 0 1", "10 0 0");
        DocEntity* after = place(editor.root, "body", "0 0 0");
        const TTransform firstWorld = first->worldTransform(), secondWorld = second->worldTransform();
        editor.select(c, false, false);
        editor.deleteKeepChildren();
        EXPECT_EQ(std::vector<DocEntity*>(editor.root->children.begin(), editor.root->children.end()),
                  (std::vector<DocEntity*>{before, first, second, after}))
            << kind;
        expectSamePose(first->worldTransform(), firstWorld, kind);
        expectSamePose(second->worldTransform(), secondWorld, kind);
        for (DocEntity* e : editor.selection)
            EXPECT_NE(e->parent, nullptr) << kind;
        editor.clearTree();
        editor.newDocument();
    }
}

TEST_F(EditorEditsTest, moveOutOfParentAndPutInNewParent)
{
    DocEntity* parent = place(editor.root, "group", "5 0 0", "0 45 0");
    DocEntity* a = place(parent, "body", "1 0 0");
    DocEntity* b = place(parent, "body", "3 1 2", "0 0 30");
    const TTransform aWorld = a->worldTransform(), bWorld = b->worldTransform();
    editor.select(a, false, false);
    editor.select(b, false, true);
    editor.moveOutOfParent();
    // After the old parent, in reverse selection order.
    EXPECT_EQ(std::vector<DocEntity*>(editor.root->children.begin(), editor.root->children.end()),
              (std::vector<DocEntity*>{parent, b, a}));
    expectSamePose(a->worldTransform(), aWorld, "a out");
    expectSamePose(b->worldTransform(), bWorld, "b out");

    // Into a new group, one undo step, its origin at the bottom centre of the content rounded down to
    // 0.1 m (under a turned parent the same way).
    const int steps = editor.undoHistory->count();
    editor.moveOutOfParent();  // nothing: the root has no parent
    editor.putInNewParent("group");
    EXPECT_EQ(editor.undoHistory->count(), steps + 1);
    DocEntity* group = editor.current;
    ASSERT_NE(group, nullptr);
    EXPECT_EQ(group->type, EditorGroup);
    EXPECT_EQ(b->parent, group);
    EXPECT_EQ(a->parent, group);
    expectSamePose(a->worldTransform(), aWorld, "a in");
    expectSamePose(b->worldTransform(), bWorld, "b in");
    TAabb local, box;
    group->localBounds(local, editor.previewSources());
    local.transformed(box, group->worldTransform());
    const TVec3 origin = group->worldTransform().position;
    const TVec3 reference((box.min.x + box.max.x) * 0.5f, box.min.y, (box.min.z + box.max.z) * 0.5f);
    for (int axis = 0; axis < 3; axis++) {
        const float o = axis == 0 ? origin.x : axis == 1 ? origin.y : origin.z;
        const float r = axis == 0 ? reference.x : axis == 1 ? reference.y : reference.z;
        EXPECT_LE(o, r + 1e-4f) << axis;
        EXPECT_GT(o, r - 0.1f - 1e-4f) << axis;
        EXPECT_NEAR(o * 10.0f, std::round(o * 10.0f), 1e-3f) << axis;
    }
}

// Each structural edit takes exactly one undo step; a copy takes none. A new rope comes with its two ends.
TEST_F(EditorEditsTest, undoStepsAndNewKinds)
{
    place(editor.root, "body", "0 0 0");
    editor.select(editor.root, false, false);
    int steps = editor.undoHistory->count();
    DocEntity* rope = editor.addNewEntity("rope");
    ASSERT_NE(rope, nullptr);
    EXPECT_EQ(editor.undoHistory->count(), ++steps);
    EXPECT_EQ(editor.current, rope);
    ASSERT_EQ(rope->children.count(), 2);
    EXPECT_EQ(rope->children[0]->type, EditorLocation);
    EXPECT_EQ(distance(rope->children[0]->transform.position, rope->children[1]->transform.position), 1.0f);
    EXPECT_EQ(rope->children[1]->transform.position.x, 1.0f);

    editor.copySelection();
    EXPECT_EQ(editor.undoHistory->count(), steps);
    editor.cutSelection();
    EXPECT_EQ(editor.undoHistory->count(), ++steps);
    EXPECT_EQ(editor.root->children.count(), 1);
    EXPECT_EQ(editor.current, nullptr);
}

// The tree's "New" items make what the game builds: voxels it builds only inside a body ("vox", "voxbox",
// "prismel", "compound", "voxscript") made outside every body come in a new static body of their own, in
// one undo step; inside a body, or as a prop by a group's override, they stand where they were asked for.
TEST_F(EditorEditsTest, newVoxelsOutsideEveryBodyComeInABodyOfTheirOwn)
{
    DocEntity* group = place(editor.root, "group", "1 0 0");
    DocEntity* body = place(editor.root, "body", "2 0 0");
    DocEntity* groupInBody = place(body, "group", "0 1 0");
    DocEntity* propGroup = place(editor.root, "group", "3 0 0");
    propGroup->properties.set("prop0", "prop=true");
    struct Case
    {
        const char* where;
        DocEntity* parent;
        const char* kind;
        bool inNewBody;
    };
    const Case cases[] = {
        {"the scene", editor.root, "voxbox", true},   {"the scene", editor.root, "vox", true},
        {"the scene", editor.root, "prismel", true},  {"the scene", editor.root, "compound", true},
        {"the scene", editor.root, "voxscript", true}, {"a group", group, "voxbox", true},
        {"a body", body, "voxbox", false},             {"a group in a body", groupInBody, "voxscript", false},
        {"a group making props", propGroup, "voxbox", false}, {"a group making props", propGroup, "voxscript", true},
        {"the scene", editor.root, "light", false},    {"the scene", editor.root, "body", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.kind) + " on " + c.where);
        editor.select(c.parent, false, false);
        const int children = c.parent->children.count();
        const int steps = editor.undoHistory->count();
        DocEntity* made = editor.addNewEntity(c.kind);
        ASSERT_NE(made, nullptr);
        EXPECT_STREQ(editorTypeName(made->type).c_str(), c.kind);
        EXPECT_EQ(editor.current, made);
        EXPECT_EQ(editor.undoHistory->count(), steps + 1);
        ASSERT_EQ(c.parent->children.count(), children + 1);
        DocEntity* child = c.parent->children[children];
        if (c.inNewBody) {
            ASSERT_EQ(child->type, EditorBody);
            EXPECT_EQ(child->children.count(), 1);
            EXPECT_EQ(made->parent, child);
            EXPECT_EQ(lengthSquared(child->transform.position) + lengthSquared(made->transform.position), 0.0f);
            EXPECT_EQ(child->properties.get("dynamic").length(), 0);
            EXPECT_NE(child->id, made->id);
        } else {
            EXPECT_EQ(child, made);
        }
    }
    // The level file holds the body around the box; one undo takes both away.
    editor.select(editor.root, false, false);
    const int children = editor.root->children.count();
    editor.addNewEntity("voxbox");
    const std::string written = writeText(editor, editor.root, false);
    const size_t box = written.rfind("<voxbox");
    ASSERT_NE(box, std::string::npos);
    EXPECT_NE(written.rfind("<body", box), std::string::npos);
    EXPECT_NE(written.find("</body>", box), std::string::npos) << written;
    editor.undoHistory->undo();
    EXPECT_EQ(editor.root->children.count(), children);
}

// Moving voxels out of their body, or deleting the body keeping them, leaves nothing the game builds as
// nothing: an entity whose voxels would stand outside every body comes in a new static body of its own in
// its place, its world pose kept, in the edit's one undo step; what the game builds there stays as it is.
TEST_F(EditorEditsTest, movingVoxelsOutOfTheirBodyPutsThemInABodyOfTheirOwn)
{
    struct Case
    {
        const char* what;
        const char* outerKind;  // what the body stands in: "scene" for the scene itself
        const char* kind;       // what is taken out of the body
        bool deleteBody;        // Delete keeping children on the body, else Move out of parent
        bool inNewBody;
    };
    const Case cases[] = {
        {"a box moved out", "scene", "voxbox", false, true},
        {"a box kept when its body goes", "scene", "voxbox", true, true},
        {"a group of boxes moved out", "scene", "group", false, true},
        {"a script's voxels moved out", "scene", "voxscript", false, true},
        {"a box moved out into the body around", "body", "voxbox", false, false},
        {"a light moved out", "scene", "light", false, false},
        {"a light kept when its body goes", "scene", "light", true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        DocEntity* outer = std::string(c.outerKind) == "scene" ? editor.root : place(editor.root, c.outerKind, "0 1 0");
        DocEntity* body = place(outer, "body", "4 0 2", "0 90 0");
        DocEntity* taken = place(body, c.kind, "1 0 0", "0 0 30");
        if (std::string(c.kind) == "group")
            place(taken, "voxbox", "0 1 0");
        const TTransform world = taken->worldTransform();
        const uint32_t takenId = taken->id;
        editor.undoHistory->push();  // the level as built, the state the undo goes back to
        const int steps = editor.undoHistory->count();
        editor.select(c.deleteBody ? body : taken, false, false);
        if (c.deleteBody)
            editor.deleteKeepChildren();
        else
            editor.moveOutOfParent();
        editor.undoHistory->push();  // as the tree's menu does after either edit
        EXPECT_EQ(editor.undoHistory->count(), steps + 1);
        expectSamePose(taken->worldTransform(), world, c.what);
        EXPECT_EQ(taken->id, takenId);
        DocEntity* standing = c.inNewBody ? taken->parent : taken;
        ASSERT_NE(standing, nullptr);
        EXPECT_EQ(standing->parent, outer);
        if (c.inNewBody) {
            EXPECT_EQ(standing->type, EditorBody);
            EXPECT_NE(standing, body);
            EXPECT_EQ(standing->children.count(), 1);
            EXPECT_EQ(standing->properties.get("dynamic").length(), 0);
            EXPECT_NE(standing->id, taken->id);
            // The level file holds the body around what was taken out.
            const std::string written = writeText(editor, editor.root, false);
            const size_t at = written.rfind(std::string("<") + c.kind);
            ASSERT_NE(at, std::string::npos);
            EXPECT_NE(written.rfind("<body", at), std::string::npos) << written;
        }
        // One undo puts the document back as it was.
        editor.undoHistory->undo();
        ASSERT_EQ(editor.root->children.count(), 1);
        // The undo reads the document anew: its nodes are new ones.
        DocEntity* bodyAgain = editor.root->children[0];
        if (std::string(c.outerKind) != "scene") {
            ASSERT_EQ(bodyAgain->children.count(), 1);
            bodyAgain = bodyAgain->children[0];
        }
        EXPECT_EQ(bodyAgain->type, EditorBody);
        EXPECT_EQ(bodyAgain->children.count(), 1);
        editor.clearTree();
        editor.newDocument();
    }
}

// The Properties panel shows the values an element plays with: a new voxbox's size, material and colour
// are its kind's, a group's "prop=true" reaches the box inside it; none of them is written into the level.
// The same text entered again changes nothing; an emptied field gives the inherited value back.
TEST_F(EditorEditsTest, propertiesShowTheValuesAnElementPlaysWith)
{
    const auto row = [](DocEntity* e, const char* name) {
        for (int i = 0; i < e->properties.declarationCount(); i++) {
            if (e->properties.declarationName(i) == name)
                return i;
        }
        return -1;
    };
    DocEntity* propGroup = place(editor.root, "group", "3 0 0");
    propGroup->properties.set("prop0", "prop=true");
    struct Case
    {
        DocEntity* parent;
        const char* name;
        const char* shown;
    };
    const Case cases[] = {
        {editor.root, "size", "50 30 20"}, {editor.root, "material", "none"}, {editor.root, "color", "1 1 1"},
        {editor.root, "density", "1.0"},   {editor.root, "prop", "false"},     {propGroup, "prop", "true"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " shown " + c.shown);
        editor.select(c.parent, false, false);
        DocEntity* box = editor.addNewEntity("voxbox");
        ASSERT_NE(box, nullptr);
        const int i = row(box, c.name);
        ASSERT_GE(i, 0);
        EXPECT_STREQ(editor.propertyText[i], c.shown);
        EXPECT_EQ(box->properties.getOwn(c.name).length(), 0);
        EXPECT_EQ(writeText(editor, box, false).find(std::string(" ") + c.name + "="), std::string::npos);

        const int steps = editor.undoHistory->count();
        EXPECT_FALSE(editor.panels.applyPropertyText(i));  // left unchanged
        EXPECT_EQ(editor.undoHistory->count(), steps);
        EXPECT_EQ(box->properties.getOwn(c.name).length(), 0);
        std::strcpy(editor.propertyText[i], "9 9 9");
        EXPECT_TRUE(editor.panels.applyPropertyText(i));
        EXPECT_STREQ(box->properties.getOwn(c.name).c_str(), "9 9 9");
        editor.propertyText[i][0] = 0;  // emptied: the inherited value again
        EXPECT_TRUE(editor.panels.applyPropertyText(i));
        EXPECT_EQ(box->properties.getOwn(c.name).length(), 0);
        EXPECT_STREQ(editor.propertyText[i], c.shown);
        EXPECT_EQ(editor.undoHistory->count(), steps + 2);
    }
}

TEST_F(EditorEditsTest, treeLabels)
{
    editor.levelPath = "data/level/mylevel.xml";
    struct Case
    {
        const char* element;
        std::vector<std::pair<const char*, const char*>> values;
        const char* label;
    };
    const Case cases[] = {
        {"body", {}, "unnamed [body]"},
        {"vox", {{"file", "props/door.vox"}, {"object", "frame"}}, "door:frame [vox]"},
        {"voxscript", {{"file", "voxscript/tree.lua"}}, "tree [voxscript]"},
        {"instance", {{"file", "lamp.xml"}}, "lamp [instance]"},
        {"group", {{"name", "g"}, {"layer", "night"}}, "g [group] (night)"},
        {"light", {{"name", "sun"}}, "sun [light]"},
    };
    for (const Case& c : cases) {
        DocEntity* e = addNode(editor.root, c.element);
        for (const auto& [name, value] : c.values)
            e->properties.set(name, value);
        EXPECT_EQ(std::string(treeLabel(editor, e).c_str()), c.label);
    }
    EXPECT_EQ(std::string(treeLabel(editor, editor.root).c_str()), "mylevel [scene]");
}

TEST(EditorEditHelpers, closestPointsOnLines)
{
    struct Case
    {
        TVec3 p1, p2, p3, p4;
        float t, s, squared;
    };
    const Case cases[] = {
        {TVec3(0, 0, 0), TVec3(1, 0, 0), TVec3(0, 1, 0), TVec3(0, 1, 1), 0, 0, 1},        // skew
        {TVec3(-1, 0, 0), TVec3(1, 0, 0), TVec3(0, -1, 0), TVec3(0, 1, 0), 0.5f, 0.5f, 0}, // crossing
        {TVec3(0, 0, 0), TVec3(1, 0, 0), TVec3(0, 2, 0), TVec3(1, 2, 0), 0, 0, 4},        // parallel
        {TVec3(0, 0, 0), TVec3(1, 0, 0), TVec3(3, 2, 0), TVec3(3, 2, 0), 0, 0, 13},       // second line a point
    };
    for (const Case& c : cases) {
        float t = -1, s = -1;
        const float squared = closestPointsOnLines(c.p1, c.p2, c.p3, c.p4, &t, &s);
        EXPECT_NEAR(t, c.t, 1e-5f);
        EXPECT_NEAR(s, c.s, 1e-5f);
        EXPECT_NEAR(squared, c.squared, 1e-4f);
        EXPECT_TRUE(std::isfinite(squared));
    }
}

TEST_F(EditorEditsTest, snappingRoundsHalvesUp)
{
    const TVec3 rounded = roundToDecimetre(TVec3(0.25f, -0.25f, 1.0f));
    EXPECT_FLOAT_EQ(rounded.x, 0.3f);
    EXPECT_FLOAT_EQ(rounded.y, -0.2f);
    EXPECT_FLOAT_EQ(rounded.z, 1.0f);
    // The view snaps drags to whole voxels, a tenth of a metre.
    const TVec3 snapped = editor.snapToGrid(TVec3(0.25f, -0.25f, 0.74f));
    EXPECT_FLOAT_EQ(snapped.x, 0.3f);
    EXPECT_FLOAT_EQ(snapped.y, -0.2f);
    EXPECT_FLOAT_EQ(snapped.z, 0.7f);
}

// A shortcut fires on its keys alone: Ctrl and Shift exactly as written, and not while the panels type.
TEST_F(EditorEditsTest, menuShortcuts)
{
    ImGui::CreateContext();
    struct Case
    {
        bool ctrl, shift, capture;
        bool undo, redo;
    };
    const Case cases[] = {
        {true, false, false, true, false},
        {true, true, false, false, true},
        {false, false, false, false, false},
        {true, false, true, false, false},
    };
    for (const Case& c : cases) {
        Input frame;
        if (c.ctrl)
            frame.onKeyDown(KeyCode::Ctrl);
        if (c.shift)
            frame.onKeyDown(KeyCode::Shift);
        frame.onKeyDown('z');
        editor.view.update(frame);
        ImGui::GetIO().WantCaptureKeyboard = c.capture;
        EXPECT_EQ(editor.panels.menuShortcut(false, "Undo", "ctrl+z", true), c.undo);
        EXPECT_EQ(editor.panels.menuShortcut(false, "Redo", "ctrl+shift+Z", true), c.redo);
        EXPECT_FALSE(editor.panels.menuShortcut(false, "Undo", "ctrl+z", false));
    }
    ImGui::DestroyContext();
}

namespace {

// Dear ImGui without a window system, showing one window with the editor's file picker, whose popup the
// test opens itself; items are found by their labels and clicked with the mouse.
class PickerGui
{
public:
    PickerGui()
    {
        ImGui::CreateContext();
        ImGuiIO& io = ImGui::GetIO();
        io.IniFilename = nullptr;
        io.DisplaySize = ImVec2(800.0f, 600.0f);
        io.DeltaTime = 1.0f / 60.0f;
        unsigned char* pixels = nullptr;
        int width = 0, height = 0;
        io.Fonts->GetTexDataAsRGBA32(&pixels, &width, &height);
    }
    ~PickerGui() { ImGui::DestroyContext(); }
    PickerGui(const PickerGui&) = delete;
    PickerGui& operator=(const PickerGui&) = delete;

    // One frame; the picker's result.
    bool frame(Editor& editor, char* buffer, int size, bool open)
    {
        ImGui::NewFrame();
        ImGui::Begin("Files");
        if (open)
            ImGui::OpenPopup("model");
        const bool changed = editor.panels.filePicker("model", buffer, size, "vox", ".vox");
        popupId = ImGui::GetID("model");
        ImGui::End();
        ImGui::Render();
        return changed;
    }
    bool isOpen() const { return popupWindow() != nullptr; }
    ImGuiWindow* popupWindow() const
    {
        char name[32];
        ImFormatString(name, sizeof name, "##Popup_%08x", popupId);
        ImGuiWindow* window = ImGui::FindWindowByName(name);
        return window && window->Active ? window : nullptr;
    }
    // Moves the mouse down the popup until the item of that label is under it, then clicks it; the
    // picker's result of the click.
    bool click(Editor& editor, char* buffer, int size, const char* label)
    {
        ImGuiWindow* popup = popupWindow();
        if (!popup)
            return false;
        const ImGuiID id = ImHashStr(label, 0, popup->ID);
        ImGuiIO& io = ImGui::GetIO();
        bool found = false;
        for (float y = popup->Pos.y; y < popup->Pos.y + popup->Size.y && !found; y += 2.0f) {
            io.MousePos = ImVec2(popup->Pos.x + 12.0f, y);
            frame(editor, buffer, size, false);
            found = ImGui::GetCurrentContext()->HoveredId == id;
        }
        if (!found)
            return false;
        io.MouseDown[0] = true;
        bool changed = frame(editor, buffer, size, false);
        io.MouseDown[0] = false;
        changed = frame(editor, buffer, size, false) || changed;
        return changed;
    }

    ImGuiID popupId = 0;
};

} // namespace

// The picker lists ".vox" files and folders below the data folder's "vox": a folder keeps it open, a file
// fills the buffer with its path below "vox"; a path longer than the buffer is refused, the buffer kept.
TEST_F(EditorEditsTest, filePicker)
{
    TempFolder folder;
    ScopedWorkingDirectory cwd(folder.path());
    folder.writeFile("data/vox/a.vox", "");
    folder.writeFile("data/vox/sub/b.vox", "");
    folder.writeFile("data/vox/readme.txt", "");
    editor.levelId = "";

    PickerGui gui;
    char buffer[Editor::propertyBufferSize] = {};
    gui.frame(editor, buffer, int(sizeof buffer), true);
    gui.frame(editor, buffer, int(sizeof buffer), false);
    ASSERT_TRUE(gui.isOpen());
    EXPECT_FALSE(gui.click(editor, buffer, int(sizeof buffer), "readme.txt"));
    EXPECT_TRUE(gui.click(editor, buffer, int(sizeof buffer), "sub"));
    EXPECT_STREQ(buffer, "sub");
    gui.frame(editor, buffer, int(sizeof buffer), false);
    EXPECT_TRUE(gui.isOpen());

    // Into a buffer with no room for "sub/b.vox": refused.
    char small[8] = "sub";
    const std::string printed = printedBy([&] { EXPECT_FALSE(gui.click(editor, small, int(sizeof small), "b.vox")); });
    EXPECT_STREQ(small, "sub");
    EXPECT_NE(printed.find("Refused"), std::string::npos) << printed;

    gui.frame(editor, buffer, int(sizeof buffer), true);
    gui.frame(editor, buffer, int(sizeof buffer), false);
    EXPECT_TRUE(gui.click(editor, buffer, int(sizeof buffer), "b.vox"));
    EXPECT_STREQ(buffer, "sub/b.vox");
    gui.frame(editor, buffer, int(sizeof buffer), false);
    EXPECT_FALSE(gui.isOpen());
}
