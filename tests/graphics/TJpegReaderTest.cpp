// JPEG reading and writing: round trips, Exif blocks, and truncated and damaged data.
#include "graphics/TJpegReader.h"
#include "graphics/TJpegWriter.h"

#include "core/streams/TFileInputStream.h"
#include "core/streams/TMemoryStream.h"
#include "support/CapturedOutput.h"
#include "support/RefusingOutput.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <jpeglib.h>

#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// A smooth image: JPEG keeps it within a few levels.
Bytes gradient(int width, int height)
{
    Bytes rgb;
    for (int y = 0; y < height; y++) {
        for (int x = 0; x < width; x++) {
            // Width and height must be at least 2: each ramp divides by the size less one, so that
            // the last column and row reach exactly 255.
            rgb.push_back(uint8_t(x * 255 / (width - 1)));
            rgb.push_back(uint8_t(y * 255 / (height - 1)));
            rgb.push_back(uint8_t(128));
        }
    }
    return rgb;
}

// Runs the writer over a memory stream and returns a copy of the bytes, because the stream ends
// with this call. A failure is recorded but does not stop the caller, which then gets whatever was
// written.
Bytes encode(const Bytes& rgb, int width, int height, int quality, bool bottomUp = false)
{
    TMemoryStream stream;
    TJpegWriter writer;
    EXPECT_TRUE(writer.open(stream, width, height, quality));
    EXPECT_TRUE(writer.write(rgb.data(), bottomUp));
    return Bytes(stream.data(), stream.data() + stream.size());
}

// The outcome of one decode. When opening fails, read stays false and rgb stays empty, so two
// outcomes can be compared field by field without checking opened first.
struct Decoded
{
    bool opened = false;
    bool read = false;
    int width = 0, height = 0;
    Bytes rgb;
};

// A negative size stands for the whole length of the file. Any other value is passed on as the
// reader's limit, even when the stream holds more bytes than that.
Decoded decode(const Bytes& file, bool bottomUp = false, int size = -1, const char* name = "")
{
    TMemoryStream stream;
    stream.write(file.data(), file.size());
    TJpegReader reader;
    Decoded out;
    out.opened = reader.open(stream, size < 0 ? int(file.size()) : size, false, name);
    out.width = reader.getWidth();
    out.height = reader.getHeight();
    if (out.opened) {
        // Zero-filled, so that pixels the reader never reaches are the same in every run and the
        // output of two failed reads can be compared.
        out.rgb.assign(size_t(out.width) * out.height * 3, 0);
        out.read = reader.read(out.rgb.data(), bottomUp);
    }
    return out;
}

// Looks at the common length only, so a size mismatch is reported without reading past the shorter
// array.
int largestDifference(const Bytes& a, const Bytes& b)
{
    EXPECT_EQ(a.size(), b.size());
    int largest = 0;
    for (size_t i = 0; i < a.size() && i < b.size(); i++)
        largest = std::max(largest, std::abs(int(a[i]) - int(b[i])));
    return largest;
}

