// physics/PosePoints.h
// Points through poses, as the contact and sleep code carry them between frames many times per step.
// Threads: any (pure functions).
#pragma once
#include "core/math/TTransform.h"

// p given in the pose's frame, in the frame the pose is given in: rotation(p) + position.
inline TVec3 transformPoint(const TTransform& t, const TVec3& p)
{
    TVec3 out;
    t.rotation.rotate(out, p);
    return out + t.position;
}

// The inverse of transformPoint: p in the pose's own frame.
inline TVec3 inverseTransformPoint(const TTransform& t, const TVec3& p)
{
    TVec3 out;
    t.rotation.inverseRotate(out, p - t.position);
    return out;
}
