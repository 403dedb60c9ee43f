/*
 * Checks the Ogg Vorbis decoder against libvorbisfile and against damaged, oversized and truncated
 * files. Files are encoded in memory, altered where a test needs it, and then decoded through
 * three routes: the decoder alone, a mixer that loads a whole sound, and the file stream decoder
 * that reads piece by piece. Messages are part of the contract, so loads run inside printedBy,
 * which hands back the text they print. Tests that alter header bytes reseal the page so that the
 * change reaches the header parser, while the test of damaged data leaves the checksum wrong on
 * purpose.
 */
#include "MixerSupport.h"
#include "VorbisFixture.h"
#include "support/CapturedOutput.h"
#include "support/TempFolder.h"

#include "audioengine/TAudioBuffer.h"
#include "audioengine/TAudioFileStreamDecoder.h"
#include "audioengine/TVorbisDecoder.h"
#include "core/streams/ScrambleKey.h"
#include "core/streams/TMemoryStream.h"
#include "tools/VorbisEncoder.h"

#include <gtest/gtest.h>
#include <ogg/ogg.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <functional>
#include <sstream>

namespace {

// Loads the bytes as a whole sound and gives null if they are refused. The stream is gone on
// return, so a buffer that is returned has to hold its own decoded samples. The printed text is
// captured even when the caller does not ask for it, which keeps expected messages out of the test
// log.
TAudioBuffer* loadOgg(TAudioMixer& mixer, const std::string& bytes, std::string* printed = nullptr)
{
    TMemoryStream stream;
    stream.writeData(bytes.data(), bytes.size());
    TAudioBuffer* buffer = nullptr;
    const std::string text = printedBy([&] { buffer = mixer.loadFromStream(stream, int(bytes.size()), "OGG"); });
    if (printed)
        *printed = text;
    return buffer;
}

// What our decoder gives for the whole file, through decodeAll.
std::vector<int16_t> decodeAllOf(const std::string& bytes)
{
    TMemoryStream source;
    source.writeData(bytes.data(), bytes.size());
    TVorbisDecoder decoder;
    // A file that cannot be opened gives an empty vector; callers assert that theirs is not empty,
    // since two empty results would compare equal.
    if (!decoder.open(&source, int(bytes.size())))
        return {};
    TMemoryStream out;
    decoder.decodeAll(out);
    const int16_t* first = reinterpret_cast<const int16_t*>(out.data());
    // The stream's size is in bytes, two to a sample; stereo samples stay interleaved.
    return std::vector<int16_t>(first, first + out.size() / 2);
}

void writeFile(const std::string& path, const std::string& bytes)
{
    // The temporary stream closes at the end of the statement, so the file is complete before a
    // test opens it. Binary mode keeps bytes that look like line ends unchanged.
    std::ofstream(path, std::ios::binary).write(bytes.data(), std::streamsize(bytes.size()));
}

std::string scrambled(std::string bytes)
{
    // One routine serves both directions here: applied to plain bytes, it gives what the reader
    // turns back. The 0 is the position in the file of the first byte. The parameter is a copy, so
    // the caller's bytes stay plain.
    unscrambleBuffer(bytes.data(), 0, bytes.size(), ScrambleKey());
    return bytes;
}

} // namespace

