/*
 * Checks how the editor fills entities from templates, expands prefab instances, saves prefabs,
 * and copies, pastes and duplicates entities. Tests write small XML files into a temporary folder,
 * load a level that refers to them, and then compare the entity tree, the printed messages, the
 * undo count or the written text. The fixture's editor carries the state between steps, so prefab
 * and template files must be written before the load that reads them. After a successful load the
 * tests take their entity pointers again from editor.root. The last two tests check that oversized
 * or overly deep documents are refused without disturbing what is open.
 */
#include "core/data/TUndoHistory.h"
#include "core/math/TQuat.h"
#include "document/EntityKinds.h"
#include "document/PropertyRef.h"
#include "document/Template.h"
#include "editor/Editor.h"

#include "DocumentSupport.h"
#include "support/LevelXmlSupport.h"
#include "support/CapturedOutput.h"
#include "support/ScopedEnvironment.h"
#include "support/ScopedWorkingDirectory.h"
#include "support/TempFolder.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

namespace {

// Compares positions axis by axis and rotations by their quaternion dot product. The label in what
// is printed with a failure, which tells apart several calls within one test.
void expectSamePose(const TTransform& a, const TTransform& b, const char* what)
{
    EXPECT_NEAR(a.position.x, b.position.x, 1e-4f) << what;
    EXPECT_NEAR(a.position.y, b.position.y, 1e-4f) << what;
    EXPECT_NEAR(a.position.z, b.position.z, 1e-4f) << what;
    // The same rotation up to sign, within the 0.1 degree of the text.
    const float dot = a.rotation.x * b.rotation.x + a.rotation.y * b.rotation.y + a.rotation.z * b.rotation.z +
                      a.rotation.w * b.rotation.w;
    // For unit quaternions the dot is the cosine of half the angle between the two rotations, so a
    // limit of cos(0.2°) accepts poses up to 0.4° apart. The absolute value is needed because q
    // and -q are the same rotation.
    EXPECT_GT(std::fabs(dot), std::cos(0.2f * 3.1415927f / 180.0f)) << what;
}

} // namespace

// Runs each test inside its own folder, so relative paths such as data/prefab resolve there and
// not in the directory the tests were started from.
class PrefabsTest : public DocumentTest
{
protected:
    // Must stay the first of the three: the two members below are initialised from its path, and
    // reverse destruction ends them before the folder goes.
    TempFolder folder;
    ScopedWorkingDirectory inFolder{folder.path()};
    ScopedEnvironment home{"HOME", folder.path().c_str()};

    // Meant for levels that should load: a refused one fails the expectation but still returns
    // editor.root. Tests that expect a refusal call loadLevel themselves.
    DocEntity* load(const std::string& text)
    {
        // The path is the same for each call, so a second load in a test overwrites the first
        // level's text.
        folder.writeFile("data/level/test.xml", text);
        EXPECT_TRUE(editor.loadLevel("data/level/test.xml", false));
        return editor.root;
    }
};

TEST_F(PrefabsTest, templatesMergeByNameAndFillWhatANodeLacks)
{
    // Both templates named t feed one result. A later value wins over an earlier one, so name goes
    // from first to second, while desc survives because nothing after it sets it, and tags is
    // added by the second template element.
    folder.writeFile("data/templates.xml", "<templates>"
                                           "<template name=\"t\"><properties name=\"first\" desc=\"d\"/>"
                                           "<other name=\"skipped\"/><properties name=\"second\"/></template>"
                                           "<note/>"
                                           "<template name=\"t\"><properties tags=\"later\"/></template>"
                                           "</templates>");
    std::string printed = printedBy([&] {
        load("<scene version=\"3\"><body template=\"t\"/><body template=\"t\" name=\"own\"/>"
             "<body template=\"nobody\"/></scene>");
    });
    // The unknown template of the third body is covered here too: it is passed over without a
    // message and leaves templateNode null.
    EXPECT_EQ(printed, "");
    DocEntity* plain = editor.root->children[0];
    EXPECT_EQ(plain->properties.get("name"), "second");
    EXPECT_EQ(plain->properties.get("desc"), "d");
    EXPECT_EQ(plain->properties.get("tags"), "later");
    EXPECT_EQ(editor.root->children[1]->properties.get("name"), "own");
    EXPECT_EQ(editor.root->children[2]->properties.templateNode, nullptr);

    const std::string written = writeText(editor, editor.root, false);
    // Values that came from the template are not written back. Otherwise a save would freeze them
    // into the node, and later edits to the template would no longer reach it.
    EXPECT_TRUE(contains(written, "<body id_=\"" + std::to_string(plain->id) + "\" template=\"t\"/>")) << written;
    EXPECT_FALSE(contains(written, "second"));
}

