#include "document/EditorVoxScriptRecord.h"
#include "document/EntityKinds.h"
#include "document/VoxelShapeList.h"
#include "editor/Editor.h"
#include "game/Game.h"
#include "support/CapturedOutput.h"
#include "support/GameTestAccess.h"
#include "support/MathSupport.h"

#include "DocumentSupport.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

// The editor as the game's own, so that the nodes' rebuilds reach its caches.
class ShapePreviewsTest : public DocumentTest
{
protected:
    ShapePreviewsTest()
    {
        insideOf(game).editor = &editor;
        g_game = &game;
    }
    ~ShapePreviewsTest() override { g_game = nullptr; }

    DocEntity* node(const char* element, std::initializer_list<std::pair<const char*, const char*>> values)
    {
        DocEntity* e = addNode(editor.root ? editor.root : addNode(nullptr, "scene"), element);
        for (const auto& [name, value] : values)
            e->properties.set(name, value);
        return e;
    }

    static void expectBox(const TAabb& box, const TVec3& min, const TVec3& max)
    {
        expectNear(box.min, min, 1e-5f);
        expectNear(box.max, max, 1e-5f);
    }

    Game game;
};

} // namespace

// Each trigger type gets the size its shape needs; other types and fitting sizes are left alone.
TEST_F(ShapePreviewsTest, triggerSizesFollowTheType)
{
    struct Case
    {
        const char* type;
        const char* size;
        const char* expected;
    };
    const Case cases[] = {
        {"box", "4 2", "10 10 10"},  {"box", "4 2 6", "4 2 6"}, {"sphere", "3 4", "10"}, {"sphere", "3", "3"},
        {"polygon", "5", "5"},       {"polygon", "1 2", "10"}, {"cone", "1 2", "1 2"},
    };
    for (const Case& c : cases) {
        DocEntity* e = node("trigger", {{"type", c.type}, {"size", c.size}});
        e->rebuild(editor.previewSources());
        EXPECT_EQ(e->properties.get("size"), TString(c.expected)) << c.type << " \"" << c.size << "\"";
    }
}

TEST_F(ShapePreviewsTest, aPolygonTriggerGetsTheSquareAndItsBounds)
{
    DocEntity* e = node("trigger", {{"type", "polygon"}, {"size", "5"}});
    e->rebuild(editor.previewSources());
    TArray<TVec2, 16>* outline = e->polygonVertices();
    ASSERT_NE(outline, nullptr);
    ASSERT_EQ(outline->count(), 4);
    EXPECT_EQ((*outline)[0].x, -5.0f);
    EXPECT_EQ((*outline)[0].y, -5.0f);
    EXPECT_EQ((*outline)[2].x, 5.0f);
    EXPECT_EQ((*outline)[2].y, 5.0f);
    TAabb box;
    e->localBounds(box, editor.previewSources());
    expectBox(box, TVec3(-5, 0, -5), TVec3(5, 5, 5));

    // Switched to another type the outline is no longer offered.
    e->properties.set("type", "box");
    EXPECT_EQ(e->polygonVertices(), nullptr);
}

TEST_F(ShapePreviewsTest, boundsByKind)
{
    struct Case
    {
        const char* element;
        std::initializer_list<std::pair<const char*, const char*>> values;
        TVec3 min, max;
    };
    const Case cases[] = {
        {"body", {}, TVec3(-0.2f, -0.2f, -0.2f), TVec3(0.2f, 0.2f, 0.2f)},
        {"trigger", {{"type", "box"}, {"size", "4 2 6"}}, TVec3(-2, 0, -3), TVec3(2, 2, 3)},
        {"trigger", {{"type", "sphere"}, {"size", "3"}}, TVec3(-3, -3, -3), TVec3(3, 3, 3)},
        // An unknown type keeps the empty box, which falls back to ±0.2.
        {"trigger", {{"type", "cone"}, {"size", "4 2 6"}}, TVec3(-0.2f, -0.2f, -0.2f), TVec3(0.2f, 0.2f, 0.2f)},
        {"water", {{"type", "box"}, {"size", "20 10"}, {"depth", "3"}}, TVec3(-10, -3, -5), TVec3(10, 0, 5)},
        {"light", {{"type", "area"}, {"size", "2 1"}}, TVec3(-1, -0.5f, 0), TVec3(1, 0.5f, 0)},
        {"light", {{"type", "cone"}, {"size", "0.5"}}, TVec3(-0.5f, -0.5f, -0.5f), TVec3(0.5f, 0.5f, 0.5f)},
        {"screen", {{"size", "2 1"}}, TVec3(-1, -0.5f, 0), TVec3(1, 0.5f, 0)},
        {"spawnpoint", {}, TVec3(-0.3f, -0.3f, -0.3f), TVec3(0.3f, 0.3f, 0.3f)},
        {"enemy", {}, TVec3(-1, -1, -1), TVec3(1, 1, 1)},
        {"joint", {{"size", "0.4"}}, TVec3(-0.4f, -0.4f, -0.4f), TVec3(0.4f, 0.4f, 0.4f)},
        // The boundary's outline includes (x, 0, z) of each point.
        {"boundary", {}, TVec3(-100, 0, -100), TVec3(100, 0, 100)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.element);
        DocEntity* e = node(c.element, c.values);
        TAabb box;
        e->localBounds(box, editor.previewSources());
        expectBox(box, c.min, c.max);
    }
}

