/*
 * Exercises a voxel grid and the functions around it with small hand-worked tables, seeded random
 * grids and, at the end, a real OpenGL texture. The CPU tests put raw bytes in the grid, run one
 * operation and compare cells, sizes, flags, mass or serialised bytes with values written out by
 * hand or recomputed by a simpler rule. Cells are addressed as x + sizeX * (y + sizeY * z)
 * throughout, so x runs fastest. Input that must be refused starts from a volume already holding
 * cells where the test also needs to see that old contents are dropped. The OpenGL tests upload a
 * grid and read its texture levels back, once for each storage mode.
 */
#include "voxel/VoxelVolume.h"

#include "core/data/BinaryReader.h"
#include "core/data/BinaryWriter.h"
#include "core/geometry/TAabb.h"
#include "core/math/TMat3.h"
#include "core/math/TTransform.h"
#include "core/streams/TMemoryStream.h"
#include "graphics/GlFeatures.h"
#include "render/Renderer.h"
#include "support/CapturedOutput.h"
#include "support/GlTest.h"
#include "support/MathSupport.h"
#include "voxel/PaletteStore.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <random>
#include <vector>

namespace {

// Index 9 is unphysical; every other used index is rock (density factor 3) except 1, which is none (1).
constexpr uint8_t unphysical = 9;

// Indices 0 and 255 keep whatever a default Palette gives them, because the loop covers 1 to 254.
// Red is i / 255, so each index it sets has a colour of its own.
std::unique_ptr<Palette> testPalette()
{
    auto p = std::make_unique<Palette>();
    for (int i = 1; i < 255; i++) {
        p->materials[i].kind = i == 1 ? MaterialNone : i == unphysical ? MaterialUnphysical : MaterialRock;
        p->materials[i].color = TColor(float(i) / 255.0f, 0.5f, 0.5f, 1.0f);
    }
    return p;
}

// Cells come in grid order, x fastest. The ASSERT macros return from this helper alone, which is
// why it must be void; after a failure here the calling test still runs on.
void fill(VoxelVolume& v, int sx, int sy, int sz, const std::vector<uint8_t>& cells)
{
    ASSERT_TRUE(v.allocate(sx, sy, sz));
    // The size has to match before the copy, since memcpy takes its length from the vector and
    // would otherwise run past the grid. The size_t cast makes the product use the wide type from
    // its first factor.
    ASSERT_EQ(cells.size(), size_t(sx) * sy * sz);
    std::memcpy(v.voxels, cells.data(), cells.size());
}

// Multiplies the three sizes to get the length, so it needs a volume with cells allocated.
std::vector<uint8_t> cellsOf(const VoxelVolume& v)
{
    return std::vector<uint8_t>(v.voxels, v.voxels + size_t(v.sizeX) * v.sizeY * v.sizeZ);
}

// Serialises the volume into memory and returns exactly the bytes written, so that tests can
// compare them or damage them before handing them to readBlock.
std::vector<uint8_t> block(const VoxelVolume& v)
{
    TMemoryStream stream;
    BinaryWriter writer(&stream);
    EXPECT_TRUE(v.writeState(writer));
    return std::vector<uint8_t>(stream.data(), stream.data() + stream.size());
}

// paletteCount is the number of palettes a stored index may refer to: with 2, indices 0 and 1 are
// accepted and 2 is refused. The result is that of readState, left for the caller to check.
bool readBlock(VoxelVolume& v, const std::vector<uint8_t>& bytes, int paletteCount)
{
    TMemoryStream stream;
    stream.write(bytes.data(), bytes.size());
    BinaryReader reader(&stream);
    return v.readState(reader, paletteCount);
}

// A random grid: about half the cells non-zero, some of them unphysical.
void randomGrid(VoxelVolume& v, int sx, int sy, int sz, unsigned seed)
{
    std::mt19937 random(seed);
    std::vector<uint8_t> cells(size_t(sx) * sy * sz);
    for (uint8_t& c : cells) {
        const unsigned r = random() % 10;
        // Of ten equally likely values of r, five give an empty cell, one gives the unphysical
        // index and four give an index from 1 to 200. That last range includes 1 and 9 too, so
        // unphysical cells are slightly more common than one in ten.
        c = r < 5 ? 0 : r == 5 ? unphysical : uint8_t(1 + random() % 200);
    }
    fill(v, sx, sy, sz, cells);
}

} // namespace

TEST(VoxelVolume, constructionAllocationAndLookup)
{
    VoxelVolume v;
    EXPECT_TRUE(v.isEmpty());
    EXPECT_EQ(v.voxelSize, 0.1f);
    EXPECT_EQ(v.emissiveScale[7], 255);
    ASSERT_TRUE(v.allocate(3, 4, 5));
    EXPECT_FALSE(v.isEmpty()) << "zero cells with sizes are not empty";
    EXPECT_FALSE(v.hasAnyVoxel());
    // In a 3 × 4 × 5 grid, cell (2, 1, 2) is at 2 + 3 * (1 + 4 * 2) = 29 of 60. The lookups after
    // it step just outside the grid on different axes and must give 0 instead of a neighbouring
    // row's cell.
    v.voxels[2 + 3 * (1 + 4 * 2)] = 6;
    EXPECT_EQ(v.getVoxel(2, 1, 2), 6);
    EXPECT_EQ(v.getVoxel(-1, 1, 2), 0);
    EXPECT_EQ(v.getVoxel(3, 1, 2), 0);
    EXPECT_EQ(v.getVoxel(2, 4, 2), 0);
    EXPECT_EQ(v.getVoxel(2, 1, 5), 0);
    EXPECT_TRUE(v.hasAnyVoxel());
    v.replaceIndex(6, 7);
    EXPECT_EQ(v.getVoxel(2, 1, 2), 7);
    TAabb box;
    v.localBounds(box);
    // The box reaches from the grid's size times voxelSize: 3, 4 and 5 cells of 0.1 give 0.3, 0.4
    // and 0.5.
    expectNear(box.max, TVec3(0.3f, 0.4f, 0.5f), 1e-6f);

    struct Sizes
    {
        int x, y, z;
    };
    // A negative axis, an axis one above 2048, and three axes that are each allowed but whose
    // product, 2^33 cells, is not. The first refusal meets a volume that still holds the 3 × 4 × 5
    // grid, so it also shows that a failed allocate leaves no old cells behind.
    const Sizes refused[] = {{-1, 1, 1}, {1, 2049, 1}, {2048, 2048, 2048}};
    for (const Sizes& s : refused) {
        std::string printed = printedBy([&] { EXPECT_FALSE(v.allocate(s.x, s.y, s.z)); });
        EXPECT_TRUE(v.isEmpty());
        EXPECT_EQ(v.voxels, nullptr);
    }
}

TEST(VoxelVolume, solidCells)
{
    auto palette = testPalette();
    VoxelVolume v;
    // An unphysical cell counts as a voxel but not as a solid one, which is where the two queries
    // part.
    fill(v, 2, 1, 1, {unphysical, 0});
    EXPECT_TRUE(v.hasAnyVoxel());
    EXPECT_FALSE(v.hasSolidVoxel(*palette));
    v.voxels[1] = 255;
    EXPECT_TRUE(v.hasSolidVoxel(*palette)) << "the hole marker is stored like any index";
}

