// audioengine/TAudioDeviceSdl.h
// The game's sound output, the system's default device through SDL (platform/SdlAudioDevice). SDL's
// audio thread pulls; the device serves it from a 4,096-byte staging block that it refills with
// TAudioMixer::mix(staging, 4096), so the mixer always works in 1,024-frame blocks whatever buffer size
// the driver asks for. A failed open (a machine without a sound card) prints the failure and that the
// game runs without sound, and leaves a silent device that closes at once.
// Lock order: the device's mutex, then (inside mix) the mixer's. close takes the device's mutex only
// to cut the mixer off, and must not be called while holding the mixer's lock (TAudioMixer::setDevice
// closes outside it).
// Threads: open and close on the owner's thread.
#pragma once
#include "audioengine/TAudioDevice.h"

#include <cstdint>

class TAudioDeviceSdl : public TAudioDevice
{
public:
    TAudioDeviceSdl() = default;
    // Closes an open device.
    ~TAudioDeviceSdl() override;

    // False, after printing "unable to open WAVE_MAPPER device" and a line saying that the game runs
    // without sound (with SDL's reason), when no output opens.
    bool open(TAudioMixer* mixer) override;
    // No mix starts afterwards; returns once a running one has finished. Safe after a failed open and
    // when never opened.
    void close() override;
    // SDL's audio thread's processor time in pulls.
    int64_t pullProcessorTicks() const override;

private:
    struct State;
    static void pull(void* user, uint8_t* out, int bytes);

    State* mState = nullptr;
};
