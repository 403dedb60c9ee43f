/*
 * Checks a float RGBA colour against its packed 32-bit form, HSV, vectors and text. Tables hold
 * the expected results, and a loop runs each row under its name so that a failure shows which one
 * broke. Much of the weight lies on input that plain conversion code handles badly: NaN,
 * infinities, values beyond the int range, greys without a hue and hues outside the circle.
 */
#include "core/math/TColor.h"
#include "core/text/TString.h"

#include <gtest/gtest.h>

#include <limits>

namespace {
const float inf = std::numeric_limits<float>::infinity();
const float notANumber = std::numeric_limits<float>::quiet_NaN();

uint32_t packed(uint32_t r, uint32_t g, uint32_t b, uint32_t a)
{
    // Red takes the lowest byte and alpha the highest, so opaque red is 0xFF0000FF.
    return r | g << 8 | b << 16 | a << 24;
}
} // namespace

struct PackCase
{
    const char* name;
    TColor color;
    uint32_t expected;
};

TEST(TColor, toPackedTruncatesAndLimitsEachChannel)
{
    // Channels scale by 255 and truncate: 0.5 gives 127.5 and so 127, 0.25 gives 63.75 and so 63,
    // and 0.999 gives 254. Limiting has to come before the integer conversion, because converting
    // NaN or 1e30 to an integer is undefined in C++.
    const PackCase cases[] = {
        {"ordinary", {1, 0.5f, 0, 1}, packed(255, 127, 0, 255)},
        {"out of range", {2, -1, 0.25f, 1}, packed(255, 0, 63, 255)},
        {"just under one", {0.999f, 0.999f, 0.999f, 0.999f}, packed(254, 254, 254, 254)},
        {"NaN gives 0", {notANumber, 1, notANumber, 1}, packed(0, 255, 0, 255)},
        {"infinities", {inf, -inf, inf, -inf}, packed(255, 0, 255, 0)},
        {"beyond the int range", {1e30f, -1e30f, 3e9f, 0}, packed(255, 0, 255, 0)},
    };
    for (const PackCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.color.toPacked(), c.expected);
    }
    // Red is the first byte in memory.
    const uint32_t value = TColor(1, 0, 0, 0).toPacked();
    // The lowest byte comes first in memory on a little-endian machine, which this check relies
    // on.
    EXPECT_EQ(reinterpret_cast<const unsigned char*>(&value)[0], 255);
}

TEST(TColor, fromPackedRoundTrips)
{
    // Alpha 128 becomes 128 / 255 = 0.50196.
    const TColor c = TColor::fromPacked(packed(0, 0, 255, 128));
    EXPECT_EQ(c.r, 0.0f);
    EXPECT_EQ(c.g, 0.0f);
    EXPECT_NEAR(c.b, 1.0f, 1e-6f);
    EXPECT_NEAR(c.a, 0.50196f, 1e-5f);
    for (uint32_t value : {0u, 0xFFFFFFFFu, 0x80402010u, 0x01FE7F00u})
        EXPECT_EQ(TColor::fromPacked(value).toPacked(), value) << value;
}

struct HsvCase
{
    const char* name;
    float hue, saturation, value;
    TColor rgb;
};

