#include "graphics/TFont.h"

#include "core/streams/TMemoryStream.h"
#include "core/text/TString.h"
#include "core/math/TVec2.h"
#include "graphics/TFontData.h"
#include "graphics/TTexture.h"
#include "support/FontFiles.h"
#include "support/GlTest.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <set>

namespace {

// Loads the bytes at the pixel size, failing the test when they do not load.
void loadFont(TFont& font, const std::vector<uint8_t>& bytes, int pixelSize)
{
    ASSERT_FALSE(bytes.empty());
    ASSERT_TRUE(font.loadFromMemory(bytes.data(), int(bytes.size()), pixelSize));
}

// The stored kerning of the pair, or 0 when the pair is not stored.
int storedKerning(const TFont& font, int first, int second)
{
    const auto* pair = font.getData()->kerning.find(fontKerningKey(first, second));
    return pair != nullptr ? pair->value : 0;
}

const TFontGlyph& glyphOf(const TFont& font, int codepoint)
{
    const auto* pair = font.getData()->glyphs.find(codepoint);
    EXPECT_NE(pair, nullptr) << codepoint;
    static const TFontGlyph none;
    return pair != nullptr ? pair->value : none;
}

TEST(TFont, scaleAndVerticalMetrics)
{
    TFont font;
    loadFont(font, readFontFile(shippedFontPath()), 24);
    // "hhea" of DejaVu Sans: ascender 1901, descender -483.
    EXPECT_FLOAT_EQ(font.getData()->scale, 24.0f / (1901 + 483));
    EXPECT_EQ(font.getPixelSize(), 24);
    int ascent, descent, lineGap;
    font.getVerticalMetrics(&ascent, &descent, &lineGap);
    EXPECT_EQ(ascent, int(1901 * 24.0f / 2384));
    EXPECT_EQ(descent, int(-483 * 24.0f / 2384));
    EXPECT_EQ(lineGap, 0);

    TFont tiny;
    loadFont(tiny, readFontFile(tinyFontPath()), 20);
    tiny.getVerticalMetrics(&ascent, &descent, nullptr);
    EXPECT_EQ(ascent, 16);
    EXPECT_EQ(descent, -4);
}

struct KerningCase
{
    const char* name;
    bool withKern;
    bool withPositioning;
    int av; // stored kerning of A,V
    int va; // of V,A
};

// Tiny.ttf at 20 pixels (scale 0.02): "kern" A,V -80 and V,A -50; "GPOS" A,V -50 and V,A -40. The
// stored value is floor(units × 0.02 + 0.5).
const KerningCase kerningCases[] = {
    {"both tables add up", true, true, -3, -2},   // -130 → -2.6; -90 → -1.8
    {"kern alone", true, false, -2, -1},          // -80 → -1.6; -50 → -1.0
    {"GPOS alone", false, true, -1, -1},          // -50 → -1.0; -40 → -0.8
    {"neither", false, false, 0, 0},
};

TEST(TFont, kerningAddsBothTables)
{
    for (const KerningCase& c : kerningCases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> bytes = readFontFile(tinyFontPath());
        if (!c.withKern)
            renameFontTable(bytes, "kern", "xern");
        if (!c.withPositioning)
            renameFontTable(bytes, "GPOS", "XPOS");
        TFont font;
        loadFont(font, bytes, 20);
        font.addLatin1Glyphs();
        EXPECT_EQ(storedKerning(font, 'A', 'V'), c.av);
        EXPECT_EQ(storedKerning(font, 'V', 'A'), c.va);
        EXPECT_EQ(font.getData()->kerning.count(), c.av != 0 ? 2 : 0);
        // getGlyph adds half the stored kerning to the advance of A (600 units, 12 pixels).
        TVec2 p0, p1, uv0, uv1;
        float advance = 0.0f;
        ASSERT_TRUE(font.getGlyph('A', p0, p1, uv0, uv1, advance, 'V'));
        EXPECT_FLOAT_EQ(advance, 12.0f + 0.5f * float(c.av));
        ASSERT_TRUE(font.getGlyph('A', p0, p1, uv0, uv1, advance, 0));
        EXPECT_FLOAT_EQ(advance, 12.0f);
    }
}

TEST(TFont, kerningOfTheShippedFont)
{
    // DejaVu Sans kerns A,V by -131 units in "GPOS" and by -131 in "kern": floor(-262 × 24/2384 + 0.5).
    TFont sans;
    loadFont(sans, readFontFile(shippedFontPath()), 24);
    sans.addGlyph('A');
    sans.addGlyph('V');
    EXPECT_EQ(storedKerning(sans, 'A', 'V'), -3);
    EXPECT_EQ(storedKerning(sans, 'V', 'A'), -3);
    TVec2 p0, p1, uv0, uv1;
    float advance = 0.0f;
    ASSERT_TRUE(sans.getGlyph('A', p0, p1, uv0, uv1, advance, 'V'));
    EXPECT_FLOAT_EQ(advance, 14.0f - 1.5f); // 1401 units → 14 pixels

    // DejaVu Sans Mono has "GPOS" without pair adjustments: no pair of Latin-1 is kerned, and every
    // advance is 1233 units, 12 pixels.
    TFont mono;
    loadFont(mono, readFontFile(monoFontPath()), 24);
    mono.addLatin1Glyphs();
    EXPECT_EQ(mono.getData()->kerning.count(), 0);
    for (const auto& pair : mono.getData()->glyphs)
        EXPECT_EQ(pair.value.advance, 12) << pair.key;
}

TEST(TFont, kerningOfEveryAsciiPairMatchesFreeType)
{
    // Fonts of the game and of Debian's packages; those not on this machine are skipped. FreeType reads
    // the "kern" table alone, so the "GPOS" table is hidden from ours.
    const std::string dejavu = "/usr/share/fonts/truetype/dejavu/";
    const std::string paths[] = {
        shippedFontPath(),
        std::string(BROKVALE_SOURCE_DIR) + "/data/fonts/DejaVuSans-Bold.ttf",
        dejavu + "DejaVuSerif.ttf",
        dejavu + "DejaVuSerif-Bold.ttf",
        dejavu + "DejaVuSans-Oblique.ttf",
        dejavu + "DejaVuSansCondensed.ttf",
    };
    FT_Library library;
    ASSERT_EQ(FT_Init_FreeType(&library), 0);
    int fonts = 0, kernedPairs = 0, kernedWithItself = 0;
    for (const std::string& path : paths) {
        std::vector<uint8_t> bytes = readFontFile(path);
        if (bytes.empty())
            continue;
        SCOPED_TRACE(path);
        fonts++;
        renameFontTable(bytes, "GPOS", "XPOS");
        TFont font;
        loadFont(font, bytes, 24);
        font.addAsciiGlyphs();
        FT_Face face;
        ASSERT_EQ(FT_New_Memory_Face(library, bytes.data(), FT_Long(bytes.size()), 0, &face), 0);
        ASSERT_TRUE(FT_HAS_KERNING(face));
        for (int first = 32; first <= 126; first++) {
            for (int second = 32; second <= 126; second++) {
                FT_Vector units = {0, 0};
                ASSERT_EQ(FT_Get_Kerning(face, FT_Get_Char_Index(face, FT_ULong(first)),
                                         FT_Get_Char_Index(face, FT_ULong(second)), FT_KERNING_UNSCALED, &units),
                          0);
                const int expected = int(std::floor(float(units.x) * font.getData()->scale + 0.5f));
                ASSERT_EQ(storedKerning(font, first, second), expected) << char(first) << char(second);
                kernedPairs += units.x != 0 ? 1 : 0;
                kernedWithItself += units.x != 0 && first == second ? 1 : 0;
            }
        }
        FT_Done_Face(face);
    }
    FT_Done_FreeType(library);
    ASSERT_GT(fonts, 0);
    EXPECT_GT(kernedPairs, 100 * fonts);
    EXPECT_GT(kernedWithItself, 0); // "TT", "VV" and their like
}

TEST(TFont, latin1Glyphs)
{
    TFont font;
    loadFont(font, readFontFile(shippedFontPath()), 24);
    font.addLatin1Glyphs();
    EXPECT_EQ(font.getData()->glyphs.count(), 95 + 96);

    // The space has no outline: no bitmap, size 0, texture rectangle 0, rounded advance (651 units).
    const TFontGlyph& space = glyphOf(font, ' ');
    EXPECT_EQ(space.bitmap, nullptr);
    EXPECT_EQ(space.width, 0);
    EXPECT_EQ(space.height, 0);
    EXPECT_EQ(space.uMax, 0.0f);
    EXPECT_EQ(space.advance, 7);

    // "I" is a bar from the baseline to the cap height, padded by 4 pixels of distance field.
    const TFontGlyph& i = glyphOf(font, 'I');
    ASSERT_NE(i.bitmap, nullptr);
    EXPECT_TRUE(i.ownsBitmap);
    EXPECT_LT(i.yOffset, -4);
    EXPECT_EQ(i.yOffset + i.height, 4); // the bar stands on the baseline
    EXPECT_EQ(i.advance, 6);            // 604 units
    // Inside the bar the distance values are above the edge value 127, outside below.
    const int middleRow = i.height / 2;
    EXPECT_GT(i.bitmap[middleRow * i.width + i.width / 2], 127);
    EXPECT_LT(i.bitmap[middleRow * i.width + 0], 127);

    TVec2 p0, p1, uv0, uv1;
    float advance = 99.0f;
    EXPECT_FALSE(font.getGlyph(0x20AC, p0, p1, uv0, uv1, advance, 0));
    EXPECT_EQ(advance, 99.0f);
    ASSERT_TRUE(font.getGlyph('I', p0, p1, uv0, uv1, advance, 0));
    EXPECT_EQ(p0.x, float(i.xOffset));
    EXPECT_EQ(p0.y, float(i.yOffset));
    EXPECT_EQ(p1.x, float(i.xOffset + i.width));
    EXPECT_EQ(p1.y, float(i.yOffset + i.height));
}

TEST(TFont, unmappedCodepointsShareOneBitmap)
{
    // Tiny.ttf maps only 32, 65, 66, 86 and 111: every other code point takes the missing-glyph box.
    TFont font;
    loadFont(font, readFontFile(tinyFontPath()), 20);
    font.addLatin1Glyphs();
    const TFontGlyph& first = glyphOf(font, '!');
    ASSERT_NE(first.bitmap, nullptr);
    EXPECT_TRUE(first.ownsBitmap);
    EXPECT_EQ(first.advance, 10);
    int owners = 0;
    std::set<const uint8_t*> bitmaps;
    for (const auto& pair : font.getData()->glyphs) {
        if (pair.value.ownsBitmap)
            owners++;
        if (pair.value.bitmap != nullptr)
            bitmaps.insert(pair.value.bitmap);
        const bool mapped = pair.key == 32 || pair.key == 65 || pair.key == 66 || pair.key == 86 || pair.key == 111;
        if (!mapped) {
            EXPECT_EQ(pair.value.bitmap, first.bitmap) << pair.key;
        }
    }
    // The box, A, V, B and o each own their bitmap; the space has none.
    EXPECT_EQ(owners, 5);
    EXPECT_EQ(bitmaps.size(), 5u);
    EXPECT_EQ(glyphOf(font, 'B').advance, 14);
    EXPECT_NE(glyphOf(font, 'B').bitmap, nullptr);
}

TEST(TFont, addingTwiceChangesNothing)
{
    TFont font;
    loadFont(font, readFontFile(tinyFontPath()), 20);
    font.addGlyphs("AVA");
    EXPECT_EQ(font.getData()->glyphs.count(), 2);
    const int codepoints[] = {'V', 'o', 'A'};
    font.addGlyphs(codepoints, 3);
    EXPECT_EQ(font.getData()->glyphs.count(), 3);
    EXPECT_EQ(storedKerning(font, 'A', 'V'), -3);
    // A negative code point is a missing glyph, not a lookup.
    font.addGlyph(-5);
    EXPECT_EQ(glyphOf(font, -5).advance, 10);
}

TEST(TFont, loadFailures)
{
    TFont missing;
    testing::internal::CaptureStdout();
    EXPECT_FALSE(missing.load("data/fonts/no-such-font.ttf", 24));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Error opening font file: data/fonts/no-such-font.ttf\n");
    // A failed font is an empty font.
    missing.addLatin1Glyphs();
    TVec2 p0, p1, uv0, uv1;
    float advance;
    EXPECT_FALSE(missing.getGlyph('A', p0, p1, uv0, uv1, advance, 0));
    int ascent = 1, descent = 1, lineGap = 1;
    missing.getVerticalMetrics(&ascent, &descent, &lineGap);
    EXPECT_EQ(ascent + descent + lineGap, 0);

    const std::vector<uint8_t> tiny = readFontFile(tinyFontPath());
    std::vector<uint8_t> flat = tiny;
    putFontU16(flat, fontTable(flat, "hhea") + 4, 0);
    putFontU16(flat, fontTable(flat, "hhea") + 6, 0);
    const std::vector<uint8_t> garbage(500, 0x41);
    struct Failure
    {
        const char* name;
        const std::vector<uint8_t>* bytes;
        int size;
        int pixelSize;
    };
    const Failure failures[] = {
        {"not a font", &garbage, int(garbage.size()), 24},
        {"truncated", &tiny, int(fontDataEnd(tiny)) - 1, 24},
        {"ascender equals descender", &flat, int(flat.size()), 24},
        {"pixel size 0", &tiny, int(tiny.size()), 0},
        {"pixel size too large", &tiny, int(tiny.size()), 40000},
    };
    for (const Failure& f : failures) {
        SCOPED_TRACE(f.name);
        TFont font;
        testing::internal::CaptureStdout();
        EXPECT_FALSE(font.loadFromMemory(f.bytes->data(), f.size, f.pixelSize));
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "Failed to parse font\n");
        font.addGlyph('A');
        EXPECT_EQ(font.getData()->glyphs.count(), 0);
    }

