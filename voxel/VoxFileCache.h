// voxel/VoxFileCache.h
// The ".vox" files read so far, by path and scale, so that a level naming one file many times reads it
// once. Owned by the Game, emptied at every level load. It owns its files; loadVox copies what it returns,
// so emptying the cache never invalidates a volume. A file that failed to read is remembered as null and
// not tried again (nor reported again) until the cache is emptied. The game's cache holds what its files
// keep on the level's account (VoxFile::load), until it lets them go.
// Threads: main thread; no lock.
#pragma once
#include "core/containers/THashMap.h"
#include "core/text/TString.h"

#include <cstdint>

class LevelAccount;
class VoxFile;

class VoxFileCache
{
public:
    // account (the game's level account) is charged for what the files keep; null charges nothing.
    explicit VoxFileCache(LevelAccount* account = nullptr) : mAccount(account) {}
    // Destroys every file.
    ~VoxFileCache();
    VoxFileCache(const VoxFileCache&) = delete;
    VoxFileCache& operator=(const VoxFileCache&) = delete;

    // The file read at scale from path (the key is the path followed by the scale's text, "1.0", "0.5");
    // read on the first request. Null when it cannot be read.
    VoxFile* get(const TString& path, float scale);
    // Destroys every file; the map keeps its table for the next level.
    void clearAll();
    // The bytes all its files keep (VoxFile::heldBytes), for the load's memory checks and the tests.
    int64_t heldBytes() const { return mHeldBytes; }

private:
    LevelAccount* mAccount = nullptr;
    THashMap<TString, VoxFile*> mFiles;
    int64_t mHeldBytes = 0;
};