// One grid and what updateFaceFlags must leave behind. An empty flags list means that only the
// middle cell of a 3 × 3 × 3 grid is checked.
struct FlagCase
{
    const char* name;
    int sx, sy, sz;
    std::vector<uint8_t> cells;
    std::vector<uint8_t> flags;
    // Counts every non-zero cell, including unphysical ones, which get no flags of their own.
    int count;
    uint8_t dominant; // with 77 before the update
};

TEST(VoxelVolume, faceFlagsTable)
{
    // Bit 0x80 marks a solid cell; 0x01 and 0x02 mark open faces towards -x and +x, 0x04 and 0x08
    // towards -y and +y, 0x10 and 0x20 towards -z and +z. A lone cell has all of them, 0xBF. In a
    // pair along x the first loses 0x02 and becomes 0xBD, the second loses 0x01 and becomes 0xBE.
    // In {2, 5, 5, 2} index 5 reaches a count of two at the third cell, before 2 does at the
    // fourth, so 5 is dominant.
    const FlagCase cases[] = {
        {"one cell", 1, 1, 1, {3}, {0xBF}, 1, 3},
        {"a pair along x", 2, 1, 1, {3, 4}, {0xBD, 0xBE}, 2, 3},
        {"a pair along z", 1, 1, 2, {3, 3}, {0x9F, 0xAF}, 2, 3},
        {"an unphysical neighbour", 2, 1, 1, {3, unphysical}, {0xBF, 0x00}, 2, 3},
        {"a tie goes to the index first to reach it", 4, 1, 1, {2, 5, 5, 2}, {0xBD, 0xBC, 0xBC, 0xBE}, 4, 5},
        {"the other tie", 4, 1, 1, {2, 5, 2, 5}, {0xBD, 0xBC, 0xBC, 0xBE}, 4, 2},
        {"a later majority wins", 5, 1, 1, {2, 5, 5, 0, 2}, {0xBD, 0xBC, 0xBE, 0x00, 0xBF}, 4, 5},
        {"zero cells keep the old dominant index", 2, 2, 1, {0, 0, 0, 0}, {0, 0, 0, 0}, 0, 77},
        {"a buried centre", 3, 3, 3, std::vector<uint8_t>(27, 4), {}, 27, 4},
    };
    auto palette = testPalette();
    for (const FlagCase& c : cases) {
        SCOPED_TRACE(c.name);
        VoxelVolume v;
        fill(v, c.sx, c.sy, c.sz, c.cells);
        // Stale values on purpose: the count must be replaced and not added to, while the dominant
        // index has to survive a grid of zero cells.
        v.dominantIndex = 77;
        v.voxelCount = 999;
        v.updateFaceFlags(*palette);
        // The buried cell (1, 1, 1) is at 1 + 3 * (1 + 3 * 1) = 13; with solid cells on all six
        // sides only 0x80 remains.
        if (!c.flags.empty())
            EXPECT_EQ(std::vector<uint8_t>(v.faceFlags, v.faceFlags + c.flags.size()), c.flags);
        else
            EXPECT_EQ(v.faceFlags[13], 0x80);
        EXPECT_EQ(v.voxelCount, c.count);
        EXPECT_EQ(v.dominantIndex, c.dominant);
    }
}

// Random grids of awkward sizes against the rule asked cell by cell.
TEST(VoxelVolume, faceFlagsMatchTheNeighbourRule)
{
    auto palette = testPalette();
    struct Sizes
    {
        int x, y, z;
    };
    // Includes grids one cell thick, where a cell lies on both borders of an axis at once, and odd
    // lengths such as 33 and 17.
    const Sizes sizes[] = {{1, 1, 9}, {9, 1, 1}, {2, 3, 1}, {7, 5, 6}, {33, 2, 17}};
    for (const Sizes& s : sizes) {
        SCOPED_TRACE(testing::Message() << s.x << " x " << s.y << " x " << s.z);
        VoxelVolume v;
        // The seed is derived from the size, so each grid is different but the same on every run.
        randomGrid(v, s.x, s.y, s.z, unsigned(s.x * 100 + s.y * 10 + s.z));
        v.updateFaceFlags(*palette);
        // getVoxel gives 0 outside the grid, so faces on the border count as open without a
        // special case here.
        auto solid = [&](int x, int y, int z) {
            const uint8_t c = v.getVoxel(x, y, z);
            return c != 0 && c != unphysical;
        };
        // Mismatches are summed and checked once per grid, so that one broken rule doesn't print a
        // failure for each cell.
        int mismatches = 0;
        for (int z = 0; z < s.z; z++)
            for (int y = 0; y < s.y; y++)
                for (int x = 0; x < s.x; x++) {
                    uint8_t expected = 0;
                    if (solid(x, y, z)) {
                        expected = 0x80 | (!solid(x - 1, y, z) ? 0x01 : 0) | (!solid(x + 1, y, z) ? 0x02 : 0) |
                                   (!solid(x, y - 1, z) ? 0x04 : 0) | (!solid(x, y + 1, z) ? 0x08 : 0) |
                                   (!solid(x, y, z - 1) ? 0x10 : 0) | (!solid(x, y, z + 1) ? 0x20 : 0);
                    }
                    mismatches += v.faceFlags[x + s.x * (y + s.y * z)] != expected;
                }
        EXPECT_EQ(mismatches, 0);
    }
}

TEST(VoxelVolume, runLengthBlockBytes)
{
    VoxelVolume v;
    fill(v, 600, 1, 1, std::vector<uint8_t>(600, 7));
    v.paletteIndex = 3;
    v.voxelSize = 0.25f;
    v.emissiveScale[2] = 9;
    const std::vector<uint8_t> bytes = block(v);
    // 600 is 88 + 2 * 256, stored low byte first. Three sizes are followed by the byte count of
    // the runs, 6, then pairs of (length - 1, value): 255, 255 and 87 stand for 256 + 256 + 88 =
    // 600 cells of 7. After the pairs come the palette index, the voxel size as a float and the
    // eight emissive bytes.
    std::vector<uint8_t> expected = {88, 2, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 6, 0, 0, 0, 255, 7, 255, 7, 87, 7, 3, 0, 0, 0};
    const float size = 0.25f;
    expected.insert(expected.end(), reinterpret_cast<const uint8_t*>(&size), reinterpret_cast<const uint8_t*>(&size) + 4);
    expected.insert(expected.end(), {255, 255, 9, 255, 255, 255, 255, 255});
    EXPECT_EQ(bytes, expected);

    VoxelVolume copy;
    ASSERT_TRUE(readBlock(copy, bytes, 4));
    EXPECT_EQ(cellsOf(copy), cellsOf(v));
    EXPECT_EQ(copy.paletteIndex, 3);
    EXPECT_EQ(copy.voxelSize, 0.25f);
    EXPECT_EQ(copy.emissiveScale[2], 9);

    VoxelVolume empty;
    const std::vector<uint8_t> emptyBytes = block(empty);
    // 28 bytes are three sizes (12), palette index (4), voxel size (4) and emissive scales (8): an
    // empty volume writes no byte count and no runs.
    EXPECT_EQ(emptyBytes.size(), 28u);
    // Read into the copy that still holds 600 cells, so this also shows that loading an empty
    // block frees the previous grid.
    ASSERT_TRUE(readBlock(copy, emptyBytes, 0)) << "an empty volume keeps palette 0 without palettes";
    EXPECT_TRUE(copy.isEmpty());
    EXPECT_EQ(copy.voxels, nullptr);
}

