/*
 * Checks the reader of .vox files with models that VoxWriter builds in memory and saves to a
 * temporary folder. There are two routes: load fills a VoxFile, where palette, models and
 * instances can be looked at directly, while volumes goes through the cache and palette store to
 * the finished volumes, transforms and names. The cache keeps what it read under a path, so a test
 * that sends several files down the second route gives each its own name. Later tests feed
 * damaged, cut and extended files and check what is left out, what is refused and what is printed.
 */
#include "voxel/VoxFile.h"

#include "support/CapturedOutput.h"
#include "support/TempFolder.h"
#include "tools/VoxWriter.h"
#include "voxel/PaletteStore.h"
#include "voxel/VoxFileCache.h"
#include "voxel/VoxelVolume.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

using Voxels = std::vector<VoxWriter::Voxel>;

// A 3 × 4 × 5 model whose voxels each carry a colour of their own (1..5).
const Voxels sample = {{0, 0, 0, 1}, {2, 0, 0, 2}, {0, 3, 0, 3}, {0, 0, 4, 4}, {2, 3, 4, 5}};

// gtest makes a new fixture object for each test, so the folder, cache and palette store start
// empty. The volumes in outVolumes belong to the fixture and are freed by the next call of volumes
// or by TearDown.
class VoxFileTest : public testing::Test
{
protected:
    // Saving again under the same name replaces the file. That suits load, which reads the disk
    // each time, but volumes could still be given the earlier file from the cache.
    std::string save(const VoxWriter::Bytes& bytes, const std::string& name = "model.vox")
    {
        const std::string path = folder / name;
        EXPECT_TRUE(VoxWriter::save(path, bytes));
        return path;
    }

    // Loads path into file, keeping what it printed.
    bool load(VoxFile& file, const std::string& path, float scale = 1.0f)
    {
        bool ok = false;
        printed = printedBy([&] { ok = file.load(path.c_str(), scale); });
        return ok;
    }

    // Loads a whole file, or one named object when the spec is path:name, into the three out
    // arrays. Anything printed is not captured here; a test that wants the text wraps the call in
    // printedBy.
    bool volumes(const std::string& spec, float scale = 1.0f)
    {
        for (VoxelVolume* v : outVolumes)
            delete v;
        // Cleared after the deletes, because leftover pointers would be deleted a second time by
        // TearDown or the next call.
        outVolumes.clear();
        outTransforms.clear();
        outNames.clear();
        return loadVox(cache, *store, spec.c_str(), outVolumes, outTransforms, &outNames, scale);
    }

    // Frees what the last call of volumes produced, also when an ASSERT ended the test early.
    void TearDown() override
    {
        for (VoxelVolume* v : outVolumes)
            delete v;
    }

    TempFolder folder;
    std::string printed;
    VoxFileCache cache;
    std::unique_ptr<PaletteStore> store = std::make_unique<PaletteStore>();
    TArray<VoxelVolume*> outVolumes;
    TArray<TTransform> outTransforms;
    TArray<TString> outNames;
};

void expectColor(const TColor& c, float r, float g, float b, float a)
{
    EXPECT_NEAR(c.r, r, 1e-6f);
    EXPECT_NEAR(c.g, g, 1e-6f);
    EXPECT_NEAR(c.b, b, 1e-6f);
    EXPECT_NEAR(c.a, a, 1e-6f);
}

// The centre of every non-zero cell of every volume in the world, by colour index.
std::map<int, TVec3> worldCenters(const TArray<VoxelVolume*>& volumes, const TArray<TTransform>& transforms)
{
    // Keyed by colour, so a later cell of the same colour overwrites an earlier one. Lookups are
    // meaningful when each voxel has a colour of its own, as in the sample.
    std::map<int, TVec3> out;
    for (int i = 0; i < volumes.count(); i++) {
        const VoxelVolume& v = *volumes[i];
        for (int z = 0; z < v.sizeZ; z++)
            for (int y = 0; y < v.sizeY; y++)
                for (int x = 0; x < v.sizeX; x++)
                    if (const uint8_t c = v.getVoxel(x, y, z)) {
                        // The cell's centre is half a cell in on each axis; it is scaled to world
                        // units first, then rotated, then moved.
                        TVec3 world;
                        transforms[i].rotation.rotate(world, TVec3(x + 0.5f, y + 0.5f, z + 0.5f) * v.voxelSize);
                        out[c] = world + transforms[i].position;
                    }
    }
    return out;
}

} // namespace

// A file of one size and one voxel chunk: the default palette and one unrotated instance.
TEST_F(VoxFileTest, bareModel)
{
    // No scene nodes are written, so the single instance expected below is one the reader makes by
    // itself.
    VoxWriter w;
    w.model(3, 4, 5, sample);
    VoxFile file;
    ASSERT_TRUE(load(file, save(w.bytes())));
    expectColor(file.colors[0], 0, 0, 0, 0);
    // The checked colours fit six levels per channel counting down in steps of 0.2, blue fastest
    // and red slowest. Index 7 is six steps after index 1: blue is back at 1 and green is down to
    // 0.8. Index 215 is 1 + 5·36 + 5·6 + 4, which gives red 0, green 0 and blue 1 - 4·0.2 = 0.2.
    expectColor(file.colors[1], 1, 1, 1, 1);
    expectColor(file.colors[2], 1, 1, 0.8f, 1);
    expectColor(file.colors[7], 1, 0.8f, 1, 1);
    expectColor(file.colors[215], 0, 0, 0.2f, 1);
    expectColor(file.colors[216], 0xEE / 255.0f, 0, 0, 1);
    expectColor(file.colors[236], 0, 0, 0xEE / 255.0f, 1);
    expectColor(file.colors[254], 0x22 / 255.0f, 0x22 / 255.0f, 0x22 / 255.0f, 1);
    expectColor(file.colors[255], 1, 1, 1, 1);
    EXPECT_FLOAT_EQ(file.voxelSize, 0.1f);
    ASSERT_EQ(file.models.count(), 1);
    ASSERT_EQ(file.instanceCount(), 1);
    VoxModel* instance = nullptr;
    TTransform t;
    file.instance(0, instance, t);
    // The sample has voxels at (0, 0, 0) and (2, 3, 4), so its bounds fill the whole 3 × 4 × 5
    // model and the instance keeps the model's sizes and positions.
    EXPECT_EQ(instance->sizeX, 3);
    EXPECT_EQ(instance->sizeY, 4);
    EXPECT_EQ(instance->sizeZ, 5);
    ASSERT_EQ(instance->voxels.count(), 5);
    for (int i = 0; i < 5; i++) {
        EXPECT_EQ(instance->voxels[i].x, sample[i].x);
        EXPECT_EQ(instance->voxels[i].z, sample[i].z);
        EXPECT_EQ(instance->voxels[i].color, sample[i].color);
    }
    EXPECT_NE(instance, file.models[0]) << "an instance has voxels of its own";
}

