// physics/ConvexCast.cpp
// CollisionContext::shapeCast and CollisionContext::raycast: GJK on the Minkowski difference swept along
// the cast, then portal refinement along the cast ray to where it leaves the swept difference.
#include "collision/CollisionContext.h"

#include "collision/ConvexCastQuery.h"
#include "collision/ConvexPairQuery.h"
#include "collision/ConvexQueryResult.h"
#include "collision/ConvexRayQuery.h"
#include "collision/ConvexRayResult.h"
#include "collision/ConvexShapeDesc.h"
#include "collision/GjkSearch.h"
#include "collision/MinkowskiPortal.h"
#include "collision/MinkowskiSupport.h"

#include "core/system/Assert.h"

#include <cfloat>

namespace
{
// The inexact flag is what tells a cast that could not be answered from one that truly found
// nothing.
void missed(ConvexQueryResult& result, bool unanswerable)
{
    result = ConvexQueryResult();
    result.flags = ConvexResultFlags::noHit | ConvexResultFlags::separated;
    if (unanswerable)
        result.flags |= ConvexResultFlags::inexact;
}
} // namespace

void CollisionContext::shapeCast(const ConvexCastQuery& query, ConvexQueryResult& result) const
{
    TASSERT(query.a != nullptr && query.b != nullptr);
    const float directionLength = length(query.direction);
    // Written as a negated comparison so that a NaN length is refused along with a zero one.
    if (!query.bInA.isFinite() || !query.a->isFinite() || !query.b->isFinite() || !(directionLength > 0.0f) ||
        !std::isfinite(directionLength)) {
        missed(result, true);
        return;
    }
    // With a unit ray, lambda and the distances below are lengths, however long the caller's
    // direction is.
    const TVec3 ray = query.direction * (1.0f / directionLength);

    MinkowskiSupport support;
    support.a = query.a;
    support.b = query.b;
    support.bInA = &query.bInA;
    // The sweep reaches twice the centres' distance: a first touch farther along is not found.
    const float reach = 2.0f * length(support.centre());
    support.sweep = ray * reach;
    support.sweeping = true;

    GjkSimplex simplex;
    // Sweeping A stretches the difference along the ray, and the shapes meet within the reach when
    // the stretched difference holds the origin. Any other outcome, a reached iteration limit
    // included, is reported as a plain miss.
    if (GjkSearch::run(support, simplex, FLT_MAX, mTolerance, mMaxIterations, nullptr) != GjkOutcome::overlapping) {
        missed(result, false);
        return;
    }

    // The ray from the origin leaves the tetrahedron through one face: the first portal.
    static const int faces[4][3] = {{0, 1, 2}, {0, 1, 3}, {0, 2, 3}, {1, 2, 3}};
    MinkowskiPortal portal;
    bool found = false;
    for (const auto& face : faces) {
        portal.setVertices(simplex.v, simplex.direction, face);
        if (portal.orientTowards(ray)) {
            found = true;
            break;
        }
    }
    // When no face is accepted, the correction starts from what the last one tried left in the
    // portal.
    if (!found && !portal.correct(support, ray, mMaxIterations)) {
        missed(result, true);
        return;
    }
    portal.advance(support, ray, mTolerance, mMaxIterations);

    float lambda, weight[3];
    const TVec3 portalNormal = portal.normal();
    if (lengthSquared(portalNormal) == 0.0f || !portal.hit(ray, lambda, weight) || !isFinite(portalNormal)) {
        missed(result, true);
        return;
    }
    const TVec3 normal = portal.surfaceNormal(support, weight, ray * lambda, mTolerance, portalNormal);
    result = ConvexQueryResult();
    // The far side of the swept difference is the unswept one moved on by reach. For two spheres
    // of radius 1 with centres 5 apart along the ray, reach is 10, the ray leaves at lambda = 7,
    // and the travel is 3. Shapes that overlap at the start give lambda above reach and so a
    // negative distance.
    result.distance = reach - lambda;
    result.normal = normal;
    result.flags = ConvexResultFlags::distanceValid | ConvexResultFlags::normalValid |
                   (result.distance >= 0.0f ? ConvexResultFlags::separated : ConvexResultFlags::overlapping);
    if (result.distance < 0.0f && !(query.flags & ConvexQueryFlags::wantPenetration))
        return;
    // Unlike in a distance query, beyondMargin here joins the other flags, and the distance stays
    // the measured travel.
    if ((query.flags & ConvexQueryFlags::useMargin) && result.distance > query.maxDistance) {
        result.flags |= ConvexResultFlags::beyondMargin;
        return;
    }
    if (query.flags & ConvexQueryFlags::wantPoints) {
        result.pointA = portal.witnessA(weight);
        result.pointB = portal.witnessB(weight);
        // Points that are not finite cost only their own flag; distance and normal remain usable.
        if (isFinite(result.pointA) && isFinite(result.pointB))
            result.flags |= ConvexResultFlags::pointsValid;
    }
}

// For a ray from (5, 0, 0) along (-1, 0, 0), a unit sphere at the origin travels along (1, 0, 0)
// instead and meets the point after 4. The shape is A, so normal and point come back in its own
// frame. The point is copied whether or not it was computed, so pointsValid must be checked first.
void CollisionContext::raycast(const ConvexRayQuery& query, ConvexRayResult& result) const
{
    TASSERT(query.shape != nullptr);
    // The shape moves against the ray onto a point at the ray's origin.
    static const ConvexShapeDesc rayPoint;
    ConvexCastQuery cast;
    cast.flags = query.flags;
    cast.a = query.shape;
    cast.b = &rayPoint;
    cast.bInA.initTranslation(query.origin);
    cast.direction = -query.direction;
    cast.maxDistance = query.maxDistance;
    ConvexQueryResult hit;
    shapeCast(cast, hit);
    result.flags = hit.flags;
    result.distance = hit.distance;
    result.normal = hit.normal;
    result.point = hit.pointA;
}
