// physics/CollisionContext.cpp
#include "collision/CollisionContext.h"

#include "collision/ConvexPairQuery.h"
#include "collision/ConvexQueryResult.h"
#include "collision/ConvexShapeDesc.h"
#include "collision/GjkSearch.h"
#include "collision/MinkowskiPortal.h"
#include "collision/MinkowskiSupport.h"
#include "collision/PenetrationPolytope.h"

#include "core/system/Assert.h"

#include <cfloat>
#include <cstdlib>
#include <new>

namespace
{
// Caps the corrections only while the fallback in penetration looks for a first portal; the
// advance and refineDepth calls after it use mMaxIterations.
constexpr int portalDiscoveryCorrections = 8;

// Starting from a fresh result leaves no half-written distance or point behind. Neither separated
// nor overlapping is set, so a caller has to look for inexact before reading the absence of
// overlapping as a gap.
void noAnswer(ConvexQueryResult& result)
{
    result = ConvexQueryResult();
    result.flags = ConvexResultFlags::inexact;
}

// True when every field the flags declare valid is a finite number.
bool resultIsFinite(const ConvexQueryResult& result)
{
    // With beyondMargin the distance field holds the margin although distanceValid is not set, so
    // either flag makes it count.
    if ((result.flags & (ConvexResultFlags::distanceValid | ConvexResultFlags::beyondMargin)) &&
        !std::isfinite(result.distance))
        return false;
    if ((result.flags & ConvexResultFlags::normalValid) && !isFinite(result.normal))
        return false;
    if ((result.flags & ConvexResultFlags::pointsValid) && (!isFinite(result.pointA) || !isFinite(result.pointB)))
        return false;
    return true;
}

// A sphere's or capsule's radius moves into the margin; the core left is a point or a segment.
float reduceToCore(ConvexShapeDesc& shape)
{
    // The radius must be read before the reset, which leaves a default descriptor, a point. A
    // capsule keeps its kind and other fields and only loses its radius.
    if (shape.kind == ConvexShapeKind::sphere) {
        const float radius = shape.radius;
        shape = ConvexShapeDesc();
        return radius;
    }
    if (shape.kind == ConvexShapeKind::capsule) {
        const float radius = shape.radius;
        shape.radius = 0.0f;
        return radius;
    }
    return 0.0f;
}
} // namespace

CollisionContext::CollisionContext(AllocateFunction allocate, FreeFunction free)
    : mAllocate(allocate), mFree(free), mMaxIterations(g_collisionMaxIterations), mTolerance(g_collisionTolerance)
{
}

CollisionContext* CollisionContext::create(AllocateFunction allocate, FreeFunction free)
{
    // Each callback falls back on its own, so a custom allocate must come with a free that can
    // release its memory.
    if (allocate == nullptr)
        allocate = &std::malloc;
    if (free == nullptr)
        free = &std::free;
    void* memory = allocate(sizeof(CollisionContext));
    if (memory == nullptr)
        return nullptr;
    return new (memory) CollisionContext(allocate, free);
}

void CollisionContext::destroy(CollisionContext* context)
{
    if (context == nullptr)
        return;
    // The callback lives inside the object, so it is copied out before the destructor ends the
    // object's lifetime.
    const FreeFunction release = context->mFree;
    context->~CollisionContext();
    release(context);
}

// The simplex lies in the difference A minus B, so its point p nearest the origin runs from B to
// A, and the normal is -p / |p|. For p = (-3, 0, 0) the distance is 3 and the normal (1, 0, 0).
// The flags are assigned, not added, so a caller must add its own flags afterwards.
void CollisionContext::closestPoints(const GjkSimplex& simplex, bool wantPoints, ConvexQueryResult& result)
{
    result.flags = ConvexResultFlags::separated | ConvexResultFlags::distanceValid | ConvexResultFlags::normalValid;
    const MinkowskiVertex* v = simplex.v;
    bool planeDone = false;
    // For a triangle the distance is taken to its plane. With the plane at x = -2 and a cross
    // product of (-4, 0, 0), the dot product is 8, so n flips to (4, 0, 0); the normal becomes (1,
    // 0, 0) and the distance 2. A triangle without area has no plane and falls through to the
    // closest point.
    if (simplex.count == 3) {
        TVec3 n = cross(v[1].w - v[0].w, v[2].w - v[1].w);
        if (dot(n, v[0].w) > 0.0f)
            n = -n;
        const float len = length(n);
        if (len > 0.0f) {
            result.normal = n * (1.0f / len);
            result.distance = -dot(v[0].w, result.normal);
            planeDone = true;
        }
    }
    if (!planeDone) {
        const TVec3 p = simplex.count == 1 ? v[0].w : simplex.closest;
        result.distance = length(p);
        // At distance zero p has no direction to normalise, so a fixed axis keeps the normal at
        // unit length.
        if (result.distance > 0.0f)
            result.normal = p * (-1.0f / result.distance);
        else
            result.normal = simplex.count == 1 ? g_axisX : -g_axisX;
    }
    if (wantPoints) {
        result.pointA = simplex.witnessA();
        result.pointB = simplex.witnessB();
        result.flags |= ConvexResultFlags::pointsValid;
    }
}

