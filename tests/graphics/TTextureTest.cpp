// Textures loaded from PNG and JPEG files and their scrambled twins, read back from the GL.
#include "graphics/TTexture.h"

#include "core/streams/ScrambleKey.h"
#include "core/streams/TMemoryStream.h"
#include "core/text/TString.h"
#include "graphics/TJpegWriter.h"
#include "graphics/TPngWriter.h"
#include "support/CapturedOutput.h"
#include "support/GlTest.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// The length is passed explicitly because image data contains zero bytes, at which a plain C
// string would end.
std::string streamText(TMemoryStream& stream)
{
    return std::string(reinterpret_cast<const char*>(stream.data()), size_t(stream.size()));
}

// A PNG file of width x height RGBA pixels given top row first.
std::string pngFile(int width, int height, const Bytes& rgba)
{
    TMemoryStream stream;
    TPngWriter writer;
    // Non-fatal checks are used because GoogleTest's fatal ones work only in functions returning
    // void. After a failure the helper still returns what the stream holds.
    EXPECT_TRUE(writer.open(stream, width, height, true));
    EXPECT_TRUE(writer.write(rgba.data(), false));
    return streamText(stream);
}

// Takes three bytes per pixel, unlike the PNG helper, which takes four.
std::string jpegFile(int width, int height, const Bytes& rgb)
{
    TMemoryStream stream;
    TJpegWriter writer;
    EXPECT_TRUE(writer.open(stream, width, height, 100));
    EXPECT_TRUE(writer.write(rgb.data(), false));
    return streamText(stream);
}

// Scrambles by running the unscrambling over plain bytes, which works because applying it twice
// gives the plain bytes back. The argument is taken by value, so the caller's copy stays plain.
std::string scrambled(std::string plain)
{
    unscrambleBuffer(plain.data(), 0, plain.size(), ScrambleKey());
    return plain;
}

// Binary mode keeps the bytes unchanged on every platform. A file that cannot be opened gives an
// empty string, not an error, so the failure shows up later, when the caller loads it.
std::string readFixture(const char* name)
{
    std::ifstream in(std::string(BROKVALE_SOURCE_DIR) + "/tests/data/" + name, std::ios::binary);
    std::ostringstream content;
    content << in.rdbuf();
    return content.str();
}

// Level 0 of the texture as the GL holds it, rows in GL order (first row first).
Bytes texturePixels(const TTexture& texture)
{
    Bytes pixels(size_t(texture.getWidth()) * size_t(texture.getHeight()) * size_t(texture.bytesPerPixel()));
    // Any format other than Rgba and Rgb is read as a single red channel, which has to agree with
    // the bytes per pixel that sized the buffer.
    const GLenum format = texture.getFormat() == TTextureFormat::Rgba ? GL_RGBA : texture.getFormat() == TTextureFormat::Rgb ? GL_RGB : GL_RED;
    glBindTexture(GL_TEXTURE_2D, texture.getName());
    // By default the GL pads each row to a multiple of 4 bytes. Two RGB pixels, 6 bytes, would
    // then take 8, and the read would run past the end of the vector.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glGetTexImage(GL_TEXTURE_2D, 0, format, GL_UNSIGNED_BYTE, pixels.data());
    return pixels;
}

// Leaves the texture bound, which a caller can use to query it further.
GLint textureParameter(uint32_t texture, GLenum parameter)
{
    GLint value = 0;
    glBindTexture(GL_TEXTURE_2D, texture);
    glGetTexParameteriv(GL_TEXTURE_2D, parameter, &value);
    return value;
}

// Top row red and half-transparent, bottom row blue and grey.
const Bytes twoRows = {255, 0, 0, 128, 0, 0, 255, 255, 128, 128, 128, 255, 0, 255, 0, 0};

// GoogleTest builds a new fixture for every test, so each one starts with its own folder and files
// cannot leak between tests.
class GlTexture : public GlTest
{
protected:
    TempFolder folder;

    TString path(const char* name) const { return TString((folder / name).c_str()); }
};

} // namespace

