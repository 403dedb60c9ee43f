/*
 * Checks how parse turns text, malformed text included, into three clamped numbers and a rewritten
 * string, and how compare orders two versions filled by parse.
 */
#include "core/text/TVersion.h"

#include <gtest/gtest.h>

#include <string>

TEST(TVersion, parse)
{
    struct Case { const char* text; int major, minor, patch; const char* result; };
    // Fewer than three parts zero the whole version, so "1.2" loses its 1 and 2 as well, while an
    // empty part as in "1..3" is 0 on its own.
    const Case cases[] = {
        {"0.4.6", 0, 4, 6, "0.4.6"},
        {"", 0, 0, 0, "0.0.0"},
        {"1.2", 0, 0, 0, "0.0.0"},
        {"1.2.3.4", 1, 2, 3, "1.2.3"},
        {"a.b.c", 0, 0, 0, "0.0.0"},
        {"-1.2.3", 0, 2, 3, "0.2.3"},
        {"300.1.1", 255, 1, 1, "255.1.1"},  // parts are clamped to what one byte holds
        {"99999999999999999999.1.1", 255, 1, 1, "255.1.1"},
        {"10.20.30", 10, 20, 30, "10.20.30"},
        {"1..3", 1, 0, 3, "1.0.3"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        TVersion version;
        version.parse(c.text);
        EXPECT_EQ(version.major, c.major);
        EXPECT_EQ(version.minor, c.minor);
        EXPECT_EQ(version.patch, c.patch);
        EXPECT_EQ(version.text, c.result);
    }
}

// Before any parse the text is empty; parsing "" would make it "0.0.0".
TEST(TVersion, defaultIsZeroWithEmptyText)
{
    const TVersion version;
    EXPECT_EQ(version.major, 0);
    EXPECT_EQ(version.patch, 0);
    EXPECT_EQ(version.text, "");
}

TEST(TVersion, compare)
{
    struct Case { const char* a; const char* b; int result; };
    const Case cases[] = {
        {"0.4.6", "0.4.0", 1},
        {"0.3.9", "0.4.0", -1},
        {"0.4.6", "0.4.6", 0},
        {"1.0.0", "0.9.9", 1},
        {"0.10.0", "0.9.0", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.a) + " against " + c.b);
        TVersion a;
        TVersion b;
        a.parse(c.a);
        b.parse(c.b);
        EXPECT_EQ(a.compare(b), c.result);
        // Swapping the operands must flip the sign exactly, and 0 stays 0.
        EXPECT_EQ(b.compare(a), -c.result);
    }
}