// Expects result.flags to hold overlapping already and only adds to it. An early return therefore
// still reports the overlap, but without distanceValid. The polytope hands its final face over in
// portal.v, and the portal refines that face to the depth.
void CollisionContext::penetration(const MinkowskiSupport& support, const GjkSimplex& simplex, bool wantPoints,
                                   ConvexQueryResult& result) const
{
    PenetrationPolytope polytope;
    MinkowskiPortal portal;
    const PolytopeOutcome outcome = polytope.expand(support, simplex.v, portal.v);
    if (outcome == PolytopeOutcome::noStart) {
        // No solid start: find a portal on the ray from the shapes' centres through the origin instead.
        result.flags |= ConvexResultFlags::inexact;
        // When the centres coincide the ray has no direction, and any axis serves as a start.
        TVec3 ray = -support.centre();
        ray = lengthSquared(ray) > 0.0f ? normalize(ray) : g_axisX;
        if (!portal.discover(support, ray, portalDiscoveryCorrections))
            return;
        portal.advance(support, ray, mTolerance, mMaxIterations);
    } else if (outcome != PolytopeOutcome::accuracyReached) {
        // A polytope that stopped early still supplies a face worth refining; only the flag tells
        // the caller that the depth is less certain.
        result.flags |= ConvexResultFlags::inexact;
    }
    portal.refineDepth(support, mTolerance, mMaxIterations);

    const TVec3 n = portal.normal();
    // Follows the portal's own normal from the origin to the portal: lambda is the depth and
    // weight the blend of its three vertices. A lambda of 0.25 becomes a distance of -0.25. The
    // same weights on both shapes' vertices give a matching pair of points.
    float lambda, weight[3];
    if (lengthSquared(n) == 0.0f || !portal.hit(n, lambda, weight))
        return;
    result.flags |= ConvexResultFlags::distanceValid | ConvexResultFlags::normalValid;
    result.distance = -lambda;
    result.normal = n;
    if (wantPoints) {
        result.pointA = portal.witnessA(weight);
        result.pointB = portal.witnessB(weight);
        result.flags |= ConvexResultFlags::pointsValid;
    }
}

void CollisionContext::coreDistance(const ConvexPairQuery& query, ConvexQueryResult& result) const
{
    result = ConvexQueryResult();
    MinkowskiSupport support;
    support.a = query.a;
    support.b = query.b;
    support.bInA = &query.bInA;
    // Without useMargin the caller's margin is ignored, whatever it holds, and the search gets the
    // largest float instead.
    const float margin = (query.flags & ConvexQueryFlags::useMargin) ? query.margin : FLT_MAX;
    const ConvexSimplexCache* start = (query.flags & ConvexQueryFlags::useCache) ? query.cache : nullptr;
    GjkSimplex simplex;
    const GjkOutcome outcome = GjkSearch::run(support, simplex, margin, mTolerance, mMaxIterations, start);
    // Stored after the search has read its start, since both may be the same cache, and before the
    // switch, so that every outcome updates it, even one that returns early.
    if ((query.flags & ConvexQueryFlags::storeCache) && query.cache != nullptr)
        GjkSearch::store(simplex, outcome, *query.cache);

    const bool wantPoints = (query.flags & ConvexQueryFlags::wantPoints) != 0;
    switch (outcome) {
    case GjkOutcome::beyondMargin:
        // The distance here is the limit that was passed, not a measured gap, so distanceValid
        // stays off.
        result.flags = ConvexResultFlags::beyondMargin;
        result.distance = margin;
        break;
    case GjkOutcome::iterationLimit:
        // An empty simplex has no vertex to measure from, so closestPoints must not see it.
        if (simplex.count == 0) {
            noAnswer(result);
            return;
        }
        closestPoints(simplex, wantPoints, result);
        result.flags |= ConvexResultFlags::inexact;
        break;
    case GjkOutcome::separated:
        closestPoints(simplex, wantPoints, result);
        break;
    case GjkOutcome::overlapping:
        result.flags = ConvexResultFlags::overlapping;
        if (query.flags & ConvexQueryFlags::wantPenetration)
            penetration(support, simplex, wantPoints, result);
        break;
    }
}

