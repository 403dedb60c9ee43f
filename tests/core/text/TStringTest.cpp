/*
 * Fixes the behaviour of TString by example: where its characters live and when the buffer grows,
 * who owns them after copies, moves and self-appends, and what searching, splitting, replacing and
 * number conversion return at their edges. Tables of inputs and expected results drive many of the
 * tests, with a trace that names the failing row. Float printing and number reading are also held
 * against the C library as the reference. One storage rule runs through the tests: up to fifteen
 * characters stay inside the object, longer text goes to the heap.
 */
#include "core/text/TString.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

// Fifteen inline characters and their terminator already span the size of the whole object, so a
// member that enlarges TString stops the build here.
static_assert(sizeof(TString) == 16);

TEST(TString, constructionFromNullAndCountedText)
{
    EXPECT_STREQ(TString().c_str(), "");
    EXPECT_STREQ(TString(static_cast<const char*>(nullptr)).c_str(), "");
    // With a null pointer the count is ignored, so four characters from nowhere give an empty
    // string and nothing is read.
    EXPECT_STREQ(TString(nullptr, 4).c_str(), "");
    EXPECT_STREQ(TString('x').c_str(), "x");
    EXPECT_STREQ(TString('\0').c_str(), "");
    // The counted form reads exactly count bytes and need not find a terminator.
    const char unterminated[3] = {'a', 'b', 'c'};
    EXPECT_STREQ(TString(unterminated, 2).c_str(), "ab");

    TString assigned("old");
    assigned = static_cast<const char*>(nullptr);
    EXPECT_STREQ(assigned.c_str(), "");
}

struct FormCase
{
    const char* name;
    int length;
    int capacity;
};

TEST(TString, inlineUpToFifteenCharactersThenHeapOfTwiceThePlusOne)
{
    // Capacity counts the terminator's byte as well. Inline it is 16 whatever the length; on the
    // heap it is twice the length plus one, so 16 characters give 33 and 65 give 131.
    const FormCase cases[] = {
        {"empty", 0, 16},
        {"fifteen stay inline", 15, 16},
        {"sixteen go to the heap", 16, 33},
        {"forty", 40, 81},
        {"64, where measuring switches method", 64, 129},
        {"65", 65, 131},
        {"long", 1000, 2001},
    };
    for (const FormCase& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string text(c.length, 'q');
        const TString s(text.c_str());
        EXPECT_EQ(s.length(), c.length);
        EXPECT_EQ(s.capacity(), c.capacity);
        EXPECT_EQ(std::string(s.c_str()), text);
    }
}

TEST(TString, growthKeepsTheHeapBufferAndDoubles)
{
    // Fifteen letters plus the terminator fill the inline room exactly, so the next character has
    // to move the text to the heap.
    TString s("abcdefghijklmno");
    ASSERT_EQ(s.capacity(), 16);
    s += 'p';
    EXPECT_EQ(s.capacity(), 33);
    EXPECT_STREQ(s.c_str(), "abcdefghijklmnop");

    // A piece that outgrows the room part way reserves the whole length: 10 + 10 characters give 41.
    TString crossing("0123456789");
    crossing += "abcdefghij";
    EXPECT_STREQ(crossing.c_str(), "0123456789abcdefghij");
    EXPECT_EQ(crossing.capacity(), 41);
    // The 41 bytes hold 40 characters and a terminator. 20 + 21 characters make 41, one too many,
    // so a new buffer of 2 * 41 + 1 = 83 is taken.
    crossing += std::string(21, 'k').c_str();
    EXPECT_EQ(crossing.length(), 41);
    EXPECT_EQ(crossing.capacity(), 83);

    // A heap string never shrinks and never returns inline.
    TString forty(std::string(40, 'z').c_str());
    forty = "x";
    EXPECT_EQ(forty.capacity(), 81);
    EXPECT_STREQ(forty.c_str(), "x");
    forty.reserve(10);
    EXPECT_EQ(forty.capacity(), 81);

    // A growing string doubles at each overflow: 33 holds 32 characters, the 33rd gives 67.
    TString appended(std::string(16, 'g').c_str());
    for (int i = 0; i < 16; i++) {
        appended += 'g';
    }
    EXPECT_EQ(appended.capacity(), 33);
    appended += 'g';
    EXPECT_EQ(appended.capacity(), 67);
    EXPECT_EQ(appended.length(), 33);
}

