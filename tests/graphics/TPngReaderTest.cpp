// PNG reading and writing: every colour form, files made by another encoder (tools/make-image-fixtures.py),
// round trips, and damaged data.
#include "graphics/TPngReader.h"
#include "graphics/TPngWriter.h"

#include "core/streams/TMemoryStream.h"
#include "support/CapturedOutput.h"
#include "support/RefusingOutput.h"

#include <gtest/gtest.h>
#include <png.h>
#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// Reads a file under tests/data in binary mode, so no byte is translated. A missing file yields no
// data: the check then fails with the file's name, but the test goes on with an empty vector,
// which decode cannot open.
Bytes readFixture(const std::string& name)
{
    std::ifstream stream(std::string(BROKVALE_SOURCE_DIR) + "/tests/data/" + name, std::ios::binary);
    std::ostringstream text;
    text << stream.rdbuf();
    const std::string data = text.str();
    EXPECT_FALSE(data.empty()) << name;
    return Bytes(data.begin(), data.end());
}

void setBytes(TMemoryStream& stream, const Bytes& bytes)
{
    stream.clear();
    stream.write(bytes.data(), bytes.size());
}

// Keeps opened apart from read because damage can show up at either step. The size fields are
// copied from the reader even when opening failed, while pixels stays empty in that case.
struct Decoded
{
    bool opened = false;
    bool read = false;
    int width = 0, height = 0, bitDepth = 0, channels = 0;
    bool hasAlpha = false;
    Bytes pixels;
};

// Runs one file through a fresh TPngReader. With the default empty name, messages start with "PNG
// error: "; a given name is put in as "PNG error in name: ".
Decoded decode(const Bytes& file, bool expandToRgba, bool bottomUp = false, const char* name = "")
{
    TMemoryStream stream;
    setBytes(stream, file);
    TPngReader reader;
    Decoded out;
    out.opened = reader.open(stream, int(file.size()), expandToRgba, name);
    out.width = reader.getWidth();
    out.height = reader.getHeight();
    out.bitDepth = reader.getBitDepth();
    out.channels = reader.getChannels();
    out.hasAlpha = reader.hasAlpha();
    if (out.opened) {
        // The size follows what the reader reports, not the file's own form: 2 x 2 pixels with 4
        // channels of 16 bits need 2 * 2 * 4 * 16 / 8 = 32 bytes. The 0xCD filling makes bytes
        // that read leaves unwritten show up in the comparison.
        out.pixels.assign(size_t(out.width) * out.height * out.channels * out.bitDepth / 8, 0xCD);
        out.read = reader.read(out.pixels.data(), bottomUp);
    }
    return out;
}

// A PNG written by libpng with the given form; rows are in the file's own packing.
Bytes makePng(int width, int height, int colorType, int bitDepth, const Bytes& rows, int interlace = PNG_INTERLACE_NONE,
              const png_color_16* transparentGrey = nullptr)
{
    Bytes file;
    // No error handlers are given and no jump point is set, so an error inside libpng would end
    // the process. Callers must pass a valid pairing of colour type and bit depth.
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    // libpng hands over its output in pieces of varying length; the callback gets the vector back
    // through the io pointer and appends each piece.
    png_set_write_fn(
        png, &file,
        [](png_structp p, png_bytep data, size_t length) {
            Bytes* out = static_cast<Bytes*>(png_get_io_ptr(p));
            out->insert(out->end(), data, data + length);
        },
        nullptr);
    png_set_IHDR(png, info, png_uint_32(width), png_uint_32(height), bitDepth, colorType, interlace,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    // Must come before png_write_info, which writes the chunks that precede the image data.
    if (transparentGrey)
        png_set_tRNS(png, info, nullptr, 0, transparentGrey);
    png_write_info(png, info);
    // The row length is derived, so rows must hold exactly height rows of equal length, padding
    // bits included: two bytes for a 1-bit image of 3 x 2 give a stride of 1.
    const size_t stride = rows.size() / size_t(height);
    std::vector<png_bytep> pointers;
    for (int y = 0; y < height; y++)
        pointers.push_back(const_cast<uint8_t*>(rows.data()) + size_t(y) * stride);
    // png_write_image runs the passes of an interlaced image by itself, so the rows are given the
    // same way for both interlace settings.
    png_write_image(png, pointers.data());
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return file;
}

// The formulas of tools/make-image-fixtures.py.
Bytes fixtureRgb(int x, int y)
{
    // Pixel (1, 2) is 50, 140, 80. Larger images wrap around at 256: in row 10 green is 10 * 60 +
    // 20 = 620, stored as 108. Changing a factor here breaks the match with the fixture files.
    return {uint8_t(x * 40 + 10), uint8_t(y * 60 + 20), uint8_t((x + y) * 25 + 5)};
}

Bytes fixtureRgba(int x, int y)
{
    // Alpha varies from pixel to pixel too, so a lost or shifted alpha byte shows. At (4, 4) it is
    // 16 * 30 + 15 = 495, stored as 239.
    Bytes pixel = fixtureRgb(x, y);
    pixel.push_back(uint8_t((x * 3 + y) * 30 + 15));
    return pixel;
}

// Builds the expected bytes row by row from the top. The pixel function decides how many bytes a
// pixel has, so the same helper serves 8-bit RGB and 16-bit RGBA.
Bytes image(int width, int height, const std::function<Bytes(int, int)>& pixel)
{
    Bytes out;
    for (int y = 0; y < height; y++) {
        for (int x = 0; x < width; x++) {
            const Bytes p = pixel(x, y);
            out.insert(out.end(), p.begin(), p.end());
        }
    }
    return out;
}

} // namespace