// Kinds by palette index at every range boundary; indices the model does not use stay free (or take the
// tinted copies the store adds).
TEST_F(VoxFileTest, kindsByIndex)
{
    // Pairs of palette index and expected kind, giving the first and last index of each range, so
    // that a boundary off by one fails.
    const std::vector<std::pair<int, int>> kinds = {
        {1, MaterialGlass},         {8, MaterialGlass},          {9, MaterialFoliage},   {24, MaterialFoliage},
        {25, MaterialDirt},         {40, MaterialDirt},          {41, MaterialRock},     {56, MaterialRock},
        {57, MaterialWood},         {72, MaterialWood},          {73, MaterialMasonry},  {104, MaterialMasonry},
        {105, MaterialPlaster},     {120, MaterialPlaster},      {121, MaterialMetal},   {136, MaterialMetal},
        {137, MaterialHeavyMetal},  {152, MaterialHeavyMetal},   {153, MaterialPlastic}, {168, MaterialPlastic},
        {169, MaterialHardMetal},   {176, MaterialHardMetal},    {177, MaterialHardMasonry},
        {184, MaterialHardMasonry}, {185, MaterialNone},         {224, MaterialNone},    {225, MaterialUnphysical},
        {240, MaterialUnphysical},  {241, MaterialNone},         {255, MaterialNone}};
    Voxels voxels;
    // One voxel per listed index, laid in a row along x, so that each of these materials is in
    // use.
    for (size_t i = 0; i < kinds.size(); i++)
        voxels.push_back({uint8_t(i), 0, 0, uint8_t(kinds[i].first)});
    VoxWriter w;
    w.model(int32_t(kinds.size()), 1, 1, voxels);
    ASSERT_TRUE(volumes(save(w.bytes())));
    ASSERT_EQ(outVolumes.count(), 1);
    const Palette& palette = *store->getPalette(outVolumes[0]->paletteIndex);
    for (const auto& [index, kind] : kinds) {
        EXPECT_EQ(palette.materials[index].kind, kind) << "index " << index;
        EXPECT_TRUE(palette.materials[index].used());
    }
    // None of these three indices is in the list. A slot may still be filled, but then it must be
    // marked as generated.
    for (int unused : {10, 100, 200})
        EXPECT_TRUE(!palette.materials[unused].used() || palette.materials[unused].generated) << unused;
    EXPECT_FALSE(palette.materials[0].used());
}