// Long runs of a few values, crossing the 256-cell limit of a pair and the 8192-byte pieces.
TEST(VoxelVolume, runLengthRoundTrip)
{
    std::mt19937 random(5);
    VoxelVolume v;
    ASSERT_TRUE(v.allocate(67, 31, 29));
    const size_t cells = size_t(67) * 31 * 29;
    for (size_t i = 0; i < cells;) {
        // About a third of the runs are 1 to 5 cells long and the rest 200 to 599, so many need
        // two or three pairs. The inner loop advances i and stops at the grid's end, which may cut
        // the last run short.
        const size_t run = random() % 3 == 0 ? 1 + random() % 5 : 200 + random() % 400;
        const uint8_t value = uint8_t(random() % 4 == 0 ? 0 : random() % 256);
        for (size_t k = 0; k < run && i < cells; k++)
            v.voxels[i++] = value;
    }
    v.paletteIndex = 1;
    const std::vector<uint8_t> bytes = block(v);
    VoxelVolume copy;
    ASSERT_TRUE(readBlock(copy, bytes, 2));
    EXPECT_EQ(copy.sizeX, 67);
    EXPECT_EQ(copy.sizeZ, 29);
    EXPECT_EQ(cellsOf(copy), cellsOf(v));
    // Writing the copy again must give the same bytes, which checks the sizes, palette index,
    // voxel size and emissive scales along with the cells.
    EXPECT_EQ(block(copy), bytes);
}

TEST(VoxelVolume, corruptBlocksAreRefused)
{
    VoxelVolume v;
    fill(v, 3, 2, 1, {1, 1, 1, 2, 2, 2});
    v.paletteIndex = 1;
    // Offsets used below: sizes at 0, 4 and 8, byte count at 12, pairs at 16 to 19, palette index
    // at 20, voxel size at 24 and emissive scales from 28.
    const std::vector<uint8_t> good = block(v); // sizes, n = 4, (2,1) (2,2), palette, size, emissive
    ASSERT_EQ(good.size(), 16u + 4u + 16u);
    auto withInt = [&](size_t offset, int32_t value) {
        std::vector<uint8_t> b = good;
        std::memcpy(b.data() + offset, &value, 4);
        return b;
    };
    auto withFloat = [&](float value) {
        std::vector<uint8_t> b = good;
        std::memcpy(b.data() + 24, &value, 4);
        return b;
    };
    auto withBytes = [&](size_t offset, std::vector<uint8_t> bytes) {
        std::vector<uint8_t> b = good;
        std::memcpy(b.data() + offset, bytes.data(), bytes.size());
        return b;
    };
    // Lowers the byte count to 3 and removes one byte of the pairs as well, so the fields after
    // them still line up and the odd count is the only thing wrong.
    std::vector<uint8_t> odd = good;
    odd[12] = 3;
    odd.erase(odd.begin() + 19);
    // Raises the byte count to 6 and adds a pair for one more cell. The first two pairs already
    // fill all 6 cells, so the extra one has nowhere to go.
    std::vector<uint8_t> extraRun = withInt(12, 6);
    extraRun.insert(extraRun.begin() + 20, {0, 5});

    struct Case
    {
        const char* name;
        std::vector<uint8_t> bytes;
    };
    // Each entry damages one thing. The pair (5, 1) gives 6 cells, so the (2, 2) after it overruns
    // the grid; (0, 1) gives 1 + 3 = 4 of 6 cells. In the size triples, 0, 8, 0, 0 is 2048,
    // allowed per axis but not as a product, and 255, 255, 255, 127 is the largest 32-bit int.
    const Case cases[] = {
        {"a run past the grid's end", withBytes(16, {5, 1})},
        {"runs that stop short", withBytes(16, {0, 1})},
        {"an extra run", extraRun},
        {"an odd byte count", odd},
        {"a byte count past the data", withInt(12, 1000)},
        {"a negative size", withInt(0, -3)},
        {"an axis above the limit", withInt(4, 5000)},
        {"a product above the limit", withBytes(0, {0, 8, 0, 0, 0, 8, 0, 0, 0, 8, 0, 0})},
        {"an overflowing product", withBytes(0, {255, 255, 255, 127, 255, 255, 255, 127, 255, 255, 255, 127})},
        {"palette 9999", withInt(20, 9999)},
        {"palette -1", withInt(20, -1)},
        {"palette 2 of 2", withInt(20, 2)},
        {"voxel size 0", withFloat(0.0f)},
        {"voxel size -0.1", withFloat(-0.1f)},
        {"voxel size NaN", withFloat(std::numeric_limits<float>::quiet_NaN())},
        {"voxel size infinite", withFloat(std::numeric_limits<float>::infinity())},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        VoxelVolume read;
        // Starts with cells in place, so a refused read must be seen to clear them and not merely
        // to leave the volume alone.
        fill(read, 2, 2, 2, std::vector<uint8_t>(8, 4));
        // Starts as true so that the check below can pass only if readState really returned false.
        bool ok = true;
        const std::string printed = printedBy([&] { ok = readBlock(read, c.bytes, 2); });
        EXPECT_FALSE(ok);
        EXPECT_NE(printed, "");
        EXPECT_TRUE(read.isEmpty());
        EXPECT_EQ(read.voxels, nullptr);
        EXPECT_EQ(read.paletteIndex, 0);
    }
    // Cuts the block at every length from 0 to one byte short of whole. A reader that takes a
    // missing field as zero or as a default would accept some of these.
    for (size_t keep = 0; keep < good.size(); keep++) {
        SCOPED_TRACE(keep);
        VoxelVolume read;
        const std::vector<uint8_t> cut(good.begin(), good.begin() + keep);
        bool ok = true;
        printedBy([&] { ok = readBlock(read, cut, 2); });
        EXPECT_FALSE(ok);
        EXPECT_TRUE(read.isEmpty());
    }
}

// One grid and the result of trimming it. The sizes are those after the call, and the offset is
// the trimmed box's low corner in units of length, not cells.
struct TrimCase
{
    const char* name;
    int sx, sy, sz;
    std::vector<int> set; // x, y, z triples of non-zero cells
    bool trimmed;
    int nx, ny, nz;
    TVec3 offset;
};

