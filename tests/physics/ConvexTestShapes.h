// tests/physics/ConvexTestShapes.h
// Helpers the convex collision tests share: a context per test, descriptor shorthands, seeded random
// poses and hulls, and brute-force answers computed from support points alone.
#pragma once
#include "collision/CollisionContext.h"
#include "collision/ConvexPairQuery.h"
#include "collision/ConvexQueryResult.h"
#include "collision/ConvexShapeDesc.h"
#include "collision/ConvexTransformDesc.h"

#include "core/math/TQuat.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

namespace convextest
{
// Owns one context for the test's lifetime.
class ContextTest : public ::testing::Test
{
protected:
    void SetUp() override { context = CollisionContext::create(); ASSERT_NE(context, nullptr); }
    void TearDown() override { CollisionContext::destroy(context); }
    CollisionContext* context = nullptr;
};

inline ConvexShapeDesc box(float x, float y, float z)
{
    ConvexShapeDesc d;
    d.initBox(TVec3(x, y, z));
    return d;
}

inline ConvexShapeDesc sphere(float r)
{
    ConvexShapeDesc d;
    d.initSphere(r);
    return d;
}

inline ConvexTransformDesc at(const TVec3& p, const TQuat& q = TQuat())
{
    ConvexTransformDesc t;
    if (q.x == 0.0f && q.y == 0.0f && q.z == 0.0f && q.w == 1.0f)
        t.initTranslation(p);
    else
        t.initPose(p, q);
    return t;
}

inline TQuat turn(const TVec3& axis, float radians)
{
    TQuat q;
    quatFromAxisAngle(q, normalize(axis), radians);
    return q;
}

inline ConvexPairQuery pair(const ConvexShapeDesc& a, const ConvexShapeDesc& b, const ConvexTransformDesc& bInA,
                            int flags = ConvexQueryFlags::wantPoints | ConvexQueryFlags::wantPenetration)
{
    ConvexPairQuery q;
    q.flags = flags;
    q.a = &a;
    q.b = &b;
    q.bInA = bInA;
    return q;
}

// Points of a hull with the 24-byte stride convex shapes use (a position and a normal each).
struct HullPoints
{
    std::vector<float> data; // 6 floats per point
    int count() const { return int(data.size() / 6); }
    ConvexShapeDesc desc() const
    {
        ConvexShapeDesc d;
        d.initHull(count(), 24, data.data());
        return d;
    }
    void add(const TVec3& p)
    {
        data.insert(data.end(), {p.x, p.y, p.z, 0.0f, 0.0f, 0.0f});
    }
};

// n points on a randomly squashed ellipsoid, so that the hull has no symmetry to hide faults.
inline HullPoints randomHull(std::mt19937& random, int n, float size)
{
    std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
    std::uniform_real_distribution<float> scale(0.3f, 1.0f);
    const TVec3 axes(scale(random) * size, scale(random) * size, scale(random) * size);
    HullPoints hull;
    for (int i = 0; i < n; ++i) {
        TVec3 p(unit(random), unit(random), unit(random));
        p = normalize(p);
        hull.add(TVec3(p.x * axes.x, p.y * axes.y, p.z * axes.z));
    }
    return hull;
}

inline TQuat randomRotation(std::mt19937& random)
{
    std::normal_distribution<float> gauss;
    TQuat q(gauss(random), gauss(random), gauss(random), gauss(random));
    const float len = std::sqrt(dot(q, q));
    return q * (1.0f / len);
}

// The separation of A and B along unit direction d from their support points: positive when the plane
// normal to d separates them. The true distance is the largest of these over all d (the deepest
// overlap the smallest, negated).
inline float separationAlong(const ConvexShapeDesc& a, const ConvexShapeDesc& b, const ConvexTransformDesc& bInA,
                             const TVec3& d)
{
    const float reachA = dot(a.supportPoint(d), d);
    const float reachB = dot(bInA.apply(b.supportPoint(bInA.inverseRotate(-d))), d);
    return reachB - reachA;
}

// Well spread unit directions (a Fibonacci sphere).
inline std::vector<TVec3> sphereDirections(int n)
{
    std::vector<TVec3> out;
    const float golden = 2.39996323f;
    for (int i = 0; i < n; ++i) {
        const float y = 1.0f - 2.0f * (float(i) + 0.5f) / float(n);
        const float r = std::sqrt(1.0f - y * y);
        out.push_back(TVec3(std::cos(golden * float(i)) * r, y, std::sin(golden * float(i)) * r));
    }
    return out;
}
} // namespace convextest