TEST(TVorbisDecoder, decodesLikeVorbisfile)
{
    for (int channels : {1, 2}) {
        SCOPED_TRACE(channels);
        const std::string file = encodeVorbis(sineSamples(44100, channels, 44100, 441.0, 0.8f), channels, 44100);
        // libvorbisfile decodes the same bytes and serves as the reference for length and content.
        const std::vector<int16_t> oracle = decodeWithVorbisfile(file);
        ASSERT_FALSE(oracle.empty());

        TMemoryStream source;
        source.writeData(file.data(), file.size());
        TVorbisDecoder decoder;
        ASSERT_TRUE(decoder.open(&source, int(file.size())));
        EXPECT_EQ(decoder.getChannels(), channels);
        EXPECT_EQ(decoder.getRate(), 44100);
        const std::vector<int16_t> ours = decodeAllOf(file);
        ASSERT_EQ(ours.size(), oracle.size());
        int worst = 0;
        // The two may round differently by one step, and the reference can reach -32768 where this
        // decoder stops at -32767.
        for (size_t i = 0; i < ours.size(); i++)
            worst = std::max(worst, std::abs(int(ours[i]) - std::max(int(oracle[i]), -32767)));
        EXPECT_LE(worst, 1);

        TAudioMixer mixer(nullptr);
        TAudioBuffer* buffer = loadOgg(mixer, file);
        ASSERT_NE(buffer, nullptr);
        EXPECT_EQ(buffer->stereo, channels == 2);
        EXPECT_EQ(size_t(buffer->frames) * size_t(channels), oracle.size());
        // At 44100 Hz no rate conversion takes place, so the mixer's buffer must equal the direct
        // decode sample for sample.
        EXPECT_TRUE(std::equal(ours.begin(), ours.end(), buffer->pcm));
    }
}

TEST(TVorbisDecoder, lowerRateIsConvertedForTheMixer)
{
    const std::string file = encodeVorbis(sineSamples(11025, 1, 22050, 300.0, 0.5f), 1, 22050);
    TAudioMixer mixer(nullptr);
    TAudioBuffer* buffer = loadOgg(mixer, file);
    ASSERT_NE(buffer, nullptr);
    // The sound is mono, so the reference's sample count is its frame count; going from 22050 to
    // 44100 Hz doubles it.
    EXPECT_EQ(size_t(buffer->frames), decodeWithVorbisfile(file).size() * 2);
}

struct HeaderCase
{
    const char* name;
    // Gets the good file and returns the bytes to load; some cases ignore the argument and build
    // their own.
    std::function<std::string(const std::string& file)> damage;
    // The whole text expected, line ends included. An empty string means the file is refused
    // without a word.
    const char* message;
};

TEST(TVorbisDecoder, damagedHeadersAreRefusedWithTheirMessage)
{
    const std::string good = encodeVorbis(sineSamples(4410, 1, 44100, 441.0, 0.5f), 1, 44100);
    // The identification header has the first page to itself, so pages[1] is where the comment
    // header starts.
    const std::vector<OggPageSpan> pages = oggPages(good);
    ASSERT_GE(pages.size(), 3u);
    const HeaderCase cases[] = {
        {"not Ogg at all", [](const std::string&) { return std::string(5000, 'x'); }, ""},
        {"empty", [](const std::string&) { return std::string(); }, ""},
        {"truncated inside the headers",
         [&](const std::string& f) { return f.substr(0, pages[1].offset + 100); },
         "End of file before finding all Vorbis headers!\n\n"},
        {"first packet not Vorbis",
         [&](std::string f) {
             // Byte 0 of a header packet is its type and bytes 1 to 6 spell "vorbis"; this
             // overwrites the v.
             f[pages[0].offset + pages[0].headerBytes + 1] = 'x';
             // Ogg pages carry a checksum. With the old one the page would be dropped as damaged
             // before its packet was looked at, and another message would result.
             resealOggPage(f, pages[0]);
             return f;
         },
         "This Ogg bitstream does not contain Vorbis audio data.\n"},
        {"damaged second header",
         [&](std::string f) {
             f[pages[1].offset + pages[1].headerBytes + 1] = 'x';
             resealOggPage(f, pages[1]);
             return f;
         },
         "Corrupt secondary header.\n\n"},
        {"three channels",
         [](const std::string&) { return encodeVorbis(sineSamples(4410, 3, 44100, 441.0, 0.5f), 3, 44100); },
         "TVorbisDecoder: only mono and stereo streams can be played.\n"},
    };
    for (const HeaderCase& c : cases) {
        SCOPED_TRACE(c.name);
        TAudioMixer mixer(nullptr);
        std::string printed;
        EXPECT_EQ(loadOgg(mixer, c.damage(good), &printed), nullptr);
        EXPECT_EQ(printed, c.message);
        // A refused file must leave no half-made buffer behind in the mixer.
        EXPECT_EQ(mixer.buffers.count(), 0);
    }
}

