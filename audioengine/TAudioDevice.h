// audioengine/TAudioDevice.h
// Where the mixer's output goes: a device pulls blocks from TAudioMixer::mix, from its own thread (the
// sound card's callback) or when told how much time has passed (the WAV file device).
// Threads: open and close on the thread that owns the device, never while holding the mixer's lock.
#pragma once
#include <cstdint>

class TAudioMixer;

class TAudioDevice
{
public:
    // Starts pulling from mixer. False when the output cannot be opened; the game then runs silently
    // and close must still be safe.
    virtual bool open(TAudioMixer* mixer) = 0;
    // Stops pulling; returns once no pull is running and none will start.
    virtual void close() = 0;
    // The processor time the device's own thread has spent pulling since it opened, in TTimer's ticks: 0
    // for a device that pulls on its owner's thread. Any thread.
    virtual int64_t pullProcessorTicks() const { return 0; }
    virtual ~TAudioDevice() = default;
};
