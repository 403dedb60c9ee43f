#include "document/EntityBlocks.h"
#include "document/EntityKinds.h"

#include "DocumentSupport.h"
#include "support/LevelXmlSupport.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

// Room is aligned, never overlaps, and each object is given back on its own: blocks filled, passed and
// let go of, objects made alone, and objects that outlive the blocks object that made them. A block freed
// too early or never shows under the sanitizers' leak and use checks.
TEST(EntityBlocks, roomIsAlignedAndEachObjectIsGivenBackAlone)
{
    struct Made
    {
        unsigned char* room;
        size_t size;
    };
    std::vector<Made> made;
    {
        EntityBlocks blocks;
        // Sizes from a few bytes to past what a block takes, enough to fill several blocks.
        const size_t sizes[] = {1, 16, 248, 392, 1000, 9000, 70000};
        for (int i = 0; i < 700; i++) {
            const size_t size = sizes[i % 7];
            auto* room = static_cast<unsigned char*>(blocks.allocate(size));
            ASSERT_NE(room, nullptr);
            EXPECT_EQ(reinterpret_cast<uintptr_t>(room) % 16, 0u);
            for (size_t b = 0; b < size; b++)
                room[b] = static_cast<unsigned char>(i);
            made.push_back({room, size});
        }
        auto* alone = static_cast<unsigned char*>(EntityBlocks::allocateAlone(40));
        alone[39] = 7;
        made.push_back({alone, 40});
        // Every other one now, while the blocks object still fills its last block.
        for (size_t i = 0; i < made.size(); i += 2) {
            EntityBlocks::release(made[i].room, made[i].size);
            made[i].room = nullptr;
        }
    }
    // The rest kept their bytes and go after the blocks object.
    for (size_t i = 0; i < made.size(); i++) {
        if (!made[i].room)
            continue;
        const unsigned char expected = i == 700 ? 7 : static_cast<unsigned char>(i);
        const size_t last = made[i].size - 1;
        EXPECT_EQ(made[i].room[last], expected) << i;
        EntityBlocks::release(made[i].room, made[i].size);
    }
    EntityBlocks::release(nullptr, 16);
}

using EntityBlocksTest = DocumentTest;

// Nodes read into blocks are deleted one by one by the editor's edits and all at once with the tree, and
// nodes made on the heap sit in the same tree.
TEST_F(EntityBlocksTest, nodesOfAReadAreDeletedAloneOrWithTheTree)
{
    std::string text = "<scene version=\"3\">\n";
    for (int i = 0; i < 400; i++)
        text += "\t<group name=\"g" + std::to_string(i) + "\"><body><voxbox size=\"1 1 1\"/></body></group>\n";
    text += "</scene>\n";
    DocEntity* root = loadText(document, text);
    ASSERT_NE(root, nullptr);
    ASSERT_EQ(root->children.count(), 400);

    // One group in three goes alone; a heap node joins the tree in the place of another.
    for (int i = 399; i >= 0; i -= 3)
        document.deleteEntity(root->children[i]);
    DocEntity* made = createEditorEntity("location");
    ASSERT_NE(made, nullptr);
    root->insertChildAfter(made, nullptr);
    EXPECT_EQ(root->children.count(), 267);
    EXPECT_EQ(root->children[1]->properties.get("name"), "g2");
    EXPECT_EQ(root->children[1]->children[0]->children[0]->properties.get("size"), "1 1 1");

    // A second read while the first document lives, then both go.
    DocEntity* copy = readText(document, writeText(document, root, false));
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->children.count(), 267);
    document.deleteEntity(copy);
    document.clearTree();
    EXPECT_EQ(document.root, nullptr);
}
