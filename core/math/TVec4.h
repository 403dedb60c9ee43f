// core/math/TVec4.h
// Plain four-component float vector: homogeneous points, matrix columns, shader parameters.
// A default TVec4 is not initialised.
#pragma once
#include "core/math/TVec3.h"

struct TVec4
{
    float x, y, z, w;

    TVec4() = default;
    constexpr TVec4(float x, float y, float z, float w) : x(x), y(y), z(z), w(w) {}
    constexpr TVec4(const TVec3& v, float w) : x(v.x), y(v.y), z(v.z), w(w) {}

    // "(x, y, z, w)", each number with 5 decimals and trailing zeros cut.
    TString toString() const;
};

inline TVec4 operator+(const TVec4& a, const TVec4& b) { return TVec4(a.x + b.x, a.y + b.y, a.z + b.z, a.w + b.w); }
inline TVec4 operator-(const TVec4& a, const TVec4& b) { return TVec4(a.x - b.x, a.y - b.y, a.z - b.z, a.w - b.w); }
inline TVec4 operator*(const TVec4& v, float s) { return TVec4(v.x * s, v.y * s, v.z * s, v.w * s); }
inline TVec4 operator*(float s, const TVec4& v) { return TVec4(v.x * s, v.y * s, v.z * s, v.w * s); }
inline float dot(const TVec4& a, const TVec4& b) { return a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w; }
// No component is NaN or infinite.
inline bool isFinite(const TVec4& v)
{
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z) && std::isfinite(v.w);
}
