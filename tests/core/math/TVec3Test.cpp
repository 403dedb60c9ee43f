/*
 * Checks vector helpers where the plain formula breaks down or a convention must hold: normalizing
 * input without a usable length, the sign of an angle about an axis, printed text and random
 * vectors. The random functions share one generator, so those tests seed it first to get a known
 * sequence.
 */
#include "core/math/Random.h"
#include "core/text/TString.h"
#include "core/math/TVec2.h"
#include "core/math/TVec3.h"
#include "core/math/TVec4.h"

#include "support/MathSupport.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <limits>

namespace {
const float pi = 3.14159265f;
const float notANumber = std::numeric_limits<float>::quiet_NaN();
} // namespace

struct NormalizeCase
{
    const char* name;
    TVec3 input, expected;
};

TEST(TVec3, normalizeFallsBackToZ)
{
    // (3, 0, -4) has length 5, which gives (0.6, 0, -0.8). NaN needs care of its own, since it
    // compares unequal to 0 and would slip past a plain test for zero length.
    const NormalizeCase cases[] = {
        {"ordinary", {3, 0, -4}, {0.6f, 0, -0.8f}},
        {"zero", {0, 0, 0}, {0, 0, 1}},
        {"negative zero", {-0.0f, 0, -0.0f}, {0, 0, 1}},
        {"NaN", {notANumber, 1, 0}, {0, 0, 1}},
        {"denormal", {FLT_TRUE_MIN, 0, 0}, {0, 0, 1}}, // its square is 0
    };
    for (const NormalizeCase& c : cases) {
        SCOPED_TRACE(c.name);
        expectNear(normalize(c.input), c.expected, 1e-7f);
    }
}

TEST(TVec3, normalizeSafeKeepsZeroAndShortensSlightly)
{
    // Unlike normalize, a zero vector stays zero here instead of becoming Z. Other input may come
    // out slightly short: the unit below must be less than 1, but by no more than 1e-5.
    expectNear(normalizeSafe(TVec3()), TVec3(), 0.0f);
    const TVec3 unit = normalizeSafe(TVec3(0, 0.1f, 0));
    EXPECT_LT(unit.y, 1.0f);
    EXPECT_NEAR(unit.y, 1.0f, 1e-5f);
}

struct SignedAngleCase
{
    const char* name;
    TVec3 a, b, axis;
    float expected;
};

TEST(TVec3, signedAngleAroundAxis)
{
    // Angles are positive counter-clockwise as seen from the tip of the axis. In the third case
    // dropping z leaves (1, 0) and (1, 1), which are π/4 apart.
    const SignedAngleCase cases[] = {
        {"quarter turn counter-clockwise", g_axisX, g_axisY, g_axisZ, pi / 2},
        {"quarter turn clockwise", g_axisY, g_axisX, g_axisZ, -pi / 2},
        {"components along the axis are ignored", {1, 0, 5}, {1, 1, -3}, g_axisZ, pi / 4},
        {"half turn counts as positive", g_axisX, -g_axisX, g_axisZ, pi},
        {"same direction", {2, 3, 0}, {4, 6, 0}, g_axisZ, 0},
        // a lies along the axis: its projection falls back to Z, a quarter turn before X about Y.
        {"degenerate projection", g_axisY, g_axisX, g_axisY, pi / 2},
    };
    for (const SignedAngleCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_NEAR(signedAngleAroundAxis(c.a, c.b, c.axis), c.expected, 1e-6f);
    }
}

TEST(TVec3, textForms)
{
    // Text stops at five decimals, so 1/3 prints as 0.33333, and negative zero keeps its sign.
    EXPECT_STREQ(TVec3(1.0f, 2.5f, -0.125f).toString().c_str(), "(1.0, 2.5, -0.125)");
    EXPECT_STREQ(TVec3(1.0f / 3.0f, 100.0f, -0.0f).toString().c_str(), "(0.33333, 100.0, -0.0)");
    EXPECT_STREQ(TVec2(0.5f, -2.0f).toString().c_str(), "(0.5, -2.0)");
    EXPECT_STREQ(TVec4(1, 0.25f, 0, -3).toString().c_str(), "(1.0, 0.25, 0.0, -3.0)");
}

TEST(TVec3, randomVectorHasTheLengthAndDrawsXThenYThenZ)
{
    seedRandom(1234);
    // Declarators in one declaration are evaluated from left to right, so the draws happen in the
    // order x, y, z. Seeding again with the same number replays them inside randomVector; another
    // draw order would give a different direction.
    const float x = randomFloat(-1.0f, 1.0f), y = randomFloat(-1.0f, 1.0f), z = randomFloat(-1.0f, 1.0f);
    seedRandom(1234);
    TVec3 v;
    randomVector(v, 2.0f);
    expectNear(v, normalize(TVec3(x, y, z)) * 2.0f, 1e-6f);

    for (int i = 0; i < 1000; ++i) {
        randomVector(v, 2.0f);
        EXPECT_NEAR(length(v), 2.0f, 1e-6f);
    }
}

TEST(TVec2, randomDirection2DIsJustUnderItsLength)
{
    seedRandom(99);
    for (int i = 0; i < 1000; ++i) {
        TVec2 v;
        randomDirection2D(v, 1.0f);
        EXPECT_LE(length(v), 1.0f);
        // Short draws are shortened most by the term under the root.
        EXPECT_GT(length(v), 0.95f);
    }
}
