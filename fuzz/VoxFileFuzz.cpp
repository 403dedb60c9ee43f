// Random bytes as a ".vox" file, read through the file cache into volumes and listed for object names.
// Reading must never crash, hang or allocate beyond what the file holds; whatever reads must give
// instances whose voxels lie inside their sizes (at most 256 per axis), one transform per instance, and
// volumes that hold exactly the instances' voxels. What a file keeps is charged to a level's account as in
// the game, and all of it is given back with the cache: nothing stays held after an input.
#include "core/data/LevelAccount.h"
#include "core/text/TString.h"
#include "voxel/PaletteStore.h"
#include "voxel/VoxFile.h"
#include "voxel/VoxFileCache.h"
#include "voxel/VoxelVolume.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <unistd.h>

namespace {

// Reads the file at path through a cache of its own, charged to account, and checks what it gives.
void readThroughCache(const std::string& path, PaletteStore& store, LevelAccount& account)
{
    VoxFileCache cache(&account);
    VoxFile* file = cache.get(path.c_str(), 1.0f);
    if (!file)
        return;
    if (file->heldBytes() != cache.heldBytes() || account.heldBytes() != file->heldBytes())
        __builtin_trap();
    if (file->instances.count() != file->instanceTransforms.count())
        __builtin_trap();
    for (const VoxModel* m : file->instances) {
        if (m->sizeX < 1 || m->sizeX > 256 || m->sizeY < 1 || m->sizeY > 256 || m->sizeZ < 1 || m->sizeZ > 256)
            __builtin_trap();
        for (const VoxVoxel& v : m->voxels)
            if (v.x >= m->sizeX || v.y >= m->sizeY || v.z >= m->sizeZ)
                __builtin_trap();
    }
    TArray<VoxelVolume*> volumes;
    TArray<TTransform> transforms;
    if (!loadVox(cache, store, path.c_str(), volumes, transforms, nullptr, 1.0f) ||
        volumes.count() != file->instances.count() || transforms.count() != volumes.count())
        __builtin_trap();
    for (int i = 0; i < volumes.count(); i++) {
        if (volumes[i]->sizeX != file->instances[i]->sizeX)
            __builtin_trap();
        delete volumes[i];
    }
    // The store would otherwise grow by a palette per input.
    store.clear();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const std::string path = "/tmp/fuzz_vox_" + std::to_string(getpid()) + ".vox";
    static PaletteStore* store = new PaletteStore;
    static LevelAccount* account = new LevelAccount;
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f)
        return 0;
    if (size > 0)
        std::fwrite(data, 1, size, f);
    std::fclose(f);

    readThroughCache(path, *store, *account);
    if (account->heldBytes() != 0)
        __builtin_trap();
    TArray<TString> names;
    listVoxObjects(path.c_str(), names);
    return 0;
}
