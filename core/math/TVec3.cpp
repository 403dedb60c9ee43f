/*
 * Formats vectors, measures signed angles and draws random directions.
 */
#include "core/math/TVec3.h"

#include "core/math/Random.h"
#include "core/text/TString.h"

#include <algorithm>

TString TVec3::toString() const
{
    return TString("(") + TString::fromFloat(x, 5) + ", " + TString::fromFloat(y, 5) + ", " + TString::fromFloat(z, 5) + ")";
}

float signedAngleAroundAxis(const TVec3& a, const TVec3& b, const TVec3& axis)
{
    // Removing the part along axis flattens the vector onto the plane; this holds only for a unit
    // axis.
    const TVec3 aFlat = normalize(a - axis * dot(a, axis));
    const TVec3 bFlat = normalize(b - axis * dot(b, axis));
    const float angle = std::acos(std::clamp(dot(aFlat, bFlat), -1.0f, 1.0f));
    // acos gives no sign, so the cross product supplies it: about Z, X to Y is π/2 and Y to X is
    // -π/2.
    return dot(axis, cross(aFlat, bFlat)) >= 0.0f ? angle : -angle;
}

void randomVector(TVec3& out, float length)
{
    // Drawn in this order: x, then y, then z.
    const float x = randomFloat(-1.0f, 1.0f);
    const float y = randomFloat(-1.0f, 1.0f);
    const float z = randomFloat(-1.0f, 1.0f);
    out = normalize(TVec3(x, y, z)) * length;
}
