#include "tools/LevelDocs.h"

#include <gtest/gtest.h>

namespace {

const TString sourceFolder = BROKVALE_SOURCE_DIR;

// docs/levels.md is what the generator makes from the code today: a property, default, help text or
// script function changed without writing the reference again fails here.
TEST(LevelDocs, committedReferenceIsCurrent)
{
    TString templateText, committed;
    ASSERT_TRUE(readTextFile(sourceFolder + "/tools/LevelDocsTemplate.md", templateText));
    ASSERT_TRUE(readTextFile(sourceFolder + "/docs/levels.md", committed));
    const TString generated = makeLevelDocs(templateText);
    ASSERT_GT(generated.length(), 0) << "the generator refused the code's tables (see the printed line)";
    EXPECT_TRUE(generated == committed)
        << "docs/levels.md is out of date: run cmake --build <tree> --target level_docs_file and commit it";
}

// The reference reaches every element and every kind of function: the first, a shape, a kind with a
// polygon, the last, and functions of the game, of the commands and of the interface.
TEST(LevelDocs, referenceHoldsElementsAndFunctions)
{
    const TString text = makeLevelDocs("# Title\n@ELEMENTS@\nBetween\n@FUNCTIONS@\nEnd\n");
    ASSERT_GT(text.length(), 0);
    for (const char* expected : {"### `<scene>`", "### `<voxbox>`", "### `<water>`", "### `<script>`",
                                 "| `shadowVolume` | text | `100 25 100` |", "| `prop` | true/false | `false` |",
                                 "- `GetTime()`: ", "- `Command(name, ...)`: ", "- `UiSlider(", "\nBetween\n", "End\n"})
        EXPECT_TRUE(text.contains(expected, true)) << expected;
    EXPECT_FALSE(text.contains("@ELEMENTS@", true));
}

TEST(LevelDocs, templateWithoutMarkerIsRefused)
{
    EXPECT_EQ(makeLevelDocs("# Title\n@ELEMENTS@\n").length(), 0);
    EXPECT_EQ(makeLevelDocs("# Title\nsee @FUNCTIONS@ inline\n@ELEMENTS@\n").length(), 0);
}

} // namespace
