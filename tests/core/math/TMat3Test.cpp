/*
 * Checks the 3×3 and 2×2 matrices: conversion to and from quaternions, basic arithmetic, the
 * diagonalization of symmetric matrices and the matrix of a 2D transform. Expected values come
 * from small matrices solved by hand, from rebuilding the input out of the result, and from
 * Eigen's eigenvalue solver. Operations that produce a new matrix write it to an output argument,
 * whereas invert and add change the object itself. A default-constructed matrix is the identity,
 * and several tests use it as the expected value.
 */
#include "core/math/TMat2.h"
#include "core/math/TMat3.h"
#include "core/math/TTransform2D.h"

#include "support/MathSupport.h"

#include <Eigen/Eigenvalues>
#include <gtest/gtest.h>

#include <algorithm>

namespace {

const float pi = 3.14159265f;

// Takes the elements in reading order and goes through (row, column) access, so callers need not
// know how m is laid out.
TMat3 fromRows(float a, float b, float c, float d, float e, float f, float g, float h, float i)
{
    TMat3 m;
    m(0, 0) = a, m(0, 1) = b, m(0, 2) = c;
    m(1, 0) = d, m(1, 1) = e, m(1, 2) = f;
    m(2, 0) = g, m(2, 1) = h, m(2, 2) = i;
    return m;
}

TMat3 rotationOf(const TQuat& q)
{
    TMat3 m;
    mat3FromQuat(m, q);
    return m;
}

// A random symmetric matrix shaped like an inertia tensor (positive definite) or, with
// indefinite set, one with eigenvalues of both signs.
TMat3 randomSymmetric(MathRandom& random, bool indefinite)
{
    TMat3 a;
    for (float& element : a.m)
        element = random.uniform(-2.0f, 2.0f);
    // Aᵀ·A is symmetric and has no negative eigenvalue, since x · (AᵀA x) = |A x|². multiply takes
    // the output first and the right operand second, so the product below is transposed times a.
    TMat3 transposed, product;
    a.transposed(transposed);
    transposed.multiply(product, a);
    // Changing diagonal elements alone keeps the matrix symmetric, which the diagonalization
    // requires.
    if (indefinite) {
        product(0, 0) -= 3.0f;
        product(2, 2) -= 1.0f;
    }
    return product;
}

} // namespace

