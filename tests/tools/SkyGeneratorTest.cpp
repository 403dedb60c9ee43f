// The generated skies read back through the game's own sky reader: the layout, the level chain down to the
// side of 2, the sun where the generator put it, and a sky coloured as its kind.
#include "support/CapturedOutput.h"
#include "support/TempFolder.h"

#include "core/text/TString.h"
#include "render/CubeMap.h"
#include "tools/SkyGenerator.h"

#include <gtest/gtest.h>

#include <cmath>

TEST(SkyGenerator, skiesLoadWithTheirSunWhereItWasPut)
{
    struct SkyCase
    {
        const char* name;
        SkyKind kind;
        float sunDegrees;  // how far the found sun may lie from the one put
    };
    const SkyCase cases[] = {{"day", SkyKind::day, 3.0f}, {"cloudy", SkyKind::cloudy, 6.0f}};
    for (const SkyCase& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<uint8_t> file = makeSkyFile(c.kind);
        // Header and extension, then six faces of sides 32, 16, 8, 4 and 2 in 16-byte texels.
        EXPECT_EQ(file.size(), 148u + 6u * (1024u + 256u + 64u + 16u + 4u) * 16u);
        CubeMap sky(false);
        bool loaded = false;
        const auto loadSky = [&] { loaded = sky.loadData(file.data(), file.size(), c.name, TVec3(1, 1, 1), false); };
        EXPECT_EQ(printedBy(loadSky), "");
        ASSERT_TRUE(loaded);
        const float degrees = std::acos(std::fmin(1.0f, dot(sky.sunDirection, skySunDirection(c.kind)))) * 57.29578f;
        EXPECT_LT(degrees, c.sunDegrees);
        EXPECT_GT(sky.sunDirection.y, 0.3f);  // above the horizon
        const TVec4 up = sky.sample(TVec3(0, 1, 0));
        const TVec4 down = sky.sample(TVec3(0, -1, 0));
        EXPECT_GT(up.x + up.y + up.z, down.x + down.y + down.z);
        if (c.kind == SkyKind::day)
            EXPECT_GT(up.z, 1.5f * up.x);  // blue overhead
        else
            EXPECT_LT(std::fabs(up.z - up.x), 0.2f * up.x);  // grey overhead
    }
}

TEST(SkyGenerator, writesBothSkiesIntoTheEnvFolder)
{
    TempFolder folder;
    ASSERT_TRUE(writeSkies(TString(folder.path().c_str())));
    for (const char* name : {"env/day.dds", "env/cloudy.dds"}) {
        SCOPED_TRACE(name);
        CubeMap sky(false);
        EXPECT_TRUE(sky.load(TString((folder / name).c_str()), TVec3(1, 1, 1), false));
    }
}
