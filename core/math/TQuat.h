// core/math/TQuat.h
// Rotation quaternion {x, y, z, w}: vector part first, scalar last; identity (0, 0, 0, 1).
// Meant to be of unit length; operations assume it unless they say otherwise. Products are
// Hamilton products, so a × b rotates by b first, then by a. The product and the two rotations
// run in per-step physics and per-frame drawing code: they are inline and allocation-free.
// Every out parameter may alias an input.
#pragma once
#include "core/math/TVec3.h"

struct TQuat
{
    float x = 0.0f, y = 0.0f, z = 0.0f, w = 1.0f;

    constexpr TQuat() = default;
    constexpr TQuat(float x, float y, float z, float w) : x(x), y(y), z(z), w(w) {}

    // out = this × rhs.
    void multiply(TQuat& out, const TQuat& rhs) const;
    // out = q v q*.
    void rotate(TVec3& out, const TVec3& v) const;
    // v rotated by the conjugate, the inverse rotation of a unit quaternion.
    void inverseRotate(TVec3& out, const TVec3& v) const;
    // The image of the X (0), Y (1) or Z (2) axis, the rotation matrix's column; any other
    // index gives (1, 0, 0).
    void axis(TVec3& out, int index) const;

    TQuat conjugate() const { return TQuat(-x, -y, -z, w); }
    // q / sqrt(|q|² + 1.1920929e-7): a zero quaternion stays zero.
    TQuat normalizedSafe() const;

    // Angles (ax, ay, az) in radians, the inverse of quatFromEuler. Near the poles of the Z angle
    // (x·y + z·w beyond ±0.4999) the X angle is 0 and the Y angle takes the whole turn.
    void toEuler(TVec3& out) const;
    // Angle 2·acos(w) in radians, and the unit axis; (1, 0, 0) when there is no rotation.
    void toAxisAngle(TVec3& outAxis, float& outAngle) const;
    // The rotation that takes this orientation to target: target × conjugate(this), negated when
    // dot(this, target) < 0 so that it describes the shorter arc (angle at most π).
    void rotationTo(TQuat& out, const TQuat& target) const;

    // "{x, y, z, w}", each number with 5 decimals and trailing zeros cut.
    TString toString() const;
};

inline TQuat operator+(const TQuat& a, const TQuat& b) { return TQuat(a.x + b.x, a.y + b.y, a.z + b.z, a.w + b.w); }
inline TQuat operator-(const TQuat& q) { return TQuat(-q.x, -q.y, -q.z, -q.w); }
inline TQuat operator*(const TQuat& q, float s) { return TQuat(q.x * s, q.y * s, q.z * s, q.w * s); }
inline TQuat operator*(float s, const TQuat& q) { return TQuat(q.x * s, q.y * s, q.z * s, q.w * s); }
inline float dot(const TQuat& a, const TQuat& b) { return a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w; }
// No component is NaN or infinite; says nothing of the length.
inline bool isFinite(const TQuat& q)
{
    return std::isfinite(q.x) && std::isfinite(q.y) && std::isfinite(q.z) && std::isfinite(q.w);
}

// Value forms of TQuat::rotate and TQuat::inverseRotate, for expressions.
inline TVec3 rotated(const TQuat& q, const TVec3& v)
{
    TVec3 out;
    q.rotate(out, v);
    return out;
}
inline TVec3 inverseRotated(const TQuat& q, const TVec3& v)
{
    TVec3 out;
    q.inverseRotate(out, v);
    return out;
}

// (axis × sin(a/2), cos(a/2)); the axis is taken as unit length.
void quatFromAxisAngle(TQuat& out, const TVec3& axis, float radians);
// quatFromAxisAngle as a value, for expressions.
TQuat quatAxisAngle(const TVec3& axis, float radians);
// q = qY(ay) × qZ(az) × qX(ax): a vector turns about X first, then Z, then Y. Radians.
void quatFromEuler(TQuat& out, const TVec3& angles);

