// physics/MinkowskiVertex.h
// One point of the Minkowski difference A - B together with the two support points that made it, so
// that witness points can be rebuilt from a simplex or a portal. Threads: any (plain data).
#pragma once
#include "core/math/TVec3.h"

struct MinkowskiVertex
{
    TVec3 w;        // supportA - apply(supportB), plus the sweep when one is on
    TVec3 supportA; // in A's frame
    TVec3 supportB; // in B's frame
};