// A libjpeg compressor of its own (not ours) writing RGB into memory, with the library's default settings.
struct LibraryCompressor
{
    // The default size of 0 is for writing tables alone, where no image is ever started.
    explicit LibraryCompressor(int width = 0, int height = 0)
    {
        // The error handler has to be in place before jpeg_create_compress, which reports its own
        // failures through it and keeps the pointer when it clears the rest of the struct.
        info.err = jpeg_std_error(&errors);
        jpeg_create_compress(&info);
        // With buffer null, libjpeg allocates the output itself and enlarges it as needed. It
        // keeps the addresses of both members and fills them in when the output is finished.
        jpeg_mem_dest(&info, &buffer, &size);
        info.image_width = JDIMENSION(width);
        info.image_height = JDIMENSION(height);
        info.input_components = 3;
        info.in_color_space = JCS_RGB;
        // The defaults depend on the input colour space, so in_color_space must be set first.
        // Settings a test changes itself, such as progressive mode, come after this.
        jpeg_set_defaults(&info);
    }
    ~LibraryCompressor()
    {
        jpeg_destroy_compress(&info);
        // jpeg_destroy_compress does not release the memory destination's output buffer; that
        // belongs to the caller and came from malloc.
        std::free(buffer);
    }
    // Compresses rgb, rows top first, after any markers written since start.
    void writeRows(const Bytes& rgb)
    {
        // jpeg_write_scanlines advances next_scanline, which both ends the loop and selects the
        // row.
        while (info.next_scanline < info.image_height) {
            // The cast is needed because JSAMPROW points to non-const samples, though the
            // compressor only reads them. Rows are packed without padding, width * 3 bytes each.
            JSAMPROW row = const_cast<uint8_t*>(rgb.data()) + size_t(info.next_scanline) * info.image_width * 3;
            jpeg_write_scanlines(&info, &row, 1);
        }
        // Writes out what is still held back and sets buffer and size to the final output.
        jpeg_finish_compress(&info);
    }
    // Valid only once writeRows or jpeg_write_tables has completed, since size is not up to date
    // before that.
    Bytes written() const { return Bytes(buffer, buffer + size); }

    // This struct holds pointers to errors, buffer and size below, so a compressor must stay where
    // it was built and not be copied.
    jpeg_compress_struct info;
    jpeg_error_mgr errors;
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
};

// A JPEG made by libjpeg directly, with an APP1 block of the given data when it is not empty.
Bytes jpegWithApp1(const Bytes& app1)
{
    LibraryCompressor compressor(8, 8);
    jpeg_start_compress(&compressor.info, TRUE);
    // A marker may only be written after jpeg_start_compress and before the first row, which puts
    // it ahead of the image data.
    if (!app1.empty())
        jpeg_write_marker(&compressor.info, JPEG_APP0 + 1, app1.data(), unsigned(app1.size()));
    compressor.writeRows(gradient(8, 8));
    return compressor.written();
}

// A stream of tables alone, without an image.
Bytes jpegTablesOnly()
{
    LibraryCompressor compressor;
    // Starts and ends the output on its own, so neither jpeg_start_compress nor
    // jpeg_finish_compress is called.
    jpeg_write_tables(&compressor.info);
    return compressor.written();
}

} // namespace

TEST(TJpegReader, roundTripsWithinTheLossOfTheQuality)
{
    const Bytes rgb = gradient(67, 45);
    const Bytes file = encode(rgb, 67, 45, 85);
    const Decoded d = decode(file);
    ASSERT_TRUE(d.opened && d.read);
    EXPECT_EQ(d.width, 67);
    EXPECT_EQ(d.height, 45);
    EXPECT_LE(largestDifference(d.rgb, rgb), 8);
    // A lower quality makes a smaller file.
    EXPECT_LT(encode(rgb, 67, 45, 20).size(), file.size());
}

TEST(TJpegReader, bottomUpReversesTheRowsForReadingAndWriting)
{
    const Bytes rgb = gradient(16, 24);
    Bytes flipped;
    // Copies the rows from last to first; a row of 16 pixels takes 16 * 3 = 48 bytes.
    for (int y = 23; y >= 0; y--)
        flipped.insert(flipped.end(), rgb.begin() + y * 48, rgb.begin() + (y + 1) * 48);

    // Only one side is flipped in each of the two cases. Flipping both would give the original
    // image back and hide a flag that had no effect.
    const Decoded read = decode(encode(rgb, 16, 24, 95), true);
    ASSERT_TRUE(read.read);
    EXPECT_LE(largestDifference(read.rgb, flipped), 12);
    const Decoded written = decode(encode(rgb, 16, 24, 95, true));
    ASSERT_TRUE(written.read);
    EXPECT_LE(largestDifference(written.rgb, flipped), 12);
}