TEST(VoxelVolume, trimTable)
{
    // For corners (1, 2, 3) and (4, 2, 6) the box spans x 1 to 4, y 2 and z 3 to 6, so the sizes
    // are 4, 1, 4 and the offset is 0.1 times the low corner. In the rows starting with a full x
    // span, y and z must keep growing although x can't. A grid without cells returns false and yet
    // shrinks to nothing, so false does not mean that the sizes are unchanged.
    const TrimCase cases[] = {
        {"one cell at (3, 4, 5)", 6, 7, 8, {3, 4, 5}, true, 1, 1, 1, TVec3(0.3f, 0.4f, 0.5f)},
        {"two corners of a box", 6, 7, 8, {1, 2, 3, 4, 2, 6}, true, 4, 1, 4, TVec3(0.1f, 0.2f, 0.3f)},
        {"a later row inside an earlier one's span", 6, 7, 8, {4, 1, 1, 2, 3, 2, 3, 5, 2}, true, 3, 5, 2,
         TVec3(0.2f, 0.1f, 0.1f)},
        {"the whole x span over two rows", 6, 7, 8, {0, 1, 1, 5, 2, 4}, true, 6, 2, 4, TVec3(0.0f, 0.1f, 0.1f)},
        {"the whole x span, then a row beyond", 6, 7, 8, {0, 1, 1, 5, 1, 1, 2, 6, 7}, true, 6, 6, 7,
         TVec3(0.0f, 0.1f, 0.1f)},
        {"the whole grid", 3, 3, 3, {0, 0, 0, 2, 2, 2}, false, 3, 3, 3, TVec3(9, 9, 9)},
        {"no cells", 4, 4, 4, {}, false, 0, 0, 0, TVec3(9, 9, 9)},
    };
    for (const TrimCase& c : cases) {
        SCOPED_TRACE(c.name);
        VoxelVolume v;
        ASSERT_TRUE(v.allocate(c.sx, c.sy, c.sz));
        for (size_t i = 0; i < c.set.size(); i += 3)
            v.voxels[c.set[i] + c.sx * (c.set[i + 1] + c.sy * c.set[i + 2])] = 5;
        // A value trim would not produce: the false cases expect it back, which shows that the
        // offset is written only when something was trimmed.
        TVec3 offset(9, 9, 9);
        EXPECT_EQ(v.trim(offset), c.trimmed);
        EXPECT_EQ(v.sizeX, c.nx);
        EXPECT_EQ(v.sizeY, c.ny);
        EXPECT_EQ(v.sizeZ, c.nz);
        expectNear(offset, c.offset, 1e-6f);
    }
    VoxelVolume empty;
    TVec3 offset;
    EXPECT_FALSE(empty.trim(offset));
}

// Trimming moves no cell in the world: each non-zero cell's centre plus the offset stays where it was.
TEST(VoxelVolume, trimKeepsCellsInPlace)
{
    std::mt19937 random(11);
    VoxelVolume v;
    ASSERT_TRUE(v.allocate(20, 15, 12));
    v.voxelSize = 0.25f;
    std::vector<std::pair<TVec3, uint8_t>> before;
    for (int k = 0; k < 12; k++) {
        // x stays within 3 to 12, y within 2 to 10 and z within 4 to 9, so there is an empty
        // margin on each side and trim must return true.
        const int x = 3 + random() % 10, y = 2 + random() % 9, z = 4 + random() % 6;
        const uint8_t value = uint8_t(1 + random() % 250);
        v.voxels[x + 20 * (y + 15 * z)] = value;
    }
    // The list is built by scanning the grid and not while placing cells, since two random picks
    // may hit the same cell. The scan after trimming uses the same order, so entries can be
    // compared by position in the list.
    for (int z = 0; z < 12; z++)
        for (int y = 0; y < 15; y++)
            for (int x = 0; x < 20; x++)
                if (uint8_t c = v.getVoxel(x, y, z))
                    before.push_back({TVec3(x + 0.5f, y + 0.5f, z + 0.5f) * 0.25f, c});
    TVec3 offset;
    ASSERT_TRUE(v.trim(offset));
    std::vector<std::pair<TVec3, uint8_t>> after;
    for (int z = 0; z < v.sizeZ; z++)
        for (int y = 0; y < v.sizeY; y++)
            for (int x = 0; x < v.sizeX; x++)
                if (uint8_t c = v.getVoxel(x, y, z))
                    after.push_back({TVec3(x + 0.5f, y + 0.5f, z + 0.5f) * 0.25f + offset, c});
    ASSERT_EQ(after.size(), before.size());
    for (size_t i = 0; i < after.size(); i++) {
        expectNear(after[i].first, before[i].first, 1e-5f);
        EXPECT_EQ(after[i].second, before[i].second);
    }
}

TEST(VoxelVolume, massOfOneCell)
{
    auto palette = testPalette();
    VoxelVolume v;
    fill(v, 1, 1, 1, {1});
    const TTransform frame(TVec3(1, 2, 3), TQuat());
    TVec3 centre;
    float mass = 0.0f;
    TMat3 inertia;
    v.massProperties(*palette, frame, 500.0f, centre, &mass, inertia);
    // A cell of side 0.1 has volume 0.001; at density 500 and factor 1 that is 0.5. Its own moment
    // is 0.4 * m * r² with r half a side: 0.4 * 0.5 * 0.05² = 0.0005, the same about each axis.
    // The centre is half a cell, 0.05, beyond the frame's position.
    EXPECT_NEAR(mass, 0.5f, 1e-6f);
    expectNear(centre, TVec3(1.05f, 2.05f, 3.05f), 1e-6f);
    for (int r = 0; r < 3; r++)
        for (int c = 0; c < 3; c++)
            EXPECT_NEAR(inertia(r, c), r == c ? 0.0005f : 0.0f, 1e-9f);
}

// A bar of n rock cells along x against the sum of point masses plus each cell's own moment.
TEST(VoxelVolume, massOfABar)
{
    auto palette = testPalette();
    const int n = 7;
    VoxelVolume v;
    fill(v, n, 1, 1, std::vector<uint8_t>(n, 3));
    v.voxelSize = 0.2f;
    TVec3 centre;
    float mass = 0.0f;
    TMat3 inertia;
    v.massProperties(*palette, TTransform(), 10.0f, centre, &mass, inertia);
    // One cell weighs 0.008 * 10 * 3 = 0.24, and its own moment j is 0.4 * 0.24 * 0.1² = 0.00096,
    // that of a solid ball half a cell in radius.
    const double m = 0.2 * 0.2 * 0.2 * 10.0 * 3.0, j = 0.4 * m * 0.1 * 0.1;
    double spread = 0.0;
    for (int i = 0; i < n; i++) {
        // Distance along x from the bar's middle at 0.7, because the tensor is taken about the
        // centre of mass. The values run from -0.6 to 0.6, giving a spread of 0.2688. The cells
        // lie on the x axis through that centre, so only the y and z moments receive it.
        const double x = (i + 0.5) * 0.2 - n * 0.1;
        spread += m * x * x;
    }
    EXPECT_NEAR(mass, n * m, 1e-5);
    expectNear(centre, TVec3(n * 0.1f, 0.1f, 0.1f), 1e-6f);
    EXPECT_NEAR(inertia(0, 0), n * j, 1e-6);
    EXPECT_NEAR(inertia(1, 1), spread + n * j, 1e-5);
    EXPECT_NEAR(inertia(2, 2), spread + n * j, 1e-5);
    EXPECT_NEAR(inertia(0, 1), 0.0f, 1e-6);
}

