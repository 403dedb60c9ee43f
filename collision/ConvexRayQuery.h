// physics/ConvexRayQuery.h
// A ray against one convex shape, everything in the shape's frame. flags as for a shape cast.
// Threads: any (plain data).
#pragma once
#include "core/math/TVec3.h"

struct ConvexShapeDesc;

struct ConvexRayQuery
{
    int flags = 0;
    const ConvexShapeDesc* shape = nullptr;
    TVec3 origin;
    TVec3 direction;
    float maxDistance = 0.0f;
};
