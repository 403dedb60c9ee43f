#include "MixerSupport.h"

#include "audioengine/TAudioBuffer.h"
#include "audioengine/TAudioBus.h"
#include "audioengine/TAudioVoice.h"
#include "core/streams/TRingBufferStream.h"
#include "core/threads/TScopedLock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <thread>

// The streaming thread runs beside these tests; the output stays exact because a voice tops its own
// ring up to what a block needs and the ring hands bytes out in order.

namespace {

struct StreamedVoice
{
    StreamedVoice(int rate, int channels, int64_t end = -1) : stream(end)
    {
        buffer = mixer.createStreamBuffer(&stream, rate, channels);
        voice = mixer.createBus()->createVoice();
        voice->setBuffer(buffer);
        voice->play();
    }

    TAudioMixer mixer{nullptr};
    CountingStream stream;
    TAudioBuffer* buffer = nullptr;
    TAudioVoice* voice = nullptr;
};

int16_t countingSample(int64_t k)
{
    return expectedOutput(sampleValue(int16_t(k % 32768)));
}

} // namespace

TEST(TAudioStreamedVoice, playsTheSourceInOrderAcrossBlocks)
{
    StreamedVoice s(44100, 1);
    ASSERT_NE(s.buffer, nullptr);
    for (int block = 0; block < 3; block++) {
        const std::vector<int16_t> out = mixFrames(s.mixer, 1000);
        for (int i = 0; i < 1000; i++) {
            ASSERT_EQ(out[2 * i], countingSample(block * 1000 + i)) << block << " " << i;
            ASSERT_EQ(out[2 * i + 1], out[2 * i]);
        }
    }
    EXPECT_EQ(s.stream.consumed, 3000 * 2);
}

TEST(TAudioStreamedVoice, eachBlockStartsAfreshWithoutFractionalCarry)
{
    // 22,050 Hz over 1,023 frames needs ceil(511.5) = 512 source frames a block.
    StreamedVoice s(22050, 1);
    for (int block = 0; block < 2; block++) {
        const std::vector<int16_t> out = mixFrames(s.mixer, 1023);
        for (int i = 0; i < 1023; i++) {
            const int frame = std::min(int(std::floor(float(i) * 0.5f + 0.5f)), 511);
            ASSERT_EQ(out[2 * i], countingSample(block * 512 + frame)) << block << " " << i;
        }
    }
    EXPECT_EQ(s.stream.consumed, 2 * 512 * 2);
}

TEST(TAudioStreamedVoice, shortReadStopsTheVoiceWithTheRestSilent)
{
    StreamedVoice s(44100, 1, 1500);
    mixFrames(s.mixer, 1024);
    EXPECT_TRUE(s.voice->playing);
    const std::vector<int16_t> out = mixFrames(s.mixer, 1024);
    EXPECT_EQ(out[2 * 475], countingSample(1499));
    for (int i = 476; i < 1024; i++)
        ASSERT_EQ(out[2 * i], 0) << i;
    EXPECT_FALSE(s.voice->playing);
    TScopedLock lock(s.mixer.mutex);
    EXPECT_TRUE(s.buffer->endOfStream);
}

TEST(TAudioStreamedVoice, fastStereoStreamNeedsMoreThanOneBlock)
{
    // 192 kHz stereo takes about 4,459 source frames (17,836 bytes) for 1,024 output frames: more than
    // the 16,384-byte stream block, so the voice renders in pieces.
    for (float pitch : {1.0f, 10.0f}) {
        SCOPED_TRACE(pitch);
        StreamedVoice s(192000, 2);
        s.voice->pitch = pitch;
        const std::vector<int16_t> out = mixFrames(s.mixer, 1024);
        EXPECT_TRUE(s.voice->playing);
        const double ratio = 192000.0 / 44100.0 * pitch;
        EXPECT_GE(s.stream.consumed, int64_t(1024 * ratio) * 4);
        EXPECT_LE(s.stream.consumed, int64_t(1024 * ratio + 64) * 4);
        for (int i = 0; i < 1024; i++) {
            // Left is an even sample k and right k + 1, in order.
            ASSERT_GE(out[2 * i + 1] - out[2 * i], 0) << i;
            ASSERT_LE(out[2 * i + 1] - out[2 * i], 2) << i;  // each may lose one step to truncation
            if (i > 0 && out[2 * i] >= out[2 * i - 2])
                continue;
            // The counting source wraps at 32,768 samples; only then may a value fall.
            if (i > 0) {
                ASSERT_LT(out[2 * i], 200) << i;
            }
        }
    }
}

