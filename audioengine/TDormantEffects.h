// audioengine/TDormantEffects.h
// Three processors that nothing in the game builds yet, kept for level effects to come: a send bus (an
// effect mixing the outputs of up to eight other effects into the block), a damped feedback echo and a
// short modulated-delay flanger, all at 44,100 Hz. An echo is never shorter than one sample and a
// flanger's depth is held to 0..1, so no setting reads outside its line.
// Threads: as TAudioEffect; configure from the main thread under the node's lock.
#pragma once
#include "audioengine/TAudioEffect.h"

#include <cstdint>

class TSendBus : public TAudioEffect
{
public:
    static constexpr int sendCount = 8;
    static constexpr int maxFrames = 8192;

    // Stores effect (not owned) and its gain in slot i (0..7; others are ignored).
    void setSend(int i, TAudioEffect* effect, float gain);
    void clearSend(int i);
    // The block times dryGain, plus each send's output of a fresh copy of the input times its gain.
    // Blocks longer than maxFrames are processed in pieces. The bus's own amount is not used.
    void process(float* left, float* right, int frames) override;

    float dryGain = 1.0f;
    TAudioEffect* send[sendCount] = {};
    float sendGain[sendCount] = {};

private:
    void processPiece(float* left, float* right, int frames);

    float mInputLeft[maxFrames];
    float mInputRight[maxFrames];
    float mCopyLeft[maxFrames];
    float mCopyRight[maxFrames];
};

class TMonoEcho
{
public:
    TMonoEcho() = default;
    ~TMonoEcho();
    TMonoEcho(const TMonoEcho&) = delete;
    TMonoEcho& operator=(const TMonoEcho&) = delete;

    // Replaces the line by max(1, delay x 44,100) zeroed samples and resets index and state.
    void configure(float delaySeconds, float feedbackGain, float dampingFactor, float wetGain);
    // Per sample: y = (1 - damping) line[index] + damping state; the line takes (y + x) feedback one
    // slot behind; x += y wet. Nothing before configure.
    void process(float* x, int n);

    float delay = 0.0f, feedback = 0.0f, damping = 0.0f, wet = 0.0f;
    int32_t length = 0;
    int32_t index = 0;
    float state = 0.0f;
    float* line = nullptr;
};

class TMonoFlanger
{
public:
    static constexpr int ringLength = 256;

    // Per sample: the phase turns at rate Hz, the delay sweeps 10..256 samples with depth (held to
    // 0..1), and x = (1 - mix) x + mix x_delayed, feeding half of both back into the ring.
    void process(float* x, int n);

    float depth = 1.0f;
    float rate = 0.1f;
    float ring[ringLength] = {};
    int32_t index = 0;
    float phase = 0.0f;
    float mix = 1.0f;
};