TEST(TPngReader, readsFilesOfAnotherEncoderInEveryForm)
{
    // The expected values describe the decoded result, not the file: the palette image, for
    // example, is expected as 8 bits and 4 channels.
    struct Case
    {
        const char* file;
        bool expand;
        int width, height, bitDepth, channels;
        bool hasAlpha;
        std::function<Bytes(int, int)> pixel;
    };
    const auto paletteEntry = [](int x, int y, bool) {
        // The palette index counts through the 4 pixel wide image row by row and starts over after
        // 4, giving 0 1 2 3 / 4 0 1 2. Pixel (3, 1) has index 7 % 5 = 2 and so the bytes 100, 155,
        // 14, 200.
        const int i = (x + 4 * y) % 5;
        const uint8_t alphas[] = {0, 128, 200, 255, 255};
        return Bytes{uint8_t(50 * i), uint8_t(255 - 50 * i), uint8_t(7 * i), alphas[i]};
    };
    const auto greyAlpha16 = [](int x, int y) {
        // Pixel (1, 1) has grey 0x1234 * 4 = 0x48D0 and alpha 0xFFFF - 0x3333 = 0xCCCC. The grey
        // sample is expected three times, high byte first, followed by alpha.
        const int grey = (0x1234 * (1 + x + 2 * y)) & 0xFFFF;
        const int alpha = 0xFFFF - 0x1111 * (x + 2 * y);
        const uint8_t g0 = uint8_t(grey >> 8), g1 = uint8_t(grey), a0 = uint8_t(alpha >> 8), a1 = uint8_t(alpha);
        return Bytes{g0, g1, g0, g1, g0, g1, a0, a1};
    };
    // Four channels do not imply hasAlpha: expanding the RGB file adds an opaque 255, yet hasAlpha
    // stays false. The palette file comes out with four channels in both forms because its entries
    // carry alpha.
    const Case cases[] = {
        {"rgb8.png", true, 3, 3, 8, 4, false,
         [](int x, int y) { Bytes p = fixtureRgb(x, y); p.push_back(255); return p; }},
        {"rgb8.png", false, 3, 3, 8, 3, false, fixtureRgb},
        {"rgba8-interlaced.png", true, 5, 5, 8, 4, true, fixtureRgba},
        // Alpha is dropped only without expansion, and then only from RGBA files.
        {"rgba8-interlaced.png", false, 5, 5, 8, 3, false, fixtureRgb},
        {"palette4-trns.png", true, 4, 2, 8, 4, true, [&](int x, int y) { return paletteEntry(x, y, true); }},
        {"palette4-trns.png", false, 4, 2, 8, 4, true, [&](int x, int y) { return paletteEntry(x, y, false); }},
        // 16 bits stay 16 (most significant byte first) in either form.
        {"gray-alpha16.png", false, 2, 2, 16, 4, true, greyAlpha16},
        {"gray-alpha16.png", true, 2, 2, 16, 4, true, greyAlpha16},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.file) + (c.expand ? " expanded" : ""));
        const Decoded d = decode(readFixture(c.file), c.expand);
        // A failure here leaves the whole test, so the cases after it do not run.
        ASSERT_TRUE(d.opened && d.read);
        EXPECT_EQ(d.width, c.width);
        EXPECT_EQ(d.height, c.height);
        EXPECT_EQ(d.bitDepth, c.bitDepth);
        EXPECT_EQ(d.channels, c.channels);
        EXPECT_EQ(d.hasAlpha, c.hasAlpha);
        EXPECT_EQ(d.pixels, image(c.width, c.height, c.pixel));
    }
}

