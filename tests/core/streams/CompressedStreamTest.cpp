// The compressed streams: round trips, the wire format, the end rules, data made by other zlib users,
// and damaged or truncated input.
#include "core/streams/TCompressedInputStream.h"
#include "core/streams/TCompressedOutputStream.h"
#include "core/streams/TDeflater.h"
#include "core/streams/TFileInputStream.h"
#include "core/streams/TInflater.h"
#include "core/streams/TMemoryStream.h"
#include "core/text/TString.h"
#include "support/RefusingOutput.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

using Bytes = std::vector<uint8_t>;

enum class Content { Zeros, Text, Random };

Bytes makeData(size_t size, Content content)
{
    Bytes data(size, 0);
    if (content == Content::Text) {
        const std::string words = "the quick brown fox jumps over the lazy dog while the rock keeps on rolling ";
        for (size_t i = 0; i < size; i++)
            data[i] = static_cast<uint8_t>(words[(i * 7 + i / 91) % words.size()]);
    } else if (content == Content::Random) {
        std::mt19937 random(static_cast<uint32_t>(size) * 2654435761u + 1);
        for (size_t i = 0; i < size; i++)
            data[i] = static_cast<uint8_t>(random() >> 24);
    }
    return data;
}

Bytes compressWithStream(const Bytes& data, int level)
{
    TMemoryStream target;
    {
        TCompressedOutputStream stream(&target, level);
        EXPECT_TRUE(stream.writeData(data.data(), data.size()));
        EXPECT_TRUE(stream.flushPending());
    }
    return Bytes(target.data(), target.data() + target.size());
}

void fill(TMemoryStream& stream, const Bytes& bytes)
{
    stream.writeData(bytes.data(), bytes.size());
}

// Reads everything through a compressed input stream in uneven reads; false when a read fails early.
bool readAllThroughStream(const Bytes& compressed, size_t expectedSize, Bytes& out)
{
    TMemoryStream source;
    fill(source, compressed);
    TCompressedInputStream stream(&source, static_cast<int64_t>(compressed.size()));
    out.assign(expectedSize, 0);
    size_t done = 0;
    size_t step = 1;
    while (done < expectedSize) {
        const size_t n = std::min(step, expectedSize - done);
        if (!stream.readData(out.data() + done, n))
            return false;
        done += n;
        step = step * 3 + 1;
    }
    return stream.eof();
}

const uint8_t syncMarker[4] = {0x00, 0x00, 0xFF, 0xFF};

bool endsWithSyncMarker(const Bytes& bytes)
{
    return bytes.size() >= 4 && std::equal(bytes.end() - 4, bytes.end(), syncMarker);
}

}

TEST(CompressedStream, roundTripsEverySizeContentAndLevel)
{
    const size_t sizes[] = {0, 1, 8191, 8192, 8193, 16384, 100000};
    const Content contents[] = {Content::Zeros, Content::Text, Content::Random};
    const char* contentNames[] = {"zeros", "text", "random"};
    const int levels[] = {-1, 0, 1, 9, 12};
    for (size_t size : sizes) {
        for (int c = 0; c < 3; c++) {
            const Bytes data = makeData(size, contents[c]);
            for (int level : levels) {
                SCOPED_TRACE(std::to_string(size) + " bytes of " + contentNames[c] + " at level " + std::to_string(level));
                const Bytes compressed = compressWithStream(data, level);
                // Independent check: zlib itself must inflate the never-finished data to the original.
                z_stream z = {};
                ASSERT_EQ(inflateInit(&z), Z_OK);
                Bytes inflated(size + 1);
                z.next_in = const_cast<uint8_t*>(compressed.data());
                z.avail_in = static_cast<uInt>(compressed.size());
                z.next_out = inflated.data();
                z.avail_out = static_cast<uInt>(inflated.size());
                const int result = ::inflate(&z, Z_SYNC_FLUSH);
                EXPECT_TRUE(size == 0 ? result == Z_BUF_ERROR : result == Z_OK);
                EXPECT_EQ(z.total_out, size);
                inflated.resize(z.total_out);
                inflateEnd(&z);
                EXPECT_TRUE(inflated == data);

                Bytes read;
                EXPECT_TRUE(readAllThroughStream(compressed, size, read));
                EXPECT_TRUE(read == data);
            }
        }
    }
}

