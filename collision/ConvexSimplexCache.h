// physics/ConvexSimplexCache.h
// The final simplex of a convex query, kept by the caller between steps so that the next query on the
// same pair starts from it (support points only: the vertices are rebuilt under the new pose).
// Threads: one query at a time per cache.
#pragma once
#include "core/math/TVec3.h"

struct ConvexSimplexCache
{
    int count = 0; // 0..4; 0 means nothing cached
    TVec3 supportA[4];
    TVec3 supportB[4];
};
