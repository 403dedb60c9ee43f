/*
 * Exercises reading level text into a tree of entities and writing it back, in memory and through
 * files. The text goes through loadText, which makes the result the editor's document, or through
 * readText, whose result the test must delete itself. Checks then look at own values, at values
 * resolved through templates and group overrides, and at the text that writeText gives in its two
 * modes. Document mode keeps what the level itself states; resolved mode fills in declared values,
 * drops edit state and filters by layer. The layer map belongs to the editor, and the filter can
 * add to it, so the order of writes matters where both modes are compared.
 */
#include "core/data/TUndoHistory.h"
#include "core/streams/TFileOutputStream.h"
#include "document/EntityKinds.h"
#include "document/LevelFile.h"
#include "document/Template.h"
#include "editor/Editor.h"
#include "voxel/VoxFileCache.h"

#include "DocumentSupport.h"
#include "support/LevelXmlSupport.h"
#include "support/CapturedOutput.h"
#include "support/ScopedWorkingDirectory.h"
#include "support/TempFolder.h"

#include <cstdlib>
#include <string>
#include <vector>

namespace {

// Turns a list of numbers into floats so that tests compare values and not spelling: "0 5 0" and
// "0.0 5.0 0.0" give the same vector. Text without tokens gives an empty vector, so tests that
// index the result check its size first or compare whole vectors.
std::vector<float> numbers(const TString& text)
{
    std::vector<float> out;
    for (int i = 0; i < text.tokenCount(); i++)
        out.push_back(text.token(i).toFloat());
    return out;
}

} // namespace

using LevelXmlTest = DocumentTest;

// A scene without a version attribute counts as version 0, whose three angles were applied in
// another order. Reading must store angles that give the same orientation in the new order.
TEST_F(LevelXmlTest, versionZeroRotationsTakeTheNewOrder)
{
    struct Case
    {
        const char* rot;
        float x, y, z;
    };
    // Only a turn about several axes depends on the order, so "30 40 50" changes to other numbers
    // while the two turns about a single axis come out as they went in. The -45 also shows that
    // the sign survives.
    const Case cases[] = {
        {"30 40 50", -7.454f, 52.546f, 35.932f},
        {"90 0 0", 90.0f, 0.0f, 0.0f},
        {"0 0 -45", 0.0f, 0.0f, -45.0f},
    };
    for (const Case& c : cases) {
        DocEntity* scene = loadText(editor, std::string("<scene><body rot=\"") + c.rot + "\"/></scene>");
        ASSERT_NE(scene, nullptr);
        const std::vector<float> rot = numbers(scene->children[0]->properties.getOwn("rot"));
        ASSERT_EQ(rot.size(), 3u) << c.rot;
        // The expected angles are given to three decimals, so the tolerance of 0.002 covers their
        // rounding as well as that of the float arithmetic.
        EXPECT_NEAR(rot[0], c.x, 2e-3f) << c.rot;
        EXPECT_NEAR(rot[1], c.y, 2e-3f) << c.rot;
        EXPECT_NEAR(rot[2], c.z, 2e-3f) << c.rot;
    }
    // Every version 0 node stores its rotation; none in the file means three zeros.
    DocEntity* scene = loadText(editor, "<scene><body/></scene>");
    // The declared default is spelled "0 0 0", so the text "0.0 0.0 0.0" from getOwn shows that
    // the conversion stored a value, on the root as well as on its child.
    EXPECT_EQ(scene->properties.getOwn("rot"), "0.0 0.0 0.0");
    EXPECT_EQ(scene->children[0]->properties.getOwn("rot"), "0.0 0.0 0.0");
}

// Upgrades add up: a document gets each change made after its own version. Below 1 rotations are
// converted, below 2 ropes get locations, below 3 a "script" element is read as a voxel script.
// Version 3 is left as it is.
TEST_F(LevelXmlTest, eachVersionUpgradesOnlyWhatChangedAfterIt)
{
    struct Case
    {
        // Spliced in right after "<scene", hence the leading space in the rows; the empty row
        // makes a scene with no version at all.
        const char* version;
        bool rotationsConverted;
        bool ropesGetLocations;
        int scriptType;
    };
    const Case cases[] = {
        {"", true, true, EditorVoxScript},
        {" version=\"1\"", false, true, EditorVoxScript},
        {" version=\"2\"", false, false, EditorVoxScript},
        {" version=\"3\"", false, false, EditorScript},
    };
    for (const Case& c : cases) {
        DocEntity* scene = loadText(editor, std::string("<scene") + c.version +
                                                     "><body rot=\"30 40 50\"/><rope pos=\"1 2 3\" pos1=\"0 5 0\"/>"
                                                     "<script file=\"s.lua\"/></scene>");
        ASSERT_NE(scene, nullptr);
        ASSERT_EQ(scene->children.count(), 3) << c.version;
        // The comparison is of text: an unconverted rotation must keep its exact spelling, and a
        // converted one must differ from it.
        EXPECT_EQ(scene->children[0]->properties.getOwn("rot") != "30 40 50", c.rotationsConverted) << c.version;
        DocEntity* rope = scene->children[1];
        EXPECT_EQ(rope->properties.get("pos"), "1 2 3");
        EXPECT_EQ(scene->children[2]->type, c.scriptType) << c.version;
        // From version 2 on, pos1 makes no children. The loop goes on here because the checks
        // below index the two locations.
        if (!c.ropesGetLocations) {
            EXPECT_TRUE(rope->children.empty()) << c.version;
            continue;
        }
        ASSERT_EQ(elementNames(rope), (std::vector<std::string>{"location", "location"})) << c.version;
        // The ends are relative to the rope: the first sits at its origin and the second at pos1.
        // With the rope at "1 2 3" the second is still "0 5 0", not "1 7 3".
        EXPECT_EQ(numbers(rope->children[0]->properties.get("pos")), (std::vector<float>{0, 0, 0}));
        EXPECT_EQ(numbers(rope->children[1]->properties.get("pos")), (std::vector<float>{0, 5, 0}));
        // The child made during the upgrade needs its transform set too, not just the text of its
        // property.
        EXPECT_FLOAT_EQ(rope->children[1]->transform.position.y, 5.0f);
    }
    // Any other root is current: a "script" stays a script.
    DocEntity* group = readText(editor, "<group><script/></group>");
    ASSERT_NE(group, nullptr);
    EXPECT_EQ(group->children[0]->type, EditorScript);
    // readText does not make the group the editor's root, so the test has to delete it.
    editor.deleteEntity(group);
}

