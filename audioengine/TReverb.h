// audioengine/TReverb.h
// An algorithmic reverb for one channel: eight early-reflection taps scattered into a one-second line,
// eight damped comb filters and two all-pass filters, all at 44,100 Hz. The dry signal always passes at
// full level; mix (the stereo effect's amount) scales what the reverb adds. The stereo form is
// TStereoEffect<TMonoReverb,TReverbConfig>: each channel draws its own random spread of delays from the
// calling thread's generator (core/math/Random.h), which decorrelates the two sides.
// Cost: about 1 ms of lines per 44 samples plus 176 KB inline; process and configure allocate nothing.
// Threads: as TStereoEffect.
#pragma once
#include <cstdint>

struct TReverbConfig
{
    float decayTime = 3.0f;     // seconds for the comb feedback to fall by 60 dB; held to 0.001 s and more
    float wet = 0.2f;           // gain of the reverberated signal
    float preDelay = 0.1f;      // seconds; stored with the configuration, no delay is applied
    float damping = 0.3f;       // comb low-pass factor, held to 0..1
    float earlyLevel = 0.0f;    // gain of the early reflections
    float earlyCenter = 0.0f;   // centre of the early reflections in units of 220.5 samples (5 ms)
    float earlyDamping = 0.0f;  // one-pole low-pass factor of the signal fed to the early taps
};

class TMonoReverb
{
public:
    static constexpr int sampleRate = 44100;
    static constexpr int tapCount = 8;
    static constexpr int combCount = 8;
    static constexpr int earlyLength = 44100;

    // Allocates the lines with a random spread of the comb and tap delays, then configures.
    explicit TMonoReverb(const TReverbConfig& config);
    ~TMonoReverb();
    TMonoReverb(const TMonoReverb&) = delete;
    TMonoReverb& operator=(const TMonoReverb&) = delete;

    // Comb feedback 0.001^(combDelay / decayTime); tap gains fall off by 0.2 per unit from earlyCenter.
    // A decayTime that is not positive (or NaN) is taken as 0.001 s, so the feedback stays below 1.
    void configure(const TReverbConfig& config);
    // x = x + mix (wet b + early) for every sample.
    void process(float* x, int n);

    TReverbConfig config;
    float earlyLine[earlyLength];
    float tapState[tapCount] = {};
    int32_t tapDelay[tapCount] = {};
    float tapGain[tapCount] = {};
    float earlyDamping = 0.0f;
    int32_t earlyWrite = 0;
    int32_t combIndex[combCount] = {};
    float combFeedback[combCount] = {};
    int32_t combLength[combCount] = {};
    float combDelay[combCount] = {};  // seconds, after the random spread
    float combState[combCount] = {};
    float combDamping[combCount] = {};
    float* combLine[combCount] = {};
    int32_t allPassIndex[2] = {};
    float allPassGain[2] = {0.6f, 0.6f};
    int32_t allPassLength[2] = {};
    float allPassDelay[2] = {0.0071f, 0.0053f};
    float* allPassLine[2] = {};
    float mix = 1.0f;
};
