/*
 * Serves pulls of any length from a fixed staging block, mixing a new one whenever the old is used
 * up. open makes a fresh State and hands it to the output as the callback's user pointer; close
 * cuts the mixer off, closes the output and only then frees the State. A pull holds the device's
 * mutex throughout, so cutting off waits for a running mix.
 */
#include "audioengine/TAudioDeviceSdl.h"

#include "audioengine/TAudioMixer.h"
#include "core/system/Print.h"
#include "core/system/TTimer.h"
#include "core/text/TString.h"
#include "core/threads/TMutex.h"
#include "core/threads/TScopedLock.h"
#include "platform/SdlAudioDevice.h"

#include <algorithm>
#include <atomic>
#include <cstring>

struct TAudioDeviceSdl::State
{
    static constexpr int stagingBytes = 4096;

    // Null once closing has begun.
    TAudioMixer* mixer = nullptr;
    TMutex mutex;
    SdlAudioDevice output;
    bool opened = false;
    int16_t staging[stagingBytes / 2] = {};
    // Bytes of staging already served; stagingBytes: empty.
    int stagingOffset = stagingBytes;
    // Atomic because pullProcessorTicks reads it without taking the mutex.
    std::atomic<int64_t> pullTicks{0};  // the audio thread's processor time in pull
};

TAudioDeviceSdl::~TAudioDeviceSdl()
{
    close();
}

bool TAudioDeviceSdl::open(TAudioMixer* mixer)
{
    close();
    mState = new State;
    {
        TScopedLock lock(mState->mutex);
        mState->mixer = mixer;
    }
    // Opened outside the device's lock: SDL may pull at once.
    mState->opened = mState->output.open(&TAudioDeviceSdl::pull, mState);
    // The State outlives a failed open, and the next close, open or destructor frees it.
    if (!mState->opened) {
        printText("unable to open WAVE_MAPPER device\n");
        printText("No sound device opened (" + mState->output.failure() + "): the game runs without sound\n");
        return false;
    }
    return true;
}

void TAudioDeviceSdl::close()
{
    if (!mState)
        return;
    {
        TScopedLock lock(mState->mutex);
        mState->mixer = nullptr;
    }
    // Only a device that opened has a thread to wait for; a failed open has nothing queued.
    if (mState->opened)
        mState->output.close();
    // The callback works on this State, so it must not go before the output has closed.
    delete mState;
    mState = nullptr;
}

void TAudioDeviceSdl::pull(void* user, uint8_t* out, int bytes)
{
    State& s = *static_cast<State*>(user);
    const int64_t started = TTimer::getThreadProcessorTicks();
    TScopedLock lock(s.mutex);
    int served = 0;
    while (served < bytes) {
        // A pull of 6,000 bytes on an empty block mixes twice, copies 4,096 and then 1,904 bytes,
        // and leaves 2,192 for the next pull.
        if (s.stagingOffset >= State::stagingBytes) {
            if (s.mixer)
                s.mixer->mix(s.staging, State::stagingBytes);
            else
                std::memset(s.staging, 0, sizeof(s.staging));
            s.stagingOffset = 0;
        }
        const int count = std::min(bytes - served, State::stagingBytes - s.stagingOffset);
        std::memcpy(out + served, reinterpret_cast<const uint8_t*>(s.staging) + s.stagingOffset, size_t(count));
        s.stagingOffset += count;
        served += count;
    }
    s.pullTicks.fetch_add(TTimer::getThreadProcessorTicks() - started, std::memory_order_relaxed);
}

int64_t TAudioDeviceSdl::pullProcessorTicks() const
{
    return mState ? mState->pullTicks.load(std::memory_order_relaxed) : 0;
}