// Rotation bytes and translations through a transform, a group and a shape, checked cell by cell in the
// world against the hand-written rotation: p = R(v - h) + T, turned to y-up by (x, y, z) → (x, z, -y),
// with the reader's fixed offsets (cells stand half a cell higher in each axis a row's sign keeps).
TEST_F(VoxFileTest, sceneGraphPlacement)
{
    struct Case
    {
        // The rotation byte as the file stores it. Bits 0-1 and 2-3 name the column of the nonzero
        // entry in rows 0 and 1, row 2 takes the column left over, and bits 4 to 6 negate rows 0
        // to 2. So 33 = 1 + 32 puts row 0 in column 1 and a negated row 1 in column 0.
        int r;
        // The same rotation written out by hand, so that the expected positions do not depend on
        // the reader's decoding.
        int rows[3][3];
        const char* translation;
    } cases[] = {
        {4, {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}, "0 0 0"},
        {4, {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}, "-1 10 4"},
        {20, {{-1, 0, 0}, {0, 1, 0}, {0, 0, 1}}, "3 -2 7"},
        {33, {{0, 1, 0}, {-1, 0, 0}, {0, 0, 1}}, "2 2 -5"},
        {6 + 64, {{0, 0, 1}, {0, 1, 0}, {-1, 0, 0}}, "-7 0 1"},
    };
    // The sample as it is, and moved off the model's low faces inside a larger model.
    struct Model
    {
        // The second model leaves empty cells below the voxels on each axis. If the placement
        // forgot how far the bounds were trimmed, the first model would still pass and this one
        // would not.
        int size[3];
        int shift[3];
    } models[] = {{{3, 4, 5}, {0, 0, 0}}, {{6, 7, 8}, {2, 1, 3}}};
    const int caseCount = int(std::size(cases));
    // Runs through all pairs of model and case: with five cases, i = 7 is model 1 with case 2.
    for (int i = 0; i < 2 * caseCount; i++) {
        const Model& model = models[i / caseCount];
        const Case& c = cases[i % caseCount];
        SCOPED_TRACE(testing::Message() << "_r " << c.r << " _t " << c.translation << " shift " << model.shift[0]);
        Voxels voxels = sample;
        for (VoxWriter::Voxel& v : voxels) {
            v.x = uint8_t(v.x + model.shift[0]);
            v.y = uint8_t(v.y + model.shift[1]);
            v.z = uint8_t(v.z + model.shift[2]);
        }
        VoxWriter w;
        w.model(model.size[0], model.size[1], model.size[2], voxels);
        // The root moves everything by (1, 2, 3) as well.
        w.transform(0, {}, 1, 0, {{{"_t", "1 2 3"}}});
        // Transform 0 leads to group 1, then to transform 2 and shape 3. The name and the rotation
        // sit on the inner transform, so the outer translation has to be added after the rotation.
        w.group(1, {2});
        w.transform(2, {{"_name", "thing"}}, 3, 0, {{{"_r", std::to_string(c.r)}, {"_t", c.translation}}});
        w.shape(3, {{0, {}}});
        // A file of its own per case: the cache keeps what it read.
        ASSERT_TRUE(volumes(save(w.bytes(), "placement" + std::to_string(i) + ".vox"), 2.0f));
        ASSERT_EQ(outVolumes.count(), 1);
        EXPECT_EQ(std::string(outNames[0].c_str()), "thing");
        int t[3];
        std::sscanf(c.translation, "%d %d %d", &t[0], &t[1], &t[2]);
        const std::map<int, TVec3> world = worldCenters(outVolumes, outTransforms);
        // The size of a voxel at the scale of 2 passed above: 0.1 · 2.
        const float s = 0.2f;
        for (const VoxWriter::Voxel& v : voxels) {
            // The position relative to the model's pivot, which is half its size in whole cells: a
            // size of 3 gives 1 and a size of 5 gives 2.
            const int d[3] = {v.x - model.size[0] / 2, v.y - model.size[1] / 2, v.z - model.size[2] / 2};
            float p[3], sign[3];
            for (int row = 0; row < 3; row++) {
                // The term row + 1 is the root's translation of 1, 2 and 3 on the three axes.
                p[row] = float(c.rows[row][0] * d[0] + c.rows[row][1] * d[1] + c.rows[row][2] * d[2] + t[row] + row + 1);
                // A row has a single nonzero entry, so its sum is that entry's sign.
                sign[row] = float(c.rows[row][0] + c.rows[row][1] + c.rows[row][2]);
            }
            // For the first case and the voxel at (0, 0, 0), d is (-1, -2, -2) and p is (0, 0, 1).
            // With all signs 1 the bracket is (1, 2, -1), which times 0.2 and less 0.1 gives (0.1,
            // 0.3, -0.3). A negated row adds 0 in place of 1.
            const TVec3 expected = TVec3(p[0] + 0.5f + 0.5f * sign[0], p[2] + 0.5f + 0.5f * sign[2],
                                         -(p[1] + 0.5f + 0.5f * sign[1])) * s - TVec3(s / 2, s / 2, s / 2);
            // Asked first because at() throws when the colour is absent.
            ASSERT_EQ(world.count(v.color), 1u);
            const TVec3 got = world.at(v.color);
            EXPECT_NEAR(got.x, expected.x, 1e-4f) << "colour " << int(v.color);
            EXPECT_NEAR(got.y, expected.y, 1e-4f) << "colour " << int(v.color);
            EXPECT_NEAR(got.z, expected.z, 1e-4f) << "colour " << int(v.color);
        }
    }
}

// Two shapes of one model give two instances with voxels of their own; a name picks its instances, each
// stood on the floor centred in x and z; an unknown name gives nothing, and still succeeds.
TEST_F(VoxFileTest, sharedModelsAndNamedObjects)
{
    VoxWriter w;
    w.model(3, 4, 5, sample);
    w.transform(0, {}, 1, 0, {{}});
    // Both children end in shapes that name model 0, which is how two objects come to share one
    // model.
    w.group(1, {2, 4});
    w.transform(2, {{"_name", "door"}}, 3, 0, {{{"_t", "10 0 0"}}});
    w.shape(3, {{0, {}}});
    w.transform(4, {{"_name", "wall"}}, 5, 0, {{{"_t", "-10 0 0"}}});
    w.shape(5, {{0, {}}});
    const std::string path = save(w.bytes());
    VoxFile* file = cache.get(path.c_str(), 1.0f);
    ASSERT_NE(file, nullptr);
    ASSERT_EQ(file->instanceCount(), 2);
    EXPECT_NE(file->instances[0]->voxels.data(), file->instances[1]->voxels.data());

    ASSERT_TRUE(volumes(path));
    EXPECT_EQ(outVolumes.count(), 2);
    EXPECT_NE(outVolumes[0]->voxels, outVolumes[1]->voxels);
    // The two nodes stand at 10 and -10 cells, so they are 20 · 0.1 = 2 apart.
    EXPECT_NEAR(outTransforms[0].position.x - outTransforms[1].position.x, 2.0f, 1e-5f);

    ASSERT_TRUE(volumes(path + ":door"));
    ASSERT_EQ(outVolumes.count(), 1);
    EXPECT_EQ(std::string(outNames[0].c_str()), "door");
    const TTransform& t = outTransforms[0];
    // Picked by name, the object loses its node's move of 10 cells. What remains centres the 3 × 4
    // footprint by whole cells of 0.1: one cell back in x, and two cells forward in z because the
    // file's y runs along the world's -z.
    EXPECT_NEAR(t.position.x, -0.1f, 1e-6f);
    EXPECT_NEAR(t.position.y, 0.0f, 1e-6f);
    EXPECT_NEAR(t.position.z, 0.2f, 1e-6f);
    // The volume's z (the file's up) is the world's y, so its lowest cells stand on y = 0.
    TVec3 up;
    t.rotation.rotate(up, TVec3(0.0f, 0.0f, 1.0f));
    EXPECT_NEAR(up.y, 1.0f, 1e-6f) << "file z is world y";

    // An unmatched name is a success without volumes, so callers must look at the count as well as
    // the result.
    ASSERT_TRUE(volumes(path + ":Door"));
    EXPECT_EQ(outVolumes.count(), 0) << "names match case and all";
    // The caller owns the volume that loadVoxSingle returns; without a match it returns null.
    VoxelVolume* single = loadVoxSingle(cache, *store, (path + ":wall").c_str(), 1.0f);
    ASSERT_NE(single, nullptr);
    EXPECT_EQ(single->sizeX, 3);
    delete single;
    EXPECT_EQ(loadVoxSingle(cache, *store, (path + ":none").c_str(), 1.0f), nullptr);
}

