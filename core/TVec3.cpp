/*
 * Formats a 3D vector as text and measures the signed angle between two vectors about an axis.
 */
#include "core/TVec3.h"

#include "core/TString.h"

#include <algorithm>

TString TVec3::toString() const
{
    return TString("(") + TString::fromFloat(x, 5) + ", " + TString::fromFloat(y, 5) + ", " + TString::fromFloat(z, 5) + ")";
}

float signedAngleAroundAxis(const TVec3& a, const TVec3& b, const TVec3& axis)
{
    // Removing the part along axis this way needs a unit axis.
    const TVec3 aFlat = normalize(a - axis * dot(a, axis));
    const TVec3 bFlat = normalize(b - axis * dot(b, axis));
    // Rounding can push the dot product past 1, where acos gives NaN.
    const float angle = std::acos(std::clamp(dot(aFlat, bFlat), -1.0f, 1.0f));
    return dot(axis, cross(aFlat, bFlat)) >= 0.0f ? angle : -angle;
}
