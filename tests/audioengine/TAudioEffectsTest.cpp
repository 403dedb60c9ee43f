/*
 * Feeds impulses, steps and sines through the audio effects and compares the samples with closed
 * forms worked out by hand. Each process call overwrites the block it is given, so a second call
 * on the same vector takes the first one's output as input. The stereo effects hold a left and a
 * right mono channel, which the tests also reach directly to read coefficients and state. A reverb
 * channel draws its delays from the shared random generator when constructed, so the reverb tests
 * seed it first, and configure later changes gains without redrawing those delays.
 */
#include "audioengine/TDormantEffects.h"
#include "audioengine/TLowPass.h"
#include "audioengine/TReverb.h"
#include "audioengine/TStereoEffect.h"
#include "core/math/Random.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <vector>

namespace {

using StereoLowPass = TStereoEffect<TMonoLowPass, TLowPassConfig>;
using StereoReverb = TStereoEffect<TMonoReverb, TReverbConfig>;

// Mutes both the comb output and the early taps, leaving the other settings at their defaults. The
// input then passes through unchanged although the delay lines keep filling, and a test can switch
// on one part alone.
TReverbConfig silentReverb()
{
    TReverbConfig c;
    c.wet = 0.0f;
    c.earlyLevel = 0.0f;
    return c;
}

} // namespace

TEST(TLowPass, amountZeroLeavesBlockAndStateAloneAndFullAmountFollowsTheStepResponse)
{
    StereoLowPass filter(TLowPassConfig{0.99f});
    std::vector<float> left(64, 1.0f), right(64, 1.0f);
    filter.amount = 0.0f;
    filter.process(left.data(), right.data(), 64);
    for (int i = 0; i < 64; i++)
        ASSERT_EQ(1.0f, left[size_t(i)]);
    // A state still at zero shows that the filter did not run at all. The step response below also
    // depends on it, since its formula starts from rest.
    EXPECT_EQ(0.0f, filter.left.state);

    filter.amount = 1.0f;
    filter.process(left.data(), right.data(), 64);
    for (int n = 1; n <= 64; n++) {
        // Each sample keeps 0.99 of the state and adds 0.01 of the input, so after n ones the
        // output is 1 - 0.99^n: 0.01, then 0.0199, and about 0.474 at n = 64.
        const float expected = 1.0f - std::pow(0.99f, float(n));
        ASSERT_NEAR(expected, left[size_t(n - 1)], 1e-5f) << n;
        ASSERT_NEAR(expected, right[size_t(n - 1)], 1e-5f) << n;
    }
}

TEST(TReverb, amountZeroAndSilentConfigLeaveTheBlockUntouchedWhileTheLinesFill)
{
    seedRandom(7);
    StereoReverb reverb(silentReverb());
    std::vector<float> left(4096), right(4096);
    for (size_t i = 0; i < left.size(); i++)
        left[i] = right[i] = std::sin(float(i) * 0.05f);
    const std::vector<float> dry = left;

    reverb.amount = 0.0f;
    reverb.process(left.data(), right.data(), 4096);
    EXPECT_EQ(dry, left);

    reverb.amount = 1.0f;
    reverb.process(left.data(), right.data(), 4096);
    EXPECT_EQ(dry, left);

    // The combs were fed meanwhile: a wet configuration now hears them even on a silent input.
    TReverbConfig wet = silentReverb();
    wet.wet = 1.0f;
    // Only the left channel is made wet, so only its block, silence, is measured below. The energy
    // can come from nothing but samples stored during the two earlier calls, so configure must not
    // clear the lines.
    reverb.left.configure(wet);
    std::vector<float> silence(256, 0.0f), other(256, 0.0f);
    reverb.process(silence.data(), other.data(), 256);
    float energy = 0.0f;
    for (float v : silence)
        energy += v * v;
    EXPECT_GT(energy, 0.0f);
}

