// platform/SdlAudioDevice.h
// The sound card through SDL's audio subsystem: 44,100 Hz, signed 16-bit little-endian stereo, 1,024-frame
// buffers, pulled by a callback on SDL's audio thread. SDL converts to whatever the hardware plays, so the
// puller always sees this format. The environment's SDL_AUDIODRIVER chooses the driver ("dummy" pulls
// at real-time pace without a card, for tests). Without it, SDL's drivers are tried one by one in SDL's
// order, each until a device opens; those that reach the hardware through ALSA are left out on a machine
// whose kernel lists no sound card, where ALSA would only print pages of its own errors before failing.
// The subsystem is started and stopped with each open and close (SDL counts them), so nothing else needs
// to start it.
// Threads: open and close on the owner's thread; the pull function runs on SDL's audio thread.
#pragma once
#include "core/text/TString.h"

#include <cstdint>

class SdlAudioDevice
{
public:
    // Fills bytes bytes of out; called on the audio thread.
    using PullFunction = void (*)(void* user, uint8_t* out, int bytes);

    SdlAudioDevice() = default;
    // Closes an open device.
    ~SdlAudioDevice();
    SdlAudioDevice(const SdlAudioDevice&) = delete;
    SdlAudioDevice& operator=(const SdlAudioDevice&) = delete;

    // Opens the default output and starts pulling. False when the subsystem or the device cannot be
    // opened (no sound card), with the reason in failure (SDL's, or the drivers tried); the device is then
    // closed and nothing will be pulled.
    bool open(PullFunction pull, void* user);
    // Stops pulling and closes; returns after the last pull has returned. Nothing when not open.
    void close();
    bool isOpen() const { return mDevice != 0; }
    // Why the last open failed; empty after one that succeeded.
    const TString& failure() const { return mFailure; }

private:
    // Starts the subsystem with SDL's choice of driver (the environment's, when set) and opens the
    // default device on it; on failure the subsystem is stopped again and mFailure says why.
    bool openOnDriver(PullFunction pull, void* user);

    uint32_t mDevice = 0;
    TString mFailure;
};
