/*
 * Adds reverberation to one channel in place. The constructor draws the delays and allocates the
 * lines; configure then derives gains and feedback from those delays, so it can run again without
 * disturbing what the lines hold. For each sample, process feeds the input to the early taps and
 * to the parallel combs, averages the comb outputs, runs them through the two all-pass stages in
 * series and adds both parts to the dry sample.
 */
#include "audioengine/TReverb.h"

#include "core/math/Random.h"

#include <algorithm>
#include <cmath>

namespace {

// Early-reflection delays in samples (8.1 to 48.5 ms), each spread by 0.9..1.1.
constexpr float TapBase[TMonoReverb::tapCount] = {357.21f, 948.15f, 992.25f, 1181.88f,
                                                   1190.70f, 1314.18f, 2019.78f, 2138.85f};
constexpr float TapUnit = 220.5f;  // 5 ms
// The shortest decay configure accepts: anything less would give a feedback of 1 or more.
constexpr float MinDecayTime = 0.001f;

// The caller owns the array and frees it with delete[]. It starts at zero because process reads a
// slot before first writing it.
float* zeroedLine(int length)
{
    float* line = new float[length];
    std::fill(line, line + length, 0.0f);
    return line;
}

} // namespace

TMonoReverb::TMonoReverb(const TReverbConfig& initial)
{
    for (int i = 0; i < 2; i++) {
        allPassLength[i] = int(allPassDelay[i] * sampleRate);
        allPassLine[i] = zeroedLine(allPassLength[i]);
    }
    for (int c = 0; c < combCount; c++) {
        const float t = float(c) / 7.0f;
        combDelay[c] = ((1.0f - t) * 0.031f + t * 0.066f) * randomFloat(0.95f, 1.05f);
        combLength[c] = int(combDelay[c] * sampleRate);
        combLine[c] = zeroedLine(combLength[c]);
    }
    std::fill(earlyLine, earlyLine + earlyLength, 0.0f);
    for (int k = 0; k < tapCount; k++)
        tapDelay[k] = int(randomFloat(0.9f, 1.1f) * TapBase[k]);
    configure(initial);
}

TMonoReverb::~TMonoReverb()
{
    for (float* line : combLine)
        delete[] line;
    for (float* line : allPassLine)
        delete[] line;
}

void TMonoReverb::configure(const TReverbConfig& c)
{
    config = c;
    const float decay = c.decayTime > MinDecayTime ? c.decayTime : MinDecayTime;
    const float damping = c.damping >= 0.0f ? std::min(c.damping, 1.0f) : 0.0f;
    for (int i = 0; i < combCount; i++) {
        combDamping[i] = damping;
        // A 0.03 s comb with a 3 s decay gets 0.001^0.01, about 0.93, so 100 passes bring it down
        // to 0.001.
        combFeedback[i] = std::pow(0.001f, combDelay[i] / decay);
    }
    for (int k = 0; k < tapCount; k++) {
        // A tap at 882 samples lies at 4 units; with earlyCenter 2 it gets 0.6 of earlyLevel. Five
        // units away or more, it is silent.
        const float distance = std::fabs(float(tapDelay[k]) / TapUnit - c.earlyCenter);
        tapGain[k] = std::clamp(1.0f - 0.2f * distance, 0.0f, 1.0f) * c.earlyLevel;
    }
    earlyDamping = c.earlyDamping;
}

void TMonoReverb::process(float* x, int n)
{
    for (int i = 0; i < n; i++) {
        const float in = x[i];

        // Early reflections: each tap scatters its filtered input into the line ahead of the read slot.
        for (int k = 0; k < tapCount; k++) {
            tapState[k] = (1.0f - earlyDamping) * in + earlyDamping * tapState[k];
            earlyLine[(earlyWrite + tapDelay[k]) % earlyLength] += tapState[k] * tapGain[k];
        }
        const float early = earlyLine[earlyWrite];
        // Clears the slot read one sample earlier. The taps add to the line, so an old value left
        // there would sound again a lap later.
        earlyLine[(earlyWrite + earlyLength - 1) % earlyLength] = 0.0f;
        earlyWrite = (earlyWrite + 1) % earlyLength;

        float sum = 0.0f;
        for (int c = 0; c < combCount; c++) {
            float* line = combLine[c];
            const float out = line[combIndex[c]];
            const float y = (in + combFeedback[c] * out) * (1.0f - combDamping[c]) + combDamping[c] * combState[c];
            combState[c] = y;
            line[combIndex[c]] = y;
            combIndex[c] = (combIndex[c] + 1) % combLength[c];
            sum += out;
        }
        float s = 0.125f * sum;

        for (int a = 0; a < 2; a++) {
            float* line = allPassLine[a];
            const float d = line[allPassIndex[a]];
            // The line must take the incoming s before the next statement replaces it with this
            // stage's output.
            line[allPassIndex[a]] = s + allPassGain[a] * d;
            s = d - allPassGain[a] * s;
            allPassIndex[a] = (allPassIndex[a] + 1) % allPassLength[a];
        }

        x[i] = mix * (config.wet * s + in + early) + (1.0f - mix) * in;
    }
}
