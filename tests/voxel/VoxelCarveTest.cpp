// tests/voxel/VoxelCarveTest.cpp
// The noisy sphere carve, the isolated-cell pass and the island split of one grid, checked against
// independent answers on seeded random grids.
#include "BodyTestScene.h"

#include "core/math/Random.h"
#include "voxel/Destruction.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <numeric>
#include <random>
#include <vector>

namespace {

using VoxelCarveTest = BodyTestScene;

// A free-standing grid of the test palette.
struct Grid
{
    VoxelVolume volume;
    Grid(int paletteIndex, int sx, int sy, int sz, float voxelSize = 0.1f)
    {
        volume.paletteIndex = paletteIndex;
        volume.voxelSize = voxelSize;
        EXPECT_TRUE(volume.allocate(sx, sy, sz));
    }
    int64_t cells() const { return int64_t(volume.sizeX) * volume.sizeY * volume.sizeZ; }
    uint8_t& at(int x, int y, int z) { return volume.voxels[x + volume.sizeX * (y + volume.sizeY * z)]; }
    std::vector<uint8_t> copy() const { return std::vector<uint8_t>(volume.voxels, volume.voxels + cells()); }
    int count() const
    {
        int n = 0;
        for (int64_t i = 0; i < cells(); i++)
            n += volume.voxels[i] != 0;
        return n;
    }
};

// Cell (x, y, z) of the grid a debris grid was carved from: the debris covers the carve box alone.
uint8_t debrisAt(const VoxelVolume* debris, const VoxelBox& box, int x, int y, int z)
{
    if (!debris || x < box.lo[0] || x >= box.hi[0] || y < box.lo[1] || y >= box.hi[1] || z < box.lo[2] ||
        z >= box.hi[2])
        return 0;
    const int lx = x - box.lo[0], ly = y - box.lo[1], lz = z - box.lo[2];
    return debris->voxels[lx + debris->sizeX * (ly + debris->sizeY * lz)];
}

float noisyDistance(int dx, int dy, int dz, float voxelSize)
{
    float offset, factor;
    holeNoise(dx, dy, dz, offset, factor);
    const float dist = std::sqrt(float(dx * dx + dy * dy + dz * dz)) * voxelSize;
    return std::fmax((dist - offset) / factor, 0.0f);
}

std::vector<TVec3> planeNormals(int seed, int count)
{
    seedRandom(seed);
    std::vector<TVec3> normals(static_cast<size_t>(count));
    for (TVec3& n : normals)
        randomVector(n, 1.0f);
    return normals;
}

int planeCount(float soft)
{
    const float t = std::trunc(2.0f * soft);
    return t > 0.0f ? (t < 8.0f ? int(t) : 8) : 0;
}

TEST_F(VoxelCarveTest, carveInvariantsOnRandomGrids)
{
    const uint8_t kinds[] = {indexOfKind(MaterialWood), indexOfKind(MaterialMasonry), indexOfKind(MaterialHardMetal),
                             indexOfKind(MaterialRock), indexOfKind(MaterialNone)};
    struct Case
    {
        int seed;
        float soft, medium, hard;
        TVec3 center;
    };
    const Case cases[] = {
        {1, 0.5f, 0.3f, 0.0f, TVec3(1.0f, 1.0f, 1.0f)},   {2, 1.0f, 0.85f, 0.6f, TVec3(1.23f, 0.8f, 1.1f)},
        {3, 2.5f, 2.0f, 1.5f, TVec3(0.5f, 1.9f, 0.2f)},   {4, 0.2f, 0.2f, 0.2f, TVec3(1.05f, 1.05f, 1.05f)},
        {5, 5.0f, -1.0f, -1.0f, TVec3(-0.3f, 1.0f, 2.5f)}, {6, 0.9f, 0.9f, 0.9f, TVec3(3.0f, 3.0f, 3.0f)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.seed);
        std::mt19937 random(unsigned(c.seed));
        Grid grid(paletteIndex, 20, 20, 20);
        for (int64_t i = 0; i < grid.cells(); i++)
            grid.volume.voxels[i] = random() % 3 ? kinds[random() % 5] : 0;
        const std::vector<uint8_t> before = grid.copy();
        const int countBefore = grid.count();

        seedRandom(c.seed);
        int removed = -1;
        const VoxelBox box = grid.volume.carveBox(c.center, c.soft);
        VoxelVolume* debris = grid.volume.carveSphere(*game.paletteStore, c.center, c.soft, c.medium, c.hard, removed);
        const std::vector<TVec3> normals = planeNormals(c.seed, planeCount(c.soft));

        EXPECT_EQ(countBefore - grid.count(), removed);
        const int cx = int(std::floor(c.center.x / 0.1f)), cy = int(std::floor(c.center.y / 0.1f)),
                  cz = int(std::floor(c.center.z / 0.1f));
        for (int z = 0; z < 20; z++)
            for (int y = 0; y < 20; y++)
                for (int x = 0; x < 20; x++) {
                    const int64_t i = x + 20 * (y + 20 * z);
                    const uint8_t was = before[size_t(i)];
                    const float dist = std::sqrt(float((x - cx) * (x - cx) + (y - cy) * (y - cy) + (z - cz) * (z - cz))) * 0.1f;
                    if (dist > std::fmax(c.soft, 0.0f) || was == indexOfKind(MaterialRock) ||
                        was == indexOfKind(MaterialNone)) {
                        EXPECT_EQ(was, grid.volume.voxels[i]) << x << " " << y << " " << z;
                    }
                    const uint8_t fell = debrisAt(debris, box, x, y, z);
                    if (fell == 0)
                        continue;
                    // Debris comes from removed cells only, and never lies in a slicing slab.
                    EXPECT_EQ(was, fell);
                    EXPECT_EQ(0, grid.volume.voxels[i]);
                    const TVec3 centre = TVec3(x + 0.5f, y + 0.5f, z + 0.5f) * 0.1f;
                    for (const TVec3& n : normals)
                        EXPECT_GE(std::fabs(dot(n, centre) - dot(n, c.center)), 0.1f - 1e-5f);
                }
        if (debris) {
            EXPECT_EQ(box.hi[0] - box.lo[0], debris->sizeX);
            EXPECT_EQ(box.hi[1] - box.lo[1], debris->sizeY);
            EXPECT_EQ(box.hi[2] - box.lo[2], debris->sizeZ);
            EXPECT_EQ(paletteIndex, debris->paletteIndex);
        }
        delete debris;
    }
}

// Soft 0.5, medium 0.2, hard 0: the rim shells are e > 0.325 and 0.025 < e < 0.2.
TEST_F(VoxelCarveTest, shellsDecideWhatFallsAndWhatVanishes)
{
    struct Case
    {
        int kind;
        float removedBelow;
    };
    const Case cases[] = {{MaterialWood, 0.5f}, {MaterialMasonry, 0.2f}, {MaterialRock, 0.0f}};
    const TVec3 center(1.05f, 1.05f, 1.05f);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        Grid grid(paletteIndex, 21, 21, 21);
        for (int64_t i = 0; i < grid.cells(); i++)
            grid.volume.voxels[i] = indexOfKind(c.kind);
        seedRandom(7);
        int removed = 0;
        const VoxelBox box = grid.volume.carveBox(center, 0.5f);
        VoxelVolume* debris = grid.volume.carveSphere(*game.paletteStore, center, 0.5f, 0.2f, 0.0f, removed);
        const TVec3 n = planeNormals(7, 1)[0];
        int debrisCells = 0;
        for (int z = 0; z < 21; z++)
            for (int y = 0; y < 21; y++)
                for (int x = 0; x < 21; x++) {
                    const int64_t i = x + 21 * (y + 21 * z);
                    const float e = noisyDistance(x - 10, y - 10, z - 10, 0.1f);
                    const float plain = std::sqrt(float((x - 10) * (x - 10) + (y - 10) * (y - 10) + (z - 10) * (z - 10))) * 0.1f;
                    const bool gone = plain <= 0.5f && e < c.removedBelow;
                    EXPECT_EQ(gone, grid.volume.voxels[i] == 0) << x << " " << y << " " << z;
                    const bool falls = gone && (e <= 0.025f || (e >= 0.2f && e <= 0.325f));
                    const TVec3 centre = TVec3(x + 0.5f, y + 0.5f, z + 0.5f) * 0.1f;
                    const bool sliced = std::fabs(dot(n, centre) - dot(n, center)) < 0.1f;
                    const bool inDebris = debrisAt(debris, box, x, y, z) != 0;
                    EXPECT_EQ(falls && !sliced, inDebris) << x << " " << y << " " << z << " e " << e;
                    debrisCells += inDebris;
                }
        if (c.kind == MaterialRock) {
            EXPECT_EQ(0, removed);
        }
        if (c.kind == MaterialWood) {
            EXPECT_GT(debrisCells, 0);
        }
        delete debris;
    }
}

