/*
 * Checks where the text layout breaks lines, how it counts them and what box it measures, with a
 * fixed-width font so that results can be worked out by hand. The fixture loads the font and
 * points one layout at it; its tests set the layout's public fields and then call it. Those
 * settings stay from case to case within a test, so each table loop sets the fields its cases
 * vary. The last test uses a bare layout that has no font.
 */
#include "graphics/TTextLayout.h"

#include "core/math/TVec2.h"
#include "graphics/TFont.h"
#include "support/FontFiles.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <string>

namespace {

// DejaVu Sans Mono at 20 pixels: every glyph advances 10 pixels (1233 units × 20/2384, rounded) and no
// pair is kerned, so widths are 10 × the number of glyphs; lines are 20 pixels apart.
class TextLayoutTest : public testing::Test
{
protected:
    void SetUp() override
    {
        const std::vector<uint8_t> bytes = readFontFile(monoFontPath());
        // A fatal failure here ends SetUp, and GoogleTest then skips the test body, so no test
        // runs on a font that did not load.
        ASSERT_TRUE(mFont.loadFromMemory(bytes.data(), int(bytes.size()), 20));
        mFont.addAsciiGlyphs();
        layout.font = &mFont;
    }

    std::string laidOut(const char* text) const
    {
        TArray<uint32_t> codepoints;
        layout.layout(text, codepoints);
        std::string out;
        // The cast keeps one byte per code point, so this helper suits ASCII texts only.
        for (uint32_t c : codepoints)
            out += char(c);
        return out;
    }

    // The quad of one glyph at the pen origin.
    void glyphBox(char c, TVec2& p0, TVec2& p1) const
    {
        TVec2 uv0, uv1;
        float advance;
        // A fatal assertion in a helper returns from the helper alone; the calling test is marked
        // failed but goes on.
        ASSERT_TRUE(mFont.getGlyph(c, p0, p1, uv0, uv1, advance, 0));
        ASSERT_EQ(advance, 10.0f);
    }

