#include "voxel/VoxScriptContext.h"

#include "core/math/TQuat.h"
#include "core/streams/TMemoryStream.h"
#include "graphics/TPngWriter.h"
#include "support/CapturedOutput.h"
#include "support/ProjectFile.h"
#include "support/ScopedWorkingDirectory.h"
#include "support/TempFolder.h"
#include "tools/VoxWriter.h"
#include "voxel/PaletteStore.h"
#include "voxel/VoxFileCache.h"
#include "voxel/VoxelVolume.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

class VoxScriptTest : public testing::Test
{
protected:
    VoxScriptTest() : cwd(folder.path())
    {
        folder.writeFile("data/voxscript/common.lua", "shared = 1\n");
        folder.makeFolder("data/brush");
        // Palette indices 4 and 9 in a 2 × 1 × 1 brush.
        VoxWriter w;
        w.model(2, 1, 1, {{0, 0, 0, 4}, {1, 0, 0, 9}});
        EXPECT_TRUE(VoxWriter::save(folder / "data/brush/pair.vox", w.bytes()));
        VoxWriter row;
        row.model(2, 1, 1, {{0, 0, 0, 1}, {1, 0, 0, 2}});
        EXPECT_TRUE(VoxWriter::save(folder / "data/brush/row.vox", row.bytes()));
    }
    ~VoxScriptTest() override { takeVolumes(); }

    void writePng(const std::string& name, int width, int height, const std::vector<uint8_t>& rgba)
    {
        TMemoryStream png;
        TPngWriter writer;
        ASSERT_TRUE(TPngWriter::create(writer, png, width, height, true));
        ASSERT_TRUE(writer.write(rgba.data(), false));
        folder.writeFile("data/voxscript/" + name,
                         std::string(reinterpret_cast<const char*>(png.data()), size_t(png.size())));
    }

    // A new context that has loaded script (and run init when asked); what it printed goes to printed.
    bool run(const std::string& script, bool init = true)
    {
        takeVolumes();
        folder.writeFile("data/voxscript/test.lua", script);
        context = std::make_unique<VoxScriptContext>(cache, *store, "lvl");
        context->cellBudget = cellBudget;
        context->drawBudget = drawBudget;
        bool ok = false;
        printed = printedBy([&] {
            ok = context->load("data/voxscript/test.lua", &parameters);
            if (init)
                context->runInit();
        });
        return ok;
    }
    // Non-zero cells of all produced grids.
    int voxelCount() const
    {
        int n = 0;
        for (const VoxelVolume* v : context->volumes)
            for (int64_t i = 0; i < int64_t(v->sizeX) * v->sizeY * v->sizeZ; i++)
                n += v->voxels[i] != 0;
        return n;
    }
    void takeVolumes()
    {
        if (context)
            for (VoxelVolume* v : context->volumes)
                delete v;
        context.reset();
    }

    TempFolder folder;
    ScopedWorkingDirectory cwd;
    VoxFileCache cache;
    std::unique_ptr<PaletteStore> store = std::make_unique<PaletteStore>();
    std::unique_ptr<VoxScriptContext> context;
    TArray<TStringTriple> parameters;
    std::string printed;
    int64_t cellBudget = VoxScriptContext::defaultCellBudget;
    int64_t drawBudget = VoxScriptContext::defaultDrawBudget;
};

size_t occurrences(const std::string& text, const std::string& part)
{
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        n++;
    return n;
}

} // namespace