TEST(TString, copiesOwnTheirCharacters)
{
    const TString longText(std::string(30, 'a').c_str());
    TString copy(longText);
    copy += "b";
    EXPECT_EQ(longText.length(), 30);
    EXPECT_EQ(copy.length(), 31);
    // This compares the two addresses, not the characters: a copy that shared the buffer would let
    // a change to one string show in the other.
    EXPECT_NE(copy.c_str(), longText.c_str());

    TString shortCopy;
    shortCopy = longText;
    // Assigned to itself through a second name, as a caller holding two references would.
    const TString& same = shortCopy;
    shortCopy = same;
    EXPECT_EQ(shortCopy.length(), 30);
}

TEST(TString, movesTakeTheCharactersAndLeaveTheSourceEmpty)
{
    // One text is short enough to stay inline and the other lives on the heap, because a move
    // works differently for each: inline characters sit in the object and must be copied, while a
    // heap buffer can change hands.
    for (const std::string& text : {std::string("short"), std::string(40, 'h')}) {
        SCOPED_TRACE(text.size());
        TString source(text.c_str());
        // Taken before the move, since afterwards the source is empty and no longer leads to the
        // old buffer.
        const char* characters = source.c_str();
        TString moved(std::move(source));
        EXPECT_EQ(moved, text.c_str());
        EXPECT_EQ(source, "");
        if (text.size() > 15) {
            EXPECT_EQ(moved.c_str(), characters) << "a heap buffer is taken, not copied";
        }

        // The target starts with a heap buffer of its own, so the assignment is tried over
        // existing heap text with both an inline and a heap source.
        TString target(std::string(50, 't').c_str());
        target = std::move(moved);
        EXPECT_EQ(target, text.c_str());
        EXPECT_EQ(moved, "");
        source = "reused after the move";
        EXPECT_EQ(source, "reused after the move");

        // A move onto itself must keep the text. Emptying the source as the last step without
        // noticing that it is also the target would lose it.
        TString& alias = target;
        target = std::move(alias);
        EXPECT_EQ(target, text.c_str());
    }
    // Containers such as std::vector move elements when they grow only if the move cannot throw,
    // and otherwise copy copyable ones, so losing noexcept would cost an allocation for each long
    // string.
    static_assert(std::is_nothrow_move_constructible_v<TString> && std::is_nothrow_move_assignable_v<TString>);
}

TEST(TString, equalityOfTwoStringsIsExact)
{
    struct EqualCase
    {
        const char* a;
        const char* b;
        bool equal;
    };
    // The two long keys have 25 and 24 characters, past the inline limit, so heap strings are
    // compared as well as inline ones. Each pair is also tried in reverse, which catches a
    // comparison that looks at one length only.
    const EqualCase cases[] = {
        {"", "", true},
        {"abc", "abc", true},
        {"abc", "abd", false},
        {"abc", "ab", false},
        {"abc", "ABC", false},
        {"data/model/a_long_key.vox", "data/model/a_long_key.vox", true},
        {"data/model/a_long_key.vox", "data/model/a_long_key.vo", false},
    };
    for (const EqualCase& c : cases) {
        SCOPED_TRACE(std::string(c.a) + " / " + c.b);
        EXPECT_EQ(TString(c.a) == TString(c.b), c.equal);
        EXPECT_EQ(TString(c.b) == TString(c.a), c.equal);
        EXPECT_EQ(TString(c.a) != TString(c.b), !c.equal);
    }
    // A string that was long and became short again compares by its characters only.
    TString shrunk(std::string(30, 'x').c_str());
    shrunk = "abc";
    EXPECT_TRUE(shrunk == TString("abc"));
}

TEST(TString, appendingFromItsOwnCharacters)
{
    TString s("0123456789");
    // The first append outgrows the inline room, so the source characters must survive the change
    // of buffer. The second makes 40 characters, which fit the 41 bytes already there; copying up
    // to a terminator would then overwrite the very terminator it is looking for.
    s += s;
    EXPECT_STREQ(s.c_str(), "01234567890123456789");
    s += s;
    EXPECT_EQ(s.length(), 40);
    // The source pointer lies inside the string's own buffer, 30 characters into 40, so the last
    // ten have to reach the front before anything overwrites them. The append below reads from
    // offset 5 in the same way and adds "56789".
    s = s.c_str() + 30;
    EXPECT_STREQ(s.c_str(), "0123456789");
    s += s.c_str() + 5;
    EXPECT_STREQ(s.c_str(), "012345678956789");
}

struct ConcatCase
{
    TString result;
    const char* expected;
};

