// audioengine/TAudioBus.h
// A group of voices mixed together and then through the bus's effects and gain (music, ambience, the
// world's sounds, the interface). Buses are created by TAudioMixer::createBus and rendered in creation
// order.
// Threads: createVoice and destroy take the mixer's lock; isPlaying reads without it.
#pragma once
#include "audioengine/TAudioNode.h"

class TAudioBuffer;
class TAudioVoice;

class TAudioBus : public TAudioNode
{
public:
    // Defaults as createBus makes them, without joining the mixer's list.
    explicit TAudioBus(TAudioMixer* mixer) : TAudioNode(mixer) {}

    // A new stopped voice without a buffer, appended to voices.
    TAudioVoice* createVoice();
    // Destroys the voices, leaves the mixer and frees the bus; the effects are not deleted.
    void destroy();
    // Whether a playing voice of the bus plays buffer.
    bool isPlaying(TAudioBuffer* buffer) const;

    // Sums the enabled playing voices into the block (zero when none), then the bus's effects and gain.
    // scratch is a block pair of the caller's for the second and later voices. The caller holds the lock.
    void render(float* left, float* right, int frames, float* scratchLeft, float* scratchRight);

    TArray<TAudioVoice*, 8> voices;
};