// The same kinds of content are read from different root elements and versions, which decide
// whether script is renamed, rot is rewritten and the rope gets its point children.
TEST_F(PrefabsTest, eachPrefabRootFormReadsItsContentAtItsVersion)
{
    struct Case
    {
        const char* file;
        const char* text;
        std::vector<std::string> content;
        const char* bodyRot;
        int ropeChildren;
    };
    // The scene without a version gets all three conversions. The bare group still renames script
    // but keeps rot and leaves the rope without children. In prefab.xml version 0 keeps script as
    // it is, and the light beside the group is not read. In old.xml the version stands on the
    // group, and the rope gets two children.
    const Case cases[] = {
        {"scene.xml",
         "<scene><body rot=\"90 0 0\"/><script/><rope pos1=\"0 1 0\"/>"
         "<layers><layer name=\"fromPrefab\" visible=\"true\"/></layers></scene>",
         {"body", "voxscript", "rope"}, "90.0 0.0 0.0", 2},
        {"group.xml", "<group><body rot=\"90 0 0\"/><script/><rope pos1=\"0 1 0\"/></group>",
         {"body", "voxscript", "rope"}, "90 0 0", 0},
        {"prefab.xml",
         "<prefab version=\"0\"><group><body rot=\"90 0 0\"/><script/><rope pos1=\"0 1 0\"/></group>"
         "<light/></prefab>",
         {"body", "script", "rope"}, "90 0 0", 0},
        {"old.xml", "<prefab><group version=\"1\"><body rot=\"90 0 0\"/><rope/></group></prefab>",
         {"body", "rope"}, "90 0 0", 2},
    };
    for (const Case& c : cases) {
        folder.writeFile(std::string("data/prefab/") + c.file, c.text);
        load(std::string("<scene version=\"3\"><instance file=\"") + c.file + "\"/></scene>");
        DocEntity* instance = editor.root->children[0];
        // Asserted, not just expected, because the next lines index into the children.
        ASSERT_EQ(elementNames(instance), c.content) << c.file;
        EXPECT_EQ(instance->children[0]->properties.getOwn("rot"), c.bodyRot) << c.file;
        // The rope is the last name in each content list, so the last index finds it.
        EXPECT_EQ(instance->children[c.content.size() - 1]->children.count(), c.ropeChildren) << c.file;
        // Layers declared inside a prefab must not leak into the level's own layers.
        EXPECT_EQ(editor.layers.find("fromPrefab"), nullptr) << c.file;
        EXPECT_FALSE(editor.loadingPrefab);
    }
}

// A missing file is reported but does not fail the load, while an instance with no file attribute
// stays empty without a message.
TEST_F(PrefabsTest, missingAndEmptyPrefabsLeaveTheInstanceEmpty)
{
    std::string printed = printedBy([&] { load("<scene version=\"3\"><instance file=\"x.xml\"/></scene>"); });
    EXPECT_EQ(printed, "Coult not find prefab: data/prefab/x.xml\n");
    EXPECT_TRUE(editor.root->children[0]->children.empty());
    printed = printedBy([&] { load("<scene version=\"3\"><instance/></scene>"); });
    EXPECT_EQ(printed, "");
    EXPECT_TRUE(editor.root->children[0]->children.empty());
}