TEST(TString, concatenationTurnsValuesIntoText)
{
    const TString abc("abc");
    // int64_t may be long or long long depending on the platform, so the named type and a literal
    // long long both appear in the table; each has to find an overload without ambiguity.
    const int64_t minus64 = -5;
    // Needs more than 32 bits, so a conversion that went through int or unsigned int would print
    // another number.
    const size_t size = 12345678901ull;
    // The operators run while the table is being built and the loop merely compares. A null
    // pointer on the left counts as empty text, whereas a null on the right breaks a caller
    // obligation, as the death test at the end shows.
    const ConcatCase cases[] = {
        {abc + 7, "abc7"},
        {abc + -2147483647, "abc-2147483647"},
        {abc + 1.5f, "abc1.5"},
        {abc + 2.0f, "abc2.0"},
        {abc + true, "abctrue"},
        {abc + false, "abcfalse"},
        {abc + static_cast<long long>(-5), "abc-5"},
        {abc + minus64, "abc-5"},
        {abc + size, "abc12345678901"},
        {abc + INT64_MIN, "abc-9223372036854775808"},
        {abc + 'd', "abcd"},
        {abc + TString("def"), "abcdef"},
        {abc + "", "abc"},
        {abc + reinterpret_cast<void*>(0x1234), "abc0x1234"},
        {"x" + abc, "xabc"},
        {static_cast<const char*>(nullptr) + abc, "abc"},
        {TString("0123456789") + "0123456789", "01234567890123456789"},
    };
    for (const ConcatCase& c : cases) {
        EXPECT_STREQ(c.result.c_str(), c.expected);
    }
    EXPECT_STREQ(abc.c_str(), "abc");
}

TEST(TString, appendInPlace)
{
    TString s("n=");
    s += 7;
    s += ',';
    s += 0.125f;
    s += " ";
    s += static_cast<long long>(-1);
    s += " ";
    s += static_cast<int64_t>(1) << 40;
    s += TString(" end");
    EXPECT_STREQ(s.c_str(), "n=7,0.125 -1 1099511627776 end");
}

struct FloatCase
{
    float value;
    int decimals;
    const char* expected;
};

TEST(TString, fromFloatCutsTrailingZerosToOneDecimal)
{
    // Cutting stops one digit after the point: 0.125 is first "0.12500" and becomes "0.125", while
    // "2.00000" keeps one zero as "2.0". The row with -FLT_MAX needs the most room, 46 characters
    // before the cut: a sign, 39 digits, the point and five decimals.
    const FloatCase cases[] = {
        {1.5f, 5, "1.5"},
        {2.0f, 5, "2.0"},
        {0.125f, 5, "0.125"},
        {-0.5f, 5, "-0.5"},
        {100.0f, 5, "100.0"},
        {0.0f, 5, "0.0"},
        {0.25f, 2, "0.25"},
        {3.1f, 2, "3.1"},
        {1.0f / 3.0f, 5, "0.33333"},
        {-FLT_MAX, 5, "-340282346638528859811704183484516925440.0"},
        // Without decimals there is no point, so no zero is cut from the integer.
        {100.0f, 0, "100"},
    };
    for (const FloatCase& c : cases) {
        SCOPED_TRACE(c.expected);
        EXPECT_STREQ(TString::fromFloat(c.value, c.decimals).c_str(), c.expected);
    }
}

// A size that passed a bound is printed rounded up and the bound rounded down, so that a line saying one
// is more than the other stays true at every byte; the nearest tenth is kept for other figures.
TEST(TString, fromMegabytesRoundsSoThatALineSayingMoreStaysTrue)
{
    const int64_t MB = int64_t(1) << 20;
    // Rounding works on whole tenths. One byte above 512 MB is a little over 5120 tenths, so Up
    // gives 5121 and prints 512.1, while Nearest stays at 512.0. MB / 10 drops its fraction and
    // lands just below a tenth, which Up still completes. For INT64_MAX, multiplying the bytes by
    // ten before dividing would overflow.
    const struct
    {
        int64_t bytes;
        TString::Rounding rounding;
        const char* expected;
    } cases[] = {
        {512 * MB, TString::Rounding::Up, "512.0 MB"},
        {512 * MB + 1, TString::Rounding::Up, "512.1 MB"},
        {512 * MB + 1, TString::Rounding::Nearest, "512.0 MB"},
        {512 * MB + MB / 10, TString::Rounding::Up, "512.1 MB"},
        {512 * MB - 1, TString::Rounding::Down, "511.9 MB"},
        {512 * MB - 1, TString::Rounding::Up, "512.0 MB"},
        {0, TString::Rounding::Up, "0.0 MB"},
        {1, TString::Rounding::Up, "0.1 MB"},
        {1, TString::Rounding::Down, "0.0 MB"},
        {3 * MB / 2, TString::Rounding::Nearest, "1.5 MB"},
        // A size from outside: exact in whole tenths, with no float between.
        {INT64_MAX, TString::Rounding::Up, "8796093022208.0 MB"},
        {INT64_MAX, TString::Rounding::Down, "8796093022207.9 MB"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.expected);
        EXPECT_STREQ(TString::fromMegabytes(c.bytes, c.rounding).c_str(), c.expected);
    }
}