TEST(CompressedStream, everyPieceEndsWithSyncFlushAndTheStreamIsNeverFinished)
{
    const Bytes data = makeData(3 * 8192, Content::Random);
    TMemoryStream target;
    TCompressedOutputStream stream(&target, 6);
    std::vector<size_t> pieceEnds;
    // More than 8192 pending bytes compress at once; 8192 more stay pending until the flush.
    EXPECT_TRUE(stream.writeData(data.data(), 8193));
    pieceEnds.push_back(target.size());
    EXPECT_TRUE(stream.writeData(data.data() + 8193, 8192));
    EXPECT_EQ(target.size(), pieceEnds.back());
    EXPECT_TRUE(stream.flushPending());
    pieceEnds.push_back(target.size());
    const Bytes all(target.data(), target.data() + target.size());
    // A zlib header, and each call's output ends on a flush marker.
    ASSERT_GE(all.size(), 2u);
    EXPECT_EQ(all[0], 0x78);
    EXPECT_EQ((all[0] * 256 + all[1]) % 31, 0);
    for (size_t end : pieceEnds) {
        SCOPED_TRACE(end);
        EXPECT_TRUE(endsWithSyncMarker(Bytes(all.begin(), all.begin() + static_cast<long>(end))));
    }
    // No final block and no checksum: zlib never reports the end of the stream.
    z_stream z = {};
    ASSERT_EQ(inflateInit(&z), Z_OK);
    Bytes out(data.size() + 16);
    z.next_in = const_cast<uint8_t*>(all.data());
    z.avail_in = static_cast<uInt>(all.size());
    z.next_out = out.data();
    z.avail_out = static_cast<uInt>(out.size());
    EXPECT_EQ(::inflate(&z, Z_FINISH), Z_BUF_ERROR);
    EXPECT_EQ(z.avail_in, 0u);
    EXPECT_EQ(z.total_out, 8193u + 8192u);
    inflateEnd(&z);
}

TEST(CompressedStream, pendingBytesAreCompressedOnlyPastOnePiece)
{
    const Bytes data = makeData(8193, Content::Text);
    TMemoryStream target;
    {
        TCompressedOutputStream stream(&target, 9);
        EXPECT_TRUE(stream.writeData(data.data(), 8192));
        EXPECT_EQ(target.size(), 0u);
        EXPECT_TRUE(stream.writeData(data.data() + 8192, 1));
        const size_t afterTwoPieces = target.size();
        EXPECT_GT(afterTwoPieces, 0u);
        // Two pieces, 8192 and 1 byte, so two markers, the second right after the 1-byte piece's block.
        const Bytes all(target.data(), target.data() + target.size());
        int markers = 0;
        for (size_t i = 0; i + 4 <= all.size(); i++)
            markers += std::equal(all.begin() + static_cast<long>(i), all.begin() + static_cast<long>(i) + 4, syncMarker);
        EXPECT_EQ(markers, 2);
        EXPECT_TRUE(endsWithSyncMarker(all));
    }
    // Nothing was pending any more: destruction added nothing.
    const size_t sizeAfterDestruction = target.size();
    Bytes read;
    EXPECT_TRUE(readAllThroughStream(Bytes(target.data(), target.data() + sizeAfterDestruction), data.size(), read));
    EXPECT_TRUE(read == data);

    TMemoryStream untouched;
    { TCompressedOutputStream stream(&untouched, 6); }
    EXPECT_EQ(untouched.size(), 0u);
}

TEST(CompressedStream, destructorCompressesWhatIsPending)
{
    const Bytes data = makeData(5000, Content::Text);
    TMemoryStream target;
    {
        TCompressedOutputStream stream(&target, 6);
        EXPECT_TRUE(stream.writeData(data.data(), data.size()));
        EXPECT_EQ(target.size(), 0u);
    }
    Bytes read;
    EXPECT_TRUE(readAllThroughStream(Bytes(target.data(), target.data() + target.size()), data.size(), read));
    EXPECT_TRUE(read == data);
}

TEST(CompressedStream, levelsAreClampedToOneThroughNine)
{
    const Bytes data = makeData(20000, Content::Text);
    EXPECT_TRUE(compressWithStream(data, 0) == compressWithStream(data, 1));
    EXPECT_TRUE(compressWithStream(data, -1) == compressWithStream(data, 1));
    EXPECT_TRUE(compressWithStream(data, 12) == compressWithStream(data, 9));
    EXPECT_FALSE(compressWithStream(data, 1) == compressWithStream(data, 9));
}

