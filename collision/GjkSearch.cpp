// physics/GjkSearch.cpp
#include "collision/GjkSearch.h"

#include "collision/ConvexSimplexCache.h"
#include "collision/MinkowskiSupport.h"
#include "collision/PerpendicularHint.h"

#include <utility>

namespace
{
float lengthL1(const TVec3& v) { return std::fabs(v.x) + std::fabs(v.y) + std::fabs(v.z); }

// Starts the simplex from cached support points rebuilt under the current pose. Returns true when the
// rebuilt simplex already encloses the origin.
bool loadCache(const MinkowskiSupport& support, GjkSimplex& simplex, const ConvexSimplexCache& cache, float tol)
{
    const int stored = cache.count < 4 ? cache.count : 4;
    int count = 0;
    for (int i = 0; i < stored; ++i) {
        MinkowskiVertex v;
        v.supportA = cache.supportA[i];
        v.supportB = cache.supportB[i];
        support.rebuild(v);
        bool duplicate = false;
        for (int j = 0; j < count && !duplicate; ++j)
            duplicate = lengthSquared(simplex.v[j].w - v.w) < tol * tol;
        if (!duplicate) {
            simplex.direction[count] = TVec3();
            simplex.v[count++] = v;
        }
    }
    simplex.count = count;
    if (count == 3) {
        const TVec3 n = cross(simplex.v[1].w - simplex.v[0].w, simplex.v[2].w - simplex.v[1].w);
        if (length(n) < tol)
            simplex.count = 1;
    }
    if (simplex.count == 0)
        return false;
    return simplex.reduce(false);
}
} // namespace

GjkOutcome GjkSearch::run(const MinkowskiSupport& support, GjkSimplex& simplex, float margin, float tol,
                          int maxIterations, const ConvexSimplexCache* start)
{
    simplex.count = 0;
    simplex.closest = TVec3();
    if (start != nullptr && start->count > 0 && loadCache(support, simplex, *start, tol))
        return GjkOutcome::overlapping;

    for (int iteration = 0; iteration < maxIterations; ++iteration) {
        const int n = simplex.count;
        MinkowskiVertex* v = simplex.v;
        TVec3 d;
        if (n == 0) {
            d = -support.centre();
            if (!(lengthSquared(d) > 0.0f))
                d = g_axisX; // the centres meet at the origin: any first direction will do
        } else if (n == 1) {
            d = -v[0].w;
            if (!(lengthSquared(d) > 1e-30f))
                return GjkOutcome::separated; // the origin is a support point: touching
        } else if (n == 2) {
            d = -simplex.closest;
            if (!(lengthSquared(d) > 1e-30f))
                d = perpendicularHint(v[1].w - v[0].w); // the origin lies on the edge
        } else {
            TVec3 normal = cross(v[1].w - v[0].w, v[2].w - v[1].w);
            if (dot(normal, v[0].w) > 0.0f) {
                std::swap(v[0], v[1]);
                std::swap(simplex.direction[0], simplex.direction[1]);
                std::swap(simplex.weight[0], simplex.weight[1]);
                normal = -normal;
            }
            const float l1 = lengthL1(normal);
            if (!(l1 > 0.0f))
                return GjkOutcome::separated;
            d = normal * (1.0f / l1);
        }

        MinkowskiVertex w;
        support.vertex(w, d);
        const float dw = dot(d, w.w);

        if (n > 0) {
            bool converged;
            if (n < 3) {
                // d = -closest: the support plane along d bounds the distance from below, the simplex from
                // above; a gap under tol ends the search. This gap never exceeds |w1 - w0| (one vertex) or
                // w2's distance from the line (two), so those tests are implied.
                const float p = length(simplex.closest);
                converged = simplex.closest.x * simplex.closest.x + simplex.closest.y * simplex.closest.y +
                                simplex.closest.z * simplex.closest.z + dw <= tol * p;
                if (!(p > 1e-15f)) // d was a stand-in direction: the gap is the support's reach along it
                    converged = dw <= tol * length(d);
            } else {
                converged = dot(w.w - v[0].w, d) < tol;
            }
            if (converged)
                return GjkOutcome::separated;
            if (!std::isfinite(dw))
                return GjkOutcome::iterationLimit; // a NaN pose or shape: nothing will converge
        }
        // |d|_1 >= |d|, so this never stops a search whose true separation is within the margin.
        if (dw < -margin * lengthL1(d))
            return GjkOutcome::beyondMargin;

        if (n == 1 && dot(v[0].w, w.w) < 0.0f && length(cross(v[0].w, w.w)) < tol)
            w.w += perpendicularHint(d) * tol; // the origin on the line through both: keep the line off it

        v[n] = w;
        simplex.direction[n] = d;
        simplex.count = n + 1;
        if (simplex.reduce(true))
            return GjkOutcome::overlapping;
    }
    return GjkOutcome::iterationLimit;
}

void GjkSearch::store(const GjkSimplex& simplex, GjkOutcome outcome, ConvexSimplexCache& cache)
{
    cache.count = outcome == GjkOutcome::beyondMargin ? 0 : simplex.count;
    for (int i = 0; i < cache.count; ++i) {
        cache.supportA[i] = simplex.v[i].supportA;
        cache.supportB[i] = simplex.v[i].supportB;
    }
}
