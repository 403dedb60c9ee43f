/*
 * Edits a node's effect list and finishes its rendered block in place, as the last step of
 * TAudioVoice::render. Edits take the mixer's recursive mutex, so the list cannot change under a
 * render that holds it. The gain stage takes no lock itself and carries its end gains from block
 * to block.
 */
#include "audioengine/TAudioNode.h"

#include "audioengine/TAudioEffect.h"
#include "audioengine/TAudioMixer.h"
#include "core/threads/TScopedLock.h"

#include <algorithm>

void TAudioNode::addEffect(TAudioEffect* effect)
{
    TScopedLock lock(mixer->mutex);
    effects.append(effect);
}

void TAudioNode::removeEffect(TAudioEffect* effect)
{
    TScopedLock lock(mixer->mutex);
    for (int i = 0; i < effects.count();) {
        // The index stays put after a removal, because the element moved into the hole is still
        // unchecked.
        if (effects[i] == effect)
            effects.removeAt(i, false);
        else
            i++;
    }
}

void TAudioNode::lock()
{
    mixer->mutex.lock();
}

void TAudioNode::unlock()
{
    mixer->mutex.unlock();
}

void TAudioNode::applyEffectsAndGain(float* left, float* right, int frames)
{
    for (TAudioEffect* effect : effects)
        effect->process(left, right, frames);

    // A NaN would reach the int16 conversion and poison every later sample of the ramp.
    float nodeVolume = volume;
    if (!(nodeVolume == nodeVolume))
        nodeVolume = 0.0f;
    float nodePan = pan;
    if (!(nodePan == nodePan))
        nodePan = 0.0f;
    // std::clamp would let a NaN through, hence the test before it.
    nodePan = std::clamp(nodePan, -1.0f, 1.0f);
    // Volume 0.8 with pan 0.5 gives left 0.4 and right 0.8.
    const float gainLeft = (1.0f - (nodePan > 0.0f ? nodePan : 0.0f)) * nodeVolume;
    const float gainRight = (1.0f + (nodePan < 0.0f ? nodePan : 0.0f)) * nodeVolume;
    if (lastGainLeft == -1.0f)
        lastGainLeft = gainLeft;
    if (lastGainRight == -1.0f)
        lastGainRight = gainRight;

    if (frames > 0 && (lastGainLeft != 1.0f || lastGainRight != 1.0f || gainLeft != 1.0f || gainRight != 1.0f)) {
        for (int i = 0; i < frames; i++) {
            // t stops short of 1: over 4 frames it is 0, 0.25, 0.5, 0.75, and the next block
            // starts at the full new gain.
            const float t = float(i) / float(frames);
            left[i] *= (1.0f - t) * lastGainLeft + t * gainLeft;
            right[i] *= (1.0f - t) * lastGainRight + t * gainRight;
        }
    }
    lastGainLeft = gainLeft;
    lastGainRight = gainRight;
}
