// core/math/TVec2.h
// Plain two-component float vector: planar positions, pixels, texture coordinates.
// A default TVec2 is not initialised, so large arrays of them cost nothing to create.
#pragma once
#include <cmath>

class TString;

struct TVec2
{
    float x, y;

    TVec2() = default;
    constexpr TVec2(float x, float y) : x(x), y(y) {}

    // "(x, y)", each number with 5 decimals and trailing zeros cut.
    TString toString() const;
};

inline TVec2 operator+(const TVec2& a, const TVec2& b) { return TVec2(a.x + b.x, a.y + b.y); }
inline TVec2 operator-(const TVec2& a, const TVec2& b) { return TVec2(a.x - b.x, a.y - b.y); }
inline TVec2 operator-(const TVec2& v) { return TVec2(-v.x, -v.y); }
inline TVec2 operator*(const TVec2& v, float s) { return TVec2(v.x * s, v.y * s); }
inline TVec2 operator*(float s, const TVec2& v) { return TVec2(v.x * s, v.y * s); }
inline TVec2& operator+=(TVec2& a, const TVec2& b) { a.x += b.x; a.y += b.y; return a; }
inline TVec2& operator-=(TVec2& a, const TVec2& b) { a.x -= b.x; a.y -= b.y; return a; }
inline TVec2& operator*=(TVec2& v, float s) { v.x *= s; v.y *= s; return v; }

inline float dot(const TVec2& a, const TVec2& b) { return a.x * b.x + a.y * b.y; }
inline float lengthSquared(const TVec2& v) { return dot(v, v); }
inline float length(const TVec2& v) { return std::sqrt(dot(v, v)); }
inline TVec2 lerp(const TVec2& a, const TVec2& b, float t) { return a + (b - a) * t; }
// No component is NaN or infinite: the test every reader of outside data runs before using a point.
inline bool isFinite(const TVec2& v) { return std::isfinite(v.x) && std::isfinite(v.y); }

// A random planar direction scaled to just under length: two draws from -1..1, multiplied by
// 1 / sqrt(x² + y² + 1.1920929e-7). Draws from the calling thread's generator.
void randomDirection2D(TVec2& out, float length);
