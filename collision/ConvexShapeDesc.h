// physics/ConvexShapeDesc.h
// A convex shape as the convex queries see it: a kind and that kind's few numbers, in the shape's own
// frame, with its support mapping (the point farthest along a direction). Point clouds reference the
// caller's points and do not own them. Cost: O(1) per support, O(count) for a point cloud.
// Threads: any (read only).
#pragma once
#include "core/geometry/TAabb.h"
#include "core/math/TVec3.h"

struct ConvexTransformDesc;

enum class ConvexShapeKind : int
{
    point = 0, // also every kind outside 0..6
    sphere = 1,
    box = 2,
    cylinder = 3,
    cone = 4,
    capsule = 5,
    pointCloud = 6,
};

struct ConvexShapeDesc
{
    ConvexShapeKind kind = ConvexShapeKind::point;
    int axis = 0;         // cylinder, cone, capsule: 0 x, 1 y, any other value z
    float radius = 0.0f;  // sphere, cylinder, cone, capsule
    float height = 0.0f;  // cylinder and capsule: half height; cone: full height (apex at +height)
    TVec3 halfExtents;    // box
    int count = 0;        // point cloud: number of elements
    int strideBytes = 0;  // point cloud: bytes from one element to the next; x, y, z lead each element
    const void* points = nullptr;

    void initSphere(float radius);
    void initBox(const TVec3& halfExtents);
    void initCylinder(int axis, float radius, float halfHeight);
    void initCone(int axis, float radius, float height);
    void initCapsule(int axis, float radius, float halfHeight);
    // Convex shapes pass their vertices with a stride of 24 bytes (a position and a normal each).
    void initHull(int count, int strideBytes, const void* points);

    // The point of the shape farthest along d. A zero d takes the defaults of each kind; an empty point
    // cloud supports as the origin.
    TVec3 supportPoint(const TVec3& d) const;
    // An interior point from which portal searches start.
    TVec3 centre() const;
    // The box enclosing the shape placed by bInA, in A's frame.
    TAabb bounds(const ConvexTransformDesc& bInA) const;
    // False when one of the descriptor's own numbers is NaN or infinite. Point cloud elements are not
    // scanned here (that would cost a pass per query); a query whose answer turns non-finite reports none.
    bool isFinite() const;
};

namespace convexshape
{
// The unit direction of the part of d across the given axis, or the kind's default when that part is zero.
inline TVec3 acrossAxis(const TVec3& d, int axis)
{
    TVec3 p = d;
    if (axis == 0)
        p.x = 0.0f;
    else if (axis == 1)
        p.y = 0.0f;
    else
        p.z = 0.0f;
    const float lenSq = dot(p, p);
    if (lenSq > 0.0f)
        return p * (1.0f / std::sqrt(lenSq));
    return axis == 0 ? TVec3() : g_axisX;
}

inline float alongAxis(const TVec3& d, int axis) { return axis == 0 ? d.x : axis == 1 ? d.y : d.z; }

inline TVec3 onAxis(float value, int axis)
{
    return axis == 0 ? TVec3(value, 0.0f, 0.0f) : axis == 1 ? TVec3(0.0f, value, 0.0f) : TVec3(0.0f, 0.0f, value);
}
} // namespace convexshape

inline TVec3 ConvexShapeDesc::supportPoint(const TVec3& d) const
{
    using namespace convexshape;
    switch (kind) {
    case ConvexShapeKind::sphere: {
        const float lenSq = dot(d, d);
        if (!(lenSq > 0.0f))
            return TVec3(radius, 0.0f, 0.0f);
        return d * (radius / std::sqrt(lenSq));
    }
    case ConvexShapeKind::box:
        // A negative zero counts as positive: only a strictly negative component picks -h.
        return TVec3(d.x < 0.0f ? -halfExtents.x : halfExtents.x, d.y < 0.0f ? -halfExtents.y : halfExtents.y,
                     d.z < 0.0f ? -halfExtents.z : halfExtents.z);
    case ConvexShapeKind::cylinder:
        return onAxis(alongAxis(d, axis) < 0.0f ? -height : height, axis) + acrossAxis(d, axis) * radius;
    case ConvexShapeKind::cone: {
        const TVec3 rim = acrossAxis(d, axis) * radius;
        const TVec3 apex = onAxis(height, axis);
        return dot(apex - rim, d) >= 0.0f ? apex : rim;
    }
    case ConvexShapeKind::capsule: {
        TVec3 p = onAxis(alongAxis(d, axis) < 0.0f ? -height : height, axis);
        if (radius > 0.0f) {
            const float lenSq = dot(d, d);
            p += lenSq > 0.0f ? d * (radius / std::sqrt(lenSq)) : TVec3(radius, 0.0f, 0.0f);
        }
        return p;
    }
    case ConvexShapeKind::pointCloud: {
        if (count <= 0 || points == nullptr)
            return TVec3();
        const char* element = static_cast<const char*>(points);
        const float* best = reinterpret_cast<const float*>(element);
        float bestDot = best[0] * d.x + best[1] * d.y + best[2] * d.z;
        for (int i = 1; i < count; ++i) {
            element += strideBytes;
            const float* p = reinterpret_cast<const float*>(element);
            const float v = p[0] * d.x + p[1] * d.y + p[2] * d.z;
            // Strictly greater: the earliest element wins a tie.
            if (v > bestDot) {
                bestDot = v;
                best = p;
            }
        }
        return TVec3(best[0], best[1], best[2]);
    }
    default:
        return TVec3();
    }
}
