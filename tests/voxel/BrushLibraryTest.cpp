#include "voxel/BrushLibrary.h"

#include "core/geometry/Polygon2d.h"
#include "support/CapturedOutput.h"
#include "support/ScopedWorkingDirectory.h"
#include "support/TempFolder.h"
#include "tools/VoxWriter.h"
#include "voxel/Palette.h"
#include "voxel/PaletteStore.h"
#include "voxel/VoxFileCache.h"
#include "voxel/VoxelVolume.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

// Brush cell (x, y, z) holds index 1 + x + sx·y + sx·sy·z, so a sampled value names its brush cell.
int brushIndex(int x, int y, int z, int sx, int sy)
{
    return 1 + x + sx * y + sx * sy * z;
}

class BrushLibraryTest : public testing::Test
{
protected:
    BrushLibraryTest() : cwd(folder.path())
    {
        folder.makeFolder("data/brush");
        writeBrush("b.vox", 4, 4, 2);
        writeBrush("tall.vox", 2, 3, 4);
    }
    void writeBrush(const std::string& name, int sx, int sy, int sz)
    {
        std::vector<VoxWriter::Voxel> voxels;
        for (int z = 0; z < sz; z++)
            for (int y = 0; y < sy; y++)
                for (int x = 0; x < sx; x++)
                    voxels.push_back({uint8_t(x), uint8_t(y), uint8_t(z), uint8_t(brushIndex(x, y, z, sx, sy))});
        VoxWriter w;
        w.model(sx, sy, sz, voxels);
        ASSERT_TRUE(VoxWriter::save(folder / ("data/brush/" + name), w.bytes()));
    }
    VoxelVolume* box(int sx, int sy, int sz, const char* brush, TVec3 offset = TVec3(0, 0, 0),
                     const MaterialSpec& spec = MaterialSpec())
    {
        return library.fillBox(cache, *store, "lvl", sx, sy, sz, brush, offset, spec);
    }

    TempFolder folder;
    ScopedWorkingDirectory cwd;
    VoxFileCache cache;
    std::unique_ptr<PaletteStore> store = std::make_unique<PaletteStore>();
    BrushLibrary library;
};

TArray<TVec2> outlineOf(std::initializer_list<TVec2> points)
{
    TArray<TVec2> outline;
    for (const TVec2& p : points)
        outline.append(p);
    return outline;
}

} // namespace

// "hole" is the exact word: a capitalised one, lacking ".vox", is a plain material fill.
TEST_F(BrushLibraryTest, holeAndPlainFills)
{
    std::unique_ptr<VoxelVolume> hole(box(2, 3, 4, "hole"));
    ASSERT_NE(hole, nullptr);
    ASSERT_EQ(hole->sizeX * hole->sizeY * hole->sizeZ, 24);
    for (int i = 0; i < 24; i++)
        ASSERT_EQ(hole->voxels[i], 255);
    const Material& marker = store->getPalette(hole->paletteIndex)->materials[255];
    EXPECT_EQ(marker.kind, MaterialNone);
    EXPECT_EQ(marker.color.r, 1.0f);
    EXPECT_EQ(marker.color.g, 0.0f);
    EXPECT_EQ(marker.color.a, 1.0f);

    MaterialSpec wood;
    wood.kind = MaterialWood;
    wood.color = TVec4(0.5f, 0.4f, 0.3f, 1.0f);
    for (const char* name : {"Hole", "wood"}) {
        std::unique_ptr<VoxelVolume> plain(box(3, 1, 2, name, TVec3(0, 0, 0), wood));
        ASSERT_NE(plain, nullptr) << name;
        for (int i = 0; i < 6; i++)
            ASSERT_EQ(plain->voxels[i], 1) << name;
        const Material& m = store->getPalette(plain->paletteIndex)->materials[1];
        EXPECT_EQ(m.kind, MaterialWood);
        EXPECT_EQ(m.color.r, 0.5f);
        EXPECT_EQ(m.color.g, 0.4f);
        EXPECT_EQ(m.color.b, 0.3f);
        EXPECT_EQ(m.color.a, 1.0f);
    }
}

