/*
 * Builds, combines, checks and inverts 4×4 column-major matrices that act on column vectors, with
 * the translation in m[12] to m[14]. The transform builders are layered: the 2D form converts to a
 * 3D transform, whose builder calls the rotation writer and then fills the remaining elements. The
 * projection builders first work out the half extents, return with out untouched if those are
 * degenerate, and otherwise clear the matrix and set the few non-zero elements. Their view space
 * looks along −z.
 */
#include "core/math/TMat4.h"

#include "core/text/TString.h"
#include "core/math/TTransform2D.h"

#include <cmath>

void TMat4::multiply(TMat4& out, const TMat4& rhs) const
{
    // Built aside, so out may be this matrix or rhs. The product applies rhs to a vector first,
    // then this.
    TMat4 product;
    for (int column = 0; column < 4; ++column) {
        const float* r = rhs.m + 4 * column;
        for (int row = 0; row < 4; ++row)
            product.m[4 * column + row] = m[row] * r[0] + m[4 + row] * r[1] + m[8 + row] * r[2] + m[12 + row] * r[3];
    }
    out = product;
}

TString TMat4::toString() const
{
    TString text;
    for (int column = 0; column < 4; ++column) {
        if (column > 0)
            text += "\n";
        const float* c = m + 4 * column;
        text += TVec4(c[0], c[1], c[2], c[3]).toString();
    }
    return text;
}

bool TMat4::invert()
{
    // Source and destination are the same matrix here, which mat4Inverse allows because it loads
    // its input into locals first.
    return mat4Inverse(*this, *this);
}

void TMat4::toMat3(TMat3& out) const
{
    for (int column = 0; column < 3; ++column) {
        // The strides differ: the fourth element of each source column is skipped, so m[4] lands
        // in out.m[3].
        for (int row = 0; row < 3; ++row)
            out.m[3 * column + row] = m[4 * column + row];
    }
}

bool TMat4::isRigidTransform() const
{
    const TVec3 columns[3] = {TVec3(m[0], m[1], m[2]), TVec3(m[4], m[5], m[6]), TVec3(m[8], m[9], m[10])};
    for (const TVec3& column : columns) {
        // This limit is on the squared length and far tighter than the 0.001 used below: a column
        // of length 1.001 is off by about 0.002 and fails.
        if (std::fabs(lengthSquared(column) - 1.0f) > 1.0000001e-6f)
            return false;
    }
    // For unit columns a dot product of 0.001 is about 0.06 degrees away from a right angle.
    if (std::fabs(dot(columns[0], columns[1])) > 0.001f || std::fabs(dot(columns[0], columns[2])) > 0.001f ||
        std::fabs(dot(columns[1], columns[2])) > 0.001f)
        return false;
    if (std::fabs(m[15] - 1.0f) > 0.001f)
        return false;
    // The translation is not examined. A mirror such as diagonal (−1, 1, 1) also passes;
    // isRightHanded tells it apart, as its triple product is −1.
    return !(std::fabs(m[3]) > 0.001f || std::fabs(m[7]) > 0.001f || std::fabs(m[11]) > 0.001f);
}

bool TMat4::isRightHanded() const
{
    const TVec3 c0(m[0], m[1], m[2]), c1(m[4], m[5], m[6]), c2(m[8], m[9], m[10]);
    return dot(cross(c0, c1), c2) > 0.0f;
}