// Parameters asked for by top-level code are recorded with their default text; a stored value answers
// token by token; a name with a space is refused; a question inside init records nothing.
TEST_F(VoxScriptTest, parameters)
{
    context = std::make_unique<VoxScriptContext>(cache, *store, "lvl");
    context->parameterValues.set({"q", "5"});
    context->parameterValues.set({"n", "7 8 9"});
    folder.writeFile("data/voxscript/test.lua", R"(
a, b = GetFloat("p", 1, 2)
c, d = GetFloat("q", 1, 2)
e = GetInt("has space", 3)
f, g = GetInt("n", 1, 2)
s = GetString("name", "def", "a hint")
function init() later = GetFloat("late", 4) end
)");
    bool ok = false;
    printed = printedBy([&] {
        ok = context->load("data/voxscript/test.lua", &parameters);
        context->runInit();
    });
    ASSERT_TRUE(ok) << printed;
    struct Expected
    {
        const char* global;
        float value;
    };
    const Expected values[] = {{"a", 1}, {"b", 2}, {"c", 5}, {"d", 0}, {"e", 3}, {"f", 7}, {"g", 8}, {"later", 4}};
    for (const Expected& v : values)
        EXPECT_FLOAT_EQ(context->lua.getGlobalNumber(v.global), v.value) << v.global;
    EXPECT_EQ(context->lua.getGlobalString("s"), TString("def"));
    EXPECT_NE(printed.find("ERROR: Don't use spaces in parameter name: has space\n"), std::string::npos) << printed;
    ASSERT_EQ(parameters.count(), 4);
    const char* recorded[4][3] = {{"p", "1.0 2.0", ""}, {"q", "1.0 2.0", ""}, {"n", "1 2", ""}, {"name", "def", "a hint"}};
    for (int i = 0; i < 4; i++) {
        EXPECT_EQ(parameters[i].name, TString(recorded[i][0]));
        EXPECT_EQ(parameters[i].value, TString(recorded[i][1]));
        EXPECT_EQ(parameters[i].hint, TString(recorded[i][2]));
    }
    EXPECT_EQ(context->parameterList, nullptr);
}

