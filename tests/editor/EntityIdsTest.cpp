// Editor ids: what the editor makes, pastes and duplicates takes an id no other entity of the document holds,
// so that undo selects again the very entity it was taken from; what a level file brings is kept as it is.
#include "core/data/TUndoHistory.h"
#include "document/DocEntity.h"
#include "document/EditorEntityType.h"
#include "editor/Editor.h"

#include "DocumentSupport.h"
#include "support/CapturedOutput.h"
#include "support/LevelXmlSupport.h"
#include "support/ScopedEnvironment.h"
#include "support/ScopedWorkingDirectory.h"
#include "support/TempFolder.h"

#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace {

// The level's own entities: what a save writes, prefab content left out.
void collectOwn(DocEntity* e, std::vector<DocEntity*>& out)
{
    out.push_back(e);
    if (e->type == EditorInstance)
        return;
    for (DocEntity* child : e->children)
        collectOwn(child, out);
}

// Each id held by more than one of the document's own entities, with how many hold it.
std::map<uint32_t, int> sharedIds(DocEntity* root)
{
    std::vector<DocEntity*> own;
    collectOwn(root, own);
    std::map<uint32_t, int> counts;
    for (DocEntity* e : own)
        counts[e->id]++;
    std::map<uint32_t, int> shared;
    for (const auto& [id, count] : counts) {
        if (count > 1)
            shared[id] = count;
    }
    return shared;
}

} // namespace

class EntityIdsTest : public DocumentTest
{
protected:
    TempFolder folder;
    ScopedWorkingDirectory inFolder{folder.path()};
    // The clipboard is a file of the user folder.
    ScopedEnvironment home{"HOME", folder.path().c_str()};

    void load(const std::string& text)
    {
        folder.writeFile("data/level/test.xml", text);
        ASSERT_TRUE(editor.loadLevel("data/level/test.xml", false));
    }
    int propertyRow(DocEntity* e, const char* name)
    {
        for (int i = 0; i < e->properties.declarationCount(); i++) {
            if (e->properties.declarationName(i) == name)
                return i;
        }
        return -1;
    }
};

// 5,000 entities made one operation after another as the tree's menu makes them (New, Paste, Duplicate, Put in
// group), each id drawn against those already there: none is shared, and each fits the range a level file's
// "id_" holds. Undo after a move of the last one made selects that one again.
TEST_F(EntityIdsTest, fiveThousandMadePastedAndDuplicatedEntitiesShareNoId)
{
    load("<scene version=\"3\"><group/></scene>");
    DocEntity* target = editor.root->children[0];
    const char* const kinds[] = {"body", "rope", "instance", "light", "voxbox", "location", "group"};
    std::vector<DocEntity*> own;
    // The last up to count children of target, selected together.
    const auto selectLast = [&](int count) {
        const int total = target->children.count();
        editor.select(target->children[total - 1], false, false);
        for (int i = total - 2; i >= 0 && i >= total - count; i--)
            editor.select(target->children[i], false, true);
    };
    for (int step = 0; own.size() < 5000; step++) {
        switch (step % 4) {
        case 0:
            editor.select(target, false, false);
            ASSERT_NE(editor.addNewEntity(kinds[step / 4 % 7]), nullptr);
            break;
        case 1:
            selectLast(12);
            editor.copySelection();
            editor.select(target, false, false);
            editor.pasteClipboard(step % 8 == 1);
            break;
        case 2:
            selectLast(16);
            editor.duplicateSelection();
            break;
        default:
            selectLast(2);
            editor.putInNewParent("group");
            break;
        }
        own.clear();
        collectOwn(editor.root, own);
    }
    EXPECT_EQ(sharedIds(editor.root), (std::map<uint32_t, int>{}));
    for (DocEntity* e : own)
        EXPECT_LE(e->id, 0x7ffffffeu);

    // The newest entity moved through its "pos" field, then undone: it is the one selected again.
    DocEntity* last = target->children[target->children.count() - 1];
    editor.select(last, false, false);
    const uint32_t id = last->id;
    const TString pos = last->properties.getOwn("pos");
    const int row = propertyRow(last, "pos");
    ASSERT_GE(row, 0);
    std::strcpy(editor.propertyText[row], "40 0 0");
    ASSERT_TRUE(editor.panels.applyPropertyText(row));
    editor.undoHistory->undo();
    ASSERT_NE(editor.current, nullptr);
    EXPECT_EQ(editor.current->id, id);
    EXPECT_EQ(editor.current->parent, editor.root->children[0]);
    EXPECT_EQ(editor.current, editor.root->children[0]->children[editor.root->children[0]->children.count() - 1]);
    EXPECT_EQ(editor.current->properties.getOwn("pos"), pos);
}

// A level file's ids load as they are, shared ones included, and a save writes them back; an entity whose
// element has none gets one nobody holds, and so does every entity the editor makes later.
TEST_F(EntityIdsTest, aLevelsIdsAreKeptAndMissingOnesAreGivenUnused)
{
    load("<scene version=\"3\" id_=\"1\"><body id_=\"7\"/><body id_=\"7\"/><body/><location/></scene>");
    EXPECT_EQ(editor.root->children[0]->id, 7u);
    EXPECT_EQ(editor.root->children[1]->id, 7u);
    EXPECT_EQ(sharedIds(editor.root), (std::map<uint32_t, int>{{7u, 2}}));
    editor.select(editor.root, false, false);
    for (int i = 0; i < 20; i++)
        editor.addNewEntity("body");
    EXPECT_EQ(sharedIds(editor.root), (std::map<uint32_t, int>{{7u, 2}}));
    for (DocEntity* e : editor.root->children)
        EXPECT_LE(e->id, 0x7ffffffeu);

    bool saved = false;
    printedBy([&] { saved = editor.saveInPlace(); });
    ASSERT_TRUE(saved);
    const std::string text = folder.readFile("data/level/test.xml");
    int sevens = 0;
    for (size_t at = text.find("id_=\"7\""); at != std::string::npos; at = text.find("id_=\"7\"", at + 1))
        sevens++;
    EXPECT_EQ(sevens, 2) << text;
}
