/*
 * Follows bytes from the writing calls of TOutputStream through its optional buffer to the virtual
 * write() of a test sink. The sink keeps the size and content of what arrives, so the tests see
 * when the buffer goes out as well as what goes out. Buffering is off until setBufferSize() is
 * called, and the byte count and error flag live in the stream, not in the sink.
 */
#include "core/streams/TOutputStream.h"

#include "core/streams/TMemoryStream.h"
#include "core/text/TString.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Records the size of every write that reaches the destination, and fails on request.
class RecordingSink : public TOutputStream
{
public:
    bool write(const void* data, uint64_t size) override
    {
        // Refuses before recording, so a failed write leaves no entry and no bytes.
        if (failing)
            return false;
        writes.push_back(size);
        const uint8_t* bytes = static_cast<const uint8_t*>(data);
        received.insert(received.end(), bytes, bytes + size);
        return true;
    }
    std::vector<uint64_t> writes;
    std::vector<uint8_t> received;
    bool failing = false;
};

// Chunks made with the running total as start join into one sequence, modulo 256, so lost or
// swapped pieces are noticed.
std::vector<uint8_t> bytes(int count, int start)
{
    std::vector<uint8_t> result(static_cast<size_t>(count));
    for (int i = 0; i < count; i++)
        result[static_cast<size_t>(i)] = static_cast<uint8_t>(start + i);
    return result;
}

} // namespace

// The buffer keeps at most its size minus one byte; a full buffer goes out whole, and a remainder of at
// least a buffer's size is written directly.
TEST(TOutputStream, bufferedWrites)
{
    struct Case
    {
        const char* name;
        std::vector<int> sizes;
        std::vector<uint64_t> writes; // before the final flush
        uint64_t flushed;
    };
    // With {100, 5000}, 3996 bytes complete the buffer, 4096 go out and 1004 stay. With {100,
    // 10000}, 6004 are left after that, at least 4096, so they skip the buffer.
    const Case cases[] = {
        {"4095 bytes stay buffered", {4095}, {}, 4095},
        {"4096 bytes go out at once", {4096}, {4096}, 0},
        {"filling a partial buffer keeps the rest", {100, 5000}, {4096}, 1004},
        {"a large remainder is written directly", {100, 10000}, {4096, 6004}, 0},
        {"exactly full after small writes", {4000, 96}, {4096}, 0},
        {"empty writes", {0, 0}, {}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RecordingSink sink;
        ASSERT_TRUE(sink.setBufferSize(4096));
        std::vector<uint8_t> expected;
        for (int size : c.sizes) {
            const std::vector<uint8_t> data = bytes(size, static_cast<int>(expected.size()));
            EXPECT_TRUE(sink.writeData(data.data(), data.size()));
            expected.insert(expected.end(), data.begin(), data.end());
        }
        EXPECT_EQ(sink.writes, c.writes);
        // Counted when handed in, before the flush, so waiting bytes are included.
        EXPECT_EQ(sink.bytesWritten(), expected.size());
        EXPECT_TRUE(sink.flush());
        EXPECT_EQ(sink.writes.back(), c.flushed); // a flush writes even when nothing waits
        EXPECT_EQ(sink.received, expected);
    }
}

TEST(TOutputStream, setBufferSizeWritesOutWaitingBytes)
{
    RecordingSink sink;
    EXPECT_TRUE(sink.flush()); // unbuffered: nothing to do
    EXPECT_TRUE(sink.writes.empty());
    sink.setBufferSize(16);
    sink.writeUint32(7);
    EXPECT_TRUE(sink.writes.empty());
    // Turning the buffer off must not lose the 4 waiting bytes; they go out first, and the next
    // write passes straight through.
    sink.setBufferSize(0);
    EXPECT_EQ(sink.writes, (std::vector<uint64_t>{4}));
    sink.writeUint8(1);
    EXPECT_EQ(sink.writes, (std::vector<uint64_t>{4, 1}));
}

TEST(TOutputStream, failedWriteSetsAStickyErrorButCountsTheBytes)
{
    RecordingSink sink;
    EXPECT_TRUE(sink.writeUint16(1));
    sink.failing = true;
    EXPECT_FALSE(sink.writeData("abc", 3));
    EXPECT_FALSE(sink.error()); // the raw write leaves the flag alone
    EXPECT_FALSE(sink.writeUint32(2));
    EXPECT_TRUE(sink.error());
    sink.failing = false;
    EXPECT_FALSE(sink.writeUint8(3)); // reaches the sink, but the stream has failed before
    EXPECT_EQ(sink.received.size(), 3u);
    // Failed writes count as well: 2 + 3 + 4 + 1 = 10, though only 3 bytes arrived.
    EXPECT_EQ(sink.bytesWritten(), 2u + 3 + 4 + 1);
    sink.resetByteCount();
    EXPECT_EQ(sink.bytesWritten(), 0u);
}

TEST(TOutputStream, writeStringEndsWithOneZeroByte)
{
    struct Case
    {
        const char* text;
        std::vector<uint8_t> bytes;
    };
    const Case cases[] = {
        {"", {0}},
        {"ab", {'a', 'b', 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        RecordingSink sink;
        EXPECT_TRUE(sink.writeString(c.text));
        EXPECT_EQ(sink.received, c.bytes);
    }
    RecordingSink failing;
    failing.failing = true;
    EXPECT_FALSE(failing.writeString("x"));
    EXPECT_TRUE(failing.error());
}

TEST(TOutputStream, writeFromCopiesInPieces)
{
    std::vector<uint8_t> data(9000);
    for (size_t i = 0; i < data.size(); i++)
        data[i] = static_cast<uint8_t>(i * 3);
    TMemoryStream source;
    source.writeData(data.data(), data.size());

    RecordingSink sink;
    EXPECT_TRUE(sink.writeFrom(source, 0));
    EXPECT_TRUE(sink.writeFrom(source, 9000));
    // 9000 bytes split into two pieces of 4096 and the last 808; the empty copy before adds no
    // write.
    EXPECT_EQ(sink.writes, (std::vector<uint64_t>{4096, 4096, 808}));
    EXPECT_EQ(sink.received, data);
    EXPECT_EQ(source.bytesRead(), 9000u);
    // The source is at its end, so here it is the read that fails.
    EXPECT_FALSE(sink.writeFrom(source, 1));

    // Bytes are available again, so the next failure comes from the sink.
    source.setReadPosition(0);
    sink.failing = true;
    EXPECT_FALSE(sink.writeFrom(source, 100));
}