// Checks the inputs before any search and the outputs after it, so a number that overflows on the
// way also ends as inexact alone. The caller's descriptors are never changed: curved shapes are
// reduced in local copies, which need to live only until coreDistance returns.
void CollisionContext::distance(const ConvexPairQuery& query, ConvexQueryResult& result) const
{
    TASSERT(query.a != nullptr && query.b != nullptr);
    if (!query.bInA.isFinite() || !query.a->isFinite() || !query.b->isFinite()) {
        noAnswer(result);
        return;
    }
    const bool curvedA = query.a->kind == ConvexShapeKind::sphere || query.a->kind == ConvexShapeKind::capsule;
    const bool curvedB = query.b->kind == ConvexShapeKind::sphere || query.b->kind == ConvexShapeKind::capsule;
    if (!curvedA && !curvedB) {
        coreDistance(query, result);
    } else {
        // Curved surfaces would cost GJK many iterations: query the cores and put the radii back after.
        ConvexShapeDesc coreA = *query.a, coreB = *query.b;
        const float radiusA = reduceToCore(coreA);
        const float radiusB = reduceToCore(coreB);
        ConvexPairQuery core = query;
        core.a = &coreA;
        core.b = &coreB;
        // The cores lie farther apart than the surfaces by both radii, so the limit grows by the
        // same amount. With a margin of 0.1 and radii of 0.5 and 0.25 the cores may be 0.85 apart.
        core.margin = query.margin + radiusA + radiusB;
        if (coreB.kind == ConvexShapeKind::point && core.bInA.kind == ConvexTransformKind::pose)
            core.bInA.initTranslation(query.bInA.translation()); // a point does not turn
        coreDistance(core, result);
        if (result.flags & ConvexResultFlags::beyondMargin) {
            // The core query wrote the widened margin; the caller gets back the one it passed.
            result.distance = query.margin;
        } else if (result.flags & ConvexResultFlags::distanceValid) {
            // Cores 0.6 apart with radii 0.5 and 0.25 give -0.15, so the separated flag from the
            // core query must turn into overlapping below. A distance of exactly zero stays
            // separated.
            result.distance -= radiusA + radiusB;
            if (result.flags & ConvexResultFlags::pointsValid) {
                result.pointA += result.normal * radiusA;
                // pointB is in B's frame, so the normal is turned into it first. This takes
                // query.bInA, because core.bInA may have lost its rotation above.
                result.pointB -= query.bInA.inverseRotate(result.normal) * radiusB;
            }
            if (result.distance < 0.0f) {
                result.flags &= ~ConvexResultFlags::separated;
                result.flags |= ConvexResultFlags::overlapping;
            }
        }
    }
    if (!resultIsFinite(result))
        noAnswer(result);
}

// Works on the shapes as given, with no reduction to cores, since only a yes or no is wanted. The
// answer starts as separated and changes only for a proven overlap, so bad input and a reached
// iteration limit both read as separated.
void CollisionContext::intersects(const ConvexPairQuery& query, int& result) const
{
    TASSERT(query.a != nullptr && query.b != nullptr);
    result = ConvexResultFlags::separated;
    if (!query.bInA.isFinite() || !query.a->isFinite() || !query.b->isFinite())
        return;
    MinkowskiSupport support;
    support.a = query.a;
    support.b = query.b;
    support.bInA = &query.bInA;
    const ConvexSimplexCache* start = (query.flags & ConvexQueryFlags::useCache) ? query.cache : nullptr;
    GjkSimplex simplex;
    const GjkOutcome outcome = GjkSearch::run(support, simplex, 0.0f, mTolerance, mMaxIterations, start);
    if ((query.flags & ConvexQueryFlags::storeCache) && query.cache != nullptr)
        GjkSearch::store(simplex, outcome, *query.cache);
    if (outcome == GjkOutcome::overlapping)
        result = ConvexResultFlags::overlapping;
}
