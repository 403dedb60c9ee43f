/*
 * Checks the solver's body helpers against values worked out by hand. Masses are set through the
 * box, cube and point setters, an impulse is applied off centre to a rotated body, and poses are
 * compared by the points they map.
 */
#include "standalonesolver/BvBody.h"

#include "support/MathSupport.h"

#include <gtest/gtest.h>

struct MassCase
{
    const char* name;
    float mass;
    TVec3 half;
    float inverseMass;
    TVec3 inverseInertia;
};

TEST(BvBody, boxMass)
{
    // Full extents 1, 2, 3: 12 / ((4 + 9) m), 12 / ((1 + 9) m), 12 / ((1 + 4) m).
    const MassCase cases[] = {
        {"box", 2.0f, {0.5f, 1.0f, 1.5f}, 0.5f, {12.0f / 26.0f, 0.6f, 1.2f}},
        {"no mass", 0.0f, {0.5f, 1.0f, 1.5f}, 0.0f, {0, 0, 0}},
        {"negative mass", -1.0f, {0.5f, 1.0f, 1.5f}, 0.0f, {0, 0, 0}},
    };
    for (const MassCase& c : cases) {
        SCOPED_TRACE(c.name);
        BvBody body;
        // Starts non-zero so that the cases without a positive mass prove the inertia is
        // overwritten with zero, not left alone.
        body.inverseInertia = TVec3(9, 9, 9);
        bvBodySetMassBox(&body, c.mass, c.half);
        EXPECT_FLOAT_EQ(body.inverseMass, c.inverseMass);
        expectNear(body.inverseInertia, c.inverseInertia, 1e-6f);
    }
    BvBody cube;
    // Half extent 0.5 means side 1, so each axis gets 12 / (3 * (1 + 1)) = 2.
    bvBodySetMassCube(&cube, 3.0f, 0.5f);
    expectNear(cube.inverseInertia, TVec3(2, 2, 2), 1e-6f);
    // The same body still holds the cube's inverse inertia of 2, which a point mass must clear.
    bvBodySetMassPoint(&cube, 4.0f);
    EXPECT_EQ(cube.inverseMass, 0.25f);
    expectNear(cube.inverseInertia, TVec3(), 0.0f);
}

// Δv = J/m and Δω = I_world⁻¹ (r × J), with I_world⁻¹ = R diag(invI) Rᵀ built here from the rotation's
// columns.
TEST(BvBody, impulseAtAPoint)
{
    BvBody body;
    body.position = TVec3(1, 2, 3);
    quatFromEuler(body.rotation, TVec3(0.3f, 0.7f, -0.4f));
    body.inverseMass = 0.5f;
    body.inverseInertia = TVec3(1, 2, 3);
    body.linearVelocity = TVec3(1, 0, 0);
    const TVec3 point(2, 2.5f, 2), impulse(0, 1, 4);
    bvBodyApplyImpulse(&body, point, impulse);

    // The arm (1, 0.5, -1) crossed with the impulse gives (3, -4, 1).
    const TVec3 torque = cross(point - body.position, impulse);
    TVec3 expected;
    const float inverse[3] = {1, 2, 3};
    for (int k = 0; k < 3; k++) {
        TVec3 column;
        body.rotation.axis(column, k);
        expected += column * (inverse[k] * dot(column, torque));
    }
    // The starting (1, 0, 0) plus 0.5 * (0, 1, 4).
    expectNear(body.linearVelocity, TVec3(1, 0.5f, 2), 1e-6f);
    expectNear(body.angularVelocity, expected, 1e-5f);
}

TEST(BvBody, posesAndQuaternionHelpers)
{
    BvBody a, b;
    a.position = TVec3(1, 0, 0);
    quatFromAxisAngle(a.rotation, TVec3(0, 0, 1), 1.5707963f);
    b.position = TVec3(1, 2, 0);
    const ConvexTransformDesc bInA = bvRelativePose(&a, &b);
    // b sits 2 along world y, which is a's x after its quarter turn about z.
    expectNear(bInA.apply(TVec3()), TVec3(2, 0, 0), 1e-5f);
    // The quarter turn takes x to y, then a's position adds (1, 0, 0).
    expectNear(bvBodyPose(&a).apply(TVec3(1, 0, 0)), TVec3(1, 1, 0), 1e-5f);
    expectNear(bvBodyPose(nullptr).apply(TVec3(3, 4, 5)), TVec3(3, 4, 5), 0.0f);

    // A zero quaternion has no length to divide by; the default one comes back.
    expectNear(bvQuatNormalize(TQuat(0, 0, 0, 0)), TQuat(), 0.0f);
    expectNear(bvQuatNormalize(TQuat(0, 0, 3, 4)), TQuat(0, 0, 0.6f, 0.8f), 1e-6f);
}