// The direct case a → a and the indirect one b → c → b are both cut where a file turns up again
// inside itself. That inner instance stays in the tree without children, and the message names the
// repeated file.
TEST_F(PrefabsTest, aPrefabThatIncludesItselfLoadsOnce)
{
    folder.writeFile("data/prefab/a.xml", "<prefab><group><body/><instance file=\"a.xml\"/></group></prefab>");
    folder.writeFile("data/prefab/b.xml", "<prefab><group><instance file=\"c.xml\"/></group></prefab>");
    folder.writeFile("data/prefab/c.xml", "<prefab><group><instance file=\"b.xml\"/></group></prefab>");
    const std::string printed = printedBy(
        [&] { load("<scene version=\"3\"><instance file=\"a.xml\"/><instance file=\"b.xml\"/></scene>"); });
    EXPECT_EQ(printed, "Prefab includes itself: data/prefab/a.xml\nPrefab includes itself: data/prefab/b.xml\n");
    DocEntity* a = editor.root->children[0];
    ASSERT_EQ(elementNames(a), (std::vector<std::string>{"body", "instance"}));
    EXPECT_TRUE(a->children[1]->children.empty());
    DocEntity* b = editor.root->children[1];
    ASSERT_EQ(elementNames(b), (std::vector<std::string>{"instance"}));
    ASSERT_EQ(elementNames(b->children[0]), (std::vector<std::string>{"instance"}));
    EXPECT_TRUE(b->children[0]->children[0]->children.empty());
}

// The last argument of writeText picks the form: false writes the instance alone, true writes the
// prefab's content as well.
TEST_F(PrefabsTest, onlyTheResolvedWriteCarriesPrefabContent)
{
    folder.writeFile("data/prefab/p.xml", "<prefab><group><body desc=\"inside\"/></group></prefab>");
    load("<scene version=\"3\"><instance file=\"p.xml\"/></scene>");
    EXPECT_FALSE(contains(writeText(editor, editor.root, false), "inside"));
    EXPECT_TRUE(contains(writeText(editor, editor.root, true), "desc=\"inside\""));
}

// The second g.xml instance is loaded before that file exists, so it starts out empty and shows
// whether saving also refreshes other instances of the same prefab.
TEST_F(PrefabsTest, savingAPrefabReplacesTheEntityByAnInstance)
{
    folder.makeFolder("data/prefab");
    load("<scene version=\"3\"><light/><group pos=\"1 2 3\" rot=\"0 90 0\"><body desc=\"part\"/></group>"
         "<instance file=\"g.xml\"/></scene>");
    DocEntity* group = editor.root->children[1];
    // Copied by value because savePrefab replaces the group, so the pointer is not used after that
    // call.
    const TTransform pose = group->transform;
    const int undoCount = editor.undoHistory->count();

    ASSERT_TRUE(editor.savePrefab(group, "g.xml"));
    const std::string file = folder.readFile("data/prefab/g.xml");
    // Searching backwards from position 0 can match only at the start, which makes this a
    // starts-with test.
    EXPECT_EQ(file.rfind("<prefab version=\"3\">\n\t<group ", 0), 0u) << file;
    // The new instance takes the group's place at index 1, so the order of the siblings is kept.
    ASSERT_EQ(elementNames(editor.root), (std::vector<std::string>{"light", "instance", "instance"}));
    DocEntity* instance = editor.root->children[1];
    EXPECT_EQ(instance->properties.get("file"), "g.xml");
    expectSamePose(instance->transform, pose, "saved");
    // The pose is held twice, as a transform and as property text. Checking the text as well
    // catches a save that updates only one of them.
    const TTransform fromText(PropertyRef{&instance->properties, "pos"}.toVec3(),
                              PropertyRef{&instance->properties, "rot"}.toQuat());
    expectSamePose(fromText, pose, "text");
    for (DocEntity* e : {editor.root->children[1], editor.root->children[2]})
        EXPECT_EQ(elementNames(e), (std::vector<std::string>{"body"}));
    EXPECT_EQ(editor.current, instance);
    // Saving a prefab adds no undo step.
    EXPECT_EQ(editor.undoHistory->count(), undoCount);
}

