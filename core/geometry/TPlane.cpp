#include "core/geometry/TPlane.h"

#include <cmath>

bool TPlane::intersectRay(const TVec3& origin, const TVec3& direction, float* t) const
{
    const float den = dot(normal, direction);
    if (std::fabs(den) <= 1.1920929e-7f)
        return false;
    // With a unit normal this is -(normal·origin + d) / den.
    const float along = dot(normal, -origin - normal * d) / den;
    if (!(along >= 0.0f))
        return false;
    if (t)
        *t = along;
    return true;
}
