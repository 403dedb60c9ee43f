/*
 * Derives a segment's unit direction from two points first, since the inverses, signs and length
 * all follow from it.
 */
#include "core/geometry/TRay.h"

TRay::TRay(const TVec3& from, const TVec3& to)
{
    const TVec3 delta = to - from;
    const float deltaLength = ::length(delta);
    direction = deltaLength > 0.0f ? delta * (1.0f / deltaLength) : g_axisZ;
    origin = from;
    // Negative zero also takes +FLT_MAX, so its sign flag stays 0.
    inverseDirection.x = direction.x != 0.0f ? 1.0f / direction.x : FLT_MAX;
    inverseDirection.y = direction.y != 0.0f ? 1.0f / direction.y : FLT_MAX;
    inverseDirection.z = direction.z != 0.0f ? 1.0f / direction.z : FLT_MAX;
    sign[0] = inverseDirection.x < 0.0f ? 1 : 0;
    sign[1] = inverseDirection.y < 0.0f ? 1 : 0;
    sign[2] = inverseDirection.z < 0.0f ? 1 : 0;
    // For delta (3, 0, 4): 3 * 0.6 + 4 * 0.8 = 5.
    length = dot(delta, direction);
}
