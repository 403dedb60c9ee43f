// physics/PerpendicularUnit.h
// A unit vector perpendicular to a direction, chosen the same way every time so that the friction axes of
// a contact and the free axes of a joint do not turn from step to step.
// Cost: a few flops, inline: the solver takes one for every contact it prepares. Threads: any.
#pragma once
#include "core/math/TVec3.h"

#include <cmath>

// When |v.z| <= 0.5, (-v.y, v.x, 0) normalised, else (0, -v.z, v.y) normalised; (0, 0, 1) when that vector
// has zero length.
inline TVec3 perpendicularUnit(const TVec3& v)
{
    // Dropping the largest-ish component keeps the result well away from zero length for unit input.
    const TVec3 p = std::fabs(v.z) > 0.5f ? TVec3(0.0f, -v.z, v.y) : TVec3(-v.y, v.x, 0.0f);
    return normalize(p);
}