// Turning the frame turns the centre and the tensor; the tensor's invariants (trace, sum of principal
// minors, determinant: its eigenvalues) stay.
TEST(VoxelVolume, massPropertiesFollowTheFrame)
{
    auto palette = testPalette();
    VoxelVolume v;
    randomGrid(v, 6, 4, 5, 3);
    TVec3 c0, c1;
    float m0 = 0.0f, m1 = 0.0f;
    TMat3 i0, i1;
    v.massProperties(*palette, TTransform(), 500.0f, c0, &m0, i0);
    TQuat turn;
    // The axis has length 1: 0.2304 + 0.36 + 0.4096. The turn lies along no grid axis, so it mixes
    // all the tensor's entries.
    quatFromAxisAngle(turn, TVec3(0.48f, 0.6f, 0.64f), 1.1f);
    const TTransform frame(TVec3(-2, 5, 1), turn);
    v.massProperties(*palette, frame, 500.0f, c1, &m1, i1);
    EXPECT_NEAR(m1, m0, 1e-4f);
    TVec3 turned;
    turn.rotate(turned, c0);
    // The frame's rotation acts first and its position is added afterwards, so the unturned centre
    // has to be rotated before the shift.
    expectNear(c1, turned + TVec3(-2, 5, 1), 1e-4f);
    auto minors = [](const TMat3& a) {
        return a(0, 0) * a(1, 1) - a(0, 1) * a(1, 0) + a(0, 0) * a(2, 2) - a(0, 2) * a(2, 0) + a(1, 1) * a(2, 2) -
               a(1, 2) * a(2, 1);
    };
    const float trace0 = i0(0, 0) + i0(1, 1) + i0(2, 2);
    // The tolerances scale with the quantity itself, since trace, minors and determinant differ
    // widely in size.
    EXPECT_NEAR(i1(0, 0) + i1(1, 1) + i1(2, 2), trace0, trace0 * 1e-5f);
    EXPECT_NEAR(minors(i1), minors(i0), minors(i0) * 1e-4f);
    EXPECT_NEAR(i1.determinant(), i0.determinant(), i0.determinant() * 1e-4f);
    EXPECT_NEAR(i1(0, 1), i1(1, 0), 1e-6f);
}

TEST(VoxelVolume, massOfNothingIsZero)
{
    auto palette = testPalette();
    VoxelVolume zeros;
    fill(zeros, 2, 2, 2, std::vector<uint8_t>(8, 0));
    VoxelVolume empty;
    // Covers an allocated grid of zeros and a volume with no grid at all. Mass and centre start at
    // 1 so that a call which returns early without writing them fails. The centre must be zero and
    // not the frame's position, which a division by zero mass would also spoil.
    for (VoxelVolume* v : {&zeros, &empty}) {
        TVec3 centre(1, 1, 1);
        float mass = 1.0f;
        TMat3 inertia;
        v->massProperties(*palette, TTransform(TVec3(4, 4, 4), TQuat()), 500.0f, centre, &mass, inertia);
        EXPECT_EQ(mass, 0.0f);
        expectNear(centre, TVec3(), 0.0f);
        for (float e : inertia.m)
            EXPECT_EQ(e, 0.0f);
    }
}

namespace {

// A solid block of 20 × 20 × 8 = 3200 cells in a grid of 40 × 20 × 20, leaving x 20..39 free.
void bigBlock(VoxelVolume& v)
{
    ASSERT_TRUE(v.allocate(40, 20, 20));
    for (int z = 0; z < 8; z++)
        for (int y = 0; y < 20; y++)
            for (int x = 0; x < 20; x++)
                v.voxels[x + 40 * (y + 20 * z)] = 3;
}

// A box of cells of index 4 from (x0, y0, z0), n cells along x, 1 along y, 1 along z.
void row(VoxelVolume& v, int x0, int y0, int z0, int n)
{
    for (int x = x0; x < x0 + n; x++)
        v.voxels[x + v.sizeX * (y0 + v.sizeY * z0)] = 4;
}

// Used to count the big block (index 3) and the added islands (index 4) separately after a
// removal.
int countOf(const VoxelVolume& v, uint8_t value)
{
    int n = 0;
    for (size_t i = 0; i < size_t(v.sizeX) * v.sizeY * v.sizeZ; i++)
        n += v.voxels[i] == value;
    return n;
}

} // namespace

TEST(VoxelVolume, removeSmallIslands)
{
    {
        // Sixteen cells at even x on z = 0 and fifteen at odd x on z = 2 (31 * 9 / 3 * 2 = 186 =
        // 31 * 3 * 2), none touching another. Each is an island of one cell, and with so few cells
        // in all none may be removed.
        SCOPED_TRACE("31 cells: no threshold");
        VoxelVolume v;
        ASSERT_TRUE(v.allocate(31, 3, 3));
        for (int x = 0; x < 31; x += 2)
            v.voxels[x] = 4;
        for (int x = 1; x < 31; x += 2)
            v.voxels[x + 31 * 9 / 3 * 2] = 4;
        const std::vector<uint8_t> before = cellsOf(v);
        v.removeSmallIslands();
        EXPECT_EQ(cellsOf(v), before);
    }
    struct Case
    {
        const char* name;
        // A plain function pointer, so the lambdas in the table can't capture anything; their
        // coordinates are written for bigBlock's grid and start at x 21, leaving column 20 empty
        // between island and block.
        void (*add)(VoxelVolume&);
        int kept; // cells of index 4 left
    };
    // Three rows of 19 plus 6 make 63 cells, which go; one more makes 64, which stay. In the pair
    // of islands, each has 2 * (19 + 1) = 40 cells.
    const Case cases[] = {
        {"a lone cell", [](VoxelVolume& v) { row(v, 30, 10, 15, 1); }, 0},
        {"63 cells", [](VoxelVolume& v) { for (int z = 0; z < 3; z++) row(v, 21, 10, 10 + z, 19); row(v, 21, 11, 10, 6); }, 0},
        {"64 cells", [](VoxelVolume& v) { for (int z = 0; z < 3; z++) row(v, 21, 10, 10 + z, 19); row(v, 21, 11, 10, 7); }, 64},
        {"two islands of 40 touching at an edge", [](VoxelVolume& v) {
             // This island's nearest cell is (21, 6, 11) and the next one's is (21, 7, 12): they
             // differ in y and z, so they meet at an edge only. If edges joined islands, the 80
             // cells would stay.
             for (int z = 0; z < 2; z++) row(v, 21, 5, 10 + z, 19), row(v, 21, 6, 10 + z, 1);
             for (int z = 0; z < 2; z++) row(v, 21, 7, 12 + z, 19), row(v, 21, 8, 12 + z, 1); }, 0},
        {"the same islands sharing a face", [](VoxelVolume& v) {
             // Moving the second island down one in y puts (21, 6, 12) right above (21, 6, 11).
             // They share a face, so both count as one island of 80 cells.
             for (int z = 0; z < 2; z++) row(v, 21, 5, 10 + z, 19), row(v, 21, 6, 10 + z, 1);
             for (int z = 0; z < 2; z++) row(v, 21, 6, 12 + z, 19), row(v, 21, 7, 12 + z, 1); }, 80},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        VoxelVolume v;
        bigBlock(v);
        c.add(v);
        v.removeSmallIslands();
        EXPECT_EQ(countOf(v, 3), 3200);
        EXPECT_EQ(countOf(v, 4), c.kept);
    }
}

