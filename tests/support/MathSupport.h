// tests/support/MathSupport.h
// Comparisons with a tolerance and seeded random inputs for the tests of the maths types.
#pragma once
#include "core/math/TMat4.h"
#include "core/math/TQuat.h"
#include "core/math/TTransform.h"

#include <gtest/gtest.h>

#include <random>

inline void expectNear(const TVec3& actual, const TVec3& expected, float tolerance)
{
    EXPECT_NEAR(actual.x, expected.x, tolerance);
    EXPECT_NEAR(actual.y, expected.y, tolerance);
    EXPECT_NEAR(actual.z, expected.z, tolerance);
}

inline void expectNear(const TQuat& actual, const TQuat& expected, float tolerance)
{
    EXPECT_NEAR(actual.x, expected.x, tolerance);
    EXPECT_NEAR(actual.y, expected.y, tolerance);
    EXPECT_NEAR(actual.z, expected.z, tolerance);
    EXPECT_NEAR(actual.w, expected.w, tolerance);
}

// q and -q are the same rotation.
inline void expectSameRotation(const TQuat& actual, const TQuat& expected, float tolerance)
{
    expectNear(dot(actual, expected) < 0.0f ? -actual : actual, expected, tolerance);
}

inline void expectNear(const TMat4& actual, const TMat4& expected, float tolerance)
{
    for (int i = 0; i < 16; ++i)
        EXPECT_NEAR(actual.m[i], expected.m[i], tolerance) << "element " << i;
}

inline void expectNear(const TMat3& actual, const TMat3& expected, float tolerance)
{
    for (int i = 0; i < 9; ++i)
        EXPECT_NEAR(actual.m[i], expected.m[i], tolerance) << "element " << i;
}

// A seeded generator, so that a failing property test fails the same way every run.
class MathRandom
{
public:
    explicit MathRandom(unsigned seed) : mEngine(seed) {}

    float uniform(float low, float high) { return std::uniform_real_distribution<float>(low, high)(mEngine); }

    TVec3 vector(float extent) { return TVec3(uniform(-extent, extent), uniform(-extent, extent), uniform(-extent, extent)); }

    // A unit quaternion uniform over rotations: a normalised 4D Gaussian.
    TQuat rotation()
    {
        std::normal_distribution<float> normal;
        TQuat q(normal(mEngine), normal(mEngine), normal(mEngine), normal(mEngine));
        const float len = std::sqrt(dot(q, q));
        return q * (1.0f / len);
    }

    TTransform transform(float extent) { return TTransform(vector(extent), rotation()); }

private:
    std::mt19937 mEngine;
};
