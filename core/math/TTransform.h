// core/math/TTransform.h
// A pose: position and rotation. A local point p maps to rotation(p) + position, a local
// direction d to rotation(d). Composition runs in per-step physics and per-frame drawing code,
// so multiply and inverse are inline. Every out parameter may alias an input.
#pragma once
#include "core/math/TQuat.h"

struct TTransform
{
    TVec3 position;
    TQuat rotation;

    constexpr TTransform() = default;
    constexpr TTransform(const TVec3& position, const TQuat& rotation) : position(position), rotation(rotation) {}

    // out = this ∘ local: local applied first.
    void multiply(TTransform& out, const TTransform& local) const;
    void inverse(TTransform& out) const;
    // other expressed in this transform's frame: inverse(this) ∘ other.
    void relativeTo(TTransform& out, const TTransform& other) const;
    // Keeps the position and turns the rotation to look at target along -Z: a yaw about Y, then a
    // pitch about the turned right axis, never a roll. A target at the position looks along +Z.
    void lookAt(const TVec3& target);

    // "(x, y, z)/{x, y, z, w}".
    TString toString() const;
};

// The unit normal of the triangle a, b, c, counter-clockwise seen from its front: (b - a) × (c - a)
// normalised; (0, 0, 1) when the triangle has no area. Shared by the hull meshes and the graphics layer.
void triangleNormal(TVec3& out, const TVec3& a, const TVec3& b, const TVec3& c);

// Both the position and the rotation are free of NaN and infinity.
inline bool isFinite(const TTransform& t) { return isFinite(t.position) && isFinite(t.rotation); }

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

inline void TTransform::multiply(TTransform& out, const TTransform& local) const
{
    TVec3 moved;
    rotation.rotate(moved, local.position);
    TQuat turned;
    rotation.multiply(turned, local.rotation);
    out.position = position + moved;
    out.rotation = turned;
}

inline void TTransform::inverse(TTransform& out) const
{
    TVec3 moved;
    rotation.inverseRotate(moved, -position);
    out.rotation = rotation.conjugate();
    out.position = moved;
}