namespace {

// Holds what mergeVoxelVolumes takes: palettes, parts and one pose per part. The two arrays run in
// parallel and add appends to both together, so an index means the same part in each.
struct MergeFixture
{
    std::unique_ptr<PaletteStore> store = std::make_unique<PaletteStore>();
    TArray<VoxelVolume*> parts;
    TArray<TTransform> transforms;

    // The array holds plain pointers and the fixture owns the parts, so they are deleted here.
    // Merged results are separate and the tests hold them in a unique_ptr.
    ~MergeFixture()
    {
        for (VoxelVolume* part : parts)
            delete part;
    }

    // A part of one material of the given red, placed at pose.
    VoxelVolume& add(int sx, int sy, int sz, float red, const TTransform& pose, float voxelSize = 0.1f)
    {
        // Each part gets its own palette with its one material at index 1. The same index
        // therefore means different colours in different parts, and red is what tells the
        // materials apart after a merge.
        auto palette = std::make_unique<Palette>();
        palette->materials[1].kind = MaterialWood;
        palette->materials[1].color = TColor(red, 0, 0, 1);
        VoxelVolume* part = new VoxelVolume();
        parts.append(part);
        transforms.append(pose);
        EXPECT_TRUE(part->allocate(sx, sy, sz));
        std::memset(part->voxels, 1, size_t(sx) * sy * sz);
        part->voxelSize = voxelSize;
        part->paletteIndex = store->addPalette(*palette);
        // The reference stays valid when more parts are added, because the array stores pointers
        // and the part itself doesn't move.
        return *part;
    }
};

} // namespace

// Positions and extents that are whole multiples of 0.5 m land exactly on cell boundaries.
TEST(VoxelVolume, mergeOfOnePartKeepsItsCells)
{
    MergeFixture f;
    VoxelVolume& part = f.add(5, 10, 5, 1.0f, TTransform(TVec3(1.0f, -0.5f, 1.0f), TQuat()));
    // Cell (2, 1, 0) of the 5-wide grid: a hole away from the corner, so a shifted or mirrored
    // copy would show.
    part.voxels[7] = 0;
    const TTransform target(TVec3(0.5f, 0.0f, 0.0f), TQuat());
    TVec3 offset;
    std::unique_ptr<VoxelVolume> merged(mergeVoxelVolumes(*f.store, f.parts, f.transforms, target, offset));
    EXPECT_EQ(merged->sizeX, 5);
    EXPECT_EQ(merged->sizeY, 10);
    EXPECT_EQ(merged->sizeZ, 5);
    EXPECT_EQ(merged->voxelSize, 0.1f);
    // The part's position minus the target's: (1.0 - 0.5, -0.5 - 0, 1.0 - 0).
    expectNear(offset, TVec3(0.5f, -0.5f, 1.0f), 1e-6f);
    const Palette* palette = f.store->getPalette(merged->paletteIndex);
    // The merged palette may place the material at another index, so the index is taken from a
    // filled cell and identified by its colour.
    const uint8_t red = merged->voxels[0];
    EXPECT_EQ(palette->materials[red].color.r, 1.0f);
    std::vector<uint8_t> expected(250, red);
    expected[7] = 0;
    EXPECT_EQ(cellsOf(*merged), expected);
    EXPECT_EQ(merged->emissiveScale[0], 255);
}

// Two overlapping bars of different materials: the later one wins where they overlap, and the merged
// palette holds both materials.
TEST(VoxelVolume, mergeOfOverlappingParts)
{
    MergeFixture f;
    f.add(4, 1, 1, 1.0f, TTransform());
    // Shifted by one cell, the second bar covers cells 1 and 2 of the first, which gives a, b, b,
    // a. Its last cell ends inside the first bar, so the merged grid is no longer than 4.
    f.add(2, 1, 1, 0.5f, TTransform(TVec3(0.1f, 0, 0), TQuat()));
    TVec3 offset;
    std::unique_ptr<VoxelVolume> merged(mergeVoxelVolumes(*f.store, f.parts, f.transforms, TTransform(), offset));
    ASSERT_EQ(merged->sizeX, 4);
    const Palette* palette = f.store->getPalette(merged->paletteIndex);
    const uint8_t a = merged->voxels[0], b = merged->voxels[1];
    EXPECT_NE(a, b);
    EXPECT_EQ(cellsOf(*merged), (std::vector<uint8_t>{a, b, b, a}));
    EXPECT_EQ(palette->materials[a].color.r, 1.0f);
    EXPECT_EQ(palette->materials[b].color.r, 0.5f);
}

// Parts turned a quarter about y under a turned target keep their cells, and every merged cell lies, once
// the offset places the grid, inside a cell of the same colour of the part it came from.
TEST(VoxelVolume, mergeOfTurnedParts)
{
    MergeFixture f;
    TQuat quarter, targetTurn;
    quatFromAxisAngle(quarter, g_axisY, 1.5707964f);
    quatFromAxisAngle(targetTurn, g_axisZ, 0.3f);
    // The target is both moved and turned, so a merge that mixed up the two frames, or left the
    // target's rotation out, would put cells in the wrong place.
    const TTransform target(TVec3(1, 2, 3), targetTurn);
    VoxelVolume& turned = f.add(3, 2, 5, 1.0f, TTransform(TVec3(0.0f, 0.0f, 0.0f), quarter));
    turned.voxels[0] = 0;
    // Lies at x -0.8 to -0.6, while the turned part covers x 0 to 0.5, so the two don't overlap
    // and no cell is lost to the other. The loop below hands multiply a copy of t because t is
    // also where the result goes.
    f.add(2, 2, 2, 0.5f, TTransform(TVec3(-0.8f, 0.0f, 0.0f), TQuat()));
    // The parts' poses are given in the frame target lives in.
    for (TTransform& t : f.transforms)
        target.multiply(t, TTransform(t));
    TVec3 offset;
    std::unique_ptr<VoxelVolume> merged(mergeVoxelVolumes(*f.store, f.parts, f.transforms, target, offset));
    const Palette* palette = f.store->getPalette(merged->paletteIndex);
    int counts[2] = {};
    for (int z = 0; z < merged->sizeZ; z++)
        for (int y = 0; y < merged->sizeY; y++)
            for (int x = 0; x < merged->sizeX; x++) {
                const uint8_t c = merged->getVoxel(x, y, z);
                if (c == 0)
                    continue;
                // Only the first part has a red of exactly 1.0; anything else came from the
                // second, so which also indexes the parts and their poses.
                const int which = palette->materials[c].color.r == 1.0f ? 0 : 1;
                counts[which]++;
                TVec3 world;
                target.rotation.rotate(world, TVec3(x + 0.5f, y + 0.5f, z + 0.5f) * 0.1f);
                // The offset is added after the rotation, so it is measured along the axes of the
                // frame the target lives in and not along the merged grid's own axes.
                world = world + target.position + offset;
                TTransform inverse;
                f.transforms[which].inverse(inverse);
                TVec3 local;
                inverse.rotation.rotate(local, world);
                // Times 10 turns lengths into cells of 0.1. The floor below matters: a plain cast
                // would turn -0.3 into cell 0 and hide a point lying just outside the part.
                local = (local + inverse.position) * 10.0f;
                SCOPED_TRACE(testing::Message() << "cell " << x << " " << y << " " << z);
                EXPECT_NE(f.parts[which]->getVoxel(int(std::floor(local.x)), int(std::floor(local.y)),
                                                   int(std::floor(local.z))), 0);
            }
    // 3 * 2 * 5 cells less the hole make 29, and 2 * 2 * 2 make 8. Exact counts catch cells that
    // were dropped or written twice, which the lookup for each cell can't see.
    EXPECT_EQ(counts[0], 29);
    EXPECT_EQ(counts[1], 8);
}

