// physics/ConvexTransformDesc.cpp
#include "collision/ConvexTransformDesc.h"

// Fills the matrix array in the layout its kind calls for, so that the readers can pick elements
// by kind alone.
void ConvexTransformDesc::initTranslation(const TVec3& t)
{
    kind = ConvexTransformKind::translation;
    for (float& v : m)
        v = 0.0f;
    m[0] = t.x;
    m[1] = t.y;
    m[2] = t.z;
}

void ConvexTransformDesc::initPose(const TVec3& position, const TQuat& rotation)
{
    kind = ConvexTransformKind::pose;
    for (int column = 0; column < 3; ++column) {
        TVec3 axis;
        // Column i of the rotation is the image of B's axis i in A's frame.
        rotation.axis(axis, column);
        m[column * 4 + 0] = axis.x;
        m[column * 4 + 1] = axis.y;
        m[column * 4 + 2] = axis.z;
        m[column * 4 + 3] = 0.0f;
    }
    m[12] = position.x;
    m[13] = position.y;
    m[14] = position.z;
    m[15] = 1.0f;
}

bool ConvexTransformDesc::isFinite() const
{
    // A translation uses 3 numbers and a pose 16; identity kinds use none and so always pass.
    const int used = kind == ConvexTransformKind::translation ? 3 : kind == ConvexTransformKind::pose ? 16 : 0;
    for (int i = 0; i < used; ++i) {
        if (!std::isfinite(m[i]))
            return false;
    }
    return true;
}
