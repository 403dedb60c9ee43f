// core/math/TMat4.h
// 4×4 float matrix with the OpenGL conventions: column-major, element (row r, column c) at
// m[4c + r], column vectors multiplied on the right, translation in m[12..14]. Model, view and
// projection matrices handed to shaders. Defaults to identity. Every out parameter may alias an input.
#pragma once
#include "core/math/TMat3.h"
#include "core/math/TVec4.h"

struct TTransform;
struct TTransform2D;

struct TMat4
{
    float m[16] = {1.0f, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f};

    float& operator()(int row, int column) { return m[4 * column + row]; }
    float operator()(int row, int column) const { return m[4 * column + row]; }

    // out = this × rhs, so rhs acts first on a vector.
    void multiply(TMat4& out, const TMat4& rhs) const;
    // mat4Inverse of the matrix into itself.
    bool invert();
    // The upper-left 3×3.
    void toMat3(TMat3& out) const;
    // The first three columns' upper parts are unit (|length² − 1| <= 1.0000001e-6) and pairwise
    // perpendicular (|dot| <= 0.001), and the bottom row is (0, 0, 0, 1) within 0.001.
    bool isRigidTransform() const;
    // (column 0 × column 1) · column 2 > 0 over the upper 3×3.
    bool isRightHanded() const;

    // The four columns as "(x, y, z, w)", joined by "\n".
    TString toString() const;
};

inline TVec4 operator*(const TMat4& a, const TVec4& v)
{
    return TVec4(a.m[0] * v.x + a.m[4] * v.y + a.m[8] * v.z + a.m[12] * v.w,
                 a.m[1] * v.x + a.m[5] * v.y + a.m[9] * v.z + a.m[13] * v.w,
                 a.m[2] * v.x + a.m[6] * v.y + a.m[10] * v.z + a.m[14] * v.w,
                 a.m[3] * v.x + a.m[7] * v.y + a.m[11] * v.z + a.m[15] * v.w);
}

// The inverse by cofactors; src and dst may be the same matrix. False when the determinant is 0
// or not a number: dst then holds the adjugate, not divided.
bool mat4Inverse(const TMat4& src, TMat4& dst);

// Writes only the upper-left 3×3, the rotation of the unit q; the other seven elements keep their values.
void mat4SetRotation(TMat4& out, const TQuat& q);
void mat4FromTransform(TMat4& out, const TTransform& transform);
// Position (x, y, 0) and the rotation by the angle about Z.
void mat4FromTransform2D(TMat4& out, const TTransform2D& transform);
void mat4FromColumns(TMat4& out, const TVec4& c0, const TVec4& c1, const TVec4& c2, const TVec4& c3);

// Projections. Each writes the whole matrix, unless a width, height or angle that is 0 or not a
// number makes it return first, leaving out unchanged.

// Perspective with a horizontal field of view: a wider window shows more to the sides. Depth as
// OpenGL: -near maps to -1, -far to +1. m[15] = 0.
void mat4Perspective(TMat4& out, float aspect, float fovDegrees, float near, float far);
// Orthographic of half width halfWidth; depth as OpenGL.
void mat4OrthographicHalfWidth(TMat4& out, float aspect, float halfWidth, float near, float far);
// Orthographic of full width width; m[10] = -far/(far - near), m[14] = -near·far/(far - near).
void mat4OrthographicWidth(TMat4& out, float aspect, float width, float near, float far);
