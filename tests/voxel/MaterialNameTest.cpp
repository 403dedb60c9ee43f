/*
 * Checks that material names and kind numbers convert both ways without loss, and that a string or
 * number outside the set falls back to MaterialNone or "none".
 */
#include "voxel/MaterialName.h"
#include "voxel/Material.h"

#include <gtest/gtest.h>

TEST(MaterialName, namesAndKindsMatchExactly)
{
    for (int kind = 0; kind < g_materialKindCount; kind++)
        EXPECT_EQ(materialIndexFromName(materialName(kind)), kind) << kind;
    EXPECT_STREQ(materialName(MaterialHardMasonry).c_str(), "hardmasonry");

    struct Case
    {
        const char* name;
        int kind;
    };
    // Lookup is exact: a capital letter or a trailing space is enough to give MaterialNone.
    const Case cases[] = {
        {"plastic", MaterialPlastic}, {"unphysical", MaterialUnphysical}, {"Glass", MaterialNone},
        {"glass ", MaterialNone},     {"", MaterialNone},                 {"count", MaterialNone},
    };
    for (const Case& c : cases)
        EXPECT_EQ(materialIndexFromName(c.name), c.kind) << c.name;

    // A kind number from a damaged palette names no material.
    EXPECT_STREQ(materialName(-1).c_str(), "none");
    EXPECT_STREQ(materialName(g_materialKindCount).c_str(), "none");
}
