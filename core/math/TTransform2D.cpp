/*
 * Formats a planar pose as text and lifts it into a 3D pose in the plane z = 0.
 */
#include "core/math/TTransform2D.h"

#include "core/text/TString.h"

TString TTransform2D::toString() const
{
    return position.toString() + "/" + TString::fromFloat(angle, 5);
}

TTransform TTransform2D::toTransform() const
{
    TTransform out;
    out.position = TVec3(position.x, position.y, 0.0f);
    quatFromAxisAngle(out.rotation, g_axisZ, angle);
    return out;
}
