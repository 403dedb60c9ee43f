/*
 * Exercises a growable byte store that is read and written through its two stream bases, from 256
 * inline bytes up to storage past 2 GiB. Each test fills streams with a known pattern, then
 * compares the stored bytes, the size, the capacity and the positions with values worked out by
 * hand. Reads and writes move separate positions over the same storage. The last test hands in a
 * block from outside and follows who owns it afterwards.
 */
#include "core/streams/TMemoryStream.h"

#include "core/memory/Memory.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// The factor 7 is odd, so 256 bytes in a row all differ and a shifted or misplaced copy shows up;
// index 37 gives 259, stored as 3.
std::vector<uint8_t> bytes(int count)
{
    std::vector<uint8_t> result(static_cast<size_t>(count));
    for (int i = 0; i < count; i++)
        result[static_cast<size_t>(i)] = static_cast<uint8_t>(i * 7);
    return result;
}

std::vector<uint8_t> contents(const TMemoryStream& stream)
{
    return std::vector<uint8_t>(stream.data(), stream.data() + stream.size());
}

} // namespace

TEST(TMemoryStream, storageGrowsToTwiceTheEndPlus32)
{
    struct Case
    {
        const char* name;
        std::vector<int> writes;
        uint64_t capacity;
    };
    // A write that ends past the capacity grows it to twice the end plus 32: 2 * 300 + 32 = 632,
    // whether the 300 bytes come at once or as 200 and 100. An end at exactly 632 still fits; one
    // more byte gives 2 * 633 + 32 = 1298.
    const Case cases[] = {
        {"fits the inline buffer", {256}, 256},
        {"300 bytes at once", {300}, 632},
        {"200 then 100", {200, 100}, 632},
        {"grown storage fills before growing again", {300, 332}, 632},
        {"second growth", {300, 333}, 2 * 633 + 32},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TMemoryStream stream;
        std::vector<uint8_t> expected;
        for (int n : c.writes) {
            const std::vector<uint8_t> data = bytes(n);
            EXPECT_TRUE(stream.writeData(data.data(), data.size()));
            expected.insert(expected.end(), data.begin(), data.end());
        }
        EXPECT_EQ(stream.capacity(), c.capacity);
        EXPECT_EQ(contents(stream), expected);
        EXPECT_EQ(stream.bytesWritten(), expected.size());
    }
}

TEST(TMemoryStream, readsOnlyWhatIsStored)
{
    TMemoryStream stream;
    const std::vector<uint8_t> data = bytes(10);
    stream.writeData(data.data(), data.size());
    uint8_t out[16] = {};

    EXPECT_TRUE(stream.readData(out, 0));
    EXPECT_TRUE(stream.readData(out, 4));
    EXPECT_EQ(std::memcmp(out, data.data(), 4), 0);
    EXPECT_FALSE(stream.readData(out, 7)); // 6 remain
    // The refused read took nothing: neither the position nor the count has moved for the 6 bytes
    // that were there.
    EXPECT_EQ(stream.readPosition(), 4u);
    EXPECT_EQ(stream.bytesRead(), 4u);
    EXPECT_FALSE(stream.eof());
    EXPECT_TRUE(stream.readData(out, 6));
    EXPECT_TRUE(stream.eof());
    EXPECT_TRUE(stream.readData(out, 0));

    // One past the end is different from the end: at 10 an empty read succeeds and eof() holds, at
    // 11 both turn false.
    stream.setReadPosition(11);
    EXPECT_FALSE(stream.readData(out, 0));
    EXPECT_FALSE(stream.eof());
}

// Lengths from a corrupt file must not wrap the bounds check into a copy out of bounds.
TEST(TMemoryStream, hugeReadSizesFailWithoutWrapping)
{
    TMemoryStream stream;
    const std::vector<uint8_t> data = bytes(64);
    stream.writeData(data.data(), data.size());
    stream.setReadPosition(10);
    uint8_t out[8];
    // Added to position 10, the first three wrap to 9, 0 and 4, which a check on the sum would
    // take for a valid end; the last does not wrap but is far past the 64 bytes.
    for (uint64_t size : {UINT64_MAX, UINT64_MAX - 9, UINT64_MAX - 5, uint64_t(1) << 63}) {
        SCOPED_TRACE(size);
        EXPECT_FALSE(stream.readData(out, size));
        EXPECT_FALSE(stream.skip(size));
        EXPECT_EQ(stream.readPosition(), 10u);
    }
    stream.setReadPosition(UINT64_MAX);
    EXPECT_FALSE(stream.readData(out, 1));
    EXPECT_EQ(stream.readUint32(), 0u);
    EXPECT_TRUE(stream.TInputStream::error());
}

