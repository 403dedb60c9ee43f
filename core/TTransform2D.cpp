/*
 * Lifts a 2D transform into the z = 0 plane, turning about g_axisZ.
 */
#include "core/TTransform2D.h"

TTransform TTransform2D::toTransform() const
{
    TTransform out;
    out.position = TVec3(position.x, position.y, 0.0f);
    quatFromAxisAngle(out.rotation, g_axisZ, angle);
    return out;
}