// A tenth of a second of a mono tone whose comment and setup headers are made larger.
std::string withLargerHeaders(uint64_t commentBytes, uint64_t setupPadding)
{
    // The same tone is used as in the plain files of these tests, so a larger file that loads can
    // be compared with a plain one by its number of frames.
    std::ostringstream out;
    writeOggVorbisWithHeaders(out, sineSamples(4410, 1, 44100, 441.0, 0.5f), 1, 44100, commentBytes, setupPadding);
    return out.str();
}

// The bits of a setup header: three small books of each layout (lengths one by one, sparse, ordered by
// length; value lookups of both kinds), then huge books, ordered by length, each declaring 2^23 - 1
// entries in a few bits; nothing after the books.
std::string setupWithHugeBooks(int huge)
{
    oggpack_buffer b;
    oggpack_writeinit(&b);
    // Packet type 5 marks the setup header; the seven bytes go in without the literal's ending
    // zero.
    for (char c : std::string("\x05vorbis"))
        oggpack_write(&b, (unsigned char)c, 8);
    // The number of books is stored less one in 8 bits, so huge may be at most 253. With 64 the
    // field holds 66.
    oggpack_write(&b, unsigned(3 + huge - 1), 8);
    // Each book opens with a 24-bit sync pattern, then its dimensions in 16 bits and its entries
    // in 24. A reader that loses its place by even one bit in the book before finds a wrong
    // pattern here.
    const auto header = [&](unsigned dim, unsigned entries) {
        oggpack_write(&b, 0x564342, 24);
        oggpack_write(&b, dim, 16);
        oggpack_write(&b, entries, 24);
    };
    // Writes a value lookup: type, minimum and step as 32-bit floats, bits a value less one, the
    // sequence flag, then the values. The caller passes their number, which must be what a reader
    // derives from the type, dimensions and entries, or the next book starts at the wrong bit.
    const auto lookup = [&](unsigned type, int values) {
        oggpack_write(&b, type, 4);
        oggpack_write(&b, 0, 32);
        oggpack_write(&b, 0, 32);
        oggpack_write(&b, 3, 4);  // 4 bits a value
        oggpack_write(&b, 0, 1);
        for (int i = 0; i < values; i++)
            oggpack_write(&b, unsigned(i & 15), 4);
    };
    header(2, 9);
    // Two flags in one write: not ordered, not sparse. Lengths follow in 5 bits each, stored less
    // one, so the 3 below means 4.
    oggpack_write(&b, 0, 2);  // lengths one by one, every entry used
    for (int i = 0; i < 9; i++)
        oggpack_write(&b, 3, 5);
    lookup(1, 3);  // 3^2 = 9 entries
    header(1, 10);
    oggpack_write(&b, 0, 1);
    oggpack_write(&b, 1, 1);  // sparse
    for (int i = 0; i < 10; i++) {
        // In a sparse book each entry has a used bit first, and only used ones a length: here the
        // 5 odd entries of 10.
        oggpack_write(&b, unsigned(i & 1), 1);
        if (i & 1)
            oggpack_write(&b, 3, 5);
    }
    // Lookup type 2 stores dimensions * entries values, 1 * 10.
    lookup(2, 10);
    header(1, 16);
    oggpack_write(&b, 1, 1);
    oggpack_write(&b, 3, 5);   // length 4 ...
    // The count of entries sharing a length is written in as many bits as the number of remaining
    // entries needs: 16 takes 5 bits, and 2^23 - 1 takes 23.
    oggpack_write(&b, 16, 5);  // ... for all 16
    oggpack_write(&b, 0, 4);
    for (int i = 0; i < huge; i++) {
        const unsigned entries = (1u << 23) - 1;
        // A huge book costs 97 bits, about 12 bytes. 64 of them fit in under 800 bytes and declare
        // some 537 million entries, so the size of the packet alone gives no hint of the cost.
        header(1, entries);
        oggpack_write(&b, 1, 1);
        oggpack_write(&b, 22, 5);  // length 23 for all
        oggpack_write(&b, entries, 23);
        oggpack_write(&b, 0, 4);
    }
    // The string copies the bytes before the pack buffer that owns them is cleared.
    std::string setup(reinterpret_cast<const char*>(oggpack_get_buffer(&b)), size_t(oggpack_bytes(&b)));
    oggpack_writeclear(&b);
    return setup;
}