TEST(TAudioStreamedVoice, streamingPassTopsUpInPiecesAndNotesTheEnd)
{
    StreamedVoice s(44100, 2, 10000);
    TAudioMixer& mixer = s.mixer;
    mixer.fillStreams();
    TScopedLock lock(mixer.mutex);
    EXPECT_LE(s.buffer->ring->available(), uint64_t(TAudioBuffer::ringTarget + TAudioBuffer::fillPiece));
    // 10,000 samples are 20,000 bytes: the third piece comes back short.
    while (!s.buffer->endOfStream)
        mixer.fillStreams();
    EXPECT_EQ(s.buffer->ring->available(), 20000u);
}

TEST(TAudioStreamedVoice, ringStaysBelowItsTargetWithAnEndlessSource)
{
    StreamedVoice s(44100, 2);
    for (int pass = 0; pass < 40; pass++)
        s.mixer.fillStreams();
    TScopedLock lock(s.mixer.mutex);
    EXPECT_EQ(s.buffer->ring->available(), uint64_t(TAudioBuffer::ringTarget));
    EXPECT_FALSE(s.buffer->endOfStream);
}

TEST(TAudioMixerThreads, parametersWrittenWhileMixing)
{
    // The output thread mixes while the main thread writes parameters without the lock and the
    // streaming thread fills the ring. Whatever the interleaving, no block may hold more than the gains
    // written allow, the streamed voice may consume only what its source delivered, in whole frames,
    // and the values last written must be what the next block but one is mixed with, exactly.
    StreamedVoice s(44100, 1);
    s.voice->volume = 0.0f;  // its samples are checked through what it consumed, not in the output
    TAudioBus* bus = s.mixer.createBus();
    TAudioVoice* decoded = bus->createVoice();
    decoded->setBuffer(makeBuffer(s.mixer, std::vector<int16_t>(4096, 5000), 44100, 1));
    decoded->loop = true;
    decoded->play();

    constexpr int frames = 1024;
    std::atomic<int> blocks = 0;
    std::atomic<bool> settled = false;
    std::vector<int16_t> last(2 * frames);
    int16_t highest = 0;
    std::thread output([&] {
        std::vector<int16_t> block(2 * frames);
        // Mixes while the writes go on, then two blocks after the last write: the first ramps to the
        // last values, the second is mixed with them throughout.
        int after = 0;
        while (after < 2) {
            const bool writesOver = settled;
            s.mixer.mix(block.data(), frames * 4);
            for (int16_t sample : block)
                highest = std::max(highest, sample);
            blocks++;
            after += writesOver ? 1 : 0;
        }
        last = block;
    });
    int writes = 0;
    while (blocks < 300 || writes < 1000) {
        const float value = float(writes % 7) * 0.25f;  // 0 .. 1.5
        decoded->volume = value;
        decoded->pan = value - 0.75f;
        decoded->pitch = value;
        bus->volume = value;
        s.voice->pitch = value;
        s.mixer.volume = 1.0f - value * 0.1f;
        writes++;
    }
    decoded->volume = 0.5f;
    decoded->pan = 0.25f;
    decoded->pitch = 1.0f;
    bus->volume = 0.75f;
    s.voice->pitch = 1.0f;
    s.mixer.volume = 0.9f;
    settled = true;
    output.join();

    // No gain above 1.5 was ever written, nor a negative one: the source of 5,000 never left that range.
    EXPECT_LE(highest, expectedOutput(sampleValue(5000) * 1.5f * 1.5f * 1.5f));
    const float left = sampleValue(5000) * 0.5f * 0.75f * 0.75f * 0.9f;
    const float right = sampleValue(5000) * 0.5f * 0.75f * 0.9f;
    for (int i = 0; i < frames; i++) {
        ASSERT_NEAR(last[2 * i], expectedOutput(left), 1) << i;
        ASSERT_NEAR(last[2 * i + 1], expectedOutput(right), 1) << i;
    }
    // The streamed voice consumed its source in whole mono frames, however its pitch changed.
    TScopedLock lock(s.mixer.mutex);
    EXPECT_GT(s.stream.consumed.load(), 0);
    EXPECT_EQ(s.stream.consumed.load() % 2, 0);
    EXPECT_EQ(s.stream.consumed.load() + int64_t(s.buffer->ring->available()), 2 * s.stream.next.load());
}
