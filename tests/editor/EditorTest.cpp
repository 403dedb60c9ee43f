/*
 * Exercises the editor's document tree (deletion, collecting by kind, reset, templates, group
 * overrides, property buffers, selection queries) and the conversion of position text between
 * metres and voxels. The tree tests build small documents through the fixture's addNode, passing a
 * null parent for the scene, then call the shared editor and compare node pointers or property
 * text. Selection, current node and scroll target hold plain pointers into the tree, so much of
 * the checking is that they follow changes to it. Expected child lists are ordered, so a
 * reordering fails as well as a missing node.
 */
#include "document/EntityKinds.h"
#include "document/Template.h"
#include "editor/Editor.h"

#include "DocumentSupport.h"
#include "support/ScopedWorkingDirectory.h"
#include "support/TempFolder.h"

#include <cstring>
#include <string>
#include <vector>

namespace {

// Copies the child pointers into a vector so that one EXPECT_EQ checks both membership and order.
std::vector<DocEntity*> childrenOf(const DocEntity* e)
{
    return std::vector<DocEntity*>(e->children.begin(), e->children.end());
}

} // namespace

using EditorTreeTest = DocumentTest;

TEST_F(EditorTreeTest, deleteRemovesTheSubtreeAndEveryPointerToIt)
{
    DocEntity* scene = addNode(nullptr, "scene");
    DocEntity* a = addNode(scene, "group");
    DocEntity* a1 = addNode(a, "body");
    DocEntity* a2 = addNode(a1, "vox");
    DocEntity* b = addNode(scene, "light");
    DocEntity* c = addNode(scene, "location");
    // The survivor b sits between two nodes of the doomed subtree, so a removal loop that skips an
    // entry after erasing one would be caught. The current node is two levels below the deleted
    // one, while scrollTo is the deleted node itself.
    editor.selection.append(a2);
    editor.selection.append(b);
    editor.selection.append(a1);
    editor.current = a2;
    editor.scrollTo = a;

    editor.deleteEntity(a);
    EXPECT_EQ(childrenOf(scene), (std::vector<DocEntity*>{b, c}));
    EXPECT_EQ(editor.current, nullptr);
    ASSERT_EQ(editor.selection.count(), 1);
    EXPECT_EQ(editor.selection[0], b);
    EXPECT_EQ(editor.scrollTo, nullptr);

    // A null entity must be accepted quietly. Deleting the scene afterwards has to clear the root
    // as well.
    editor.deleteEntity(nullptr);
    editor.deleteEntity(scene);
    EXPECT_EQ(editor.root, nullptr);
}

// A wide tree and a deep one: each node is deleted without rescanning its siblings (200,000 siblings
// took minutes when each deletion unlinked itself) and without a call per level of depth.
TEST_F(EditorTreeTest, wideAndDeepTreesAreDeletedInOnePass)
{
    DocEntity* scene = addNode(nullptr, "scene");
    DocEntity* wide = addNode(scene, "group");
    DocEntity* deep = addNode(scene, "group");
    DocEntity* last = addNode(scene, "location");
    for (int i = 0; i < 200000; i++)
        addNode(wide, "location");
    DocEntity* below = deep;
    // Each pass hangs the new group under the previous one, giving a chain 100,000 levels deep; a
    // recursive delete would need as many stack frames.
    for (int i = 0; i < 100000; i++)
        below = addNode(below, "group");
    // Selecting the deepest node means the clean-up of pointers has to reach the very bottom of
    // the chain.
    editor.selection.append(below);
    editor.current = below;

    editor.deleteEntity(wide);
    EXPECT_EQ(childrenOf(scene), (std::vector<DocEntity*>{deep, last}));
    editor.deleteEntity(deep);
    EXPECT_EQ(childrenOf(scene), (std::vector<DocEntity*>{last}));
    EXPECT_TRUE(editor.selection.empty());
    EXPECT_EQ(editor.current, nullptr);
}

