#include "document/EditorVoxScriptRecord.h"
#include "document/EntityKinds.h"
#include "document/VoxelShapeList.h"
#include "editor/Editor.h"
#include "game/Game.h"
#include "graphics/GlFeatures.h"
#include "render/Renderer.h"
#include "support/CapturedOutput.h"
#include "support/GameTestAccess.h"
#include "support/GlTest.h"
#include "support/ScopedWorkingDirectory.h"
#include "support/TempFolder.h"
#include "tools/VoxWriter.h"
#include "voxel/BrushLibrary.h"
#include "voxel/Material.h"
#include "voxel/PaletteStore.h"
#include "voxel/VoxFileCache.h"
#include "voxel/VoxelVolume.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

// An editor that is the game's own, with a renderer, palettes, brushes and a .vox cache, in a data folder
// of the test's own: a 2 × 2 × 2 model "vox/a.vox", an 8 × 4 × 16 brush "brush/b.vox" and a voxel
// script "voxscript/cube.lua" drawing a cube of its parameter "n" (2 by default).
class GlShapePreviews : public GlTest
{
protected:
    GlShapePreviews() : cwd(folder.path())
    {
        folder.makeFolder("data/vox");
        folder.makeFolder("data/brush");
        VoxWriter model;
        model.model(2, 2, 2, {{0, 0, 0, 1}, {1, 1, 1, 2}});
        EXPECT_TRUE(VoxWriter::save(folder / "data/vox/a.vox", model.bytes()));
        std::vector<VoxWriter::Voxel> cells;
        for (int z = 0; z < 16; z++)
            for (int y = 0; y < 4; y++)
                for (int x = 0; x < 8; x++)
                    cells.push_back({uint8_t(x), uint8_t(y), uint8_t(z), uint8_t(1 + (x + y + z) % 3)});
        VoxWriter brush;
        brush.model(8, 4, 16, cells);
        EXPECT_TRUE(VoxWriter::save(folder / "data/brush/b.vox", brush.bytes()));
        folder.writeFile("data/voxscript/common.lua", "");
        folder.writeFile("data/voxscript/cube.lua", "n = GetInt(\"n\", 2)\n"
                                                    "function init()\n"
                                                    "  Vox(0, 0, 0, 0, 0, 0)\n"
                                                    "  Box(0, 0, 0, n, n, n)\n"
                                                    "end\n");

        GameTestAccess inside = insideOf(game);
        inside.renderer = &renderer;
        inside.paletteStore = store.get();
        inside.brushLibrary = &brushes;
        inside.editor = &editor;
        g_game = &game;
        editor.voxFileCache = &files;
    }
    void SetUp() override
    {
        GlTest::SetUp();
        editor.previewFeatures = GlFeatures::probe();
    }
    // The previews die with the tree while the context and the game's parts still exist.
    void TearDown() override
    {
        editor.reset();
        g_game = nullptr;
        GlTest::TearDown();
    }

    DocEntity* node(const char* element, std::initializer_list<std::pair<const char*, const char*>> values)
    {
        DocEntity* e = createEditorEntity(element);
        e->parent = editor.root;
        editor.root->children.append(e);
        for (const auto& [name, value] : values)
            e->properties.set(name, value);
        return e;
    }

    // The single volume of a rebuilt VoxBox or Prismel, or null.
    VoxelVolume* onlyVolume(DocEntity* e)
    {
        VoxelShapeList* list = e->voxelShapes(editor.previewSources());
        return list && list->volumes.count() == 1 ? list->volumes[0] : nullptr;
    }

    TempFolder folder;
    ScopedWorkingDirectory cwd;
    Game game;
    Renderer renderer;
    std::unique_ptr<PaletteStore> store = std::make_unique<PaletteStore>();
    BrushLibrary brushes;
    VoxFileCache files;
    Editor editor;
};

} // namespace

