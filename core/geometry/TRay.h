// core/geometry/TRay.h
// A segment prepared for slab tests against boxes: the unit direction, its per-axis inverse and sign
// flags, so that each box test costs six multiplications and no division.
// Threads: a plain value.
#pragma once
#include "core/geometry/TAabb.h"

#include <cstdint>

struct TRay
{
    TVec3 origin;
    // 1 / direction per axis, or +FLT_MAX where that component is exactly 0.
    TVec3 inverseDirection;
    // 1 where inverseDirection is negative: which box bound the ray meets first on that axis.
    int32_t sign[3];
    // Distance between the two points the ray was built from (0 when they coincide).
    float length;
    // Unit length; (0, 0, 1) for a ray of length 0.
    TVec3 direction;

    TRay(const TVec3& from, const TVec3& to);

    // Slab test of the infinite line: false on a miss, else the entry and exit distances along direction.
    bool slabTest(const TAabb& box, float& entry, float& exit) const;
    // True when the segment itself meets the box: entry before its end and exit after its start. Where
    // the segment runs parallel to an axis it meets that slab when it lies between the bounds, both faces
    // included (the slab test's huge inverse would put the exit at 0 for a segment in a maximum face and
    // miss it). Writes the entry distance when the pointer is set, hit or not, once the line meets the box.
    // The bounding-volume tree's segment query runs this same test.
    bool segmentOverlapsBox(const TAabb& box, float* entry) const;
};

// Inline: the overlap bounds of voxel pairs build one for every box edge they clip.
inline TRay::TRay(const TVec3& from, const TVec3& to)
{
    const TVec3 delta = to - from;
    const float deltaLength = ::length(delta);
    direction = deltaLength > 0.0f ? delta * (1.0f / deltaLength) : g_axisZ;
    origin = from;
    inverseDirection.x = direction.x != 0.0f ? 1.0f / direction.x : FLT_MAX;
    inverseDirection.y = direction.y != 0.0f ? 1.0f / direction.y : FLT_MAX;
    inverseDirection.z = direction.z != 0.0f ? 1.0f / direction.z : FLT_MAX;
    sign[0] = inverseDirection.x < 0.0f ? 1 : 0;
    sign[1] = inverseDirection.y < 0.0f ? 1 : 0;
    sign[2] = inverseDirection.z < 0.0f ? 1 : 0;
    length = dot(delta, direction);
}

// Inline: the bounding-volume tree runs it on every node of a segment query.
inline bool TRay::slabTest(const TAabb& box, float& entry, float& exit) const
{
    float tmin = ((sign[0] ? box.max.x : box.min.x) - origin.x) * inverseDirection.x;
    float tmax = ((sign[0] ? box.min.x : box.max.x) - origin.x) * inverseDirection.x;
    const float tymin = ((sign[1] ? box.max.y : box.min.y) - origin.y) * inverseDirection.y;
    const float tymax = ((sign[1] ? box.min.y : box.max.y) - origin.y) * inverseDirection.y;
    if (tmin > tymax || tymin > tmax)
        return false;
    if (tymin > tmin)
        tmin = tymin;
    if (tymax < tmax)
        tmax = tymax;
    const float tzmin = ((sign[2] ? box.max.z : box.min.z) - origin.z) * inverseDirection.z;
    const float tzmax = ((sign[2] ? box.min.z : box.max.z) - origin.z) * inverseDirection.z;
    if (tmin > tzmax || tzmin > tmax)
        return false;
    if (tzmin > tmin)
        tmin = tzmin;
    if (tzmax < tmax)
        tmax = tzmax;
    entry = tmin;
    exit = tmax;
    return true;
}

inline bool TRay::segmentOverlapsBox(const TAabb& box, float* entry) const
{
    const float* low = &box.min.x;
    const float* high = &box.max.x;
    const float* start = &origin.x;
    const float* inverse = &inverseDirection.x;
    const float* along = &direction.x;
    float tmin = -FLT_MAX;
    float tmax = FLT_MAX;
    for (int k = 0; k < 3; k++) {
        if (along[k] == 0.0f) {
            if (start[k] < low[k] || start[k] > high[k])
                return false;
            continue;
        }
        const float near = ((sign[k] ? high : low)[k] - start[k]) * inverse[k];
        const float far = ((sign[k] ? low : high)[k] - start[k]) * inverse[k];
        tmin = near > tmin ? near : tmin;
        tmax = far < tmax ? far : tmax;
    }
    if (tmin > tmax)
        return false;
    if (entry)
        *entry = tmin;
    return tmin < length && tmax > 0.0f;
}
