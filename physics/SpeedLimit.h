// physics/SpeedLimit.h
// Whether a velocity's length exceeds a limit, as length(v) > limit decides it, without the square root
// wherever the squared length alone settles it. The contact pass asks this once for every voxel contact
// (the hard-contact test that lets material break).
// Cost: a dot product and two compares; a square root only within about a millionth of the limit.
// Threads: any.
#pragma once

#include "core/math/TVec3.h"

#include <cmath>

// A limit with the bracket of its square.
struct SpeedLimit
{
    float limit = 0.0f;
    // Squared lengths above this exceed the limit, those below it do not; between them the root decides.
    float squaredAbove = 0.0f;
    float squaredBelow = 0.0f;

    // limit positive and finite, at most 1e18 (its square stays finite).
    constexpr explicit SpeedLimit(float limitValue);
};

// The bracket lies 2^-20 of the square on either side of it: the root of a square past it lies more than
// 2^-22 of the limit away from the limit, well beyond the rounding of the root and of the bracket's
// products (2^-24 each), so the rounded root falls on the same side.
constexpr SpeedLimit::SpeedLimit(float limitValue)
    : limit(limitValue)
    , squaredAbove(limitValue * limitValue * (1.0f + 0x1p-20f))
    , squaredBelow(limitValue * limitValue * (1.0f - 0x1p-20f))
{
}

// length(v) > limit.limit, bit for bit the same answer (a NaN component gives false, as there).
inline bool exceedsSpeed(const TVec3& v, const SpeedLimit& limit)
{
    const float squared = dot(v, v);
    if (squared > limit.squaredAbove)
        return true;
    if (squared < limit.squaredBelow)
        return false;
    return std::sqrt(squared) > limit.limit;
}
