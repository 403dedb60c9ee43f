/*
 * Checks the mixer's 16-bit output sample by sample. A bus is created from the mixer and a voice
 * from the bus; the voice gets a buffer and is played, and a mix call then writes interleaved
 * stereo, with sample 2 * i the left and 2 * i + 1 the right of frame i. Expected values are
 * computed in float and brought to 16 bits through sampleValue and expectedOutput, which lets many
 * checks demand equality instead of a tolerance. Parameters are plain fields that the next mix
 * reads, so their order relative to mixFrames matters. The later tests cover buffer lifetime, the
 * voice pool and effects.
 */
#include "MixerSupport.h"

#include "audioengine/TAudioBuffer.h"
#include "audioengine/TAudioBus.h"
#include "audioengine/TAudioEffect.h"
#include "audioengine/TAudioVoice.h"
#include "audioengine/TAudioVoicePool.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

namespace {

constexpr float notANumber = std::numeric_limits<float>::quiet_NaN();

// The gain of sample i of a block: the linear ramp from the last gain to the new one.
float rampGain(int i, int frames, float last, float next)
{
    // t runs from 0 to (frames - 1) / frames, so the block starts exactly at the last gain and
    // stops one step short of the new one: frame 63 of 64 between 0.5 and 1 gets 0.9921875. The
    // tests here use 8 or 64 frames, powers of two, for which t is exact in float.
    const float t = float(i) / float(frames);
    return (1.0f - t) * last + t * next;
}

std::vector<int16_t> constantSamples(int count, int16_t value)
{
    return std::vector<int16_t>(size_t(count), value);
}

// Sample i is i * 100: every frame tells where it came from.
std::vector<int16_t> rampSamples(int count)
{
    std::vector<int16_t> samples(static_cast<size_t>(count));
    // The product must fit 16 bits, so count may be at most 328; the largest used here is 300,
    // ending at 29900.
    for (int i = 0; i < count; i++)
        samples[size_t(i)] = int16_t(i * 100);
    return samples;
}

class MixerTest : public testing::Test
{
protected:
    // Swaps the fixture voice's buffer and starts it. The buffer is returned for tests that
    // release it later; volume, pan, pitch and loop keep their values, so a test may set them
    // before or after this call, as long as it is before the mix.
    TAudioBuffer* play(const std::vector<int16_t>& samples, int rate = 44100, int channels = 1)
    {
        TAudioBuffer* buffer = makeBuffer(mixer, samples, rate, channels);
        voice->setBuffer(buffer);
        voice->play();
        return buffer;
    }

    // The declaration order matters: the bus is made from the mixer and the voice from the bus in
    // these initializers.
    TAudioMixer mixer{nullptr};
    TAudioBus* bus = mixer.createBus();
    TAudioVoice* voice = bus->createVoice();
};

} // namespace

TEST(TAudioMixer, mixerWithoutBusesZeroesEveryByte)
{
    TAudioMixer mixer(nullptr);
    // The size is in bytes: 4098 is 1024 frames of 4 bytes plus 2 more. Without buses those last 2
    // bytes are zeroed too, and the 0x55 fill shows any byte left out.
    std::vector<uint8_t> out(4098, 0x55);
    mixer.mix(reinterpret_cast<int16_t*>(out.data()), 4098);
    EXPECT_EQ(std::count(out.begin(), out.end(), 0), 4098);
}

TEST(TAudioMixer, emptyRequestsWriteNothing)
{
    TAudioMixer mixer(nullptr);
    // With a size of 0 or less the null pointer must not be touched, whether the mixer is enabled
    // or not.
    mixer.mix(nullptr, 0);
    mixer.mix(nullptr, -8);
    mixer.enabled = false;
    mixer.mix(nullptr, 0);
    int16_t sample = 77;
    mixer.enabled = true;
    mixer.createBus()->createVoice();
    // 2 bytes are half a stereo frame. With a bus and a voice present nothing is written for them,
    // unlike the mixer without buses, which zeroes odd bytes as well.
    mixer.mix(&sample, 2);
    EXPECT_EQ(sample, 77);
}

