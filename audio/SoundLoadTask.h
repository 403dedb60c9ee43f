// audio/SoundLoadTask.h
// The sound loads that run on a pool: one load of the built-in set on the game's pool (a bank's variants,
// path without ".ogg", or a loop's file; it writes only its own bank or loop), and the decodes of a
// level's sound on the manager's loading pool.
// Threads: run on a pool worker; made and deleted on the main thread.
#pragma once
#include "core/containers/TArray.h"
#include "core/text/TString.h"
#include "core/threads/TTask.h"

#include <atomic>
#include <cstdint>

class SoundManager;
struct TAudioBank;
class TAudioLoop;

struct SoundLoadTask : public TTask
{
    SoundLoadTask(SoundManager& sounds, TAudioBank* bank, TAudioLoop* loop, const TString& path)
        : sounds(sounds), bank(bank), loop(loop), path(path)
    {
    }
    void run() override;

    SoundManager& sounds;
    TAudioBank* bank = nullptr;
    TAudioLoop* loop = nullptr;
    TString path;
};

class TAudioBuffer;
class TAudioMixer;

// The whole-file decodes of one sound a level's script or interface loads: its files were judged from
// their headers and charged to the level's account on the main thread (SoundManager::chargeLevelFile);
// the worker decodes each, and keeps a buffer only when it holds no more than its charge (a file
// rewritten since its judgement is dropped). It writes only its own buffers; the main thread reads them
// once the loading pool says the task is done.
struct LevelSoundLoad : public TTask
{
    explicit LevelSoundLoad(TAudioMixer& mixer) : mixer(mixer) {}
    void run() override;
    int64_t charged() const;

    TAudioMixer& mixer;
    TArray<TString> files;          // resolved, in the order their buffers go
    TArray<int64_t> charges;        // the bytes charged for each file
    TArray<TAudioBuffer*> buffers;  // by the worker: the files that decoded, in order
    // Where the manager hands the buffers once they are done; with neither, the holder takes them
    // (SoundManager::finishLevelLoad).
    TAudioBank* bank = nullptr;
    TAudioLoop* loop = nullptr;
    // Set by a holder that lets the sound go: the files not yet begun are skipped, so that freeing the
    // level's sounds waits for at most the decodes already running, not for the whole queue.
    std::atomic<bool> dropped{false};
};