// Two voxels at opposite corners make an instance's grid 256 cells a side: a file of a few hundred bytes
// placing it nine times asks for 151 million cells. loadVox counts the cells before it makes a grid and
// refuses the whole file with a line; one instance picked by name loads.
TEST_F(VoxFileTest, gridsPastTheCellBoundAreRefusedBeforeAnyIsMade)
{
    VoxWriter w;
    w.model(256, 256, 256, {{0, 0, 0, 1}, {255, 255, 255, 1}});
    w.transform(0, {}, 1, 0, {{}});
    // Nodes 2 to 10 are nine transforms that all lead to the one shape 11, so the file stays tiny
    // while the grids it asks for add up.
    std::vector<int32_t> children;
    for (int i = 0; i < 9; i++)
        children.push_back(2 + i);
    w.group(1, children);
    for (int i = 0; i < 9; i++) {
        const VoxWriter::Dictionary name = i == 0 ? VoxWriter::Dictionary{{"_name", "one"}} : VoxWriter::Dictionary{};
        // Steps of 300 cells keep the copies, each 256 wide, apart from one another.
        w.transform(2 + i, name, 11, 0, {{{"_t", std::to_string(300 * i) + " 0 0"}}});
    }
    w.shape(11, {{0, {}}});
    const std::string path = save(w.bytes());
    // Guards the test itself: the limit of 134217728 equals eight such grids, so nine is the
    // smallest number that goes over. Should the limit be raised, this line says why the test no
    // longer fits.
    ASSERT_GT(int64_t(9) * 256 * 256 * 256, VoxFile::maxLoadCells);

    printed = printedBy([&] { EXPECT_FALSE(volumes(path)); });
    EXPECT_NE(printed.find(path + ": the models placed hold 150994944 cells, more than 134217728\n"), std::string::npos)
        << printed;
    EXPECT_EQ(outVolumes.count(), 0);
    // A refusal leaves the out arrays empty, with no partial result for the caller to clean up.
    EXPECT_EQ(outTransforms.count(), 0);

    // The same path works now because the refusal concerns the cells of one request and not the
    // file, which was read without trouble.
    ASSERT_TRUE(volumes(path + ":one"));
    ASSERT_EQ(outVolumes.count(), 1);
    EXPECT_EQ(outVolumes[0]->sizeX, 256);
    EXPECT_EQ(outVolumes[0]->getVoxel(255, 255, 255), 1);
}

// Material chunks: each type's formula, key order, and a colour chunk after a glass material.
TEST_F(VoxFileTest, materials)
{
    struct Case
    {
        const char* name;
        // The order of the keys is part of the case: where _spec and _spec_p are both given, the
        // later one decides the reflectivity.
        VoxWriter::Dictionary dictionary;
        // Writes a colour chunk after the material. It resets the slot's colour with its alpha, so
        // the glass ends opaque, while the reflectivity set by the material stays.
        bool rgbaAfter;
        float alpha, reflectivity, shinyness, metalness, emissive;
    } cases[] = {
        {"glass without keys", {{"_type", "_glass"}}, false, 0.5f, 0.1f, 0, 0, 0},
        {"opaque glass", {{"_type", "_glass"}, {"_alpha", "1"}, {"_weight", "0"}, {"_rough", "0.25"}}, false, 1, 0.1f, 0.75f, 0, 0},
        {"glass then a colour chunk", {{"_type", "_glass"}}, true, 1, 0.1f, 0, 0, 0},
        {"metal", {{"_type", "_metal"}, {"_weight", "0.5"}, {"_spec", "0.4"}, {"_rough", "0.1"}}, false, 1, 0.2f, 0.9f, 0.5f, 0},
        {"metal with _g", {{"_type", "_metal"}, {"_g", ""}, {"_metal", "0.3"}}, false, 1, 0.3f, 1, 0.3f, 0},
        {"spec then spec_p", {{"_type", "_plastic"}, {"_weight", "1"}, {"_spec", "0.4"}, {"_spec_p", "0.6"}}, false, 1, 0.6f, 0, 0, 0},
        {"spec_p then spec", {{"_type", "_plastic"}, {"_weight", "1"}, {"_spec_p", "0.6"}, {"_spec", "0.4"}}, false, 1, 0.4f, 0, 0, 0},
        {"emit", {{"_type", "_emit"}, {"_weight", "0.5"}, {"_flux", "2"}}, false, 1, 0.1f, 1, 0, 5.0f},
        {"emit with _g", {{"_type", "_emit"}, {"_g", ""}, {"_emit", "0.3"}, {"_flux", "1"}}, false, 1, 0.1f, 1, 0, 0.3f},
        {"unknown type", {{"_type", "_blend"}, {"_weight", "1"}}, false, 1, 0, 0, 0, 0},
    };
    // Some rows worked through: shinyness is 1 - _rough, so 0.25 gives 0.75. Metal with _weight
    // 0.5 and _spec 0.4 reflects 0.5 · 0.4 = 0.2. For _emit, 0.5 at flux 2 gives 5.0 and 0.3 at
    // flux 1 gives 0.3, a factor of ten and of one.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        VoxWriter w;
        w.model(1, 1, 1, {{0, 0, 0, 5}});
        w.material(5, c.dictionary);
        if (c.rgbaAfter)
            w.rgba({});
        VoxFile file;
        ASSERT_TRUE(load(file, save(w.bytes())));
        EXPECT_FLOAT_EQ(file.colors[5].a, c.alpha);
        EXPECT_NEAR(file.materialValues[5][0], c.reflectivity, 1e-5f);
        EXPECT_NEAR(file.materialValues[5][1], c.shinyness, 1e-5f);
        EXPECT_NEAR(file.materialValues[5][2], c.metalness, 1e-5f);
        EXPECT_NEAR(file.materialValues[5][3], c.emissive, 1e-4f);
        // The neighbouring slot must stay untouched, which catches an id taken as one too high.
        EXPECT_EQ(file.materialValues[4][0], 0.0f) << "the id is the slot";
    }
}