bool mat4Inverse(const TMat4& src, TMat4& dst)
{
    // Every element is read before dst is written, so src and dst may be the same matrix.
    const float a00 = src(0, 0), a01 = src(0, 1), a02 = src(0, 2), a03 = src(0, 3);
    const float a10 = src(1, 0), a11 = src(1, 1), a12 = src(1, 2), a13 = src(1, 3);
    const float a20 = src(2, 0), a21 = src(2, 1), a22 = src(2, 2), a23 = src(2, 3);
    const float a30 = src(3, 0), a31 = src(3, 1), a32 = src(3, 2), a33 = src(3, 3);

    // 2×2 determinants of the top two rows (s) and the bottom two rows (c); every 3×3 cofactor is
    // a sum of three of them times an element (Laplace expansion by complementary minors).
    const float s0 = a00 * a11 - a10 * a01, s1 = a00 * a12 - a10 * a02, s2 = a00 * a13 - a10 * a03;
    const float s3 = a01 * a12 - a11 * a02, s4 = a01 * a13 - a11 * a03, s5 = a02 * a13 - a12 * a03;
    const float c0 = a20 * a31 - a30 * a21, c1 = a20 * a32 - a30 * a22, c2 = a20 * a33 - a30 * a23;
    const float c3 = a21 * a32 - a31 * a22, c4 = a21 * a33 - a31 * a23, c5 = a22 * a33 - a32 * a23;

    // Columns 0 and 1 of dst pair elements of the top two source rows with the bottom minors c;
    // columns 2 and 3 pair the bottom rows with the top minors s. At this stage dst is the
    // adjugate, not yet divided.
    dst(0, 0) = a11 * c5 - a12 * c4 + a13 * c3;
    dst(0, 1) = -a01 * c5 + a02 * c4 - a03 * c3;
    dst(0, 2) = a31 * s5 - a32 * s4 + a33 * s3;
    dst(0, 3) = -a21 * s5 + a22 * s4 - a23 * s3;
    dst(1, 0) = -a10 * c5 + a12 * c2 - a13 * c1;
    dst(1, 1) = a00 * c5 - a02 * c2 + a03 * c1;
    dst(1, 2) = -a30 * s5 + a32 * s2 - a33 * s1;
    dst(1, 3) = a20 * s5 - a22 * s2 + a23 * s1;
    dst(2, 0) = a10 * c4 - a11 * c2 + a13 * c0;
    dst(2, 1) = -a00 * c4 + a01 * c2 - a03 * c0;
    dst(2, 2) = a30 * s4 - a31 * s2 + a33 * s0;
    dst(2, 3) = -a20 * s4 + a21 * s2 - a23 * s0;
    dst(3, 0) = -a10 * c3 + a11 * c1 - a12 * c0;
    dst(3, 1) = a00 * c3 - a01 * c1 + a02 * c0;
    dst(3, 2) = -a30 * s3 + a31 * s1 - a32 * s0;
    dst(3, 3) = a20 * s3 - a21 * s1 + a22 * s0;

    // Expansion along the first row of src.
    const float determinant = a00 * dst.m[0] + a01 * dst.m[1] + a02 * dst.m[2] + a03 * dst.m[3];
    // NaN needs its own test because it never equals 0. On a false return dst already holds the
    // undivided adjugate, and so does the matrix itself when called through invert.
    if (determinant == 0.0f || std::isnan(determinant))
        return false;
    const float k = 1.0f / determinant;
    for (float& element : dst.m)
        element *= k;
    return true;
}

void mat4SetRotation(TMat4& out, const TQuat& q)
{
    // Needs a unit quaternion, since nothing divides by |q|²: (0, 0, 1, 1) would give m[0] = −1,
    // where mat3FromQuat gives 0. Only the upper 3×3 part is written, so a translation already in
    // out survives.
    out.m[0] = 1.0f - 2.0f * (q.y * q.y + q.z * q.z);
    out.m[1] = 2.0f * (q.x * q.y + q.w * q.z);
    out.m[2] = 2.0f * (q.x * q.z - q.w * q.y);
    out.m[4] = 2.0f * (q.x * q.y - q.w * q.z);
    out.m[5] = 1.0f - 2.0f * (q.x * q.x + q.z * q.z);
    out.m[6] = 2.0f * (q.y * q.z + q.w * q.x);
    out.m[8] = 2.0f * (q.x * q.z + q.w * q.y);
    out.m[9] = 2.0f * (q.y * q.z - q.w * q.x);
    out.m[10] = 1.0f - 2.0f * (q.x * q.x + q.y * q.y);
}

