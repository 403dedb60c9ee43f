/*
 * Does the 3×3 arithmetic for rotations, 2D placements and symmetric tensors. Methods whose output
 * may overlay their input work from a copy or build the result aside. The quaternion conversions
 * are inverses of each other up to the sign of the quaternion, provided the matrix is a pure
 * rotation. The diagonalization stands apart: it rewrites its input step by step and gathers the
 * same rotations in a second matrix.
 */
#include "core/math/TMat3.h"

#include "core/text/TString.h"
#include "core/math/TTransform2D.h"

#include <cmath>

void TMat3::multiply(TMat3& out, const TMat3& rhs) const
{
    TMat3 product;
    for (int column = 0; column < 3; ++column) {
        for (int row = 0; row < 3; ++row) {
            product.m[3 * column + row] = m[row] * rhs.m[3 * column] + m[3 + row] * rhs.m[3 * column + 1] +
                                          m[6 + row] * rhs.m[3 * column + 2];
        }
    }
    out = product;
}

void TMat3::add(const TMat3& rhs)
{
    for (int i = 0; i < 9; ++i)
        m[i] += rhs.m[i];
}

void TMat3::transposed(TMat3& out) const
{
    // The copy lets out be this matrix; without it, elements would be overwritten before their
    // mirror images were read.
    const TMat3 source = *this;
    for (int column = 0; column < 3; ++column) {
        for (int row = 0; row < 3; ++row)
            out.m[3 * column + row] = source.m[3 * row + column];
    }
}

TString TMat3::toString() const
{
    return TVec3(m[0], m[1], m[2]).toString() + "\n" + TVec3(m[3], m[4], m[5]).toString() + "\n" +
           TVec3(m[6], m[7], m[8]).toString();
}

float TMat3::determinant() const
{
    // Expansion along the first row, which in column-major storage is m[0], m[3] and m[6].
    return m[0] * (m[4] * m[8] - m[5] * m[7]) - m[3] * (m[1] * m[8] - m[2] * m[7]) + m[6] * (m[1] * m[5] - m[2] * m[4]);
}

bool TMat3::invert()
{
    const float det = determinant();
    // Only an exact 0 is refused. A uniform scale of 0.001 has a determinant of about 1e-9 and is
    // still inverted.
    if (det == 0.0f)
        return false;
    const float k = 1.0f / det;
    const TMat3 a = *this;
    // The adjugate: element (r, c) is the cofactor of (c, r).
    m[0] = (a.m[4] * a.m[8] - a.m[7] * a.m[5]) * k;
    m[1] = (a.m[7] * a.m[2] - a.m[1] * a.m[8]) * k;
    m[2] = (a.m[1] * a.m[5] - a.m[4] * a.m[2]) * k;
    m[3] = (a.m[6] * a.m[5] - a.m[3] * a.m[8]) * k;
    m[4] = (a.m[0] * a.m[8] - a.m[6] * a.m[2]) * k;
    m[5] = (a.m[3] * a.m[2] - a.m[0] * a.m[5]) * k;
    m[6] = (a.m[3] * a.m[7] - a.m[6] * a.m[4]) * k;
    m[7] = (a.m[6] * a.m[1] - a.m[0] * a.m[7]) * k;
    m[8] = (a.m[0] * a.m[4] - a.m[3] * a.m[1]) * k;
    return true;
}

void mat3FromQuat(TMat3& out, const TQuat& q)
{
    // Dividing by |q|² makes the length drop out, but q must not be zero. For q = (0, 0, 2, 2), s
    // = 0.25, so m[0] = 0 and m[1] = 1: a quarter turn taking x to y.
    const float s = 2.0f / (q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w);
    out.m[0] = 1.0f - s * (q.y * q.y + q.z * q.z);
    out.m[1] = s * (q.x * q.y + q.w * q.z);
    out.m[2] = s * (q.x * q.z - q.w * q.y);
    out.m[3] = s * (q.x * q.y - q.w * q.z);
    out.m[4] = 1.0f - s * (q.x * q.x + q.z * q.z);
    out.m[5] = s * (q.y * q.z + q.w * q.x);
    out.m[6] = s * (q.x * q.z + q.w * q.y);
    out.m[7] = s * (q.y * q.z - q.w * q.x);
    out.m[8] = 1.0f - s * (q.x * q.x + q.y * q.y);
}

void mat3FromTransform2D(TMat3& out, const TTransform2D& transform)
{
    const float c = std::cos(transform.angle);
    const float s = std::sin(transform.angle);
    out.m[0] = c;
    out.m[1] = s;
    out.m[2] = 0.0f;
    out.m[3] = -s;
    out.m[4] = c;
    out.m[5] = 0.0f;
    // The translation sits in the third column, so it moves points (x, y, 1) and leaves directions
    // (x, y, 0) only rotated.
    out.m[6] = transform.position.x;
    out.m[7] = transform.position.y;
    out.m[8] = 1.0f;
}

