// The speed test without a square root gives the answer of length(v) > limit for every velocity: every
// squared length around the limit's square, random velocities of every scale, and values that are not
// numbers or infinite.
#include "physics/SpeedLimit.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <random>

namespace {

bool exactlyExceeds(const TVec3& v, float limit)
{
    return length(v) > limit;
}

// Every float from below the bracket's low end to beyond its high end, as the x of a velocity.
TEST(SpeedLimit, everySquareAroundTheLimitGivesTheRootsAnswer)
{
    for (float limitValue : {6.0f, 1.0f, 0.3f, 7.7f, 1234.5f}) {
        const SpeedLimit limit(limitValue);
        const float low = std::nextafter(limit.squaredBelow * (1.0f - 0x1p-16f), 0.0f);
        const float high = limit.squaredAbove * (1.0f + 0x1p-16f);
        int mismatches = 0;
        int count = 0;
        for (float squared = low; squared <= high; squared = std::nextafter(squared, high + 1.0f)) {
            // A velocity along x whose dot product is this square's nearest: the test compares both forms
            // on the same vector, whatever its square rounds to.
            const TVec3 v(std::sqrt(squared), 0.0f, 0.0f);
            const TVec3 w = v + TVec3(0.0f, 0.0f, std::sqrt(squared) * 1e-4f);
            mismatches += exceedsSpeed(v, limit) != exactlyExceeds(v, limitValue);
            mismatches += exceedsSpeed(w, limit) != exactlyExceeds(w, limitValue);
            count++;
        }
        EXPECT_EQ(mismatches, 0) << "limit " << limitValue;
        EXPECT_GT(count, 10) << "limit " << limitValue;
    }
}

// The squares themselves: a squared length that is exactly a float, with its neighbours, around 36.
TEST(SpeedLimit, squaresBesideTheLimitsSquare)
{
    const SpeedLimit limit(6.0f);
    float squared = 36.0f;
    for (int i = 0; i < 64; i++)
        squared = std::nextafter(squared, 0.0f);
    for (int i = 0; i < 128; i++) {
        const TVec3 v(std::sqrt(squared), 0.0f, 0.0f);
        EXPECT_EQ(exceedsSpeed(v, limit), exactlyExceeds(v, 6.0f)) << squared;
        const bool exactRootAbove = std::sqrt(squared) > 6.0f;
        EXPECT_EQ(squared > 36.0f, exactRootAbove) << squared;
        squared = std::nextafter(squared, 100.0f);
    }
}

TEST(SpeedLimit, randomVelocitiesOfEveryScale)
{
    std::mt19937 random(48);
    std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
    std::uniform_real_distribution<float> exponent(-8.0f, 8.0f);
    const SpeedLimit limit(6.0f);
    int mismatches = 0;
    for (int i = 0; i < 200000; i++) {
        // Half the draws lie within a thousandth of the limit.
        const TVec3 direction(unit(random), unit(random), unit(random));
        const float scale = i % 2 ? std::exp2(exponent(random)) : 6.0f * (1.0f + 1e-3f * unit(random));
        const float size = length(direction);
        if (!(size > 0.0f))
            continue;
        const TVec3 v = direction * (scale / size);
        mismatches += exceedsSpeed(v, limit) != exactlyExceeds(v, 6.0f);
    }
    EXPECT_EQ(mismatches, 0);
}

TEST(SpeedLimit, notANumberAndInfinity)
{
    const SpeedLimit limit(6.0f);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    for (const TVec3& v : {TVec3(nan, 0.0f, 0.0f), TVec3(0.0f, nan, 7.0f), TVec3(inf, 0.0f, 0.0f),
                           TVec3(-inf, 1.0f, 0.0f), TVec3(inf, -inf, 0.0f), TVec3(3e19f, 0.0f, 0.0f),
                           TVec3(0.0f, 0.0f, 0.0f), TVec3(-6.0f, 0.0f, 0.0f)})
        EXPECT_EQ(exceedsSpeed(v, limit), exactlyExceeds(v, 6.0f)) << v.x << " " << v.y << " " << v.z;
}

} // namespace
