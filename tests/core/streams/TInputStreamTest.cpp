/*
 * Exercises the reading calls shared by all input streams: typed values, strings and lines, bulk
 * copying, skipping and partial reads. Most tests fill a memory stream and read it back through a
 * base reference; the partial-read test repeats the same steps on a file and on a minimal subclass
 * that supplies only read(). Each stream carries its position, byte count, byte order and error
 * flag from call to call, so the expectations depend on the order of the calls. Running out of
 * data sets the error flag for typed values, but not for strings, lines, bulk calls or partial
 * reads.
 */
#include "core/streams/TInputStream.h"

#include "core/streams/TFileInputStream.h"
#include "core/streams/TMemoryStream.h"
#include "core/text/TString.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

// A memory stream holding the given bytes, read with the given byte order.
struct Source
{
    // Writing leaves the read position at the start, so the bytes can be read at once from the
    // same object.
    Source(const std::vector<uint8_t>& bytes, int order = 1)
    {
        stream.writeData(bytes.data(), bytes.size());
        in.setByteOrder(order);
    }
    Source(const std::string& text) : Source(std::vector<uint8_t>(text.begin(), text.end())) {}
    TMemoryStream stream;
    // Refers to this object's own stream, so it must be declared after it; a copied Source would
    // still read from the original's stream.
    TInputStream& in = stream;
};

// A stream known only through the base's all-or-nothing read, whose failed reads still take what was
// there, as a file's do.
class AllOrNothing : public TInputStream
{
public:
    explicit AllOrNothing(const std::vector<uint8_t>& bytes) : mBytes(bytes) {}
    // With 3 bytes left and 5 asked for, 3 are copied, the position moves to the end and the
    // result is false. The position never passes the size, so the subtraction cannot wrap.
    bool read(void* buffer, uint64_t size) override
    {
        const uint64_t n = std::min<uint64_t>(size, mBytes.size() - mPosition);
        std::memcpy(buffer, mBytes.data() + mPosition, n);
        mPosition += n;
        return n == size;
    }

private:
    std::vector<uint8_t> mBytes;
    uint64_t mPosition = 0;
};

} // namespace

TEST(TInputStream, failedTypedReadYieldsZeroAndAStickyError)
{
    // The first two bytes give 1 + 2 * 256 = 513. The failed four-byte read takes nothing from a
    // memory stream, which is why the 3 is still there for readUint8.
    Source source(std::vector<uint8_t>{1, 2, 3});
    TInputStream& in = source.in;
    EXPECT_EQ(in.readUint16(), 513);
    EXPECT_EQ(in.readUint32(), 0u); // one byte left
    EXPECT_TRUE(in.error());
    EXPECT_EQ(in.bytesRead(), 2u);
    EXPECT_EQ(in.readUint8(), 3); // a later read succeeds...
    EXPECT_EQ(in.bytesRead(), 3u);
    EXPECT_TRUE(in.error()); // ...and the flag stays
    EXPECT_EQ(in.readFloat64(), 0.0);
    EXPECT_FALSE(in.readBool());
}

TEST(TInputStream, byteOrderReversesIntegersButNotFloats)
{
    struct Case
    {
        int order;
        uint16_t u16;
        uint32_t u32;
        int16_t i16;
    };
    // Any order but 1 reverses.
    const Case cases[] = {{1, 0x0201, 0x04030201, 0x0201}, {0, 0x0102, 0x01020304, 0x0102}, {2, 0x0102, 0x01020304, 0x0102}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.order);
        // The eight bytes split into 1 2 for the first value, 1 2 3 4 for the second and 1 2 for
        // the third.
        Source source(std::vector<uint8_t>{1, 2, 1, 2, 3, 4, 1, 2}, c.order);
        EXPECT_EQ(source.in.readUint16(), c.u16);
        EXPECT_EQ(source.in.readUint32(), c.u32);
        EXPECT_EQ(source.in.readInt16(), c.i16);
        EXPECT_FALSE(source.in.error());

        // The floats are stored in the machine's own layout and must come back unchanged whatever
        // the order is.
        float f = 1.5f;
        double d = -2.25;
        std::vector<uint8_t> floats(12);
        std::memcpy(floats.data(), &f, 4);
        std::memcpy(floats.data() + 4, &d, 8);
        Source floatSource(floats, c.order);
        EXPECT_EQ(floatSource.in.readFloat32(), 1.5f);
        EXPECT_EQ(floatSource.in.readFloat64(), -2.25);
    }
}