// Children's boxes come in through their transforms: moved, and rotated 90° about y a child's x and z
// extents swap.
TEST_F(ShapePreviewsTest, childrenWidenTheBoxThroughTheirTransforms)
{
    DocEntity* group = node("group", {});
    DocEntity* location = addNode(group, "location");
    location->properties.set("pos", "1 0 0");
    location->rebuild(editor.previewSources());
    TAabb box;
    group->localBounds(box, editor.previewSources());
    expectBox(box, TVec3(0.9f, -0.1f, -0.1f), TVec3(1.1f, 0.1f, 0.1f));

    DocEntity* turned = node("group", {});
    DocEntity* trigger = addNode(turned, "trigger");
    trigger->properties.set("type", "box");
    trigger->properties.set("size", "4 2 6");
    trigger->properties.set("rot", "0 90 0");
    trigger->rebuild(editor.previewSources());
    turned->localBounds(box, editor.previewSources());
    expectBox(box, TVec3(-3, 0, -2), TVec3(3, 2, 2));
}

TEST_F(ShapePreviewsTest, aPolygonWaterWidensByItsOutline)
{
    DocEntity* e = node("water", {{"type", "polygon"}, {"depth", "2"}});
    DocWater* water = static_cast<DocWater*>(e);
    water->vertices.append(TVec2(-1, 4));
    water->vertices.append(TVec2(3, -2));
    water->vertices.append(TVec2(0, 0));
    TAabb box;
    e->localBounds(box, editor.previewSources());
    expectBox(box, TVec3(-1, -2, -2), TVec3(3, 0, 4));
}

TEST_F(ShapePreviewsTest, groupRebuildAppliesOverridesUnlessADocumentIsRead)
{
    DocEntity* group = node("group", {{"prop0", "desc=from group"}});
    DocEntity* body = addNode(group, "body");
    editor.readingDocument = true;
    group->rebuild(editor.previewSources());
    EXPECT_EQ(body->properties.get("desc"), TString());
    editor.readingDocument = false;
    group->rebuild(editor.previewSources());
    EXPECT_EQ(body->properties.get("desc"), TString("from group"));
}

TEST_F(ShapePreviewsTest, baseRebuildReadsPositionInMetresAndRotationInDegrees)
{
    DocEntity* e = node("body", {{"pos", "1 2 3"}, {"rot", "0 90 0"}});
    e->rebuild(editor.previewSources());
    expectNear(e->transform.position, TVec3(1, 2, 3), 0.0f);
    TVec3 x;
    e->transform.rotation.rotate(x, TVec3(1, 0, 0));
    EXPECT_NEAR(x.z, -1.0f, 1e-5f);
}

