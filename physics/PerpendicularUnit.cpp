#include "physics/PerpendicularUnit.h"

TVec3 perpendicularUnit(const TVec3& v)
{
    // Dropping the largest-ish component keeps the result well away from zero length for unit input.
    const TVec3 p = std::fabs(v.z) > 0.5f ? TVec3(0.0f, -v.z, v.y) : TVec3(-v.y, v.x, 0.0f);
    return normalize(p);
}
