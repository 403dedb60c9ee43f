/*
 * Checks WAV reading and writing on files held in memory. makeWav turns a WavFields into the bytes
 * of a file, and loadWav passes such bytes through a memory stream to a mixer, so that the header
 * table can compare the buffer, the printed line and the bytes consumed with what a case expects.
 * Other tests drive TWavReader directly to see widening, truncation and the end of the data
 * without the mixer's frame doubling. The writer tests run begin, write and finish in that order,
 * then read the result back or let the output refuse the samples.
 */
#include "MixerSupport.h"

#include "audioengine/TAudioBuffer.h"
#include "audioengine/TWavReader.h"
#include "audioengine/TWavWriter.h"
#include "core/streams/TMemoryStream.h"
#include "core/text/TString.h"
#include "support/CapturedOutput.h"
#include "support/RefusingOutput.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

// A WAV file byte by byte, so that each test can change one field.
struct WavBytes
{
    std::string bytes;

    // Takes exactly four characters and no terminator, so a shorter id must carry its padding, as
    // "fmt " does.
    void tag(const char* text) { bytes.append(text, 4); }
    // The integer's memory is copied as it lies, which gives the little-endian order of WAV on a
    // little-endian host.
    void u16(uint16_t value) { bytes.append(reinterpret_cast<const char*>(&value), 2); }
    void u32(uint32_t value) { bytes.append(reinterpret_cast<const char*>(&value), 4); }
};

// The defaults describe a stereo file that loads. Sizes here are claims written into the header,
// not measurements: riffSize says 100 although the default file has 52 bytes, 44 of header and 8
// of samples.
struct WavFields
{
    uint32_t riffSize = 100;
    uint32_t formatSize = 16;
    uint16_t channels = 2;
    uint32_t rate = 22050;
    const char* chunkBeforeData = nullptr;
    uint32_t dataSize = 8;
    uint16_t format = 1;
    uint16_t bits = 16;
    uint32_t trailingBytes = 0;  // after the samples
};

std::string makeWav(const WavFields& f)
{
    WavBytes w;
    w.tag("RIFF");
    w.u32(f.riffSize);
    w.tag("WAVE");
    w.tag("fmt ");
    w.u32(f.formatSize);
    w.u16(f.format);
    w.u16(f.channels);
    w.u32(f.rate);
    // Byte rate and block size count two bytes a sample whatever bits says. The products can wrap:
    // 65,535 channels make a block of 131070 bytes, stored as 65534.
    w.u32(f.rate * f.channels * 2);
    w.u16(uint16_t(f.channels * 2));
    w.u16(f.bits);
    // The extra format bytes are there unless the size claims more than any file holds.
    if (f.formatSize > 16 && f.formatSize < 1024)
        w.bytes.append(f.formatSize - 16, '\0');
    if (f.chunkBeforeData) {
        w.tag(f.chunkBeforeData);
        w.u32(4);
        w.u32(0);
    }
    w.tag("data");
    w.u32(f.dataSize);
    // The same eight bytes follow whatever dataSize claims, so a claim of 1000000 runs past the
    // end of the file.
    for (int16_t sample : {100, -100, 200, -200})
        w.u16(uint16_t(sample));
    w.bytes.append(f.trailingBytes, '\0');
    return w.bytes;
}

TAudioBuffer* loadWav(TAudioMixer& mixer, const std::string& bytes, uint64_t* bytesRead = nullptr)
{
    TMemoryStream stream;
    stream.writeData(bytes.data(), bytes.size());
    TAudioBuffer* buffer = mixer.loadFromStream(stream, int(bytes.size()), "Wav");
    // The count is taken after the load, so it covers what the mixer consumed from the stream,
    // whether or not a buffer came back.
    if (bytesRead)
        *bytesRead = stream.bytesRead();
    return buffer;
}

struct WavCase
{
    const char* name;
    WavFields fields;
    const char* refusal;  // null: the file loads
};

} // namespace