TEST_F(ShapePreviewsTest, voxCacheKeys)
{
    struct Case
    {
        const char* file;
        const char* object;
        float scale;
        const char* key;
    };
    const Case cases[] = {
        {"a.vox", "", 1.0f, "vox/a.vox:1.0"},
        {"vox/a.vox", "", 1.0f, "vox/a.vox:1.0"},
        // The prefix is matched in exact case only.
        {"VOX/a.vox", "", 1.0f, "vox/VOX/a.vox:1.0"},
        {"a.vox", "door", 0.5f, "vox/a.vox:door:0.5"},
        {"", "", 2.0f, "vox/:2.0"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Editor::voxCacheKey(c.file, c.object, c.scale), TString(c.key)) << c.file;
}

// Keys and values are separated, so parameter sets that only join to the same text differ.
TEST_F(ShapePreviewsTest, signaturesOfDifferentParametersDiffer)
{
    DocVoxScript* a = static_cast<DocVoxScript*>(node("voxscript", {{"file", "s.lua"}}));
    DocVoxScript* b = static_cast<DocVoxScript*>(node("voxscript", {{"file", "s.lua"}}));
    a->parameterValues.set({"ab", "c"});
    b->parameterValues.set({"a", "bc"});
    EXPECT_NE(Editor::voxScriptSignature(a), Editor::voxScriptSignature(b));

    b->parameterValues.clear();
    b->parameterValues.set({"ab", "c"});
    EXPECT_EQ(Editor::voxScriptSignature(a), Editor::voxScriptSignature(b));
    b->properties.set("file", "s.luaab");
    b->parameterValues.clear();
    b->parameterValues.set({"c", ""});
    EXPECT_NE(Editor::voxScriptSignature(a), Editor::voxScriptSignature(b));
}

// A node read back with its script unchanged takes its stashed result; one whose parameters changed
// leaves the record, which the stash's clearing frees (the leak checker watches).
TEST_F(ShapePreviewsTest, stashedResultsAreTakenOnlyWithAMatchingSignature)
{
    DocVoxScript* same = static_cast<DocVoxScript*>(node("voxscript", {{"file", "s.lua"}}));
    DocVoxScript* changed = static_cast<DocVoxScript*>(node("voxscript", {{"file", "s.lua"}}));
    same->id = 10;
    changed->id = 11;
    for (DocVoxScript* e : {same, changed}) {
        e->parameterValues.set({"n", "1"});
        e->parameters.append(TStringTriple{"n", "1", ""});
        e->result = new VoxelShapeList;
    }
    VoxelShapeList* kept = same->result;
    editor.keepVoxScriptResults();
    ASSERT_EQ(editor.voxScriptRecords.count(), 2);

    // As read back by a restore: parameters not reported yet, values as stored.
    same->parameters.clear();
    same->rebuild(editor.previewSources());
    EXPECT_EQ(same->result, kept);
    EXPECT_EQ(same->parameters.count(), 1);
    EXPECT_EQ(editor.voxScriptRecords.find(10), nullptr);

    changed->parameterValues.set({"n", "2"});
    changed->rebuild(editor.previewSources());
    ASSERT_NE(changed->result, nullptr);
    EXPECT_TRUE(changed->result->volumes.empty());
    // Without the game's caches the script cannot run.
    EXPECT_TRUE(changed->broken);
    EXPECT_NE(editor.voxScriptRecords.find(11), nullptr);

    editor.clearVoxScriptStash();
    EXPECT_EQ(editor.voxScriptRecords.count(), 0);
}

// Without the game's renderer the surface is built but not uploaded.
TEST_F(ShapePreviewsTest, aHeadlessWaterRebuildBuildsItsMeshOnly)
{
    DocWater* water = static_cast<DocWater*>(node("water", {{"type", "polygon"}, {"depth", "1"}}));
    water->vertices.append(TVec2(0, 0));
    water->vertices.append(TVec2(1, 1));
    water->rebuild(editor.previewSources());
    ASSERT_EQ(water->vertices.count(), 4);
    EXPECT_EQ(water->previewVertices.count(), 4);
    EXPECT_EQ(water->previewIndices.count(), 6);
    EXPECT_EQ(editor.waterPreviewMesh(water), nullptr);
    TAabb box;
    water->localBounds(box, editor.previewSources());
    expectBox(box, TVec3(-50, -1, -50), TVec3(50, 0, 50));

    // Past the points the game accepts, the outline is not clipped into triangles (the cost grows with
    // the cube of the points), and the preview says so.
    water->vertices.clear();
    for (int i = 0; i < 20000; i++) {
        const float angle = float(i) * 6.2831853f / 20000.0f;
        water->vertices.append(TVec2(std::cos(angle), std::sin(angle)));
    }
    const std::string printed = printedBy([&] { water->rebuild(editor.previewSources()); });
    EXPECT_EQ(printed, "Water outline of 20000 points is not drawn: at most 4096\n");
    EXPECT_EQ(water->previewVertices.count(), 20000);
    EXPECT_EQ(water->previewIndices.count(), 0);
}
