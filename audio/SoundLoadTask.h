// audio/SoundLoadTask.h
// One load of the built-in sound set on the manager's pool: a bank's variants (path without ".ogg") or a
// loop's file. It writes only its own bank or loop.
// Threads: run on a pool worker; made and deleted on the main thread.
#pragma once
#include "core/text/TString.h"
#include "core/threads/TTask.h"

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