// Sizes from a level file that are zero, negative or beyond any grid give an empty grid, never a wrapped
// allocation.
TEST_F(BrushLibraryTest, badBoxSizesGiveAnEmptyGrid)
{
    const int sizes[][3] = {{0, 4, 4}, {4, -1, 4}, {-5, -5, -5}, {100000, 100000, 100000}, {2049, 1, 1}};
    for (const auto& s : sizes) {
        for (const char* brush : {"hole", "wood", "b.vox"}) {
            VoxelVolume* v = nullptr;
            printedBy([&] { v = box(s[0], s[1], s[2], brush); });
            std::unique_ptr<VoxelVolume> owned(v);
            ASSERT_NE(v, nullptr) << s[0] << " " << brush;
            EXPECT_EQ(v->sizeX * v->sizeY * v->sizeZ, 0);
        }
    }
}

// The shape's y samples the brush's third axis; offsets round half up and negative ones wrap.
TEST_F(BrushLibraryTest, boxRepeatsTheBrushWithOffsets)
{
    std::unique_ptr<VoxelVolume> v(box(8, 3, 8, "b.vox"));
    ASSERT_NE(v, nullptr);
    for (int z = 0; z < 8; z++)
        for (int y = 0; y < 3; y++)
            for (int x = 0; x < 8; x++)
                ASSERT_EQ(v->getVoxel(x, y, z), brushIndex(x % 4, z % 4, y % 2, 4, 4)) << x << y << z;
    const int layers[] = {0, 1, 0};
    for (int y = 0; y < 3; y++)
        EXPECT_EQ(v->getVoxel(0, y, 0), brushIndex(0, 0, layers[y], 4, 4));

    struct Case
    {
        float offset;
        int firstColumn;
    };
    const Case cases[] = {{-1.0f, 3}, {0.5f, 1}, {0.49f, 0}, {-5.0f, 3}, {4.0f, 0}, {-4.0f, 0}, {1e30f, 0}};
    for (const Case& c : cases) {
        std::unique_ptr<VoxelVolume> shifted(box(2, 1, 1, "b.vox", TVec3(c.offset, 0, 0)));
        ASSERT_NE(shifted, nullptr);
        EXPECT_EQ(shifted->getVoxel(0, 0, 0), brushIndex(c.firstColumn, 0, 0, 4, 4)) << c.offset;
        EXPECT_EQ(shifted->getVoxel(1, 0, 0), brushIndex((c.firstColumn + 1) % 4, 0, 0, 4, 4)) << c.offset;
    }
    // offset.y wraps by the brush's third axis (2), offset.z by its second (4).
    std::unique_ptr<VoxelVolume> yz(box(1, 1, 1, "b.vox", TVec3(0, -1, -1)));
    EXPECT_EQ(yz->getVoxel(0, 0, 0), brushIndex(0, 3, 1, 4, 4));
}

// A neutral spec keeps the brush's palette; a tint or added values make a new one with every entry changed.
TEST_F(BrushLibraryTest, tintMakesANewPalette)
{
    VoxelVolume* brush = library.get(cache, *store, "lvl", "b.vox");
    ASSERT_NE(brush, nullptr);
    std::unique_ptr<VoxelVolume> neutral(box(1, 1, 1, "b.vox"));
    EXPECT_EQ(neutral->paletteIndex, brush->paletteIndex);

    MaterialSpec spec;
    spec.color = TVec4(0.5f, 1.0f, 1.0f, 1.0f);
    spec.metalness = 0.25f;
    std::unique_ptr<VoxelVolume> tinted(box(1, 1, 1, "b.vox", TVec3(0, 0, 0), spec));
    ASSERT_NE(tinted->paletteIndex, brush->paletteIndex);
    const Material original = store->getPalette(brush->paletteIndex)->materials[1];
    const Material& m = store->getPalette(tinted->paletteIndex)->materials[1];
    EXPECT_FLOAT_EQ(m.color.r, original.color.r * 0.5f);
    EXPECT_FLOAT_EQ(m.color.g, original.color.g);
    EXPECT_FLOAT_EQ(m.metalness, original.metalness + 0.25f);
}

