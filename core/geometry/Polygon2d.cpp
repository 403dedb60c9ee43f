#include "core/geometry/Polygon2d.h"

#include <cfloat>
#include <algorithm>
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
    return pointInPolygon2d(polygon.data(), polygon.count(), p);
}

bool pointInPolygon2d(const TVec2* points, int count, const TVec2& p)
{
    bool inside = false;
    for (int i = 0; i < count; i++) {
        if (crossesToTheRight(points[i], points[(i + 1) % count], p))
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

bool pullTowardOriginUntilInside(const TVec2* points, int count, TVec2& p, float factor, int maxPulls)
{
    const float pp = dot(p, p);
    if (count < 3 || !(pp > 0.0f) || !std::isfinite(pp))
        return false;
    // Where the edges cross the line through the origin and p, as multiples t of p. An edge crosses when
    // its ends lie on different sides, one side taken half-open so that a vertex on the line counts once.
    // A point t·p is inside when an odd number of crossings lie beyond it (t' > t): the even-odd rule
    // along the line instead of along the horizontal.
    TArray<float, 64> crossings;
    for (int i = 0; i < count; i++) {
        const TVec2& a = points[i];
        const TVec2& b = points[(i + 1) % count];
        const float sideA = p.x * a.y - p.y * a.x;
        const float sideB = p.x * b.y - p.y * b.x;
        if ((sideA > 0.0f) == (sideB > 0.0f))
            continue;
        const TVec2 q = a + (b - a) * (sideA / (sideA - sideB));
        crossings.append(dot(q, p) / pp);
    }
    std::sort(crossings.begin(), crossings.end(), [](float x, float y) { return x > y; });

    int beyond = 0;  // crossings farther out than the current pulled point
    TVec2 pulled = p;
    for (int pull = 1; pull <= maxPulls; pull++) {
        pulled = pulled * factor;
        const float t = dot(pulled, p) / pp;
        while (beyond < crossings.count() && crossings[beyond] > t)
            beyond++;
        if (beyond % 2 == 1) {
            if (!pointInPolygon2d(points, count, pulled))
                return false;
            p = pulled;
            return true;
        }
    }
    return false;
}
