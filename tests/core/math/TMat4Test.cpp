/*
 * Checks the 4×4 matrix: inversion, products, the rigid and handedness tests, the builders for
 * rotations and projections, and the text forms. Elements are stored column by column, so m[12] to
 * m[14] hold the translation and m[3], m[7], m[11] and m[15] form the bottom row. Many tests first
 * fill a matrix with 7 or 9 to tell written elements from untouched ones. Functions differ in what
 * they leave behind on bad input: a failed inverse still writes its output, while a projection
 * with an unusable angle or width writes nothing.
 */
#include "core/math/TMat2.h"
#include "core/math/TMat4.h"
#include "core/text/TString.h"
#include "core/math/TTransform.h"
#include "core/math/TTransform2D.h"

#include "support/MathSupport.h"

#include <gtest/gtest.h>

#include <limits>

namespace {

TMat4 matrixOf(const TTransform& t)
{
    TMat4 m;
    mat4FromTransform(m, t);
    return m;
}

// The adjugate computed independently, in double, from the 3×3 minors.
TMat4 referenceAdjugate(const TMat4& a)
{
    TMat4 adjugate;
    for (int row = 0; row < 4; ++row) {
        for (int column = 0; column < 4; ++column) {
            double minor[3][3];
            // mr and mc count the rows and columns kept. With row 1 dropped, source rows 0, 2 and
            // 3 land in minor rows 0, 1 and 2.
            for (int r = 0, mr = 0; r < 4; ++r) {
                if (r == row)
                    continue;
                for (int c = 0, mc = 0; c < 4; ++c) {
                    if (c == column)
                        continue;
                    minor[mr][mc++] = a(r, c);
                }
                ++mr;
            }
            const double det = minor[0][0] * (minor[1][1] * minor[2][2] - minor[1][2] * minor[2][1]) -
                               minor[0][1] * (minor[1][0] * minor[2][2] - minor[1][2] * minor[2][0]) +
                               minor[0][2] * (minor[1][0] * minor[2][1] - minor[1][1] * minor[2][0]);
            // The indices are swapped because the adjugate is the transpose of the cofactor
            // matrix; the sign alternates like a chessboard.
            adjugate(column, row) = float((row + column) % 2 == 0 ? det : -det);
        }
    }
    return adjugate;
}

TMat4 filled(float value)
{
    TMat4 m;
    for (float& element : m.m)
        element = value;
    return m;
}

} // namespace

TEST(TMat4, inverseOfRigidAndScaledMatrices)
{
    MathRandom random(41);
    for (int i = 0; i < 300; ++i) {
        TMat4 m = matrixOf(random.transform(50.0f));
        // Elements 0 to 11 are the first three columns, including the bottom row entries 3, 7 and
        // 11, so these matrices are no longer affine either.
        if (i % 2 == 1) {
            // Scaled and sheared too: the cofactor inverse is general.
            for (int k = 0; k < 12; ++k)
                m.m[k] += random.uniform(-0.5f, 0.5f);
        }
        TMat4 inverse, product;
        ASSERT_TRUE(mat4Inverse(m, inverse));
        inverse.multiply(product, m);
        expectNear(product, TMat4(), 5e-4f);

        // In place gives the same result.
        TMat4 same = m;
        // The tolerance below is 0: inverting in place must compute exactly the same numbers, so
        // no input element may be overwritten while it is still needed.
        ASSERT_TRUE(same.invert());
        expectNear(same, inverse, 0.0f);
    }
}

TEST(TMat4, singularInverseLeavesTheAdjugate)
{
    TMat4 m;
    for (int k = 0; k < 16; ++k)
        m.m[k] = float((k * 7) % 5) - 1.5f + float(k) * 0.25f;
    // A zero column makes the determinant 0 whatever the other elements are.
    for (int row = 0; row < 4; ++row)
        m(row, 1) = 0.0f;
    // Taken before m.invert() below, which replaces m by its adjugate.
    const TMat4 expected = referenceAdjugate(m);
    // Only the cofactors that drop the zero column survive: the adjugate's row 1.
    float survivors = 0.0f;
    for (int column = 0; column < 4; ++column)
        survivors += std::fabs(expected(1, column));
    ASSERT_GT(survivors, 1.0f);
    TMat4 dst = filled(9.0f);
    // The return value is the sole sign of failure here: dst has been overwritten with the
    // adjugate, not divided by a determinant, and must not be used as an inverse.
    EXPECT_FALSE(mat4Inverse(m, dst));
    expectNear(dst, expected, 1e-4f);
    EXPECT_FALSE(m.invert());
    expectNear(m, expected, 1e-4f);

    TMat4 broken;
    // The NaN spreads into the determinant. It compares unequal to 0, so a plain test for zero
    // would let it through.
    broken.m[6] = std::numeric_limits<float>::quiet_NaN();
    EXPECT_FALSE(broken.invert());
}

