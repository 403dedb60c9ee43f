#include "voxel/VoxFileCache.h"

#include "core/data/LevelAccount.h"
#include "support/CapturedOutput.h"
#include "support/TempFolder.h"
#include "support/VoxFiles.h"
#include "tools/VoxWriter.h"
#include "voxel/PaletteStore.h"
#include "voxel/VoxFile.h"
#include "voxel/VoxelVolume.h"

#include <gtest/gtest.h>

#include <algorithm>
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

// What the files keep is on the level's account from the read until the cache lets them go: the model and
// each placed copy at their sizes, with little more for the scene nodes. Emptied under another level, the
// cache gives nothing back to that level's account.
TEST(VoxFileCache, holdsWhatItsFilesKeepOnTheLevelsAccount)
{
    TempFolder folder;
    const std::string path = folder / "many.vox";
    ASSERT_TRUE(VoxWriter::save(path, voxPlacedManyTimes(16, 16, 16, 3)));
    const int64_t voxelBytes = 4 * (16 * 16 * 16) * 4;  // the model and its three copies
    LevelAccount account;
    account.startLevel("first");
    VoxFileCache cache(&account);

    VoxFile* file = cache.get(path.c_str(), 1.0f);
    ASSERT_NE(file, nullptr);
    const int64_t held = account.heldBytes(LevelAccount::Held::Files);
    EXPECT_EQ(held, file->heldBytes());
    EXPECT_EQ(cache.heldBytes(), held);
    EXPECT_GE(held, voxelBytes);
    EXPECT_LT(held, voxelBytes + 4096);
    EXPECT_EQ(account.heldBytes(), held);
    cache.get(path.c_str(), 1.0f);
    EXPECT_EQ(account.heldBytes(), held) << "read and charged once";
    cache.clearAll();
    EXPECT_EQ(account.heldBytes(), 0);
    EXPECT_EQ(cache.heldBytes(), 0);

    ASSERT_NE(cache.get(path.c_str(), 1.0f), nullptr);
    EXPECT_EQ(account.heldBytes(), held);
    account.startLevel("second");
    ASSERT_TRUE(account.charge(LevelAccount::Held::Files, 100, "A test"));
    cache.clearAll();
    EXPECT_EQ(account.heldBytes(LevelAccount::Held::Files), 100) << "the next level's total is its own";
}

// A file whose model or copies the account cannot take is refused with the account's line, nothing of it
// kept or charged, and remembered as failed; another file that fits is read.
TEST(VoxFileCache, aFilePastTheAccountIsRefusedWithNothingKept)
{
    TempFolder folder;
    const std::string path = folder / "many.vox";
    ASSERT_TRUE(VoxWriter::save(path, voxPlacedManyTimes(64, 64, 64, 4)));
    const std::string small = folder / "small.vox";
    ASSERT_TRUE(VoxWriter::save(small, rowOf(4)));
    const int64_t modelBytes = 4 * 64 * 64 * 64;
    const struct
    {
        const char* name;
        int64_t room;  // what the account has left
    } cases[] = {
        {"no room for the model", modelBytes - 1},
        {"room for the model, not for its copies", 2 * modelBytes},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        LevelAccount account;
        account.startLevel("models");
        const int64_t taken = LevelAccount::maxHeldBytes - c.room;
        ASSERT_TRUE(account.charge(LevelAccount::Held::Content, taken, "A test"));
        VoxFileCache cache(&account);
        auto store = std::make_unique<PaletteStore>();
        TArray<VoxelVolume*> volumes;
        TArray<TTransform> transforms;
        bool ok = true;
        const std::string printed =
            printedBy([&] { ok = loadVox(cache, *store, path.c_str(), volumes, transforms, nullptr, 1.0f); });
        EXPECT_FALSE(ok);
        EXPECT_EQ(printed.rfind("A .vox model refused: level models holds ", 0), 0u) << printed;
        EXPECT_NE(printed.find(" MB (files asked for "), std::string::npos) << printed;
        EXPECT_EQ(std::count(printed.begin(), printed.end(), '\n'), 1) << printed;
        EXPECT_EQ(volumes.count(), 0);
        EXPECT_EQ(account.heldBytes(), taken);
        EXPECT_EQ(account.refusals(), 1);
        EXPECT_EQ(cache.heldBytes(), 0);
        EXPECT_EQ(cache.get(path.c_str(), 1.0f), nullptr);
        EXPECT_EQ(loadedWidth(cache, *store, small), 4);
        EXPECT_GT(account.heldBytes(), taken);
    }
}