// A brush that cannot be read prints its path at every request and is tried again; once the file is
// there it loads. brushSize reports the brush's own axis order.
TEST_F(BrushLibraryTest, missingBrushIsRetried)
{
    for (int attempt = 0; attempt < 2; attempt++) {
        VoxelVolume* v = reinterpret_cast<VoxelVolume*>(1);
        const std::string out = printedBy([&] { v = box(2, 2, 2, "late.vox"); });
        EXPECT_EQ(v, nullptr);
        EXPECT_NE(out.find("Could not load brush data/brush/late.vox\n"), std::string::npos) << out;
    }
    int x = -1, y = -1, z = -1;
    printedBy([&] { EXPECT_FALSE(library.brushSize(cache, *store, "lvl", "late.vox", x, y, z)); });
    EXPECT_EQ(x, -1);
    // The file cache remembers a failed read until the next level, as the game clears both together.
    writeBrush("late.vox", 2, 3, 4);
    cache.clearAll();
    ASSERT_TRUE(library.brushSize(cache, *store, "lvl", "late.vox", x, y, z));
    EXPECT_EQ(x, 2);
    EXPECT_EQ(y, 3);
    EXPECT_EQ(z, 4);
    std::unique_ptr<VoxelVolume> v(box(2, 2, 2, "late.vox"));
    EXPECT_NE(v, nullptr);

    library.clear();
    EXPECT_NE(library.get(cache, *store, "lvl", "tall.vox"), nullptr);
}

// The unit square: x and z cover 10 cells, the extrusion's layers sample the brush below 0 when negative.
TEST_F(BrushLibraryTest, polygonFill)
{
    const TArray<TVec2> square = outlineOf({{0, 0}, {1, 0}, {1, 1}, {0, 1}});
    for (int extrude : {2, -2}) {
        TVec3 origin(9, 9, 9);
        std::unique_ptr<VoxelVolume> v(
            library.fillPolygon(cache, *store, "lvl", 1, square, "tall.vox", TVec3(0, 0, 0), extrude, origin));
        ASSERT_NE(v, nullptr);
        EXPECT_EQ(v->sizeX, 10);
        EXPECT_EQ(v->sizeY, 2);
        EXPECT_EQ(v->sizeZ, 10);
        EXPECT_FLOAT_EQ(origin.x, 0.0f);
        EXPECT_FLOAT_EQ(origin.y, extrude < 0 ? -0.2f : 0.0f);
        EXPECT_FLOAT_EQ(origin.z, 0.0f);
        // Axis 1: brush (u, layer, v) of a 2 × 3 × 4 brush; layers -2 and -1 wrap to 1 and 2.
        const int firstLayer = extrude < 0 ? 1 : 0;
        for (int e = 0; e < 2; e++)
            for (int j = 0; j < 10; j++)
                for (int i = 0; i < 10; i++)
                    ASSERT_EQ(v->getVoxel(i, e, j), brushIndex(i % 2, (firstLayer + e) % 3, j % 4, 2, 3))
                        << i << " " << e << " " << j;
    }

    // Axis table: 0 puts the layer on the brush's first axis, 2 on its third.
    TVec3 origin;
    std::unique_ptr<VoxelVolume> a0(
        library.fillPolygon(cache, *store, "lvl", 0, square, "tall.vox", TVec3(0, 0, 0), 3, origin));
    std::unique_ptr<VoxelVolume> a2(
        library.fillPolygon(cache, *store, "lvl", 2, square, "tall.vox", TVec3(1, 0, 0), 3, origin));
    EXPECT_EQ(a0->getVoxel(1, 2, 3), brushIndex(2 % 2, 1 % 3, 3 % 4, 2, 3));
    EXPECT_EQ(a2->getVoxel(1, 2, 3), brushIndex((1 + 1) % 2, 3 % 3, 2 % 4, 2, 3));

    // Floor at both ends in u, ceiling at both ends in v.
    const TArray<TVec2> shifted = outlineOf({{0.03f, 0.03f}, {1.03f, 0.03f}, {1.03f, 1.03f}, {0.03f, 1.03f}});
    std::unique_ptr<VoxelVolume> s(
        library.fillPolygon(cache, *store, "lvl", 1, shifted, "tall.vox", TVec3(0, 0, 0), 1, origin));
    ASSERT_NE(s, nullptr);
    EXPECT_FLOAT_EQ(origin.x, 0.0f);
    EXPECT_FLOAT_EQ(origin.z, 0.1f);
}

// A concave outline: the inside mask is the even-odd test at the cell centres.
TEST_F(BrushLibraryTest, concaveOutlineMask)
{
    const TArray<TVec2> ell = outlineOf({{0, 0}, {0.8f, 0}, {0.8f, 0.3f}, {0.3f, 0.3f}, {0.3f, 0.8f}, {0, 0.8f}});
    TVec3 origin;
    std::unique_ptr<VoxelVolume> v(library.fillPolygon(cache, *store, "lvl", 1, ell, "tall.vox", TVec3(0, 0, 0), 1, origin));
    ASSERT_NE(v, nullptr);
    int inside = 0;
    for (int j = 0; j < v->sizeZ; j++)
        for (int i = 0; i < v->sizeX; i++) {
            const bool expected = pointInPolygon2d(ell, TVec2(i * 0.1f + 0.05f, j * 0.1f + 0.05f));
            inside += expected;
            ASSERT_EQ(v->getVoxel(i, 0, j) != 0, expected) << i << " " << j;
        }
    EXPECT_EQ(inside, 8 * 3 + 3 * 5);
}