TEST_F(PrefabsTest, savingAPrefabRefusesTheRootAndNamesOutsideTheFolder)
{
    folder.makeFolder("data/prefab");
    load("<scene version=\"3\"><group><body/></group></scene>");
    const std::string before = writeText(editor, editor.root, false);
    EXPECT_FALSE(editor.savePrefab(editor.root, "root.xml"));
    std::string printed;
    // The third name begins inside the folder but resolves to ../escape.xml, so a check of only
    // the first path component would let it through.
    for (const char* name : {"../escape.xml", "/tmp/escape.xml", "sub/../../escape.xml"}) {
        printed = printedBy([&] { EXPECT_FALSE(editor.savePrefab(editor.root->children[0], name)); });
        EXPECT_EQ(printed, std::string("Could not save to prefab: ") + name + "\n");
    }
    // Comparing the written text shows that a refused save leaves the entity in place and does not
    // turn it into an instance.
    EXPECT_EQ(writeText(editor, editor.root, false), before);
    EXPECT_FALSE(std::filesystem::exists(folder / "data/escape.xml"));
    EXPECT_FALSE(std::filesystem::exists(folder / "data/prefab/root.xml"));
}

TEST_F(PrefabsTest, pastingGivesFreshIdsAndSelectsThePastedEntities)
{
    load("<scene version=\"3\"><group id_=\"1\"><body id_=\"2\"><vox id_=\"3\"/></body><light id_=\"4\"/></group>"
         "<group id_=\"5\"/></scene>");
    DocEntity* source = editor.root->children[0];
    editor.select(source->children[0], false, true);
    editor.select(source->children[1], false, true);
    editor.copySelection();

    DocEntity* target = editor.root->children[1];
    // Starts with the ids in the level and grows with each pasted one, so the second paste must
    // differ from the first as well as from the source.
    std::vector<uint32_t> seen = {1, 2, 3, 4, 5};
    for (int paste = 1; paste <= 2; paste++) {
        // A paste leaves the pasted entities selected, so the target has to be selected again or
        // the next paste would not go under it.
        editor.select(target, false, false);
        const int undoCount = editor.undoHistory->count();
        editor.pasteClipboard(false);
        // One paste is one undo step, however many entities it brings in.
        EXPECT_EQ(editor.undoHistory->count(), undoCount + 1);
        ASSERT_EQ(target->children.count(), 2 * paste);
        // Pastes append in pairs: the first lands at indexes 0 and 1, the second at 2 and 3.
        DocEntity* body = target->children[2 * paste - 2];
        DocEntity* light = target->children[2 * paste - 1];
        EXPECT_EQ(elementNames(body), (std::vector<std::string>{"vox"}));
        ASSERT_EQ(editor.selection.count(), 2);
        EXPECT_EQ(editor.selection[0], body);
        EXPECT_EQ(editor.selection[1], light);
        for (uint32_t id : {body->id, body->children[0]->id, light->id}) {
            EXPECT_EQ(std::count(seen.begin(), seen.end(), id), 0) << id;
            seen.push_back(id);
        }
    }
    // The source is still in place.
    EXPECT_EQ(elementNames(source), (std::vector<std::string>{"body", "light"}));
}

// The body's local (0, 1, 2) is turned by its group to (2, 1, 0) and moved to world (3, 1, 0).
// Under the target at (0, 0, 5), keeping the world pose therefore needs local (3, 1, -5), while
// keeping the local pose puts it at world (0, 1, 7).
TEST_F(PrefabsTest, pasteKeepsTheWorldPoseOrTheLocalOne)
{
    load("<scene version=\"3\"><group pos=\"1 0 0\" rot=\"0 90 0\"><body pos=\"0 1 2\" rot=\"10 0 0\"/></group>"
         "<group pos=\"0 0 5\"/></scene>");
    DocEntity* body = editor.root->children[0]->children[0];
    const TTransform world = body->worldTransform();
    const TTransform local = body->transform;
    editor.select(body, false, false);
    editor.copySelection();

    DocEntity* target = editor.root->children[1];
    for (bool keepPlacement : {true, false}) {
        editor.select(target, false, false);
        editor.pasteClipboard(keepPlacement);
        DocEntity* pasted = target->children[target->children.count() - 1];
        if (keepPlacement) {
            expectSamePose(pasted->worldTransform(), world, "kept world pose");
            // The text says the same.
            TTransform fromText(PropertyRef{&pasted->properties, "pos"}.toVec3(),
                                PropertyRef{&pasted->properties, "rot"}.toQuat());
            expectSamePose(fromText, pasted->transform, "text");
        } else {
            expectSamePose(pasted->transform, local, "kept local pose");
        }
    }
}