TEST_F(GlTexture, loadsByEnding)
{
    const std::string png = pngFile(2, 2, twoRows);
    folder.writeFile("image.png", png);
    folder.writeFile("upper.PNG", png);
    folder.writeFile("picture.bmp", png);
    // The twin's name is the full file name with .bve added after the image ending; load is still
    // asked for the plain name.
    folder.writeFile("twin.png.bve", scrambled(png));
    folder.writeFile("both.png", png);
    // The twin is 1 x 1 and the plain file 2 x 2, so the size and pixels checked below tell which
    // of the two was read.
    folder.writeFile("both.png.bve", scrambled(pngFile(1, 1, {1, 2, 3, 4})));
    folder.writeFile("empty.png", "");
    folder.makeFolder("folder.png");

    struct LoadCase
    {
        const char* name;
        bool loads;
        const char* reason; // printed after "Cannot load texture <path>: " when it does not load
    };
    const LoadCase cases[] = {
        {"image.png", true, ""},
        {"upper.PNG", true, ""},
        {"picture.bmp", false, "unknown file ending (.png, .jpg and .jpeg are read)"},
        {"twin.png", true, ""},  // only the scrambled twin exists
        {"both.png", true, ""},  // the plain file wins over its twin
        {"missing.png", false, "no such file"},
        {"empty.png", false, "the file is empty or cannot be read"},
        {"folder.png", false, "no such file"},
    };
    for (const LoadCase& c : cases) {
        SCOPED_TRACE(c.name);
        TTexture texture;
        bool loaded = false;
        // The result leaves through a captured variable because printedBy returns the printed
        // text.
        const std::string printed = printedBy([&] { loaded = texture.load(path(c.name), false, false, false); });
        EXPECT_EQ(loaded, c.loads);
        if (!c.loads) {
            EXPECT_EQ(printed, "Cannot load texture " + (folder / c.name) + ": " + c.reason + "\n");
            EXPECT_EQ(texture.getName(), 0u);
            continue;
        }
        EXPECT_EQ(texture.getFormat(), TTextureFormat::Rgba);
        EXPECT_EQ(texture.getWidth(), 2);
        EXPECT_EQ(texture.getHeight(), 2);
        // Without flipping, the file's top row is the GL's first row, so the bytes come back in
        // the order they were written.
        EXPECT_EQ(texturePixels(texture), twoRows);
    }
}

TEST_F(GlTexture, flipAndLinearize)
{
    folder.writeFile("image.png", pngFile(2, 2, twoRows));
    TTexture texture;
    // 128 becomes 55 because 255 × (128/255)^2.2 is about 55.98 and the fraction is cut off. The
    // half-transparent pixel keeps its alpha of 128, which shows that alpha is not converted.
    ASSERT_TRUE(texture.load(path("image.png"), true, true, true));
    // Bottom row first; 128 becomes 55, 255 stays, alpha is left alone.
    EXPECT_EQ(texturePixels(texture), (Bytes{55, 55, 55, 255, 0, 255, 0, 0, 255, 0, 0, 128, 0, 0, 255, 255}));
    EXPECT_TRUE(texture.hasMipmaps());
    EXPECT_EQ(textureParameter(texture.getName(), GL_TEXTURE_MIN_FILTER), GL_NEAREST_MIPMAP_LINEAR);
    EXPECT_EQ(textureParameter(texture.getName(), GL_TEXTURE_WRAP_S), GL_CLAMP_TO_EDGE);

    // The table gives what the formula gives, for every byte.
    Bytes all(256 * 3);
    // Pixel n holds the value n in all three channels, so 256 pixels cover every byte value.
    for (int i = 0; i < 256 * 3; i++)
        all[i] = uint8_t(i / 3);
    TTexture::linearizePixels(all.data(), 256, 3);
    for (int c = 0; c < 256; c++)
        EXPECT_EQ(all[c * 3], int(255.0f * std::pow(float(c) * 0.003921569f, 2.2f))) << c;
}

TEST_F(GlTexture, loadsJpegAsRgb)
{
    // A flat colour survives JPEG compression within a step or two.
    Bytes rgb;
    for (int i = 0; i < 16 * 8; i++)
        rgb.insert(rgb.end(), {200, 100, 50});
    const std::string jpeg = jpegFile(16, 8, rgb);
    folder.writeFile("photo.jpg", jpeg);
    folder.writeFile("photo2.JPEG", jpeg);
    for (const char* name : {"photo.jpg", "photo2.JPEG"}) {
        SCOPED_TRACE(name);
        TTexture texture;
        ASSERT_TRUE(texture.load(path(name), false, false, false));
        EXPECT_EQ(texture.getFormat(), TTextureFormat::Rgb);
        EXPECT_EQ(texture.bytesPerPixel(), 3);
        const Bytes pixels = texturePixels(texture);
        ASSERT_EQ(pixels.size(), 16u * 8u * 3u);
        EXPECT_NEAR(pixels[0], 200, 2);
        EXPECT_NEAR(pixels[1], 100, 2);
        // The last byte is the blue of the last pixel, so both ends of the image are checked.
        EXPECT_NEAR(pixels[pixels.size() - 1], 50, 2);
    }
}

