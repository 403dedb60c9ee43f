/*
 * Plays one-shot sounds on voices created up front on a bus. init fills the slots, play picks one,
 * reloads it and stamps it with nextSerial, and the stamps decide which busy voice is taken when
 * none is idle. clear runs before a refill and on destruction, destroying the voices before their
 * slots go.
 */
#include "audioengine/TAudioVoicePool.h"

#include "audioengine/TAudioBus.h"
#include "audioengine/TAudioVoice.h"

#include <algorithm>

namespace {

float clampParameter(float value, float low, float high)
{
    // NaN compares false with both bounds, so std::clamp would let it through.
    if (!(value == value))
        return 0.0f;
    return std::clamp(value, low, high);
}

} // namespace

TAudioVoicePool::TAudioVoicePool(TAudioBus* bus, int count)
{
    init(bus, count);
}

TAudioVoicePool::~TAudioVoicePool()
{
    clear();
}

void TAudioVoicePool::init(TAudioBus* bus, int count)
{
    clear();
    for (int i = 0; i < count; i++) {
        Slot& slot = voices.add();
        slot.voice = bus->createVoice();
        slot.serial = 0;
    }
}

void TAudioVoicePool::play(TAudioBuffer* buffer, float volume, float pitch, float pan)
{
    Slot* chosen = nullptr;
    for (Slot& slot : voices) {
        if (!slot.voice->playing) {
            chosen = &slot;
            break;
        }
    }
    if (!chosen) {
        for (Slot& slot : voices) {
            // With all voices busy and stamps 7, 5 and 9, the second slot is taken.
            if (!chosen || slot.serial < chosen->serial)
                chosen = &slot;
        }
    }
    if (chosen) {
        TAudioVoice* voice = chosen->voice;
        voice->stop();
        voice->setBuffer(buffer);
        voice->volume = clampParameter(volume, 0.0f, 10.0f);
        voice->pitch = clampParameter(pitch, 0.0f, 10.0f);
        voice->pan = clampParameter(pan, -1.0f, 1.0f);
        voice->play();
        chosen->serial = nextSerial;
    }
    nextSerial++;
}

void TAudioVoicePool::stopAll()
{
    for (Slot& slot : voices)
        slot.voice->stop();
}

void TAudioVoicePool::clear()
{
    for (Slot& slot : voices)
        slot.voice->destroy();
    voices.clear();
}
