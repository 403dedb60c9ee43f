// physics/GjkSearch.h
// The GJK search shared by the distance, overlap and cast queries: grows and reduces a simplex of the
// Minkowski difference towards the origin until it converges (separated), encloses the origin
// (overlapping), proves the separation larger than a margin, or runs out of iterations.
// Cost: a few supports per iteration, at most maxIterations iterations. Threads: any (stack only).
#pragma once
#include "collision/GjkSimplex.h"

struct ConvexSimplexCache;
struct MinkowskiSupport;

enum class GjkOutcome
{
    separated,      // converged: simplex.closest is the nearest point of the difference to the origin
    overlapping,    // a solid tetrahedron holds the origin (simplex.count == 4)
    beyondMargin,   // the separation is provably larger than the margin
    iterationLimit, // maxIterations steps ran out; the simplex holds the best so far (may be empty)
};

class GjkSearch
{
public:
    // margin: FLT_MAX switches the early stop off, 0 stops at the first separating direction.
    // start: a cached simplex to begin from, or null.
    static GjkOutcome run(const MinkowskiSupport& support, GjkSimplex& simplex, float margin, float tolerance,
                          int maxIterations, const ConvexSimplexCache* start);
    // Writes the simplex's support points into cache (count 0 after beyondMargin).
    static void store(const GjkSimplex& simplex, GjkOutcome outcome, ConvexSimplexCache& cache);
};