// An index map that swaps 1 and 2 swaps their colours and the voxels' indices.
TEST_F(VoxFileTest, indexMap)
{
    VoxWriter w;
    w.model(2, 1, 1, {{0, 0, 0, 1}, {1, 0, 0, 2}});
    // Entry k of the colour list fills slot k + 1, and red is the lowest byte of each value.
    std::vector<uint32_t> colours(256, 0xFF000000u);
    colours[0] = 0xFF0000FFu; // slot 1 red
    colours[1] = 0xFF00FF00u; // slot 2 green
    w.rgba(colours);
    VoxWriter::Bytes map(256);
    // Fills the map with the identity, entry k holding k + 1; the last one, 256, wraps to 0 in a
    // byte. The two lines after the loop then swap slots 1 and 2.
    for (int k = 0; k < 256; k++)
        map[k] = uint8_t(k + 1);
    map[0] = 2;
    map[1] = 1;
    w.chunk("IMAP", map);
    VoxFile file;
    ASSERT_TRUE(load(file, save(w.bytes())));
    // Colours and voxel indices move together, so the model looks the same as before: the first
    // voxel was index 1 and red, and is now index 2 and still red.
    expectColor(file.colors[1], 0, 1, 0, 1);
    expectColor(file.colors[2], 1, 0, 0, 1);
    EXPECT_EQ(file.models[0]->voxels[0].color, 2);
    EXPECT_EQ(file.models[0]->voxels[1].color, 1);
}

