/*
 * Checks a debugging aid where constants wrapped in TWEAK can be edited in the source and picked
 * up while the program runs. With a table in place, a getter stores its default under the file
 * pointer and line on the first call and returns the stored value from then on. reloadTweaks()
 * looks for files with a changed modification time, reads the lines again and replaces a value
 * when its text fits the type. The tests register a use site, rewrite a temporary source file with
 * another time, reload and call the getter again.
 */
#include "core/system/TTweakTable.h"

#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <string>
#include <sys/time.h>

namespace {

// Sets whole seconds, so tests can tell two versions of a file apart without waiting for the
// clock.
void setModificationTime(const std::string& path, time_t seconds)
{
    const timeval times[2] = {{seconds, 0}, {seconds, 0}};
    ASSERT_EQ(utimes(path.c_str(), times), 0);
}

// A table and a temporary "source" file. Use sites are keyed by the file name's address, so every call
// passes the same pointer, file().
class TweakTest : public testing::Test
{
protected:
    void SetUp() override { createTweakTable(); }
    // Ends with no global table, which the test of the plain defaults relies on.
    void TearDown() override { destroyTweakTable(); }

    const char* file() const { return mPath.c_str(); }
    // Writes the source with a modification time secondsAgo before mNow.
    void writeSource(const std::string& content, time_t secondsAgo)
    {
        mTemp.writeFile("source.cpp", content);
        // Writing the file sets its time to now, so the wanted time has to be set afterwards.
        setModificationTime(mPath, mNow - secondsAgo);
    }
    // Reloads and returns what was printed.
    std::string reload()
    {
        testing::internal::CaptureStdout();
        reloadTweaks();
        return testing::internal::GetCapturedStdout();
    }

    TempFolder mTemp;
    std::string mPath = mTemp / "source.cpp";
    // File times are set relative to one reading of the clock, so a second boundary cannot split a test.
    const time_t mNow = time(nullptr);
};

} // namespace

TEST(TweakValues, withoutATableEveryGetterReturnsItsDefault)
{
    ASSERT_EQ(g_tweakTable, nullptr);
    for (int i = 0; i < 3; i++) {
        // Same file and line with a new default each round: without a table nothing is remembered
        // from the round before.
        EXPECT_EQ(tweakInt(i, "a.cpp", 1), i);
        EXPECT_EQ(tweakFloat(float(i) + 0.5f, "a.cpp", 1), float(i) + 0.5f);
        EXPECT_EQ(tweakBool(i == 1, "a.cpp", 1), i == 1);
        EXPECT_EQ(tweakVec3(TVec3(float(i), 2, 3), "a.cpp", 1).x, float(i));
        EXPECT_EQ(tweakColor(TColor(1, 0, float(i), 1), "a.cpp", 1).b, float(i));
    }
    reloadTweaks(); // nothing to do, nothing to crash on
}

TEST_F(TweakTest, theFirstCallStoresTheDefaultPerLine)
{
    EXPECT_EQ(tweakInt(3, file(), 10), 3);
    EXPECT_EQ(tweakInt(99, file(), 10), 3);
    EXPECT_EQ(tweakInt(5, file(), 11), 5);
    EXPECT_EQ(tweakVec2(TVec2(1, 2), file(), 12).y, 2.0f);
    EXPECT_EQ(tweakVec2(TVec2(7, 8), file(), 12).y, 2.0f);
    EXPECT_EQ(g_tweakTable->entries().count(), 3);

    // The key is the pointer: the same text elsewhere in memory is another use site.
    const std::string copy = mPath;
    EXPECT_EQ(tweakInt(42, copy.c_str(), 10), 42);
}

TEST_F(TweakTest, theMacroPicksTheGetterByTypeAndReadsItsOwnLine)
{
    // __LINE__ stands on the line of the macro, so the text can be read back from this very source
    // file, which must be reachable at run time through __FILE__.
    const TVec3 v = TWEAK(TVec3(1, 2, 3)); const int line = __LINE__;
    EXPECT_EQ(v.z, 3.0f);
    EXPECT_EQ(readTweakText(__FILE__, line), "TVec3(1, 2, 3)");
    EXPECT_EQ(TWEAK(2.5f), 2.5f);
    EXPECT_EQ(TWEAK(2.5), 2.5f);
    EXPECT_EQ(TWEAK(7), 7);
    EXPECT_EQ(TWEAK(true), true);
    EXPECT_EQ(TWEAK(TColor(0.25f, 0.5f, 1, 1)).g, 0.5f);
}

struct ReloadCase
{
    const char* name;
    const char* oldLine;
    const char* newLine;
    TTweakType type;
    float expected[4]; // an int or bool in expected[0]
};