    // A failed load leaves a loaded font as it was.
    TFont font;
    loadFont(font, tiny, 20);
    testing::internal::CaptureStdout();
    EXPECT_FALSE(font.loadFromMemory(garbage.data(), int(garbage.size()), 30));
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(font.getPixelSize(), 20);
    font.addGlyph('A');
    EXPECT_EQ(glyphOf(font, 'A').advance, 12);
}

TEST(TFont, loadsFromFileAndStream)
{
    TFont fromFile;
    ASSERT_TRUE(fromFile.load(TString(tinyFontPath().c_str()), 20));
    fromFile.addGlyph('A');

    const std::vector<uint8_t> bytes = readFontFile(tinyFontPath());
    TMemoryStream stream;
    stream.write(bytes.data(), bytes.size());
    TFont fromStream;
    ASSERT_TRUE(fromStream.loadFromStream(stream, int(bytes.size()), 20));
    fromStream.addGlyph('A');
    const TFontGlyph& a = glyphOf(fromFile, 'A');
    const TFontGlyph& b = glyphOf(fromStream, 'A');
    ASSERT_EQ(a.width * a.height, b.width * b.height);
    EXPECT_EQ(std::memcmp(a.bitmap, b.bitmap, size_t(a.width * a.height)), 0);
}

TEST(TFont, hugeGlyphKeepsNoBitmap)
{
    // The box glyph's bounds raised to 32000 units: at 200 pixels (scale 0.2) its distance field would
    // be 6400 pixels tall.
    std::vector<uint8_t> bytes = readFontFile(tinyFontPath());
    putFontU16(bytes, fontGlyph(bytes, 0) + 8, 32000);
    TFont font;
    loadFont(font, bytes, 200);
    testing::internal::CaptureStdout();
    font.addGlyph('!');
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Glyph 33 is too large to rasterise at 200 pixels\n");
    EXPECT_EQ(glyphOf(font, '!').bitmap, nullptr);
    EXPECT_EQ(glyphOf(font, '!').advance, 100);
}