// Seconds to the hundredth, rounded the same way: a run or frame past 1 s by a millisecond reads 1.01.
TEST(TString, fromSecondsRoundsSoThatALineSayingMoreStaysTrue)
{
    // 1.001 s is 100.1 hundredths: Up gives 101 and prints 1.01, Nearest gives 100 and prints 1.0
    // because the last zero is cut. Negative values and NaN become 0.0, and a huge value is held
    // at 1000000000.0.
    const struct
    {
        double seconds;
        TString::Rounding rounding;
        const char* expected;
    } cases[] = {
        {1.001, TString::Rounding::Up, "1.01"},
        {1.001, TString::Rounding::Nearest, "1.0"},
        {0.999, TString::Rounding::Down, "0.99"},
        {0.25, TString::Rounding::Down, "0.25"},
        {5.0, TString::Rounding::Down, "5.0"},
        {1.1, TString::Rounding::Nearest, "1.1"},
        {12.345, TString::Rounding::Up, "12.35"},
        {0.0, TString::Rounding::Up, "0.0"},
        // Nothing but a figure, whatever comes in.
        {-3.0, TString::Rounding::Up, "0.0"},
        {std::nan(""), TString::Rounding::Up, "0.0"},
        {1.0e300, TString::Rounding::Down, "1000000000.0"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.expected);
        EXPECT_STREQ(TString::fromSeconds(c.seconds, c.rounding).c_str(), c.expected);
    }
}

// The text printf gives, cut the same way: what fromFloat has always returned.
std::string printedFloat(float value, int decimals)
{
    // The longest text asked for has 56 characters: sign, 39 digits, point and 15 decimals. It has
    // to fit, because snprintf returns the length it wanted to write, and that length is used
    // below as the number of characters to read.
    char text[128];
    std::string printed(text, size_t(std::snprintf(text, sizeof text, "%.*f", decimals, double(value))));
    // Without a point every zero belongs to the integer, so "100" stays whole, and "inf" and "nan"
    // pass through untouched. The loop keeps a zero that directly follows the point.
    if (printed.find('.') != std::string::npos) {
        while (printed.size() > 1 && printed.back() == '0' && printed[printed.size() - 2] != '.')
            printed.pop_back();
    }
    return printed;
}

// Scattered bit patterns of every exponent, ties of every kind (halves, quarters, eighths), values just
// below a power of ten and the specials: fromFloat prints them as printf does, at every precision.
TEST(TString, fromFloatMatchesPrintfEverywhere)
{
    // 9.2e18 fits a signed 64-bit integer and -9.3e18 does not, so both sides of that limit are
    // printed.
    std::vector<float> values = {0.0f, -0.0f, 0.5f, 1.5f, 2.5f, -2.5f, 0.125f, 0.375f, -0.625f, 9.9999995f,
                                 0.099999994f, 999999.94f, 1e7f, 123456.79f, 9.2e18f, -9.3e18f, 3e38f,
                                 1e-45f, -1e-38f, INFINITY, -INFINITY, NAN};
    // An odd number over 2 to the power shift has exactly shift decimals and ends in 5, so
    // printing it with one decimal fewer is an exact tie. With k = 1 and shift = 4 the value is
    // 3/16 = 0.1875, halfway between 0.187 and 0.188.
    for (int k = 1; k < 64; k++) {
        for (int shift = 1; shift <= 20; shift += 3)
            values.push_back(std::ldexp(float(2 * k + 1), -shift));
    }
    // A fixed start value gives the same 3000 patterns on every run, so a failure can be repeated.
    // The unsigned arithmetic wraps by definition, and memcpy turns the bits into a float without
    // breaking aliasing rules.
    uint32_t bits = 12345;
    for (int i = 0; i < 3000; i++) {
        bits = bits * 1664525u + 1013904223u;
        float value;
        std::memcpy(&value, &bits, sizeof value);
        values.push_back(value);
    }
    for (const float value : values) {
        for (int decimals = 0; decimals <= 15; decimals++) {
            const std::string expected = printedFloat(value, decimals);
            // An assertion rather than an expectation: over 50,000 comparisons run here, and a
            // general mistake should stop at the first one.
            ASSERT_EQ(TString::fromFloat(value, decimals).c_str(), expected) << decimals;
        }
    }
}

struct CompareCase
{
    const char* a;
    const char* b;
    bool exactCase;
    int expected;
};

