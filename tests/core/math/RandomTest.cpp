/*
 * Checks a seeded integer generator against values worked out separately with 32-bit unsigned
 * arithmetic. The tests set the state with seedRandom and then draw through randomInt or
 * randomFloat, so the order of draws after a seed decides what is expected. The state belongs to
 * the calling thread, which one test proves with a second thread.
 */
#include "core/math/Random.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <thread>

namespace {

// The generator's step, computed independently of the code under test.
int firstDrawAfterSeed(uint32_t seed)
{
    return static_cast<int>(((seed * 214013u + 2531011u) >> 16) & 0x7fff);
}

// A seed whose first draw is the largest value, 32767.
int seedForLargestDraw()
{
    // The loop needs no bound: the multiplier is odd, so the step maps the 32-bit seeds one to one
    // and some seed yields 32767.
    for (uint32_t seed = 0;; seed++) {
        if (firstDrawAfterSeed(seed) == 32767) {
            return static_cast<int>(seed);
        }
    }
}

} // namespace

TEST(Random, seedOneGivesTheKnownSequence)
{
    // Over 0 .. 32767 randomInt returns the raw draw for every draw below 32766.
    seedRandom(1);
    const int expected[] = {41, 18467, 6334, 26500, 19169};
    for (int value : expected) {
        EXPECT_EQ(randomInt(0, 32767), value);
    }
}

TEST(Random, eachThreadStartsItsOwnSequenceAtOne)
{
    seedRandom(12345);
    int first = -1;
    // The seed set above belongs to the main thread; were the state shared, this draw would not be
    // 41, the first value after seed 1. The join must come before the read of first.
    std::thread other([&first] { first = randomInt(0, 32767); });
    other.join();
    EXPECT_EQ(first, 41);
}

TEST(Random, largestDrawStaysInsideTheIntegerRange)
{
    const int seed = seedForLargestDraw();
    seedRandom(seed);
    EXPECT_EQ(randomInt(0, 10), 9);
    // The call above used up the largest draw, so seed again. Scaled by 1/32766 it gives
    // 32767/32766 = 1.0000305, just over the nominal top.
    seedRandom(seed);
    const float top = randomFloat(0.0f, 1.0f);
    EXPECT_FLOAT_EQ(top, 1.0000305f);
    EXPECT_GT(top, 1.0f);
}

TEST(Random, integerRangeAndEmptyRanges)
{
    seedRandom(7);
    bool sawLow = false;
    bool sawHigh = false;
    for (int i = 0; i < 2000; i++) {
        EXPECT_EQ(randomInt(0, 1), 0);
        const int value = randomInt(-3, 4);
        ASSERT_GE(value, -3);
        ASSERT_LE(value, 3);
        sawLow = sawLow || value == -3;
        sawHigh = sawHigh || value == 3;
        const float f = randomFloat(2.0f, 4.0f);
        ASSERT_GE(f, 2.0f);
        ASSERT_LE(f, 4.0001f);
    }
    EXPECT_TRUE(sawLow && sawHigh);
    // The upper bound is exclusive, and an empty or reversed range yields the upper bound minus
    // one.
    EXPECT_EQ(randomInt(5, 5), 4);
    EXPECT_EQ(randomInt(5, 3), 2);
    const int wide = randomInt(INT32_MIN, INT32_MAX);
    EXPECT_LT(wide, INT32_MAX);
}