// The last argument chooses between direct children and the whole subtree. With false, vox2 and
// vox3 are left out because they lie under the group; with true they come between vox1 and vox4,
// since a subtree is finished before the next sibling.
TEST_F(EditorTreeTest, collectByTypeIsPreOrderBelowTheNode)
{
    DocEntity* scene = addNode(nullptr, "scene");
    DocEntity* vox1 = addNode(scene, "vox");
    DocEntity* group = addNode(scene, "group");
    DocEntity* vox2 = addNode(group, "vox");
    DocEntity* body = addNode(group, "body");
    DocEntity* vox3 = addNode(body, "vox");
    DocEntity* vox4 = addNode(scene, "vox");

    TArray<DocEntity*> found;
    scene->collectByType(EditorVox, found, false);
    EXPECT_EQ(std::vector<DocEntity*>(found.begin(), found.end()), (std::vector<DocEntity*>{vox1, vox4}));
    found.clear();
    scene->collectByType(EditorVox, found, true);
    EXPECT_EQ(std::vector<DocEntity*>(found.begin(), found.end()),
              (std::vector<DocEntity*>{vox1, vox2, vox3, vox4}));
    found.clear();
    // The group is itself of the kind sought, yet the result is empty: the search starts below the
    // node it is called on.
    group->collectByType(EditorGroup, found, true);
    EXPECT_TRUE(found.empty());
}

TEST_F(EditorTreeTest, resetForgetsTheDocumentTheSelectionAndTheLayers)
{
    DocEntity* scene = addNode(nullptr, "scene");
    addNode(scene, "body");
    editor.current = scene;
    editor.selection.append(scene);
    bool existed = false;
    editor.layers.insert({"night", true}, existed);

    editor.reset();
    EXPECT_EQ(editor.root, nullptr);
    EXPECT_EQ(editor.current, nullptr);
    EXPECT_TRUE(editor.selection.empty());
    EXPECT_EQ(editor.layers.count(), 0);
}

// Schemas are shared by every editor and templates belong to the editor that read them: a second
// editor's end, or its reading of templates, leaves the first one's document whole.
TEST_F(EditorTreeTest, anotherEditorLeavesTheSchemasAndTemplatesOfThisOne)
{
    TempFolder folder;
    // Declared after folder, whose path it uses, and therefore destroyed before it; keep this
    // order.
    ScopedWorkingDirectory inFolder{folder.path()};
    // Both editors use the same template name and key on purpose: if the storage were shared, vox
    // would read "other's" below.
    Template::setValue(editor.templates, "crate", "desc", "from template");
    DocEntity* vox = addNode(editor.root, "vox");
    ASSERT_TRUE(vox->properties.setTemplate(editor.templates, "crate"));
    {
        // The inner scope ends the second editor's life before the checks, so anything it wrongly
        // freed would already be gone.
        Editor other;
        Template::setValue(other.templates, "crate", "desc", "other's");
        other.loadTemplates();
        EXPECT_EQ(other.templates, nullptr);
    }
    // Neither the node nor its template sets "scale", so this value has to come from the shared
    // schema, which must have outlived the other editor.
    EXPECT_EQ(vox->properties.get("scale"), "1");
    EXPECT_EQ(vox->properties.get("desc"), "from template");
    DocEntity* later = createEditorEntity("vox");
    EXPECT_EQ(later->properties.schema, vox->properties.schema);
    editor.deleteEntity(later);
}

