// game/RandomFileReader.h
// A background thread that reads one byte at a random place of a few data files, one file about every
// second in turn, which keeps them warm in the file cache. With no file to read it only sleeps until it
// is stopped.
// Threads: the paths are added before start and not changed while it runs; the owner sets stop, then joins.
#pragma once
#include "core/containers/TArray.h"
#include "core/text/TString.h"
#include "core/threads/TThread.h"

#include <atomic>

class RandomFileReader : public TThread
{
public:
    // Adds the game's five paths: "data/snd/alarm-background.ogg", "data/vox/tool", "data/snd/ambience",
    // "data/ui/common" and "data/ui/tv".
    RandomFileReader();
    // Stops and joins a thread still running.
    ~RandomFileReader() override;

    // A file is added; a folder adds every file below it, walked in name order; a missing ".ogg" adds its
    // scrambled twin ".ogg.bve" when that exists; anything else adds nothing.
    void addPath(const TString& path);
    // Sets stop and joins the thread when it runs.
    void stopAndJoin();

    TArray<TString> paths;
    std::atomic<bool> stop{false};
    std::atomic<int> filesRead{0};  // files opened and read from so far

protected:
    void run() override;
};