// The grown size is computed in 64 bits: it neither wraps nor is cut to 32 bits.
TEST(TMemoryStream, growthSizeIsCheckedIn64Bits)
{
    TMemoryStream stream;
    const uint8_t byte = 42;
    // Position plus 100 wraps to 89 for the first. The other two ends fit, but twice the end plus
    // 32 wraps to 230 and 212, sizes below the 256 already there.
    for (uint64_t position : {UINT64_MAX - 10, UINT64_MAX / 2, (uint64_t(1) << 63) - 10}) {
        SCOPED_TRACE(position);
        stream.setWritePosition(position);
        EXPECT_FALSE(stream.write(&byte, 100));
        EXPECT_EQ(stream.size(), 0u);
        EXPECT_EQ(stream.capacity(), 256u);
    }

    // One byte at 1 GiB asks for 2^31 + 34 bytes, past the signed 32-bit range.
    stream.setWritePosition(uint64_t(1) << 30);
    ASSERT_TRUE(stream.write(&byte, 1));
    EXPECT_EQ(stream.capacity(), (uint64_t(1) << 31) + 34);
    EXPECT_EQ(stream.size(), (uint64_t(1) << 30) + 1);
    EXPECT_EQ(stream.data()[uint64_t(1) << 30], 42);
}

TEST(TMemoryStream, clearCompactResizeAndWritePosition)
{
    TMemoryStream stream;
    const std::vector<uint8_t> data = bytes(300);
    stream.writeData(data.data(), data.size());
    uint8_t out[100];
    stream.readData(out, 100);

    // Drops the 100 bytes already read and moves both positions back by as many: read 100 to 0,
    // write 300 to 200.
    EXPECT_EQ(stream.compact(), 100u);
    EXPECT_EQ(stream.compact(), 0u);
    EXPECT_EQ(contents(stream), std::vector<uint8_t>(data.begin() + 100, data.end()));
    EXPECT_EQ(stream.readPosition(), 0u);
    EXPECT_EQ(stream.writePosition(), 200u);

    stream.setWritePosition(1);
    const uint8_t patch[2] = {9, 9};
    // Overwrites indexes 1 and 2 only; the write ends at 3, inside the 200 bytes, so the size
    // stays.
    stream.writeData(patch, 2);
    EXPECT_EQ(stream.size(), 200u);
    EXPECT_EQ(stream.data()[2], 9);

    // Resizing takes the exact capacity asked for, without the doubling of a write, and puts the
    // write position at the new end.
    EXPECT_TRUE(stream.resize(1000));
    EXPECT_EQ(stream.capacity(), 1000u);
    EXPECT_EQ(stream.size(), 1000u);
    EXPECT_EQ(stream.writePosition(), 1000u);
    EXPECT_EQ(stream.data()[199], data[299]);
    EXPECT_TRUE(stream.resize(10));
    EXPECT_EQ(stream.capacity(), 1000u);

    stream.clear();
    EXPECT_EQ(stream.size(), 0u);
    EXPECT_EQ(stream.capacity(), 1000u);
    EXPECT_EQ(stream.bytesRead(), 0u);
    EXPECT_EQ(stream.bytesWritten(), 0u);
    EXPECT_TRUE(stream.eof());

    // A read position past the size keeps failing after a compact.
    stream.writeData(data.data(), 10);
    stream.setReadPosition(50);
    EXPECT_EQ(stream.compact(), 10u);
    EXPECT_EQ(stream.size(), 0u);
    EXPECT_FALSE(stream.readData(out, 0));
}