TEST(CompressedStream, endRules)
{
    // No compressed bytes: at the end at once, and every read fails.
    {
        TMemoryStream source;
        TCompressedInputStream stream(&source, 0);
        EXPECT_TRUE(stream.eof());
        uint8_t byte = 0;
        EXPECT_FALSE(stream.readData(&byte, 1));
        EXPECT_EQ(stream.readUint8(), 0);
        EXPECT_TRUE(stream.error());
    }
    // An overlong read fails and leaves the decoded bytes for a smaller one; an exact read ends the data.
    const Bytes data = makeData(1000, Content::Text);
    const Bytes compressed = compressWithStream(data, 6);
    TMemoryStream source;
    fill(source, compressed);
    TCompressedInputStream stream(&source, static_cast<int64_t>(compressed.size()));
    EXPECT_FALSE(stream.eof());
    Bytes read(1001);
    EXPECT_FALSE(stream.readData(read.data(), 1001));
    EXPECT_FALSE(stream.eof());
    EXPECT_TRUE(stream.readData(read.data(), 1000));
    read.resize(1000);
    EXPECT_TRUE(read == data);
    EXPECT_TRUE(stream.eof());
}

TEST(CompressedStream, eofRightAfterTheLastByteWhenOnlyTheMarkerIsLeft)
{
    // A source cut into a last compressed piece that holds nothing but part of the closing marker.
    const Bytes data = makeData(30000, Content::Random);
    const Bytes compressed = compressWithStream(data, 1);
    ASSERT_GT(compressed.size(), 8192u);
    Bytes read;
    EXPECT_TRUE(readAllThroughStream(compressed, data.size(), read));
    TMemoryStream source;
    fill(source, compressed);
    TCompressedInputStream stream(&source, static_cast<int64_t>(compressed.size()));
    read.assign(data.size(), 0);
    ASSERT_TRUE(stream.readData(read.data(), read.size()));
    EXPECT_TRUE(stream.eof());
    EXPECT_EQ(stream.readString(), "");
}

TEST(CompressedStream, readsFinishedZlibAndGzipData)
{
    const Bytes data = makeData(50000, Content::Text);
    // compress2 writes a final block and a checksum.
    Bytes finished(compressBound(data.size()));
    uLongf finishedSize = finished.size();
    ASSERT_EQ(compress2(finished.data(), &finishedSize, data.data(), data.size(), 6), Z_OK);
    finished.resize(finishedSize);

    // The system's gzip tool.
    const std::filesystem::path folder = std::filesystem::temp_directory_path() / ("brokvale-gzip-" + std::to_string(getpid()));
    std::filesystem::create_directories(folder);
    const std::filesystem::path plain = folder / "plain.bin";
    {
        std::ofstream file(plain, std::ios::binary);
        file.write(reinterpret_cast<const char*>(data.data()), static_cast<long>(data.size()));
    }
    const std::string command = "gzip -n -f '" + plain.string() + "'";
    if (std::system(command.c_str()) != 0) {
        std::filesystem::remove_all(folder);
        GTEST_SKIP() << "the gzip tool is not available";
    }
    const std::string gzPath = (folder / "plain.bin.gz").string();
    std::ifstream gzFile(gzPath, std::ios::binary);
    const Bytes gzipped((std::istreambuf_iterator<char>(gzFile)), std::istreambuf_iterator<char>());
    {
        // Straight from the file, as a loader reads a compressed file: its size is the compressed size.
        TFileInputStream file(gzPath.c_str());
        ASSERT_TRUE(file.isOpen());
        TCompressedInputStream stream(&file, file.size());
        Bytes read(data.size());
        EXPECT_TRUE(stream.readData(read.data(), read.size()));
        EXPECT_TRUE(stream.eof());
        EXPECT_TRUE(read == data);
    }
    std::filesystem::remove_all(folder);
    ASSERT_GT(gzipped.size(), 18u);
    EXPECT_EQ(gzipped[0], 0x1f);

    const Bytes* inputs[] = {&finished, &gzipped};
    for (const Bytes* input : inputs) {
        SCOPED_TRACE(input == &finished ? "compress2" : "gzip");
        TMemoryStream source;
        TMemoryStream target;
        fill(source, *input);
        TInflater inflater;
        EXPECT_TRUE(inflater.inflate(source, target, static_cast<int64_t>(input->size())));
        EXPECT_TRUE(Bytes(target.data(), target.data() + target.size()) == data);
        EXPECT_TRUE(source.eof());

        Bytes read;
        EXPECT_TRUE(readAllThroughStream(*input, data.size(), read));
        EXPECT_TRUE(read == data);
    }
}

