// physics/ConvexRayResult.h
// The answer of a ray cast: result flags as for a convex query (ConvexResultFlags), the distance from
// the ray's origin along its direction, the shape's outward normal and the hit point on the shape.
// Threads: any (plain data).
#pragma once
#include "core/math/TVec3.h"

struct ConvexRayResult
{
    int flags = 0;
    float distance = 0.0f;
    TVec3 normal;
    TVec3 point;
};
