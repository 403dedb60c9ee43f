// core/math/TVec3.h
// The three-component float vector in which the system describes space: right-handed, Y up,
// -Z forward, metres. Defaults to (0, 0, 0). Every normalisation of a zero vector gives g_axisZ.
#pragma once
#include <cmath>

class TString;

struct TVec3
{
    float x = 0.0f, y = 0.0f, z = 0.0f;

    constexpr TVec3() = default;
    constexpr TVec3(float x, float y, float z) : x(x), y(y), z(z) {}

    // "(x, y, z)", each number with 5 decimals and trailing zeros cut.
    TString toString() const;
};

inline constexpr TVec3 g_axisX(1.0f, 0.0f, 0.0f); // right
inline constexpr TVec3 g_axisY(0.0f, 1.0f, 0.0f); // up
inline constexpr TVec3 g_axisZ(0.0f, 0.0f, 1.0f); // backward; -Z is forward

inline TVec3 operator+(const TVec3& a, const TVec3& b) { return TVec3(a.x + b.x, a.y + b.y, a.z + b.z); }
inline TVec3 operator-(const TVec3& a, const TVec3& b) { return TVec3(a.x - b.x, a.y - b.y, a.z - b.z); }
inline TVec3 operator-(const TVec3& v) { return TVec3(-v.x, -v.y, -v.z); }
inline TVec3 operator*(const TVec3& v, float s) { return TVec3(v.x * s, v.y * s, v.z * s); }
inline TVec3 operator*(float s, const TVec3& v) { return TVec3(v.x * s, v.y * s, v.z * s); }
inline TVec3& operator+=(TVec3& a, const TVec3& b) { a.x += b.x; a.y += b.y; a.z += b.z; return a; }
inline TVec3& operator-=(TVec3& a, const TVec3& b) { a.x -= b.x; a.y -= b.y; a.z -= b.z; return a; }
inline TVec3& operator*=(TVec3& v, float s) { v.x *= s; v.y *= s; v.z *= s; return v; }

inline float dot(const TVec3& a, const TVec3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
inline TVec3 cross(const TVec3& a, const TVec3& b)
{
    return TVec3(a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x);
}
inline float lengthSquared(const TVec3& v) { return dot(v, v); }
inline float length(const TVec3& v) { return std::sqrt(dot(v, v)); }
inline float distance(const TVec3& a, const TVec3& b) { return length(b - a); }
inline TVec3 lerp(const TVec3& a, const TVec3& b, float t) { return a + (b - a) * t; }
// No component is NaN or infinite.
inline bool isFinite(const TVec3& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

// v / |v|, or g_axisZ when the length is not greater than 0 (zero, or NaN).
inline TVec3 normalize(const TVec3& v)
{
    const float len = length(v);
    if (!(len > 0.0f))
        return g_axisZ;
    return v * (1.0f / len);
}

// v / sqrt(|v|² + 1.1920929e-7): never divides by zero, and a zero vector stays zero.
inline TVec3 normalizeSafe(const TVec3& v)
{
    return v * (1.0f / std::sqrt(dot(v, v) + 1.1920929e-7f));
}

// The angle in radians from a to b about axis, both first projected onto the plane normal to axis
// (a projection of length 0 counts as g_axisZ); positive when axis · (a' × b') >= 0.
float signedAngleAroundAxis(const TVec3& a, const TVec3& b, const TVec3& axis);

// Three draws from -1..1 (x, y, z), normalised, times length. Not uniform over the sphere: the
// directions favour the cube's diagonals. Draws from the calling thread's generator.
void randomVector(TVec3& out, float length);
