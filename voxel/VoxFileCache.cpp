/*
 * Serves files from one map; a stored null counts as found, so a failed read is answered without
 * touching the disk.
 */
#include "voxel/VoxFileCache.h"

#include "voxel/VoxFile.h"

VoxFileCache::~VoxFileCache()
{
    clearAll();
}

VoxFile* VoxFileCache::get(const TString& path, float scale)
{
    const TString key = path + scale;
    if (const auto* found = mFiles.find(key))
        return found->value;
    VoxFile* file = new VoxFile;
    if (!file->load(path, scale, mAccount)) {
        // Destroying the file gives back what its failed read had charged.
        delete file;
        file = nullptr;
    }
    if (file)
        mHeldBytes += file->heldBytes();
    mFiles.set({key, file});
    return file;
}

void VoxFileCache::clearAll()
{
    for (auto& pair : mFiles)
        delete pair.value;
    mFiles.clear();
    mHeldBytes = 0;
}
