/*
 * Processes audio in place: stereo blocks for the send bus, one channel for the echo and the
 * flanger. The bus sums the outputs of its active sends onto the scaled dry signal. The echo and
 * the flanger keep their ring position and state between calls, so consecutive blocks join up; the
 * echo leaves its input alone until configure has made its line.
 */
#include "audioengine/TDormantEffects.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

constexpr int SampleRate = 44100;
constexpr float TwoPi = 6.28318531f;

} // namespace

void TSendBus::setSend(int i, TAudioEffect* effect, float gain)
{
    if (i < 0 || i >= sendCount)
        return;
    send[i] = effect;
    sendGain[i] = gain;
}

void TSendBus::clearSend(int i)
{
    if (i >= 0 && i < sendCount)
        send[i] = nullptr;
}

void TSendBus::process(float* left, float* right, int frames)
{
    // A block of 10,000 frames runs as 8192 and then 1808, which keeps each piece within the
    // member buffers.
    for (int done = 0; done < frames; done += maxFrames)
        processPiece(left + done, right + done, std::min(maxFrames, frames - done));
}

void TSendBus::processPiece(float* left, float* right, int frames)
{
    const size_t bytes = size_t(frames) * sizeof(float);
    // Saved before the dry gain is applied, so the sends get the input at full level.
    std::memcpy(mInputLeft, left, bytes);
    std::memcpy(mInputRight, right, bytes);
    if (dryGain != 1.0f) {
        for (int i = 0; i < frames; i++) {
            left[i] *= dryGain;
            right[i] *= dryGain;
        }
    }
    for (int s = 0; s < sendCount; s++) {
        // At gain 0 the effect is not run at all.
        if (!send[s] || sendGain[s] == 0.0f)
            continue;
        std::memcpy(mCopyLeft, mInputLeft, bytes);
        std::memcpy(mCopyRight, mInputRight, bytes);
        send[s]->process(mCopyLeft, mCopyRight, frames);
        for (int i = 0; i < frames; i++) {
            left[i] += mCopyLeft[i] * sendGain[s];
            right[i] += mCopyRight[i] * sendGain[s];
        }
    }
}

TMonoEcho::~TMonoEcho() { delete[] line; }

void TMonoEcho::configure(float delaySeconds, float feedbackGain, float dampingFactor, float wetGain)
{
    delay = delaySeconds;
    feedback = feedbackGain;
    damping = dampingFactor;
    wet = wetGain;
    // A line of at least one sample: a shorter delay would leave nothing to take the modulo of. NaN
    // fails the comparison and gets one sample too; the top keeps the size sane.
    const float samples = delaySeconds * float(SampleRate);
    length = samples >= 1.0f ? int32_t(std::min(samples, float(SampleRate) * 60.0f)) : 1;
    delete[] line;
    line = new float[size_t(length)];
    std::fill(line, line + length, 0.0f);
    index = 0;
    state = 0.0f;
}

void TMonoEcho::process(float* x, int n)
{
    if (!line)
        return;
    for (int i = 0; i < n; i++) {
        const float y = (1.0f - damping) * line[index] + damping * state;
        state = y;
        // With length 4 and index 0 the sum goes to slot 3, which is read three samples later.
        line[(index + length - 1) % length] = (y + x[i]) * feedback;
        index = (index + 1) % length;
        x[i] += y * wet;
    }
}

void TMonoFlanger::process(float* x, int n)
{
    // A depth above 1 would reach past the ring; NaN counts as 0.
    const float d = depth > 0.0f ? std::min(depth, 1.0f) : 0.0f;
    for (int i = 0; i < n; i++) {
        phase += rate * TwoPi / float(SampleRate);
        if (phase > TwoPi)
            phase -= TwoPi;
        index = (index + 1) % ringLength;
        const int delay = int(std::floor((std::sin(phase) + 1.0f) * 0.5f * 246.0f * d)) + 10;
        // Reading before the write matters at a delay of 256, which wraps to the current slot: it
        // still holds the oldest sample.
        const float delayed = ring[(index - delay + ringLength) % ringLength];
        ring[index] = (delayed + x[i]) * 0.5f;
        x[i] = (1.0f - mix) * x[i] + mix * delayed;
    }
}
