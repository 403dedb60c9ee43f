/*
 * Expresses one pose in another's frame, aims a pose at a point and computes triangle normals.
 */
#include "core/math/TTransform.h"

#include "core/text/TString.h"

TString TTransform::toString() const
{
    return position.toString() + "/" + rotation.toString();
}

void TTransform::relativeTo(TTransform& out, const TTransform& other) const
{
    // Results wait in locals because out may be this or other.
    TVec3 moved;
    rotation.inverseRotate(moved, other.position - position);
    TQuat turned;
    rotation.conjugate().multiply(turned, other.rotation);
    out.position = moved;
    out.rotation = turned;
}

void TTransform::lookAt(const TVec3& target)
{
    const TVec3 direction = normalize(target - position);
    // A target straight above has no horizontal part, which counts as +Z, so the yaw is π.
    const float yaw = signedAngleAroundAxis(-g_axisZ, direction, g_axisY);
    TQuat turned;
    quatFromAxisAngle(turned, g_axisY, yaw);
    TVec3 right, forward;
    turned.rotate(right, g_axisX);
    turned.rotate(forward, -g_axisZ);
    const float pitch = signedAngleAroundAxis(forward, direction, right);
    TQuat pitched;
    quatFromAxisAngle(pitched, right, pitch);
    // The pitch axis is already yawed, so the pitch multiplies from the left, after the yaw.
    pitched.multiply(rotation, turned);
}

void triangleNormal(TVec3& out, const TVec3& a, const TVec3& b, const TVec3& c)
{
    out = normalize(cross(b - a, c - a));
}
