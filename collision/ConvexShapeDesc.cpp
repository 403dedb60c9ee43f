// physics/ConvexShapeDesc.cpp
#include "collision/ConvexShapeDesc.h"

#include "collision/ConvexTransformDesc.h"

#include "core/system/Assert.h"

// Sets up a shape descriptor for one kind at a time and derives its centre and bounding box. Each
// init starts from a default descriptor, so no number of an earlier kind lingers. bounds goes
// through supportPoint for the analytic kinds, while point clouds are read straight from the
// caller's memory, which must stay alive as long as the descriptor is used.
void ConvexShapeDesc::initSphere(float r)
{
    *this = ConvexShapeDesc();
    kind = ConvexShapeKind::sphere;
    radius = r;
}

void ConvexShapeDesc::initBox(const TVec3& h)
{
    *this = ConvexShapeDesc();
    kind = ConvexShapeKind::box;
    halfExtents = h;
}

namespace
{
ConvexShapeDesc aroundAxis(ConvexShapeKind kind, int axis, float radius, float height)
{
    ConvexShapeDesc d;
    d.kind = kind;
    d.axis = axis;
    d.radius = radius;
    d.height = height;
    return d;
}
} // namespace

void ConvexShapeDesc::initCylinder(int a, float r, float halfHeight)
{
    *this = aroundAxis(ConvexShapeKind::cylinder, a, r, halfHeight);
}

void ConvexShapeDesc::initCone(int a, float r, float h) { *this = aroundAxis(ConvexShapeKind::cone, a, r, h); }

void ConvexShapeDesc::initCapsule(int a, float r, float halfHeight)
{
    *this = aroundAxis(ConvexShapeKind::capsule, a, r, halfHeight);
}

void ConvexShapeDesc::initHull(int n, int stride, const void* p)
{
    // The stride is first applied to reach the second element, so a single point may pass 0.
    TASSERT(n <= 1 || stride >= int(3 * sizeof(float)));
    *this = ConvexShapeDesc();
    kind = ConvexShapeKind::pointCloud;
    count = n;
    strideBytes = stride;
    points = p;
}

TVec3 ConvexShapeDesc::centre() const
{
    // A cone's base lies at 0 and its apex at height, so the origin is on its surface; height 2
    // gives a centre 1 along the axis.
    if (kind == ConvexShapeKind::cone)
        return convexshape::onAxis(height * 0.5f, axis);
    if (kind == ConvexShapeKind::pointCloud && count > 0 && points != nullptr) {
        float sx = 0.0f, sy = 0.0f, sz = 0.0f;
        const char* element = static_cast<const char*>(points);
        for (int i = 0; i < count; ++i, element += strideBytes) {
            const float* p = reinterpret_cast<const float*>(element);
            sx += p[0];
            sy += p[1];
            sz += p[2];
        }
        // The average of the vertices can't leave their convex hull.
        const float inverse = 1.0f / float(count);
        return TVec3(sx * inverse, sy * inverse, sz * inverse);
    }
    return TVec3();
}

TAabb ConvexShapeDesc::bounds(const ConvexTransformDesc& bInA) const
{
    TAabb box;
    if (kind == ConvexShapeKind::pointCloud) {
        // An empty cloud bounds to the placed origin, in agreement with supportPoint.
        if (count <= 0 || points == nullptr) {
            box.includePoint(bInA.apply(TVec3()));
            return box;
        }
        const char* element = static_cast<const char*>(points);
        for (int i = 0; i < count; ++i, element += strideBytes) {
            const float* p = reinterpret_cast<const float*>(element);
            box.includePoint(bInA.apply(TVec3(p[0], p[1], p[2])));
        }
        return box;
    }
    const TVec3 axes[3] = {g_axisX, g_axisY, g_axisZ};
    float low[3], high[3];
    for (int i = 0; i < 3; ++i) {
        // supportPoint works in B's frame, so A's axis is turned into it and the point found is
        // placed back. A sphere of radius 1 moved to x = 5 gives high 6 and low 4.
        const TVec3 local = bInA.inverseRotate(axes[i]);
        high[i] = dot(bInA.apply(supportPoint(local)), axes[i]);
        low[i] = dot(bInA.apply(supportPoint(-local)), axes[i]);
    }
    return TAabb(TVec3(low[0], low[1], low[2]), TVec3(high[0], high[1], high[2]));
}

bool ConvexShapeDesc::isFinite() const
{
    if (!std::isfinite(radius) || !std::isfinite(height) || !std::isfinite(halfExtents.x) ||
        !std::isfinite(halfExtents.y) || !std::isfinite(halfExtents.z))
        return false;
    return true;
}