// Document mode writes a level so that it can be edited again: ids, open and hidden marks, and own
// values stay, while whatever comes from a group, a template or a default is left out and worked
// out afresh after the next read.
TEST_F(LevelXmlTest, documentModeRoundTripKeepsOwnStateOnly)
{
    const std::string text = "<scene id_=\"7\" open_=\"true\" version=\"3\">\n"
                             " <group id_=\"8\" hidden_=\"true\" prop0=\"desc=from group\" template=\"t\">\n"
                             "  <body id_=\"9\" dynamic=\"true\" unknown=\"x\"/>\n"
                             " </group>\n"
                             " <boundary id_=\"10\"><vertex pos=\"1 2\"/><vertex pos=\"-3.5 4\"/></boundary>\n"
                             " <voxscript id_=\"11\" file=\"gen.lua\"><parameters size=\"4\" color=\"red\"/></voxscript>\n"
                             " <entity id_=\"12\"><body id_=\"13\"/></entity><shape/><nonsense><body/></nonsense>\n"
                             " <layers><layer name=\"a\" visible=\"true\"/><layer name=\"b\" visible=\"false\"/></layers>\n"
                             "</scene>\n";
    // Set before the load, and still there afterwards: the clearTree call in loadText empties the
    // tree but not the templates.
    Template::setValue(editor.templates, "t", "name", "templated");
    DocEntity* scene = loadText(editor, text);
    ASSERT_NE(scene, nullptr);
    EXPECT_EQ(scene->id, 7u);
    EXPECT_TRUE(scene->open);
    // The elements "entity", "shape" and "nonsense" make no nodes, and the bodies inside two of
    // them go with them instead of moving up to the scene. "layers" makes no node either; its
    // content goes to the editor's layer map.
    ASSERT_EQ(elementNames(scene), (std::vector<std::string>{"group", "boundary", "voxscript"}));
    DocEntity* group = scene->children[0];
    EXPECT_TRUE(group->hidden);
    // The group has no name of its own; get finds the one from template "t", which the writer must
    // not turn into an own value.
    EXPECT_EQ(group->properties.get("name"), "templated");
    DocEntity* body = group->children[0];
    EXPECT_EQ(body->properties.get("desc"), "from group");
    // An attribute that the body does not declare is dropped on reading, so it cannot reappear in
    // the written text.
    EXPECT_EQ(body->properties.getOwn("unknown"), "");
    // The downcast relies on the check of the element names above, which stops the test if the
    // children are of other kinds or in another order.
    auto* boundary = static_cast<DocBoundary*>(scene->children[1]);
    ASSERT_EQ(boundary->vertices.count(), 2);
    EXPECT_EQ(boundary->vertices[1].x, -3.5f);
    auto* script = static_cast<DocVoxScript*>(scene->children[2]);
    EXPECT_EQ(script->parameterValues.count(), 2);
    ASSERT_EQ(editor.layers.count(), 2);
    EXPECT_TRUE(editor.layers.find("a")->value);

    const std::string written = writeText(editor, scene, false);
    // Overrides, templates' values and defaults are not written; the template's name is.
    EXPECT_TRUE(contains(written, "<body id_=\"9\" dynamic=\"true\"/>")) << written;
    EXPECT_FALSE(contains(written, "templated"));
    EXPECT_TRUE(contains(written, "template=\"t\""));
    EXPECT_FALSE(contains(written, "pos=\"0 0 0\""));
    EXPECT_TRUE(contains(written, "<scene id_=\"7\" open_=\"true\" version=\"3\""));
    // Edit marks are written only when set, so a closed entity has no open_ attribute at all.
    EXPECT_FALSE(contains(written, "open_=\"false\""));

    // Each editor follows its own templates.
    Editor again;
    // The written text holds only the template's name. Without the same template here the resolved
    // texts below would differ in the group's name.
    Template::setValue(again.templates, "t", "name", "templated");
    DocEntity* copy = loadText(again, written);
    ASSERT_NE(copy, nullptr);
    // Reading the written text and writing it again must change nothing; a value lost or respelled
    // on the way would show here.
    EXPECT_EQ(writeText(again, copy, false), written);
    EXPECT_EQ(writeText(again, copy, true), writeText(editor, scene, true));
}

// Resolved mode spells out declared values even when they are empty or defaults, so a reader of
// the text needs neither the defaults nor the templates. Ids stay, but open_ and hidden_ go.
TEST_F(LevelXmlTest, resolvedModeWritesEveryDeclaredValueAndNoEditState)
{
    DocEntity* scene = loadText(editor, "<scene version=\"3\"><body id_=\"4\" hidden_=\"true\" open_=\"true\"/></scene>");
    ASSERT_NE(scene, nullptr);
    const std::string resolved = writeText(editor, scene, true);
    EXPECT_TRUE(contains(resolved, "<body id_=\"4\" template=\"\" name=\"\" tags=\"\" pos=\"0 0 0\" rot=\"0 0 0\""))
        << resolved;
    EXPECT_FALSE(contains(resolved, "hidden_"));
    EXPECT_FALSE(contains(resolved, "open_"));
    // The level read here has no "layers" element, yet the writer puts one out.
    EXPECT_TRUE(contains(resolved, "<layers"));
}