TEST_F(MixerTest, playingVoiceWritesWholeFramesOnly)
{
    play(constantSamples(2048, 1000));
    std::vector<uint8_t> out(4098, 0x55);
    mixer.mix(reinterpret_cast<int16_t*>(out.data()), 4098);
    // 4098 bytes hold 1024 whole frames, or 4096 bytes; the 2 bytes after them keep their fill.
    // The last check reads the left sample of frame 1023, so the block was rendered to its end.
    EXPECT_EQ(out[4096], 0x55);
    EXPECT_EQ(out[4097], 0x55);
    EXPECT_EQ(reinterpret_cast<int16_t*>(out.data())[2 * 1023], expectedOutput(sampleValue(1000)));
}

TEST_F(MixerTest, defaultVoiceReproducesItsBufferWithinOneStep)
{
    const std::vector<int16_t> samples = {0, 1, -1, 100, -100, 12345, -12345, 32766, 32767, -32767, -32768};
    play(samples);
    const std::vector<int16_t> out = mixFrames(mixer, int(samples.size()));
    for (size_t i = 0; i < samples.size(); i++) {
        SCOPED_TRACE(samples[i]);
        const int16_t expected = expectedOutput(sampleValue(samples[i]));
        EXPECT_EQ(out[2 * i], expected);
        EXPECT_EQ(out[2 * i + 1], expected);
        // The way through float may cost one step. The output range is symmetric, so -32768 is
        // compared as -32767.
        EXPECT_LE(std::abs(int(out[2 * i]) - std::max(int(samples[i]), -32767)), 1);
    }
    EXPECT_EQ(out[2 * 10], -32767);
}

TEST_F(MixerTest, longBufferAtPitchOneKeepsEverySample)
{
    // Tens of thousands of frames at pitch 1: each output frame is its own source frame, none repeated.
    std::vector<int16_t> samples(50000);
    // The remainder keeps values within 16 bits. Neighbouring frames differ by 1, so a frame
    // skipped or repeated by rounding of the position would show.
    for (size_t i = 0; i < samples.size(); i++)
        samples[i] = int16_t(i % 30000);
    play(samples);
    const std::vector<int16_t> out = mixFrames(mixer, 50000);
    // Mismatches are counted, so a shift gives one failure instead of thousands.
    int wrong = 0;
    for (size_t i = 0; i < samples.size(); i++)
        wrong += out[2 * i] != expectedOutput(sampleValue(samples[i]));
    EXPECT_EQ(wrong, 0);
}

TEST_F(MixerTest, sumsBeyondFullScaleClampToFullScale)
{
    play(constantSamples(16, 30000));
    TAudioVoice* second = bus->createVoice();
    second->setBuffer(makeBuffer(mixer, constantSamples(16, 30000), 44100, 1));
    second->play();
    // Two voices of 30000 sum to 60000, which must clamp rather than wrap to a negative value.
    // Index 31 is the right sample of frame 15, the last of the block.
    EXPECT_EQ(mixFrames(mixer, 16)[31], 32767);
    TAudioBuffer* negative = makeBuffer(mixer, constantSamples(16, -30000), 44100, 1);
    // The first block used up all 16 frames, and play is not called again. For frame 15 to sound
    // once more, the new buffer has to be read from its start. Both voices share one buffer, each
    // with its own position.
    voice->setBuffer(negative);
    second->setBuffer(negative);
    EXPECT_EQ(mixFrames(mixer, 16)[31], -32767);
}

struct GainCase
{
    const char* name;
    float volume;
    float pan;
    float left;   // expected steady gain of each channel
    float right;
};

// A pan above 0 lowers only the left, by 1 - pan, and one below 0 only the right, by 1 + pan;
// volume multiplies both. Pan -0.5 at volume 1 thus gives 1 and 0.5.
const GainCase gainCases[] = {
    {"volume 0.5 from the first sample", 0.5f, 0.0f, 0.5f, 0.5f},
    {"pan 1 silences the left", 1.0f, 1.0f, 0.0f, 1.0f},
    {"pan -0.5 halves the right", 1.0f, -0.5f, 1.0f, 0.5f},
    {"pan beyond 1 counts as 1", 1.0f, 3.0f, 0.0f, 1.0f},
    {"NaN volume is silence", notANumber, 0.0f, 0.0f, 0.0f},
    {"NaN pan is the centre", 0.5f, notANumber, 0.5f, 0.5f},
};