TEST_F(GlTexture, badImagesAreFailures)
{
    const std::string png = pngFile(8, 8, Bytes(8 * 8 * 4, 90));
    // The image data cut off after the header, and its compressed bytes overwritten.
    const size_t data = png.find("IDAT");
    // Without this check a missing marker would make the offsets below meaningless.
    ASSERT_NE(data, std::string::npos);
    std::string corrupt = png;
    // The four letters of the chunk type come first, so its data starts at data + 4. Ten bytes are
    // overwritten while the header and the chunk's length stay intact.
    for (size_t i = data + 4; i < data + 14; i++)
        corrupt[i] = char(0xA5);
    // Keeps the chunk type and only two bytes of its data.
    folder.writeFile("truncated.png", png.substr(0, data + 6));
    folder.writeFile("corrupt.png", corrupt);
    // Twenty bytes are the 8-byte signature, the header chunk's length and type (4 each) and the
    // width, so the file ends before the height.
    folder.writeFile("header.png", png.substr(0, 20));
    folder.writeFile("text.jpg", "not a picture at all");
    // Wider than any texture the GL allows.
    GLint maxSize = 0;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &maxSize);
    folder.writeFile("wide.png", pngFile(maxSize + 1, 1, Bytes(size_t(maxSize + 1) * 4, 7)));

    for (const char* name : {"truncated.png", "corrupt.png", "header.png", "text.jpg", "wide.png"}) {
        SCOPED_TRACE(name);
        // A failed load leaves what the texture held before.
        TTexture texture;
        // Gives the texture something to lose: its name and format must both outlast the failed
        // load.
        texture.create(TTextureFormat::Red, 1, 1);
        const uint32_t before = texture.getName();
        testing::internal::CaptureStdout();
        EXPECT_FALSE(texture.load(path(name), false, false, false));
        const std::string printed = testing::internal::GetCapturedStdout();
        EXPECT_FALSE(printed.empty());
        EXPECT_EQ(texture.getName(), before);
        EXPECT_EQ(texture.getFormat(), TTextureFormat::Red);
    }
}

TEST_F(GlTexture, sixteenBitPngIsNarrowed)
{
    folder.writeFile("grey.png", readFixture("gray-alpha16.png"));
    TTexture texture;
    ASSERT_TRUE(texture.load(path("grey.png"), false, false, false));
    Bytes expected;
    for (int y = 0; y < 2; y++) {
        for (int x = 0; x < 2; x++) {
            // Narrowing keeps the high byte of each 16-bit sample. The pixel at (1, 1) has grey
            // 0x1234 × 4 = 0x48D0, giving 0x48, and alpha 0xFFFF - 0x3333 = 0xCCCC, giving 0xCC.
            // Grey is repeated in red, green and blue.
            const uint8_t grey = uint8_t(((0x1234 * (1 + x + 2 * y)) & 0xFFFF) >> 8);
            const uint8_t alpha = uint8_t((0xFFFF - 0x1111 * (x + 2 * y)) >> 8);
            for (uint8_t channel : {grey, grey, grey, alpha})
                expected.push_back(channel);
        }
    }
    EXPECT_EQ(texturePixels(texture), expected);
}

TEST_F(GlTexture, checkerboard)
{
    TTexture texture;
    texture.create(TTextureFormat::Rgba, 32, 32);
    texture.fillCheckerboard();
    const Bytes pixels = texturePixels(texture);
    auto pixel = [&](int x, int y) {
        const uint8_t* p = &pixels[size_t(y * 32 + x) * 4];
        return Bytes{p[0], p[1], p[2], p[3]};
    };
    // Squares are 16 pixels wide and start black at the corner. A step of one square in x or y
    // changes the colour, a step in both restores it: (16, 0) is white, (31, 31) black.
    EXPECT_EQ(pixel(0, 0), (Bytes{0, 0, 0, 127}));
    EXPECT_EQ(pixel(15, 15), (Bytes{0, 0, 0, 127}));
    EXPECT_EQ(pixel(16, 0), (Bytes{255, 255, 255, 127}));
    EXPECT_EQ(pixel(0, 16), (Bytes{255, 255, 255, 127}));
    EXPECT_EQ(pixel(31, 31), (Bytes{0, 0, 0, 127}));
    EXPECT_TRUE(texture.hasMipmaps());

    // Other sizes and formats: 8 pixels give one square; a texture that was not created gets nothing.
    TTexture small;
    small.create(TTextureFormat::Red, 8, 8);
    small.fillCheckerboard();
    // All 64 pixels lie in the first, black square, one byte each.
    EXPECT_EQ(texturePixels(small), Bytes(64, 0));
    TTexture none;
    none.fillCheckerboard();
    EXPECT_FALSE(none.hasMipmaps());
    EXPECT_EQ(none.getName(), 0u);
}