// Nothing has been copied here, so the paste must add no undo step, keep the current entity and
// create no children.
TEST_F(PrefabsTest, pasteWithoutAClipboardChangesNothing)
{
    load("<scene version=\"3\"><group/></scene>");
    editor.select(editor.root->children[0], false, false);
    const int undoCount = editor.undoHistory->count();
    editor.pasteClipboard(true);
    EXPECT_EQ(editor.undoHistory->count(), undoCount);
    EXPECT_EQ(editor.current, editor.root->children[0]);
    EXPECT_TRUE(editor.root->children[0]->children.empty());
}

TEST_F(PrefabsTest, duplicatesFollowTheirSourceOrGoLast)
{
    load("<scene version=\"3\" id_=\"1\"><body id_=\"2\" pos=\"1 2 3\"><vox id_=\"3\"/></body><light id_=\"4\"/>"
         "<location id_=\"5\"/></scene>");
    DocEntity* body = editor.root->children[0];
    editor.select(body, false, false);
    int undoCount = editor.undoHistory->count();
    editor.duplicateSelection();
    EXPECT_EQ(editor.undoHistory->count(), undoCount + 1);
    // The copy of a single entity goes directly behind its source, not to the end.
    ASSERT_EQ(elementNames(editor.root), (std::vector<std::string>{"body", "body", "light", "location"}));
    DocEntity* copy = editor.root->children[1];
    EXPECT_NE(copy->id, 2u);
    EXPECT_NE(copy->children[0]->id, 3u);
    EXPECT_EQ(copy->properties.get("pos"), "1 2 3");
    expectSamePose(copy->transform, body->transform, "duplicate");
    EXPECT_EQ(editor.current, copy);

    // After the first duplicate, indexes 2 and 3 are the light and the location. With two entities
    // selected, the copies go after the last child in the same order.
    editor.select(editor.root->children[2], false, false);
    editor.select(editor.root->children[3], false, true);
    undoCount = editor.undoHistory->count();
    editor.duplicateSelection();
    EXPECT_EQ(editor.undoHistory->count(), undoCount + 1);
    EXPECT_EQ(elementNames(editor.root),
              (std::vector<std::string>{"body", "body", "light", "location", "light", "location"}));
    EXPECT_EQ(editor.selection.count(), 2);

    // The root has nowhere to go.
    editor.select(editor.root, false, false);
    undoCount = editor.undoHistory->count();
    editor.duplicateSelection();
    EXPECT_EQ(editor.undoHistory->count(), undoCount);
    EXPECT_EQ(editor.root->children.count(), 6);
}

