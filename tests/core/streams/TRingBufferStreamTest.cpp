/*
 * Tests a byte queue in a ring that grows on demand, where reading frees room for later writes.
 * The fixed cases cover a full ring, growth, refused sizes, clearing and strings; the last test
 * then runs random writes and reads against a std::deque and compares the two after every step.
 * Successful writes add to available() and reads take from it, while a refused read or write
 * leaves the queue unchanged.
 */
#include "core/streams/TRingBufferStream.h"

#include "core/text/TString.h"

#include <gtest/gtest.h>

#include <deque>
#include <random>
#include <vector>

namespace {

std::vector<uint8_t> bytes(int count, int start = 0)
{
    std::vector<uint8_t> result(static_cast<size_t>(count));
    for (int i = 0; i < count; i++)
        result[static_cast<size_t>(i)] = static_cast<uint8_t>(start + i);
    return result;
}

} // namespace

TEST(TRingBufferStream, growsWithTheQueueMovedToTheFront)
{
    TRingBufferStream ring;
    EXPECT_EQ(ring.capacity(), 256u);
    // The two blocks continue one sequence, 0 to 199 and 200 to 299 modulo 256, so the read below
    // can be compared with a single run of 300.
    const std::vector<uint8_t> first = bytes(200);
    const std::vector<uint8_t> second = bytes(100, 200);
    ring.writeData(first.data(), first.size());
    ring.writeData(second.data(), second.size());
    // 200 + 100 exceeds 256, so the ring grows to 2 * 300 + 32 = 632.
    EXPECT_EQ(ring.capacity(), 632u);
    EXPECT_EQ(ring.available(), 300u);
    std::vector<uint8_t> out(300);
    ASSERT_TRUE(ring.readData(out.data(), out.size()));
    EXPECT_EQ(out, bytes(300));
    EXPECT_FALSE(ring.hasData());
}

TEST(TRingBufferStream, fullRingHasDataAndOverlongReadLeavesItIntact)
{
    TRingBufferStream ring;
    const std::vector<uint8_t> data = bytes(256);
    ASSERT_TRUE(ring.writeData(data.data(), data.size()));
    EXPECT_EQ(ring.capacity(), 256u);
    // With 256 of 256 bytes used, a ring that only compared its read and write places would take
    // full for empty.
    EXPECT_TRUE(ring.hasData());
    EXPECT_FALSE(ring.eof());

    std::vector<uint8_t> out(257);
    EXPECT_FALSE(ring.readData(out.data(), 257));
    EXPECT_FALSE(ring.readData(out.data(), UINT64_MAX));
    EXPECT_EQ(ring.available(), 256u);
    EXPECT_EQ(ring.bytesRead(), 0u);
    ASSERT_TRUE(ring.readData(out.data(), 256));
    out.resize(256);
    EXPECT_EQ(out, data);
    EXPECT_FALSE(ring.eof()); // never the end: more may come
}

TEST(TRingBufferStream, hugeWriteFailsAndChangesNothing)
{
    TRingBufferStream ring(16);
    const uint8_t byte = 1;
    ring.writeData(&byte, 1);
    // One byte is queued: 1 + UINT64_MAX wraps to 0, and for the other size twice the sum, 2^64,
    // wraps as well. The refusal must come before copying, as only one byte is behind the pointer.
    EXPECT_FALSE(ring.write(&byte, UINT64_MAX));
    EXPECT_FALSE(ring.write(&byte, UINT64_MAX / 2));
    EXPECT_EQ(ring.available(), 1u);
    EXPECT_EQ(ring.capacity(), 16u);
}

TEST(TRingBufferStream, clearEmptiesQueueAndCounters)
{
    TRingBufferStream ring(8);
    const std::vector<uint8_t> data = bytes(6);
    ring.writeData(data.data(), data.size());
    uint8_t out[4];
    ring.readData(out, 4);
    ring.clear();
    EXPECT_EQ(ring.available(), 0u);
    EXPECT_EQ(ring.bytesRead(), 0u);
    EXPECT_EQ(ring.bytesWritten(), 0u);
    EXPECT_EQ(ring.capacity(), 8u);
    ring.writeData(data.data(), 3);
    ASSERT_TRUE(ring.readData(out, 3));
    // Had the 2 unread bytes survived clear(), the read would give 4, 5, 0.
    EXPECT_EQ(out[2], 2);
}

// A ring never reaches eof, so a string without its terminator ends only at the failed read.
TEST(TRingBufferStream, readStringStopsOnlyOnError)
{
    TRingBufferStream ring;
    const char text[] = {'o', 'k', 0, 'a', 'b'};
    ring.writeData(text, sizeof(text));
    EXPECT_STREQ(ring.readString().c_str(), "ok");
    EXPECT_FALSE(ring.TInputStream::error());
    // The text read before the failure is still returned; error() tells it from a finished string.
    EXPECT_STREQ(ring.readString().c_str(), "ab");
    EXPECT_TRUE(ring.TInputStream::error());
}

TEST(TRingBufferStream, deletesThroughEitherBase)
{
    TInputStream* input = new TRingBufferStream;
    delete input;
    TOutputStream* output = new TRingBufferStream(0);
    const std::vector<uint8_t> data = bytes(10);
    EXPECT_TRUE(output->writeData(data.data(), data.size()));
    delete output;
}

// Random writes and reads against std::deque, from a small ring so that the queue wraps and grows often.
TEST(TRingBufferStream, randomOperationsMatchDeque)
{
    std::mt19937 random(2024);
    for (uint64_t initial : {0u, 1u, 7u, 64u}) {
        SCOPED_TRACE(initial);
        TRingBufferStream ring(initial);
        std::deque<uint8_t> model;
        uint8_t next = 0;
        uint64_t lastCapacity = ring.capacity();
        for (int step = 0; step < 4000; step++) {
            const int size = static_cast<int>(random() % (random() % 8 == 0 ? 300 : 40));
            if (random() % 2 == 0) {
                std::vector<uint8_t> data(static_cast<size_t>(size));
                for (uint8_t& b : data)
                    b = next++;
                ASSERT_TRUE(ring.writeData(data.data(), data.size()));
                model.insert(model.end(), data.begin(), data.end());
            } else {
                // The extra last byte must stay 0xEE, which shows a read that writes past its
                // size; it also gives back() something to read when size is 0.
                std::vector<uint8_t> out(static_cast<size_t>(size) + 1, 0xEE);
                const bool enough = static_cast<size_t>(size) <= model.size();
                // A refused read leaves the model alone, so the check of available() below also
                // shows that the ring dropped nothing.
                ASSERT_EQ(ring.readData(out.data(), static_cast<uint64_t>(size)), enough);
                ASSERT_EQ(out.back(), 0xEE);
                if (enough) {
                    for (int i = 0; i < size; i++) {
                        ASSERT_EQ(out[static_cast<size_t>(i)], model.front());
                        model.pop_front();
                    }
                }
            }
            ASSERT_EQ(ring.available(), model.size());
            ASSERT_EQ(ring.hasData(), !model.empty());
            ASSERT_LE(ring.available(), ring.capacity());
            // Reading never gives storage back.
            ASSERT_GE(ring.capacity(), lastCapacity);
            lastCapacity = ring.capacity();
        }
    }
}