// A font whose numbers would make huge distance fields is refused, or loads with every distance field
// within the bounds (4096 pixels a side and 2^22 pixel-vertex steps, so 2^22 pixels at most), and the
// distance fields of a whole load within a budget: no file holds a load for long. The hostile shape
// found by fuzzing: an ascender and a descender 4 font units apart, which made 5 pixels of every unit at
// 20 pixels and distance fields thousands of pixels wide.
TEST(TFont, hostileSizesAreRefusedOrBounded)
{
    const std::vector<uint8_t> tiny = readFontFile(tinyFontPath());
    // Tiny.ttf with the line ascender..descender and, unless 0, every outline raised to top units.
    auto hostile = [&](int ascender, int descender, int top) {
        std::vector<uint8_t> bytes = tiny;
        putFontU16(bytes, fontTable(bytes, "hhea") + 4, uint32_t(ascender) & 0xFFFF);
        putFontU16(bytes, fontTable(bytes, "hhea") + 6, uint32_t(descender) & 0xFFFF);
        for (int glyph : {0, 2, 3, 4, 5}) {
            if (top != 0)
                putFontU16(bytes, fontGlyph(bytes, glyph) + 8, uint32_t(top));
        }
        return bytes;
    };
    const std::vector<uint8_t> shipped = readFontFile(shippedFontPath());
    const struct
    {
        const char* name;
        std::vector<uint8_t> bytes;
        int pixelSize;
        bool loads;
        // Every glyph of Latin-1 with an outline has a bitmap.
        bool complete;
        // The glyphs of Latin-1 with an outline: all but the space in Tiny.ttf, whose box stands for 160;
        // all but both spaces in DejaVu Sans.
        int withOutline;
        std::string printed; // the first line
    } cases[] = {
        {"4 units of line", hostile(3, -1, 0), 20, false, false, 190, "Failed to parse font\n"},
        {"15 units of line", hostile(12, -3, 0), 20, false, false, 190, "Failed to parse font\n"},
        {"16 units of line at 5 pixels", hostile(12, -4, 0), 5, true, true, 190, ""},
        {"16 units of line, outlines 32000 units tall", hostile(12, -4, 32000), 20, true, false, 190,
         "Glyph 33 is too large to rasterise at 20 pixels\n"},
        {"16 units of line, outlines 1500 units tall", hostile(12, -4, 1500), 20, true, false, 190,
         "Glyph 33 is too large to rasterise at 20 pixels\n"},
        {"DejaVu Sans at 64 pixels", shipped, 64, true, true, 189, ""},
        // Larger than the budget pays for: the glyphs that come last go without.
        {"DejaVu Sans at 128 pixels", shipped, 128, true, false, 189,
         " and others get no bitmap at 128 pixels: the font's distance fields would take too long to make\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TFont font;
        testing::internal::CaptureStdout();
        const bool loaded = font.loadFromMemory(c.bytes.data(), int(c.bytes.size()), c.pixelSize);
        font.addLatin1Glyphs();
        const std::string printed = testing::internal::GetCapturedStdout();
        EXPECT_EQ(loaded, c.loads);
        const std::string firstLine = printed.substr(0, printed.find('\n') + 1);
        if (c.printed.starts_with(" "))
            EXPECT_TRUE(firstLine.ends_with(c.printed)) << printed;
        else
            EXPECT_EQ(firstLine, c.printed);
        int withBitmap = 0;
        int64_t pixels = 0;
        for (const auto& pair : font.getData()->glyphs) {
            const TFontGlyph& glyph = pair.value;
            EXPECT_LE(glyph.width, 4096);
            EXPECT_LE(glyph.height, 4096);
            EXPECT_LE(int64_t(glyph.width) * glyph.height, int64_t(1) << 22);
            if (glyph.ownsBitmap)
                pixels += int64_t(glyph.width) * glyph.height;
            withBitmap += glyph.bitmap != nullptr ? 1 : 0;
        }
        // Each distance field costs at least a step per pixel.
        EXPECT_LE(pixels, int64_t(1) << 24);
        if (!loaded)
            continue;
        EXPECT_EQ(withBitmap == c.withOutline, c.complete) << withBitmap;
    }
}

// The atlas as the GL holds it, one byte per pixel, row 0 first.
std::vector<uint8_t> readAtlas(TTexture& atlas)
{
    std::vector<uint8_t> pixels(size_t(atlas.getWidth()) * size_t(atlas.getHeight()));
    glBindTexture(GL_TEXTURE_2D, atlas.getName());
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glGetTexImage(GL_TEXTURE_2D, 0, GL_RED, GL_UNSIGNED_BYTE, pixels.data());
    return pixels;
}

class GlFontAtlas : public GlTest
{
};

TEST_F(GlFontAtlas, packsSeveralHundredGlyphs)
{
    TFont font;
    loadFont(font, readFontFile(shippedFontPath()), 24);
    font.addLatin1Glyphs();
    for (int c = 0x391; c <= 0x3C9; c++) // Greek
        font.addGlyph(c);
    for (int c = 0x410; c <= 0x44F; c++) // Cyrillic
        font.addGlyph(c);
    font.buildAtlas();
    TTexture& atlas = *font.getTexture();
    const int side = atlas.getWidth();
    ASSERT_EQ(atlas.getHeight(), side);
    EXPECT_EQ(atlas.getFormat(), TTextureFormat::Red);
    EXPECT_TRUE(atlas.hasMipmaps());
    EXPECT_EQ(atlas.getMinFilter(), TTextureFilter::Linear);
    EXPECT_EQ(atlas.getMagFilter(), TTextureFilter::Linear);

    // The side is the smallest multiple of 64 above the square root of the padded area, or a multiple of
    // 64 beyond it when the packer needed more room.
    int64_t area = 0;
    struct Rect
    {
        int x0, y0, x1, y1; // the glyph with its one-pixel border, in atlas pixels
    };
    std::vector<Rect> rects;
    const std::vector<uint8_t> pixels = readAtlas(atlas);
    for (const auto& pair : font.getData()->glyphs) {
        const TFontGlyph& glyph = pair.value;
        if (glyph.bitmap == nullptr)
            continue;
        area += int64_t(glyph.width + 2) * (glyph.height + 2);
        const int x = int(std::lround(glyph.uMin * float(side)));
        const int y = int(std::lround(glyph.vMin * float(side)));
        EXPECT_EQ(int(std::lround(glyph.uMax * float(side))), x + glyph.width);
        EXPECT_EQ(int(std::lround(glyph.vMax * float(side))), y + glyph.height);
        rects.push_back({x - 1, y - 1, x + glyph.width + 1, y + glyph.height + 1});
        ASSERT_GE(x - 1, 0) << pair.key;
        ASSERT_GE(y - 1, 0) << pair.key;
        ASSERT_LE(x + glyph.width + 1, side) << pair.key;
        ASSERT_LE(y + glyph.height + 1, side) << pair.key;
        // The atlas holds the bitmap, rows top down.
        for (int row = 0; row < glyph.height; row++) {
            ASSERT_EQ(std::memcmp(&pixels[size_t(y + row) * size_t(side) + size_t(x)],
                                  glyph.bitmap + size_t(row) * size_t(glyph.width), size_t(glyph.width)),
                      0)
                << "glyph " << pair.key << " row " << row;
        }
    }
    EXPECT_GT(rects.size(), 300u);
    const int smallest = (int(std::sqrt(double(area))) / 64 + 1) * 64;
    EXPECT_GE(side, smallest);
    EXPECT_EQ(side % 64, 0);
    EXPECT_LE(side, smallest + 128);
    for (size_t i = 0; i < rects.size(); i++) {
        for (size_t j = i + 1; j < rects.size(); j++) {
            const Rect& a = rects[i];
            const Rect& b = rects[j];
            ASSERT_FALSE(a.x0 < b.x1 && b.x0 < a.x1 && a.y0 < b.y1 && b.y0 < a.y1) << "rectangles " << i << " and " << j;
        }
    }
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

TEST_F(GlFontAtlas, atlasWithoutBitmapsIsEmpty64)
{
    TFont font;
    loadFont(font, readFontFile(tinyFontPath()), 20);
    font.addGlyph(' ');
    font.buildAtlas();
    EXPECT_EQ(font.getTexture()->getWidth(), 64);
    EXPECT_EQ(font.getTexture()->getHeight(), 64);
    const std::vector<uint8_t> pixels = readAtlas(*font.getTexture());
    EXPECT_EQ(std::count(pixels.begin(), pixels.end(), 0), 64 * 64);

    // Glyphs added after a build get their place at the next one, in a new texture.
    font.addGlyph('A');
    EXPECT_EQ(glyphOf(font, 'A').uMax, 0.0f);
    font.buildAtlas();
    EXPECT_GT(glyphOf(font, 'A').uMax, 0.0f);
    EXPECT_EQ(glyphOf(font, ' ').uMax, 0.0f);
}

} // namespace
