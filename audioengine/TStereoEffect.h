// audioengine/TStereoEffect.h
// A stereo effect made of two mono processors, one per channel, both built from one configuration. The
// effect's amount becomes each channel's mix before a block; an amount of 0 or less leaves the block and
// the processors' state untouched, so a reverb's lines continue when the amount rises again.
// Mono must offer Mono(const Config&), configure(const Config&), process(float*, int) and a float mix.
// Threads: process under the mixer's lock (TAudioNode); configure from the main thread under the lock of
// the node the effect is on (TAudioNode::lock), since process reads what it writes.
#pragma once
#include "audioengine/TAudioEffect.h"

template <class Mono, class Config>
class TStereoEffect : public TAudioEffect
{
public:
    explicit TStereoEffect(const Config& config) : left(config), right(config) {}

    void process(float* leftBlock, float* rightBlock, int frames) override
    {
        const float a = amount;
        if (!(a > 0.0f))
            return;
        left.mix = a;
        right.mix = a;
        left.process(leftBlock, frames);
        right.process(rightBlock, frames);
    }

    Mono left;
    Mono right;
};