// Materials count from 1 inside init; a brush's used indices take the next ones in increasing order;
// Material picks brushes by number and ignores numbers past them; a missing brush draws empty cells.
TEST_F(VoxScriptTest, materialsAndBrushes)
{
    ASSERT_TRUE(run(R"(
function init()
  m1 = CreateMaterial("wood", 1, 0, 0)
  m2 = CreateMaterial("metal", 0, 1, 0, 0.5, 0.1, 0.2, 0.3, 0.4)
  pair = CreateBrush("pair.vox", false)
  missing = CreateBrush("none.vox", false)
  sx, sy, sz = GetBrushSize(pair)
  Material(300)
  Vox(0, 0, 0, 0, 0, 0)
  Box(0, 0, 0, 3, 1, 1)
  Material(257)
  Box(0, 0, 0, 1, 1, 1)
end
)")) << printed;
    VoxScriptContext& c = *context;
    EXPECT_EQ(c.lua.getGlobalInt("m1"), 1);
    EXPECT_EQ(c.lua.getGlobalInt("m2"), 2);
    EXPECT_EQ(c.lua.getGlobalInt("pair"), 256);
    EXPECT_EQ(c.lua.getGlobalInt("missing"), 257);
    EXPECT_EQ(c.lua.getGlobalInt("sx"), 2);
    EXPECT_EQ(c.lua.getGlobalInt("sy"), 1);
    EXPECT_EQ(c.lua.getGlobalInt("sz"), 1);
    EXPECT_EQ(c.palette.materials[1].kind, MaterialWood);
    EXPECT_EQ(c.palette.materials[1].color.a, 1.0f);
    EXPECT_EQ(c.palette.materials[2].kind, MaterialMetal);
    EXPECT_FLOAT_EQ(c.palette.materials[2].color.a, 0.5f);
    EXPECT_FLOAT_EQ(c.palette.materials[2].emissive, 0.4f);
    EXPECT_EQ(c.brushes[0].materialMap[4], 3);
    EXPECT_EQ(c.brushes[0].materialMap[9], 4);
    EXPECT_EQ(c.brushes[0].materialMap[255], 255);
    EXPECT_TRUE(sameMaterial(c.palette.materials[3], store->getPalette(c.brushes[0].volume->paletteIndex)->materials[4]));
    EXPECT_EQ(c.nextMaterial, 5);
    EXPECT_EQ(c.brush, 1);
    EXPECT_EQ(c.material, 0);
    EXPECT_NE(printed.find("Could not load brush data/brush/none.vox\n"), std::string::npos) << printed;
    // Material(300) kept material 1; the missing brush cleared the first cell.
    ASSERT_EQ(c.volumes.count(), 1);
    const VoxelVolume* v = c.volumes[0];
    EXPECT_EQ(v->sizeX, 2);
    EXPECT_EQ(v->getVoxel(0, 0, 0), 1);
    EXPECT_EQ(v->getVoxel(1, 0, 0), 1);
    EXPECT_NEAR(c.transforms[0].position.x, 0.1f, 1e-6f);
}

// Box grows the 8³ grid with a margin of 8 on every axis; the finished, trimmed grid lies where the Vox
// pose puts its script coordinates.
TEST_F(VoxScriptTest, boxGrowsAndFinishesAtThePose)
{
    ASSERT_TRUE(run("Pos(1, 0, 0)\nVox(3, 4, 5, 0, 90, 0)\nBox(0, 0, 0, 10, 1, 10)\n", false)) << printed;
    ASSERT_NE(context->current, nullptr);
    EXPECT_EQ(context->current->sizeX, 26);
    EXPECT_EQ(context->current->sizeY, 17);
    EXPECT_EQ(context->current->sizeZ, 26);
    for (int a = 0; a < 3; a++)
        EXPECT_EQ(context->origin[a], 8);
    // A box past the grid's end grows that side by the margin and by half the grid (13 of 26 cells), so
    // a long row of boxes copies the grid a few times only; the other axes keep their sizes.
    ASSERT_TRUE(run("Vox(0, 0, 0, 0, 0, 0)\nBox(0, 0, 0, 10, 1, 10)\nBox(0, 0, 0, 21, 1, 1)\n", false)) << printed;
    EXPECT_EQ(context->current->sizeX, 8 + 18 + 13);
    EXPECT_EQ(context->current->sizeY, 17);
    EXPECT_EQ(context->current->sizeZ, 26);

    ASSERT_TRUE(run("function init()\nPos(1, 0, 0)\nVox(3, 4, 5, 0, 90, 0)\nBox(2, -3, 1, 12, -2, 11)\nend\n")) << printed;
    ASSERT_EQ(context->volumes.count(), 1);
    const VoxelVolume* v = context->volumes[0];
    EXPECT_EQ(v->sizeX, 10);
    EXPECT_EQ(v->sizeY, 1);
    EXPECT_EQ(v->sizeZ, 10);
    EXPECT_EQ(context->current, nullptr);
    // Cell (i, j, k) holds script voxel (i + 2, j - 3, k + 1); its corner must lie at the Vox pose
    // applied to the script voxel × 0.1.
    TQuat voxRotation;
    quatFromEuler(voxRotation, TVec3(0, 3.14159265f / 2, 0));
    const TVec3 voxPosition(0.4f, 0.4f, 0.5f);
    const TTransform& pose = context->transforms[0];
    const int cells[][3] = {{0, 0, 0}, {9, 0, 9}, {3, 0, 7}};
    for (const auto& cell : cells) {
        TVec3 got, expected;
        pose.rotation.rotate(got, TVec3(cell[0] * 0.1f, cell[1] * 0.1f, cell[2] * 0.1f));
        got += pose.position;
        voxRotation.rotate(expected, TVec3((cell[0] + 2) * 0.1f, (cell[1] - 3) * 0.1f, (cell[2] + 1) * 0.1f));
        expected += voxPosition;
        EXPECT_NEAR(got.x, expected.x, 1e-5f);
        EXPECT_NEAR(got.y, expected.y, 1e-5f);
        EXPECT_NEAR(got.z, expected.z, 1e-5f);
    }
}

// Shapes whose cell counts and bounds follow from the script alone, the small house among them.
TEST_F(VoxScriptTest, shapesDrawTheirCells)
{
    struct Case
    {
        const char* body;
        int voxels;
        int sx, sy, sz;
    };
    const Case cases[] = {
        {"Sphere(0, 0, 0, 1)", 7, 3, 3, 3},
        {"Sphere(0, 0, 0, 1.5)", 19, 3, 3, 3},
        {"Sphere(0, 0, 0, 0)", 1, 1, 1, 1},
        {"Box(5, 5, 5, 6, 6, 6) Expand()", 27, 3, 3, 3},
        {"Box(0, 0, 0, 1, 1, 1) Expand() Expand()", 125, 5, 5, 5},
        {"Box(0, 0, 0, 2, 1, 1) b = CreateBrush('row.vox', false) Material(b) Expand()", 2, 2, 1, 1},
        {"Box(0, 0, 0, 0, 5, 5) Box(3, 3, 3, 1, 5, 5)", 0, 0, 0, 0},
        // A house: floor, walls cleared inside, a door, a roof of another material.
        {"Box(0, 0, 0, 10, 1, 8) Box(0, 1, 0, 10, 5, 8) Material(0) Box(1, 1, 1, 9, 5, 7) Box(4, 1, 0, 6, 4, 1) "
         "Material(2) Box(0, 5, 0, 10, 6, 8)",
         80 + (320 - 192 - 6) + 80, 10, 6, 8},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(run(std::string("function init() Vox(0, 0, 0, 0, 0, 0) ") + c.body + " end")) << printed;
        ASSERT_EQ(context->volumes.count(), 1);
        const VoxelVolume* v = context->volumes[0];
        EXPECT_EQ(voxelCount(), c.voxels) << c.body;
        EXPECT_EQ(v->sizeX, c.sx) << c.body;
        EXPECT_EQ(v->sizeY, c.sy) << c.body;
        EXPECT_EQ(v->sizeZ, c.sz) << c.body;
    }
}

// An anchored brush starts its pattern at the box's corner; an unanchored one samples script space, moved
// by its transform.
TEST_F(VoxScriptTest, brushSampling)
{
    struct Case
    {
        const char* setup;
        uint8_t first, second;
    };
    const Case cases[] = {
        {"b = CreateBrush('row.vox', false)", 2, 1},
        {"b = CreateBrush('row.vox', true)", 1, 2},
        {"b = CreateBrush('row.vox', false) TranslateBrush(b, 1, 0, 0)", 1, 2},
        {"b = CreateBrush('row.vox', true) FlipBrush(b, 'zx')", 1, 2},
        {"b = CreateBrush('row.vox', true) TranslateBrush(b, 1, 0, 0) FlipBrush(b, 'x')", 2, 1},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(run(std::string("function init() ") + c.setup +
                        " Material(b) Vox(0, 0, 0, 0, 0, 0) Box(1, 0, 0, 3, 1, 1) end"))
            << printed;
        const VoxelVolume* v = context->volumes[0];
        ASSERT_EQ(v->sizeX, 2) << c.setup;
        EXPECT_EQ(v->getVoxel(0, 0, 0), c.first) << c.setup;
        EXPECT_EQ(v->getVoxel(1, 0, 0), c.second) << c.setup;
    }
}

// Terrain from a 2 × 1 image: the lone column's empty neighbour pulls its bottom to 0.
TEST_F(VoxScriptTest, heightmapAndImages)
{
    writePng("h.png", 2, 1, {255, 0, 0, 255, 0, 0, 0, 255});
    writePng("white.png", 1, 1, {255, 255, 255, 255});
    ASSERT_TRUE(run("LoadImage('h.png') w, h = GetImageSize() Vox(0, 0, 0, 0, 0, 0) Heightmap(0, 0, 2, 1)", false))
        << printed;
    EXPECT_EQ(context->lua.getGlobalInt("w"), 2);
    EXPECT_EQ(context->lua.getGlobalInt("h"), 1);
    const VoxelVolume* v = context->current;
    ASSERT_NE(v, nullptr);
    ASSERT_EQ(v->sizeX, 2);
    ASSERT_EQ(v->sizeY, 65);
    ASSERT_EQ(v->sizeZ, 1);
    EXPECT_EQ(context->origin[1], 0);
    for (int y = 0; y < 65; y++) {
        EXPECT_EQ(v->getVoxel(0, y, 0), y < 63 ? 1 : y == 63 ? 2 : 0) << y;
        EXPECT_EQ(v->getVoxel(1, y, 0), 0) << y;
    }

    ASSERT_TRUE(run("LoadImage('white.png') r, g, b, a = GetImagePixel(0, 0) o = GetImagePixel(1, 0)", false));
    for (const char* channel : {"r", "g", "b", "a"})
        EXPECT_FLOAT_EQ(context->lua.getGlobalNumber(channel), 1.0f) << channel;
    EXPECT_FLOAT_EQ(context->lua.getGlobalNumber("o"), 0.0f);

    ASSERT_TRUE(run("LoadImage('absent.png') r = GetImagePixel(0, 0) w = GetImageSize() Vox(0, 0, 0, 0, 0, 0) "
                    "Heightmap(0, 0, 2, 1)",
                    false));
    EXPECT_FLOAT_EQ(context->lua.getGlobalNumber("r"), 0.0f);
    EXPECT_EQ(context->lua.getGlobalInt("w"), 0);
    EXPECT_EQ(context->current->sizeY, 8);
}

// A script that breaks every rule has those calls refused, never a write outside an array.
TEST_F(VoxScriptTest, misuseIsRefused)
{
    writePng("h.png", 2, 1, {255, 0, 0, 255, 0, 0, 0, 255});
    ASSERT_TRUE(run(R"(
function init()
  for i = 1, 300 do last = CreateMaterial("rock", 1, 1, 1) end
  b = CreateBrush("pair.vox", false)
  FlipBrush(999, "x")
  TranslateBrush(-5, 1, 1, 1)
  GetBrushSize(5)
  Box(0, 0, 0, 4, 4, 4)
  Sphere(0, 0, 0, 2)
  Expand()
  Heightmap(0, 0, 2, 2)
  LoadImage("h.png")
  Vox(0, 0, 0, 0, 0, 0)
  Box(-2000000000, 0, 0, 2000000000, 1, 1)
  Sphere(0, 0, 0, 1e30)
  Heightmap(5, 5, 9, 9)
  Heightmap(1, 0, 0, 1)
  Material(1)
  Box(0, 0, 0, 1, 1, 1)
end
)")) << printed;
    EXPECT_EQ(context->lua.getGlobalInt("last"), 0);
    EXPECT_EQ(context->nextMaterial, 256);
    for (int i = 0; i < 256; i++)
        EXPECT_EQ(context->brushes[0].materialMap[i], i == 255 ? 255 : 0) << i;
    EXPECT_NE(printed.find("Invalid brush 5\n"), std::string::npos) << printed;
    EXPECT_NE(printed.find("too big"), std::string::npos) << printed;
    // Only the last box drew (into the empty grid the heightmap outside the image left).
    ASSERT_EQ(context->volumes.count(), 1);
    EXPECT_EQ(voxelCount(), 1);

    // Scripts come with downloaded levels: their state has the sandboxed library set, with no file access.
    ASSERT_TRUE(run("closed = dofile == nil and loadfile == nil and io == nil and os == nil\n", false));
    EXPECT_TRUE(context->lua.getGlobalBool("closed"));
}

// A short script asking for many large shapes stops at its cell budget: the shapes and brushes it holds
// stay within it, and the refusal is said once.
TEST_F(VoxScriptTest, cellBudgetBoundsWhatAScriptHolds)
{
    cellBudget = 20000;
    // Each box grows its 8-cell start grid to 26 cells a side (a margin of 8), then trims to 10.
    ASSERT_TRUE(run(R"(
function init()
  for i = 1, 40 do
    Vox(0, 0, 0, 0, 0, 0)
    Box(0, 0, 0, 10, 10, 10)
  end
  b = CreateBrush("pair.vox", false)
end
)")) << printed;
    EXPECT_EQ(1u, occurrences(printed, "budget of 20000 cells")) << printed;
    int64_t held = 0;
    for (const VoxelVolume* v : context->volumes)
        held += int64_t(v->sizeX) * v->sizeY * v->sizeZ;
    for (const VoxScriptBrush& b : context->brushes)
        held += b.volume ? int64_t(b.volume->sizeX) * b.volume->sizeY * b.volume->sizeZ : 0;
    EXPECT_EQ(held, context->cellsHeld);
    EXPECT_LE(held, 20000);
    // Three boxes fit, the fourth grid would not; the brush of two cells still does.
    EXPECT_EQ(3000, voxelCount());
    ASSERT_EQ(1, context->brushes.count());
    EXPECT_NE(nullptr, context->brushes[0].volume);
}

// Drawing over and over stops at the drawing budget: the call that would pass it draws nothing.
TEST_F(VoxScriptTest, drawBudgetBoundsTheCellsVisited)
{
    drawBudget = 5000;
    ASSERT_TRUE(run(R"(
function init()
  Vox(0, 0, 0, 0, 0, 0)
  for i = 1, 5 do Box(0, 0, 0, 10, 10, 10) end
  Material(2)
  Box(0, 0, 0, 1, 1, 1)
  Sphere(5, 5, 5, 1)
end
)")) << printed;
    EXPECT_EQ(1u, occurrences(printed, "drawing would pass the budget of 5000 cells")) << printed;
    EXPECT_EQ(5000, context->cellsDrawn);
    ASSERT_EQ(1, context->volumes.count());
    const VoxelVolume& v = *context->volumes[0];
    EXPECT_EQ(1, v.getVoxel(0, 0, 0));
    EXPECT_EQ(1000, voxelCount());
}

// The game ships the common file every voxel script runs first, so a level's voxel script loads with
// nothing but its own file.
TEST_F(VoxScriptTest, theShippedCommonFileLoads)
{
    const std::string shipped = readProjectFile("data/voxscript/common.lua");
    ASSERT_FALSE(shipped.empty());
    folder.writeFile("data/voxscript/common.lua", shipped);
    ASSERT_TRUE(run("function init() Vox(0, 0, 0, 0, 0, 0) Box(0, 0, 0, 2, 1, 1) end\n")) << printed;
    EXPECT_EQ(voxelCount(), 2);
}

// A failing common file still runs the script, but load fails and init never runs.
TEST_F(VoxScriptTest, loadingFailures)
{
    folder.writeFile("data/voxscript/common.lua", "this is not lua");
    EXPECT_FALSE(run("ran = true\nfunction init() initRan = true end\n"));
    EXPECT_TRUE(context->lua.getGlobalBool("ran"));
    EXPECT_FALSE(context->lua.getGlobalBool("initRan"));
    EXPECT_FALSE(context->loaded);

    folder.writeFile("data/voxscript/common.lua", "");
    EXPECT_FALSE(run("error('broken')\n"));
    ASSERT_TRUE(run("Vox(0, 0, 0, 0, 0, 0) Box(0, 0, 0, 1, 1, 1)\n"));
    EXPECT_NE(printed.find("Attemt to call non-existent function: init"), std::string::npos) << printed;
    EXPECT_EQ(context->current, nullptr) << "a shape started by top-level code is still finished";
    EXPECT_EQ(voxelCount(), 1);

    // Scripts come with downloaded levels: their state has the sandboxed library set, with no file access.
    ASSERT_TRUE(run("closed = dofile == nil and loadfile == nil and io == nil and os == nil\n", false));
    EXPECT_TRUE(context->lua.getGlobalBool("closed"));
}