// Groups impose "name=value" from "prop0".."prop3" on the nodes below them, not on themselves.
TEST_F(EditorTreeTest, groupOverridesReachDescendantsOnly)
{
    struct Case
    {
        const char* name;
        const char* outer[4];
        const char* inner[4];
        const char* own;
        const char* expected;
    };
    // Nearness is decided before the prop number: with "dynamic=true" in the outer prop0 and
    // "dynamic=false" in the inner prop2, the body gets "false". Within one group the lower number
    // wins, so prop1 "false" beats prop2 "true". An empty own value counts as none and lets the
    // override through.
    const Case cases[] = {
        {"override without own value", {"dynamic=true"}, {}, "", "true"},
        {"own value beats override", {"dynamic=true"}, {}, "false", "false"},
        {"nearest group wins", {"dynamic=true"}, {"", "", "dynamic=false"}, "", "false"},
        {"lowest prop wins", {"", "dynamic=false", "dynamic=true"}, {}, "", "false"},
        {"no equals sign is ignored", {"", "dynamic", "dynamic=true"}, {}, "", "true"},
        {"key compares exactly", {"Dynamic=true", "dynamic =true"}, {}, "", ""},
        {"first equals sign splits", {"dynamic=a=b"}, {}, "", "a=b"},
        {"empty value gives no override", {"dynamic="}, {}, "", ""},
        {"an assignment of another name leaves none", {"desc=x"}, {}, "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        editor.reset();
        DocEntity* scene = addNode(nullptr, "scene");
        DocEntity* outer = addNode(scene, "group");
        DocEntity* inner = addNode(outer, "group");
        DocEntity* body = addNode(inner, "body");
        // A stale override must go when the groups no longer impose one.
        body->properties.setOverride("dynamic", "stale");
        // Entries left out of a case are null pointers and are written as empty text, so all four
        // props of both groups are set in every case.
        for (int i = 0; i < 4; i++) {
            const char* prop[] = {"prop0", "prop1", "prop2", "prop3"};
            outer->properties.set(prop[i], c.outer[i] ? c.outer[i] : "");
            inner->properties.set(prop[i], c.inner[i] ? c.inner[i] : "");
        }
        body->properties.set("dynamic", c.own);
        editor.applyGroupOverrides(scene);
        EXPECT_STREQ(body->properties.get("dynamic").c_str(), c.expected);
    }

    // A group's own props leave the group itself alone.
    editor.reset();
    DocEntity* scene = addNode(nullptr, "scene");
    DocEntity* group = addNode(scene, "group");
    group->properties.set("prop0", "layer=night");
    // This prop tries to override the group's own prop0, which must still read "layer=night"
    // afterwards.
    group->properties.set("prop1", "prop0=x");
    editor.applyGroupOverrides(scene);
    EXPECT_STREQ(group->properties.get("layer").c_str(), "");
    EXPECT_STREQ(group->properties.get("prop0").c_str(), "layer=night");
    EXPECT_STREQ(editor.groupOverride(nullptr, "layer").c_str(), "");
}

TEST_F(EditorTreeTest, propertyBuffersHoldTheValuesPlayedWithCutToFit)
{
    DocEntity* scene = addNode(nullptr, "scene");
    DocEntity* group = addNode(scene, "group");
    DocEntity* vox = addNode(group, "vox");
    const std::string longName(300, 'n');
    vox->properties.set("name", longName.c_str());
    vox->properties.set("pos", "1.25 0 -0.3");
    editor.current = vox;

    editor.fillPropertyBuffers();
    // Filling the buffers opens the ancestors of the current node, but not the node itself.
    EXPECT_TRUE(scene->open);
    EXPECT_TRUE(group->open);
    EXPECT_FALSE(vox->open);
    EXPECT_EQ(std::string(editor.propertyText[1]), longName.substr(0, Editor::propertyBufferSize - 1));
    EXPECT_STREQ(editor.propertyText[3], "12.5 0 -3");
    EXPECT_STREQ(editor.propertyText[4], "0 0 0"); // "rot": the kind's value when it has none of its own
    EXPECT_STREQ(editor.propertyText[7], "1.0");   // "density"

    editor.positionsInVoxels = false;
    editor.fillPropertyBuffers();
    EXPECT_STREQ(editor.propertyText[3], "1.25 0 -0.3");

    // A script reporting more parameters than there are buffers fills the 32 it can.
    auto* script = static_cast<DocVoxScript*>(addNode(scene, "voxscript"));
    // Parameter i lands in propertyText[32 + i]: p1 in 33 and p31 in 63, the last one checked. p32
    // to p39 have no buffer and must not be written past the end.
    for (int i = 0; i < 40; i++) {
        TStringTriple& parameter = script->parameters.add();
        parameter.name = TString("p") + i;
    }
    bool existed = false;
    script->parameterValues.insert({"p1", "7"}, existed);
    script->parameterValues.insert({"p31", TString(std::string(400, 'v').c_str())}, existed);
    // Filling the buffers with 'x' first proves that the call writes even the empty text of p0 and
    // ends the cut text of p31 with a terminator.
    std::memset(editor.propertyText, 'x', sizeof editor.propertyText);
    editor.current = script;
    editor.fillPropertyBuffers();
    EXPECT_STREQ(editor.propertyText[32], "");
    EXPECT_STREQ(editor.propertyText[33], "7");
    EXPECT_EQ(std::strlen(editor.propertyText[63]), size_t(Editor::propertyBufferSize - 1));
}

TEST(EditorText, metresAndVoxels)
{
    struct Case
    {
        const char* text;
        const char* voxels;
    };
    // Each number is multiplied by ten and rounded to one decimal: 0.004 becomes 0.04 and is
    // written "0", while -0.006 becomes -0.06 and is written "-0.1". Runs of white space shrink to
    // single spaces, and a word that is no number counts as zero.
    const Case cases[] = {
        {"1.25 0 -0.3", "12.5 0 -3"},
        {"", ""},
        {"  0.05\t2\n", "0.5 20"},
        {"0.004 -0.006", "0 -0.1"},
        {"abc", "0"},
        {"inf", "inf"},
    };
    for (const Case& c : cases)
        EXPECT_STREQ(Editor::metresToVoxelText(c.text).c_str(), c.voxels) << c.text;

    // Whole numbers beyond the int range are still written whole, never wrapped.
    const TString huge = Editor::metresToVoxelText("3e9 -3e9");
    EXPECT_EQ(huge.tokenCount(), 2);
    EXPECT_GT(huge.token(0).toFloat(), 2.9e10f);
    EXPECT_LT(huge.token(1).toFloat(), -2.9e10f);

    // The way back divides by ten and keeps the second decimal, so 0.4 gives 0.04.
    EXPECT_STREQ(voxelTextToMetres("125 -3 0.4").c_str(), "12.5 -0.3 0.04");

    // A long text is converted in one pass (a "pos" of 100,000 numbers took minutes when each number
    // was looked up by index).
    std::string many;
    for (int i = 0; i < 100000; i++)
        many += "0.1 ";
    const TString voxels = Editor::metresToVoxelText(many.c_str());
    // 100,000 one-digit numbers and 99,999 spaces between them: the trailing space of the input is
    // dropped.
    EXPECT_EQ(voxels.length(), 100000 * 2 - 1);
    EXPECT_EQ(voxels.token(99999), "1");
}

TEST_F(EditorTreeTest, selectionPredicates)
{
    DocEntity* scene = addNode(nullptr, "scene");
    DocEntity* instance = addNode(scene, "instance");
    DocEntity* body = addNode(instance, "body");
    DocEntity* light = addNode(scene, "light");

    // A null node passes even with nothing selected. The body passes once the instance around it
    // is selected.
    EXPECT_TRUE(editor.instancesSelected(nullptr));
    EXPECT_FALSE(editor.instancesSelected(body));
    EXPECT_FALSE(editor.sharesParentWithSelection(light));
    editor.selection.append(instance);
    EXPECT_TRUE(editor.isSelectedOrInSelection(body));
    EXPECT_FALSE(editor.isSelectedOrInSelection(light));
    EXPECT_TRUE(editor.instancesSelected(body));
    EXPECT_TRUE(editor.sharesParentWithSelection(light));
    // The body lies inside the selected instance, but its parent is that instance and not the
    // scene, so it is no sibling of the selection.
    EXPECT_FALSE(editor.sharesParentWithSelection(body));

    editor.current = body;
    EXPECT_TRUE(editor.isCurrentWithin(instance));
    EXPECT_TRUE(editor.isCurrentWithin(body));
    EXPECT_FALSE(editor.isCurrentWithin(light));
}