// The plain file's identification and comment headers followed by the setup header given, on pages.
std::string withSetup(const std::string& plain, const std::string& setup)
{
    ogg_sync_state sync;
    ogg_sync_init(&sync);
    char* buffer = ogg_sync_buffer(&sync, long(plain.size()));
    std::memcpy(buffer, plain.data(), plain.size());
    ogg_sync_wrote(&sync, long(plain.size()));
    ogg_page page;
    ogg_packet packet;
    // Without one whole page there is nothing to copy headers from, and the result is empty.
    if (ogg_sync_pageout(&sync, &page) != 1)
        return std::string();
    ogg_stream_state in;
    // The reading stream must have the file's own serial number, as pages with another are
    // refused. The output stream is independent and takes 1.
    ogg_stream_init(&in, ogg_page_serialno(&page));
    ogg_stream_state out;
    ogg_stream_init(&out, 1);
    int packets = 0;
    // The first page was already fetched above, so the loop uses it before asking for another. It
    // ends after two packets, identification and comment, or when the pages run out.
    for (bool more = true; packets < 2 && more; more = ogg_sync_pageout(&sync, &page) == 1) {
        ogg_stream_pagein(&in, &page);
        while (packets < 2 && ogg_stream_packetout(&in, &packet) == 1) {
            ogg_stream_packetin(&out, &packet);
            packets++;
        }
    }
    // The packet struct is reused for the setup header. ogg_stream_packetin copies the bytes and
    // does not write to them, which is why the const cast does no harm.
    packet.packet = reinterpret_cast<unsigned char*>(const_cast<char*>(setup.data()));
    packet.bytes = long(setup.size());
    // Only the identification packet begins the stream; this one is the third, so its number is 2.
    packet.b_o_s = 0;
    packet.packetno = 2;
    ogg_stream_packetin(&out, &packet);
    std::string file;
    // Flushing forces out pages that are not yet full, so the short setup packet gets written. The
    // page points into the stream's own memory, so it is copied before the next call.
    while (ogg_stream_flush(&out, &page) != 0) {
        file.append(reinterpret_cast<const char*>(page.header), size_t(page.header_len));
        file.append(reinterpret_cast<const char*>(page.body), size_t(page.body_len));
    }
    ogg_stream_clear(&out);
    ogg_stream_clear(&in);
    ogg_sync_clear(&sync);
    return file;
}

struct BoundCase
{
    const char* name;
    // Called only when its case runs, so the files of several megabytes are not all held at once.
    std::function<std::string()> file;
    int64_t claimedSize;  // the size the loader is given; -1 for the file's own
    const char* refusal;  // the start of the line's reason; null: the file loads
    uint64_t mostRead;    // the bytes a refusal may have read
};