// One list per file, object and scale: the "vox/" prefix and the way the scale is written do not matter.
TEST_F(GlShapePreviews, voxNodesShareOneCachedListPerKey)
{
    DocEntity* plain = node("vox", {{"file", "a.vox"}, {"scale", "1"}});
    DocEntity* prefixed = node("vox", {{"file", "vox/a.vox"}, {"scale", "1.0"}});
    DocEntity* doubled = node("vox", {{"file", "a.vox"}, {"scale", "2"}});
    for (DocEntity* e : {plain, prefixed, doubled})
        e->rebuild(editor.previewSources());

    VoxelShapeList* list = plain->voxelShapes(editor.previewSources());
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(list->volumes.count(), 1);
    EXPECT_NE(list->volumes[0]->texture, 0u);
    EXPECT_FALSE(plain->broken);
    EXPECT_EQ(prefixed->voxelShapes(editor.previewSources()), list);
    EXPECT_NE(doubled->voxelShapes(editor.previewSources()), list);
    EXPECT_EQ(editor.voxShapeLists.count(), 2);

    TAabb box;
    plain->localBounds(box, editor.previewSources());
    EXPECT_GT(box.max.x - box.min.x, 0.19f);

    editor.clearVoxCaches();
    EXPECT_EQ(editor.voxCache.count(), 0);
    EXPECT_EQ(editor.voxShapeLists.count(), 0);
}

// A missing file is tried once however many nodes name it; no file at all is no fault.
TEST_F(GlShapePreviews, missingAndEmptyFiles)
{
    std::vector<DocEntity*> missing;
    for (int i = 0; i < 5; i++)
        missing.push_back(node("vox", {{"file", "gone.vox"}}));
    const std::string printed = printedBy([&] {
        for (DocEntity* e : missing)
            e->rebuild(editor.previewSources());
    });
    for (DocEntity* e : missing) {
        EXPECT_TRUE(e->broken);
        EXPECT_TRUE(e->voxelShapes(editor.previewSources())->volumes.empty());
    }
    EXPECT_EQ(editor.voxShapeLists.count(), 1) << printed;

    DocEntity* none = node("vox", {});
    none->rebuild(editor.previewSources());
    EXPECT_FALSE(none->broken);
    TAabb box;
    none->localBounds(box, editor.previewSources());
    EXPECT_FLOAT_EQ(box.max.x, 0.2f);
}

// A box or prismel without a brush fills with its material: the tree's "New" makes one without a line (and
// the new box is whole).
TEST_F(GlShapePreviews, noBrushNamedIsNoFault)
{
    for (const char* kind : {"voxbox", "prismel"}) {
        SCOPED_TRACE(kind);
        editor.select(editor.root, false, false);
        DocEntity* made = nullptr;
        EXPECT_EQ(printedBy([&] { made = editor.addNewEntity(kind); }), "");
        ASSERT_NE(made, nullptr);
        if (std::string(kind) == "voxbox") {
            EXPECT_NE(onlyVolume(made), nullptr);
        }
    }
}

// Without an own size the brush gives it, its third axis up; an own size stays.
TEST_F(GlShapePreviews, voxBoxSizesFromTheBrush)
{
    DocEntity* derived = node("voxbox", {{"brush", "b.vox"}});
    derived->rebuild(editor.previewSources());
    EXPECT_EQ(derived->properties.getOwn("size"), TString("8 16 4"));
    VoxelVolume* volume = onlyVolume(derived);
    ASSERT_NE(volume, nullptr);
    EXPECT_EQ(volume->sizeX, 8);
    EXPECT_EQ(volume->sizeY, 16);
    EXPECT_EQ(volume->sizeZ, 4);
    EXPECT_NE(volume->texture, 0u);
    EXPECT_FALSE(derived->broken);

    DocEntity* own = node("voxbox", {{"brush", "b.vox"}, {"size", "3 2 1"}});
    own->rebuild(editor.previewSources());
    EXPECT_EQ(own->properties.get("size"), TString("3 2 1"));
    ASSERT_NE(onlyVolume(own), nullptr);
    EXPECT_EQ(onlyVolume(own)->sizeX, 3);

    TAabb box;
    own->localBounds(box, editor.previewSources());
    EXPECT_NEAR(box.max.x, 0.3f, 1e-5f);
    EXPECT_NEAR(box.max.y, 0.2f, 1e-5f);
}