// The number of slicing planes shows in how many draws the carve takes from the generator.
TEST_F(VoxelCarveTest, slicingPlanesFollowTheSoftRadius)
{
    const std::pair<float, int> cases[] = {{0.2f, 0}, {1.0f, 2}, {5.0f, 8}, {-3.0f, 0}, {NAN, 0}};
    for (const auto& [soft, planes] : cases) {
        SCOPED_TRACE(soft);
        Grid grid(paletteIndex, 8, 8, 8);
        for (int64_t i = 0; i < grid.cells(); i++)
            grid.volume.voxels[i] = indexOfKind(MaterialWood);
        seedRandom(11);
        int removed = 0;
        delete grid.volume.carveSphere(*game.paletteStore, TVec3(0.4f, 0.4f, 0.4f), soft, soft, 0.0f, removed);
        TVec3 next;
        randomVector(next, 1.0f);
        const std::vector<TVec3> expected = planeNormals(11, planes + 1);
        EXPECT_EQ(expected.back().x, next.x);
        EXPECT_EQ(expected.back().z, next.z);
    }
}

TEST_F(VoxelCarveTest, farOrBrokenCentresCutNothing)
{
    const TVec3 centres[] = {TVec3(NAN, 0.0f, 0.0f), TVec3(1e30f, 0.0f, 0.0f), TVec3(0.0f, -INFINITY, 0.0f)};
    for (const TVec3& centre : centres) {
        Grid grid(paletteIndex, 4, 4, 4);
        for (int64_t i = 0; i < grid.cells(); i++)
            grid.volume.voxels[i] = indexOfKind(MaterialWood);
        int removed = -1;
        EXPECT_EQ(nullptr, grid.volume.carveSphere(*game.paletteStore, centre, 1e30f, 1e30f, 1e30f, removed));
        EXPECT_EQ(0, removed);
        EXPECT_EQ(64, grid.count());
    }
}