// A file is judged from its first bytes: a header packet past its bound, headers that do not end early in
// the file, or a file larger than a sound read whole can need, are refused with one line once at most
// about their bound was read. Headers within the bounds load as any other file.
TEST(TVorbisDecoder, headersAreReadWithinTheirBounds)
{
    const std::string plain = encodeVorbis(sineSamples(4410, 1, 44100, 441.0, 0.5f), 1, 44100);
    const std::vector<OggPageSpan> pages = oggPages(plain);
    ASSERT_GE(pages.size(), 2u);
    // A header may be refused one page and one piece after its bound was passed.
    constexpr uint64_t slack = 2 * 65536 + 4096;
    const BoundCase cases[] = {
        {"a comment of 60,000 bytes loads", [] { return withLargerHeaders(60000, 0); }, -1, nullptr, 0},
        {"a setup header padded to 900,000 bytes loads", [] { return withLargerHeaders(0, 900000); }, -1, nullptr, 0},
        {"a comment of 8 MB", [] { return withLargerHeaders(8 << 20, 0); }, -1,
         "its comment header holds more than 65536 bytes (", TVorbisDecoder::maxCommentBytes + slack},
        {"a setup header of 2 MB", [] { return withLargerHeaders(0, 2 << 20); }, -1,
         "its setup header holds more than 1048576 bytes (", TVorbisDecoder::maxSetupBytes + slack},
        {"2 MB of other bytes after the first page",
         [&] { return plain.substr(0, pages[1].offset) + std::string(2 << 20, 'x') + plain.substr(pages[1].offset); },
         -1, "its Vorbis headers do not end within its first 1179648 bytes", TVorbisDecoder::maxHeaderBytes + 4096},
        // Unpacked, its books would take 515 MB and seconds; the small books before them are read past.
        {"a setup header whose codebooks declare millions of entries",
         [&] { return withSetup(plain, setupWithHugeBooks(64)); }, -1,
         "its setup header's codebooks hold more than 262144 entries", 1 << 20},
        {"a file larger than a minute can need", [&] { return plain; }, TAudioMixer::maxOggFileBytes + 1,
         "its file holds 16179649 bytes, more than a sound of 60 seconds can need (16179648)", 0},
    };
    // The plain file sets the length: extra header bytes must not change the number of decoded
    // frames.
    TAudioMixer reference(nullptr);
    TAudioBuffer* plainBuffer = loadOgg(reference, plain);
    ASSERT_NE(plainBuffer, nullptr);
    for (const BoundCase& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string bytes = c.file();
        TMemoryStream stream;
        stream.writeData(bytes.data(), bytes.size());
        TAudioMixer mixer(nullptr);
        TAudioBuffer* buffer = nullptr;
        // The claimed size may differ from what the stream holds. The case of a file too large for
        // a minute thus needs only the small plain file, and its limit of 0 bytes read shows that
        // the size alone decides.
        const int size = c.claimedSize >= 0 ? int(c.claimedSize) : int(bytes.size());
        const std::string printed = printedBy([&] { buffer = mixer.loadFromStream(stream, size, "ogg"); });
        if (!c.refusal) {
            ASSERT_NE(buffer, nullptr) << printed;
            EXPECT_EQ(buffer->frames, plainBuffer->frames);
            EXPECT_EQ(printed, "");
            continue;
        }
        EXPECT_EQ(buffer, nullptr);
        // rfind with position 0 can match only at the start, so this tests a prefix; the rest of
        // the line is printed on failure.
        EXPECT_EQ(printed.rfind(std::string("Sound a sound stream was not loaded: ") + c.refusal, 0), 0u) << printed;
        EXPECT_EQ(std::count(printed.begin(), printed.end(), '\n'), 1) << printed;
        EXPECT_LE(stream.bytesRead(), c.mostRead);
    }
}

// The encoder's setup headers of every rate, channel count and quality pass the codebook bound, read
// book by book to their end.
TEST(TVorbisDecoder, encodersSetupHeadersOfEveryFormatLoad)
{
    for (int rate : {8000, 22050, 44100, 96000}) {
        for (int channels : {1, 2}) {
            for (float quality : {-0.1f, 0.4f, 1.0f}) {
                SCOPED_TRACE(testing::Message() << rate << " Hz, " << channels << " channels, quality " << quality);
                // A tenth of a second is enough, as the test is about the headers. Four rates, two
                // channel counts and three qualities make 24 files.
                const std::string file =
                    encodeOggVorbis(sineSamples(rate / 10, channels, rate, 441.0, 0.5f), channels, rate, quality, 1);
                TAudioMixer mixer(nullptr);
                std::string printed;
                EXPECT_NE(loadOgg(mixer, file, &printed), nullptr);
                EXPECT_EQ(printed, "");
            }
        }
    }
}