void mat4FromTransform(TMat4& out, const TTransform& transform)
{
    mat4SetRotation(out, transform.rotation);
    // The rotation writer leaves the bottom row and the last column alone, so they are filled
    // here; out may start with any contents.
    out.m[3] = out.m[7] = out.m[11] = 0.0f;
    out.m[12] = transform.position.x;
    out.m[13] = transform.position.y;
    out.m[14] = transform.position.z;
    out.m[15] = 1.0f;
}

void mat4FromTransform2D(TMat4& out, const TTransform2D& transform)
{
    mat4FromTransform(out, transform.toTransform());
}

void mat4FromColumns(TMat4& out, const TVec4& c0, const TVec4& c1, const TVec4& c2, const TVec4& c3)
{
    const TVec4 columns[4] = {c0, c1, c2, c3};
    for (int column = 0; column < 4; ++column) {
        out.m[4 * column + 0] = columns[column].x;
        out.m[4 * column + 1] = columns[column].y;
        out.m[4 * column + 2] = columns[column].z;
        out.m[4 * column + 3] = columns[column].w;
    }
}

namespace {

// The guard of every projection: a zero or NaN extent would divide by zero.
bool isDegenerate(float halfWidth, float halfHeight)
{
    return halfWidth == 0.0f || halfHeight == 0.0f || std::isnan(halfWidth) || std::isnan(halfHeight);
}

void setZero(TMat4& out)
{
    for (float& element : out.m)
        element = 0.0f;
}

} // namespace

void mat4Perspective(TMat4& out, float aspect, float fovDegrees, float near, float far)
{
    // 0.008726646 is π/360: half the horizontal angle, in radians.
    const float halfWidth = near * std::tan(fovDegrees * 0.008726646f);
    // The angle is horizontal and aspect is width over height, so the vertical extent follows from
    // it. With 90 degrees and aspect 2, m[0] is 1 and m[5] is 2.
    const float halfHeight = halfWidth / aspect;
    if (isDegenerate(halfWidth, halfHeight))
        return;
    setZero(out);
    out.m[0] = near / halfWidth;
    out.m[5] = near / halfHeight;
    // Maps depth to −1 at the near plane and 1 at the far one, after division by w = −z. Near 1
    // and far 3 give m[10] = −2 and m[14] = −3: z = −1 yields −1 / 1, z = −3 yields 3 / 3. The two
    // distances must differ.
    out.m[10] = -(far + near) / (far - near);
    out.m[11] = -1.0f;
    out.m[14] = -2.0f * far * near / (far - near);
}

void mat4OrthographicHalfWidth(TMat4& out, float aspect, float halfWidth, float near, float far)
{
    const float halfHeight = halfWidth / aspect;
    if (isDegenerate(halfWidth, halfHeight))
        return;
    setZero(out);
    out.m[0] = 1.0f / halfWidth;
    out.m[5] = 1.0f / halfHeight;
    // The same −1 to 1 depth range without a divide, as w stays 1: near 1 and far 3 give −1 and
    // −2, so z = −1 maps to −1 and z = −3 to 1.
    out.m[10] = -2.0f / (far - near);
    out.m[14] = -(far + near) / (far - near);
    out.m[15] = 1.0f;
}

void mat4OrthographicWidth(TMat4& out, float aspect, float width, float near, float far)
{
    // Takes the full width, unlike the half-width form: width 10 puts x = 5 at the edge, 1.
    const float halfWidth = width * 0.5f;
    const float halfHeight = halfWidth / aspect;
    if (isDegenerate(halfWidth, halfHeight))
        return;
    setZero(out);
    out.m[0] = 1.0f / halfWidth;
    out.m[5] = 1.0f / halfHeight;
    out.m[10] = -far / (far - near);
    out.m[14] = -near * far / (far - near);
    out.m[15] = 1.0f;
}