// Tokens are taken from left to right, and the first one that names a visible layer decides: a
// plain name keeps the group, a name with a minus drops it. Hidden layers do not decide on the
// way.
TEST_F(LevelXmlTest, layerFilterDecidesPerToken)
{
    struct Case
    {
        const char* tokens;
        bool aVisible, bVisible;
        bool kept;
    };
    // Order matters: with both layers visible "a -b" keeps the group, because a comes first, while
    // "-b a" drops it. When no named layer is visible, "-a -b" is kept and "a\tb" is dropped. A
    // group with no tokens is kept.
    const Case cases[] = {
        {"a -b", true, false, true},
        {"a -b", true, true, true},
        {"-b a", true, true, false},
        {"a -b", false, true, false},
        {"-a -b", false, false, true},
        {"a\tb", false, false, false},
        {"b a", false, true, true},
        {"", false, false, true},
    };
    for (const Case& c : cases) {
        DocEntity* scene = loadText(editor, std::string("<scene version=\"3\"><group layer=\"") + c.tokens +
                                                     "\"><body desc=\"inside\"/></group></scene>");
        ASSERT_NE(scene, nullptr);
        // The filter looks at the map when the text is written, so setting the visibility after
        // the read is enough.
        editor.layers.set({"a", c.aVisible});
        editor.layers.set({"b", c.bVisible});
        const std::string resolved = writeText(editor, scene, true);
        EXPECT_EQ(contains(resolved, "<group"), c.kept) << c.tokens << " " << c.aVisible << c.bVisible;
        // The body has no layer of its own; it stays or goes with the group that holds it.
        EXPECT_EQ(contains(resolved, "inside"), c.kept) << c.tokens;
        // The document keeps everything.
        EXPECT_TRUE(contains(writeText(editor, scene, false), "inside"));
    }
    DocEntity* scene = loadText(editor, "<scene version=\"3\"><group layer=\"fresh\"/></scene>");
    // A layer nobody has listed counts as hidden, and by the end of this call it is in the map as
    // such.
    EXPECT_FALSE(editor.isLayerVisible(scene->children[0]));
    ASSERT_NE(editor.layers.find("fresh"), nullptr);
    EXPECT_FALSE(editor.layers.find("fresh")->value);
}

// Text that cannot be read must give a null root and print something, so that a failed load is
// never silent.
TEST_F(LevelXmlTest, brokenDocumentsGiveNoRootAndAMessage)
{
    const std::string valid = "<scene version=\"3\"><group layer=\"a\"><body pos=\"1 2 3\"/></group>"
                              "<boundary><vertex pos=\"1 2\"/></boundary><voxscript><parameters a=\"1\"/></voxscript>"
                              "<layers><layer name=\"a\" visible=\"true\"/></layers></scene>";
    // Every cut of a valid document either reads or is refused: no crash, no leak.
    for (size_t cut = 0; cut < valid.size(); cut++) {
        DocEntity* e = nullptr;
        const std::string printed = printedBy([&] { e = readText(editor, valid.substr(0, cut)); });
        if (!e) {
            EXPECT_NE(printed, "") << cut;
        }
        // Called for refused cuts too, where e is null, so deleteEntity has to accept null here.
        editor.deleteEntity(e);
    }
    DocEntity* e = nullptr;
    const std::string printed = printedBy([&] { e = readText(editor, "<scene><body></scene>"); });
    EXPECT_EQ(e, nullptr);
    EXPECT_TRUE(contains(printed, "Parse error")) << printed;
    // A vertex or a list of layers is well-formed XML but only part of an entity or a level, so
    // neither can be a root.
    EXPECT_EQ(readText(editor, "<vertex pos=\"1 2\"/>"), nullptr);
    EXPECT_EQ(readText(editor, "<layers/>"), nullptr);
}

// The level loader holds the document alone, without a view or panels: it reads, selects, forgets what it
// deletes and writes on its own.
TEST(EditorDocumentAlone, readsSelectsDeletesAndWritesALevel)
{
    EditorDocument document;
    DocEntity* scene = loadText(document, "<scene><group name=\"a\"/><body name=\"b\"/></scene>");
    ASSERT_NE(scene, nullptr);
    ASSERT_EQ(scene->children.count(), 2);
    DocEntity* group = scene->children[0];
    document.select(group, true, false);
    document.select(scene->children[1], false, true);
    // The second call adds to the selection instead of replacing it. With two entities selected
    // there is no single current one, and the place to scroll to is still the group from the first
    // call.
    EXPECT_EQ(document.selection.count(), 2);
    EXPECT_EQ(document.current, nullptr);
    EXPECT_EQ(document.scrollTo, group);

    // The selection and scrollTo hold plain pointers to entities. Deletion has to take the group
    // out of both, and out of its parent's children, or they would point to freed memory.
    document.deleteEntity(group);
    EXPECT_EQ(document.selection.count(), 1);
    EXPECT_EQ(document.scrollTo, nullptr);
    EXPECT_EQ(elementNames(scene), std::vector<std::string>{"body"});
    const std::string text = writeText(document, scene, false);
    EXPECT_NE(text.find("name=\"b\""), std::string::npos);
    EXPECT_EQ(text.find("name=\"a\""), std::string::npos);
}

// Gives each test a folder of its own as the working directory, so that relative paths such as
// "data/level/foo.xml" and "data/templates.xml" lead there.
class LevelFileTest : public DocumentTest
{
protected:
    // Must be declared before inFolder: members are built in order, and inFolder needs the path.
    // They end in reverse order, so the working directory is let go before the folder is.
    TempFolder folder;
    ScopedWorkingDirectory inFolder{folder.path()};
};

// A normal load takes the level's id from the file name, without folder and extension, and keeps
// its path. A temporary load swaps the tree alone: id, path and undo history stay those of the
// level before.
TEST_F(LevelFileTest, loadSetsTheLevelUnlessTemporary)
{
    folder.writeFile("data/level/foo.xml", "<scene version=\"3\" id_=\"1\"><body id_=\"2\"/></scene>");
    ASSERT_TRUE(editor.loadLevel("data/level/foo.xml", false));
    EXPECT_EQ(editor.levelId, "foo");
    EXPECT_EQ(editor.levelPath, "data/level/foo.xml");
    EXPECT_EQ(editor.undoHistory->count(), 1);
    EXPECT_EQ(editor.undoHistory->position, 1);
    EXPECT_EQ(editor.root->children.count(), 1);

    folder.writeFile("data/level/bar.xml", "<scene version=\"3\"/>");
    // Makes a second undo entry, so that a temporary load that started the history anew would show
    // as a count of 1.
    editor.undoHistory->push();
    ASSERT_TRUE(editor.loadLevel("data/level/bar.xml", true));
    EXPECT_EQ(editor.levelId, "foo");
    EXPECT_EQ(editor.levelPath, "data/level/foo.xml");
    EXPECT_EQ(editor.undoHistory->count(), 2);
    EXPECT_TRUE(editor.root->children.empty());
}