TEST(TMat3, quatFromMat3)
{
    struct Case
    {
        const char* name;
        TMat3 m;
        TQuat expected;
    };
    const Case cases[] = {
        {"identity", TMat3(), {0, 0, 0, 1}},
        // Trace -1 takes the second branch, which negates the usual result.
        {"π about Y", fromRows(-1, 0, 0, 0, 1, 0, 0, 0, -1), {0, -1, 0, 0}},
        {"π about X", fromRows(1, 0, 0, 0, -1, 0, 0, 0, -1), {-1, 0, 0, 0}},
        {"π about Z", fromRows(-1, 0, 0, 0, -1, 0, 0, 0, 1), {0, 0, -1, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TQuat q;
        quatFromMat3(q, c.m);
        // q and -q are the same rotation, but this compares components, so it also pins the sign
        // that the conversion picks.
        expectNear(q, c.expected, 1e-7f);
    }
}

TEST(TMat3, quatRoundTripThroughMatrices)
{
    MathRandom random(31);
    for (int i = 0; i < 500; ++i) {
        const TQuat q = random.rotation();
        TQuat back;
        quatFromMat3(back, rotationOf(q));
        // The matrix does not record the sign of the quaternion, so back may be -q; the comparison
        // has to accept both.
        expectSameRotation(back, q, 2e-6f);
        // Exact also for a quaternion that is not of unit length.
        expectNear(rotationOf(q * 3.0f), rotationOf(q), 2e-6f);
    }
}

TEST(TMat3, arithmetic)
{
    const TMat3 a = fromRows(2, 0, 1, 1, 3, 0, 0, 1, 4);
    // Expanded along row 0: 2 · (3·4 - 0·1) + 1 · (1·1 - 3·0) = 24 + 1 = 25.
    EXPECT_FLOAT_EQ(a.determinant(), 25.0f);

    TMat3 inverse = a, product;
    ASSERT_TRUE(inverse.invert());
    a.multiply(product, inverse);
    expectNear(product, TMat3(), 1e-6f);

    TMat3 transposed;
    a.transposed(transposed);
    EXPECT_EQ(transposed(0, 1), a(1, 0));
    EXPECT_EQ(transposed(2, 1), a(1, 2));
    a.transposed(transposed);
    // Source and output are the same matrix here, so an element must be read before its mirror
    // element overwrites it.
    transposed.transposed(transposed);
    expectNear(transposed, a, 0.0f);

    TMat3 sum = a;
    sum.add(a);
    EXPECT_EQ(sum(2, 2), 8.0f);

    // Row 1 is twice row 0, so the determinant is 0. A failed invert must leave this matrix as it
    // was, unlike the 4×4 version, which leaves the adjugate behind.
    const TMat3 singular = fromRows(1, 2, 3, 2, 4, 6, 0, 1, 1);
    TMat3 unchanged = singular;
    EXPECT_FALSE(unchanged.invert());
    expectNear(unchanged, singular, 0.0f);
}

TEST(TMat3, diagonalizeLeavesADiagonalMatrixAlone)
{
    TMat3 m = fromRows(5, 0, 0, 0, -2, 0, 0, 0, 7);
    // The 9s show that the eigenvector matrix is reset to the identity and that its previous
    // content plays no part.
    TMat3 eigenvectors = fromRows(9, 9, 9, 9, 9, 9, 9, 9, 9);
    diagonalizeSymmetric3(m, eigenvectors, 1e-4f, 16);
    expectNear(m, fromRows(5, 0, 0, 0, -2, 0, 0, 0, 7), 0.0f);
    expectNear(eigenvectors, TMat3(), 0.0f);
}

TEST(TMat3, diagonalizeOneRotation)
{
    // One off-diagonal pair is not zero, so a single rotation of axes 0 and 1 finishes the job.
    // The block (2 1, 1 2) has the eigenvalues 2 - 1 = 1 and 2 + 1 = 3. They stay where the
    // rotation leaves them, 1, 3, 2, and are not sorted.
    TMat3 m = fromRows(2, 1, 0, 1, 2, 0, 0, 0, 2);
    TMat3 eigenvectors;
    diagonalizeSymmetric3(m, eigenvectors, 1e-4f, 1);
    EXPECT_NEAR(m(0, 0), 1.0f, 1e-6f);
    EXPECT_NEAR(m(1, 1), 3.0f, 1e-6f);
    EXPECT_NEAR(m(2, 2), 2.0f, 1e-6f);
    EXPECT_EQ(m(0, 1), 0.0f);
    // Row 0 is the eigenvector of 1, row 1 that of 3.
    const float h = std::sqrt(0.5f);
    expectNear(TVec3(eigenvectors(0, 0), eigenvectors(0, 1), eigenvectors(0, 2)), TVec3(h, -h, 0), 1e-6f);
    expectNear(TVec3(eigenvectors(1, 0), eigenvectors(1, 1), eigenvectors(1, 2)), TVec3(h, h, 0), 1e-6f);
}

TEST(TMat3, diagonalizeReconstructsAndAgreesWithEigen)
{
    MathRandom random(32);
    for (int i = 0; i < 500; ++i) {
        SCOPED_TRACE(i);
        // Odd rounds use the shifted matrices, even rounds the plain Aᵀ·A.
        const TMat3 input = randomSymmetric(random, i % 2 == 1);
        TMat3 m = input, eigenvectors;
        diagonalizeSymmetric3(m, eigenvectors, 1e-4f, 16);

        // Rounding errors grow with the size of the elements, so the tolerances do too. The added
        // 1 keeps them from vanishing for a matrix close to zero.
        const float scale = std::fabs(input(0, 0)) + std::fabs(input(1, 1)) + std::fabs(input(2, 2)) + 1.0f;
        // Eᵀ · diag · E gives the input back, up to the off-diagonal remainder the tolerance allows,
        // and the rows of E are orthonormal.
        TMat3 diagonal;
        // The matrix starts as the identity, so its off-diagonal zeros are already in place.
        for (int k = 0; k < 3; ++k)
            diagonal(k, k) = m(k, k);
        TMat3 transposed, left, rebuilt, identity;
        eigenvectors.transposed(transposed);
        transposed.multiply(left, diagonal);
        left.multiply(rebuilt, eigenvectors);
        expectNear(rebuilt, input, 1e-4f * scale);
        eigenvectors.multiply(identity, transposed);
        expectNear(identity, TMat3(), 1e-5f);

        Eigen::Matrix3d reference;
        for (int r = 0; r < 3; ++r) {
            for (int c = 0; c < 3; ++c)
                reference(r, c) = input(r, c);
        }
        const Eigen::SelfAdjointEigenSolver<Eigen::Matrix3d> solver(reference);
        // Eigen returns its eigenvalues in increasing order, while the diagonal of m has no fixed
        // order, so sort before comparing.
        float ours[3] = {m(0, 0), m(1, 1), m(2, 2)};
        std::sort(ours, ours + 3);
        for (int k = 0; k < 3; ++k)
            EXPECT_NEAR(ours[k], solver.eigenvalues()(k), 1e-5f * scale);
    }
}

TEST(TMat2, multiplyAndInvert)
{
    TMat2 a;
    a.m[0] = 1, a.m[1] = 3, a.m[2] = 2, a.m[3] = 4; // rows (1 2) (3 4)
    TMat2 inverse = a, product;
    ASSERT_TRUE(inverse.invert());
    a.multiply(product, inverse);
    // Elements 0 and 3 are the diagonal.
    for (int i = 0; i < 4; ++i)
        EXPECT_NEAR(product.m[i], i == 0 || i == 3 ? 1.0f : 0.0f, 1e-6f);
    a.multiply(product, a);
    EXPECT_EQ(product.m[2], 1 * 2 + 2 * 4.0f); // row 0 · column 1

    TMat2 singular;
    // The determinant is 1·4 - 2·2 = 0, and the failed invert keeps the elements.
    singular.m[0] = 1, singular.m[1] = 2, singular.m[2] = 2, singular.m[3] = 4;
    EXPECT_FALSE(singular.invert());
    EXPECT_EQ(singular.m[3], 4.0f);
}

TEST(TMat3, fromTransform2D)
{
    TMat3 m;
    // The third component, 1, marks a point and lets the translation act on it.
    mat3FromTransform2D(m, TTransform2D{TVec2(5, 6), pi / 2});
    // The point (1, 0) turns to (0, 1), then moves by (5, 6).
    expectNear(m * TVec3(1, 0, 1), TVec3(5, 7, 1), 1e-6f);
}
