#include "core/geometry/Polygon2d.h"

#include <cfloat>
#include <cmath>

namespace {

// Whether edge a-b crosses the horizontal line through p strictly to the right of p.
bool crossesToTheRight(const TVec2& a, const TVec2& b, const TVec2& p)
{
    if ((a.y > p.y) == (b.y > p.y))
        return false;
    const float x = a.x + (p.y - a.y) / (b.y - a.y) * (b.x - a.x);
    return x > p.x;
}

} // namespace

float segmentClosestParameter2d(const TVec2& a, const TVec2& b, const TVec2& p)
{
    const TVec2 edge = b - a;
    const float edgeLengthSquared = lengthSquared(edge);
    if (!(edgeLengthSquared > 0.0f))
        return 0.0f;
    const float t = dot(p - a, edge) / edgeLengthSquared;
    return t < 0.0f ? 0.0f : (t > 1.0f ? 1.0f : t);
}

bool pointInPolygon2d(const TArray<TVec2>& polygon, const TVec2& p)
{
    const int count = polygon.count();
    bool inside = false;
    for (int i = 0; i < count; i++) {
        if (crossesToTheRight(polygon[i], polygon[(i + 1) % count], p))
            inside = !inside;
    }
    return inside;
}

bool polygonContainsPoint(const TArray<TVec2>& polygon, const TVec2& p)
{
    return pointInPolygon2d(polygon, p);
}

float polygonSignedDistance(const TArray<TVec2>& polygon, const TVec2& p)
{
    const int count = polygon.count();
    float nearestSquared = FLT_MAX;
    bool inside = false;
    for (int i = 0; i < count; i++) {
        const TVec2& a = polygon[i];
        const TVec2& b = polygon[(i + 1) % count];
        const TVec2 nearest = a + (b - a) * segmentClosestParameter2d(a, b, p);
        const float distanceSquared = lengthSquared(p - nearest);
        if (distanceSquared < nearestSquared)
            nearestSquared = distanceSquared;
        if (crossesToTheRight(a, b, p))
            inside = !inside;
    }
    const float distance = std::sqrt(nearestSquared);
    return inside ? -distance : distance;
}