TEST(TReverb, anEarlyTapReturnsTheImpulseAtItsDelayWithGainOne)
{
    seedRandom(11);
    for (int k : {0, 3, 7}) {
        SCOPED_TRACE(k);
        // The channel is built first because its random tap delays must be known before the early
        // centre can be placed on one of them.
        auto channel = std::make_unique<TMonoReverb>(silentReverb());
        TReverbConfig c = silentReverb();
        c.earlyLevel = 1.0f;
        // Converts a delay in samples to the unit of earlyCenter: a tap at 441 samples gives 2.
        // With the centre exactly on tap k, its gain peaks at 1.
        c.earlyCenter = float(channel->tapDelay[k]) / 220.5f;
        channel->configure(c);
        EXPECT_EQ(1.0f, channel->tapGain[k]);
        std::vector<float> x(size_t(channel->tapDelay[k] + 10), 0.0f);
        x[0] = 1.0f;
        channel->process(x.data(), int(x.size()));
        // Other taps may land near by with a lower gain; tap k alone gives exactly 1 at its delay.
        float atDelay = x[size_t(channel->tapDelay[k])];
        // Taps that share tap k's delay add up in the same output sample, so their gains are taken
        // off before comparing with 1.
        for (int j = 0; j < TMonoReverb::tapCount; j++)
            if (j != k && channel->tapDelay[j] == channel->tapDelay[k])
                atDelay -= channel->tapGain[j];
        EXPECT_NEAR(1.0f, atDelay, 1e-6f);
        // Starts at 1 because sample 0 holds the dry impulse. With the combs muted, a sample where
        // no tap lands must be exactly zero.
        for (int i = 1; i < channel->tapDelay[k]; i++) {
            bool tapHere = false;
            for (int j = 0; j < TMonoReverb::tapCount; j++)
                tapHere = tapHere || channel->tapDelay[j] == i;
            if (!tapHere) {
                ASSERT_EQ(0.0f, x[size_t(i)]) << i;
            }
        }
    }
}

TEST(TReverb, combFeedbackFollowsTheDecayTimeAndBadDecaysStayStable)
{
    seedRandom(3);
    auto channel = std::make_unique<TMonoReverb>(TReverbConfig());
    // The feedback makes a comb fall to 0.001 of its level over the default decay time of 3
    // seconds, whatever its own delay.
    const float expected = std::pow(0.001f, channel->combDelay[0] / 3.0f);
    EXPECT_NEAR(expected, channel->combFeedback[0], 1e-6f);
    // A 0.031 s comb is within 5 % of its base; at its base the feedback is about 0.931.
    EXPECT_NEAR(0.931f, std::pow(0.001f, 0.031f / 3.0f), 0.001f);

    for (float decay : {0.0f, -1.0f, std::numeric_limits<float>::quiet_NaN()}) {
        TReverbConfig c;
        c.decayTime = decay;
        channel->configure(c);
        // A NaN feedback fails this comparison too, so the check covers more than values that are
        // too large.
        for (float f : channel->combFeedback)
            EXPECT_LT(f, 1.0f) << decay;
    }
}

TEST(TReverb, twoChannelsDrawDifferentDelays)
{
    seedRandom(5);
    StereoReverb reverb{TReverbConfig()};
    bool differ = false;
    for (int c = 0; c < TMonoReverb::combCount; c++)
        differ = differ || reverb.left.combLength[c] != reverb.right.combLength[c];
    for (int k = 0; k < TMonoReverb::tapCount; k++)
        differ = differ || reverb.left.tapDelay[k] != reverb.right.tapDelay[k];
    EXPECT_TRUE(differ);
    for (int c = 0; c < TMonoReverb::combCount; c++) {
        const float t = float(c) / 7.0f;
        // Base delays run evenly from 0.031 s for the first comb to 0.066 s at c = 7, each varied
        // by up to 5 %. The upper factor is a touch above 1.05 to leave room for float rounding.
        const float base = (1.0f - t) * 0.031f + t * 0.066f;
        EXPECT_GE(reverb.left.combDelay[c], base * 0.95f);
        EXPECT_LE(reverb.left.combDelay[c], base * 1.0501f);
    }
}