TEST_F(GlShapePreviews, voxBoxMaterialKinds)
{
    struct Case
    {
        const char* material;
        int kind;
    };
    const Case cases[] = {{"wood", MaterialWood}, {"marble", MaterialNone}, {"WOOD", MaterialNone}};
    for (const Case& c : cases) {
        DocEntity* e = node("voxbox", {{"size", "2 2 2"}, {"material", c.material}});
        e->rebuild(editor.previewSources());
        VoxelVolume* volume = onlyVolume(e);
        ASSERT_NE(volume, nullptr) << c.material;
        EXPECT_EQ(store->getPalette(volume->paletteIndex)->materials[1].kind, c.kind) << c.material;
    }
}

// Sizes come from level text: a non-positive axis or an absurd grid gives no volume and a broken node.
TEST_F(GlShapePreviews, voxBoxRefusesBadSizes)
{
    struct Case
    {
        const char* size;
        const char* message;
    };
    const Case cases[] = {
        {"-1 2 2", ""}, {"0 5 5", ""}, {"100000 100000 100000", "too big"}, {"99999999999 1 1", "too big"}};
    for (const Case& c : cases) {
        DocEntity* e = node("voxbox", {{"size", c.size}});
        const std::string printed = printedBy([&] { e->rebuild(editor.previewSources()); });
        EXPECT_TRUE(e->broken) << c.size;
        EXPECT_TRUE(e->voxelShapes(editor.previewSources())->volumes.empty()) << c.size;
        EXPECT_NE(printed.find(c.message), std::string::npos) << c.size << ": " << printed;
    }
}

// The extrusion comes from the brush along the axis: "y" its second dimension, anything but "x" and "y"
// its third.
TEST_F(GlShapePreviews, prismelExtrusionFromTheBrush)
{
    struct Case
    {
        const char* axis;
        const char* extrude;
    };
    const Case cases[] = {{"x", "8"}, {"y", "4"}, {"z", "16"}, {"up", "16"}};
    for (const Case& c : cases) {
        DocEntity* e = node("prismel", {{"brush", "b.vox"}, {"axis", c.axis}});
        e->rebuild(editor.previewSources());
        EXPECT_EQ(e->properties.getOwn("extrude"), TString(c.extrude)) << c.axis;
        EXPECT_FALSE(e->broken) << c.axis;
        ASSERT_NE(onlyVolume(e), nullptr) << c.axis;
        EXPECT_NE(onlyVolume(e)->texture, 0u);
    }

    DocEntity* own = node("prismel", {{"brush", "b.vox"}, {"axis", "y"}, {"extrude", "2"}});
    own->rebuild(editor.previewSources());
    EXPECT_EQ(own->properties.get("extrude"), TString("2"));
    ASSERT_NE(onlyVolume(own), nullptr);
    EXPECT_EQ(onlyVolume(own)->sizeY, 2);

    DocEntity* huge = node("prismel", {{"brush", "b.vox"}, {"extrude", "100000000"}});
    const std::string printed = printedBy([&] { huge->rebuild(editor.previewSources()); });
    EXPECT_TRUE(huge->broken);
    EXPECT_NE(printed.find("too big"), std::string::npos) << printed;
}

// An undo that reads the node back unchanged takes the stashed voxels over without running the script;
// a changed parameter runs it, and the stale voxels go with the stash (the leak checker watches).
TEST_F(GlShapePreviews, voxScriptStashReusesOnlyUnchangedResults)
{
    DocVoxScript* script = static_cast<DocVoxScript*>(node("voxscript", {{"file", "cube.lua"}}));
    const std::string printed = printedBy([&] { script->rebuild(editor.previewSources()); });
    ASSERT_FALSE(script->broken) << printed;
    ASSERT_EQ(script->parameters.count(), 1);
    EXPECT_EQ(script->parameters[0].name, TString("n"));
    ASSERT_NE(script->result, nullptr);
    ASSERT_EQ(script->result->volumes.count(), 1);
    EXPECT_EQ(script->result->volumes[0]->sizeX, 2);
    EXPECT_NE(script->result->volumes[0]->texture, 0u);
    EXPECT_EQ(script->result->names.count(), 1);
    VoxelShapeList* first = script->result;

    editor.keepVoxScriptResults();
    EXPECT_EQ(script->result, nullptr);
    script->rebuild(editor.previewSources());
    EXPECT_EQ(script->result, first);
    EXPECT_EQ(editor.voxScriptRecords.count(), 0);

    editor.keepVoxScriptResults();
    script->parameterValues.set({"n", "3"});
    script->rebuild(editor.previewSources());
    ASSERT_NE(script->result, nullptr);
    ASSERT_EQ(script->result->volumes.count(), 1);
    EXPECT_EQ(script->result->volumes[0]->sizeX, 3);
    EXPECT_EQ(editor.voxScriptRecords.count(), 1);
    editor.clearVoxScriptStash();
    EXPECT_EQ(editor.voxScriptRecords.count(), 0);

    DocEntity* missing = node("voxscript", {{"file", "gone.lua"}});
    printedBy([&] { missing->rebuild(editor.previewSources()); });
    EXPECT_TRUE(missing->broken);
    ASSERT_NE(missing->voxelShapes(editor.previewSources()), nullptr);
    EXPECT_TRUE(missing->voxelShapes(editor.previewSources())->volumes.empty());
}