TEST(TAudioMixerGain, volumeAndPanFromTheFirstSample)
{
    for (const GainCase& c : gainCases) {
        SCOPED_TRACE(c.name);
        // A fresh mixer and voice for each case, so no gain of the case before can be ramped from.
        TAudioMixer mixer(nullptr);
        TAudioVoice* voice = mixer.createBus()->createVoice();
        voice->setBuffer(makeBuffer(mixer, constantSamples(64, 20000), 44100, 1));
        voice->volume = c.volume;
        voice->pan = c.pan;
        voice->play();
        const std::vector<int16_t> out = mixFrames(mixer, 64);
        for (int i = 0; i < 64; i++) {
            // Both ends of the ramp are the same gain: the first block must start at it, not fade
            // in from silence or from full volume.
            ASSERT_EQ(out[2 * i], expectedOutput(sampleValue(20000) * rampGain(i, 64, c.left, c.left))) << i;
            ASSERT_EQ(out[2 * i + 1], expectedOutput(sampleValue(20000) * rampGain(i, 64, c.right, c.right))) << i;
        }
    }
}

TEST_F(MixerTest, volumeChangeRampsAcrossTheNextBlock)
{
    play(constantSamples(256, 20000));
    voice->volume = 0.5f;
    // This block settles the last gain at 0.5; without it the change to 1 would come before the
    // first mix and no ramp would be heard.
    mixFrames(mixer, 64);
    voice->volume = 1.0f;
    const std::vector<int16_t> out = mixFrames(mixer, 64);
    for (int i = 0; i < 64; i++)
        ASSERT_EQ(out[2 * i], expectedOutput(sampleValue(20000) * rampGain(i, 64, 0.5f, 1.0f))) << i;
    EXPECT_EQ(out[0], expectedOutput(sampleValue(20000) * 0.5f));
    // Frame 63 has the gain 0.5 + 0.5 * 63 / 64 = 0.9921875, about 19844. The full 20000 is
    // reached with the first frame of the next block.
    EXPECT_NEAR(out[2 * 63], 20000 * (0.5 + 0.5 * 63.0 / 64.0), 1.0);
    // The block after holds the new gain; a new play starts without a ramp.
    EXPECT_EQ(mixFrames(mixer, 64)[0], expectedOutput(sampleValue(20000)));
    voice->volume = 0.25f;
    // play makes the voice forget its last gain: the first sample is 5000 at once, where a ramp
    // would start at 20000.
    voice->play();
    EXPECT_EQ(mixFrames(mixer, 64)[0], expectedOutput(sampleValue(20000) * 0.25f));
}

TEST_F(MixerTest, busAndMasterGainsMultiply)
{
    play(constantSamples(64, 20000));
    bus->volume = 0.5f;
    mixer.volume = 0.5f;
    const std::vector<int16_t> out = mixFrames(mixer, 8);
    // The bus gain and the master gain are applied as two multiplications, and the expectation
    // follows that order so that float rounding agrees. 20000 * 0.5 * 0.5 is about 5000; out[6] is
    // the left sample of frame 3.
    const float afterBus = sampleValue(20000) * rampGain(3, 8, 0.5f, 0.5f);
    EXPECT_EQ(out[6], expectedOutput(afterBus * rampGain(3, 8, 0.5f, 0.5f)));
}

struct PitchCase
{
    const char* name;
    float pitch;
    // The length of this list is also the number of frames mixed.
    std::vector<int> sourceFrames;  // of the first output frames
};