TEST(TMat4, multiplyAppliesTheRightOperandFirst)
{
    TMat4 translate, scale, both;
    translate.m[12] = 5.0f;
    scale.m[0] = 2.0f;
    translate.multiply(both, scale);
    const TVec4 p = both * TVec4(1, 0, 0, 1);
    EXPECT_EQ(p.x, 7.0f); // scaled to 2, then moved by 5

    // Both operands and the output are one matrix. The two moves by 5 add up to 10 if the operands
    // are read before the output is written.
    translate.multiply(translate, translate); // aliased output
    EXPECT_EQ(translate.m[12], 10.0f);
}

TEST(TMat4, rigidAndHandednessTests)
{
    struct Case
    {
        const char* name;
        TMat4 m;
        bool rigid, rightHanded;
    };
    // The quaternion has unit length, 4 · 0.5² = 1, so it adds no scale.
    TMat4 scaled, mirrored, bottomRow, sheared, turned = matrixOf(TTransform(TVec3(1, 2, 3), TQuat(0.5f, 0.5f, 0.5f, 0.5f)));
    scaled.m[5] = 1.001f;
    // Mirroring keeps the columns perpendicular and of unit length, so the matrix still counts as
    // rigid. Code that must exclude mirrored matrices has to ask isRightHanded as well.
    mirrored.m[10] = -1.0f;
    bottomRow.m[7] = 0.01f;
    sheared.m[4] = 0.002f;
    // Restores column 1 to unit length, so that its dot product of 0.002 with column 0 is the one
    // thing that rules out a rigid matrix.
    sheared.m[5] = std::sqrt(1.0f - 0.002f * 0.002f);
    const Case cases[] = {
        {"identity", TMat4(), true, true},
        {"rotation and translation", turned, true, true},
        {"scaled axis", scaled, false, true},
        {"mirrored", mirrored, true, false},
        {"projective bottom row", bottomRow, false, true},
        {"columns not perpendicular", sheared, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.m.isRigidTransform(), c.rigid);
        EXPECT_EQ(c.m.isRightHanded(), c.rightHanded);
    }
}

TEST(TMat4, builders)
{
    TMat4 m = filled(7.0f);
    // Writes the upper 3×3 block alone; the translation and the bottom row keep their 7s. A caller
    // starting from an uninitialized matrix has to set those itself.
    mat4SetRotation(m, TQuat());
    for (int k : {3, 7, 11, 12, 13, 14, 15})
        EXPECT_EQ(m.m[k], 7.0f) << "element " << k;
    EXPECT_EQ(m.m[0], 1.0f);
    EXPECT_EQ(m.m[1], 0.0f);

    mat4FromColumns(m, TVec4(1, 2, 3, 4), TVec4(5, 6, 7, 8), TVec4(9, 10, 11, 12), TVec4(13, 14, 15, 16));
    for (int k = 0; k < 16; ++k)
        EXPECT_EQ(m.m[k], float(k + 1));
    TMat3 upper;
    m.toMat3(upper);
    EXPECT_EQ(upper(2, 1), m(2, 1));
    // The last element of the 3×3 matrix is (2, 2), which is m[10] in the 4×4 one, and so 11.
    EXPECT_EQ(upper.m[8], 11.0f);

    mat4FromTransform2D(m, TTransform2D{TVec2(1, 2), 3.14159265f / 2});
    // (1, 0) turns to (0, 1) and then moves by (1, 2) to (1, 3); z stays 0.
    const TVec4 p = m * TVec4(1, 0, 0, 1);
    expectNear(TVec3(p.x, p.y, p.z), TVec3(1, 3, 0), 1e-6f);
}