TEST(TInputStream, typedWritesReadBackUnderEitherOrder)
{
    // Reading and writing each have their own byte order, so both are set; the two base references
    // also settle which setByteOrder is meant.
    for (int order : {1, 0}) {
        SCOPED_TRACE(order);
        TMemoryStream stream;
        TOutputStream& out = stream;
        TInputStream& in = stream;
        out.setByteOrder(order);
        in.setByteOrder(order);
        EXPECT_TRUE(out.writeBool(true));
        out.writeInt8(-5);
        out.writeUint8(250);
        out.writeInt16(-1234);
        out.writeUint16(54321);
        out.writeInt32(-123456789);
        out.writeUint32(4000000000u);
        out.writeInt64(-1234567890123456789LL);
        out.writeUint64(18000000000000000000ULL);
        out.writeFloat32(3.5f);
        out.writeFloat64(-0.125);
        EXPECT_TRUE(out.writeString("text"));
        EXPECT_EQ(out.bytesWritten(), 1u + 1 + 1 + 2 + 2 + 4 + 4 + 8 + 8 + 4 + 8 + 5);

        EXPECT_TRUE(in.readBool());
        EXPECT_EQ(in.readInt8(), -5);
        EXPECT_EQ(in.readUint8(), 250);
        EXPECT_EQ(in.readInt16(), -1234);
        EXPECT_EQ(in.readUint16(), 54321);
        EXPECT_EQ(in.readInt32(), -123456789);
        EXPECT_EQ(in.readUint32(), 4000000000u);
        EXPECT_EQ(in.readInt64(), -1234567890123456789LL);
        EXPECT_EQ(in.readUint64(), 18000000000000000000ULL);
        EXPECT_EQ(in.readFloat32(), 3.5f);
        EXPECT_EQ(in.readFloat64(), -0.125);
        EXPECT_STREQ(in.readString().c_str(), "text");
        // A memory stream reports its end as soon as the last byte is taken, whereas a file stream
        // needs a read that runs into it.
        EXPECT_TRUE(stream.eof());
        EXPECT_FALSE(in.error());
    }
    // A round trip would also pass if both sides ignored the order, so this looks at the stored
    // bytes: the highest one comes first.
    TMemoryStream bigEndian;
    bigEndian.TOutputStream::setByteOrder(0);
    bigEndian.writeUint32(0x01020304);
    EXPECT_EQ(bigEndian.data()[0], 1);
    EXPECT_EQ(bigEndian.data()[3], 4);
}