// Nine small prefabs, each placing the next six times, would make millions of entities: the read stops
// at the budget with one line and leaves the open document, while a level well under it loads whole.
TEST_F(PrefabsTest, prefabsThatMultiplyAreRefusedPastTheEntityBudget)
{
    // Files p0 to p7 each place the next one six times, and p8 holds six locations, so p0 would
    // expand to 6^9, about ten million, locations.
    for (int i = 0; i < 9; i++) {
        std::string text = "<prefab><group>";
        for (int copy = 0; copy < 6; copy++)
            text += i < 8 ? "<instance file=\"p" + std::to_string(i + 1) + ".xml\"/>" : std::string("<location/>");
        folder.writeFile("data/prefab/p" + std::to_string(i) + ".xml", text + "</group></prefab>");
    }
    std::string printed;
    // Starts as true so that only a real refusal can turn it false.
    bool loaded = true;
    load("<scene version=\"3\"><location/></scene>");
    // Kept to show that the refused read leaves the very same root in place, not merely an equal
    // one.
    DocEntity* const open = editor.root;
    folder.writeFile("data/level/test.xml", "<scene version=\"3\"><instance file=\"p0.xml\"/></scene>");
    printed = printedBy([&] { loaded = editor.loadLevel("data/level/test.xml", false); });
    EXPECT_FALSE(loaded);
    EXPECT_EQ(editor.root, open);
    EXPECT_EQ(elementNames(editor.root), std::vector<std::string>{"location"});
    EXPECT_EQ(printed, "Error: Refused a document of more than 250000 entities (prefab instances included)\n");
    // Stopping in the middle of nested prefabs must still reset the loading state, since later
    // reads use the same editor.
    EXPECT_FALSE(editor.loadingPrefab);
    EXPECT_TRUE(editor.prefabsLoading.empty());

    // p5 places 6 + 36 + 216 instances and 1296 locations.
    load("<scene version=\"3\"><instance file=\"p5.xml\"/></scene>");
    ASSERT_NE(editor.root, nullptr);
    TArray<DocEntity*> locations;
    // The locations lie five levels below the root, so the search has to descend through the
    // nested instances.
    editor.root->collectByType(EditorLocation, locations, true);
    EXPECT_EQ(locations.count(), 1296);

    // A reload from the editor has a budget of its own: past it the instance stays empty, the rest of
    // the document stays, and a later read starts afresh.
    DocEntity* instance = editor.root->children[0];
    instance->properties.set("file", "p0.xml");
    printed = printedBy([&] { editor.loadPrefab(instance); });
    EXPECT_EQ(printed, "Error: Refused a document of more than 250000 entities (prefab instances included)\n");
    EXPECT_TRUE(instance->children.empty());
    instance->properties.set("file", "p7.xml");
    editor.loadPrefab(instance);
    // p7 expands to six instances of p8 with six locations each, 42 entities in all, which fits
    // only if the count from the refused read was dropped.
    EXPECT_EQ(elementNames(instance), std::vector<std::string>(6, "instance"));
}

// Distinct prefab files, each nesting the next inside a few groups, have no cycle to catch: the depth
// bound refuses the chain before the reading recursion runs out of stack.
TEST_F(PrefabsTest, aLongChainOfNestedPrefabsIsRefusedPastTheDepthBound)
{
    const int files = 40;
    // With the limit of 1024 this gives 1024 / 40 + 1 = 26 groups per file. Forty files then nest
    // 1040 groups, past the limit even before the instances between them are counted.
    const int groupsPerFile = Editor::maxDocumentDepth / files + 1;
    for (int i = 0; i < files; i++) {
        std::string text = "<prefab><group>";
        for (int g = 0; g < groupsPerFile; g++)
            text += "<group>";
        // The last file ends the chain with a location, which the check at the end of the test
        // looks for.
        text += i + 1 < files ? "<instance file=\"c" + std::to_string(i + 1) + ".xml\"/>" : std::string("<location/>");
        for (int g = 0; g < groupsPerFile; g++)
            text += "</group>";
        folder.writeFile("data/prefab/c" + std::to_string(i) + ".xml", text + "</group></prefab>");
    }
    bool loaded = true;
    folder.writeFile("data/level/test.xml", "<scene version=\"3\"><instance file=\"c0.xml\"/></scene>");
    const std::string printed = printedBy([&] { loaded = editor.loadLevel("data/level/test.xml", false); });
    EXPECT_FALSE(loaded);
    EXPECT_EQ(printed,
              "Error: Refused a document of entities nested more than 1024 deep (prefab instances included)\n");

    // The last few files of the chain are well within it.
    load("<scene version=\"3\"><instance file=\"c" + std::to_string(files - 3) + ".xml\"/></scene>");
    ASSERT_NE(editor.root, nullptr);
    TArray<DocEntity*> locations;
    editor.root->collectByType(EditorLocation, locations, true);
    // Starting at c37 leaves three files: 78 groups, three instances and the location, 82 levels
    // in all. Finding the one location shows the chain was read to its end.
    EXPECT_EQ(locations.count(), 1);
}