TEST_F(LevelFileTest, loadingALevelEmptiesTheVoxCache)
{
    VoxFileCache cache;
    // The editor only borrows the cache, which is a local of this test and ends before the
    // fixture's editor does; hence the reset to null at the end.
    editor.voxFileCache = &cache;
    // A file that cannot be read is remembered as missing until the cache is emptied.
    EXPECT_EQ(cache.get("data/vox/late.vox", 1.0f), nullptr);
    // The length is given because the content has zero bytes: built from the literal alone, the
    // string would end at the first of them. Four characters, one byte 0x96 and three zeros make
    // 8. These bytes alone are enough for the cache to return an entry.
    folder.writeFile("data/vox/late.vox", std::string("VOX \x96\0\0\0", 8));
    // The file exists by now, but the earlier miss is still remembered. This is what makes the
    // later success proof that the load emptied the cache.
    EXPECT_EQ(cache.get("data/vox/late.vox", 1.0f), nullptr);
    folder.writeFile("data/level/foo.xml", "<scene version=\"3\"/>");
    ASSERT_TRUE(editor.loadLevel("data/level/foo.xml", false));
    EXPECT_NE(cache.get("data/vox/late.vox", 1.0f), nullptr);
    editor.voxFileCache = nullptr;
}

// A load must find out that the file cannot be read before it gives up anything of the current
// document.
TEST_F(LevelFileTest, aMissingFileLeavesTheDocumentAndItsTemplates)
{
    folder.writeFile("data/templates.xml", "<t><template name=\"t\"><properties desc=\"from template\"/></template></t>");
    folder.writeFile("data/level/foo.xml", "<scene version=\"3\"><body template=\"t\"/></scene>");
    ASSERT_TRUE(editor.loadLevel("data/level/foo.xml", false));
    DocEntity* body = editor.root->children[0];
    EXPECT_FALSE(editor.loadLevel("data/level/missing.xml", false));
    // Compares the pointer, not the content: the same node has to be there, not an equal one built
    // again.
    EXPECT_EQ(editor.root->children[0], body);
    // The value is not the body's own, so this holds only while the template from
    // data/templates.xml is still known to the editor.
    EXPECT_EQ(body->properties.get("desc"), "from template");
    EXPECT_EQ(editor.levelId, "foo");
}

// Saving goes through a temporary file named after the target with ".tmp" added, which takes the
// target's place only once it is complete. Failure at either stage must leave the old bytes alone.
TEST_F(LevelFileTest, aFailedSaveLeavesTheOldFileWhole)
{
    const std::string old = "<scene version=\"3\"><body desc=\"old\"/></scene>";
    folder.writeFile("data/level/foo.xml", old);
    ASSERT_TRUE(editor.loadLevel("data/level/foo.xml", false));
    // Makes the document differ from the file, so that a save that got through by mistake would be
    // seen in the bytes.
    editor.root->children[0]->properties.set("desc", "new");

    // The temporary file cannot be made.
    folder.makeFolder("data/level/foo.xml.tmp/x");
    EXPECT_FALSE(editor.saveLevel("data/level/foo.xml", false, false));
    EXPECT_EQ(folder.readFile("data/level/foo.xml"), old);
    // Has to go before the next steps, which need the same temporary name for a file.
    std::filesystem::remove_all(folder / "data/level/foo.xml.tmp");

    // The writing stops half-way.
    EXPECT_FALSE(writeFileReplacing("data/level/foo.xml", [](TOutputStream& out) {
        out.write("<scene>", 7);
        return false;
    }));
    EXPECT_EQ(folder.readFile("data/level/foo.xml"), old);
    EXPECT_FALSE(std::filesystem::exists(folder / "data/level/foo.xml.tmp"));

    ASSERT_TRUE(editor.saveLevel("data/level/foo.xml", false, false));
    EXPECT_TRUE(contains(folder.readFile("data/level/foo.xml"), "desc=\"new\""));
    EXPECT_FALSE(std::filesystem::exists(folder / "data/level/foo.xml.tmp"));
}

// A new document must not inherit anything from the last one, so the test first fills the tree,
// the layers, the path and the selection.
TEST_F(LevelXmlTest, newDocumentIsAnEmptyScene)
{
    addNode(nullptr, "scene");
    addNode(editor.root, "body");
    editor.layers.set({"a", true});
    editor.levelPath = "data/level/x.xml";
    // The selection now points into the tree that newDocument deletes, so it has to be emptied
    // together with it.
    editor.selection.append(editor.root->children[0]);
    editor.newDocument();
    ASSERT_NE(editor.root, nullptr);
    EXPECT_EQ(editor.root->type, EditorScene);
    EXPECT_TRUE(editor.root->children.empty());
    EXPECT_TRUE(editor.selection.empty());
    EXPECT_EQ(editor.layers.count(), 0);
    EXPECT_EQ(editor.levelPath, "");
}

// A save before any load writes the new empty scene; with no document at all nothing is written and
// the old file stays.
TEST_F(LevelFileTest, aSaveBeforeAnyLoadWritesAnEmptySceneAndNoDocumentWritesNothing)
{
    folder.makeFolder("data/level");
    // A new editor already has a scene as its root and one undo entry, so it can be saved without
    // a load or a call of newDocument.
    Editor fresh;
    ASSERT_NE(fresh.root, nullptr);
    EXPECT_EQ(fresh.root->type, EditorScene);
    EXPECT_EQ(fresh.undoHistory->count(), 1);
    ASSERT_TRUE(fresh.saveLevel("data/level/new.xml", false, false));
    const std::string saved = folder.readFile("data/level/new.xml");
    Editor again;
    DocEntity* read = readText(again, saved);
    ASSERT_NE(read, nullptr) << saved;
    EXPECT_EQ(read->type, EditorScene);
    again.deleteEntity(read);

    // Unlike newDocument, this puts no new scene in place of the old one, which gives the state
    // without any document.
    fresh.clearTree();
    TMemoryStream out;
    // A null root is refused before a single byte is written, so the failure cannot leave half a
    // document in the stream.
    EXPECT_FALSE(fresh.writeLevelXml(out, nullptr, false));
    EXPECT_EQ(out.size(), 0u);
    EXPECT_FALSE(fresh.saveLevel("data/level/new.xml", false, false));
    EXPECT_EQ(folder.readFile("data/level/new.xml"), saved);
}