// A vector needs its own type name and enough numbers; a colour takes one, three or four, with
// opacity 1 unless given. What does not fit leaves the old value in place.
const ReloadCase reloadCases[] = {
    {"float with f", "x = TWEAK(1.0f);", "x = TWEAK(2.5f);", TweakFloat, {2.5f}},
    {"float without f", "TWEAK(1.0f)", "TWEAK( -0.125 ) // spaced", TweakFloat, {-0.125f}},
    {"int", "TWEAK(1)", "int n = TWEAK(7);", TweakInt, {7}},
    {"bool true", "TWEAK(false)", "TWEAK(true)", TweakBool, {1}},
    {"bool is true only from true", "TWEAK(true)", "TWEAK(1)", TweakBool, {0}},
    {"vec2", "TWEAK(TVec2(0, 0))", "TWEAK(TVec2(0.5f, -1))", TweakVec2, {0.5f, -1}},
    {"vec3", "TWEAK(TVec3(0, 0, 0))", "v = TWEAK(TVec3(1, 2, 3));", TweakVec3, {1, 2, 3}},
    {"vec4", "TWEAK(TVec4(0, 0, 0, 0))", "TWEAK(TVec4(1,2,3,4))", TweakVec4, {1, 2, 3, 4}},
    {"vec3 with too few numbers keeps its value", "TWEAK(TVec3(9, 9, 9))", "TWEAK(TVec3(1, 2))", TweakVec3, {9, 9, 9}},
    {"vec3 of another type keeps its value", "TWEAK(TVec3(9, 9, 9))", "TWEAK(TVec4(1, 2, 3, 4))", TweakVec3, {9, 9, 9}},
    {"grey colour", "TWEAK(TColor(0, 0, 0, 0))", "TWEAK(TColor(0.5))", TweakColor, {0.5f, 0.5f, 0.5f, 1}},
    {"opaque colour", "TWEAK(TColor(0, 0, 0, 0))", "TWEAK(TColor(1, 0.5, 0.25f))", TweakColor, {1, 0.5f, 0.25f, 1}},
    {"colour with opacity", "TWEAK(TColor(0, 0, 0, 0))", "TWEAK(TColor(1, 2, 3, 0.5))", TweakColor, {1, 2, 3, 0.5f}},
    {"colour of two numbers keeps its value", "TWEAK(TColor(0.1, 0.2, 0.3, 0.4))", "TWEAK(TColor(1, 2))", TweakColor,
     {0.1f, 0.2f, 0.3f, 0.4f}},
};

TEST_F(TweakTest, aChangedFileIsReadAgainByType)
{
    for (const ReloadCase& c : reloadCases) {
        SCOPED_TRACE(c.name);
        // A fresh table per case, or the getters would meet the value and type stored by the case
        // before.
        destroyTweakTable();
        createTweakTable();
        // The use site sits on line 2; line 1 has a macro of its own, which must not matter.
        writeSource(std::string("a = TWEAK(5);\n") + c.oldLine + "\n", 100);
        // The getter registers the use site with a default matching the old line where a case
        // expects the value to stay, such as 9, 9, 9. The lookup then finds that entry, kept by
        // reference for the check of its time.
        TTweakEntry& entry = *[&] {
            switch (c.type) {
            case TweakInt: tweakInt(1, file(), 2); break;
            case TweakFloat: tweakFloat(1, file(), 2); break;
            case TweakBool: tweakBool(std::string(c.oldLine) == "TWEAK(true)", file(), 2); break;
            case TweakVec2: tweakVec2(TVec2(0, 0), file(), 2); break;
            case TweakVec3: tweakVec3(TVec3(9, 9, 9), file(), 2); break;
            case TweakVec4: tweakVec4(TVec4(0, 0, 0, 0), file(), 2); break;
            case TweakColor: tweakColor(TColor(0.1f, 0.2f, 0.3f, 0.4f), file(), 2); break;
            }
            bool found;
            return g_tweakTable->findOrInsert(TTweakKey{file(), 2}, found);
        }();

        writeSource(std::string("a = TWEAK(5);\n") + c.newLine + "\n", 50);
        EXPECT_EQ(reload(), mPath + " changed\n");
        switch (c.type) {
        case TweakInt: EXPECT_EQ(tweakInt(0, file(), 2), int(c.expected[0])); break;
        case TweakFloat: EXPECT_EQ(tweakFloat(0, file(), 2), c.expected[0]); break;
        case TweakBool: EXPECT_EQ(tweakBool(false, file(), 2), c.expected[0] != 0); break;
        case TweakVec2: {
            const TVec2 v = tweakVec2(TVec2(0, 0), file(), 2);
            EXPECT_EQ(v.x, c.expected[0]);
            EXPECT_EQ(v.y, c.expected[1]);
            break;
        }
        case TweakVec3: {
            const TVec3 v = tweakVec3(TVec3(), file(), 2);
            EXPECT_EQ(v.x, c.expected[0]);
            EXPECT_EQ(v.y, c.expected[1]);
            EXPECT_EQ(v.z, c.expected[2]);
            break;
        }
        case TweakVec4: {
            const TVec4 v = tweakVec4(TVec4(0, 0, 0, 0), file(), 2);
            EXPECT_EQ(v.x, c.expected[0]);
            EXPECT_EQ(v.w, c.expected[3]);
            break;
        }
        case TweakColor: {
            const TColor color = tweakColor(TColor(), file(), 2);
            EXPECT_EQ(color.r, c.expected[0]);
            EXPECT_EQ(color.g, c.expected[1]);
            EXPECT_EQ(color.b, c.expected[2]);
            EXPECT_EQ(color.a, c.expected[3]);
            break;
        }
        }
        // The time moves on even in the cases where the value is kept.
        EXPECT_EQ(entry.modifiedTime, uint64_t(mNow - 50));
    }
}

