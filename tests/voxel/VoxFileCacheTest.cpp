#include "voxel/VoxFileCache.h"

#include "support/CapturedOutput.h"
#include "support/TempFolder.h"
#include "tools/VoxWriter.h"
#include "voxel/PaletteStore.h"
#include "voxel/VoxFile.h"
#include "voxel/VoxelVolume.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {

// A file of one named object whose model is n voxels long in x.
VoxWriter::Bytes rowOf(int n)
{
    std::vector<VoxWriter::Voxel> voxels;
    for (int i = 0; i < n; i++)
        voxels.push_back({uint8_t(i), 0, 0, 1});
    VoxWriter w;
    w.model(n, 1, 1, voxels);
    w.transform(0, {{"_name", "row"}}, 1, 0, {{}});
    w.shape(1, {{0, {}}});
    return w.bytes();
}

int loadedWidth(VoxFileCache& cache, PaletteStore& store, const std::string& spec, float scale = 1.0f)
{
    VoxelVolume* v = loadVoxSingle(cache, store, spec.c_str(), scale);
    const int width = v ? v->sizeX : -1;
    delete v;
    return width;
}

} // namespace

// A file is read once per path and scale: a change on disk shows only after clearAll. Whole files and
// named objects share the read; another scale reads again.
TEST(VoxFileCache, readsEachPathAndScaleOnce)
{
    TempFolder folder;
    const std::string path = folder / "row.vox";
    ASSERT_TRUE(VoxWriter::save(path, rowOf(3)));
    VoxFileCache cache;
    auto store = std::make_unique<PaletteStore>();

    VoxFile* first = cache.get(path.c_str(), 1.0f);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(cache.get(path.c_str(), 1.0f), first);
    EXPECT_EQ(loadedWidth(cache, *store, path), 3);

    ASSERT_TRUE(VoxWriter::save(path, rowOf(5)));
    EXPECT_EQ(loadedWidth(cache, *store, path + ":row"), 3) << "the named object comes from the same read";
    VoxFile* doubled = cache.get(path.c_str(), 2.0f);
    ASSERT_NE(doubled, nullptr);
    EXPECT_NE(doubled, first);
    EXPECT_FLOAT_EQ(doubled->voxelSize, 0.2f);
    EXPECT_EQ(doubled->instances[0]->sizeX, 5) << "another scale reads the file again";

    VoxelVolume* kept = loadVoxSingle(cache, *store, path.c_str(), 1.0f);
    cache.clearAll();
    EXPECT_EQ(loadedWidth(cache, *store, path), 5);
    ASSERT_NE(kept, nullptr);
    EXPECT_EQ(kept->sizeX, 3) << "volumes outlive the cache's files";
    EXPECT_EQ(kept->voxels[2], 1);
    delete kept;
}

// A missing file is reported once; later requests return null without a word until the cache empties.
TEST(VoxFileCache, remembersFailures)
{
    TempFolder folder;
    const std::string path = folder / "missing.vox";
    VoxFileCache cache;
    auto store = std::make_unique<PaletteStore>();
    TArray<VoxelVolume*> volumes;
    TArray<TTransform> transforms;
    bool ok = true;
    EXPECT_EQ(printedBy([&] { ok = loadVox(cache, *store, path.c_str(), volumes, transforms, nullptr, 1.0f); }),
              "File not found " + path + "\n");
    EXPECT_FALSE(ok);
    EXPECT_EQ(printedBy([&] { EXPECT_EQ(cache.get(path.c_str(), 1.0f), nullptr); }), "");
    ASSERT_TRUE(VoxWriter::save(path, rowOf(2)));
    EXPECT_EQ(cache.get(path.c_str(), 1.0f), nullptr) << "no retry before clearAll";
    cache.clearAll();
    EXPECT_NE(cache.get(path.c_str(), 1.0f), nullptr);
    EXPECT_EQ(volumes.count(), 0);
}