// Formats and sizes the GL cannot take are refused before they reach it, with the texture unchanged.
TEST_F(GlTexture, createAndUploadRefuseWhatTheGlCannotTake)
{
    // The limit differs between drivers, so it is asked for; one more than it is too wide
    // everywhere.
    GLint maxSize = 0;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &maxSize);
    struct Case
    {
        const char* name;
        TTextureFormat format;
        int width, height;
    };
    const Case cases[] = {
        {"no format", TTextureFormat::None, 4, 4},
        {"a format past the last", TTextureFormat(4), 4, 4},
        {"a negative format", TTextureFormat(-1), 4, 4},
        {"no width", TTextureFormat::Rgb, 0, 4},
        {"a negative height", TTextureFormat::Rgb, 4, -1},
        {"wider than the GL allows", TTextureFormat::Red, maxSize + 1, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TTexture texture;
        // Every case starts from a valid texture, so a refused create can be seen to leave its
        // name and format alone.
        ASSERT_TRUE(texture.create(TTextureFormat::Rgba, 2, 2));
        const uint32_t before = texture.getName();
        bool created = true;
        const std::string printed = printedBy([&] { created = texture.create(c.format, c.width, c.height); });
        EXPECT_FALSE(created);
        EXPECT_EQ(printed, "Cannot create a texture of format " + std::to_string(int(c.format)) + " and " +
                               std::to_string(c.width) + " x " + std::to_string(c.height) +
                               " pixels: the formats are 1 to 3 and the sizes 1 to " + std::to_string(maxSize) + "\n");
        EXPECT_EQ(texture.getName(), before);
        EXPECT_EQ(texture.getFormat(), TTextureFormat::Rgba);
        // The GL keeps an error until it is fetched, so none here means that no refused value
        // caused one.
        EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    }

    TTexture uncreated;
    bool uploaded = true;
    // The temporary vector lives until the whole call has ended, so its data pointer is valid
    // during upload.
    const std::string printed = printedBy([&] { uploaded = uncreated.upload(Bytes(4, 0).data(), true); });
    EXPECT_FALSE(uploaded);
    EXPECT_EQ(printed, "Cannot upload to a texture that was not created\n");
    EXPECT_FALSE(uncreated.hasMipmaps());
}

TEST_F(GlTexture, filtersWrapsAndRelease)
{
    TTexture texture;
    texture.create(TTextureFormat::Rgb, 2, 2);
    texture.upload(Bytes(12, 1).data(), false);
    const uint32_t name = texture.getName();
    texture.setFilter(TTextureFilter::Linear, TTextureFilter::Linear);
    EXPECT_EQ(textureParameter(name, GL_TEXTURE_MIN_FILTER), GL_LINEAR);
    EXPECT_EQ(textureParameter(name, GL_TEXTURE_MAG_FILTER), GL_LINEAR);
    // The two filters are handled separately: the unknown one is ignored while the valid
    // magnification filter still takes effect.
    texture.setFilter(TTextureFilter(7), TTextureFilter::Nearest); // an unknown minification filter stays as it was
    EXPECT_EQ(textureParameter(name, GL_TEXTURE_MIN_FILTER), GL_LINEAR);
    EXPECT_EQ(textureParameter(name, GL_TEXTURE_MAG_FILTER), GL_NEAREST);

    const TColor border(0.25f, 0.5f, 0.75f, 1.0f);
    texture.setWrap(TWrapMode::ClampToBorder, border);
    EXPECT_EQ(textureParameter(name, GL_TEXTURE_WRAP_S), GL_CLAMP_TO_BORDER);
    GLfloat color[4] = {};
    // Queries the bound texture and relies on textureParameter having just bound this one. Moving
    // the query before that call could read another texture.
    glGetTexParameterfv(GL_TEXTURE_2D, GL_TEXTURE_BORDER_COLOR, color);
    EXPECT_EQ(color[2], 0.75f);
    texture.setWrap(TWrapMode(4)); // no such mode: nothing changes
    EXPECT_EQ(textureParameter(name, GL_TEXTURE_WRAP_T), GL_CLAMP_TO_BORDER);
    texture.setWrap(TWrapMode::MirroredRepeat);
    EXPECT_EQ(textureParameter(name, GL_TEXTURE_WRAP_T), GL_MIRRORED_REPEAT);

    // Creating again replaces the GL texture instead of losing it.
    ASSERT_TRUE(texture.create(TTextureFormat::Red, 1, 1));
    // glIsTexture is false for a deleted name, so this shows that the old texture was freed.
    EXPECT_FALSE(glIsTexture(name));
    const uint32_t second = texture.getName();
    texture.release();
    EXPECT_FALSE(glIsTexture(second));
    EXPECT_EQ(texture.getName(), 0u);
    EXPECT_EQ(texture.getFormat(), TTextureFormat::None);
}