// Room made ahead keeps the bytes and positions, and writes within it do not move the storage.
TEST(TMemoryStream, reserveGrowsOnceToExactlyTheRoomAsked)
{
    TMemoryStream stream;
    const std::vector<uint8_t> data = bytes(300);
    stream.writeData(data.data(), 100);
    EXPECT_TRUE(stream.reserve(5000));
    EXPECT_EQ(stream.capacity(), 5000u);
    EXPECT_EQ(stream.size(), 100u);
    EXPECT_EQ(stream.writePosition(), 100u);
    const uint8_t* storage = stream.data();
    // 16 * 300 bytes after the first 100 end at 4900, below 5000, so the pointer taken above must
    // stay valid.
    for (int i = 0; i < 16; ++i)
        stream.writeData(data.data(), data.size());
    EXPECT_EQ(stream.data(), storage);
    EXPECT_EQ(stream.size(), 4900u);
    EXPECT_EQ(std::vector<uint8_t>(stream.data(), stream.data() + 100),
              std::vector<uint8_t>(data.begin(), data.begin() + 100));
    // Less than there is changes nothing.
    EXPECT_TRUE(stream.reserve(10));
    EXPECT_EQ(stream.capacity(), 5000u);
    EXPECT_EQ(stream.data(), storage);
}

TEST(TMemoryStream, assignmentCopiesTheStoredBytes)
{
    TMemoryStream source;
    const std::vector<uint8_t> data = bytes(400);
    source.writeData(data.data(), data.size());
    TMemoryStream target;
    target.writeData(data.data(), 3);
    // 400 bytes do not fit inline, so each stream needs a block of its own; the 3 bytes target
    // held are replaced, not kept in front.
    target = source;
    EXPECT_EQ(contents(target), data);
    EXPECT_NE(target.data(), source.data());

    const TMemoryStream& same = target;
    // Assigning a stream to itself must not release or empty the storage before it is copied from.
    target = same;
    EXPECT_EQ(contents(target), data);
}

// Deleting through either base must run the whole destructor (the sanitizers report a leak otherwise).
TEST(TMemoryStream, deletesThroughEitherBase)
{
    const std::vector<uint8_t> data = bytes(1000);
    TMemoryStream* stream = new TMemoryStream;
    stream->writeData(data.data(), data.size());
    TInputStream* input = stream;
    delete input;

    stream = new TMemoryStream;
    stream->writeData(data.data(), data.size());
    TOutputStream* output = stream;
    delete output;
}

TEST(TMemoryStream, adoptTakesABlockOnlyIntoAnEmptyUnbufferedStream)
{
    // An empty stream takes the block as its storage and counts its bytes as written.
    TMemoryStream stream;
    uint8_t* block = static_cast<uint8_t*>(memAlloc(1000));
    ASSERT_NE(block, nullptr);
    std::memcpy(block, "level", 5);
    ASSERT_TRUE(stream.adopt(block, 5, 1000));
    EXPECT_EQ(stream.data(), block);
    EXPECT_EQ(stream.size(), 5u);
    EXPECT_EQ(stream.capacity(), 1000u);
    EXPECT_EQ(stream.bytesWritten(), 5u);
    // Lands at index 5: the write position follows the adopted bytes, not the start of the block.
    EXPECT_TRUE(stream.writeData("!", 1));
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(stream.data()), stream.size()), "level!");
    EXPECT_EQ(stream.bytesWritten(), 6u);

    // A stream that holds bytes, has waiting buffered ones or would get a size past the block refuses,
    // and the block stays the caller's.
    uint8_t* other = static_cast<uint8_t*>(memAlloc(16));
    ASSERT_NE(other, nullptr);
    EXPECT_FALSE(stream.adopt(other, 4, 16));
    TMemoryStream buffered;
    ASSERT_TRUE(buffered.setBufferSize(64));
    ASSERT_TRUE(buffered.writeData("x", 1));
    EXPECT_EQ(buffered.size(), 0u);
    EXPECT_FALSE(buffered.adopt(other, 4, 16));
    TMemoryStream empty;
    EXPECT_FALSE(empty.adopt(other, 17, 16));
    EXPECT_FALSE(empty.adopt(nullptr, 0, 0));
    EXPECT_EQ(empty.bytesWritten(), 0u);
    // Each adopt of this block was refused, so it is still ours to free; the first block went to
    // its stream and is not freed here.
    memFree(other);
}