TEST_F(VoxelCarveTest, removeIsolatedVoxelsClearsCellsWithoutFaceNeighbours)
{
    Grid single(paletteIndex, 1, 1, 1);
    single.at(0, 0, 0) = 1;
    EXPECT_EQ(1, single.volume.removeIsolatedVoxels());
    EXPECT_EQ(0, single.count());

    Grid grid(paletteIndex, 5, 5, 5);
    grid.at(0, 0, 0) = 1;  // alone
    grid.at(2, 2, 2) = 1;  // touches the next only
    grid.at(3, 2, 2) = 1;
    grid.at(4, 4, 4) = 1;  // corner contact with nothing
    grid.at(0, 4, 0) = 1;  // edge contact only with the next
    grid.at(1, 4, 1) = 1;
    EXPECT_EQ(4, grid.volume.removeIsolatedVoxels());
    EXPECT_EQ(2, grid.count());
    EXPECT_EQ(0, grid.volume.removeIsolatedVoxels());
    EXPECT_NE(0, grid.at(2, 2, 2));
    EXPECT_NE(0, grid.at(3, 2, 2));
}

// Union-find labelling with 6-connectivity, the independent answer.
std::vector<int> labelIslands(const std::vector<uint8_t>& cells, int sx, int sy, int sz, int& outCount)
{
    std::vector<int> parent(cells.size());
    std::iota(parent.begin(), parent.end(), 0);
    auto find = [&](int i) {
        while (parent[size_t(i)] != i)
            i = parent[size_t(i)] = parent[size_t(parent[size_t(i)])];
        return i;
    };
    auto unite = [&](int a, int b) { parent[size_t(find(a))] = find(b); };
    for (int z = 0; z < sz; z++)
        for (int y = 0; y < sy; y++)
            for (int x = 0; x < sx; x++) {
                const int i = x + sx * (y + sy * z);
                if (!cells[size_t(i)])
                    continue;
                if (x + 1 < sx && cells[size_t(i + 1)])
                    unite(i, i + 1);
                if (y + 1 < sy && cells[size_t(i + sx)])
                    unite(i, i + sx);
                if (z + 1 < sz && cells[size_t(i + sx * sy)])
                    unite(i, i + sx * sy);
            }
    std::vector<int> label(cells.size(), -1);
    std::map<int, int> number;
    for (size_t i = 0; i < cells.size(); i++) {
        if (!cells[i])
            continue;
        auto it = number.emplace(find(int(i)), int(number.size())).first;
        label[i] = it->second;
    }
    outCount = int(number.size());
    return label;
}

