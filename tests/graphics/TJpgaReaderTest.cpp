/*
 * Checks a container that keeps colour as a JPEG and alpha as a separate lossless plane. The tests
 * write an image to memory, then read it back whole, with one header field overwritten, or cut
 * short. The layout they rely on is the magic "jpga", the width at byte 4, the height at 8, the
 * JPEG length at 12, the JPEG from 16, and then the alpha length followed by the alpha data.
 */
#include "graphics/TJpgaReader.h"
#include "graphics/TJpgaWriter.h"

#include "core/streams/TMemoryStream.h"
#include "support/CapturedOutput.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// Colour changes smoothly to survive JPEG, while alpha jumps by 13 per column and wraps at 256, so
// any lossy storage of it would show. Width and height must be at least 2 because of the
// divisions.
Bytes rgbaImage(int width, int height)
{
    Bytes rgba;
    for (int y = 0; y < height; y++) {
        for (int x = 0; x < width; x++) {
            rgba.push_back(uint8_t(x * 255 / (width - 1)));
            rgba.push_back(uint8_t(y * 255 / (height - 1)));
            rgba.push_back(100);
            rgba.push_back(uint8_t((x * 13 + y * 7) & 0xFF));  // alpha is stored without loss
        }
    }
    return rgba;
}

Bytes writeJpga(const Bytes& rgba, int width, int height)
{
    TMemoryStream stream;
    TJpgaWriter writer(&stream, width, height, 90);
    EXPECT_TRUE(writer.write(rgba.data()));
    return Bytes(stream.data(), stream.data() + stream.size());
}

// The result of open is left out on purpose of the return value: after a failed open, read itself
// has to return false.
bool readJpga(const Bytes& file, Bytes& rgba, int& width, int& height, const char* name = "")
{
    TMemoryStream stream;
    stream.write(file.data(), file.size());
    TJpgaReader reader;
    reader.open(stream, int(file.size()), name);
    width = reader.getWidth();
    height = reader.getHeight();
    // Computed in 64 bits, with negative sizes taken as 0, so that a damaged header cannot
    // overflow the product or turn it into a huge one.
    const uint64_t bytes = uint64_t(std::max(width, 0)) * uint64_t(std::max(height, 0)) * 4;
    // A size this large must be refused before anything is written.
    uint8_t none[4];
    // A width of 0x7FFFFFFF with 16 rows would ask for about 137 billion bytes, so above 64 MiB
    // the reader gets a four-byte buffer it must not touch.
    if (bytes > 64 * 1024 * 1024)
        return reader.read(none);
    rgba.assign(size_t(bytes), 0);
    return reader.read(rgba.data());
}

// Uses memcpy because a field after the JPEG can lie at an odd address, where reading through a
// uint32_t pointer is not allowed.
uint32_t fieldAt(const Bytes& file, size_t at)
{
    uint32_t value;
    std::memcpy(&value, file.data() + at, 4);
    return value;
}

void setField(Bytes& file, size_t at, uint32_t value)
{
    std::memcpy(file.data() + at, &value, 4);
}

} // namespace

TEST(TJpgaReader, roundTripsColourAndExactAlpha)
{
    const Bytes rgba = rgbaImage(33, 20);
    const Bytes file = writeJpga(rgba, 33, 20);
    ASSERT_EQ(std::memcmp(file.data(), "jpga", 4), 0);
    EXPECT_EQ(fieldAt(file, 4), 33u);
    EXPECT_EQ(fieldAt(file, 8), 20u);

    Bytes back;
    int width = 0, height = 0;
    ASSERT_TRUE(readJpga(file, back, width, height));
    EXPECT_EQ(width, 33);
    EXPECT_EQ(height, 20);
    for (size_t i = 0; i < rgba.size(); i++) {
        if (i % 4 == 3)
            ASSERT_EQ(back[i], rgba[i]) << i;
        else
            ASSERT_NEAR(back[i], rgba[i], 12) << i;
    }
}

TEST(TJpgaReader, refusesDamagedFiles)
{
    const Bytes good = writeJpga(rgbaImage(16, 16), 16, 16);
    const size_t jpegLength = fieldAt(good, 12);
    // The alpha length directly follows the JPEG, so its place varies with the size of the
    // compressed data.
    const size_t alphaAt = 16 + jpegLength;
    struct Case { const char* name; size_t at; uint32_t value; };
    // Added to 16 in 32 bits, 0xFFFFFFF0 wraps to 0, so a bounds check done that way would let it
    // pass. A JPEG length one short also makes the reader take the alpha length from one byte too
    // early.
    const Case cases[] = {
        {"width 0", 4, 0},
        {"another width", 4, 17},
        {"huge size", 4, 0x7FFFFFFF},
        {"jpeg length 0", 12, 0},
        {"jpeg length past the data", 12, 0xFFFFFFF0},
        {"jpeg length one short", 12, uint32_t(jpegLength - 1)},
        {"alpha length 0", alphaAt, 0},
        {"alpha length past the data", alphaAt, 0xFFFFFFF0},
        {"alpha length one past the data", alphaAt, fieldAt(good, alphaAt) + 1},
        {"half the alpha plane", alphaAt, fieldAt(good, alphaAt) / 2},
    };
    // Each failure prints one line that names the file.
    const auto oneLineNamingTheFile = [](const std::string& printed) {
        // The failure may come from the container or from the JPEG inside it, and both must give
        // the name passed to open.
        EXPECT_TRUE(printed.rfind("jpga error in ui/icon.jpga: ", 0) == 0 ||
                    printed.rfind("JPEG error in ui/icon.jpga: ", 0) == 0)
            << printed;
        EXPECT_EQ(std::count(printed.begin(), printed.end(), '\n'), 1) << printed;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes file = good;
        setField(file, c.at, c.value);
        Bytes rgba;
        int width = 0, height = 0;
        bool read = true;
        oneLineNamingTheFile(printedBy([&] { read = readJpga(file, rgba, width, height, "ui/icon.jpga"); }));
        EXPECT_FALSE(read);
    }
    for (size_t cut = 0; cut < good.size(); cut += 11) {
        SCOPED_TRACE(cut);
        Bytes rgba;
        int width = 0, height = 0;
        bool read = true;
        oneLineNamingTheFile(printedBy(
            [&] { read = readJpga(Bytes(good.begin(), good.begin() + long(cut)), rgba, width, height, "ui/icon.jpga"); }));
        EXPECT_FALSE(read);
    }
}

TEST(TJpgaReader, aWrongMagicLeavesTheSizeZero)
{
    Bytes file = writeJpga(rgbaImage(4, 4), 4, 4);
    // The magic is compared with case, so a capital J is already wrong.
    file[0] = 'J';
    TMemoryStream stream;
    stream.write(file.data(), file.size());
    TJpgaReader reader;
    EXPECT_FALSE(reader.open(stream, int(file.size())));
    EXPECT_EQ(reader.getWidth(), 0);
    EXPECT_EQ(reader.getHeight(), 0);
    uint8_t rgba[64];
    EXPECT_FALSE(reader.read(rgba));
    // Without a stream, the writer can be built but write returns false.
    TJpgaWriter nowhere(nullptr, 4, 4, 85);
    EXPECT_FALSE(nowhere.write(rgba));
}
