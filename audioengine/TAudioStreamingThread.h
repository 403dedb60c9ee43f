// audioengine/TAudioStreamingThread.h
// Keeps the rings of streamed buffers (music, ambience) topped up, so that decoding happens off the
// output thread: every 33 ms, under the mixer's lock, one fillStream on each referenced streamed
// buffer. At most 8,192 bytes per stream and pass, about 248,000 bytes a second, above the 176,400 a
// 44,100 Hz stereo stream plays.
// Threads: created, started, stopped and joined by the mixer.
#pragma once
#include "core/threads/TThread.h"

#include <atomic>

class TAudioMixer;

class TAudioStreamingThread : public TThread
{
public:
    explicit TAudioStreamingThread(TAudioMixer* mixer) : mixer(mixer) {}
    // Stops and joins a running thread (the mixer normally did already).
    ~TAudioStreamingThread() override;

    TAudioMixer* mixer;
    // Set by the mixer's destructor; run ends within one period.
    std::atomic<bool> stop = false;

protected:
    void run() override;
};