TEST(TAudioMixerPitch, pitchChoosesTheSourceFrames)
{
    // Output frame i reads source frame floor(i * pitch), without interpolation: at pitch 1.5 the
    // positions 0, 1.5, 3, 4.5, 6, 7.5 give 0, 1, 3, 4, 6, 7. A pitch that is NaN or negative
    // counts as 0.
    const PitchCase cases[] = {
        {"pitch 2 takes every second sample", 2.0f, {0, 2, 4, 6, 8, 10}},
        {"pitch 0.5 repeats each sample", 0.5f, {0, 0, 1, 1, 2, 2}},
        {"pitch 1.5", 1.5f, {0, 1, 3, 4, 6, 7}},
        {"pitch 0 holds the current sample", 0.0f, {0, 0, 0, 0, 0, 0}},
        {"NaN pitch holds", notANumber, {0, 0, 0, 0, 0, 0}},
        {"negative pitch holds", -3.0f, {0, 0, 0, 0, 0, 0}},
        {"pitch above 10 counts as 10", 50.0f, {0, 10, 20, 30, 40, 50}},
    };
    const std::vector<int16_t> samples = rampSamples(300);
    for (const PitchCase& c : cases) {
        SCOPED_TRACE(c.name);
        TAudioMixer mixer(nullptr);
        TAudioVoice* voice = mixer.createBus()->createVoice();
        voice->setBuffer(makeBuffer(mixer, samples, 44100, 1));
        voice->pitch = c.pitch;
        voice->play();
        const std::vector<int16_t> out = mixFrames(mixer, int(c.sourceFrames.size()));
        for (size_t i = 0; i < c.sourceFrames.size(); i++)
            EXPECT_EQ(out[2 * i], expectedOutput(sampleValue(samples[size_t(c.sourceFrames[i])]))) << i;
        // A held voice is still playing, and a NaN or negative pitch must not leak into its
        // position, where it would spoil later blocks.
        EXPECT_TRUE(voice->playing);
        EXPECT_TRUE(std::isfinite(voice->position));
        EXPECT_GE(voice->position, 0.0);
    }
}

TEST(TAudioMixerBuffers, lowerRatesRepeatTheEarlierSourceFrame)
{
    TAudioMixer mixer(nullptr);
    const std::vector<int16_t> mono = rampSamples(100);
    TAudioBuffer* buffer = makeBuffer(mixer, mono, 22050, 1);
    ASSERT_NE(buffer, nullptr);
    // Conversion to 44100 Hz happens when the buffer is made: 100 frames at 22050 become 200,
    // source frame k filling frames 2k and 2k + 1.
    EXPECT_EQ(buffer->frames, 200);
    EXPECT_EQ(buffer->rate, 44100);
    for (int k = 0; k < 100; k++) {
        ASSERT_EQ(buffer->pcm[2 * k], mono[size_t(k)]);
        ASSERT_EQ(buffer->pcm[2 * k + 1], mono[size_t(k)]);
    }
    // Stereo keeps its pairs; the level envelope of a constant full-scale sound nears 1.
    TAudioBuffer* stereo = makeBuffer(mixer, {1, 2, 3, 4}, 22050, 2);
    ASSERT_NE(stereo, nullptr);
    EXPECT_TRUE(stereo->stereo);
    EXPECT_EQ(std::vector<int16_t>(stereo->pcm, stereo->pcm + 8), (std::vector<int16_t>{1, 2, 1, 2, 3, 4, 3, 4}));
    TAudioBuffer* loud = makeBuffer(mixer, constantSamples(1000, -32768), 44100, 1);
    EXPECT_NEAR(loud->peak, 1.0f, 1e-3f);
    // No samples at a supported format still give a buffer, one of 0 frames; null is kept for
    // refused formats.
    EXPECT_EQ(makeBuffer(mixer, {}, 44100, 1)->frames, 0);
}

struct FormatCase
{
    const char* name;
    int bytes;
    int rate;
    int channels;
};

TEST(TAudioMixerBuffers, unsupportedFormatsGiveNoBuffer)
{
    const FormatCase cases[] = {
        {"no channels", 400, 44100, 0},
        {"six channels", 400, 44100, 6},
        {"negative channels", 400, 44100, -2},
        {"rate 0", 400, 0, 1},
        {"negative rate", 400, -44100, 1},
        {"rate beyond the limit", 400, TAudioMixer::maxRate + 1, 1},
        {"negative size", -4, 44100, 1},
        {"too long once converted", 200000, 1, 1},
    };
    TAudioMixer mixer(nullptr);
    // 100000 samples back the largest case, 200000 bytes. At 1 Hz they would become 100000 * 44100
    // = 4.41 billion frames, more than a 32-bit int can count.
    const std::vector<int16_t> samples(100000);
    CountingStream stream;
    for (const FormatCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(mixer.createBuffer(samples.data(), c.bytes, c.rate, c.channels), nullptr);
        // A stream has no size given, so the two cases that turn on length do not apply to it.
        if (c.bytes >= 0 && c.rate != 1) {
            EXPECT_EQ(mixer.createStreamBuffer(&stream, c.rate, c.channels), nullptr);
        }
    }
    EXPECT_EQ(mixer.buffers.count(), 0);
}

