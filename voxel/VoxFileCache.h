// voxel/VoxFileCache.h
// The ".vox" files read so far, by path and scale, so that a level naming one file many times reads it
// once. Owned by the Game, emptied at every level load. It owns its files; loadVox copies what it returns,
// so emptying the cache never invalidates a volume. A file that failed to read is remembered as null and
// not tried again (nor reported again) until the cache is emptied.
// Threads: main thread; no lock.
#pragma once
#include "core/containers/THashMap.h"
#include "core/text/TString.h"

class VoxFile;

class VoxFileCache
{
public:
    VoxFileCache() = default;
    // Destroys every file.
    ~VoxFileCache();
    VoxFileCache(const VoxFileCache&) = delete;
    VoxFileCache& operator=(const VoxFileCache&) = delete;

    // The file read at scale from path (the key is the path followed by the scale's text, "1.0", "0.5");
    // read on the first request. Null when it cannot be read.
    VoxFile* get(const TString& path, float scale);
    // Destroys every file; the map keeps its table for the next level.
    void clearAll();

private:
    THashMap<TString, VoxFile*> mFiles;
};
