// The budget of a sound read whole: a small file whose header gives a tiny rate, or that decodes to a long
// silence, loads nothing with one line instead of hundreds of megabytes; the files within it still load.
#include "MixerSupport.h"
#include "VorbisFixture.h"
#include "support/CapturedOutput.h"

#include "audioengine/TAudioBuffer.h"
#include "audioengine/TVorbisDecoder.h"
#include "audioengine/TWavWriter.h"
#include "core/streams/TMemoryStream.h"
#include "core/text/TString.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>

namespace {

// A 16-bit WAV file of frames frames of silence, as our writer makes it.
std::string wavFile(int channels, int rate, int frames)
{
    TMemoryStream file;
    {
        TWavWriter writer(&file, channels, rate, 16);
        const std::vector<int16_t> silence(size_t(frames) * size_t(channels));
        writer.write(silence.data(), int(silence.size() * 2));
    }
    return std::string(reinterpret_cast<const char*>(file.data()), file.size());
}

void putU32(std::string& bytes, size_t at, uint32_t value)
{
    std::memcpy(bytes.data() + at, &value, 4);
}

// An Ogg Vorbis file of silence whose identification header then says rate (the page resealed).
std::string oggSaying(int rate, int seconds)
{
    std::string file = encodeVorbis(std::vector<float>(size_t(8000) * size_t(seconds)), 1, 8000);
    const OggPageSpan first = oggPages(file)[0];
    // The packet: type byte, "vorbis", version (4 bytes), channels (1 byte), then the rate.
    putU32(file, first.offset + first.headerBytes + 12, uint32_t(rate));
    resealOggPage(file, first);
    return file;
}

struct BudgetCase
{
    const char* name;
    std::function<std::string()> file;
    const char* extension;
    int frames;           // of the buffer at 44,100 Hz; -1 when refused
    const char* printed;  // the refusal's line
};

TEST(SoundBudget, filesPastTheRateOrLengthLoadNothingWithOneLine)
{
    const BudgetCase cases[] = {
        // 4,844 bytes at 1 Hz once made 105,840,000 frames.
        {"wav at 1 Hz", [] { return wavFile(1, 1, 2400); }, "wav", -1,
         "Sound test was not loaded: its rate of 1 Hz is outside 8000 to 96000 Hz\n"},
        {"wav above 96,000 Hz", [] { return wavFile(2, 96001, 100); }, "wav", -1,
         "Sound test was not loaded: its rate of 96001 Hz is outside 8000 to 96000 Hz\n"},
        {"wav at the lowest rate", [] { return wavFile(1, 8000, 800); }, "wav", 4410, ""},
        {"wav of exactly 60 s", [] { return wavFile(1, 8000, 480000); }, "wav", 2646000, ""},
        {"wav a frame past 60 s", [] { return wavFile(2, 8000, 480001); }, "wav", -1,
         "Sound test was not loaded: it is longer than 60 seconds\n"},
        // A header that says hours: what the file holds is what counts.
        {"wav claiming hours", [] {
             std::string f = wavFile(1, 8000, 800);
             putU32(f, 40, 0xfffffff0u);
             return f;
         }, "wav", 4410, ""},
        {"ogg at 2 Hz", [] { return oggSaying(2, 1); }, "ogg", -1,
         "Sound test was not loaded: its rate of 2 Hz is outside 8000 to 96000 Hz\n"},
        {"ogg of a minute of silence", [] { return oggSaying(8000, 60); }, "ogg", 2646000, ""},
        {"ogg of 61 s of silence", [] { return oggSaying(8000, 61); }, "ogg", -1,
         "Sound test was not loaded: it is longer than 60 seconds\n"},
    };
    TAudioMixer mixer(nullptr);
    for (const BudgetCase& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string bytes = c.file();
        TMemoryStream stream;
        stream.writeData(bytes.data(), bytes.size());
        TAudioBuffer* buffer = nullptr;
        const std::string printed =
            printedBy([&] { buffer = mixer.loadFromStream(stream, int(bytes.size()), c.extension, "test"); });
        EXPECT_EQ(printed, c.printed);
        if (c.frames < 0) {
            EXPECT_EQ(buffer, nullptr);
            continue;
        }
        ASSERT_NE(buffer, nullptr);
        EXPECT_EQ(buffer->frames, c.frames);
        buffer->release();
    }
}

// The decoder itself stops at the budget given: a long file costs no more than that.
TEST(SoundBudget, decodeAllStopsAtTheCap)
{
    const std::string file = oggSaying(8000, 3);
    for (const uint64_t cap : {uint64_t(0), uint64_t(2), uint64_t(10000), uint64_t(16384), uint64_t(30002)}) {
        SCOPED_TRACE(cap);
        TMemoryStream source;
        source.writeData(file.data(), file.size());
        TVorbisDecoder decoder;
        ASSERT_TRUE(decoder.open(&source, int(file.size())));
        TMemoryStream out;
        EXPECT_TRUE(decoder.decodeAll(out, cap));
        EXPECT_EQ(out.size(), cap);
    }
}

} // namespace
