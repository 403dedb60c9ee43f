// audioengine/TAudioEffect.h
// A stereo block processor run on a node of the mixer (a voice, a bus or the master) before its gain.
// Effects belong to whoever created them; nodes only point at them.
// Threads: process runs under the mixer's lock on the output thread; amount is written by the main
// thread without the lock.
#pragma once
#include "audioengine/AudioParameter.h"

class TAudioEffect
{
public:
    virtual ~TAudioEffect() = default;
    // Transforms frames frames of the two channels in place (1.0 is full scale).
    virtual void process(float* left, float* right, int frames) = 0;

    AudioParameter<float> amount = 1.0f;
};
