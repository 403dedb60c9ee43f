// core/math/TMat3.h
// 3×3 float matrix, column-major: element (row r, column c) at m[3c + r]; column vectors are
// multiplied on the right. Rotations and inertia tensors. Defaults to identity.
#pragma once
#include "core/math/TQuat.h"

struct TTransform2D;

struct TMat3
{
    float m[9] = {1.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f, 1.0f};

    float& operator()(int row, int column) { return m[3 * column + row]; }
    float operator()(int row, int column) const { return m[3 * column + row]; }

    // out = this × rhs; out may be this or rhs.
    void multiply(TMat3& out, const TMat3& rhs) const;
    // this += rhs, element by element.
    void add(const TMat3& rhs);
    void transposed(TMat3& out) const;
    float determinant() const;
    // In place: the adjugate divided by the determinant; false, and unchanged, when it is 0.
    bool invert();

    // The three columns as "(x, y, z)", joined by "\n".
    TString toString() const;
};

inline TVec3 operator*(const TMat3& a, const TVec3& v)
{
    return TVec3(a.m[0] * v.x + a.m[3] * v.y + a.m[6] * v.z,
                 a.m[1] * v.x + a.m[4] * v.y + a.m[7] * v.z,
                 a.m[2] * v.x + a.m[5] * v.y + a.m[8] * v.z);
}

// The rotation matrix of q, exact also for a q that is not of unit length (it is divided by |q|²).
void mat3FromQuat(TMat3& out, const TQuat& q);
// Homogeneous 2D: rotate by the angle, then translate.
void mat3FromTransform2D(TMat3& out, const TTransform2D& transform);
// The rotation of an orthonormal matrix. Where the trace is not positive the result is the
// negation of the usual one: the same rotation.
void quatFromMat3(TQuat& out, const TMat3& m);

// Jacobi eigen-decomposition of the symmetric m, in place: on return the diagonal of m holds the
// eigenvalues and the ROWS of eigenvectors the matching unit eigenvectors. Each sweep rotates away
// the largest off-diagonal element, until it is below (|m00| + |m11| + |m22|) × tolerance or
// maxIterations sweeps have run. The mass properties pass tolerance 1e-4 and 16 iterations.
void diagonalizeSymmetric3(TMat3& m, TMat3& eigenvectors, float tolerance, int maxIterations);
