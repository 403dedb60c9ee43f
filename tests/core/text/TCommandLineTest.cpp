/*
 * Pins down how TCommandLine joins arguments into one text and then searches, reads and cuts that
 * text by option. All but the first test build their line through fromText, which hands append one
 * word at a time, so expected positions and leftovers count the blank stored after each argument.
 */
#include "core/text/TCommandLine.h"

#include <gtest/gtest.h>

namespace {

TCommandLine fromText(const char* text)
{
    // The text as the program receives it: one blank after each argument.
    TCommandLine line;
    TString word;
    TString all(text);
    char program[] = "brokvale";
    for (int i = 0; i < all.tokenCount(); i++) {
        // Held in word because argv only points at the characters; a temporary from token would be
        // gone before append reads them.
        word = all.token(i);
        char* argv[] = {program, const_cast<char*>(word.c_str())};
        line.append(2, argv);
    }
    return line;
}

} // namespace

TEST(TCommandLine, joinsTheArgumentsAfterTheProgramName)
{
    char program[] = "brokvale";
    char width[] = "-w";
    char value[] = "1280";
    char* argv[] = {program, width, value};
    EXPECT_STREQ(TCommandLine(3, argv).text().c_str(), "-w 1280 ");
    EXPECT_STREQ(TCommandLine(1, argv).text().c_str(), "");
    EXPECT_FALSE(TCommandLine().has("-w"));
}

TEST(TCommandLine, findsWholeOptionsOnly)
{
    struct Case { const char* text; const char* option; int position; };
    // Positions are character offsets: in the fourth row "-w " takes 3 characters and "1280 "
    // takes 5, so "-h" starts at 8. An option that merely begins a longer word is no match, nor is
    // an empty one.
    const Case cases[] = {
        {"-xy -x", "-x", 4},
        {"-x", "-x", 0},
        {"-xy -xz", "-x", -1},
        {"-w 1280 -h 720", "-h", 8},
        {"-w 1280", "-W", -1},
        {"", "-x", -1},
        {"-x", "", -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const TCommandLine line = fromText(c.text);
        EXPECT_EQ(line.find(c.option), c.position);
        EXPECT_EQ(line.has(c.option), c.position != -1);
    }
}

TEST(TCommandLine, readsTheWordsAfterAnOption)
{
    const TCommandLine line = fromText("-w 1280 -h 720");
    EXPECT_STREQ(line.value("-w", 0).c_str(), "1280");
    EXPECT_STREQ(line.value("-w", 1).c_str(), "-h");
    EXPECT_STREQ(line.value("-h", 0).c_str(), "720");
    EXPECT_STREQ(line.value("-h", 1).c_str(), "");
    EXPECT_STREQ(line.value("-q", 0).c_str(), "");
}

TEST(TCommandLine, removesAnOptionWithItsValues)
{
    struct Case { const char* text; const char* option; int valueCount; const char* after; };
    // A count larger than the words left, 3 after a final "-w", removes just what is there.
    const Case cases[] = {
        {"-w 1280 -h 720", "-w", 1, " -h 720"},
        {"-a -w 1280 -h", "-w", 1, "-a  -h"},
        {"-a -w", "-w", 3, "-a  "},
        {"-a -b", "-w", 1, "-a -b "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        TCommandLine line = fromText(c.text);
        line.remove(c.option, c.valueCount);
        EXPECT_STREQ(line.text().c_str(), c.after);
    }
}
