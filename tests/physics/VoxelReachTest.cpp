// The cells a probe can reach along one axis: every cell whose centre passes the voxel pass's distance
// test lies in the range, over many random coordinates and voxel sizes and at the very edge of the reach;
// the three axes at once give what each axis alone gives.
#include "physics/VoxelReach.h"

#include "support/MathSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <limits>

namespace {

constexpr float reach = 0.12f;
constexpr float reachSquared = 0.0144f;

// The exact bounds of the reach (two divisions) and, within them, every cell whose distance term passes
// the test: each must lie in the fast range.
void expectHoldsEveryReachedCell(float coordinate, float voxelSize, int size)
{
    const VoxelReach fast(reach, voxelSize);
    int lo = 0, hi = 0;
    ASSERT_TRUE(reachableCells(fast, coordinate, size, lo, hi)) << coordinate << " " << voxelSize;
    EXPECT_GE(lo, 0);
    EXPECT_LE(hi, size - 1);
    const int first = std::clamp(int(std::floor((coordinate - reach) / voxelSize)), 0, size - 1);
    const int last = std::clamp(int(std::floor((coordinate + reach) / voxelSize)), 0, size - 1);
    for (int i = first; i <= last; i++) {
        const float d = coordinate - (float(i) + 0.5f) * voxelSize;
        if (d * d < reachSquared) {
            EXPECT_TRUE(i >= lo && i <= hi) << "cell " << i << " of coordinate " << coordinate << " voxel size "
                                            << voxelSize << " range " << lo << ".." << hi;
        }
    }
    // Never wider than the reach and its rounding on either side.
    EXPECT_LE(hi - lo + 1, int(2.0f * fast.reachCells) + 2);
}

TEST(VoxelReach, holdsEveryCellWithinReachAtRandomCoordinates)
{
    MathRandom random(48);
    for (const float voxelSize : {0.1f, 0.05f, 0.25f, 1.0f, 0.0019f}) {
        for (int n = 0; n < 4000; n++) {
            const int size = 1 + int(random.uniform(0.0f, 300.0f));
            const float extent = float(size) * voxelSize;
            expectHoldsEveryReachedCell(random.uniform(-extent - 1.0f, 2.0f * extent + 1.0f), voxelSize, size);
        }
    }
    for (int n = 0; n < 20000; n++) {
        const float voxelSize = std::exp(random.uniform(std::log(reach / 63.0f), std::log(10.0f)));
        const int size = 1 + int(random.uniform(0.0f, 1000.0f));
        const float extent = float(size) * voxelSize;
        expectHoldsEveryReachedCell(random.uniform(-2.0f * extent, 2.0f * extent), voxelSize, size);
    }
}

// Coordinates a few float steps either side of a centre's exact reach, where the test's rounding decides.
TEST(VoxelReach, holdsEveryCellAtTheEdgeOfTheReach)
{
    MathRandom random(57);
    for (const float voxelSize : {0.1f, 0.05f, 0.3f}) {
        for (int n = 0; n < 2000; n++) {
            const int size = 1 + int(random.uniform(0.0f, 2000.0f));
            const int cell = int(random.uniform(0.0f, float(size)));
            const float centre = (float(cell) + 0.5f) * voxelSize;
            for (const float side : {-reach, reach}) {
                float coordinate = centre + side;
                for (int step = 0; step < 8; step++)
                    coordinate = std::nextafter(coordinate, -FLT_MAX);
                for (int step = 0; step < 16; step++) {
                    expectHoldsEveryReachedCell(coordinate, voxelSize, size);
                    coordinate = std::nextafter(coordinate, FLT_MAX);
                }
            }
        }
    }
}

// Where the bound is not proved the caller takes the exact bounds.
TEST(VoxelReach, refusesWhatItCannotBound)
{
    struct Case
    {
        const char* name;
        float voxelSize;
        float coordinate;
    };
    const Case cases[] = {
        {"voxel size 0", 0.0f, 1.0f},
        {"negative voxel size", -0.1f, 1.0f},
        {"voxel size not a number", std::numeric_limits<float>::quiet_NaN(), 1.0f},
        {"infinite voxel size", std::numeric_limits<float>::infinity(), 1.0f},
        {"reach over 64 cells", reach / 65.0f, 1.0f},
        {"coordinate not a number", 0.1f, std::numeric_limits<float>::quiet_NaN()},
        {"infinite coordinate", 0.1f, std::numeric_limits<float>::infinity()},
        {"coordinate far beyond the grid", 0.1f, 1e4f},
        {"coordinate far below the grid", 0.1f, -1e4f},
    };
    for (const Case& c : cases) {
        int lo = -7, hi = -7;
        EXPECT_FALSE(reachableCells(VoxelReach(reach, c.voxelSize), c.coordinate, 10, lo, hi)) << c.name;
        EXPECT_EQ(lo, -7) << c.name;
        EXPECT_EQ(hi, -7) << c.name;
    }
}

// Each lane of the three-axis form writes what the one-axis form writes, bit for bit, and where that one
// refuses leaves the axis untouched: the voxel pass's cells must not change with the form it takes.
TEST(VoxelReach, threeAxesAtOnceMatchEachAxisAlone)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float infinity = std::numeric_limits<float>::infinity();
    const float odd[] = {nan, infinity, -infinity, 1e4f, -1e4f, -0.0f, 0.0f, 0.05f, 0.95f, -0.12f};
    MathRandom random(61);
    for (const float voxelSize : {0.1f, 0.05f, 0.3f, 0.0019f, 0.0f, nan}) {
        const VoxelReach fast(reach, voxelSize);
        for (int n = 0; n < 3000; n++) {
            const int size[3] = {1 + int(random.uniform(0.0f, 300.0f)), 1 + int(random.uniform(0.0f, 300.0f)),
                                 1 + int(random.uniform(0.0f, 300.0f))};
            float coordinates[3];
            for (int axis = 0; axis < 3; axis++) {
                const float extent = float(size[axis]) * voxelSize;
                coordinates[axis] = n % 7 == axis ? odd[n % 10] : random.uniform(-extent - 1.0f, 2.0f * extent + 1.0f);
            }
            int lo[3] = {-7, -7, -7}, hi[3] = {-7, -7, -7};
            const int proved = reachableCells(fast, coordinates[0], coordinates[1], coordinates[2], size, lo, hi);
            for (int axis = 0; axis < 3; axis++) {
                int aloneLo = -7, aloneHi = -7;
                const bool alone = reachableCells(fast, coordinates[axis], size[axis], aloneLo, aloneHi);
                EXPECT_EQ((proved >> axis) & 1, alone ? 1 : 0) << coordinates[axis] << " " << voxelSize;
                EXPECT_EQ(lo[axis], aloneLo) << coordinates[axis] << " " << voxelSize;
                EXPECT_EQ(hi[axis], aloneHi) << coordinates[axis] << " " << voxelSize;
            }
            EXPECT_EQ(proved & ~7, 0);
        }
    }
}

} // namespace