    // Declared before the layout that points to it, so it is destroyed after it.
    TFont mFont;
    TTextLayout layout;
};

struct WrapCase
{
    const char* name;
    float wrapWidth;
    const char* text;
    const char* expected;
};

// A break is decided before the character's own advance is added, and only when the width is exceeded.
const WrapCase wrapCases[] = {
    {"no wrapping at width 0", 0.0f, "aaaa bbbbbbbbbbbbbbbbbbbb", "aaaa bbbbbbbbbbbbbbbbbbbb"},
    {"a line of exactly the width stays whole", 100.0f, "aaaa bbbbb", "aaaa bbbbb"},
    {"the space before the overflowing word becomes the break", 100.0f, "aaaa bbbbbbb", "aaaa\nbbbbbbb"},
    {"a break after a comma keeps the comma", 100.0f, "aaaa,bbbbbbb", "aaaa,\nbbbbbbb"},
    {"a break after a hyphen keeps the hyphen", 100.0f, "aaaa-bbbbbbb", "aaaa-\nbbbbbbb"},
    {"a word wider than the line is cut with a hyphen", 100.0f, "aaaaaaaaaaaa", "aaaaaaaaaaa-\na"},
    {"the cut word's rest goes on", 50.0f, "aaaaaaaaaaaaaa", "aaaaaa-\naaaaaa-\naa"},
    {"a line break starts the widths anew", 100.0f, "aaaaaaaa\nbbbbbbbb", "aaaaaaaa\nbbbbbbbb"},
    {"several lines", 100.0f, "aaa bbb ccc ddd eee", "aaa bbb\nccc ddd\neee"},
};

TEST_F(TextLayoutTest, wrapping)
{
    // With 10-pixel glyphs and a width of 100, the twelfth glyph is the first to find the line too
    // wide (110). Twelve a's therefore give eleven, a hyphen and one more.
    for (const WrapCase& c : wrapCases) {
        SCOPED_TRACE(c.name);
        layout.wrapWidth = c.wrapWidth;
        EXPECT_EQ(laidOut(c.text), c.expected);
    }
    // Widths are in output units: at scale 2 half as many glyphs fit.
    layout.wrapWidth = 100.0f;
    EXPECT_EQ(laidOut("aa bbbb"), "aa bbbb");
    layout.scale = 2.0f;
    // Glyphs now advance 20: before the last b the line is 120 wide, over 100, and the break falls
    // back to the space.
    EXPECT_EQ(laidOut("aa bbbb"), "aa\nbbbb");
}

TEST_F(TextLayoutTest, countLines)
{
    EXPECT_EQ(layout.countLines(""), 1);
    EXPECT_EQ(layout.countLines("a\nb"), 2);
    layout.wrapWidth = 100.0f;
    EXPECT_EQ(layout.countLines("aaaa bbbbbbb"), 2);
}

TEST_F(TextLayoutTest, measure)
{
    TVec2 a0, a1;
    glyphBox('a', a0, a1);
    struct MeasureCase
    {
        const char* name;
        const char* text;
        float scale, letterSpacing, lineSpacing;
        TVec2 offset;
        TVec2 min, max;
    };
    // Some literals are split because a hex escape takes in every hex digit that follows, and "a"
    // is one.
    const MeasureCase cases[] = {
        {"one glyph", "a", 1, 0, 0, {0, 0}, a0, a1},
        {"two glyphs", "aa", 1, 0, 0, {0, 0}, a0, {10 + a1.x, a1.y}},
        {"scaled", "aa", 2, 0, 0, {0, 0}, a0 * 2.0f, {20 + 2 * a1.x, 2 * a1.y}},
        {"letter spacing", "aa", 1, 5, 0, {0, 0}, a0, {15 + a1.x, a1.y}},
        {"second line", "a\na", 1, 0, 0, {0, 0}, a0, {a1.x, 20 + a1.y}},
        {"line spacing", "a\na", 1, 0, 4, {0, 0}, a0, {a1.x, 24 + a1.y}},
        {"offset", "a", 1, 0, 0, {3, -7}, a0 + TVec2(3, -7), a1 + TVec2(3, -7)},
        // A code point the font never loaded takes no room.
        {"unloaded code point", "a\xE2\x82\xAC" "a", 1, 0, 0, {0, 0}, a0, {10 + a1.x, a1.y}},
        // A malformed text is measured as far as it decoded.
        {"malformed tail", "aa\x80" "aaaa", 1, 0, 0, {0, 0}, a0, {10 + a1.x, a1.y}},
        {"empty", "", 1, 0, 0, {2, 3}, {FLT_MAX, FLT_MAX}, {-FLT_MAX, -FLT_MAX}},
    };
    for (const MeasureCase& c : cases) {
        SCOPED_TRACE(c.name);
        layout.scale = c.scale;
        layout.letterSpacing = c.letterSpacing;
        layout.lineSpacing = c.lineSpacing;
        layout.offset = c.offset;
        TVec2 min, max;
        // Whatever measure prints is caught and dropped; only the box is checked.
        testing::internal::CaptureStdout();
        layout.measure(c.text, min, max);
        testing::internal::GetCapturedStdout();
        EXPECT_FLOAT_EQ(min.x, c.min.x);
        EXPECT_FLOAT_EQ(min.y, c.min.y);
        EXPECT_FLOAT_EQ(max.x, c.max.x);
        EXPECT_FLOAT_EQ(max.y, c.max.y);
    }
    layout.scale = 1.0f;
    layout.letterSpacing = layout.lineSpacing = 0.0f;
    layout.offset = TVec2(0, 0);
    const TVec2 size = layout.getSize("aaa");
    // The third glyph starts at 20, so the box runs from a0.x to 20 + a1.x.
    EXPECT_FLOAT_EQ(size.x, 20 + a1.x - a0.x);
    EXPECT_FLOAT_EQ(size.y, a1.y - a0.y);
}

TEST(TTextLayout, withoutFont)
{
    TTextLayout layout;
    layout.wrapWidth = 10.0f;
    TArray<uint32_t> codepoints;
    layout.layout("ab cd", codepoints);
    EXPECT_EQ(codepoints.count(), 5);
    TVec2 min, max;
    layout.measure("ab", min, max);
    // Without glyphs the box stays inverted, its minimum above its maximum, just as for an empty
    // text.
    EXPECT_EQ(min.x, FLT_MAX);
    EXPECT_EQ(max.y, -FLT_MAX);
    EXPECT_EQ(layout.countLines("a\nb\nc"), 3);
}

} // namespace