TEST(TVorbisDecoder, damagedDataPageKeepsWhatCameBefore)
{
    // Noise fills pages quickly, so the file has several after the headers.
    std::vector<float> samples = sineSamples(3 * 44100, 1, 44100, 441.0, 0.5f);
    // A fixed seed gives the same noise, and so the same file and page layout, on each run.
    uint32_t seed = 1;
    for (float& value : samples) {
        seed = seed * 1664525u + 1013904223u;
        // The upper 24 bits scale to 0 .. 1 and then to -0.2 .. 0.2. On top of the tone's 0.5 the
        // sum stays within 0.7, below full scale.
        value += float(seed >> 8) / float(1 << 24) * 0.4f - 0.2f;
    }
    const std::string good = encodeVorbis(samples, 1, 44100);
    const std::vector<int16_t> clean = decodeAllOf(good);
    const std::vector<OggPageSpan> pages = oggPages(good);
    ASSERT_GE(pages.size(), 5u);
    std::string damaged = good;
    const OggPageSpan& late = pages[pages.size() - 2];
    // A flip in the middle of the last page but one, left with its old checksum, so the page is
    // found corrupt. An exclusive or with a value other than 0 is sure to change the byte.
    damaged[late.offset + late.headerBytes + late.bodyBytes / 2] ^= 0x5a;

    TAudioMixer mixer(nullptr);
    std::string printed;
    TAudioBuffer* buffer = loadOgg(mixer, damaged, &printed);
    ASSERT_NE(buffer, nullptr);
    EXPECT_NE(printed.find("TVorbisDecoder: Corrupt data stream.\n"), std::string::npos);
    // The damage lies near the end of three seconds, so at least the first second must be there
    // and equal the undamaged decode; frames and samples are the same in mono.
    ASSERT_GE(buffer->frames, 44100);
    EXPECT_TRUE(std::equal(clean.begin(), clean.begin() + 44100, buffer->pcm));
}

TEST(TVorbisDecoder, streamShorterThanItsSizeEndsCleanly)
{
    const std::string good = encodeVorbis(sineSamples(44100, 2, 44100, 441.0, 0.5f), 2, 44100);
    // The cuts fall among the headers, in the middle of the sound, and one byte before the end.
    // The decoder is still told the full size and must cope when the stream runs dry.
    for (size_t cut : {size_t(60), good.size() / 2, good.size() - 1}) {
        SCOPED_TRACE(cut);
        TMemoryStream source;
        source.writeData(good.data(), cut);
        TVorbisDecoder decoder;
        printedBy([&] {
            if (decoder.open(&source, int(good.size()))) {
                TMemoryStream out;
                decoder.decodeAll(out);
                // One second of stereo at 4 bytes a frame is the most the file can give; a
                // truncated one may give less but never more.
                EXPECT_LE(out.size(), size_t(44100 * 4));
            }
        });
    }
    // A decoder that was never opened answers with 0 bytes and 0 channels.
    TVorbisDecoder closed;
    int16_t sample = 0;
    EXPECT_EQ(closed.read(&sample, 2), 0);
    EXPECT_EQ(closed.getChannels(), 0);
}

class FileStreamTest : public testing::Test
{
protected:
    void SetUp() override
    {
        // About 0.1 s of mono sound.
        file = encodeVorbis(sineSamples(4410, 1, 44100, 441.0, 0.5f), 1, 44100);
        // The whole-file decode is what the streamed reads are compared with. If it came out
        // empty, the assertion ends the test before its body runs.
        pcm = decodeAllOf(file);
        ASSERT_FALSE(pcm.empty());
        path = folder / "loop.ogg";
        writeFile(path, file);
    }