// Every refusal is said in one line naming the sound, once no more than the header was read; what loads
// plays as written.
TEST(TWavReader, headerTable)
{
    const WavCase cases[] = {
        {"plain 16-byte format chunk", {}, nullptr},
        {"18-byte format chunk skips two bytes", {.formatSize = 18}, nullptr},
        {"mono", {.channels = 1}, nullptr},
        {"extensible format", {.format = 0xfffe}, nullptr},
        {"data size beyond the file keeps what is there", {.dataSize = 1000000}, nullptr},
        {"RIFF size 0", {.riffSize = 0}, "it is not a RIFF WAVE file"},
        {"LIST chunk before data", {.chunkBeforeData = "LIST"}, "its \"data\" chunk does not follow the format chunk"},
        {"no channels", {.channels = 0}, "it has 0 channels; 1 or 2 are played"},
        {"three channels", {.channels = 3}, "it has 3 channels; 1 or 2 are played"},
        {"65,535 channels", {.channels = 65535}, "it has 65535 channels; 1 or 2 are played"},
        {"rate 0", {.rate = 0}, "its rate of 0 Hz cannot be played"},
        {"rate 0xffffffff", {.rate = 0xffffffff}, "its rate of 4294967295 Hz cannot be played"},
        {"rate 1,000 Hz", {.rate = 1000}, "its rate of 1000 Hz is outside 8000 to 96000 Hz"},
        {"24-bit samples", {.bits = 24}, "it has 24 bits a sample; 8 or 16 are played"},
        {"float samples", {.format = 3, .bits = 32}, "its samples are not PCM (format 3)"},
        {"format chunk shorter than 16", {.formatSize = 12}, "its format chunk has 12 bytes, fewer than 16"},
        {"format chunk beyond the file", {.formatSize = 60000}, "its header is cut short"},
        {"format chunk past its bound", {.formatSize = 0x7fffffff}, "its format chunk holds 2147483647 bytes, more than 65536"},
        {"a megabyte of tags after the data", {.trailingBytes = 1 << 20}, nullptr},
        {"a file going on 2 MB past its data chunk", {.trailingBytes = 2 << 20},
         "its file goes on for 2097152 bytes past its data chunk, more than 1048576"},
    };
    for (const WavCase& c : cases) {
        SCOPED_TRACE(c.name);
        TAudioMixer mixer(nullptr);
        TAudioBuffer* buffer = nullptr;
        uint64_t bytesRead = 0;
        const std::string printed = printedBy([&] { buffer = loadWav(mixer, makeWav(c.fields), &bytesRead); });
        EXPECT_EQ(buffer != nullptr, c.refusal == nullptr);
        if (c.refusal) {
            // 44 bytes are the plain header up to the first sample; the rest allows for a long
            // format chunk. The case with 2 MB of trailing bytes must stay under this bound too,
            // so its length has to be judged without reading through it.
            EXPECT_LE(bytesRead, 44 + TWavReader::maxFormatBytes);
        }
        // A file that loads must print nothing at all, so a stray warning fails the case as well.
        EXPECT_EQ(printed, c.refusal ? std::string("Sound a sound stream was not loaded: ") + c.refusal + "\n" : "");
        // Mono is left out because its frame count and sample positions differ. The case claiming
        // 1000000 data bytes does come here and must give the same four frames as the plain one.
        if (buffer && c.fields.channels == 2) {
            // 22,050 Hz stereo: two frames, each doubled.
            ASSERT_EQ(buffer->frames, 4);
            // Samples are interleaved, so the buffer starts 100, -100, 100, -100, 200: index 3 is
            // the second channel of the repeated first frame, index 4 the start of the second
            // source frame.
            EXPECT_EQ(buffer->pcm[0], 100);
            EXPECT_EQ(buffer->pcm[3], -100);
            EXPECT_EQ(buffer->pcm[4], 200);
        }
    }
}