// Checks that grid (now holding the first island) and out hold exactly the islands of before, each in a
// grid of its own cells' box, the first in storage order left in grid.
void expectIslandsOf(const std::vector<uint8_t>& before, int sx, int sy, int sz, const VoxelVolume& grid,
                     const TArray<VoxelIsland>& out, int paletteIndex)
{
    int islands = 0;
    const std::vector<int> label = labelIslands(before, sx, sy, sz, islands);
    ASSERT_EQ(islands > 0 ? islands - 1 : 0, out.count());
    ASSERT_EQ(sx, grid.sizeX);
    ASSERT_EQ(sy, grid.sizeY);
    ASSERT_EQ(sz, grid.sizeZ);
    // Each island's box by the independent labels.
    std::vector<std::array<int, 6>> box(size_t(islands), {sx, sy, sz, -1, -1, -1});
    for (int z = 0; z < sz; z++)
        for (int y = 0; y < sy; y++)
            for (int x = 0; x < sx; x++) {
                const size_t i = size_t(x + sx * (y + sy * z));
                if (!before[i])
                    continue;
                std::array<int, 6>& b = box[size_t(label[i])];
                const int at[3] = {x, y, z};
                for (int a = 0; a < 3; a++) {
                    b[size_t(a)] = std::min(b[size_t(a)], at[a]);
                    b[size_t(a + 3)] = std::max(b[size_t(a + 3)], at[a]);
                }
            }
    // Every non-zero cell of every grid is a cell of before with its value, held once, and each grid
    // holds one island; island 0 (the first cell's) stays in grid.
    std::vector<int> holders(before.size(), 0);
    std::vector<int> islandOfGrid(size_t(out.count()) + 1, -1);
    const auto visit = [&](int g, const VoxelVolume& v, int cx, int cy, int cz) {
        for (int z = 0; z < v.sizeZ; z++)
            for (int y = 0; y < v.sizeY; y++)
                for (int x = 0; x < v.sizeX; x++) {
                    const uint8_t value = v.voxels[x + v.sizeX * (y + v.sizeY * z)];
                    if (!value)
                        continue;
                    const size_t i = size_t((x + cx) + sx * ((y + cy) + sy * (z + cz)));
                    ASSERT_LT(i, before.size());
                    EXPECT_EQ(before[i], value);
                    holders[i]++;
                    if (islandOfGrid[size_t(g)] < 0)
                        islandOfGrid[size_t(g)] = label[i];
                    EXPECT_EQ(islandOfGrid[size_t(g)], label[i]);
                }
    };
    visit(0, grid, 0, 0, 0);
    for (int g = 0; g < out.count(); g++)
        visit(g + 1, *out[g].volume, out[g].corner.x, out[g].corner.y, out[g].corner.z);
    for (size_t i = 0; i < before.size(); i++)
        EXPECT_EQ(before[i] ? 1 : 0, holders[i]) << i;
    if (islands > 0) {
        EXPECT_EQ(0, islandOfGrid[0]);
    }
    for (int g = 0; g < out.count(); g++) {
        const VoxelIsland& island = out[g];
        ASSERT_GE(islandOfGrid[size_t(g) + 1], 0);
        const std::array<int, 6>& b = box[size_t(islandOfGrid[size_t(g) + 1])];
        EXPECT_EQ(b[0], island.corner.x);
        EXPECT_EQ(b[1], island.corner.y);
        EXPECT_EQ(b[2], island.corner.z);
        EXPECT_EQ(b[3] - b[0] + 1, island.volume->sizeX);
        EXPECT_EQ(b[4] - b[1] + 1, island.volume->sizeY);
        EXPECT_EQ(b[5] - b[2] + 1, island.volume->sizeZ);
        EXPECT_EQ(paletteIndex, island.volume->paletteIndex);
        EXPECT_EQ(grid.voxelSize, island.volume->voxelSize);
    }
}