// Spherical interpolation from a (t = 0) to b (t = 1); linear and not renormalised when the two
// are within 1 − |dot| < 0.01. With shortestPath and dot(a, b) < 0 the weight of a is negated,
// which gives the negation of the textbook result: the same rotation.
void quatSlerp(TQuat& out, const TQuat& a, const TQuat& b, float t, bool shortestPath);
// Spherical quadrangle interpolation between q1 and q2 with inner control points s1 and s2.
void quatSquad(TQuat& out, const TQuat& q1, const TQuat& s1, const TQuat& s2, const TQuat& q2, float t);
// The inner control point at q for quatSquad, from its neighbours.
TQuat quatSquadControlPoint(const TQuat& q, const TQuat& previous, const TQuat& next);
// Exponential of the pure quaternion v.
TQuat quatExp(const TVec3& v);
// Logarithm of a unit quaternion; scalar part 0.
TQuat quatLog(const TQuat& q);
// quatLog of conjugate(q) × p renormalised.
TQuat quatLogOfDifference(const TQuat& q, const TQuat& p);
// A random rotation from three draws of the calling thread's generator.
void randomQuat(TQuat& out);

inline void TQuat::multiply(TQuat& out, const TQuat& rhs) const
{
    const float rx = w * rhs.x + x * rhs.w + y * rhs.z - z * rhs.y;
    const float ry = w * rhs.y + y * rhs.w + z * rhs.x - x * rhs.z;
    const float rz = w * rhs.z + z * rhs.w + x * rhs.y - y * rhs.x;
    const float rw = w * rhs.w - (x * rhs.x + y * rhs.y + z * rhs.z);
    out = TQuat(rx, ry, rz, rw);
}

// With u the vector part: 2w (u × v) + (2w² − 1) v + 2 (u · v) u.
inline void TQuat::rotate(TVec3& out, const TVec3& v) const
{
    const TVec3 u(x, y, z);
    const TVec3 c = cross(u, v);
    const float a = 2.0f * w;
    const float b = 2.0f * w * w - 1.0f;
    const float d = 2.0f * dot(u, v);
    out = TVec3(a * c.x + b * v.x + d * u.x, a * c.y + b * v.y + d * u.y, a * c.z + b * v.z + d * u.z);
}

// (2w² − 1) v − 2w (u × v) + 2 (u · v) u.
inline void TQuat::inverseRotate(TVec3& out, const TVec3& v) const
{
    const TVec3 u(x, y, z);
    const TVec3 c = cross(u, v);
    const float a = 2.0f * w;
    const float b = 2.0f * w * w - 1.0f;
    const float d = 2.0f * dot(u, v);
    out = TVec3(b * v.x - a * c.x + d * u.x, b * v.y - a * c.y + d * u.y, b * v.z - a * c.z + d * u.z);
}

inline void TQuat::axis(TVec3& out, int index) const
{
    switch (index) {
    case 0: out = TVec3(1.0f - 2.0f * y * y - 2.0f * z * z, 2.0f * x * y + 2.0f * w * z, 2.0f * x * z - 2.0f * w * y); break;
    case 1: out = TVec3(2.0f * x * y - 2.0f * w * z, 1.0f - 2.0f * x * x - 2.0f * z * z, 2.0f * w * x + 2.0f * y * z); break;
    case 2: out = TVec3(2.0f * x * z + 2.0f * w * y, 2.0f * y * z - 2.0f * w * x, 1.0f - 2.0f * x * x - 2.0f * y * y); break;
    default: out = g_axisX; break;
    }
}

inline TQuat TQuat::normalizedSafe() const
{
    return *this * (1.0f / std::sqrt(x * x + y * y + z * z + w * w + 1.1920929e-7f));
}

// a × b as a value, for expressions.
inline TQuat quatProduct(const TQuat& a, const TQuat& b)
{
    TQuat q;
    a.multiply(q, b);
    return q;
}