TEST(VoxelVolume, mergeOfNothingIsEmpty)
{
    MergeFixture f;
    TVec3 offset(1, 1, 1);
    // With no parts the result is still a volume, not null. The offset is set back to zero, and
    // the store gets no palette.
    std::unique_ptr<VoxelVolume> merged(mergeVoxelVolumes(*f.store, f.parts, f.transforms, TTransform(), offset));
    ASSERT_NE(merged, nullptr);
    EXPECT_TRUE(merged->isEmpty());
    EXPECT_EQ(merged->emissiveScale[3], 255);
    expectNear(offset, TVec3(), 0.0f);
    EXPECT_EQ(f.store->count(), 0);
}

TEST(VoxelVolume, allZeroBytes)
{
    const uint8_t zeros[5] = {}, late[5] = {0, 0, 0, 0, 1}, early[5] = {1, 0, 0, 0, 0};
    EXPECT_TRUE(isAllZero(zeros, 5));
    // The length limits what is looked at: the 1 in the fifth byte is out of reach for 4 and found
    // for 5. A length of 0 is true even though the first byte is 1.
    EXPECT_TRUE(isAllZero(late, 4));
    EXPECT_FALSE(isAllZero(late, 5));
    EXPECT_FALSE(isAllZero(early, 5));
    EXPECT_TRUE(isAllZero(early, 0));
}

// The voxel texture on Mesa, read back level by level, through both kinds of storage (bindless is
// forced off: llvmpipe has none).
class GlVoxelVolume : public GlTest, public testing::WithParamInterface<bool>
{
protected:
    // The test parameter picks the storage path: true asks for immutable texture storage, false
    // for ordinary mutable levels.
    GlFeatures features() const
    {
        GlFeatures f;
        f.textureStorage = GetParam();
        return f;
    }

    static std::vector<int> levelSize(uint32_t texture, int level)
    {
        // Leaves the texture bound on the active unit, and level relies on that binding for its
        // read.
        glBindTexture(GL_TEXTURE_3D, texture);
        GLint w = 0, h = 0, d = 0;
        glGetTexLevelParameteriv(GL_TEXTURE_3D, level, GL_TEXTURE_WIDTH, &w);
        glGetTexLevelParameteriv(GL_TEXTURE_3D, level, GL_TEXTURE_HEIGHT, &h);
        glGetTexLevelParameteriv(GL_TEXTURE_3D, level, GL_TEXTURE_DEPTH, &d);
        return {w, h, d};
    }

    static std::vector<uint8_t> level(uint32_t texture, int level)
    {
        const std::vector<int> size = levelSize(texture, level);
        std::vector<uint8_t> texels(size_t(size[0]) * size[1] * size[2]);
        // With the default alignment of 4, rows in the buffer would start at multiples of 4 bytes.
        // A level 3 texels wide would then be spread out and overrun a vector sized for tightly
        // packed texels.
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glGetTexImage(GL_TEXTURE_3D, level, GL_RED_INTEGER, GL_UNSIGNED_BYTE, texels.data());
        return texels;
    }

    // Each texel of one level as a usampler3D shader sees it through texelFetch, which reads 0 from a
    // texture that is not complete: fragment (x, y + height × z) shows texel (x, y, z).
    static std::vector<uint32_t> sampled(uint32_t texture, int level, int w, int h, int d)
    {
        // Vertex numbers 0, 1 and 2 give (-1, -1), (3, -1) and (-1, 3), one triangle that covers
        // the whole viewport without a vertex buffer.
        static const char* vertex = "#version 330 core\n"
                                    "void main() {\n"
                                    "    vec2 p = vec2(float((gl_VertexID & 1) * 4 - 1), float((gl_VertexID & 2) * 2 - 1));\n"
                                    "    gl_Position = vec4(p, 0.0, 1.0);\n"
                                    "}\n";
        // The target is w wide and h * d high, with the slices stacked: for h = 2, row 3 shows y =
        // 1 of slice z = 1.
        static const char* fragment = "#version 330 core\n"
                                      "uniform usampler3D uVolume;\n"
                                      "uniform int uLevel;\n"
                                      "uniform int uHeight;\n"
                                      "out uint result;\n"
                                      "void main() {\n"
                                      "    ivec2 f = ivec2(gl_FragCoord.xy);\n"
                                      "    result = texelFetch(uVolume, ivec3(f.x, f.y % uHeight, f.y / uHeight), uLevel).r;\n"
                                      "}\n";
        auto compile = [](GLenum kind, const char* text) {
            const GLuint shader = glCreateShader(kind);
            glShaderSource(shader, 1, &text, nullptr);
            glCompileShader(shader);
            GLint ok = 0;
            glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
            // The lambda returns a value, so ASSERT can't be used here; a failed compile is
            // reported and the rest still runs.
            EXPECT_TRUE(ok);
            return shader;
        };
        const GLuint program = glCreateProgram();
        const GLuint vs = compile(GL_VERTEX_SHADER, vertex), fs = compile(GL_FRAGMENT_SHADER, fragment);
        glAttachShader(program, vs);
        glAttachShader(program, fs);
        glLinkProgram(program);
        GLuint target = 0, framebuffer = 0, vertexArray = 0;
        glGenRenderbuffers(1, &target);
        glBindRenderbuffer(GL_RENDERBUFFER, target);
        // A 32-bit unsigned target keeps the fetched integers exact and matches the fragment
        // shader's uint output.
        glRenderbufferStorage(GL_RENDERBUFFER, GL_R32UI, w, h * d);
        glGenFramebuffers(1, &framebuffer);
        glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, target);
        EXPECT_EQ(glCheckFramebufferStatus(GL_FRAMEBUFFER), GLenum(GL_FRAMEBUFFER_COMPLETE));
        // The core profile needs a vertex array bound to draw, even though the shader reads no
        // attributes.
        glGenVertexArrays(1, &vertexArray);
        glBindVertexArray(vertexArray);
        glUseProgram(program);
        glActiveTexture(GL_TEXTURE7);
        glBindTexture(GL_TEXTURE_3D, texture);
        // Uniforms go to the program in use, so glUseProgram has to come first. The sampler gets
        // the unit number 7, not the texture's name.
        glUniform1i(glGetUniformLocation(program, "uVolume"), 7);
        glUniform1i(glGetUniformLocation(program, "uLevel"), level);
        glUniform1i(glGetUniformLocation(program, "uHeight"), h);
        glViewport(0, 0, w, h * d);
        glDisable(GL_DEPTH_TEST);
        glDisable(GL_BLEND);
        glDrawArrays(GL_TRIANGLES, 0, 3);
        std::vector<uint32_t> out(size_t(w) * h * d);
        glPixelStorei(GL_PACK_ALIGNMENT, 4);
        glReadPixels(0, 0, w, h * d, GL_RED_INTEGER, GL_UNSIGNED_INT, out.data());
        glActiveTexture(GL_TEXTURE0);
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        glUseProgram(0);
        glDeleteVertexArrays(1, &vertexArray);
        glDeleteFramebuffers(1, &framebuffer);
        glDeleteRenderbuffers(1, &target);
        glDeleteProgram(program);
        glDeleteShader(vs);
        glDeleteShader(fs);
        return out;
    }

    // Built after the GlTest base and destroyed before it. The tests' volumes are locals of the
    // test body, so they go before the renderer does.
    Renderer renderer;
};

