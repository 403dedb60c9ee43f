// audioengine/TAudioVoicePool.h
// A fixed set of voices on one bus for fire-and-forget sounds: a play takes the first voice that is not
// playing, else steals the one started longest ago.
// Threads: main thread; the voice operations take the mixer's lock.
#pragma once
#include "core/containers/TArray.h"

#include <cstdint>

class TAudioBuffer;
class TAudioBus;
class TAudioVoice;

class TAudioVoicePool
{
public:
    TAudioVoicePool(TAudioBus* bus, int count);
    // Destroys the pool's voices; the pool must go before its mixer.
    ~TAudioVoicePool();
    TAudioVoicePool(const TAudioVoicePool&) = delete;
    TAudioVoicePool& operator=(const TAudioVoicePool&) = delete;

    // Destroys the current voices, then creates count voices on bus.
    void init(TAudioBus* bus, int count);
    // Starts buffer on the chosen voice with volume and pitch held to 0..10 and pan to -1..1 (NaN
    // counts as 0). An empty pool plays nothing.
    void play(TAudioBuffer* buffer, float volume, float pitch, float pan);
    void stopAll();
    // Destroys every voice and empties the list.
    void clear();

    struct Slot
    {
        TAudioVoice* voice = nullptr;
        // The play count at the voice's last start.
        int32_t serial = 0;
    };
    int32_t nextSerial = 0;
    TArray<Slot, 16> voices;
};