TEST(TColor, hsvConversions)
{
    // Dark orange: hue 30 is halfway through the first sixth, so green is half of the value 0.5,
    // that is 0.25. Pale magenta: saturation 0.5 lifts the smallest channel to 1 · (1 - 0.5) =
    // 0.5.
    const HsvCase cases[] = {
        {"green", 120, 1, 1, {0, 1, 0, 1}},
        {"blue", 240, 1, 1, {0, 0, 1, 1}},
        {"red", 0, 1, 1, {1, 0, 0, 1}},
        {"dark orange", 30, 1, 0.5f, {0.5f, 0.25f, 0, 1}},
        {"pale magenta", 300, 0.5f, 1, {1, 0.5f, 1, 1}},
    };
    for (const HsvCase& c : cases) {
        SCOPED_TRACE(c.name);
        // The 9s show that all three colour channels are overwritten, while alpha must keep its
        // 0.25.
        TColor color(9, 9, 9, 0.25f);
        color.fromHsv(c.hue, c.saturation, c.value);
        EXPECT_NEAR(color.r, c.rgb.r, 1e-6f);
        EXPECT_NEAR(color.g, c.rgb.g, 1e-6f);
        EXPECT_NEAR(color.b, c.rgb.b, 1e-6f);
        EXPECT_EQ(color.a, 0.25f);
        float hue, saturation, value;
        c.rgb.toHsv(hue, saturation, value);
        EXPECT_NEAR(hue, c.hue, 1e-4f);
        EXPECT_NEAR(saturation, c.saturation, 1e-6f);
        EXPECT_NEAR(value, c.value, 1e-6f);
    }
}

TEST(TColor, hsvGreysAndStrangeHues)
{
    TColor grey(0, 0, 0, 1);
    // With saturation 0 the hue has no effect, so 77 leaves no trace in the channels.
    grey.fromHsv(77, 0, 0.3f);
    EXPECT_EQ(grey.r, 0.3f);
    EXPECT_EQ(grey.g, 0.3f);
    EXPECT_EQ(grey.b, 0.3f);

    // Black has a largest channel of 0, so dividing by it for the saturation would give NaN; 0 is
    // expected for all three outputs. The -1 start values show that they are written.
    float hue = -1, saturation = -1, value = -1;
    g_colorBlack.toHsv(hue, saturation, value);
    EXPECT_EQ(hue, 0.0f);
    EXPECT_EQ(saturation, 0.0f);
    EXPECT_EQ(value, 0.0f);
    // A grey above black has no defined hue: 0.
    TColor(0.4f, 0.4f, 0.4f, 1).toHsv(hue, saturation, value);
    EXPECT_EQ(hue, 0.0f);
    EXPECT_EQ(saturation, 0.0f);
    EXPECT_EQ(value, 0.4f);

    // Hues outside 0..360 (and 360 itself) take the last sixth's branch (value, p, q); none of
    // them may reach an undefined conversion.
    for (float strange : {360.0f, -30.0f, 1e30f, inf, notANumber}) {
        SCOPED_TRACE(strange);
        TColor c(0, 0, 0, 1);
        // With value and saturation 1, p is 0, so red 1 and green 0 identify the branch. Blue is
        // q, which varies with the hue, and is not checked.
        c.fromHsv(strange, 1, 1);
        EXPECT_EQ(c.r, 1.0f);
        EXPECT_EQ(c.g, 0.0f);
    }
}

TEST(TColor, clampAndCopies)
{
    TColor c(-0.5f, 0.5f, 7, 2);
    c.clamp();
    EXPECT_EQ(c.r, 0.0f);
    EXPECT_EQ(c.g, 0.5f);
    EXPECT_EQ(c.b, 1.0f);
    EXPECT_EQ(c.a, 1.0f);

    // fromRgb leaves alpha alone, so it is still the 1 that clamp made of 2.
    c.fromRgb(TVec3(0.1f, 0.2f, 0.3f));
    EXPECT_EQ(c.a, 1.0f);
    TVec3 rgb;
    c.rgb(rgb);
    EXPECT_EQ(rgb.z, 0.3f);
    c.fromVec4(TVec4(1, 2, 3, 4));
    TVec4 all;
    c.toVec4(all);
    // A component above 1 passes through both vector conversions unclamped.
    EXPECT_EQ(all.w, 4.0f);
    EXPECT_EQ(g_colorMagenta.toPacked(), packed(255, 0, 255, 255));
}

TEST(TColor, textForm)
{
    EXPECT_STREQ(TColor(1, 0.5f, 0, 1).toString().c_str(), "(1.0, 0.5, 0.0, 1.0)");
}
