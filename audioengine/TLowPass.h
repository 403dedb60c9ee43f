// audioengine/TLowPass.h
// A one-pole low-pass filter for one channel; the stereo form is TStereoEffect<TMonoLowPass,
// TLowPassConfig>, whose amount crossfades between the dry and the filtered signal (under water, inside
// a vehicle, in enclosed spaces).
// Threads: as TStereoEffect.
#pragma once

struct TLowPassConfig
{
    float coefficient = 0.0f;  // 0..1; larger is darker
};

class TMonoLowPass
{
public:
    explicit TMonoLowPass(const TLowPassConfig& config) { configure(config); }

    void configure(const TLowPassConfig& config) { coefficient = config.coefficient; }
    // Per sample: state = (1 - c) x + c state; x = (1 - mix) x + mix state.
    void process(float* x, int n);

    float coefficient = 0.0f;
    float mix = 1.0f;
    float state = 0.0f;  // the previous filtered sample
};
