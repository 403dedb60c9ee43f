// audioengine/TAudioNode.h
// The head every node of the mixer's graph shares (the mixer as master node, buses, voices): its
// effects and its volume and pan gain, with the pitch that scales the voices below it.
// Gain: left = (1 - max(pan, 0)) * volume, right = (1 + min(pan, 0)) * volume, so a pan lowers one side
// only. A change of gain ramps linearly across the next block; the first block after a play, stop or
// buffer change starts at the new gain. NaN volumes and pans count as 0 and pans are held to -1..1,
// whatever a script wrote.
// Threads: volume, pitch, pan and enabled are written by the main thread without the lock
// (AudioParameter); everything else under the mixer's lock.
#pragma once
#include "audioengine/AudioParameter.h"
#include "core/containers/TArray.h"

class TAudioEffect;
class TAudioMixer;

class TAudioNode
{
public:
    explicit TAudioNode(TAudioMixer* mixer) : mixer(mixer) {}
    TAudioNode(const TAudioNode&) = delete;
    TAudioNode& operator=(const TAudioNode&) = delete;

    // Appends effect (not owned) under the lock.
    void addEffect(TAudioEffect* effect);
    // Removes every occurrence (the last element moves into the hole) under the lock.
    void removeEffect(TAudioEffect* effect);
    void lock();
    void unlock();

    // Runs the effects in order on the block, then the gain with its ramp. The caller holds the lock.
    void applyEffectsAndGain(float* left, float* right, int frames);

    TAudioMixer* mixer;
    TArray<TAudioEffect*, 4> effects;
    AudioParameter<float> volume = 1.0f;
    AudioParameter<float> pitch = 1.0f;
    AudioParameter<float> pan = 0.0f;
    AudioParameter<bool> enabled = true;
    // Gains at the end of the previous block; -1: none, the next block starts without a ramp.
    float lastGainLeft = -1.0f;
    float lastGainRight = -1.0f;
};