    // Asks for the given number of bytes in one call and stores the number delivered in got. The
    // vector keeps the full length asked for, with zeros after the delivered part, so got must be
    // checked as well.
    std::vector<int16_t> read(TAudioFileStreamDecoder<TVorbisDecoder>& stream, int bytes, int* got)
    {
        std::vector<int16_t> out(size_t(bytes) / 2);
        *got = stream.read(out.data(), bytes);
        return out;
    }

    TempFolder folder;
    std::string file;
    std::vector<int16_t> pcm;
    std::string path;
};

TEST_F(FileStreamTest, loopingReadContinuesFromTheStart)
{
    const int total = int(pcm.size() * 2);
    // One and a half times the sound, made even so that the request holds whole 16-bit samples.
    // The read must wrap once and go on into the first half again.
    const int asked = (total + total / 2) & ~1;
    TAudioFileStreamDecoder<TVorbisDecoder> stream(path.c_str(), true);
    int got = 0;
    const std::vector<int16_t> out = read(stream, asked, &got);
    ASSERT_EQ(got, asked);
    EXPECT_TRUE(std::equal(pcm.begin(), pcm.end(), out.begin()));
    EXPECT_TRUE(std::equal(out.begin() + long(pcm.size()), out.end(), pcm.begin()));
}

TEST_F(FileStreamTest, nonLoopingReadEndsShortThenEmpty)
{
    const int total = int(pcm.size() * 2);
    TAudioFileStreamDecoder<TVorbisDecoder> stream;
    ASSERT_TRUE(stream.open(path.c_str(), false));
    int got = 0;
    // 100 bytes more than there are: the count falls to what was left, and the next read gives 0
    // rather than starting over.
    read(stream, total + 100, &got);
    EXPECT_EQ(got, total);
    read(stream, 100, &got);
    EXPECT_EQ(got, 0);
}

TEST_F(FileStreamTest, fileShorterThanHalfARequestStartsAgainOnce)
{
    // Shorter than half of one of the streamed buffer's 8,192-byte reads.
    const std::string shortFile = encodeVorbis(sineSamples(1000, 1, 44100, 441.0, 0.5f), 1, 44100);
    const std::vector<int16_t> shortPcm = decodeAllOf(shortFile);
    ASSERT_FALSE(shortPcm.empty());
    ASSERT_LT(shortPcm.size() * 2, 4096u);
    const std::string shortPath = folder / "short.ogg";
    writeFile(shortPath, shortFile);
    const int total = int(shortPcm.size() * 2);
    TAudioFileStreamDecoder<TVorbisDecoder> stream(shortPath.c_str(), true);
    int got = 0;
    read(stream, 3 * total, &got);
    // One read goes back to the start at most once, so a request for three lengths gets two.
    EXPECT_EQ(got, 2 * total);
    // The streamed buffer counts the source as ended at such a short read.
    TAudioMixer mixer(nullptr);
    // The stream is declared before the mixer, so the mixer, whose buffer reads from it, is
    // destroyed first.
    TAudioBuffer* buffer = mixer.createStreamBuffer(&stream, 44100, 1);
    mixer.fillStreams();
    mixer.fillStreams();
    // The end flag is shared with the streaming thread, so it is read under the mixer's lock. The
    // sound is under 4096 bytes, and two lengths fall short of the 8192 asked for.
    mixer.lock();
    EXPECT_TRUE(buffer->endOfStream);
    mixer.unlock();
}

