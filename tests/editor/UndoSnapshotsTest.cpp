/*
 * Checks that the undo history gives back whole documents, the selection and the entities that own
 * script results. The tests edit the tree through the editor, push a snapshot after the edits,
 * then step back and forth and compare the document written out as text. The history works on
 * states pushed after a change, so start() has to push the loaded document first, or there would
 * be no base to return to. After a restore the tests reach entities through editor.root again
 * instead of through pointers taken before it.
 */
#include "core/data/TUndoHistory.h"
#include "document/EntityKinds.h"
#include "document/VoxelShapeList.h"
#include "editor/Editor.h"

#include "DocumentSupport.h"
#include "support/LevelXmlSupport.h"

#include <random>
#include <string>
#include <vector>

namespace {

const char* const level = "<scene version=\"3\" id_=\"1\">"
                          "<group id_=\"2\"><body id_=\"3\" desc=\"a\"/><body id_=\"4\"/></group>"
                          "<light id_=\"5\"/>"
                          "</scene>";

// Puts a parent before its children, so the level above gives ids 1, 2, 3, 4, 5. The pointers go
// stale as soon as an entity is deleted.
void collect(DocEntity* e, std::vector<DocEntity*>& out)
{
    out.push_back(e);
    for (DocEntity* child : e->children)
        collect(child, out);
}

// Keeps the order of the selection, so comparing the result checks the order as well as the
// members.
std::vector<uint32_t> selectedIds(const Editor& editor)
{
    std::vector<uint32_t> ids;
    for (const DocEntity* e : editor.selection)
        ids.push_back(e->id);
    return ids;
}

} // namespace

class UndoSnapshotsTest : public DocumentTest
{
protected:
    void start(const char* text)
    {
        // A failed assertion here leaves start() only; the calling test still runs on.
        ASSERT_NE(loadText(editor, text), nullptr);
        // With older entries dropped, the base is the oldest snapshot, and undoing until canUndo()
        // is false ends on it.
        editor.undoHistory->clear();
        editor.undoHistory->push();
    }
    std::string document() { return writeText(editor, editor.root, false); }
};

TEST_F(UndoSnapshotsTest, undoAndRedoGiveBackTheExactDocuments)
{
    start(level);
    const std::string base = document();
    // Two edits, a new attribute on body 4 and the loss of the light, share one push, so a single
    // undo must take back both.
    editor.root->children[0]->children[1]->properties.set("desc", "changed");
    editor.deleteEntity(editor.root->children[1]);
    editor.undoHistory->push();
    const std::string edited = document();
    // Guards the checks below, which would also pass if the edits had changed nothing.
    ASSERT_NE(edited, base);

    editor.undoHistory->undo();
    EXPECT_EQ(document(), base);
    editor.undoHistory->redo();
    EXPECT_EQ(document(), edited);
}

TEST_F(UndoSnapshotsTest, selectionComesBackByIdSkippingWhatIsGone)
{
    start(level);
    DocEntity* light = editor.root->children[1];
    editor.deleteEntity(light);
    editor.undoHistory->push();

    DocEntity* group = editor.root->children[0];
    // Body 4 is picked before body 3, against document order, so the expected {4, 3} shows that
    // the order of selecting survives.
    editor.select(group->children[1], false, true);
    editor.select(group->children[0], false, true);
    editor.undoHistory->undo();
    EXPECT_EQ(selectedIds(editor), (std::vector<uint32_t>{4, 3}));
    EXPECT_EQ(editor.current, nullptr);

    // The light is gone again after the redo.
    editor.select(editor.root->children[1], false, false);
    editor.undoHistory->redo();
    EXPECT_TRUE(editor.selection.empty());
}

TEST_F(UndoSnapshotsTest, aSharedIdSelectsTheFirstInDepthFirstOrder)
{
    start("<scene version=\"3\" id_=\"1\"><group id_=\"2\"><body id_=\"9\" desc=\"deep\"/></group>"
          "<body id_=\"9\" desc=\"shallow\"/></scene>");
    // The shallow body is selected, yet id 9 also belongs to the body in the group, which a
    // depth-first search meets first.
    editor.select(editor.root->children[1], false, false);
    editor.undoHistory->push();
    editor.undoHistory->undo();
    ASSERT_EQ(editor.selection.count(), 1);
    EXPECT_EQ(editor.selection[0]->properties.get("desc"), "deep");
}

TEST_F(UndoSnapshotsTest, randomEditsUndoToTheBaseAndRedoToTheEnd)
{
    start(level);
    const std::string base = document();
    std::mt19937 random(29);
    const char* const kinds[] = {"body", "group", "light", "location", "boundary"};
    for (int step = 0; step < 60; step++) {
        // Collected anew at each step, because the step before may have deleted entities.
        std::vector<DocEntity*> nodes;
        collect(editor.root, nodes);
        DocEntity* e = nodes[random() % nodes.size()];
        switch (random() % 3) {
        case 0:
            e->properties.set("desc", TString("v") + static_cast<int>(random() % 100));
            break;
        case 1: {
            DocEntity* child = createEditorEntity(kinds[random() % 5]);
            e->insertChildAfter(child, nullptr);
            break;
        }
        default:
            // Keeping the root means the list is never empty, so the modulo above never divides by
            // zero.
            if (e != editor.root)
                editor.deleteEntity(e);
            break;
        }
        editor.undoHistory->push();
    }
    const std::string last = document();
    while (editor.undoHistory->canUndo())
        editor.undoHistory->undo();
    EXPECT_EQ(document(), base);
    while (editor.undoHistory->canRedo())
        editor.undoHistory->redo();
    EXPECT_EQ(document(), last);
}

TEST_F(UndoSnapshotsTest, scriptResultsOfASharedIdAreFreedOnRestore)
{
    start("<scene version=\"3\"><voxscript id_=\"6\" file=\"a.lua\"/><voxscript id_=\"6\" file=\"b.lua\"/></scene>");
    // The cast holds because both children of this scene are voxscript entities.
    for (DocEntity* e : editor.root->children)
        static_cast<DocVoxScript*>(e)->result = new VoxelShapeList;
    editor.undoHistory->push();
    // Both results go to the stash under one id; neither may leak (the leak checker watches).
    editor.undoHistory->undo();
    EXPECT_EQ(editor.voxScriptRecords.count(), 0);
    EXPECT_EQ(editor.root->children.count(), 2);
}