TEST(TString, compare)
{
    // With exact case the result is just -1, 0 or 1. Without it the result is the difference of
    // the first unequal bytes after folding to upper case: "ab" against "abc" compares the
    // terminator with 'C', giving 0 - 67 = -67.
    const CompareCase cases[] = {
        {"abc", "abc", true, 0},
        {"abc", "abd", true, -1},
        {"abd", "abc", true, 1},
        {"ab", "abc", true, -1},
        {"abc", "ab", true, 1},
        {"abc", "ABC", true, 1},
        {"\x80", "a", true, 1}, // unsigned bytes
        {"abc", "ABC", false, 0},
        {"abc", "ABD", false, -1},
        {"ab", "abc", false, -67},
        {"abc", "ab", false, 67},
        {"\x80", "a", false, -128 - 'A'}, // signed bytes without case
        {"", "", false, 0},
    };
    for (const CompareCase& c : cases) {
        SCOPED_TRACE(std::string(c.a) + " vs " + c.b);
        EXPECT_EQ(TString(c.a).compare(c.b, c.exactCase), c.expected);
        EXPECT_EQ(TString(c.a).compare(TString(c.b), c.exactCase), c.expected);
    }
    EXPECT_TRUE(TString("abc") == "abc");
    EXPECT_FALSE(TString("abc") == "ab");
    EXPECT_FALSE(TString("abc") == "ABC");
}

struct FindCase
{
    const char* string;
    const char* text;
    int start;
    bool exactCase;
    int first;
};

TEST(TString, findAndFindLast)
{
    // Empty text is found at the start position itself, even when that is the end of the string,
    // as in the last row. Positions always count from the beginning of the string, so "bc"
    // searched from 2 in "abcabc" is reported at 4.
    const FindCase cases[] = {
        {"abcd", "", 2, true, 2},
        {"abcd", "cd", 3, true, -1},
        {"abcd", "CD", 0, false, 2},
        {"abcd", "CD", 0, true, -1},
        {"abcd", "abcde", 0, true, -1},
        {"abcabc", "bc", 2, true, 4},
        {"abcd", "", 4, true, 4},
    };
    for (const FindCase& c : cases) {
        SCOPED_TRACE(std::string(c.string) + " / " + c.text);
        EXPECT_EQ(TString(c.string).find(c.text, c.start, c.exactCase), c.first);
    }
    EXPECT_EQ(TString("abcabc").findLast("bc", true), 4);
    EXPECT_EQ(TString("abcabc").findLast("BC", false), 4);
    EXPECT_EQ(TString("abcabc").findLast("x", true), -1);
    EXPECT_EQ(TString("ab").findLast("abc", true), -1);
    EXPECT_TRUE(TString("Hello world").contains("WORLD", false));
    EXPECT_FALSE(TString("Hello world").contains("WORLD", true));
}

TEST(TString, startsAndEndsWith)
{
    EXPECT_TRUE(TString("abcbc").endsWith("bc", true));
    // The suffix is longer than the string, so comparing from length minus suffix length would
    // begin before the first character.
    EXPECT_FALSE(TString("bcd").endsWith("abcd", true));
    EXPECT_TRUE(TString("file.TXT").endsWith(".txt", false));
    EXPECT_FALSE(TString("file.TXT").endsWith(".txt", true));
    EXPECT_TRUE(TString("abc").endsWith("", true));
    EXPECT_TRUE(TString("data/level").startsWith("DATA/", false));
    EXPECT_FALSE(TString("data/level").startsWith("DATA/", true));
    EXPECT_FALSE(TString("da").startsWith("data", true));
    EXPECT_TRUE(TString("abc").startsWith(TString(), true));
}

struct WildcardCase
{
    const char* string;
    const char* pattern;
    bool exactCase;
    bool matches;
};

TEST(TString, wildcardStarMatchesAnyRun)
{
    // The whole string has to match, not just a part. In "abcbc" against "*bc" the first "bc"
    // leaves text over, so the star must stretch to the last one. In "abcb" against "*b*bc" the
    // two pieces may not share a 'b', so nothing matches.
    const WildcardCase cases[] = {
        {"", "*", true, true},
        {"", "", true, true},
        {"a", "", true, false},
        {"abc", "ABC", false, true},
        {"abc", "ABC", true, false},
        {"a.txt", "*.txt", true, true},
        {"a.txt.txt", "*.txt", true, true},
        {"a.png.png", "*.png", true, true},
        {"abcbc", "*bc", true, true},
        {"abcb", "*b*bc", true, false},
        {"aXbXc", "a*b*c", true, true},
        {"ab", "a**b", true, true},
        {"abc", "a*c", true, true},
        {"ac", "a*c", true, true},
        {"ab", "abc*", true, false},
        {"level/x.xml", "level/*.xml", true, true},
        {"abc", "**", true, true},
        {"abcdef", "a*c*f", true, true},
        {"abcdef", "a*x*f", true, false},
        {"A.TXT", "*.txt", false, true},
    };
    for (const WildcardCase& c : cases) {
        SCOPED_TRACE(std::string(c.string) + " ~ " + c.pattern);
        EXPECT_EQ(TString(c.string).matchesWildcard(c.pattern, c.exactCase), c.matches);
    }
}