TEST(TPngReader, widensLowBitGreyAndGreyTransparency)
{
    // 1-bit grey, 3 x 2: 1 0 1 / 0 1 1 (packed from the high bit).
    const Bytes bits = {0b10100000, 0b01100000};
    // Each row starts on a new byte, so the low five bits are padding. The samples 1 0 1 widen to
    // 255 0 255, and each is repeated for red, green and blue even without expansion.
    const Decoded grey = decode(makePng(3, 2, PNG_COLOR_TYPE_GRAY, 1, bits), false);
    ASSERT_TRUE(grey.read);
    EXPECT_EQ(grey.channels, 3);
    EXPECT_EQ(grey.pixels, (Bytes{255, 255, 255, 0, 0, 0, 255, 255, 255, 0, 0, 0, 255, 255, 255, 255, 255, 255}));

    // 8-bit grey whose value 7 is transparent.
    png_color_16 transparent = {};
    transparent.gray = 7;
    // The sample 7 matches the transparent value and gets alpha 0 but keeps its grey; 9 does not
    // match and gets 255.
    const Decoded keyed = decode(makePng(2, 1, PNG_COLOR_TYPE_GRAY, 8, {7, 9}, PNG_INTERLACE_NONE, &transparent), true);
    ASSERT_TRUE(keyed.read);
    EXPECT_TRUE(keyed.hasAlpha);
    EXPECT_EQ(keyed.pixels, (Bytes{7, 7, 7, 0, 9, 9, 9, 255}));

    // 16-bit RGB expanded keeps every sample whole and fills alpha with 65535.
    const Bytes wide = {0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC};
    const Decoded rgb16 = decode(makePng(1, 1, PNG_COLOR_TYPE_RGB, 16, wide), true);
    ASSERT_TRUE(rgb16.read);
    EXPECT_EQ(rgb16.bitDepth, 16);
    EXPECT_EQ(rgb16.pixels, (Bytes{0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC, 0xFF, 0xFF}));
}

TEST(TPngReader, interlacedAndPlainFilesGiveTheSamePixels)
{
    // Neither 13 nor 11 is a multiple of 8, the block size of Adam7, so the passes also have to
    // deal with incomplete blocks at the right and bottom edges.
    const Bytes pixels = image(13, 11, fixtureRgba);
    const Decoded plain = decode(makePng(13, 11, PNG_COLOR_TYPE_RGBA, 8, pixels), true);
    const Decoded interlaced = decode(makePng(13, 11, PNG_COLOR_TYPE_RGBA, 8, pixels, PNG_INTERLACE_ADAM7), true);
    ASSERT_TRUE(plain.read && interlaced.read);
    // Both results are compared with the source and not just with each other, which would miss an
    // error common to both.
    EXPECT_EQ(plain.pixels, pixels);
    EXPECT_EQ(interlaced.pixels, pixels);
}

TEST(TPngReader, bottomUpPutsTheLastRowFirst)
{
    const Decoded d = decode(readFixture("rgb8.png"), false, true);
    ASSERT_TRUE(d.read);
    // Output row y is file row 2 - y; the order of pixels within a row stays as it was.
    EXPECT_EQ(d.pixels, image(3, 3, [](int x, int y) { return fixtureRgb(x, 2 - y); }));
}