TEST_F(MixerTest, nonLoopingVoiceStopsInsideTheBlock)
{
    play(rampSamples(10));
    const std::vector<int16_t> out = mixFrames(mixer, 16);
    EXPECT_EQ(out[2 * 9], expectedOutput(sampleValue(900)));
    for (int i = 10; i < 16; i++)
        EXPECT_EQ(out[2 * i], 0) << i;
    // Reaching the end inside a block stops the voice and rewinds it, so a later play starts from
    // the first frame.
    EXPECT_FALSE(voice->playing);
    EXPECT_EQ(voice->position, 0.0);
}

TEST_F(MixerTest, loopingVoiceWrapsInsideTheBlock)
{
    const std::vector<int16_t> samples = rampSamples(10);
    play(samples);
    voice->loop = true;
    const std::vector<int16_t> out = mixFrames(mixer, 25);
    for (int i = 0; i < 25; i++)
        ASSERT_EQ(out[2 * i], expectedOutput(sampleValue(samples[size_t(i % 10)]))) << i;
    EXPECT_TRUE(voice->playing);
    // The position is in seconds: 25 frames over a buffer of 10 wrap twice and leave 5.
    EXPECT_DOUBLE_EQ(voice->position, 5.0 / 44100.0);
}

TEST_F(MixerTest, emptyBufferPlaysSilence)
{
    // A WAV or Ogg file without one whole frame gives a buffer of 0 frames; looped, it once divided by 0.
    const int16_t half = 7;
    // 2 bytes are half of a 4-byte stereo frame, so the size rounds down to 0 frames.
    TAudioBuffer* empty = mixer.createBuffer(&half, 2, 44100, 2);
    ASSERT_NE(empty, nullptr);
    ASSERT_EQ(empty->frames, 0);
    voice->setBuffer(empty);
    voice->loop = true;
    voice->play();
    const std::vector<int16_t> out = mixFrames(mixer, 64);
    EXPECT_EQ(std::count(out.begin(), out.end(), 0), 128);
    EXPECT_TRUE(voice->playing);
    EXPECT_EQ(voice->position, 0.0);
    // A looping empty voice plays on at position 0; without the loop the next mix finds it at its
    // end and stops it.
    voice->loop = false;
    mixFrames(mixer, 64);
    EXPECT_FALSE(voice->playing);
}

TEST_F(MixerTest, longMixEqualsSuccessiveBlocks)
{
    // 20,000 frames are more than one block holds; the result is that of blocks of 8,192 frames.
    std::vector<int16_t> samples(30000);
    // The arithmetic is unsigned, so a remainder below 10000 wraps and the cast restores the
    // negative value: i = 0 gives -10000. The uneven pattern makes a frame lost or doubled at a
    // block's edge visible.
    for (size_t i = 0; i < samples.size(); i++)
        samples[i] = int16_t((i * 37) % 20000 - 10000);
    play(samples);
    voice->volume = 0.5f;
    const std::vector<int16_t> whole = mixFrames(mixer, 20000);

    TAudioMixer other(nullptr);
    TAudioVoice* twin = other.createBus()->createVoice();
    twin->setBuffer(makeBuffer(other, samples, 44100, 1));
    twin->volume = 0.5f;
    twin->play();
    std::vector<int16_t> pieces = mixFrames(other, 8192);
    // 8192 + 8192 + 3616 = 20000, the cuts the single long mix has to match.
    for (int frames : {8192, 3616}) {
        const std::vector<int16_t> more = mixFrames(other, frames);
        pieces.insert(pieces.end(), more.begin(), more.end());
    }
    EXPECT_EQ(whole, pieces);
}