TEST(CompressedStream, gzipDeflaterFinishesTheStream)
{
    const Bytes data = makeData(20000, Content::Text);
    TMemoryStream input;
    TMemoryStream target;
    fill(input, data);
    TDeflater deflater(6, 0, true);
    ASSERT_TRUE(deflater.compress(input, target, static_cast<int64_t>(data.size())));
    // A finished stream takes nothing more.
    TMemoryStream more;
    fill(more, data);
    EXPECT_FALSE(deflater.compress(more, target, 10));

    Bytes out(data.size());
    z_stream z = {};
    ASSERT_EQ(inflateInit2(&z, 15 + 16), Z_OK);
    z.next_in = target.data();
    z.avail_in = static_cast<uInt>(target.size());
    z.next_out = out.data();
    z.avail_out = static_cast<uInt>(out.size());
    EXPECT_EQ(::inflate(&z, Z_FINISH), Z_STREAM_END);
    inflateEnd(&z);
    EXPECT_TRUE(out == data);
}

TEST(CompressedStream, failedWritesAreReported)
{
    const Bytes data = makeData(40000, Content::Random);
    // The target fills up after 10000 bytes: the write that compresses past it fails, and so does every
    // write after it; the typed writers set the error flag.
    RefusingOutput target(10000);
    TCompressedOutputStream stream(&target, 6);
    bool allAccepted = true;
    for (size_t i = 0; i < data.size(); i += 1000)
        allAccepted = stream.writeData(data.data() + i, 1000) && allAccepted;
    EXPECT_FALSE(allAccepted);
    EXPECT_FALSE(stream.writeUint32(7));
    EXPECT_TRUE(stream.error());
    EXPECT_FALSE(stream.flushPending());

    // Failing on the final flush is reported too.
    RefusingOutput tiny(4);
    TCompressedOutputStream late(&tiny, 6);
    EXPECT_TRUE(late.writeData(data.data(), 100));
    EXPECT_FALSE(late.flushPending());

    // And by the owners: a source that runs short, a target that refuses.
    TMemoryStream shortSource;
    fill(shortSource, Bytes(10, 1));
    TMemoryStream sink;
    TDeflater deflater(6, 0, false);
    EXPECT_FALSE(deflater.compress(shortSource, sink, 11));
    TMemoryStream compressedSource;
    fill(compressedSource, compressWithStream(data, 6));
    RefusingOutput refusing(100);
    TInflater inflater;
    EXPECT_FALSE(inflater.inflate(compressedSource, refusing, static_cast<int64_t>(compressedSource.size())));
}

TEST(CompressedStream, damagedAndTruncatedInputFailsWithoutCrashing)
{
    const Bytes data = makeData(60000, Content::Text);
    const Bytes good = compressWithStream(data, 6);
    std::mt19937 random(99);
    for (int round = 0; round < 60; round++) {
        Bytes bad = good;
        size_t compressedSize = bad.size();
        if (round % 3 == 0) {
            compressedSize = random() % bad.size();
        } else {
            for (int k = 0; k <= round % 5; k++)
                bad[random() % bad.size()] ^= static_cast<uint8_t>(1 + random() % 255);
        }
        if (round % 4 == 1)
            compressedSize += 5000;  // claims more compressed bytes than the source holds
        SCOPED_TRACE(round);
        TMemoryStream source;
        fill(source, bad);
        TCompressedInputStream stream(&source, static_cast<int64_t>(compressedSize));
        Bytes read(data.size());
        size_t done = 0;
        while (done < read.size() && stream.readData(read.data() + done, 777 < read.size() - done ? 777 : read.size() - done))
            done += std::min<size_t>(777, read.size() - done);
        stream.eof();
        // What a truncated stream delivers is a prefix of the data.
        if (round % 3 == 0) {
            EXPECT_TRUE(std::equal(read.begin(), read.begin() + static_cast<long>(done), data.begin()));
        }
    }
    // A stream whose header is garbage delivers nothing.
    TMemoryStream garbage;
    fill(garbage, Bytes(100, 0xAB));
    TCompressedInputStream stream(&garbage, 100);
    EXPECT_EQ(stream.readUint32(), 0u);
    EXPECT_TRUE(stream.error());
    EXPECT_TRUE(stream.eof());
}

