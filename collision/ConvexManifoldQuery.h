// physics/ConvexManifoldQuery.h
// What CollisionContext::updateManifold needs: the pair, the margin up to which contacts count, how
// many pairs to keep and how far apart two pairs must lie to count as different. Threads: any.
#pragma once
#include "collision/ConvexTransformDesc.h"

struct ConvexShapeDesc;
struct ConvexSimplexCache;

struct ConvexManifoldQuery
{
    int flags = 0; // not read
    const ConvexShapeDesc* a = nullptr;
    const ConvexShapeDesc* b = nullptr;
    ConvexTransformDesc bInA;
    float margin = 0.0f;                 // contacts are reported up to this separation
    int maxPoints = 4;                   // 1..4
    ConvexSimplexCache* cache = nullptr; // may be null: a local cache then serves the call
    float pointTolerance = 0.0f;         // pairs closer than this count as one
};
