/*
 * Runs tables of file names through the name checks and compares each verdict with the expected
 * one. Three rules are covered: plain relative names, paths that must begin with data/, and
 * include paths that may step back as long as they stay below data. The checked variants return
 * the name itself, or print a refusal and return an empty string.
 */
#include "core/files/AssetName.h"

#include "support/CapturedOutput.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct NameCase
{
    const char* name;
    bool safe;
};

TEST(AssetName, onlyPlainRelativeNamesAreSafe)
{
    const NameCase cases[] = {
        {"", true},
        {"thing.vox", true},
        {"vox/props/chair.vox:leg", true},
        {"LEVEL/x.vox", true},
        {"a..b/c...vox", true},
        {"./x.vox", true},
        {"..", false},
        {"../x.vox", false},
        {"vox/../x.vox", false},  // even a step that stays inside
        {"vox/..", false},
        {"/etc/passwd", false},
        {"vox\\x.vox", false},
        {"c:x.vox", false},
        {"C:/x.vox", false},
        {"1:x.vox", true},  // no drive letter
    };
    for (const NameCase& c : cases)
        EXPECT_EQ(isSafeAssetName(TString(c.name)), c.safe) << c.name;

    // Raw bytes may hold a NUL that a C string would hide.
    const char withNul[] = {'a', '.', 'v', 'o', 'x', '\0', '/', '.', '.'};
    // The full nine bytes go on after the NUL with /.. and are refused, while the first five are
    // just a.vox.
    EXPECT_FALSE(isSafeAssetName(withNul, int(sizeof(withNul))));
    EXPECT_TRUE(isSafeAssetName(withNul, 5));
}

TEST(AssetName, refusalsArePrintedAndGiveNothing)
{
    TString kept;
    EXPECT_EQ(printedBy([&] { kept = checkedAssetName("vox/a.vox", "the level"); }), "");
    EXPECT_EQ(std::string(kept.c_str()), "vox/a.vox");
    // The variable still holds the name accepted before, so the empty result below proves that a
    // refusal overwrites it.
    EXPECT_EQ(printedBy([&] { kept = checkedAssetName("../a.vox", "the level"); }),
              "Refused unsafe file name in the level: ../a.vox\n");
    EXPECT_EQ(std::string(kept.c_str()), "");

    const NameCase paths[] = {
        {"", true}, {"data/ui/x.lua", true}, {"data/", true}, {"ui/x.lua", false}, {"data/../x", false},
        {"data\\x", false},
    };
    for (const NameCase& c : paths)
        EXPECT_EQ(isSafeDataPath(TString(c.name)), c.safe) << c.name;
    EXPECT_EQ(printedBy([&] { kept = checkedDataPath("data/../x", "a screen"); }),
              "Refused unsafe file name in a screen: data/../x\n");
    EXPECT_EQ(std::string(kept.c_str()), "");
}

// The path is judged step by step, not by where it ends: data/../data/x.lua finishes inside data
// but is refused, because it leaves the folder on the way.
TEST(AssetName, includePathsMayClimbOnlyInsideData)
{
    const NameCase paths[] = {
        {"data/ui/x.lua", true},     {"data/ui/../x.lua", true},   {"data/./ui//x.lua", true},
        {"data/ui/../../x.lua", false}, {"data/../data/x.lua", false}, {"data/..", false},
        {"ui/x.lua", false},         {"/etc/hostname", false},      {"data//etc/hostname", false},
        {"data/c:/x", false},        {"data/ui\\..\\..\\x", false}, {"", false},
    };
    for (const NameCase& c : paths)
        EXPECT_EQ(isInsideDataFolder(TString(c.name)), c.safe) << c.name;
}

} // namespace