// 8-bit WAV samples are unsigned around 128: they play as the same wave at 16 bits, not as noise.
TEST(TWavReader, eightBitSamplesAreWidened)
{
    WavBytes w;
    w.tag("RIFF");
    w.u32(44);
    w.tag("WAVE");
    w.tag("fmt ");
    w.u32(16);
    w.u16(1);
    w.u16(1);
    w.u32(22050);
    w.u32(22050);
    w.u16(1);
    w.u16(8);
    w.tag("data");
    w.u32(4);
    // Each byte becomes (value - 128) * 256: 128 is silence, 255 gives 32512, 0 gives -32768 and
    // 192 gives 16384. The values cover the middle and both ends of the range.
    for (uint8_t sample : {128, 255, 0, 192})
        w.bytes.push_back(char(sample));
    TMemoryStream stream;
    stream.writeData(w.bytes.data(), w.bytes.size());
    TWavReader reader;
    ASSERT_TRUE(reader.open(&stream));
    EXPECT_EQ(reader.bits, 8);
    TMemoryStream pcm;
    reader.readAll(pcm);
    // Four one-byte samples come out as four two-byte ones. The assertion also guards the copy
    // below, which takes eight bytes.
    ASSERT_EQ(pcm.size(), 8u);
    int16_t samples[4] = {};
    std::memcpy(samples, pcm.data(), sizeof(samples));
    EXPECT_EQ(samples[0], 0);
    EXPECT_EQ(samples[1], 127 * 256);
    EXPECT_EQ(samples[2], -128 * 256);
    EXPECT_EQ(samples[3], 64 * 256);

    // Through the mixer: 22,050 Hz mono becomes 44,100 Hz with each frame doubled.
    TAudioMixer mixer(nullptr);
    TAudioBuffer* buffer = loadWav(mixer, w.bytes);
    ASSERT_NE(buffer, nullptr);
    ASSERT_EQ(buffer->frames, 8);
    // Doubling puts source sample n at indices 2n and 2n + 1, so index 2 holds the sample made
    // from 255 and index 4 the one made from 0.
    EXPECT_EQ(buffer->pcm[2], 127 * 256);
    EXPECT_EQ(buffer->pcm[4], -128 * 256);
}

TEST(TWavReader, truncatedHeadersAreRefused)
{
    const std::string whole = makeWav({});
    // The header is 12 bytes of RIFF, 24 of format chunk and 8 of data chunk head. Each shorter
    // length, from an empty stream to 43 bytes, must be refused by open.
    for (size_t length = 0; length < 44; length++) {
        TMemoryStream stream;
        stream.writeData(whole.data(), length);
        TWavReader reader;
        EXPECT_FALSE(reader.open(&stream)) << length;
    }
}

TEST(TWavReader, readStopsAtTheData)
{
    const std::string bytes = makeWav({});
    TMemoryStream stream;
    stream.writeData(bytes.data(), bytes.size());
    TWavReader reader(&stream);
    ASSERT_EQ(reader.bytesLeft, 8);
    int16_t samples[8] = {};
    // Sizes are in bytes. Six bytes take three samples, the next request gets the two that are
    // left although it asks for 100, and after that a read returns 0.
    EXPECT_EQ(reader.read(samples, 6), 6);
    EXPECT_EQ(reader.read(samples, 100), 2);
    EXPECT_EQ(reader.read(samples, 100), 0);
    // The second read wrote its one sample to the start of the array, so the fourth sample of the
    // file now stands there.
    EXPECT_EQ(samples[0], -200);
}

TEST(TWavWriter, finishWritesTheHeaderAndTheData)
{
    TMemoryStream out;
    TWavWriter writer;
    writer.begin(&out, 2, 44100, 16);
    EXPECT_FALSE(writer.finish());  // nothing collected yet
    // A finish that returned false is followed by a new begin on the same stream. The size of 48
    // checked below shows that the failed attempt left no bytes in front of the header.
    writer.begin(&out, 2, 44100, 16);
    const int16_t frame[2] = {1234, -1234};
    writer.write(frame, 4);
    EXPECT_TRUE(writer.finish());
    ASSERT_EQ(out.size(), 48u);
    uint32_t riffSize = 0;
    uint32_t dataSize = 0;
    std::memcpy(&riffSize, out.data() + 4, 4);
    std::memcpy(&dataSize, out.data() + 40, 4);
    // The RIFF size leaves out its own tag and size field: 48 - 8 = 40. The data size at offset 40
    // counts the samples alone, one stereo frame of 4 bytes.
    EXPECT_EQ(riffSize, 40u);
    EXPECT_EQ(dataSize, 4u);
    EXPECT_FALSE(writer.finish());

    // The file reads back.
    out.setReadPosition(0);
    TWavReader reader;
    ASSERT_TRUE(reader.open(&out));
    EXPECT_EQ(reader.channels, 2);
    EXPECT_EQ(reader.rate, 44100);
    EXPECT_EQ(reader.bits, 16);
    int16_t back[2] = {};
    EXPECT_EQ(reader.read(back, 4), 4);
    EXPECT_EQ(back[1], -1234);
}

TEST(TWavWriter, refusedWriteIsReported)
{
    RefusingOutput refusing(44);  // the header fits, the samples do not
    TWavWriter writer(&refusing, 1, 44100, 16);
    const int16_t sample = 5;
    // The result of write is not looked at; finish is where the caller must learn that the output
    // took fewer than the 46 bytes.
    writer.write(&sample, 2);
    EXPECT_FALSE(writer.finish());
}