// Damaged files: each is read without a fault; what is damaged is left out or the file is refused.
TEST_F(VoxFileTest, damagedFiles)
{
    // Writes a node chunk from bare integers, so that its counts can claim more than the chunk
    // holds. It returns a new writer, which the cases assign over their own; the model therefore
    // has to be added after that assignment.
    auto rawNode = [](const char* id, std::vector<int32_t> ints) {
        VoxWriter::Bytes b;
        for (int32_t i : ints)
            VoxWriter::int32(b, i);
        VoxWriter w;
        w.chunk(id, b);
        return w;
    };
    struct Case
    {
        const char* name;
        std::function<void(VoxWriter&)> build;
        // Whether the file is accepted in spite of its damage. The instance count below is checked
        // just for accepted files.
        bool loads;
        int instances;
    };
    std::vector<Case> cases = {
        {"voxels before any size", [](VoxWriter& w) { w.voxels({{0, 0, 0, 1}}); w.model(1, 1, 1, {{0, 0, 0, 2}}); }, true, 1},
        {"a huge voxel count", [](VoxWriter& w) { w.size(2, 2, 2); w.voxels({{0, 0, 0, 1}}, 0x7FFFFFFF); }, true, 1},
        {"a negative voxel count", [](VoxWriter& w) { w.size(2, 2, 2); w.voxels({{0, 0, 0, 1}}, -5); }, true, 1},
        {"voxels outside their model", [](VoxWriter& w) { w.model(2, 2, 2, {{0, 0, 0, 1}, {2, 0, 0, 1}, {255, 255, 255, 3}}); }, true, 1},
        {"negative sizes", [](VoxWriter& w) { w.model(-4, 2, 2, {{0, 0, 0, 1}}); }, true, 0},
        {"material ids outside the palette", [](VoxWriter& w) { w.model(1, 1, 1, {{0, 0, 0, 1}}); w.material(300, {{"_type", "_glass"}}); w.material(-1, {{"_type", "_glass"}}); }, true, 1},
        {"a string longer than its chunk", [](VoxWriter& w) {
             w.model(1, 1, 1, {{0, 0, 0, 1}});
             // A material for slot 5 with one key, whose string claims a million bytes although
             // the chunk ends right after that length.
             VoxWriter::Bytes b;
             VoxWriter::int32(b, 5);
             VoxWriter::int32(b, 1);
             VoxWriter::int32(b, 1000000);
             w.chunk("MATL", b); }, true, 1},
        {"a long string", [](VoxWriter& w) { w.model(1, 1, 1, {{0, 0, 0, 1}}); w.transform(0, {{"_name", std::string(4000, 'n')}}, 1, 0, {{}}); w.shape(1, {{0, {}}}); }, true, 1},
        {"rotation rows in one column", [](VoxWriter& w) { w.model(1, 1, 1, {{0, 0, 0, 1}}); w.transform(0, {}, 1, 0, {{{"_r", "0"}}}); w.shape(1, {{0, {}}}); }, true, 1},
        {"a rotation naming column 3", [](VoxWriter& w) { w.model(1, 1, 1, {{0, 0, 0, 1}}); w.transform(0, {}, 1, 0, {{{"_r", "7"}}}); w.shape(1, {{0, {}}}); }, true, 1},
        {"shape models out of range", [](VoxWriter& w) { w.model(1, 1, 1, {{0, 0, 0, 1}}); w.group(0, {1, 2, 3}); w.shape(1, {{-1, {}}}); w.shape(2, {{7, {}}}); w.shape(3, {}); }, true, 0},
        {"a missing child", [](VoxWriter& w) { w.model(1, 1, 1, {{0, 0, 0, 1}}); w.group(0, {5, 1}); w.shape(1, {{0, {}}}); }, true, 1},
        {"nodes but no models", [](VoxWriter& w) { w.transform(0, {}, 1, 0, {{}}); w.shape(1, {{0, {}}}); }, true, 0},
        {"a cycle", [](VoxWriter& w) { w.model(1, 1, 1, {{0, 0, 0, 1}}); w.transform(0, {}, 1, 0, {{}}); w.group(1, {2, 0}); w.shape(2, {{0, {}}}); }, false, 0},
        {"a node that is its own child", [](VoxWriter& w) { w.model(1, 1, 1, {{0, 0, 0, 1}}); w.group(0, {0}); }, false, 0},
        {"a chain 300 deep", [](VoxWriter& w) {
             // A plain chain without any loop, refused for its depth alone, so a walk over the
             // nodes cannot go arbitrarily deep.
             w.model(1, 1, 1, {{0, 0, 0, 1}});
             for (int i = 0; i < 300; i++)
                 w.transform(i, {}, i + 1, 0, {{}});
             w.shape(300, {{0, {}}}); }, false, 0},
        {"a graph that doubles 40 times", [](VoxWriter& w) {
             // Each group names the next one twice, so 41 nodes describe 2^40 placements. There is
             // no cycle and the depth is modest, so neither of those checks would stop it; the
             // number of visits has to be bounded too.
             w.model(1, 1, 1, {{0, 0, 0, 1}});
             for (int i = 0; i < 40; i++)
                 w.group(i, {i + 1, i + 1});
             w.shape(40, {{0, {}}}); }, false, 0},
        {"an index map that is no permutation", [](VoxWriter& w) { w.model(1, 1, 1, {{0, 0, 0, 9}}); w.chunk("IMAP", VoxWriter::Bytes(256, 0)); }, true, 1},
        {"a short index map and colour chunk", [](VoxWriter& w) { w.model(1, 1, 1, {{0, 0, 0, 9}}); w.chunk("IMAP", VoxWriter::Bytes(20, 3)); w.chunk("RGBA", VoxWriter::Bytes(100, 3)); }, true, 1},
        {"a group with a huge child count", [&](VoxWriter& w) { w = rawNode("nGRP", {0, 0, 0x7FFFFFFF, 1}); w.model(1, 1, 1, {{0, 0, 0, 1}}); }, true, 1},
        {"a transform with a huge frame count", [&](VoxWriter& w) { w = rawNode("nTRN", {0, 0, 1, -1, 0, 0x7FFFFFFF}); w.model(1, 1, 1, {{0, 0, 0, 1}}); }, true, 1},
        {"a dictionary with a negative count", [&](VoxWriter& w) { w = rawNode("nSHP", {0, -3, 1, 0, 0}); w.model(1, 1, 1, {{0, 0, 0, 1}}); }, true, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        VoxWriter w;
        c.build(w);
        VoxFile file;
        EXPECT_EQ(load(file, save(w.bytes())), c.loads) << printed;
        if (c.loads) {
            EXPECT_EQ(file.instanceCount(), c.instances);
            for (int i = 0; i < file.instanceCount(); i++)
                for (const VoxVoxel& v : file.instances[i]->voxels) {
                    // Voxels index a grid of exactly this size, so a position equal to the size
                    // would already lie outside it.
                    EXPECT_LT(v.x, file.instances[i]->sizeX);
                    EXPECT_LT(v.y, file.instances[i]->sizeY);
                    EXPECT_LT(v.z, file.instances[i]->sizeZ);
                }
        } else {
            EXPECT_NE(printed.find(folder.path()), std::string::npos) << "the refusal names the file";
        }
    }
}

// A model of more voxels than the reader takes in one piece is placed from the bounds of all its voxels,
// wherever they lie, after those outside it are dropped; a second voxel chunk for a model replaces the
// first, bounds included.
TEST_F(VoxFileTest, boundsOfBigAndReplacedModels)
{
    // 64 × 64 × 20 voxels at (5, 6, 7) up in an 80 × 80 × 40 model, highest first, so that the lowest
    // corner lies only in the last piece; one voxel outside the model comes right after the first.
    Voxels grid;
    // 64 · 64 · 20 makes 81920 voxels, with a colour that is never 0, the index of an empty cell.
    // Counting down puts the low corner at the very end, so bounds taken from the first part of
    // the voxels would be wrong.
    for (int z = 19; z >= 0; z--)
        for (int y = 63; y >= 0; y--)
            for (int x = 63; x >= 0; x--)
                grid.push_back({uint8_t(x + 5), uint8_t(y + 6), uint8_t(z + 7), uint8_t(1 + (x + y + z) % 200)});
    // x = 200 is beyond the model's 80 cells. Standing second, the voxel shifts nearly all the
    // others when it is dropped, so the later comparison also covers their order.
    grid.insert(grid.begin() + 1, {200, 0, 0, 9});
    struct Case
    {
        const char* name;
        std::function<void(VoxWriter&)> build;
        // The size expected of the placed instance, trimmed to the voxels' bounds. In the second
        // case the first chunk spans 4 cells a side, and if its bounds survived the replacement
        // the size would not be 1.
        int size[3];
        int count;
        // The lowest corner of the voxels inside the model, which is what trimming subtracts from
        // each position.
        int low[3];
        bool dropsOne;
    } cases[] = {
        {"a big model with a voxel outside", [&](VoxWriter& w) { w.model(80, 80, 40, grid); }, {64, 64, 20}, 64 * 64 * 20, {5, 6, 7}, true},
        {"a replaced voxel chunk", [](VoxWriter& w) { w.model(4, 4, 4, {{0, 0, 0, 1}, {3, 3, 3, 1}}); w.voxels({{2, 1, 3, 2}}); }, {1, 1, 1}, 1, {2, 1, 3}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        VoxWriter w;
        c.build(w);
        VoxFile file;
        ASSERT_TRUE(load(file, save(w.bytes())));
        EXPECT_EQ(printed.find(": 1 voxels outside their model are left out") != std::string::npos, c.dropsOne) << printed;
        ASSERT_EQ(file.instanceCount(), 1);
        const VoxModel& model = *file.models[0];
        const VoxModel& placed = *file.instances[0];
        EXPECT_EQ(placed.sizeX, c.size[0]);
        EXPECT_EQ(placed.sizeY, c.size[1]);
        EXPECT_EQ(placed.sizeZ, c.size[2]);
        ASSERT_EQ(placed.voxels.count(), c.count);
        ASSERT_EQ(model.voxels.count(), c.count);
        // The model keeps the file's positions and the instance holds the same voxels in the same
        // order, moved by the low corner: in the first case a voxel at (5, 6, 7) is placed at (0,
        // 0, 0).
        for (int i = 0; i < c.count; i++) {
            const VoxVoxel& v = model.voxels[i];
            const VoxVoxel& p = placed.voxels[i];
            ASSERT_TRUE(p.x == v.x - c.low[0] && p.y == v.y - c.low[1] && p.z == v.z - c.low[2] && p.color == v.color) << "voxel " << i;
        }
    }
}

// A file cut at any byte reads without a fault and reports false with a message: the outer chunk says
// how much must follow.
TEST_F(VoxFileTest, truncatedAtEveryByte)
{
    VoxWriter w;
    w.model(3, 4, 5, sample);
    w.rgba({0xFF112233u});
    w.material(3, {{"_type", "_glass"}, {"_alpha", "0.5"}});
    w.transform(0, {{"_name", "a"}}, 1, 0, {{{"_r", "20"}, {"_t", "1 -2 3"}}});
    w.group(1, {2});
    w.shape(2, {{0, {}}});
    w.chunk("IMAP", VoxWriter::Bytes(256, 1));
    const VoxWriter::Bytes full = w.bytes();
    VoxFile whole;
    // The whole file must load first; otherwise the failures below would prove nothing about the
    // cuts.
    ASSERT_TRUE(load(whole, save(full)));
    const std::string cutPath = folder / "cut.vox";
    std::vector<int> loaded, listed;
    // One capture spans the whole loop, and the results are kept in lists and checked afterwards,
    // outside the capture.
    const std::string messages = printedBy([&] {
        for (size_t n = 0; n < full.size(); n++) {
            // Rewrites a single path for each length. This works because both readers open the
            // file anew instead of going through the cache.
            VoxWriter::save(cutPath, VoxWriter::Bytes(full.begin(), full.begin() + n));
            VoxFile file;
            TArray<TString> names;
            loaded.push_back(file.load(cutPath.c_str(), 1.0f));
            listed.push_back(listVoxObjects(cutPath.c_str(), names));
        }
    });
    for (size_t n = 0; n < full.size(); n++) {
        // The header alone is an empty file.
        EXPECT_EQ(loaded[n], n == 8) << "cut at " << n;
        EXPECT_EQ(listed[n], n == 8) << "cut at " << n;
    }
    // Cuts inside the first bytes fail on the signature, later ones on the missing length, so both
    // messages must have appeared.
    EXPECT_NE(messages.find("FourCC not VOX\n"), std::string::npos);
    EXPECT_NE(messages.find(cutPath + ": the file is cut short\n"), std::string::npos);
}

// What newer files add: the outer chunk, a model count, layers, render settings, cameras, notes, old
// material chunks, a meta chunk, hidden nodes and animation frames. The last frame and the last model of
// a shape are used; hidden objects load; the extra chunks change nothing.
TEST_F(VoxFileTest, newerFilesLoadLikePlainOnes)
{
    const Voxels other = {{0, 0, 0, 9}, {1, 1, 1, 10}};
    // Builds the same scene twice: plain, and with the extras wrapped around it. Whatever an extra
    // says must either be ignored or lead to the same instances.
    auto build = [&](bool extras) {
        VoxWriter w;
        VoxWriter::Bytes pack;
        VoxWriter::int32(pack, 2);
        if (extras)
            w.chunk("PACK", pack);
        w.model(3, 4, 5, sample);
        w.model(2, 2, 2, other);
        w.transform(0, {}, 1, 0, {{}});
        w.group(1, {2, 4});
        if (extras) {
            // The last frame moves by 1 2 3 with rotation 4, the identity, which is just what the
            // plain file writes. Had the first frame been used, both position and rotation would
            // differ. The shape likewise ends on model 1, the only one the plain file names.
            w.transform(2, {{"_name", "anim"}, {"_hidden", "1"}}, 3, 1,
                        {{{"_f", "0"}, {"_t", "9 9 9"}, {"_r", "20"}}, {{"_f", "5"}, {"_t", "1 2 3"}, {"_r", "4"}}});
            w.shape(3, {{0, {{"_f", "0"}}}, {1, {{"_f", "4"}}}});
        } else {
            w.transform(2, {{"_name", "anim"}}, 3, 1, {{{"_t", "1 2 3"}}});
            w.shape(3, {{1, {}}});
        }
        w.transform(4, {{"_name", "still"}}, 5, 0, {{{"_t", "-4 0 0"}}});
        w.shape(5, {{0, {}}});
        if (extras) {
            VoxWriter::Bytes layer;
            VoxWriter::int32(layer, 1);
            VoxWriter::dictionary(layer, {{"_name", "hidden layer"}, {"_hidden", "1"}});
            VoxWriter::int32(layer, -1);
            w.chunk("LAYR", layer);
            VoxWriter::Bytes settings;
            VoxWriter::dictionary(settings, {{"_type", "_bloom"}, {"_mix", "0.5"}});
            w.chunk("rOBJ", settings);
            VoxWriter::Bytes camera;
            VoxWriter::int32(camera, 0);
            VoxWriter::dictionary(camera, {{"_mode", "pers"}, {"_focus", "0 0 0"}});
            w.chunk("rCAM", camera);
            VoxWriter::Bytes note;
            VoxWriter::int32(note, 1);
            VoxWriter::string(note, "stone");
            w.chunk("NOTE", note);
            VoxWriter::Bytes matt;
            for (int32_t i : {3, 1, 0x3F000000})
                VoxWriter::int32(matt, i);
            w.chunk("MATT", matt);
            // Seventeen bytes of filler that mean nothing, so the reader has to step over the
            // chunk by its stated length.
            w.chunk("META", VoxWriter::Bytes(17, 0xAB));
            w.material(9, {{"_type", "_diffuse"}, {"_ior", "0.3"}, {"_att", "0.2"}, {"_media", "1"}});
        }
        return w.bytes(extras ? 200 : 150, extras);
    };
    VoxFile plain, newer;
    ASSERT_TRUE(load(plain, save(build(false), "plain.vox")));
    ASSERT_TRUE(load(newer, save(build(true), "newer.vox")));
    ASSERT_EQ(plain.instanceCount(), 2);
    ASSERT_EQ(newer.instanceCount(), plain.instanceCount());
    for (int i = 0; i < plain.instanceCount(); i++) {
        const VoxModel& a = *plain.instances[i];
        const VoxModel& b = *newer.instances[i];
        EXPECT_EQ(std::string(a.name.c_str()), std::string(b.name.c_str()));
        EXPECT_EQ(a.sizeX, b.sizeX);
        EXPECT_EQ(a.sizeZ, b.sizeZ);
        ASSERT_EQ(a.voxels.count(), b.voxels.count());
        // Compares the position and colour bytes of a voxel in one go.
        for (int k = 0; k < a.voxels.count(); k++)
            EXPECT_EQ(std::memcmp(&a.voxels[k], &b.voxels[k], 4), 0);
        // Compared exactly, without a tolerance: both files lead to the same arithmetic on the
        // same numbers, so any difference comes from an extra that had an effect.
        EXPECT_EQ(plain.instanceTransforms[i].position.x, newer.instanceTransforms[i].position.x);
        EXPECT_EQ(plain.instanceTransforms[i].position.y, newer.instanceTransforms[i].position.y);
        EXPECT_EQ(plain.instanceTransforms[i].position.z, newer.instanceTransforms[i].position.z);
    }
    EXPECT_EQ(std::string(newer.instances[0]->name.c_str()), "anim");
    EXPECT_EQ(newer.instances[0]->voxels[0].color, 9) << "the shape's last model";
    for (int i = 0; i < 256; i++)
        EXPECT_EQ(std::memcmp(&plain.colors[i], &newer.colors[i], sizeof(TColor)), 0);
}

// Object names in file order, repeats included; the two failures print the reader's messages.
TEST_F(VoxFileTest, listObjects)
{
    VoxWriter w;
    w.model(1, 1, 1, {{0, 0, 0, 1}});
    w.transform(0, {}, 1, 0, {{}});
    // The root transform and the group carry no name, so three entries are expected from the seven
    // transforms and shapes below and around it.
    w.group(1, {2, 4, 6});
    w.transform(2, {{"_name", "door"}}, 3, 0, {{}});
    w.shape(3, {{0, {}}});
    w.transform(4, {{"_name", "wall"}}, 5, 0, {{}});
    w.shape(5, {{0, {}}});
    w.transform(6, {{"_name", "door"}}, 7, 0, {{}});
    w.shape(7, {{0, {}}});
    TArray<TString> names;
    ASSERT_TRUE(listVoxObjects(save(w.bytes()).c_str(), names));
    ASSERT_EQ(names.count(), 3);
    EXPECT_EQ(std::string(names[0].c_str()), "door");
    EXPECT_EQ(std::string(names[1].c_str()), "wall");
    EXPECT_EQ(std::string(names[2].c_str()), "door");

    const std::string missing = folder / "missing.vox";
    bool ok = true;
    EXPECT_EQ(printedBy([&] { ok = listVoxObjects(missing.c_str(), names); }), "File not found " + missing + "\n");
    EXPECT_FALSE(ok);
    // As long as a real header but with another signature, so it fails on the first four bytes and
    // not for being short.
    const std::string other = save({'P', 'N', 'G', ' ', 0, 0, 0, 0}, "other.vox");
    EXPECT_EQ(printedBy([&] { ok = listVoxObjects(other.c_str(), names); }), "FourCC not VOX\n");
    EXPECT_FALSE(ok);
    // The failed calls neither clear the array nor add to it, so the names of the earlier success
    // are still there.
    EXPECT_EQ(names.count(), 3);
}
