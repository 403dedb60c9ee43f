// physics/ContactManifold.h
// Up to four contact pairs between two convex shapes, kept by the caller and updated in place by
// CollisionContext::updateManifold. Threads: one update at a time per manifold.
#pragma once
#include "core/math/TVec3.h"

struct ContactManifold
{
    int count = 0;    // 0..4; 0 means no contact
    TVec3 normal;     // A's frame, from A towards B
    TVec3 normalB;    // the same normal in B's frame
    TVec3 pointsA[4]; // on A, A's frame
    TVec3 pointsB[4]; // on B, B's frame; pointsB[i] pairs with pointsA[i]
};