// The parameters are the "parameters" element's alone, wherever it stands; any other first child is an
// entity of its own and stays one.
TEST_F(LevelXmlTest, voxScriptParametersComeOnlyFromTheirElement)
{
    // The first script has a child but no parameters; the second has its parameters after a child.
    // A reader that took the first child for the parameters would get both wrong.
    DocEntity* scene = loadText(editor, "<scene version=\"3\">"
                                             "<voxscript><vox file=\"a.vox\"/></voxscript>"
                                             "<voxscript><vox file=\"b.vox\"/><parameters size=\"4\"/></voxscript>"
                                             "</scene>");
    ASSERT_NE(scene, nullptr);
    ASSERT_EQ(elementNames(scene), (std::vector<std::string>{"voxscript", "voxscript"}));
    const struct
    {
        int parameterCount;
        const char* voxFile;
    } expected[] = {{0, "a.vox"}, {1, "b.vox"}};
    for (int i = 0; i < 2; i++) {
        auto* script = static_cast<DocVoxScript*>(scene->children[i]);
        EXPECT_EQ(script->parameterValues.count(), expected[i].parameterCount) << i;
        // The "parameters" element does not become a child entity; only the vox does.
        ASSERT_EQ(elementNames(script), (std::vector<std::string>{"vox"})) << i;
        EXPECT_EQ(script->children[0]->properties.get("file"), expected[i].voxFile);
    }
    const std::string written = writeText(editor, scene, false);
    // A vox mistaken for the parameters would be written as a "parameters" element with the vox's
    // file attribute.
    EXPECT_FALSE(contains(written, "<parameters file=")) << written;
    EXPECT_TRUE(contains(written, "<parameters size=\"4\"/>")) << written;
    // The source text has no ids, so this one was given to the vox on reading.
    EXPECT_TRUE(contains(written, "<vox id_=")) << written;
}

// A trigger or water made a polygon by a group above keeps the points it was saved with: they are read
// whatever its own type, and written back.
TEST_F(LevelXmlTest, outlinesSurviveATypeGivenByAGroup)
{
    for (const char* element : {"trigger", "water"}) {
        SCOPED_TRACE(element);
        const std::string outline = "<vertex pos=\"1 2\"/><vertex pos=\"3 4\"/><vertex pos=\"5 -6\"/>";
        // The element itself has no type attribute; "polygon" reaches it only as an override from
        // the group's prop0.
        DocEntity* scene = loadText(editor, std::string("<scene version=\"3\"><group prop0=\"type=polygon\"><") +
                                                     element + ">" + outline + "</" + element + "></group></scene>");
        ASSERT_NE(scene, nullptr);
        DocEntity* e = scene->children[0]->children[0];
        EXPECT_EQ(e->properties.get("type"), "polygon");
        // Points to the entity's own list of points, whichever of the two kinds it is, so the test
        // needs no downcast.
        const TArray<TVec2, 16>* vertices = e->polygonVertices();
        ASSERT_NE(vertices, nullptr);
        ASSERT_EQ(vertices->count(), 3);
        EXPECT_EQ((*vertices)[2].y, -6.0f);
        // Both modes must write the points, in the writer's number format: "5 -6" becomes "5.0
        // -6.0".
        for (bool resolved : {false, true})
            EXPECT_TRUE(contains(writeText(editor, scene, resolved), "<vertex pos=\"5.0 -6.0\"/>")) << resolved;
    }
}

// A document's group overrides are set as each child of its root is read: every node must end up with
// what one pass over the whole document gives it, for a scene, for a group read as the root (a
// clipboard), with groups nested and shadowing, a group's own assignment overridden from above, and an old
// rope whose ends are made while it is read.
TEST_F(LevelXmlTest, overridesSetWhileReadingAreThoseOfTheWholePass)
{
    // In the first text prop1 of the outer group aims at prop0 of the groups below it, and the
    // nested group already has a prop0. The second has a group as its root. The third is of
    // version 1, so the rope gets its two locations during the read, and these need their
    // overrides as well.
    const char* documents[] = {
        ("<scene version=\"3\"><group prop0=\"desc=outer\" prop1=\"prop0=dynamic=true\">"
         "<body/><group prop0=\"desc=inner\" prop2=\"collide=false\"><body/><vox/></group><vox desc=\"own\"/>"
         "</group><body/><group prop3=\"type=polygon\"><trigger/></group></scene>"),
        ("<group prop0=\"desc=root\" prop1=\"tags=a\"><body/><group prop0=\"desc=below\"><body><vox/></body>"
         "</group><light/></group>"),
        "<scene version=\"1\"><group prop0=\"desc=rope\"><rope pos1=\"1 2 3\"/></group></scene>",
    };
    // Lists the tree as one line per node: the type's name, then its overrides as name=value in
    // stored order. Equal lists therefore mean the same overrides in the same order on the same
    // nodes.
    const auto overridesOf = [](DocEntity* top) {
        std::vector<std::string> all;
        std::vector<DocEntity*> stack = {top};
        while (!stack.empty()) {
            DocEntity* e = stack.back();
            stack.pop_back();
            std::string text = editorTypeName(e->type).c_str();
            for (const TStringPair& pair : e->properties.overrides)
                text += std::string(" ") + pair.name.c_str() + "=" + pair.value.c_str();
            all.push_back(text);
            // The last child is taken off the stack first. This order does not matter, as both
            // lists are made by the same walk.
            for (DocEntity* child : e->children)
                stack.push_back(child);
        }
        return all;
    };
    for (const char* document : documents) {
        SCOPED_TRACE(document);
        DocEntity* root = loadText(editor, document);
        ASSERT_NE(root, nullptr);
        // Taken before the whole pass, which sets the overrides of the same nodes anew; a later
        // snapshot would compare the pass with itself.
        const std::vector<std::string> asRead = overridesOf(root);
        editor.applyGroupOverrides(root);
        EXPECT_EQ(asRead, overridesOf(root));
    }
    // The group read as the root imposes its assignments on everything below it, not on itself.
    DocEntity* group = loadText(editor, documents[1]);
    ASSERT_NE(group, nullptr);
    EXPECT_EQ(group->properties.get("desc"), "");
    EXPECT_EQ(group->children[0]->properties.get("desc"), "root");
    EXPECT_EQ(group->children[0]->properties.get("tags"), "a");
    // The nearer group wins for desc, while tags, which it does not assign, still comes from the
    // root. The vox in the last check gets it through both the nested group and the body.
    EXPECT_EQ(group->children[1]->children[0]->properties.get("desc"), "below");
    EXPECT_EQ(group->children[1]->children[0]->children[0]->properties.get("tags"), "a");
}

