// physics/ContactManifold.cpp
// CollisionContext::updateManifold: one penetration query for the deepest pair, then the pose tilted by
// a few hundredths of a radian four ways so that the features which would touch under a small rotation
// (the corners of a resting face) add their pairs.
#include "collision/CollisionContext.h"

#include "collision/ContactManifold.h"
#include "collision/ConvexManifoldQuery.h"
#include "collision/ConvexPairQuery.h"
#include "collision/ConvexQueryResult.h"
#include "collision/ConvexSimplexCache.h"
#include "collision/PerpendicularHint.h"

#include "core/math/TQuat.h"
#include "core/system/Assert.h"

namespace
{
// Half-angle sine and cosine of the 0.05 rad tilts.
constexpr float tiltSine = 0.024997396f;
constexpr float tiltCosine = 0.9996875f;

void removePair(ContactManifold& manifold, int index)
{
    --manifold.count;
    manifold.pointsA[index] = manifold.pointsA[manifold.count];
    manifold.pointsB[index] = manifold.pointsB[manifold.count];
}

// Drops pairs that drifted apart along the normal; empties the manifold when one slid sideways.
void checkStoredPairs(ContactManifold& manifold, const ConvexTransformDesc& bInA, float tol)
{
    for (int i = 0; i < manifold.count;) {
        const TVec3 delta = bInA.apply(manifold.pointsB[i]) - manifold.pointsA[i];
        const float along = dot(manifold.normal, delta);
        if (length(delta - manifold.normal * along) > 2.0f * tol) {
            manifold.count = 0;
            return;
        }
        if (along > 2.0f * tol)
            removePair(manifold, i); // the last pair moved into slot i: look at it next
        else
            ++i;
    }
}

// bInA turned by the tilt about B's origin and lifted along the normal so that B clears A.
ConvexTransformDesc tiltedPose(const ConvexTransformDesc& bInA, const TQuat& tilt, const TVec3& normal,
                               const TVec3& pointA, float tol)
{
    ConvexTransformDesc tilted;
    tilted.initPose(TVec3(), TQuat());
    for (int column = 0; column < 3; ++column) {
        TVec3 axis = bInA.rotate(column == 0 ? g_axisX : column == 1 ? g_axisY : g_axisZ), turned;
        tilt.rotate(turned, axis);
        tilted.m[column * 4 + 0] = turned.x;
        tilted.m[column * 4 + 1] = turned.y;
        tilted.m[column * 4 + 2] = turned.z;
    }
    const TVec3 translation = bInA.translation();
    TVec3 turned;
    tilt.rotate(turned, pointA - translation);
    const TVec3 lifted = translation - normal * (dot(normal, turned) - 2.0f * tol);
    tilted.m[12] = lifted.x;
    tilted.m[13] = lifted.y;
    tilted.m[14] = lifted.z;
    return tilted;
}

float nearestStored(const ContactManifold& manifold, const TVec3& pointA, int& index)
{
    float nearest = INFINITY;
    index = -1;
    for (int i = 0; i < manifold.count; ++i) {
        const float d = distance(manifold.pointsA[i], pointA);
        if (d < nearest) { // strictly nearer: the earlier slot wins a tie
            nearest = d;
            index = i;
        }
    }
    return nearest;
}
} // namespace

void CollisionContext::updateManifold(ContactManifold& manifold, const ConvexManifoldQuery& query) const
{
    TASSERT(query.a != nullptr && query.b != nullptr);
    const float tol = query.pointTolerance;
    const int maxPoints = query.maxPoints < 1 ? 1 : query.maxPoints > 4 ? 4 : query.maxPoints;
    if (manifold.count < 0 || manifold.count > 4)
        manifold.count = 0;
    checkStoredPairs(manifold, query.bInA, tol);

    ConvexSimplexCache localCache;
    ConvexPairQuery main;
    main.flags = ConvexQueryFlags::wantPoints | ConvexQueryFlags::wantPenetration | ConvexQueryFlags::useMargin |
                 ConvexQueryFlags::storeCache | (query.cache != nullptr ? ConvexQueryFlags::useCache : 0);
    main.a = query.a;
    main.b = query.b;
    main.bInA = query.bInA;
    main.margin = query.margin;
    main.cache = query.cache != nullptr ? query.cache : &localCache;
    ConvexQueryResult result;
    distance(main, result);
    const int needed = ConvexResultFlags::distanceValid | ConvexResultFlags::pointsValid;
    if ((result.flags & (ConvexResultFlags::inexact | ConvexResultFlags::beyondMargin)) ||
        (result.flags & needed) != needed || !(result.distance <= query.margin)) {
        manifold.count = 0;
        return;
    }
    const TVec3 n = result.normal;
    manifold.normal = n;
    manifold.normalB = query.bInA.inverseRotate(n);

    if (manifold.count > 0) {
        int index;
        const float nearest = nearestStored(manifold, result.pointA, index);
        if (manifold.count < maxPoints && nearest > tol)
            index = manifold.count++;
        manifold.pointsA[index] = result.pointA;
        manifold.pointsB[index] = result.pointB;
        return;
    }

    manifold.pointsA[0] = result.pointA;
    manifold.pointsB[0] = result.pointB;
    manifold.count = 1;
    const TVec3 t = perpendicularHint(n);
    const TVec3 u = cross(n, t);
    const TQuat tilts[4] = {
        TQuat(t.x * tiltSine, t.y * tiltSine, t.z * tiltSine, tiltCosine),
        TQuat(-t.x * tiltSine, -t.y * tiltSine, -t.z * tiltSine, tiltCosine),
        TQuat(u.x * tiltSine, u.y * tiltSine, u.z * tiltSine, tiltCosine),
        TQuat(-u.x * tiltSine, -u.y * tiltSine, -u.z * tiltSine, tiltCosine),
    };
    ConvexPairQuery tilted = main;
    tilted.flags = ConvexQueryFlags::wantPoints | ConvexQueryFlags::wantPenetration |
                   (query.cache != nullptr ? ConvexQueryFlags::useCache : 0);
    for (int k = 0; k < 4 && k < maxPoints && manifold.count < maxPoints; ++k) {
        tilted.bInA = tiltedPose(query.bInA, tilts[k], n, result.pointA, tol);
        ConvexQueryResult tiltResult;
        distance(tilted, tiltResult);
        if (tiltResult.flags & ConvexResultFlags::inexact) {
            manifold.count = 0;
            return;
        }
        if (!(tiltResult.flags & ConvexResultFlags::pointsValid))
            continue;
        // Keep the tilted pair's point on A; put its partner on B at B's real separation along the normal.
        const TVec3 pointA = tiltResult.pointA;
        const float separation = dot(n, query.bInA.apply(tiltResult.pointB) - pointA);
        int index;
        if (nearestStored(manifold, pointA, index) < tol)
            continue;
        manifold.pointsA[manifold.count] = pointA;
        manifold.pointsB[manifold.count] = query.bInA.inverseApply(pointA + n * separation);
        ++manifold.count;
    }
}