namespace {

// zlib's own verdict on a finished stream: true when it decodes to the end without an error.
bool zlibAccepts(const Bytes& compressed, Bytes& out)
{
    z_stream z = {};
    if (inflateInit2(&z, 15 + 32) != Z_OK)
        return false;
    out.clear();
    uint8_t area[65536];
    z.next_in = const_cast<uint8_t*>(compressed.data());
    z.avail_in = static_cast<uInt>(compressed.size());
    int result = Z_OK;
    do {
        z.next_out = area;
        z.avail_out = sizeof(area);
        result = ::inflate(&z, Z_NO_FLUSH);
        out.insert(out.end(), area, area + (sizeof(area) - z.avail_out));
    } while (result == Z_OK);
    inflateEnd(&z);
    return result == Z_STREAM_END;
}

// A finished stream with its check value: zlib's own for the zlib wrapper, the gzip deflater's for gzip.
Bytes finishedStream(const Bytes& data, bool gzip)
{
    if (!gzip) {
        Bytes finished(compressBound(data.size()));
        uLongf finishedSize = finished.size();
        EXPECT_EQ(compress2(finished.data(), &finishedSize, data.data(), data.size(), 6), Z_OK);
        finished.resize(finishedSize);
        return finished;
    }
    TMemoryStream input;
    TMemoryStream target;
    fill(input, data);
    TDeflater deflater(6, 0, gzip);
    EXPECT_TRUE(deflater.compress(input, target, static_cast<int64_t>(data.size())));
    return Bytes(target.data(), target.data() + target.size());
}

}

TEST(CompressedStream, damagedFinishedStreamFailsTheReadAndSetsTheError)
{
    const Bytes data = makeData(30000, Content::Text);
    struct Case { const char* name; bool gzip; int damageFromEnd; };
    // A byte in the middle of the deflate data, and the last byte of the check value (Adler-32 for zlib,
    // the length for gzip, whose CRC-32 comes before it).
    const Case cases[] = {
        {"zlib, midway", false, 0},
        {"zlib, check value", false, 1},
        {"gzip, midway", true, 0},
        {"gzip, CRC", true, 5},
        {"gzip, length", true, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes bad = finishedStream(data, c.gzip);
        Bytes reference;
        ASSERT_TRUE(zlibAccepts(bad, reference));
        size_t at = c.damageFromEnd ? bad.size() - static_cast<size_t>(c.damageFromEnd) : bad.size() / 2;
        bad[at] ^= 0x5A;
        ASSERT_FALSE(zlibAccepts(bad, reference));

        for (const size_t readSize : {data.size(), size_t(1000)}) {
            TMemoryStream source;
            fill(source, bad);
            TCompressedInputStream stream(&source, static_cast<int64_t>(bad.size()));
            Bytes read(readSize);
            bool allRead = true;
            for (size_t done = 0; done < data.size() && allRead; done += readSize)
                allRead = stream.read(read.data(), std::min(readSize, data.size() - done));
            EXPECT_FALSE(allRead);
            EXPECT_TRUE(stream.error());
            // Sticky: nothing more is delivered, not even a byte decoded before the damage showed.
            EXPECT_FALSE(stream.read(read.data(), 1));
            EXPECT_TRUE(stream.eof());
        }
    }
}

TEST(CompressedStream, aBadBlockHeaderInTheLastBitsIsDamage)
{
    // One fixed-code block, then the three bits of the next block header, of the reserved type, in the
    // last byte: zlib finds them only when it is asked to go on past the end of the first block.
    const uint8_t head[] = {0x78, 0x9c, 0x2a, 0xca, 0x34, 0x2f, 0xcf, 0x53};
    Bytes bad(sizeof(head) + 40 + 2, 0xda);
    std::copy(head, head + sizeof(head), bad.begin());
    bad[bad.size() - 2] = 0x03;
    bad[bad.size() - 1] = 0x78;
    Bytes reference;
    ASSERT_FALSE(zlibAccepts(bad, reference));

    TMemoryStream source;
    fill(source, bad);
    TCompressedInputStream stream(&source, static_cast<int64_t>(bad.size()));
    uint8_t byte;
    while (stream.read(&byte, 1)) {
    }
    EXPECT_TRUE(stream.error());

    TMemoryStream again;
    TMemoryStream target;
    fill(again, bad);
    TInflater inflater;
    EXPECT_FALSE(inflater.inflate(again, target, static_cast<int64_t>(bad.size())));
}

TEST(CompressedStream, gzipOfNothingIsACompleteEmptyStream)
{
    TMemoryStream empty;
    TMemoryStream target;
    TDeflater deflater(6, 0, true);
    ASSERT_TRUE(deflater.compress(empty, target, 0));
    const Bytes compressed(target.data(), target.data() + target.size());
    Bytes out{1};
    EXPECT_TRUE(zlibAccepts(compressed, out));
    EXPECT_TRUE(out.empty());
    ASSERT_GE(compressed.size(), 20u);
    EXPECT_EQ(compressed[0], 0x1f);

    TMemoryStream source;
    fill(source, compressed);
    TCompressedInputStream stream(&source, static_cast<int64_t>(compressed.size()));
    EXPECT_TRUE(stream.eof());
    EXPECT_FALSE(stream.error());
    // Finished: a second call has nothing to finish.
    EXPECT_FALSE(deflater.compress(empty, target, 0));
}