TEST(TDormantEffects, echoRepeatsAfterItsDelayAndTooShortDelaysStillWork)
{
    TMonoEcho echo;
    echo.configure(10.0f / 44100.0f, 0.5f, 0.0f, 1.0f);
    ASSERT_EQ(10, echo.length);
    std::vector<float> x(40, 0.0f);
    x[0] = 1.0f;
    echo.process(x.data(), int(x.size()));
    // The impulse enters one slot behind the read position: it returns every length - 1 samples, halved.
    EXPECT_EQ(1.0f, x[0]);
    for (int i = 1; i < 40; i++) {
        // With a length of 10 the period is 9: 0.5 at sample 9, 0.25 at 18, 0.125 at 27, 0.0625 at
        // 36, and zero between.
        const float expected = i % 9 == 0 ? std::pow(0.5f, float(i / 9)) : 0.0f;
        EXPECT_NEAR(expected, x[size_t(i)], 1e-6f) << i;
    }
    // Delays of zero, below one sample, negative or NaN all end as a ring of one slot, which
    // process must still be able to run on.
    for (float delay : {0.0f, 1e-7f, -1.0f, std::numeric_limits<float>::quiet_NaN()}) {
        echo.configure(delay, 0.5f, 0.0f, 1.0f);
        EXPECT_EQ(1, echo.length) << delay;
        echo.process(x.data(), int(x.size()));
    }
}

TEST(TDormantEffects, flangerDelaysWithinItsRingAtAnyDepth)
{
    TMonoFlanger flanger;
    flanger.depth = 0.0f;
    std::vector<float> x(64, 0.0f);
    x[0] = 1.0f;
    flanger.process(x.data(), int(x.size()));
    // Depth 0: a fixed delay of 10 samples, fed back at half.
    EXPECT_EQ(0.0f, x[0]);
    EXPECT_NEAR(0.5f, x[10], 1e-6f);
    EXPECT_NEAR(0.25f, x[20], 1e-6f);

    // Depths far beyond the ring, or negative, combined with a fast sweep must still give finite
    // output.
    for (float depth : {2.0f, 100.0f, -3.0f}) {
        TMonoFlanger wide;
        wide.depth = depth;
        wide.rate = 5000.0f;
        std::vector<float> noise(4096);
        for (size_t i = 0; i < noise.size(); i++)
            noise[i] = std::sin(float(i));
        wide.process(noise.data(), int(noise.size()));
        for (float v : noise)
            ASSERT_TRUE(std::isfinite(v)) << depth;
    }
}

TEST(TDormantEffects, sendBusAddsEachSendToTheScaledDryBlock)
{
    auto bus = std::make_unique<TSendBus>();
    StereoLowPass dark(TLowPassConfig{0.5f});
    // With the dry signal muted, the block holds the send's output alone.
    bus->dryGain = 0.0f;
    bus->setSend(3, &dark, 2.0f);
    bus->setSend(9, &dark, 1.0f);  // ignored
    std::vector<float> left(4, 1.0f), right(4, 1.0f);
    bus->process(left.data(), right.data(), 4);
    // The low-pass of a step: 0.5, 0.75, 0.875, 0.9375, doubled.
    EXPECT_FLOAT_EQ(1.0f, left[0]);
    EXPECT_FLOAT_EQ(1.5f, left[1]);
    EXPECT_FLOAT_EQ(1.875f, right[3]);
    bus->clearSend(3);
    bus->dryGain = 1.0f;
    // The input is now the previous output. With the send cleared and a dry gain of 1 it must come
    // back unchanged, so 1.5 stays 1.5.
    bus->process(left.data(), right.data(), 4);
    EXPECT_FLOAT_EQ(1.5f, left[1]);
}