TEST(TString, hashIsTheMultiplicativeKeyHash)
{
    // Each step multiplies the hash by 65599 and adds the next byte, wrapping at 64 bits: "ab"
    // gives 97 * 65599 + 98 = 6363201. The byte 0xff counts as -1 and so yields UINT64_MAX.
    EXPECT_EQ(TString().hash(), 0u);
    EXPECT_EQ(TString("a").hash(), 97u);
    EXPECT_EQ(TString("ab").hash(), 6363201u);
    EXPECT_EQ(TString("abc").hash(), 417419622498ull);
    // Bytes from 0x80 count as negative.
    EXPECT_EQ(TString("\xff").hash(), UINT64_MAX);
    // Every length, so that each way the text can end after a run of four-character steps is covered.
    std::string text;
    for (int length = 1; length <= 40; length++) {
        // Every third character is a negative byte. As 3 and 4 share no factor, such bytes fall on
        // each place within a group of four as the text grows.
        text += static_cast<char>(length % 3 ? 'a' + length : 0x80 + length);
        uint64_t expected = 0;
        for (char c : text)
            expected = expected * 65599 + static_cast<uint64_t>(static_cast<int64_t>(static_cast<signed char>(c)));
        ASSERT_EQ(TString(text.c_str()).hash(), expected) << length;
    }
}

TEST(TString, substringsTakeAnEndIndex)
{
    const TString path("models/car.vox");
    // The end index is exclusive: "car" occupies 7, 8 and 9. A start equal to the length, 14 here,
    // is allowed and gives empty text.
    EXPECT_STREQ(path.substr(7, 10).c_str(), "car");
    EXPECT_STREQ(path.substr(7).c_str(), "car.vox");
    EXPECT_STREQ(path.substr(14).c_str(), "");
    EXPECT_STREQ(path.afterLast(".").c_str(), "vox");
    // A missing separator gives empty text rather than the whole string, so a caller cannot tell
    // it from a separator with nothing beyond it.
    EXPECT_STREQ(TString("models/car").afterLast(".").c_str(), "");
    EXPECT_STREQ(path.beforeFirst("/").c_str(), "models");
    EXPECT_STREQ(path.beforeFirst("#").c_str(), "");
}

TEST(TString, tokensAreSeparatedByBlanks)
{
    const TString text("  ab \t cd\n");
    EXPECT_EQ(text.tokenCount(), 2);
    EXPECT_STREQ(text.token(0).c_str(), "ab");
    EXPECT_STREQ(text.token(1).c_str(), "cd");
    EXPECT_STREQ(text.token(2).c_str(), "");
    EXPECT_EQ(TString(" \t\r\n").tokenCount(), 0);
    EXPECT_EQ(TString().tokenCount(), 0);
    EXPECT_STREQ(TString("1 2 3").token(2).c_str(), "3");

    // One pass gives the same tokens.
    for (const char* sample : {"  ab \t cd\n", "", " \r\n", "x", "a=b\tc\r\nd "}) {
        SCOPED_TRACE(sample);
        const TString whole(sample);
        // The position carries the scan from one call to the next and must start at 0. Once no
        // token is left it stands at the end of the string, past trailing blanks, and a further
        // call returns false again.
        int position = 0;
        TString token;
        int count = 0;
        while (whole.nextToken(position, token)) {
            EXPECT_STREQ(token.c_str(), whole.token(count).c_str());
            count++;
        }
        EXPECT_EQ(count, whole.tokenCount());
        EXPECT_EQ(position, whole.length());
        EXPECT_FALSE(whole.nextToken(position, token));
    }
}

struct ReplaceCase
{
    const char* string;
    const char* what;
    const char* with;
    bool exactCase;
    const char* expected;
};