TEST_F(MixerTest, releasedBufferFallsSilentAndIsFreedAfterItsVoicesStop)
{
    TAudioBuffer* buffer = play(constantSamples(4096, 10000));
    EXPECT_NE(mixFrames(mixer, 64)[0], 0);
    // Releasing only silences the buffer while a voice uses it: the voice still counts as playing,
    // and the memory stays.
    buffer->release();
    const std::vector<int16_t> silent = mixFrames(mixer, 64);
    EXPECT_EQ(std::count(silent.begin(), silent.end(), 0), 128);
    EXPECT_TRUE(voice->playing);
    // Still played: kept by the next creation.
    makeBuffer(mixer, {1}, 44100, 1);
    EXPECT_EQ(mixer.buffers.count(), 2);
    voice->stop();
    // Stopping alone frees nothing; released buffers are swept when the next one is created. That
    // creation adds one and drops one, so the count stays at 2.
    EXPECT_EQ(mixer.buffers.count(), 2);
    makeBuffer(mixer, {1}, 44100, 1);
    EXPECT_EQ(mixer.buffers.count(), 2);
    // The stopped voice no longer points at freed memory.
    EXPECT_EQ(voice->buffer, nullptr);
    // Playing and mixing a voice whose buffer was taken away must work without one.
    voice->play();
    mixFrames(mixer, 64);
}

TEST(TAudioVoicePool, playTakesAStoppedVoiceElseTheOldest)
{
    TAudioMixer mixer(nullptr);
    TAudioBus* bus = mixer.createBus();
    TAudioBuffer* buffer = makeBuffer(mixer, constantSamples(44100, 1000), 44100, 1);
    TAudioVoicePool pool(bus, 64);
    ASSERT_EQ(pool.voices.count(), 64);
    // Nothing is mixed in this test, so no voice reaches its end by itself and the pool fills in
    // slot order, with serials 0 to 63.
    for (int i = 0; i < 64; i++)
        pool.play(buffer, 1.0f, 1.0f, 0.0f);
    for (int i = 0; i < 64; i++)
        EXPECT_EQ(pool.voices[i].serial, i);

    // All play: the 65th takes the voice started first, the 66th the next oldest.
    pool.play(buffer, 20.0f, notANumber, -4.0f);
    // The reused slot gets the new serial, which makes it the youngest. The parameters are bounded
    // on the way: volume 20 to 10, NaN pitch to 0, pan -4 to -1.
    EXPECT_EQ(pool.voices[0].serial, 64);
    EXPECT_EQ(pool.voices[0].voice->volume, 10.0f);
    EXPECT_EQ(pool.voices[0].voice->pitch, 0.0f);
    EXPECT_EQ(pool.voices[0].voice->pan, -1.0f);
    pool.play(buffer, 1.0f, 1.0f, 0.0f);
    EXPECT_EQ(pool.voices[1].serial, 65);

    // A stopped voice is taken first, whatever its age.
    pool.voices[40].voice->stop();
    pool.play(buffer, 1.0f, 1.0f, 0.0f);
    EXPECT_EQ(pool.voices[40].serial, 66);
    EXPECT_TRUE(pool.voices[40].voice->playing);

    pool.stopAll();
    for (const TAudioVoicePool::Slot& slot : pool.voices)
        EXPECT_FALSE(slot.voice->playing);
    pool.clear();
    EXPECT_EQ(bus->voices.count(), 0);
    pool.play(buffer, 1.0f, 1.0f, 0.0f);
    // Serials 0 to 66 were handed out, so the next was 67. A play on the emptied pool finds no
    // voice, yet still uses up a number.
    EXPECT_EQ(pool.nextSerial, 68);
}

namespace {

// Counts what the master node asks of its effects: every mix block passes through it.
class CountingEffect : public TAudioEffect
{
public:
    void process(float* left, float* right, int frames) override
    {
        (void)left, (void)right;
        // The samples are left as they are; only the calls and the size of the last block are
        // recorded.
        calls++;
        lastFrames = frames;
    }
    int calls = 0;
    int lastFrames = 0;
};

} // namespace

TEST_F(MixerTest, effectsRunOnEveryNodeUntilRemoved)
{
    play(constantSamples(64, 1000));
    CountingEffect effect;
    voice->addEffect(&effect);
    bus->addEffect(&effect);
    mixer.addEffect(&effect);
    mixer.addEffect(&effect);
    mixFrames(mixer, 32);
    // One call each from the voice and the bus and two from the mixer, where the effect was added
    // twice.
    EXPECT_EQ(effect.calls, 4);
    EXPECT_EQ(effect.lastFrames, 32);
    mixer.removeEffect(&effect);
    // One removal drops both entries on the mixer. The voice and the bus keep theirs, so the
    // second block adds 2 calls, 6 in all.
    EXPECT_EQ(mixer.effects.count(), 0);
    mixFrames(mixer, 32);
    EXPECT_EQ(effect.calls, 6);
}