TEST_F(VoxelCarveTest, islandSplitAgreesWithUnionFind)
{
    Destruction& destruction = *scene().levelDestruction();
    // Dense grids with long rows give runs that span many words on either side of a seed.
    const std::array<int, 3> cases[] = {{1, 35, 12}, {2, 50, 12}, {3, 60, 12}, {4, 20, 12},
                                        {5, 0, 12},  {6, 90, 45}, {7, 97, 45}};
    for (const auto& [seed, fillPercent, sx] : cases) {
        SCOPED_TRACE(seed);
        std::mt19937 random{unsigned(seed)};
        const int sy = 9, sz = 7;
        Grid grid(paletteIndex, sx, sy, sz);
        for (int64_t i = 0; i < grid.cells(); i++)
            grid.volume.voxels[i] = int(random() % 100) < fillPercent ? uint8_t(1 + random() % 254) : 0;
        const std::vector<uint8_t> before = grid.copy();
        TArray<VoxelIsland> out;
        EXPECT_TRUE(destruction.splitVolumeIslands(&grid.volume, out));
        expectIslandsOf(before, sx, sy, sz, grid.volume, out, paletteIndex);
        for (const VoxelIsland& island : out)
            delete island.volume;
    }
}

// A lattice of bars cut into many pieces: every piece gets a grid of its own few cells, never one of the
// lattice's size (which made such a cut cost the grid once per piece).
TEST_F(VoxelCarveTest, latticeFallsIntoIslandsSizedToTheirCells)
{
    Destruction& destruction = *scene().levelDestruction();
    const int sx = 96, sy = 8, sz = 96;
    Grid grid(paletteIndex, sx, sy, sz);
    // Bars along x of three cells every fourth cell in x and every other row in z, at two heights.
    int expected = 0;
    for (int z = 0; z < sz; z += 2)
        for (int y = 1; y < sy; y += 4)
            for (int x = 0; x + 3 <= sx; x += 4) {
                for (int k = 0; k < 3; k++)
                    grid.at(x + k, y, z) = uint8_t(1 + (x + z) % 200);
                expected++;
            }
    const std::vector<uint8_t> before = grid.copy();
    TArray<VoxelIsland> out;
    EXPECT_TRUE(destruction.splitVolumeIslands(&grid.volume, out));
    EXPECT_EQ(expected - 1, out.count());
    int64_t moved = 0;
    for (const VoxelIsland& island : out)
        moved += int64_t(island.volume->sizeX) * island.volume->sizeY * island.volume->sizeZ;
    EXPECT_EQ(int64_t(expected - 1) * 3, moved);
    expectIslandsOf(before, sx, sy, sz, grid.volume, out, paletteIndex);
    for (const VoxelIsland& island : out)
        delete island.volume;
}