TEST(TString, replaceLeftToRightWithoutOverlap)
{
    // The search resumes behind each match: in "aaa" the pair at 0 is replaced and the single 'a'
    // at 2 is left, giving "ba". Inserted text is not searched again, so the 'o' in "longer" stays
    // as it is.
    const ReplaceCase cases[] = {
        {"aaaa", "aa", "b", true, "bb"},
        {"aaa", "aa", "b", true, "ba"},
        {"a/b/c", "/", "\\", true, "a\\b\\c"},
        {"Hello hello", "HELLO", "bye", false, "bye bye"},
        {"Hello hello", "HELLO", "bye", true, "Hello hello"},
        {"abc", "b", "", true, "ac"},
        {"short", "o", "a much longer replacement text", true, "sha much longer replacement textrt"},
        // An empty what gives an unchanged copy instead of growing forever.
        {"abc", "", "x", true, "abc"},
    };
    for (const ReplaceCase& c : cases) {
        SCOPED_TRACE(c.string);
        EXPECT_STREQ(TString(c.string).replace(c.what, c.with, c.exactCase).c_str(), c.expected);
    }
}

TEST(TString, trimRemovesBlanksInPlace)
{
    TString blanks(" \t\r\n");
    blanks.trim();
    EXPECT_STREQ(blanks.c_str(), "");

    TString padded("\t  some words \r\n");
    padded.trim();
    EXPECT_STREQ(padded.c_str(), "some words");

    TString longText((std::string("   ") + std::string(30, 'w') + "  ").c_str());
    // 3 + 30 + 2 characters put the text on the heap; trimming must move it within that buffer,
    // not take a smaller one.
    const int capacity = longText.capacity();
    longText.trim();
    EXPECT_EQ(longText.length(), 30);
    EXPECT_EQ(longText.capacity(), capacity);
}

TEST(TString, caseMappingTouchesAsciiLettersOnly)
{
    // The two bytes after the blank are one non-ASCII letter in UTF-8. Changing either byte alone
    // could damage the encoding, so both must come through unchanged.
    EXPECT_STREQ(TString("Abc-XYZ \xc3\x84").toLower().c_str(), "abc-xyz \xc3\x84");
    EXPECT_STREQ(TString("Abc-xyz \xc3\xa4").toUpper().c_str(), "ABC-XYZ \xc3\xa4");
}

struct NumberCase
{
    const char* text;
    int asInt;
    int64_t asInt64;
    float asFloat;
    bool isInteger;
};

TEST(TString, numberConversion)
{
    // isInteger is stricter than the conversions: it wants digits to the very end with at most a
    // leading minus. "+5" and "  -17xyz" still convert to 5 and -17 but do not pass, and the size
    // of the number plays no part.
    const NumberCase cases[] = {
        {"42", 42, 42, 42.0f, true},
        {"  -17xyz", -17, -17, -17.0f, false},
        {"-17", -17, -17, -17.0f, true},
        {"+5", 5, 5, 5.0f, false},
        {"abc", 0, 0, 0.0f, false},
        {"", 0, 0, 0.0f, false},
        {"-", 0, 0, 0.0f, false},
        {"1.5", 1, 1, 1.5f, false},
        {"9000000000", 0, 9000000000ll, 9.0e9f, true}, // beyond int: atoi's result is not checked
    };
    for (const NumberCase& c : cases) {
        SCOPED_TRACE(c.text);
        const TString s(c.text);
        EXPECT_EQ(s.toInt64(), c.asInt64);
        EXPECT_FLOAT_EQ(s.toFloat(), c.asFloat);
        EXPECT_EQ(s.isInteger(), c.isInteger);
        if (c.asInt64 == c.asInt) {
            EXPECT_EQ(s.toInt(), c.asInt);
        }
    }
}

// The quick roads for plain digits must give the library's values to the bit, at every edge of
// their reach: the longest digit runs they take, the first they leave to the library, signs, junk after
// the number, and texts they must not take at all.
TEST(TString, numbersReadToTheLibrarysBits)
{
    const char* texts[] = {
        "0", "-0", "+0", "7", "-7", "+7", "007", "123456789012345678", "-123456789012345678",
        "1234567890123456789", "9223372036854775807", "9223372036854775808", "-9223372036854775809",
        "99999999999999999999", " 12", "\t-3", "12abc", "1e3", "1.", ".5", "-.5", "+.", ".", "-", "+",
        "0.1", "0.30000000000000004", "123456789012345", "1234567890123456", "0.000000000000001",
        "3.14159265358979", "-2.5e-3", "1.5.2", "inf", "nan", "0x10", "1 2", "",
    };
    for (const char* text : texts) {
        SCOPED_TRACE(text);
        const TString s(text);
        // strtoll clamps numbers outside its range to the nearest 64-bit limit, so the rows past
        // 9223372036854775807 expect that limit, not a wrapped value.
        EXPECT_EQ(s.toInt64(), std::strtoll(text, nullptr, 10));
        const float expected = static_cast<float>(std::atof(text));
        const float got = s.toFloat();
        if (std::isnan(expected)) {
            EXPECT_TRUE(std::isnan(got));
        } else {
            // Comparing bytes tells -0 from 0, which == would treat as equal. NaN is handled
            // separately, since its bits may differ between two correct results.
            EXPECT_EQ(std::memcmp(&got, &expected, sizeof got), 0) << got << " against " << expected;
        }
    }
}

