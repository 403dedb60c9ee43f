// physics/ConvexQueryResult.h
// The answer of a convex query: flags saying which fields hold, the signed distance (negative when the
// shapes overlap), the normal from A towards B in A's frame and the witness points, pointA in A's frame
// and pointB in B's frame. Threads: any (plain data).
#pragma once
#include "core/math/TVec3.h"

// Bits of a result's flags (scoped by the struct, combined as plain ints).
struct ConvexResultFlags
{
    enum : int
    {
        distanceValid = 0x01,
        normalValid = 0x02,
        pointsValid = 0x04,
        separated = 0x10,
        overlapping = 0x20,
        beyondMargin = 0x100, // stopped early: distance = margin, nothing else valid
        noHit = 0x200,        // a cast that does not touch
        inexact = 0x4000,     // a limit was reached or a fallback was used; alone it means "no answer"
    };
};

struct ConvexQueryResult
{
    int flags = 0;
    float distance = 0.0f;
    TVec3 normal;
    TVec3 pointA;
    TVec3 pointB;
};
