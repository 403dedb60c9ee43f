// physics/PerpendicularHint.h
// A unit vector perpendicular to a direction, chosen the same way everywhere the physics needs one
// (degenerate simplex lines, contact tilts, solver friction axes), so that results repeat exactly.
// Cost: one square root. Threads: any.
#pragma once
#include "core/math/TVec3.h"

// (0, -d.z, d.y) normalised when |d.z| > 0.7, else (-d.y, d.x, 0) normalised; (1, 0, 0) when that has
// no length (a zero or non-finite d).
inline TVec3 perpendicularHint(const TVec3& d)
{
    const TVec3 p = std::fabs(d.z) > 0.7f ? TVec3(0.0f, -d.z, d.y) : TVec3(-d.y, d.x, 0.0f);
    const float len = length(p);
    if (!(len > 0.0f) || !std::isfinite(len))
        return g_axisX;
    return p * (1.0f / len);
}