TEST(TPngWriter, roundTripsRgbAndRgbaInBothRowOrders)
{
    for (bool alpha : {false, true}) {
        for (bool bottomUp : {false, true}) {
            SCOPED_TRACE(std::string(alpha ? "RGBA" : "RGB") + (bottomUp ? " bottom up" : ""));
            const Bytes pixels = image(7, 5, alpha ? fixtureRgba : fixtureRgb);
            TMemoryStream stream;
            TPngWriter writer;
            ASSERT_TRUE(writer.open(stream, 7, 5, alpha));
            ASSERT_TRUE(writer.write(pixels.data(), bottomUp));
            // One open allows one write: a second write without opening again must report failure.
            EXPECT_FALSE(writer.write(pixels.data(), bottomUp));
            const Bytes file(stream.data(), stream.data() + stream.size());
            // Written bottom up and read top down, the rows come back reversed.
            const Decoded d = decode(file, alpha, bottomUp);
            ASSERT_TRUE(d.read);
            EXPECT_EQ(d.channels, alpha ? 4 : 3);
            EXPECT_EQ(d.hasAlpha, alpha);
            // Writer and reader get the same bottomUp value, so the two row orders cancel out and
            // the result equals the source.
            EXPECT_EQ(d.pixels, pixels);
        }
    }
}

TEST(TPngReader, refusesNonPngData)
{
    // No data at all, a signature cut off after three of its eight bytes, and the start of another
    // image format.
    for (const Bytes& data : {Bytes{}, Bytes{0x89, 'P', 'N'}, Bytes{'G', 'I', 'F', '8', '9', 'a', 0, 0, 0, 0}}) {
        Decoded d;
        const std::string printed = printedBy([&] { d = decode(data, true); });
        EXPECT_FALSE(d.opened);
        EXPECT_EQ(d.width, 0);
        EXPECT_EQ(printed, "PNG error: not a PNG image\n");
    }
    TPngReader unopened;
    uint8_t pixel[4];
    // A reader that was never opened has to refuse as well.
    EXPECT_FALSE(unopened.read(pixel, false));
}

TEST(TPngReader, truncatedFilesFailWithoutReadingPastTheData)
{
    // Large enough that the cuts below fall into the header chunk as well as the image data.
    const Bytes file = makePng(64, 48, PNG_COLOR_TYPE_RGB, 8, image(64, 48, fixtureRgb));
    // The image is complete once the last IDAT chunk has been read; the end chunk is never looked at.
    const size_t imageEnd = file.size() - 12;
    // Cuts start right after the 8-byte signature. They stop before the last 4 bytes of the final
    // IDAT chunk, its checksum, so each cut loses at least one byte of compressed data. Steps of 7
    // let the cuts drift across field boundaries.
    for (size_t cut = 8; cut < imageEnd - 4; cut += 7) {
        SCOPED_TRACE(cut);
        Decoded d;
        const std::string printed = printedBy([&] { d = decode(Bytes(file.begin(), file.begin() + long(cut)), true); });
        EXPECT_FALSE(d.opened && d.read);
        // rfind with position 0 can match at the very start only, so this tests for a prefix.
        EXPECT_EQ(printed.rfind("PNG error: ", 0), 0u) << printed;
    }
    EXPECT_NE(printedBy([&] { decode(Bytes(file.begin(), file.begin() + long(imageEnd) - 40), true); })
                  .find("PNG error: the image data ends early"),
              std::string::npos);
}

TEST(TPngReader, corruptedChunksFail)
{
    const Bytes file = makePng(16, 16, PNG_COLOR_TYPE_RGBA, 8, image(16, 16, fixtureRgba));
    struct Case { const char* name; size_t at; };
    // Offsets in the file: signature 0 to 7, IHDR length 8, type 12, data 16 to 28, checksum 29 to
    // 32. IDAT follows directly with its length at 33, type at 37 and data from 41, so 33 + 10
    // hits its third data byte.
    const Case cases[] = {
        {"IHDR data (checksum)", 16 + 2},
        {"IHDR checksum", 29},
        {"IDAT data (checksum)", 33 + 10},
        {"IDAT length", 33},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes damaged = file;
        damaged[c.at] ^= 0x5A;
        Decoded d;
        const std::string printed = printedBy([&] { d = decode(damaged, true); });
        EXPECT_FALSE(d.opened && d.read);
        EXPECT_EQ(printed.rfind("PNG error: ", 0), 0u) << printed;
    }

    // Every single flipped byte, anywhere: a clean result either way.
    for (size_t at = 8; at < file.size(); at++) {
        Bytes damaged = file;
        damaged[at] ^= 0xFF;
        // No result is checked, since damage in the end chunk can still leave a complete image.
        // What counts is that the call returns; printedBy catches the messages.
        printedBy([&] { decode(damaged, true); });
    }
}

