// core/geometry/TPlane.h
// A plane {normal; d}: the points p with normal·p + d = 0. Used by the camera and the water surface.
// Threads: a plain value.
#pragma once
#include "core/math/TVec3.h"

struct TPlane
{
    TVec3 normal;
    float d = 0.0f;

    // The distance t along direction at which the line from origin meets the plane. False when the line
    // is parallel (|normal·direction| <= 1.1920929e-7), when t < 0 (behind the origin) or when t is not
    // a number; otherwise writes t when the pointer is set.
    bool intersectRay(const TVec3& origin, const TVec3& direction, float* t) const;
};