TEST_F(FileStreamTest, scrambledTwinStandsInForTheFile)
{
    const std::string twinOnly = folder / "twin.ogg";
    // Only the scrambled file exists, under the asked name with .bve added; the readers are given
    // the plain name and have to find it themselves.
    writeFile(twinOnly + ".bve", scrambled(file));
    TAudioFileStreamDecoder<TVorbisDecoder> stream;
    ASSERT_TRUE(stream.open(twinOnly.c_str(), false));
    int got = 0;
    const std::vector<int16_t> out = read(stream, int(pcm.size() * 2), &got);
    EXPECT_EQ(out, pcm);
    // With neither the file nor a twin, open reports failure, unlike a file that exists but has
    // bad headers.
    EXPECT_FALSE(stream.open((folder / "missing.ogg").c_str(), true));

    TAudioMixer mixer(nullptr);
    TAudioBuffer* plain = mixer.loadFile(path.c_str());
    TAudioBuffer* twin = mixer.loadFile(twinOnly.c_str());
    ASSERT_NE(plain, nullptr);
    ASSERT_NE(twin, nullptr);
    ASSERT_EQ(plain->frames, twin->frames);
    EXPECT_TRUE(std::equal(plain->pcm, plain->pcm + plain->frames, twin->pcm));
    EXPECT_EQ(mixer.loadFile((folder / "missing.ogg").c_str()), nullptr);
    // A twin is always read as Ogg Vorbis, so a WAV file present only as its twin cannot load.
    const std::string wav = folder / "only-twin.wav";
    // The length is given because the literal contains zero bytes, at which the string would
    // otherwise end after 5 characters.
    writeFile(wav + ".bve", scrambled(std::string("RIFF\x28\0\0\0WAVEfmt ", 16)));
    printedBy([&] { EXPECT_EQ(mixer.loadFile(wav.c_str()), nullptr); });
}

TEST_F(FileStreamTest, badHeaderIsReportedOnceNotOnEveryRead)
{
    std::string damaged = file.substr(0, oggPages(file)[1].offset + 100);
    const std::string bad = folder / "bad.ogg";
    writeFile(bad, damaged);
    TAudioFileStreamDecoder<TVorbisDecoder> stream;
    bool opened = false;
    const std::string atOpen = printedBy([&] { opened = stream.open(bad.c_str(), true); });
    // Open succeeds because the file is there; the bad header shows only in the message and in
    // reads that deliver nothing.
    EXPECT_TRUE(opened);
    EXPECT_EQ(atOpen, "End of file before finding all Vorbis headers!\n\n");
    int got = -1;
    const std::string atRead = printedBy([&] {
        // The stream loops, so each empty read could lead to another try at the headers and the
        // same message again. Three reads must stay silent, and got, set to -1 before, must become
        // 0.
        for (int i = 0; i < 3; i++)
            read(stream, 4096, &got);
    });
    EXPECT_EQ(got, 0);
    EXPECT_EQ(atRead, "");
}

// Music and ambience are streamed, whatever their length, but their headers have the same bounds: the
// refusal is said once at open, naming the file, and the stream then delivers nothing.
TEST_F(FileStreamTest, headerPastItsBoundIsRefusedAtOpenWithOneLine)
{
    const std::string large = folder / "comment.ogg";
    writeFile(large, withLargerHeaders(8 << 20, 0));
    TAudioFileStreamDecoder<TVorbisDecoder> stream;
    bool opened = false;
    const std::string atOpen = printedBy([&] { opened = stream.open(large.c_str(), true); });
    EXPECT_TRUE(opened);
    EXPECT_EQ(atOpen.rfind("Sound " + large + " was not loaded: its comment header holds more than 65536 bytes (", 0),
              0u)
        << atOpen;
    EXPECT_EQ(std::count(atOpen.begin(), atOpen.end(), '\n'), 1);
    // Of a comment of 8388608 bytes little more than the bound may be read: the bound itself, two
    // pages' worth and one piece of 4096 bytes.
    EXPECT_LE(stream.current->bytesRead(), uint64_t(TVorbisDecoder::maxCommentBytes + 2 * 65536 + 4096));
    int got = -1;
    const std::string atRead = printedBy([&] { read(stream, 4096, &got); });
    EXPECT_EQ(got, 0);
    EXPECT_EQ(atRead, "");
}