// Random outlines, crossing themselves, with points on cell centres and edges along rows, a NaN point and
// a many-pointed star: the fill's inside mask is exactly the even-odd test at every cell centre.
TEST_F(BrushLibraryTest, outlineMaskAgreesWithThePointTest)
{
    std::mt19937 random(7);
    std::vector<TArray<TVec2>> outlines;
    for (int n : {3, 5, 8, 17, 40}) {
        TArray<TVec2> outline;
        for (int k = 0; k < n; k++) {
            // Half the points on the 0.05 grid, so some lie exactly on cell centres and rows.
            const float x = random() % 2 ? float(random() % 40) * 0.05f : float(random() % 2000) * 0.001f;
            const float y = random() % 2 ? float(random() % 40) * 0.05f : float(random() % 2000) * 0.001f;
            outline.append(TVec2(x - 0.3f, y - 0.2f));
        }
        outlines.push_back(outline);
    }
    outlines.push_back(outlineOf({{0, 0}, {1.5f, 0.05f}, {1.5f, 0.05f}, {1.5f, 0.95f}, {0, 1.05f}, {0.25f, 0.55f}}));
    outlines.push_back(outlineOf({{0, 0}, {1, 0}, {NAN, 0.5f}, {1, 1}, {0, 1}}));
    TArray<TVec2> star;
    for (int k = 0; k < 2000; k++) {
        const float angle = float(k) * 6.2831853f / 2000.0f, radius = k % 2 ? 1.0f : 0.4f;
        star.append(TVec2(1.0f + radius * std::cos(angle), 1.0f + radius * std::sin(angle)));
    }
    outlines.push_back(star);

    for (size_t c = 0; c < outlines.size(); c++) {
        SCOPED_TRACE(c);
        const TArray<TVec2>& outline = outlines[c];
        TVec3 origin;
        std::unique_ptr<VoxelVolume> v(
            library.fillPolygon(cache, *store, "lvl", 1, outline, "tall.vox", TVec3(0, 0, 0), 1, origin));
        ASSERT_NE(v, nullptr);
        const int x0 = int(std::lround(origin.x * 10.0f)), y0 = int(std::lround(origin.z * 10.0f));
        for (int j = 0; j < v->sizeZ; j++)
            for (int i = 0; i < v->sizeX; i++) {
                const TVec2 centre((x0 + i) * 0.1f + 0.05f, (y0 + j) * 0.1f + 0.05f);
                ASSERT_EQ(v->getVoxel(i, 0, j) != 0, pointInPolygon2d(outline, centre)) << i << " " << j;
            }
    }
}

// No column, row or layer, or an outline far beyond any grid: null, and a missing brush is not even read.
TEST_F(BrushLibraryTest, degeneratePolygonsReadNoBrush)
{
    const TArray<TVec2> square = outlineOf({{0, 0}, {1, 0}, {1, 1}, {0, 1}});
    const TArray<TVec2> line = outlineOf({{0, 0}, {1, 0}});
    const TArray<TVec2> empty;
    struct Case
    {
        const TArray<TVec2>* outline;
        int extrude;
    };
    const Case cases[] = {{&square, 0}, {&line, 2}, {&empty, 2}};
    for (const Case& c : cases) {
        TVec3 origin;
        VoxelVolume* v = nullptr;
        const std::string out = printedBy(
            [&] { v = library.fillPolygon(cache, *store, "lvl", 1, *c.outline, "none.vox", TVec3(), c.extrude, origin); });
        EXPECT_EQ(v, nullptr);
        EXPECT_EQ(out, "");
    }
    const TArray<TVec2> huge = outlineOf({{-3e8f, 0}, {3e8f, 0}, {3e8f, 3e8f}});
    TVec3 origin;
    VoxelVolume* v = nullptr;
    printedBy([&] { v = library.fillPolygon(cache, *store, "lvl", 1, huge, "tall.vox", TVec3(), 2, origin); });
    EXPECT_EQ(v, nullptr);
}