// Layers belong to the level: only a "scene" root's "layers" fill the map, never those of a clipboard's
// group or of a scene nested below the root, which the level could not write back.
TEST_F(LevelXmlTest, onlyTheSceneRootReadsLayers)
{
    const struct
    {
        const char* name;
        const char* text;
        // Whether the text's "layers" element should reach the editor's map.
        bool read;
    } cases[] = {
        {"scene root", "<scene version=\"3\"><layers><layer name=\"a\" visible=\"false\"/></layers></scene>", true},
        {"group root", "<group><location/><layers><layer name=\"a\" visible=\"false\"/></layers></group>", false},
        {"nested scene", "<group><scene><layers><layer name=\"a\" visible=\"false\"/></layers></scene></group>", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        editor.layers.clear();
        // The map starts with "a" visible and each text says "a" is hidden, so the value tells
        // whether the text was read. The count is 1 either way, since the name is the same.
        editor.layers.set({"a", true});
        DocEntity* read = readText(editor, c.text);
        ASSERT_NE(read, nullptr);
        EXPECT_EQ(editor.layers.count(), 1);
        EXPECT_EQ(editor.layers.find("a")->value, !c.read);
        editor.deleteEntity(read);
    }
}

// The layer filter reads a group's tokens in one pass (asking for each token by index rescanned the
// text per token: 100,000 layers took minutes).
TEST_F(LevelXmlTest, aGroupOfManyLayersIsFilteredInOnePass)
{
    std::string layerText;
    for (int i = 0; i < 100000; i++)
        layerText += "-l" + std::to_string(i) + (i % 2 ? "\t" : " ");
    DocEntity* scene = addNode(nullptr, "scene");
    DocEntity* group = addNode(scene, "group");
    group->properties.set("layer", (layerText + "last").c_str());
    editor.layers.set({"last", true});
    // The 100,000 names with a minus are unknown, hence hidden, and do not decide. The scan has to
    // reach the final "last", which is visible and keeps the group.
    EXPECT_TRUE(editor.isLayerVisible(group));
    // The filter has added each unknown name to the map: 100,000 of them and "last".
    EXPECT_EQ(editor.layers.count(), 100001);
    // "-l99999" stands just before "last". Once its layer is visible it decides first and the
    // group is hidden, although "last" is still visible.
    editor.layers.set({"l99999", true});
    EXPECT_FALSE(editor.isLayerVisible(group));
}

// Groups nested a thousand deep, each assigning names of its own and one they share: every node gets
// the nearest assignment without each group carrying the whole list of those above it (names no kind
// declares are dropped and each name kept once). Deeper than the bound, the read is refused.
TEST_F(LevelXmlTest, deeplyNestedGroupsReadInBoundedTime)
{
    // Builds a scene with the given number of groups inside one another and a body in the
    // innermost. The names starting with a and b differ from group to group and are declared by no
    // kind; desc is assigned twice in each group, by prop1 and prop3.
    const auto nested = [](int depth) {
        std::string text = "<scene version=\"3\">";
        for (int i = 0; i < depth; i++) {
            const std::string n = std::to_string(i);
            text += "<group prop0=\"a" + n + "=1\" prop1=\"desc=" + n + "\" prop2=\"b" + n + "=1\" prop3=\"desc=x\">";
        }
        text += "<body/>";
        for (int i = 0; i < depth; i++)
            text += "</group>";
        return text + "</scene>";
    };
    // The scene and the body count as levels too, so this is the deepest document allowed: with a
    // bound of 1024, 1022 groups and two more nodes.
    DocEntity* scene = loadText(editor, nested(Editor::maxDocumentDepth - 2));
    ASSERT_NE(scene, nullptr);
    DocEntity* e = scene;
    while (!e->children.empty())
        e = e->children[0];
    EXPECT_EQ(e->type, EditorBody);
    // Groups are numbered from 0, so the innermost of 1022 is 1021, the bound less 3. The result
    // also shows that within one group the earlier assignment wins: prop1 gives the number, and
    // "x" from prop3 is ignored.
    EXPECT_EQ(std::string(e->properties.get("desc").c_str()), std::to_string(Editor::maxDocumentDepth - 3));

    DocEntity* read = nullptr;
    // As many groups as the bound, plus scene and body, is two levels too deep. The whole output
    // is compared, so the refusal must print this one message and nothing else.
    const std::string printed = printedBy([&] { read = readText(editor, nested(Editor::maxDocumentDepth)); });
    EXPECT_EQ(read, nullptr);
    EXPECT_EQ(printed,
              "Error: Refused a document of entities nested more than 1024 deep (prefab instances included)\n");
}

// A level with every path of the writer (escaped and blank-only values, group overrides and layers,
// outlines with numbers that need rounding, voxel script parameters) written both ways, compared byte for
// byte with the text the format has always had: faster writing must not change one character.
TEST_F(LevelXmlTest, writtenTextStaysByteForByteTheSame)
{
    // Attributes and layers are deliberately not in the order in which they are written, and the
    // vertices hold awkward numbers: a missing second coordinate, negative zero, values that round
    // to nothing and one near the limit of a float.
    const std::string level =
        "<scene version=\"3\" id_=\"1\">\n"
        "\t<environment id_=\"2\" fogColor=\"0.8 0.8 0.85\"/>\n"
        "\t<group id_=\"10\" name=\"house &amp; &quot;yard&quot;\" pos=\"1.5 0.0 2.25\" rot=\"0.0 90.0 0.0\" "
        "layer=\"day\" prop0=\"desc=house\" prop1=\"color=1 0 0\" open_=\"true\">\n"
        "\t\t<body id_=\"11\" tags=\"unbreakable\" pos=\"1.5 2.25 -3.0\" dynamic=\"true\" hidden_=\"true\">\n"
        "\t\t\t<vox id_=\"12\" file=\"LEVEL/props/crate1.vox\" pos=\"0.1 0.2 0.3\" density=\"1.5\"/>\n"
        "\t\t\t<voxbox id_=\"13\" size=\"10 4 10\" color=\"0.5 0.5 0.45\" material=\"wood\"/>\n"
        "\t\t</body>\n"
        "\t\t<light id_=\"14\" pos=\"0.0 3.0 0.0\" color=\"1 0.9 0.8\" scale=\"2\"/>\n"
        "\t\t<trigger id_=\"15\" type=\"polygon\"><vertex pos=\"0 0\"/><vertex pos=\"-4.123456 0.000004\"/>"
        "<vertex pos=\"1e7 -0.000005\"/><vertex pos=\"3.5\"/><vertex pos=\"-0 0.000015\"/>"
        "<vertex pos=\"3e38 -123456.789\"/></trigger>\n"
        "\t</group>\n"
        "\t<group id_=\"4294967295\" layer=\"night -rain\" name=\"tab&#9;line&#10;cr&#13;'apos' &lt;lt&gt;\"/>\n"
        "\t<group id_=\"21\" layer=\"-night\" name=\"say &quot;it's&quot;\"/>\n"
        "\t<voxscript id_=\"30\" file=\"script/gen.lua\"><parameters size=\"4\" mode=\"a&quot;b\"/></voxscript>\n"
        "\t<water id_=\"40\"><vertex pos=\"1 2\"/><vertex pos=\"3.33333 4.999999\"/></water>\n"
        "\t<location id_=\"50\" name=\"   \"/>\n"
        "\t<layers><layer name=\"day\" visible=\"true\"/><layer name=\"night\" visible=\"false\"/></layers>\n"
        "</scene>\n";
    DocEntity* scene = loadText(editor, level);
    ASSERT_NE(scene, nullptr);
    // Must come before the resolved text. Resolved writing runs the layer filter, which adds the
    // unknown layer "rain" to the map; written afterwards, this text would list "rain" too.
    const std::string document = writeText(editor, scene, false);
    const std::string resolved = writeText(editor, scene, true);
    // Attributes come out as id, edit marks, then declared ones in a fixed order. A value with
    // double quotes is put in single quotes, and an apostrophe inside it becomes &apos;. Property
    // text keeps its spelling, but vertices are written from floats with at most five decimals and
    // at least one: 4.999999 gives 5.0, -0.000005 gives -0.0, and -123456.789 gives -123456.78906,
    // the nearest float rounded.
    EXPECT_EQ(document,
        "<scene id_=\"1\" version=\"3\">\n"
        "\t<environment id_=\"2\" fogColor=\"0.8 0.8 0.85\"/>\n"
        "\t<group id_=\"10\" open_=\"true\" name='house &amp; \"yard\"' pos=\"1.5 0.0 2.25\" rot=\"0.0 90.0 0.0\" layer=\"day\" prop0=\"desc=house\" prop1=\"color=1 0 0\">\n"
        "\t\t<body id_=\"11\" hidden_=\"true\" tags=\"unbreakable\" pos=\"1.5 2.25 -3.0\" dynamic=\"true\">\n"
        "\t\t\t<vox id_=\"12\" pos=\"0.1 0.2 0.3\" density=\"1.5\" file=\"LEVEL/props/crate1.vox\"/>\n"
        "\t\t\t<voxbox id_=\"13\" size=\"10 4 10\" material=\"wood\" color=\"0.5 0.5 0.45\"/>\n"
        "\t\t</body>\n"
        "\t\t<light id_=\"14\" pos=\"0.0 3.0 0.0\" color=\"1 0.9 0.8\" scale=\"2\"/>\n"
        "\t\t<trigger id_=\"15\" type=\"polygon\">\n"
        "\t\t\t<vertex pos=\"0.0 0.0\"/>\n"
        "\t\t\t<vertex pos=\"-4.12346 0.0\"/>\n"
        "\t\t\t<vertex pos=\"10000000.0 -0.0\"/>\n"
        "\t\t\t<vertex pos=\"3.5 0.0\"/>\n"
        "\t\t\t<vertex pos=\"-0.0 0.00001\"/>\n"
        "\t\t\t<vertex pos=\"300000000549775575777803994281145270272.0 -123456.78906\"/>\n"
        "\t\t</trigger>\n"
        "\t</group>\n"
        "\t<group id_=\"4294967295\" name=\"tab&#9;line&#10;cr&#13;'apos' &lt;lt&gt;\" layer=\"night -rain\"/>\n"
        "\t<group id_=\"21\" name='say \"it&apos;s\"' layer=\"-night\"/>\n"
        "\t<voxscript id_=\"30\" file=\"script/gen.lua\">\n"
        "\t\t<parameters mode='a\"b' size=\"4\"/>\n"
        "\t</voxscript>\n"
        "\t<water id_=\"40\">\n"
        "\t\t<vertex pos=\"1.0 2.0\"/>\n"
        "\t\t<vertex pos=\"3.33333 5.0\"/>\n"
        "\t</water>\n"
        "\t<location id_=\"50\" name=\"   \"/>\n"
        "\t<layers>\n"
        "\t\t<layer name=\"night\" visible=\"false\"/>\n"
        "\t\t<layer name=\"day\" visible=\"true\"/>\n"
        "\t</layers>\n"
        "</scene>\n");
    // The group on "night -rain" is gone, as neither layer is visible, while "-night" is kept. An
    // own value beats a group's: the light stays "1 0.9 0.8" despite color=1 0 0 above it. The
    // body and its voxels take desc="house", but the light and the trigger, which declare no desc,
    // do not show it. Water of type "box" still writes its points. "rain" is listed because the
    // filter met it before the layers were written.
    EXPECT_EQ(resolved,
        "<scene id_=\"1\" version=\"3\" template=\"\" name=\"\" tags=\"\" pos=\"0 0 0\" rot=\"0 0 0\" shadowVolume=\"100 25 100\">\n"
        "\t<environment id_=\"2\" template=\"\" name=\"\" tags=\"\" pos=\"0 0 0\" rot=\"0 0 0\" skybox=\"cloudy.dds\" skyboxtint=\"1 1 1\" skyboxbrightness=\"1.0\" skyboxrot=\"0.0\" ambient=\"1.0\" fogColor=\"0.8 0.8 0.85\" fogParams=\"40 100 0.9 4\" sunBrightness=\"0\" sunColorTint=\"1 1 1\" sunDir=\"auto\" sunSpread=\"0\" sunLength=\"32\" sunFogScale=\"1.0\" sunGlare=\"1.0\" exposure=\"0 10\" brightness=\"1\" wetness=\"0\" puddleamount=\"0\" puddlesize=\"0.5\" rain=\"0\" nightlight=\"true\" ambience=\"outdoor/field.ogg\"/>\n"
        "\t<group id_=\"10\" template=\"\" name='house &amp; \"yard\"' tags=\"\" pos=\"1.5 0.0 2.25\" rot=\"0.0 90.0 0.0\" layer=\"day\" prop0=\"desc=house\" prop1=\"color=1 0 0\" prop2=\"\" prop3=\"\">\n"
        "\t\t<body id_=\"11\" template=\"\" name=\"\" tags=\"unbreakable\" pos=\"1.5 2.25 -3.0\" rot=\"0 0 0\" dynamic=\"true\" desc=\"house\">\n"
        "\t\t\t<vox id_=\"12\" template=\"\" name=\"\" tags=\"\" pos=\"0.1 0.2 0.3\" rot=\"0 0 0\" desc=\"house\" texture=\"\" density=\"1.5\" strength=\"1.0\" collide=\"true\" prop=\"false\" file=\"LEVEL/props/crate1.vox\" object=\"\" scale=\"1\"/>\n"
        "\t\t\t<voxbox id_=\"13\" template=\"\" name=\"\" tags=\"\" pos=\"0 0 0\" rot=\"0 0 0\" desc=\"house\" texture=\"\" density=\"1.0\" strength=\"1.0\" collide=\"true\" prop=\"false\" size=\"10 4 10\" brush=\"\" object=\"\" offset=\"0 0 0\" material=\"wood\" color=\"0.5 0.5 0.45\" pbr=\"0 0 0 0\"/>\n"
        "\t\t</body>\n"
        "\t\t<light id_=\"14\" template=\"\" name=\"\" tags=\"\" pos=\"0.0 3.0 0.0\" rot=\"0 0 0\" type=\"sphere\" color=\"1 0.9 0.8\" scale=\"2\" angle=\"90\" penumbra=\"10\" size=\"0.1\" reach=\"0.0\" unshadowed=\"0.0\" fogscale=\"1\" fogiter=\"1\" sound=\"\" glare=\"0\"/>\n"
        "\t\t<trigger id_=\"15\" template=\"\" name=\"\" tags=\"\" pos=\"0 0 0\" rot=\"0 0 0\" type=\"polygon\" size=\"10\" sound=\"\" soundramp=\"2.0\">\n"
        "\t\t\t<vertex pos=\"0.0 0.0\"/>\n"
        "\t\t\t<vertex pos=\"-4.12346 0.0\"/>\n"
        "\t\t\t<vertex pos=\"10000000.0 -0.0\"/>\n"
        "\t\t\t<vertex pos=\"3.5 0.0\"/>\n"
        "\t\t\t<vertex pos=\"-0.0 0.00001\"/>\n"
        "\t\t\t<vertex pos=\"300000000549775575777803994281145270272.0 -123456.78906\"/>\n"
        "\t\t</trigger>\n"
        "\t</group>\n"
        "\t<group id_=\"21\" template=\"\" name='say \"it&apos;s\"' tags=\"\" pos=\"0 0 0\" rot=\"0 0 0\" layer=\"-night\" prop0=\"\" prop1=\"\" prop2=\"\" prop3=\"\"/>\n"
        "\t<voxscript id_=\"30\" template=\"\" name=\"\" tags=\"\" pos=\"0 0 0\" rot=\"0 0 0\" desc=\"\" texture=\"\" density=\"1.0\" strength=\"1.0\" collide=\"true\" prop=\"false\" file=\"script/gen.lua\">\n"
        "\t\t<parameters mode='a\"b' size=\"4\"/>\n"
        "\t</voxscript>\n"
        "\t<water id_=\"40\" template=\"\" name=\"\" tags=\"\" pos=\"0 0 0\" rot=\"0 0 0\" type=\"box\" size=\"1000 1000\" depth=\"10\" wave=\"0.5\" ripple=\"0.5\" motion=\"0.5\" foam=\"0.5\">\n"
        "\t\t<vertex pos=\"1.0 2.0\"/>\n"
        "\t\t<vertex pos=\"3.33333 5.0\"/>\n"
        "\t</water>\n"
        "\t<location id_=\"50\" template=\"\" name=\"   \" tags=\"\" pos=\"0 0 0\" rot=\"0 0 0\"/>\n"
        "\t<layers>\n"
        "\t\t<layer name=\"night\" visible=\"false\"/>\n"
        "\t\t<layer name=\"day\" visible=\"true\"/>\n"
        "\t\t<layer name=\"rain\" visible=\"false\"/>\n"
        "\t</layers>\n"
        "</scene>\n");
}