void quatFromMat3(TQuat& out, const TMat3& m)
{
    const float trace = m.m[0] + m.m[4] + m.m[8];
    if (trace > 0.0f) {
        // For a rotation the trace is 4w² − 1, so t is 2w and u is 1 / (4w). The identity has
        // trace 3, t = 2 and w = 1.
        const float t = std::sqrt(trace + 1.0f);
        const float u = 0.5f / t;
        out = TQuat((m(2, 1) - m(1, 2)) * u, (m(0, 2) - m(2, 0)) * u, (m(1, 0) - m(0, 1)) * u, t * 0.5f);
        return;
    }
    // Work from the largest diagonal element, where the square root is best conditioned.
    int i;
    if (m.m[0] >= m.m[4])
        i = m.m[0] < m.m[8] ? 2 : 0;
    else
        i = m.m[4] < m.m[8] ? 2 : 1;
    const int j = (i + 1) % 3;
    const int k = (i + 2) % 3;
    // t is twice the size of component i. A trace of at most 0 means w² <= 1/4, so the largest of
    // the other squares is at least 1/4 and t at least 1: the division below stays well scaled. A
    // half turn about x gives t = 2 and the result (−1, 0, 0, 0).
    const float t = std::sqrt(m(i, i) - m(j, j) - m(k, k) + 1.0f);
    const float u = 0.5f / t;
    float v[3];
    v[i] = -t * 0.5f;
    v[j] = -(m(i, j) + m(j, i)) * u;
    v[k] = -(m(i, k) + m(k, i)) * u;
    out = TQuat(v[0], v[1], v[2], (m(j, k) - m(k, j)) * u);
}

void diagonalizeSymmetric3(TMat3& m, TMat3& eigenvectors, float tolerance, int maxIterations)
{
    // Starts from identity, so what the caller passed in is discarded and row i always belongs to
    // m(i, i). The eigenvalues are not sorted.
    eigenvectors = TMat3();
    for (int iteration = 0; iteration < maxIterations; ++iteration) {
        const float threshold = (std::fabs(m(0, 0)) + std::fabs(m(1, 1)) + std::fabs(m(2, 2))) * tolerance;

        // Pivot on the largest off-diagonal element; r is the remaining index.
        int p, q, r;
        if (std::fabs(m(1, 2)) > std::fabs(m(0, 2)) && std::fabs(m(1, 2)) > std::fabs(m(0, 1))) {
            p = 1, q = 2, r = 0;
        } else if (std::fabs(m(0, 2)) > std::fabs(m(0, 1))) {
            p = 0, q = 2, r = 1;
        } else {
            p = 0, q = 1, r = 2;
        }
        const float h = m(p, q);

        bool last = false;
        // An element at or under the threshold but above 1e-5 of it earns one final rotation; a
        // smaller one ends the work at once. This also returns when h is 0, before theta would
        // divide by it.
        if (std::fabs(h) <= threshold) {
            if (std::fabs(h) > threshold * 1e-5f)
                last = true;
            else
                return;
        }

        // The rotation that zeroes (p, q): t = tan, c = cos, s = sin of its angle. For a large theta
        // the series t = 1 / (2θ + 1/(2θ)) stands in for 1 / (θ + sqrt(θ² + 1)), whose θ² could overflow.
        const float theta = (m(q, q) - m(p, p)) / (2.0f * h);
        const float theta2 = theta * theta;
        float t, c;
        // The test on θ⁴ switches at |θ| of about 31.6. There t is about 0.016, and the term
        // dropped from c, 3t⁴/8, is too small for a float near 1 to show.
        if (theta2 * theta2 >= 1000000.0f) {
            t = 1.0f / ((0.5f / theta2 + 2.0f) * theta);
            c = 1.0f - t * t * 0.5f;
        } else {
            // Of the two possible tangents this takes the smaller, at most 1 in size, and its
            // denominator adds numbers of equal sign, so nothing cancels. Equal diagonals 2, 2
            // with h = 1 give θ = 0 and t = 1, and the diagonal becomes 1, 3.
            t = theta >= 0.0f ? 1.0f / (theta + std::sqrt(theta2 + 1.0f)) : 1.0f / (theta - std::sqrt(theta2 + 1.0f));
            c = 1.0f / std::sqrt(t * t + 1.0f);
        }
        const float s = c * t;

        m(p, q) = 0.0f;
        m(q, p) = 0.0f;
        m(p, p) -= h * t;
        m(q, q) += h * t;
        // Both old values are saved first, since each new one needs both. The paired writes below
        // keep m symmetric, which the pivot search relies on as it reads only the upper half.
        const float a = m(r, p);
        const float b = m(r, q);
        m(r, p) = m(p, r) = a * c - b * s;
        m(r, q) = m(q, r) = a * s + b * c;

        // The rotation is applied to rows p and q, not columns, so each row keeps matching its
        // diagonal element.
        for (int k = 0; k < 3; ++k) {
            const float ep = eigenvectors(p, k);
            const float eq = eigenvectors(q, k);
            eigenvectors(p, k) = ep * c - eq * s;
            eigenvectors(q, k) = ep * s + eq * c;
        }

        if (last)
            return;
    }
}
