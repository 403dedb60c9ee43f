// tests/audioengine/MixerSupport.h
// What the mixer tests share: the expected output of a float block sample, decoded buffers made from
// sample lists, mixing a number of frames into a vector, and a deterministic streamed source.
#pragma once
#include "audioengine/TAudioMixer.h"
#include "audioengine/TAudioStream.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <vector>

// The mixer's output conversion, written out: full scale 32,767, truncated toward zero.
inline int16_t expectedOutput(float value)
{
    return int16_t(std::clamp(value, -1.0f, 1.0f) * 32767.0f);
}

// A 16-bit sample as the mixer reads it: scaled by the single-precision 1/32,767.
inline float sampleValue(int16_t sample)
{
    return float(sample) * (1.0f / 32767.0f);
}

inline TAudioBuffer* makeBuffer(TAudioMixer& mixer, const std::vector<int16_t>& samples, int rate, int channels)
{
    return mixer.createBuffer(samples.data(), int(samples.size() * 2), rate, channels);
}

// frames frames of interleaved stereo output, mixed in one call.
inline std::vector<int16_t> mixFrames(TAudioMixer& mixer, int frames)
{
    std::vector<int16_t> out(size_t(frames) * 2);
    mixer.mix(out.data(), frames * 4);
    return out;
}

// Delivers sample k = k mod 32,768 (counted over interleaved samples) until end samples, when end is not
// negative, then nothing. Counts what the mixer reports as consumed.
class CountingStream : public TAudioStream
{
public:
    explicit CountingStream(int64_t end = -1) : end(end) {}

    int read(int16_t* out, int bytes) override
    {
        reads++;
        int samples = bytes / 2;
        if (end >= 0)
            samples = int(std::clamp<int64_t>(end - next, 0, samples));
        const int64_t first = next;
        for (int i = 0; i < samples; i++)
            out[i] = int16_t((first + i) % 32768);
        next += samples;
        return samples * 2;
    }
    void skip(int bytes) override { consumed += bytes; }

    // Atomic: the streaming thread reads while the test looks.
    const int64_t end;
    std::atomic<int64_t> next = 0;
    std::atomic<int64_t> consumed = 0;
    std::atomic<int> reads = 0;
};
