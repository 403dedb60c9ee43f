#include "core/math/GaussianKernel.h"
#include "core/math/Noise.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <limits>
#include <vector>

namespace {

// The classic lattice value, computed independently in 64-bit arithmetic reduced modulo 2^32,
// with the classic constant +1376312589.
double referenceLattice(int64_t n)
{
    const uint64_t mask = 0xFFFFFFFFull;
    const uint64_t u = uint64_t(n) & mask;
    const uint64_t m = (u ^ (u << 13)) & mask;
    const uint64_t inner = (m * m % (1ull << 32) * 15731 + 789221) & mask;
    const uint64_t hashed = ((m * inner) + 1376312589) & 0x7FFFFFFFull;
    return 1.0 - double(hashed) / 1073741824.0;
}

double referenceSmoothed(int x, int y)
{
    const int64_t n = int64_t(x) + 57 * int64_t(y);
    double sum = referenceLattice(n) * 0.25;
    for (int64_t edge : {1, -1, 57, -57})
        sum += referenceLattice(n + edge) * 0.125;
    for (int64_t corner : {56, -56, 58, -58})
        sum += referenceLattice(n + corner) * 0.0625;
    return sum;
}

const float notANumber = std::numeric_limits<float>::quiet_NaN();
const float inf = std::numeric_limits<float>::infinity();

} // namespace

TEST(Noise, latticeMatchesTheClassicFormulaAndWraps)
{
    // The extremes make x + 57·y and the hash products overflow 32 bits.
    const int points[][2] = {{0, 0}, {1, 0}, {-1, 3}, {1234, -5678}, {INT_MAX, 0}, {INT_MIN, -1}, {INT_MAX, INT_MAX}, {-INT_MAX, 77}};
    for (const auto& p : points) {
        SCOPED_TRACE(testing::Message() << p[0] << ", " << p[1]);
        const float value = smoothedLatticeNoise(p[0], p[1]);
        EXPECT_NEAR(value, referenceSmoothed(p[0], p[1]), 1e-6);
        EXPECT_LE(std::fabs(value), 1.0f);
    }
}

TEST(Noise, interpolationBlendsTheLattice)
{
    EXPECT_FLOAT_EQ(interpolatedNoise(3.0f, -2.0f), smoothedLatticeNoise(3, -2));
    const float middle = (smoothedLatticeNoise(3, 7) + smoothedLatticeNoise(4, 7)) * 0.5f;
    EXPECT_NEAR(interpolatedNoise(3.5f, 7.0f), middle, 1e-6f);
    // Integer parts truncate toward zero, so -0.5 blends the cells at 0 and 1 like +0.5 does.
    EXPECT_NEAR(interpolatedNoise(-0.5f, 0.0f), interpolatedNoise(0.5f, 0.0f), 1e-6f);
    // The value varies continuously across a cell edge.
    EXPECT_NEAR(interpolatedNoise(4.999f, 1.3f), interpolatedNoise(5.001f, 1.3f), 1e-3f);

    EXPECT_FLOAT_EQ(fractalNoise(0.3f, 0.7f, 2.0f, 3.0f, 1), interpolatedNoise(0.6f, 1.4f) * 3.0f);
    const float twoOctaves = interpolatedNoise(0.6f, 1.4f) * 3.0f + interpolatedNoise(1.2f, 2.8f) * 1.5f;
    EXPECT_NEAR(fractalNoise(0.3f, 0.7f, 2.0f, 3.0f, 2), twoOctaves, 1e-6f);
    EXPECT_EQ(fractalNoise(0.3f, 0.7f, 2.0f, 3.0f, 0), 0.0f);
}

TEST(Noise, hugeAndNaNCoordinatesAreDefined)
{
    for (float big : {3e9f, -3e9f, 1e30f, -1e38f}) {
        SCOPED_TRACE(big);
        EXPECT_TRUE(std::isfinite(interpolatedNoise(big, 1.5f)));
        EXPECT_TRUE(std::isfinite(interpolatedNoise(0.5f, big)));
    }
    // Nothing to compute from: the result is not a number, but nothing undefined happens.
    EXPECT_TRUE(std::isnan(interpolatedNoise(notANumber, 0.0f)));
    EXPECT_TRUE(std::isnan(interpolatedNoise(inf, 0.0f)));
    EXPECT_TRUE(std::isnan(fractalNoise(1.0f, 1.0f, 1.0f, 1.0f, 200)));
}

TEST(Noise, images)
{
    const int width = 8, height = 4;
    std::vector<float> values(width * height);
    std::vector<uint8_t> bytes(width * height);
    fractalNoiseImageFloat(values.data(), width, height, 3.0f, 0.5f, 3);
    fractalNoiseImage8(bytes.data(), width, height, 3.0f, 0.5f, 3);
    // Pixel (column 5, row 2) samples (5/8, 2/4).
    EXPECT_FLOAT_EQ(values[2 * width + 5], fractalNoise(5.0f / 8.0f, 0.5f, 3.0f, 0.5f, 3));
    for (int i = 0; i < width * height; ++i)
        EXPECT_EQ(bytes[i], uint8_t((values[i] + 1.0f) * 0.5f * 255.0f)) << i;

    // Amplitudes that push the sum out of range, or make it NaN, clamp before the conversion.
    for (float amplitude : {1e30f, -1e30f}) {
        fractalNoiseImage8(bytes.data(), width, height, 3.0f, amplitude, 2);
        for (uint8_t byte : bytes)
            EXPECT_TRUE(byte == 0 || byte == 255) << int(byte);
    }
    fractalNoiseImage8(bytes.data(), width, height, 3.0f, notANumber, 2);
    for (uint8_t byte : bytes)
        EXPECT_EQ(byte, 0);
}

TEST(GaussianKernel, images)
{
    const int width = 4, height = 4;
    std::vector<float> values(width * height);
    std::vector<uint8_t> bytes(width * height);
    gaussianImageFloat(values.data(), width, height, 0.5f);
    // Column 2 and row 2 are the centre (u = v = 0): k² = 4.
    EXPECT_FLOAT_EQ(values[2 * width + 2], 4.0f);
    // Column 0: u = -1, so the factor exp(-π·4).
    EXPECT_NEAR(values[2 * width + 0], 4.0f * std::exp(-3.1415927f * 4.0f), 1e-6f);

    gaussianImage8(bytes.data(), width, height, 2.0f);
    EXPECT_EQ(bytes[2 * width + 2], uint8_t(0.25f * 255.0f));
    gaussianImage8(bytes.data(), width, height, 0.0f); // k is infinite: NaN or inf everywhere
    gaussianImage8(bytes.data(), width, height, 0.5f);
    EXPECT_EQ(bytes[2 * width + 2], 255);
}
