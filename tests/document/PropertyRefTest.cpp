#include "document/PropertyRef.h"

#include "DocumentSupport.h"
#include "support/MathSupport.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

using PropertyRefTest = DocumentTest;

TEST_F(PropertyRefTest, readsNumbersFromText)
{
    struct Case
    {
        const char* text;
        TVec4 numbers;
        float alpha;
    };
    const Case cases[] = {
        {"1 0.5 0", {1, 0.5f, 0, 0}, 1.0f},
        {"1 0.5 0 0.25", {1, 0.5f, 0, 0.25f}, 0.25f},
        {"0.9, 0.5", {0.9f, 0.5f, 0, 0}, 1.0f},       // the conversion stops at the comma
        {"\t-2\r\n3   4e1 ", {-2, 3, 40, 0}, 1.0f},  // any blanks separate
        {"7", {7, 0, 0, 0}, 1.0f},                   // missing numbers are 0
        {"red 2 x3 1", {0, 2, 0, 1}, 1.0f},          // not numeric is 0
        {"1 2 3 4 5", {1, 2, 3, 4}, 4.0f},
        {"\v 5 6", {0, 5, 6, 0}, 1.0f},            // a vertical tab is a token of its own, not a blank
        {"1.5000000000000000000000000000000000000000000000000000000000000000000000001 2", {1.5f, 2, 0, 0}, 1.0f},
    };
    DocLight light;
    PropertyRef ref{&light.properties, "color"};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        light.properties.set("color", c.text);
        const TVec4 v = ref.toVec4();
        EXPECT_EQ(v.x, c.numbers.x);
        EXPECT_EQ(v.y, c.numbers.y);
        EXPECT_EQ(v.z, c.numbers.z);
        EXPECT_EQ(v.w, c.numbers.w);
        const TVec3 v3 = ref.toVec3();
        EXPECT_EQ(v3.z, c.numbers.z);
        EXPECT_EQ(ref.toVec2().y, c.numbers.y);
        const TColor color = ref.toColor();
        EXPECT_EQ(color.r, c.numbers.x);
        EXPECT_EQ(color.b, c.numbers.z);
        EXPECT_EQ(color.a, c.alpha);
    }
    // Without an own value the default is read.
    light.properties.set("color", "");
    EXPECT_EQ(ref.toColor().g, 1.0f);
}

// Every token reads as std::atof reads it, to the bit: plain decimals of up to 15 digits, the longer
// ones, signs, zeros and the forms only the library reads.
TEST_F(PropertyRefTest, numbersReadAsTheLibraryReadsThem)
{
    std::vector<std::string> tokens = {
        "0", "-0", "+0", "-0.0", ".5", "-.5", "5.", "+1.25", "0.1", "0.3", "-0.7", "123456789012345",
        "1234567890123456", "0.123456789012345", "0.1234567890123456", "999999999999999.9", "16777217",
        "3.4028235e38", "1e-50", "0x10", "inf", "-nan", "1.5abc", "1..5", "-", "+", ".", "--1", "1-2",
        "000000000000000000001.5", "0.000000000000001", "0.0000000000000001",
    };
    // Poses and colours as levels hold them: one to six decimals, both signs, across many magnitudes.
    uint32_t state = 12345u;
    char text[64];
    for (int i = 0; i < 3000; i++) {
        state = state * 1664525u + 1013904223u;
        const double value = double(int32_t(state)) / double(1 << (state % 24));
        std::snprintf(text, sizeof text, "%.*f", int(i % 6) + 1, value);
        tokens.push_back(text);
    }
    DocLight light;
    PropertyRef ref{&light.properties, "color"};
    for (const std::string& token : tokens) {
        SCOPED_TRACE(token);
        light.properties.set("color", (token + " 1").c_str());
        const float read = ref.toVec2().x;
        const float expected = float(std::atof(token.c_str()));
        uint32_t readBits = 0;
        uint32_t expectedBits = 0;
        std::memcpy(&readBits, &read, sizeof read);
        std::memcpy(&expectedBits, &expected, sizeof expected);
        EXPECT_EQ(readBits, expectedBits);
    }
}

// Unturned nodes skip the sines and cosines: their rotation must be the bits those would give, negative
// zeros included.
TEST_F(PropertyRefTest, rotationsOfZeroAnglesKeepTheirBits)
{
    const char* texts[] = {"0 0 0", "0.0 0.0 0.0", "", "-0 0 0", "0 -0 0", "0 0 -0.0", "0 90 0", "1e-45 0 0"};
    DocLight light;
    PropertyRef ref{&light.properties, "rot"};
    for (const char* text : texts) {
        SCOPED_TRACE(text);
        light.properties.set("rot", text);
        const TQuat read = ref.toQuat();
        float n[3];
        TString::readFloats(light.properties.get("rot").c_str(), n, 3);
        const float toRadians = 1.0f / 180.0f;
        TQuat expected;
        quatFromEuler(expected, TVec3(n[0] * 3.1415927f * toRadians, n[1] * 3.1415927f * toRadians,
                                      n[2] * 3.1415927f * toRadians));
        EXPECT_EQ(std::memcmp(&read, &expected, sizeof read), 0)
            << read.x << " " << read.y << " " << read.z << " " << read.w;
    }
}

TEST_F(PropertyRefTest, writesFiveDecimalsAndTenthsOfDegrees)
{
    struct Case
    {
        TVec3 v;
        const char* text;
    };
    const Case vectors[] = {
        {{1, 0.5f, -2}, "1.0 0.5 -2.0"},
        {{0.123456f, 100, 0.000001f}, "0.12346 100.0 0.0"},
        {{-0.25f, 1234.5f, 3}, "-0.25 1234.5 3.0"},
    };
    DocLocation location;
    PropertyRef pos{&location.properties, "pos"};
    for (const Case& c : vectors) {
        pos.setVec3(c.v);
        EXPECT_STREQ(location.properties.getOwn("pos").c_str(), c.text);
    }

    const Case rotations[] = {
        {{0, 90, 0}, "0.0 90.0 0.0"},
        {{90, 0, 0}, "90.0 0.0 0.0"},
        {{0, 0, -45}, "0.0 0.0 -45.0"},
        {{12.34f, -56.78f, 30.06f}, "12.3 -56.8 30.1"},
    };
    PropertyRef rot{&location.properties, "rot"};
    for (const Case& c : rotations) {
        SCOPED_TRACE(c.text);
        TQuat q;
        quatFromEuler(q, c.v * (3.1415927f / 180.0f));
        rot.setQuat(q);
        EXPECT_STREQ(location.properties.getOwn("rot").c_str(), c.text);
        // Read back it is the same rotation, and writing it again changes nothing.
        expectSameRotation(rot.toQuat(), q, 2e-3f);
        rot.setQuat(rot.toQuat());
        EXPECT_STREQ(location.properties.getOwn("rot").c_str(), c.text);
    }
}