TEST(TString, readFloatsTakesTheFirstTokensInOnePass)
{
    struct Case
    {
        const char* text;
        int count;
        int found;
        float values[4];
    };
    // The return value is the number of tokens found, and places up to count without a token are
    // set to 0. A word that is no number still counts as a token with value 0, so "abc" does not
    // shift the ones after it.
    const Case cases[] = {
        {"1 2.5 -3", 3, 3, {1.0f, 2.5f, -3.0f}},
        {"  1\t\n2  ", 3, 2, {1.0f, 2.0f, 0.0f}},
        {"", 2, 0, {0.0f, 0.0f}},
        {"1 2 3 4", 2, 2, {1.0f, 2.0f}},
        {"1e2 abc 0x10 -.5", 4, 4, {100.0f, 0.0f, 16.0f, -0.5f}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // No row expects 9, so a place left unwritten differs from one filled with 0, and writing
        // past count shows up too.
        float out[4] = {9.0f, 9.0f, 9.0f, 9.0f};
        EXPECT_EQ(TString::readFloats(c.text, out, c.count), c.found);
        for (int i = 0; i < c.count; i++)
            EXPECT_EQ(out[i], c.values[i]) << i;
        for (int i = c.count; i < 4; i++)
            EXPECT_EQ(out[i], 9.0f) << "written past count at " << i;
    }
    // A token longer than the reader's own copy buffer still reads whole.
    const std::string longToken = "0." + std::string(80, '0') + "5";
    float value = 0.0f;
    EXPECT_EQ(TString::readFloats(longToken.c_str(), &value, 1), 1);
    EXPECT_EQ(value, static_cast<float>(std::atof(longToken.c_str())));
}

// The plain decimals read in the pass that finds a token's end, and everything near them that is not
// one, each to the bits the library gives the token alone.
TEST(TString, readFloatsGivesEachTokenTheLibrarysValue)
{
    const char* const tokens[] = {"+5", "-0", "1.", ".5", "-.", ".", "-", "+", "1.2.3", "5-", "1,5", "0.000004",
                                  "123456789012345", "1234567890123456", "0.123456789012345", "0.1234567890123456",
                                  "3.4028235e38", "1e-7", "-123456.789", "0x1p3", "inf", "nan"};
    for (const char* token : tokens) {
        SCOPED_TRACE(token);
        // The 7 behind the token shows that reading went on at the right place: "1.2.3" is one
        // token worth 1.2, and its remainder must not become the second value.
        const std::string text = std::string("\t") + token + " 7";
        float out[2] = {9.0f, 9.0f};
        EXPECT_EQ(TString::readFloats(text.c_str(), out, 2), 2);
        const float expected = static_cast<float>(std::atof(token));
        if (std::isnan(expected))
            EXPECT_TRUE(std::isnan(out[0]));
        else
            EXPECT_EQ(std::memcmp(&out[0], &expected, sizeof expected), 0) << out[0] << " against " << expected;
        EXPECT_EQ(out[1], 7.0f);
    }
}

TEST(TString, assigningShortTextOverHeapTextKeepsTheBuffer)
{
    TString heap(std::string(40, 'x').c_str());
    // The address is kept to show that assigning another string copies into the existing buffer;
    // taking over the source's inline form would lose the heap memory.
    const char* buffer = heap.c_str();
    const TString shortText("short");
    heap = shortText;
    EXPECT_EQ(heap, "short");
    EXPECT_EQ(heap.c_str(), buffer);
    TString inlineText("abc");
    const TString other("defgh");
    inlineText = other;
    EXPECT_EQ(inlineText, "defgh");
    EXPECT_EQ(inlineText.length(), 5);
}

#ifndef NDEBUG
// These checks exist only where assert is active, since NDEBUG removes it. EXPECT_DEATH runs each
// statement in a child process, so the abort does not end the test program. Covered are an end
// before the start, an end past the length, a search start past the length and a null right
// operand.
TEST(TString, brokenCallerObligationsAreCaught)
{
    const TString s("abc");
    EXPECT_DEATH(s.substr(2, 1), "Assertion failed");
    EXPECT_DEATH(s.substr(0, 4), "Assertion failed");
    EXPECT_DEATH(s.find("a", 5, true), "Assertion failed");
    EXPECT_DEATH(s + static_cast<const char*>(nullptr), "Assertion failed");
}
#endif
