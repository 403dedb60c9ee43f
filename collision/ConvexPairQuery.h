// physics/ConvexPairQuery.h
// A query between two convex shapes: B's descriptor placed in A's frame by bInA, what to compute
// (ConvexQueryFlags), a margin and an optional simplex cache. Threads: any (plain data).
#pragma once
#include "collision/ConvexTransformDesc.h"

struct ConvexShapeDesc;
struct ConvexSimplexCache;

// Bits of a query's flags (scoped by the struct, combined as plain ints).
struct ConvexQueryFlags
{
    enum : int
    {
        wantPoints = 0x01,      // compute witness points
        wantPenetration = 0x10, // compute depth and normal when overlapping
        useMargin = 0x20,       // stop early once the separation provably exceeds the margin
        useCache = 0x40,        // start from the cached simplex
        storeCache = 0x80,      // store the final simplex into the cache
    };
};

struct ConvexPairQuery
{
    int flags = 0;
    const ConvexShapeDesc* a = nullptr;
    const ConvexShapeDesc* b = nullptr;
    ConvexTransformDesc bInA;
    float margin = 0.0f;
    ConvexSimplexCache* cache = nullptr; // may be null
};
