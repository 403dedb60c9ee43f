// physics/ConvexTransformDesc.h
// The pose of convex shape B in shape A's frame, as the convex queries read it: a translation alone
// (kind 0, the cheap case for points and spheres) or a column-major 4x4 matrix (kind 1). Any other kind is
// the identity. Cost: a few multiply-adds per call. Threads: any (plain data).
#pragma once
#include "core/math/TQuat.h"

enum class ConvexTransformKind : int
{
    translation = 0,
    pose = 1,
};

struct ConvexTransformDesc
{
    ConvexTransformKind kind = ConvexTransformKind::translation;
    // Kind 0: the translation in m[0..2]. Kind 1: rotation columns m[0..3], m[4..7], m[8..11] (fourth
    // elements 0) and the translation column m[12..15] (ending in 1).
    float m[16] = {};

    void initTranslation(const TVec3& translation);
    void initPose(const TVec3& position, const TQuat& rotation);

    // B's frame to A's frame (a point).
    TVec3 apply(const TVec3& p) const;
    // A's frame to B's frame (a direction): the transposed rotation; unchanged unless kind 1.
    TVec3 inverseRotate(const TVec3& d) const;
    // B's frame to A's frame (a direction).
    TVec3 rotate(const TVec3& d) const;
    // A's frame to B's frame (a point).
    TVec3 inverseApply(const TVec3& p) const { return inverseRotate(p - translation()); }
    // The translation, or (0, 0, 0) for the identity kinds.
    TVec3 translation() const;
    // False when any number the kind uses is NaN or infinite.
    bool isFinite() const;
};

inline TVec3 ConvexTransformDesc::apply(const TVec3& p) const
{
    if (kind == ConvexTransformKind::translation)
        return TVec3(p.x + m[0], p.y + m[1], p.z + m[2]);
    if (kind == ConvexTransformKind::pose) {
        return TVec3(m[0] * p.x + m[4] * p.y + m[8] * p.z + m[12], m[1] * p.x + m[5] * p.y + m[9] * p.z + m[13],
                     m[2] * p.x + m[6] * p.y + m[10] * p.z + m[14]);
    }
    return p;
}

inline TVec3 ConvexTransformDesc::inverseRotate(const TVec3& d) const
{
    if (kind != ConvexTransformKind::pose)
        return d;
    return TVec3(m[0] * d.x + m[1] * d.y + m[2] * d.z, m[4] * d.x + m[5] * d.y + m[6] * d.z,
                 m[8] * d.x + m[9] * d.y + m[10] * d.z);
}

inline TVec3 ConvexTransformDesc::rotate(const TVec3& d) const
{
    if (kind != ConvexTransformKind::pose)
        return d;
    return TVec3(m[0] * d.x + m[4] * d.y + m[8] * d.z, m[1] * d.x + m[5] * d.y + m[9] * d.z,
                 m[2] * d.x + m[6] * d.y + m[10] * d.z);
}

inline TVec3 ConvexTransformDesc::translation() const
{
    if (kind == ConvexTransformKind::translation)
        return TVec3(m[0], m[1], m[2]);
    if (kind == ConvexTransformKind::pose)
        return TVec3(m[12], m[13], m[14]);
    return TVec3();
}
