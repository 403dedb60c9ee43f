/*
 * Renders a bus's voices into one block and manages their lifetime under the mixer's lock. The
 * mixer calls render for an enabled bus with that lock already held, while createVoice, destroy
 * and isPlaying take it themselves, so the voice list does not change during a block.
 */
#include "audioengine/TAudioBus.h"

#include "audioengine/TAudioMixer.h"
#include "audioengine/TAudioVoice.h"
#include "core/threads/TScopedLock.h"

#include <cstring>

TAudioVoice* TAudioBus::createVoice()
{
    TScopedLock lock(mixer->mutex);
    TAudioVoice* voice = new TAudioVoice(this);
    voices.append(voice);
    return voice;
}

void TAudioBus::destroy()
{
    TScopedLock lock(mixer->mutex);
    // Ends only because a voice's destroy takes it out of voices.
    while (!voices.empty())
        voices[0]->destroy();
    TArray<TAudioBus*, 4>& list = mixer->buses;
    for (int i = 0; i < list.count();) {
        if (list[i] == this)
            list.removeAt(i, false);
        else
            i++;
    }
    // The lock is the mixer's, so it can still be released once the bus is gone.
    delete this;
}

bool TAudioBus::isPlaying(TAudioBuffer* buffer) const
{
    // The voice list may change under a reader without the lock; the lock is recursive and cheap here.
    TScopedLock lock(mixer->mutex);
    for (const TAudioVoice* voice : voices) {
        if (voice->playing && voice->buffer == buffer)
            return true;
    }
    return false;
}

void TAudioBus::render(float* left, float* right, int frames, float* scratchLeft, float* scratchRight)
{
    bool rendered = false;
    for (TAudioVoice* voice : voices) {
        if (!voice->enabled || !voice->playing)
            continue;
        // The first voice overwrites left and right, which saves clearing them; later ones are
        // added through scratch.
        if (!rendered) {
            voice->render(left, right, frames);
            rendered = true;
            continue;
        }
        voice->render(scratchLeft, scratchRight, frames);
        for (int i = 0; i < frames; i++) {
            left[i] += scratchLeft[i];
            right[i] += scratchRight[i];
        }
    }
    if (!rendered && frames > 0) {
        std::memset(left, 0, sizeof(float) * size_t(frames));
        std::memset(right, 0, sizeof(float) * size_t(frames));
    }
    applyEffectsAndGain(left, right, frames);
}