namespace {

struct MeshVertex
{
    float x, y, z;
};

// The vertex positions of an uploaded mesh, as the view draws them.
std::vector<MeshVertex> positions(const TMesh& mesh)
{
    std::vector<MeshVertex> out;
    for (int i = 0; i < mesh.vertices.getCount(); i++) {
        MeshVertex v;
        std::memcpy(&v, mesh.vertices.getData() + i * mesh.vertices.getStride(), sizeof v);
        out.push_back(v);
    }
    return out;
}

} // namespace

TEST_F(GlShapePreviews, waterMeshesAreUploadedAndOwnedByTheEditSession)
{
    DocWater* box = static_cast<DocWater*>(node("water", {{"size", "20 10"}, {"depth", "3"}}));
    box->rebuild(editor.previewSources());
    const TMesh* boxMesh = editor.waterPreviewMesh(box);
    ASSERT_NE(boxMesh, nullptr);
    const std::vector<MeshVertex> corners = positions(*boxMesh);
    ASSERT_EQ(corners.size(), 4u);
    const float expected[4][2] = {{-10, -5}, {10, -5}, {10, 5}, {-10, 5}};
    for (int i = 0; i < 4; i++) {
        EXPECT_FLOAT_EQ(corners[i].x, expected[i][0]);
        EXPECT_FLOAT_EQ(corners[i].y, 0.0f);
        EXPECT_FLOAT_EQ(corners[i].z, expected[i][1]);
    }
    EXPECT_EQ(boxMesh->indices.getCount(), 6);
    EXPECT_EQ(boxMesh->indices.getUploadedCount(), 6);
    EXPECT_EQ(boxMesh->vertices.getUploadedCount(), 4);
    EXPECT_EQ(boxMesh->format.getCount(), 3);
    EXPECT_EQ(boxMesh->format.getStride(), 28);

    // Two points are no outline: the ±50 square takes their place. Rebuilt twice, the mesh starts over.
    DocWater* polygon = static_cast<DocWater*>(node("water", {{"type", "polygon"}}));
    polygon->vertices.append(TVec2(0, 0));
    polygon->vertices.append(TVec2(1, 1));
    polygon->rebuild(editor.previewSources());
    polygon->rebuild(editor.previewSources());
    ASSERT_EQ(polygon->vertices.count(), 4);
    EXPECT_EQ(polygon->vertices[0].x, -50.0f);
    const TMesh* polygonMesh = editor.waterPreviewMesh(polygon);
    ASSERT_NE(polygonMesh, nullptr);
    EXPECT_NE(polygonMesh, boxMesh);
    const std::vector<MeshVertex> outline = positions(*polygonMesh);
    ASSERT_EQ(outline.size(), 4u);
    EXPECT_FLOAT_EQ(outline[2].x, 50.0f);
    EXPECT_FLOAT_EQ(outline[2].z, 50.0f);
    EXPECT_EQ(polygonMesh->indices.getCount(), 6);
    EXPECT_EQ(polygonMesh->format.getCount(), 3);

    // The mesh goes with its node; the other water keeps its own.
    editor.deleteEntity(polygon);
    EXPECT_EQ(editor.waterPreviewMesh(polygon), nullptr);
    EXPECT_EQ(editor.waterPreviewMesh(box), boxMesh);
}