TEST(TInputStream, readStringAndReadLine)
{
    struct Case
    {
        const char* name;
        std::string bytes;
        bool lines;
        std::vector<std::string> results;
    };
    // Each result is one call in turn. Texts with a zero inside need an explicit length, or they
    // would be cut there. In the last case the second "" is an empty line and the third is the end
    // of the data, so the returned text cannot tell them apart.
    const Case cases[] = {
        {"terminated string, then the end", std::string("abc\0", 4), false, {"abc", ""}},
        {"string without terminator", "abc", false, {"abc", ""}},
        {"two strings", std::string("a\0\0b", 4), false, {"a", "", "b"}},
        {"CR LF line then last line", "a\r\nb", true, {"a", "b", ""}},
        {"zero byte ends a line", std::string("x\0y\n", 4), true, {"x", "y", ""}},
        {"carriage returns anywhere are dropped", "p\rq\r\r\n\n", true, {"pq", "", ""}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Source source(c.bytes);
        for (const std::string& expected : c.results)
            EXPECT_EQ(std::string((c.lines ? source.in.readLine() : source.in.readString()).c_str()), expected);
        // Terminators and dropped carriage returns count as read: "a\r\nb" gives 4 although only
        // two characters are returned.
        EXPECT_EQ(source.in.bytesRead(), c.bytes.size());
        EXPECT_FALSE(source.in.error());
    }

    std::string longText(5000, 'w');
    Source longSource(longText + '\n');
    EXPECT_EQ(std::string(longSource.in.readLine().c_str()), longText);
}

TEST(TInputStream, readIntoAndSkipMoveLargeCountsInPieces)
{
    std::vector<uint8_t> data(10000);
    // The pattern repeats every 251 bytes, which does not divide 4096 or 8192, so a piece copied
    // to the wrong place would show.
    for (size_t i = 0; i < data.size(); i++)
        data[i] = static_cast<uint8_t>(i % 251);

    Source source(data);
    TMemoryStream target;
    EXPECT_TRUE(source.in.readInto(target, 0));
    EXPECT_TRUE(source.in.skip(0));
    EXPECT_TRUE(source.in.skip(1000));
    EXPECT_TRUE(source.in.readInto(target, 8000));
    EXPECT_EQ(source.in.bytesRead(), 9000u);
    ASSERT_EQ(target.size(), 8000u);
    EXPECT_EQ(std::memcmp(target.data(), data.data() + 1000, 8000), 0);

    // 1000 bytes remain: nothing of a short piece is delivered, the pieces before it stay copied.
    TMemoryStream partial;
    Source second(data);
    // Of the 10000 bytes 8192 are copied; the next piece wants more than the 1808 left and fails
    // without using them up.
    EXPECT_FALSE(second.in.readInto(partial, 12000));
    EXPECT_EQ(partial.size(), 8192u);
    EXPECT_EQ(second.in.bytesRead(), 8192u);
    // The failed skip leaves the position alone too, so exactly 1808 bytes can still be skipped
    // afterwards.
    EXPECT_FALSE(second.in.skip(5000));
    EXPECT_EQ(second.in.bytesRead(), 8192u);
    EXPECT_TRUE(second.in.skip(1808));
    EXPECT_FALSE(second.in.error()); // readInto and skip report through their result only
}

TEST(TInputStream, readUpToDeliversWhatIsLeftWhenTheDataEndsEarly)
{
    std::vector<uint8_t> data(10000);
    for (size_t i = 0; i < data.size(); i++)
        data[i] = static_cast<uint8_t>(i % 253);
    TempFolder temp;
    temp.writeFile("data", std::string(data.begin(), data.end()));

    struct Case
    {
        const char* name;
        // Builds a fresh stream for each case, as reading uses one up.
        std::function<std::unique_ptr<TInputStream>()> make;
    };
    const Case cases[] = {
        {"memory", [&] { auto s = std::make_unique<TMemoryStream>(); s->write(data.data(), data.size()); return s; }},
        {"file", [&] { return std::make_unique<TFileInputStream>((temp / "data").c_str()); }},
        {"the base's byte reads", [&] { return std::make_unique<AllOrNothing>(data); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<TInputStream> in = c.make();
        std::vector<uint8_t> buffer(8192);
        EXPECT_EQ(in->readUpTo(buffer.data(), 0), 0u);
        EXPECT_EQ(in->readUpTo(buffer.data(), 8192), 8192u);
        EXPECT_EQ(std::memcmp(buffer.data(), data.data(), 8192), 0);
        // 1808 bytes remain: all of them come, however many are asked for.
        EXPECT_EQ(in->readUpTo(buffer.data(), 8192), 1808u);
        EXPECT_EQ(std::memcmp(buffer.data(), data.data() + 8192, 1808), 0);
        EXPECT_EQ(in->bytesRead(), 10000u);
        EXPECT_EQ(in->readUpTo(buffer.data(), 8192), 0u);
        EXPECT_EQ(in->bytesRead(), 10000u);
        EXPECT_FALSE(in->error());
    }
}