TEST_F(TweakTest, anUnchangedFileIsNotRead)
{
    writeSource("x = TWEAK(1);\n", 100);
    EXPECT_EQ(tweakInt(1, file(), 1), 1);
    mTemp.writeFile("source.cpp", "x = TWEAK(2);\n");
    // The content is new but the time is the old one, and only the time is compared.
    setModificationTime(mPath, mNow - 100);
    EXPECT_EQ(reload(), "");
    EXPECT_EQ(tweakInt(0, file(), 1), 1);
}

TEST_F(TweakTest, twoMacrosOnALineKeepTheValueUntilTheFileChangesAgain)
{
    writeSource("x = TWEAK(1);\n", 100);
    tweakInt(1, file(), 1);
    writeSource("x = TWEAK(2) + TWEAK(3);\n", 50);
    // Nothing says which of the two values belongs to the stored entry, as the key holds a line
    // but no column.
    EXPECT_EQ(reload(), mPath + " changed\nERROR: Multiple TWEAK macros on same line.\nCould not read TWEAK value at " +
                            mPath + ":1\n");
    EXPECT_EQ(tweakInt(0, file(), 1), 1);
    // The time moved on with the failure, so the same broken file is not retried.
    EXPECT_EQ(reload(), "");
    writeSource("x = TWEAK(4);\n", 10);
    EXPECT_EQ(reload(), mPath + " changed\n");
    EXPECT_EQ(tweakInt(0, file(), 1), 4);
}

TEST_F(TweakTest, aLineThatCannotBeReadKeepsTheValue)
{
    const char* const sources[] = {
        "x = TWEAK(7;\n",         // the parentheses never close on the line
        "x = 7;\n",               // the macro is gone
        "x = TWEAK();\n",         // nothing inside
        "",                       // the line is gone
        "x = tweak(7);\n",        // the name is case-sensitive
    };
    for (const char* source : sources) {
        SCOPED_TRACE(source);
        destroyTweakTable();
        createTweakTable();
        writeSource("x = TWEAK(1);\n", 100);
        tweakInt(1, file(), 1);
        writeSource(source, 50);
        EXPECT_EQ(reload(), mPath + " changed\nCould not read TWEAK value at " + mPath + ":1\n");
        EXPECT_EQ(tweakInt(0, file(), 1), 1);
    }
    // A file that has gone has no time: nothing is printed and the value stays.
    std::remove(file());
    EXPECT_EQ(reload(), "");
    EXPECT_EQ(tweakInt(0, file(), 1), 1);
}

TEST(TweakValues, readTweakTextCutsAtTheMatchingParenthesis)
{
    TempFolder temp;
    // Mixes blanks, CRLF line ends and nested parentheses: the cut goes to the parenthesis that
    // closes TWEAK, not to the first closing one after the 2, and the blanks around the text are
    // dropped.
    temp.writeFile("s.cpp", "one\r\n  c = TWEAK(\t TColor(1, (2), 3) ) * f(x);\r\nthree");
    const std::string path = temp / "s.cpp";
    EXPECT_EQ(readTweakText(path.c_str(), 2), "TColor(1, (2), 3)");
    EXPECT_EQ(readTweakText(path.c_str(), 1), "");
    EXPECT_EQ(readTweakText(path.c_str(), 4), "");
    EXPECT_EQ(readTweakText(path.c_str(), 0), "");
    EXPECT_EQ(readTweakText((temp / "missing.cpp").c_str(), 1), "");
}

TEST(TweakValues, parseTweakFloatDropsOneTrailingF)
{
    EXPECT_EQ(parseTweakFloat("2.5f"), 2.5f);
    EXPECT_EQ(parseTweakFloat("-3"), -3.0f);
    EXPECT_EQ(parseTweakFloat("1e2f"), 100.0f);
    // Without its f nothing is left, which reads as 0.
    EXPECT_EQ(parseTweakFloat("f"), 0.0f);
    EXPECT_EQ(parseTweakFloat(""), 0.0f);
}