TEST(TMat4, perspective)
{
    TMat4 m = filled(9.0f);
    // The angle is horizontal: 1 / tan(45°) = 1 scales x, and the aspect ratio 2 makes the y scale
    // 2.
    mat4Perspective(m, 2.0f, 90.0f, 0.2f, 500.0f);
    EXPECT_NEAR(m.m[0], 1.0f, 1e-6f);
    EXPECT_NEAR(m.m[5], 2.0f, 1e-6f);
    // The -1 sets w to -z, so the later division by w shrinks points by their distance in front of
    // the viewer.
    EXPECT_EQ(m.m[11], -1.0f);
    EXPECT_EQ(m.m[15], 0.0f);
    EXPECT_EQ(m.m[8], 0.0f);
    // OpenGL depth: -near maps to -1, -far to +1.
    for (const auto& [z, expected] : {std::pair{-0.2f, -1.0f}, std::pair{-500.0f, 1.0f}}) {
        const TVec4 c = m * TVec4(0, 0, z, 1);
        EXPECT_NEAR(c.z / c.w, expected, 1e-4f);
    }
    // Horizontal field of view: the edge of a 90 degree view is at x = -z.
    const TVec4 edge = m * TVec4(3, 0, -3, 1);
    EXPECT_NEAR(edge.x / edge.w, 1.0f, 1e-6f);

    // tan(0) is 0, so an angle of 0 would lead to a division by zero. For this and for NaN the
    // matrix must stay as it was.
    for (float fov : {0.0f, std::numeric_limits<float>::quiet_NaN()}) {
        TMat4 untouched = filled(9.0f);
        mat4Perspective(untouched, 2.0f, fov, 0.2f, 500.0f);
        expectNear(untouched, filled(9.0f), 0.0f);
    }
}

TEST(TMat4, orthographic)
{
    TMat4 m = filled(9.0f);
    // The width argument is half the view: x scales by 1 / 4 and y by the aspect ratio over it, 2
    // / 4.
    mat4OrthographicHalfWidth(m, 2.0f, 4.0f, 1.0f, 11.0f);
    EXPECT_EQ(m.m[0], 0.25f);
    EXPECT_EQ(m.m[5], 0.5f);
    EXPECT_EQ(m.m[15], 1.0f);
    EXPECT_EQ(m.m[3], 0.0f);
    EXPECT_NEAR((m * TVec4(0, 0, -1, 1)).z, -1.0f, 1e-6f);
    EXPECT_NEAR((m * TVec4(0, 0, -11, 1)).z, 1.0f, 1e-6f);

    // Here the width is the full one. 8 covers the same view as the half width 4 above, so the x
    // and y scales are equal.
    mat4OrthographicWidth(m, 2.0f, 8.0f, 1.0f, 11.0f);
    EXPECT_EQ(m.m[0], 0.25f);
    EXPECT_EQ(m.m[5], 0.5f);
    EXPECT_NEAR(m.m[10], -1.1f, 1e-6f);
    EXPECT_NEAR(m.m[14], -1.1f, 1e-6f);

    // Widths of 0 and NaN are rejected without a write, in both variants.
    TMat4 untouched = filled(9.0f);
    mat4OrthographicHalfWidth(untouched, 2.0f, 0.0f, 1.0f, 11.0f);
    mat4OrthographicWidth(untouched, 2.0f, std::numeric_limits<float>::quiet_NaN(), 1.0f, 11.0f);
    expectNear(untouched, filled(9.0f), 0.0f);
}

TEST(TMat4, textForms)
{
    TMat4 m;
    // The text follows memory order, so a printed line is a column and the translation shows up in
    // the last line.
    m.m[12] = 2.5f;
    EXPECT_STREQ(m.toString().c_str(), "(1.0, 0.0, 0.0, 0.0)\n(0.0, 1.0, 0.0, 0.0)\n(0.0, 0.0, 1.0, 0.0)\n(2.5, 0.0, 0.0, 1.0)");
    TMat3 m3;
    m3.m[1] = -0.125f;
    EXPECT_STREQ(m3.toString().c_str(), "(1.0, -0.125, 0.0)\n(0.0, 1.0, 0.0)\n(0.0, 0.0, 1.0)");
    TMat2 m2;
    m2.m[2] = 3.0f;
    EXPECT_STREQ(m2.toString().c_str(), "{1.0, 0.0 -- 3.0, 1.0}");
}