TEST(TPngWriter, reportsAStreamThatRefusesBytesAndBadSizes)
{
    const Bytes pixels = image(32, 32, fixtureRgba);
    // Measured against a PNG file, 0 lies before the signature, 8 right after it, and 40 beyond
    // the header chunk, which ends at byte 33.
    for (uint64_t limit : {0, 8, 40, 200}) {
        SCOPED_TRACE(limit);
        RefusingOutput out(limit);
        TPngWriter writer;
        // Starts out true so that the false checked below must come from the writer. Either call
        // may be the one to notice the refusal; the message has to be the same and appear once.
        bool written = true;
        const std::string printed =
            printedBy([&] { written = writer.open(out, 32, 32, true) && writer.write(pixels.data(), false); });
        EXPECT_FALSE(written);
        EXPECT_EQ(printed, "PNG error: the stream refused the image data\n");
    }
    TMemoryStream stream;
    TPngWriter writer;
    std::vector<bool> opened;
    const std::string printed = printedBy([&] {
        opened.push_back(writer.open(stream, 0, 4, false));
        opened.push_back(writer.open(stream, 4, -1, false));
        // 65536 * 65536 is 2^32, which would wrap to 0 in 32-bit arithmetic and look like a tiny
        // image.
        opened.push_back(writer.open(stream, 65536, 65536, true));
    });
    EXPECT_EQ(opened, std::vector<bool>(3, false));
    EXPECT_NE(printed.find("cannot write an image of 4 x -1 pixels"), std::string::npos) << printed;
    // After the failed opens there is nothing to write to.
    EXPECT_FALSE(writer.write(pixels.data(), false));
}

TEST(TPngReader, everyFailurePrintsOneLineNamingTheFile)
{
    const Bytes file = makePng(16, 16, PNG_COLOR_TYPE_RGBA, 8, image(16, 16, fixtureRgba));
    Bytes badChecksum = file;
    badChecksum[29] ^= 0x5A;
    Bytes tooLarge = file;
    // IHDR width 2^31 - 1 (the largest libpng takes), checksum fixed.
    tooLarge[16] = 0x7F;
    tooLarge[17] = tooLarge[18] = tooLarge[19] = 0xFF;
    // A chunk's checksum covers its type and data but not its length: 4 + 13 = 17 bytes from
    // offset 12. It is stored with the most significant byte first.
    const uint32_t crc = uint32_t(crc32(0, tooLarge.data() + 12, 17));
    for (int i = 0; i < 4; i++)
        tooLarge[29 + i] = uint8_t(crc >> (24 - 8 * i));
    struct Case
    {
        const char* name;
        Bytes data;
        const char* reason;  // the start of it, after the name
    };
    // Taking 40 bytes off the end removes the 12-byte end chunk, the 4-byte IDAT checksum and 24
    // bytes of image data. For the oversized image the empty reason leaves the wording after the
    // name open.
    const Case cases[] = {
        {"not a PNG", Bytes{'G', 'I', 'F', '8'}, "not a PNG image"},
        {"header checksum", badChecksum, "IHDR: CRC error"},
        {"cut in the image data", Bytes(file.begin(), file.end() - 40), "the image data ends early"},
        {"too large", tooLarge, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Decoded d;
        const std::string printed = printedBy([&] { d = decode(c.data, true, false, "textures/wall.png"); });
        EXPECT_FALSE(d.opened && d.read);
        const std::string start = std::string("PNG error in textures/wall.png: ") + c.reason;
        EXPECT_EQ(printed.rfind(start, 0), 0u) << printed;
        EXPECT_EQ(std::count(printed.begin(), printed.end(), '\n'), 1) << printed;
    }
}
