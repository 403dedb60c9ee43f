/*
 * Runs the point spreader on a full sphere, on a hemisphere and on the smallest counts, and judges
 * the result by its geometry instead of by fixed coordinates. The generator is seeded before the
 * two larger runs so that they repeat exactly. Points go into a plain float array with a stride in
 * bytes, so the tests also check that memory between points is left alone.
 */
#include "core/math/SpherePoints.h"

#include "core/math/Random.h"
#include "core/math/TVec3.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

// What every caller asks for: 256 points, 1024 passes, full sphere, packed TVec3.
TEST(SpherePoints, spreadsPointsEvenlyOverTheSphere)
{
    seedRandom(1234);
    std::vector<TVec3> points(256);
    // The stride of 12 bytes is three floats, so the points lie back to back.
    spherePoints(1024, &points[0].x, 256, 12, false);

    TVec3 mean;
    int octants[8] = {};
    float closest = 10.0f;
    for (int j = 0; j < 256; j++) {
        EXPECT_NEAR(length(points[j]), 1.0f, 1e-5f);
        mean += points[j];
        // The signs form a three-bit index: x > 0, y < 0, z > 0 gives 1 + 0 + 4 = 5.
        octants[(points[j].x > 0) + 2 * (points[j].y > 0) + 4 * (points[j].z > 0)]++;
        for (int k = j + 1; k < 256; k++)
            closest = std::fmin(closest, distance(points[j], points[k]));
    }
    mean *= 1.0f / 256;
    EXPECT_LT(length(mean), 0.02f);
    // 256 evenly spread points lie about 0.22 apart; random ones come far closer.
    EXPECT_GT(closest, 0.15f);
    // An even spread puts 256 / 8 = 32 points in an octant, and the bounds allow about 8 either
    // way.
    for (int count : octants) {
        EXPECT_GT(count, 24);
        EXPECT_LT(count, 40);
    }
}

TEST(SpherePoints, hemisphereWithWiderStrideKeepsYAndLeavesTheGapAlone)
{
    seedRandom(99);
    const int count = 64;
    // A stride of 16 bytes leaves a fourth float per point; the 7 in it must survive.
    std::vector<float> buffer(count * 4, 7.0f);
    spherePoints(200, buffer.data(), count, 16, true);
    for (int k = 0; k < count; k++) {
        const TVec3 p(buffer[4 * k], buffer[4 * k + 1], buffer[4 * k + 2]);
        EXPECT_GE(p.y, 0.0f);
        EXPECT_LE(length(p), 1.0f + 1e-5f);
        EXPECT_EQ(buffer[4 * k + 3], 7.0f);
    }
}

TEST(SpherePoints, noPointsAndOnePoint)
{
    float untouched = 5.0f;
    spherePoints(10, &untouched, 0, 12, false);
    EXPECT_EQ(untouched, 5.0f);
    TVec3 single;
    spherePoints(10, &single.x, 1, 12, false);
    EXPECT_NEAR(length(single), 1.0f, 1e-5f);
}

} // namespace