INSTANTIATE_TEST_SUITE_P(GlStorage, GlVoxelVolume, testing::Values(true, false),
                         [](const testing::TestParamInfo<bool>& info) { return info.param ? "immutable" : "mutable"; });

// 5 × 1 × 1 cells pad to 8 × 4 × 4; each level above holds the largest index of each 2 × 2 × 2 block.
TEST_P(GlVoxelVolume, levelsOfAPaddedGrid)
{
    if (GetParam() && !hasGlExtension("GL_ARB_texture_storage"))
        GTEST_SKIP() << "no immutable texture storage on this driver";
    VoxelVolume v;
    fill(v, 5, 1, 1, {3, 42, 0, 0, 7});
    v.uploadTexture(renderer, features(), false);
    ASSERT_NE(v.texture, 0u);
    EXPECT_EQ(v.textureHandle, 0u);
    // Sizes are rounded up to a multiple of 4, here 5 to 8 and 1 to 4, so that two halvings come
    // out even.
    EXPECT_EQ(v.textureSize[0], 8);
    EXPECT_EQ(v.textureSize[1], 4);
    EXPECT_EQ(v.textureSize[2], 4);
    EXPECT_EQ(v.textureResolution[0], 8.0f);
    glBindTexture(GL_TEXTURE_3D, v.texture);
    GLint immutable = -1, internalFormat = 0;
    // Asks the driver which kind of storage was really used, so that neither run can pass through
    // the other's path.
    glGetTexParameteriv(GL_TEXTURE_3D, GL_TEXTURE_IMMUTABLE_FORMAT, &immutable);
    glGetTexLevelParameteriv(GL_TEXTURE_3D, 0, GL_TEXTURE_INTERNAL_FORMAT, &internalFormat);
    EXPECT_EQ(immutable != 0, GetParam());
    EXPECT_EQ(internalFormat, GL_R8UI);

    EXPECT_EQ(levelSize(v.texture, 0), (std::vector<int>{8, 4, 4}));
    EXPECT_EQ(levelSize(v.texture, 1), (std::vector<int>{4, 2, 2}));
    EXPECT_EQ(levelSize(v.texture, 2), (std::vector<int>{2, 1, 1}));
    std::vector<uint8_t> level0(128, 0);
    level0[0] = 3;
    level0[1] = 42;
    level0[4] = 7;
    std::vector<uint8_t> level1(16, 0);
    // Texel 0 covers x 0 and 1, where the larger of 3 and 42 wins; texel 2 covers x 4 and 5 and
    // gets 7. One level up, the left half gives 42 and the right half 7.
    level1[0] = 42;
    level1[2] = 7;
    EXPECT_EQ(level(v.texture, 0), level0);
    EXPECT_EQ(level(v.texture, 1), level1);
    EXPECT_EQ(level(v.texture, 2), (std::vector<uint8_t>{42, 7}));

    // glGetTexImage can return a level even if the texture is incomplete, so the shader's fetch is
    // the check that it can be used for drawing.
    const std::vector<uint32_t> fetched1 = sampled(v.texture, 1, 4, 2, 2);
    EXPECT_EQ(fetched1, std::vector<uint32_t>(level1.begin(), level1.end())) << "the texture is complete";
    EXPECT_EQ(sampled(v.texture, 2, 2, 1, 1), (std::vector<uint32_t>{42, 7}));
}

// The texture is re-used while the padded size stays, replaced when it changes, and deleted when the
// volume empties or goes.
TEST_P(GlVoxelVolume, textureLifetime)
{
    if (GetParam() && !hasGlExtension("GL_ARB_texture_storage"))
        GTEST_SKIP() << "no immutable texture storage on this driver";
    uint32_t last = 0;
    {
        VoxelVolume v;
        std::vector<uint8_t> cells(8 * 2 * 3, 0);
        cells[5] = 9;
        fill(v, 8, 2, 3, cells);
        v.uploadTexture(renderer, features(), false);
        const uint32_t first = v.texture;
        ASSERT_NE(first, 0u);

        // Changes cells in place without a new allocate, so the second upload must refresh the
        // existing texture, smaller levels included.
        v.voxels[5] = 11;
        v.voxels[6 + 8 * (1 + 2 * 2)] = 4;
        v.uploadTexture(renderer, features(), false);
        EXPECT_EQ(v.texture, first);
        const std::vector<uint8_t> texels = level(v.texture, 0);
        EXPECT_EQ(texels[5], 11);
        // The same cell sits at another place in the texture: rows per slice grow from 2 to 4, so
        // index 46 in the grid is index 78 in level 0.
        EXPECT_EQ(texels[6 + 8 * (1 + 4 * 2)], 4);
        EXPECT_EQ(level(v.texture, 2)[1], 11);

        // 9 cells pad to 12 and no longer fit the 8-wide texture, so a new one is needed and the
        // old one must be deleted.
        ASSERT_TRUE(v.allocate(9, 2, 3));
        v.voxels[8] = 1;
        v.uploadTexture(renderer, features(), false);
        EXPECT_NE(v.texture, first);
        EXPECT_FALSE(glIsTexture(first));
        EXPECT_EQ(v.textureSize[0], 12);
        EXPECT_EQ(level(v.texture, 0)[8], 1);

        const uint32_t second = v.texture;
        // Zero sizes are a valid request that gives an empty volume, unlike the negative ones
        // refused earlier. The upload after it has nothing to send and must leave no texture.
        ASSERT_TRUE(v.allocate(0, 0, 0));
        v.uploadTexture(renderer, features(), false);
        EXPECT_EQ(v.texture, 0u);
        EXPECT_EQ(v.textureSize[0], 0);
        EXPECT_FALSE(glIsTexture(second));

        ASSERT_TRUE(v.allocate(1, 1, 1));
        v.voxels[0] = 2;
        v.uploadTexture(renderer, features(), false);
        // The name is kept outside the block so that it can be tested once the volume is gone,
        // while the OpenGL context is still there.
        last = v.texture;
        EXPECT_TRUE(glIsTexture(last));
    }
    EXPECT_FALSE(glIsTexture(last)) << "the destructor deletes the texture";
}