TEST(TJpegReader, copiesTheExifBlock)
{
    Bytes exif = {'E', 'x', 'i', 'f', 0, 0};
    // Six bytes of header and 2042 of payload make a block of 2048 bytes. The payload values wrap
    // at 256, so a shifted or shortened copy would not match.
    for (int i = 0; i < 2042; i++)
        exif.push_back(uint8_t(i * 7));
    // APP1 blocks are not only used for Exif, so the reader has to look at the header inside the
    // block as well as the marker.
    const Bytes other = {'h', 't', 't', 'p', ':', '/', '/', 'x'};
    struct Case { const char* name; std::vector<Bytes> blocks; bool keep; bool found; };
    const Case cases[] = {
        {"exif", {exif}, true, true},
        {"not kept", {exif}, false, false},
        {"none", {}, true, false},
        {"another APP1 block", {other}, true, false},
        {"too short", {{'E', 'x', 'i', 'f', 0, 0}}, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Bytes file = jpegWithApp1(c.blocks.empty() ? Bytes() : c.blocks[0]);
        TMemoryStream in;
        in.write(file.data(), file.size());
        TJpegReader reader;
        ASSERT_TRUE(reader.open(in, int(file.size()), c.keep));
        TMemoryStream out;
        // A found block comes out with its six-byte Exif header included, which is why the output
        // is compared with the whole of exif. A block with nothing after that header counts as not
        // found.
        EXPECT_EQ(reader.copyExif(out), c.found);
        if (c.found) {
            EXPECT_EQ(Bytes(out.data(), out.data() + out.size()), exif);
        }
    }
}

TEST(TJpegReader, refusesDataWithoutAnImage)
{
    const Bytes tables = jpegTablesOnly();
    for (const Bytes& data : {tables, Bytes{}, Bytes{0xFF, 0xD8}, Bytes{'n', 'o', 't', ' ', 'j', 'p', 'g'}}) {
        Decoded d;
        const std::string printed = printedBy([&] { d = decode(data); });
        EXPECT_FALSE(d.opened);
        EXPECT_EQ(d.width, 0);
        // rfind with position 0 can only match at the start, so this checks a prefix.
        EXPECT_EQ(printed.rfind("JPEG error: ", 0), 0u) << printed;
    }
    TJpegReader unopened;
    uint8_t pixel[3];
    EXPECT_FALSE(unopened.read(pixel, false));
}

TEST(TJpegReader, truncatedDataGivesFalse)
{
    const Bytes rgb = gradient(96, 80);
    for (bool progressive : {false, true}) {
        SCOPED_TRACE(progressive ? "progressive" : "baseline");
        Bytes file;
        if (progressive) {
            LibraryCompressor compressor(96, 80);
            jpeg_simple_progression(&compressor.info);
            jpeg_start_compress(&compressor.info, TRUE);
            compressor.writeRows(rgb);
            file = compressor.written();
        } else {
            file = encode(rgb, 96, 80, 85);
        }
        // Cut in the data itself, and through the size limit with the whole file behind it: the same
        // outcome, false, either way.
        std::vector<size_t> cuts;
        std::vector<Decoded> shortData, shortLimit;
        const std::string printed = printedBy([&] {
            // Every cut is shorter than the file, so at least its last byte is missing. The first
            // cut, 0, leaves no data at all.
            for (size_t cut = 0; cut < file.size(); cut += 97) {
                cuts.push_back(cut);
                shortData.push_back(decode(Bytes(file.begin(), file.begin() + long(cut))));
                shortLimit.push_back(decode(file, false, int(cut)));
            }
        });
        for (size_t i = 0; i < cuts.size(); i++) {
            SCOPED_TRACE(cuts[i]);
            // Short cuts may fail in open and longer ones in read, so only the two together are
            // required to be false.
            EXPECT_FALSE(shortData[i].opened && shortData[i].read);
            EXPECT_EQ(shortData[i].opened, shortLimit[i].opened);
            EXPECT_EQ(shortData[i].read, shortLimit[i].read);
            // Even the pixels decoded before the failure must agree between the two ways of
            // cutting.
            EXPECT_EQ(shortData[i].rgb, shortLimit[i].rgb);
        }
        EXPECT_NE(printed.find("JPEG error: the image data ends early"), std::string::npos);
    }
}

TEST(TJpegReader, aSizeLimitBeyondTheDataIsAnUpperBound)
{
    // Noise keeps the larger file well past one 8192-byte block, with a short block at its end.
    Bytes noise(256 * 128 * 3);
    for (size_t i = 0; i < noise.size(); i++)
        noise[i] = uint8_t((i * 2654435761u) >> 13);
    const Bytes small = encode(gradient(8, 8), 8, 8, 85);
    const Bytes large = encode(noise, 256, 128, 95);
    // These three conditions keep the sizes meaningful: the small file fits in one block, while
    // the large one fills two and ends in a partial block.
    ASSERT_LT(small.size(), 8192u);
    ASSERT_GT(large.size() % 8192, 0u);
    ASSERT_GT(large.size(), 2 * 8192u);
    TempFolder temp;
    for (const Bytes* file : {&small, &large}) {
        const Decoded exact = decode(*file);
        ASSERT_TRUE(exact.read);
        temp.writeFile("image.jpg", std::string(file->begin(), file->end()));
        // One byte over, a whole block over, and the largest int, to which nothing can be added
        // without overflow.
        for (const int limit : {int(file->size()) + 1, int(file->size()) + 8192, INT_MAX}) {
            for (const bool fromFile : {false, true}) {
                SCOPED_TRACE(std::to_string(file->size()) + " bytes, limit " + std::to_string(limit) +
                             (fromFile ? ", file" : ", memory"));
                TMemoryStream memory;
                memory.write(file->data(), file->size());
                TFileInputStream disk((temp / "image.jpg").c_str());
                TJpegReader reader;
                // The cast gives both branches of the conditional the same base type, so it yields
                // a reference to the chosen stream.
                ASSERT_TRUE(reader.open(fromFile ? static_cast<TInputStream&>(disk) : memory, limit, false));
                Bytes rgb(exact.rgb.size());
                EXPECT_TRUE(reader.read(rgb.data(), false));
                EXPECT_EQ(rgb, exact.rgb);
            }
        }
    }
}

TEST(TJpegReader, everyFailurePrintsOneLineNamingTheFile)
{
    const Bytes file = encode(gradient(40, 24), 40, 24, 85);
    // The frame header's height and width (after its marker, length and precision) set to 65500.
    Bytes huge = file;
    // Starts behind the two-byte start marker and stops at FF C0, the baseline frame header.
    size_t frame = 2;
    while (frame + 1 < huge.size() && !(huge[frame] == 0xFF && huge[frame + 1] == 0xC0))
        frame++;
    // Fails if the search ran to the end, and ensures that the last byte changed, at frame + 8, is
    // inside the file.
    ASSERT_LT(frame + 9, huge.size());
    // Two marker bytes, two of length and one of precision put the height at frame + 5 and the
    // width at frame + 7, high byte first. At 65500 each, the pixels would take 65500 * 65500 * 3
    // bytes, about 12.9 billion.
    for (size_t at : {frame + 5, frame + 7}) {
        huge[at] = 0xFF;
        huge[at + 1] = 0xDC;
    }
    const Bytes tables = jpegTablesOnly();
    struct Case
    {
        const char* name;
        Bytes data;
        const char* reason;  // the start of it, after the name
    };
    const Case cases[] = {
        {"not a JPEG", Bytes{'n', 'o', 't', ' ', 'j', 'p', 'g'}, "Not a JPEG file"},
        {"tables alone", tables, "JPEG datastream contains no image"},
        {"cut in the image data", Bytes(file.begin(), file.end() - 40), "the image data ends early"},
        {"too large", huge, "the image is too large"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Decoded d;
        const std::string printed = printedBy([&] { d = decode(c.data, false, -1, "photos/lake.jpg"); });
        EXPECT_FALSE(d.opened && d.read);
        const std::string start = std::string("JPEG error in photos/lake.jpg: ") + c.reason;
        EXPECT_EQ(printed.rfind(start, 0), 0u) << printed;
        // Counting line ends catches a failure reported twice, or a library warning printed beside
        // it.
        EXPECT_EQ(std::count(printed.begin(), printed.end(), '\n'), 1) << printed;
    }
}

TEST(TJpegReader, damagedDataGivesACleanResult)
{
    const Bytes file = encode(gradient(40, 24), 40, 24, 85);
    int failures = 0;
    const std::string printed = printedBy([&] {
        // Inverts every third byte in turn, leaving the two-byte start marker whole. Some damage
        // only changes pixels and still decodes, so the test asks for some failures, not for a
        // failure each time.
        for (size_t at = 2; at < file.size(); at += 3) {
            Bytes damaged = file;
            damaged[at] ^= 0xFF;
            const Decoded d = decode(damaged);
            failures += d.opened && d.read ? 0 : 1;
        }
    });
    EXPECT_GT(failures, 0);
    EXPECT_NE(printed.find("JPEG error"), std::string::npos);
}

TEST(TJpegWriter, reportsAStreamThatRefusesBytesAndBadSizes)
{
    // Noise, so that the image takes more than two output blocks.
    Bytes rgb(128 * 128 * 3);
    for (size_t i = 0; i < rgb.size(); i++)
        rgb[i] = uint8_t((i * 2654435761u) >> 13);
    // The limits stop the output at its first byte, inside the first 8192-byte block, exactly at
    // its end, and inside the second.
    for (uint64_t limit : {0, 100, 8192, 9000}) {
        SCOPED_TRACE(limit);
        RefusingOutput out(limit);
        TJpegWriter writer;
        // Opening succeeds even with a limit of 0; the refusal shows only in write.
        ASSERT_TRUE(writer.open(out, 128, 128, 100));
        bool written = true;
        const std::string printed = printedBy([&] { written = writer.write(rgb.data(), false); });
        EXPECT_FALSE(written);
        EXPECT_NE(printed.find("JPEG error: Output file write error"), std::string::npos) << printed;
        // After a failed write the writer stays unusable until it is opened again.
        EXPECT_FALSE(writer.write(rgb.data(), false));
    }
    TMemoryStream stream;
    TJpegWriter writer;
    // Each flag starts as the opposite of what is expected, so a call that never ran would fail
    // the test.
    bool zeroWidth = true, negativeHeight = true, tooManyBytes = true, writtenUnopened = true;
    bool openedWide = false, writtenWide = true;
    Bytes wide(70000 * 3, 0);
    const std::string printed = printedBy([&] {
        zeroWidth = writer.open(stream, 0, 10, 85);
        negativeHeight = writer.open(stream, 10, -10, 85);
        // 40000 * 40000 * 3 is 4.8 billion bytes, more than 32 bits can count.
        tooManyBytes = writer.open(stream, 40000, 40000, 85);
        // Must come before the next open, which succeeds; until then only refused opens precede
        // it.
        writtenUnopened = writer.write(rgb.data(), false);
        // Larger than the format allows, though its bytes would fit.
        openedWide = writer.open(stream, 70000, 1, 85);
        writtenWide = writer.write(wide.data(), false);
    });
    EXPECT_FALSE(zeroWidth);
    EXPECT_FALSE(negativeHeight);
    EXPECT_FALSE(tooManyBytes);
    EXPECT_FALSE(writtenUnopened);
    EXPECT_TRUE(openedWide);
    EXPECT_FALSE(writtenWide);
    EXPECT_NE(printed.find("cannot write an image of 0 x 10 pixels"), std::string::npos) << printed;
}