// The region passes give what the whole-grid passes give when only the cells of the box changed: on
// random grids (with unphysical cells, which are not solid) whose box is cleared in part, for boxes in
// the middle, against the grid's sides and corners, reaching past them, and empty.
TEST_F(VoxelCarveTest, regionPassesEqualTheWholeGridPasses)
{
    struct Case
    {
        int lo[3], hi[3];
    };
    const Case cases[] = {
        {{5, 4, 3}, {12, 9, 7}},     // the middle
        {{0, 0, 0}, {4, 3, 2}},      // a corner
        {{14, 0, 2}, {20, 12, 5}},   // the +x side, full height
        {{-3, -2, -1}, {25, 15, 9}}, // past every side
        {{8, 8, 8}, {8, 9, 9}},      // empty
        {{3, 5, 0}, {4, 6, 10}},     // one column
    };
    const Palette& palette = *game.paletteStore->getPalette(paletteIndex);
    const uint8_t kinds[] = {0, indexOfKind(MaterialWood), indexOfKind(MaterialMasonry), indexOfKind(MaterialUnphysical)};
    for (const unsigned seed : {1u, 2u, 3u}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << "seed " << seed << " box " << c.lo[0] << "," << c.lo[1] << ","
                                            << c.lo[2] << " to " << c.hi[0] << "," << c.hi[1] << "," << c.hi[2]);
            std::mt19937 random(seed);
            Grid region(paletteIndex, 18, 12, 8), whole(paletteIndex, 18, 12, 8);
            for (int64_t i = 0; i < region.cells(); i++)
                region.volume.voxels[i] = kinds[random() % 4];
            region.volume.removeIsolatedVoxels();
            region.volume.updateFaceFlags(palette);
            // Clear most cells of the box, leaving lone cells and thin walls behind.
            VoxelBox box;
            for (int a = 0; a < 3; a++) {
                box.lo[a] = c.lo[a];
                box.hi[a] = c.hi[a];
            }
            for (int z = std::max(c.lo[2], 0); z < std::min(c.hi[2], 8); z++)
                for (int y = std::max(c.lo[1], 0); y < std::min(c.hi[1], 12); y++)
                    for (int x = std::max(c.lo[0], 0); x < std::min(c.hi[0], 18); x++)
                        if (random() % 4 != 0)
                            region.at(x, y, z) = 0;
            std::copy(region.volume.voxels, region.volume.voxels + region.cells(), whole.volume.voxels);
            const auto expectSameFlags = [&](const VoxelBox& changed) {
                region.volume.updateFaceFlags(palette, changed);
                whole.volume.updateFaceFlags(palette);
                EXPECT_TRUE(std::equal(whole.volume.faceFlags, whole.volume.faceFlags + whole.cells(),
                                       region.volume.faceFlags));
                EXPECT_EQ(whole.volume.voxelCount, region.volume.voxelCount);
                EXPECT_EQ(whole.volume.dominantIndex, region.volume.dominantIndex);
            };
            expectSameFlags(box);

            // The lone cells a clear leaves lie within one cell of the box (the grid had none before).
            VoxelBox grown = box;
            for (int a = 0; a < 3; a++) {
                grown.lo[a]--;
                grown.hi[a]++;
            }
            const int clearedNear = region.volume.removeIsolatedVoxels(grown);
            const int clearedAll = whole.volume.removeIsolatedVoxels();
            const int clearedElsewhere = region.volume.removeIsolatedVoxels();
            EXPECT_EQ(0, clearedElsewhere);
            EXPECT_EQ(clearedAll, clearedNear);
            EXPECT_EQ(whole.copy(), region.copy());

            expectSameFlags(grown);
        }
    }
}

// A grid whose non-zero cells all lie in the box loses the same cells to the box pass as to the whole
// pass, and flags built for other sizes are rebuilt whole.
TEST_F(VoxelCarveTest, regionPassesOnAGridHeldInTheBox)
{
    const Palette& palette = *game.paletteStore->getPalette(paletteIndex);
    Grid a(paletteIndex, 10, 10, 10), b(paletteIndex, 10, 10, 10);
    std::mt19937 random(7);
    for (int z = 2; z < 7; z++)
        for (int y = 3; y < 8; y++)
            for (int x = 1; x < 6; x++)
                a.at(x, y, z) = b.at(x, y, z) = random() % 3 == 0 ? indexOfKind(MaterialWood) : 0;
    VoxelBox box;
    box.lo[0] = 1, box.lo[1] = 3, box.lo[2] = 2;
    box.hi[0] = 6, box.hi[1] = 8, box.hi[2] = 7;
    EXPECT_EQ(b.volume.removeIsolatedVoxels(), a.volume.removeIsolatedVoxels(box));
    EXPECT_EQ(b.copy(), a.copy());

    // No flags yet, then flags of a larger grid: both times the whole rebuild.
    a.volume.updateFaceFlags(palette, box);
    b.volume.updateFaceFlags(palette);
    EXPECT_TRUE(std::equal(b.volume.faceFlags, b.volume.faceFlags + b.cells(), a.volume.faceFlags));
    TVec3 offset;
    ASSERT_TRUE(a.volume.trim(offset));
    ASSERT_TRUE(b.volume.trim(offset));
    a.volume.updateFaceFlags(palette, VoxelBox());
    b.volume.updateFaceFlags(palette);
    EXPECT_TRUE(std::equal(b.volume.faceFlags, b.volume.faceFlags + b.cells(), a.volume.faceFlags));
    EXPECT_EQ(b.volume.voxelCount, a.volume.voxelCount);
}

} // namespace
