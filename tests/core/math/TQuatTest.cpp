/*
 * Checks quaternions stored as x, y, z, w: Euler angles, products, rotation of vectors, axis and
 * angle, interpolation, logarithms and random rotations. Hand-worked cases fix the conventions,
 * and seeded random runs then compare two routes to the same result, such as a quaternion product
 * against a matrix product. A rotation has two quaternions, q and -q. Some tests therefore compare
 * components, where the sign is part of the promise, and others compare rotations, where it is
 * not. Many operations write to an output argument, which may be one of the inputs in the cases
 * tested here.
 */
#include "core/math/Random.h"
#include "core/math/TMat3.h"
#include "core/math/TQuat.h"

#include "support/MathSupport.h"

#include <gtest/gtest.h>

namespace {

const float pi = 3.14159265f;

TQuat axisAngle(const TVec3& axis, float radians)
{
    TQuat q;
    quatFromAxisAngle(q, axis, radians);
    return q;
}

// Returns a · b, which applies b first and then a.
TQuat product(const TQuat& a, const TQuat& b)
{
    TQuat out;
    a.multiply(out, b);
    return out;
}

} // namespace

struct EulerCase
{
    const char* name;
    TVec3 angles;
    TVec3 input, expected; // input turned by the Euler rotation
};

// The x, y and z angles are the turns about the axes of those names. Inputs are axis vectors and
// turns are right angles, so a wrong sign or a wrong order lands on a clearly different axis.
const EulerCase eulerCases[] = {
    {"yaw of π/2 turns forward onto -X", {0, pi / 2, 0}, {0, 0, -1}, {-1, 0, 0}},
    {"pitch of π/2 turns forward onto +Y", {pi / 2, 0, 0}, {0, 0, -1}, {0, 1, 0}},
    {"roll of π/2 turns right onto +Y", {0, 0, pi / 2}, {1, 0, 0}, {0, 1, 0}},
    // X turns first, then Z: Y goes to Z and stays. The other order would give -X.
    {"X before Z", {pi / 2, 0, pi / 2}, {0, 1, 0}, {0, 0, 1}},
    // Z turns before Y: X goes to Y and stays. The other order would give -Z.
    {"Z before Y", {0, pi / 2, pi / 2}, {1, 0, 0}, {0, 1, 0}},
};

TEST(TQuat, eulerAnglesTurnVectorsAboutXThenZThenY)
{
    for (const EulerCase& c : eulerCases) {
        SCOPED_TRACE(c.name);
        TQuat q;
        quatFromEuler(q, c.angles);
        expectNear(rotated(q, c.input), c.expected, 1e-6f);
    }
}

TEST(TQuat, eulerIsTheProductOfAxisRotationsYZX)
{
    MathRandom random(11);
    for (int i = 0; i < 200; ++i) {
        const TVec3 angles = random.vector(4.0f);
        TQuat q;
        quatFromEuler(q, angles);
        // The rightmost factor acts first, so Y · Z · X means X, then Z, then Y.
        const TQuat expected =
            product(product(axisAngle(g_axisY, angles.y), axisAngle(g_axisZ, angles.z)), axisAngle(g_axisX, angles.x));
        expectNear(q, expected, 2e-6f);
    }
}

struct ToEulerCase
{
    const char* name;
    TQuat q;
    TVec3 expected;
};

TEST(TQuat, toEulerKnownRotationsAndPoles)
{
    TQuat yaw;
    quatFromEuler(yaw, TVec3(0, pi / 2, 0));
    // At a Z angle of ±π/2 the X and Y turns act about the same line, and just their combination
    // can be recovered. The pole rule sets X to 0 and gives the whole turn to Y, as the last case
    // shows with 0.5.
    const ToEulerCase cases[] = {
        {"identity", TQuat(), {0, 0, 0}},
        {"yaw of π/2 comes back", yaw, {0, pi / 2, 0}},
        {"Z by π/2 takes the pole rule", axisAngle(g_axisZ, pi / 2), {0, 0, pi / 2}},
        {"Z by -π/2 takes the other pole", axisAngle(g_axisZ, -pi / 2), {0, 0, -pi / 2}},
        {"a pole with a yaw keeps the whole turn in Y", product(axisAngle(g_axisY, 0.5f), axisAngle(g_axisZ, pi / 2)),
         {0, 0.5f, pi / 2}},
    };
    for (const ToEulerCase& c : cases) {
        SCOPED_TRACE(c.name);
        TVec3 angles;
        c.q.toEuler(angles);
        expectNear(angles, c.expected, 2e-6f);
    }
}

TEST(TQuat, eulerRoundTripAwayFromThePoles)
{
    MathRandom random(12);
    for (int i = 0; i < 500; ++i) {
        // Z stays within 1.45, short of the poles at π/2 = 1.571. X and Y stay within 3, short of
        // π, where the recovered angle could come back with the opposite sign.
        const TVec3 angles(random.uniform(-3.0f, 3.0f), random.uniform(-3.0f, 3.0f), random.uniform(-1.45f, 1.45f));
        TQuat q;
        quatFromEuler(q, angles);
        TVec3 back;
        q.toEuler(back);
        expectNear(back, angles, 2e-4f);
    }
}

TEST(TQuat, rotateMatchesConjugationAndInverseRotateUndoesIt)
{
    MathRandom random(13);
    for (int i = 0; i < 500; ++i) {
        const TQuat q = random.rotation();
        const TVec3 v = random.vector(10.0f);

        // q (v, 0) q*, through the Hamilton product.
        const TQuat conjugated = product(product(q, TQuat(v.x, v.y, v.z, 0.0f)), q.conjugate());
        const TVec3 turned = rotated(q, v);
        expectNear(turned, TVec3(conjugated.x, conjugated.y, conjugated.z), 2e-5f);

        TVec3 back;
        // Takes the rotated vector back with the same q; the caller does not conjugate it first.
        q.inverseRotate(back, turned);
        expectNear(back, v, 2e-5f);
    }
}

TEST(TQuat, productsAgreeWithMatrixProducts)
{
    MathRandom random(14);
    for (int i = 0; i < 500; ++i) {
        const TQuat a = random.rotation();
        const TQuat b = random.rotation();
        TMat3 ma, mb, mab, expected;
        mat3FromQuat(ma, a);
        mat3FromQuat(mb, b);
        // The quaternion product and the matrix product must use the same order: the matrix of a ·
        // b is ma · mb.
        mat3FromQuat(mab, product(a, b));
        ma.multiply(expected, mb);
        expectNear(mab, expected, 2e-6f);

        const TVec3 v = random.vector(10.0f);
        expectNear(rotated(a, v), ma * v, 2e-5f);
        for (int index = 0; index < 3; ++index) {
            TVec3 axis;
            // Axis number index is the image of that coordinate axis under the rotation, which is
            // the matching column of the matrix.
            a.axis(axis, index);
            expectNear(axis, TVec3(ma(0, index), ma(1, index), ma(2, index)), 1e-6f);
        }
    }
}

TEST(TQuat, multiplyAndRotateAcceptAliasedOutputs)
{
    const TQuat a = axisAngle(g_axisY, 0.7f);
    const TQuat b = axisAngle(g_axisX, -0.3f);
    const TQuat expected = product(a, b);
    // The output is first the left operand and then the right one. A product that stored x before
    // computing y would read a changed input; the tolerance of 0 shows up even a small difference.
    TQuat left = a;
    left.multiply(left, b);
    expectNear(left, expected, 0.0f);
    TQuat right = b;
    a.multiply(right, right);
    expectNear(right, expected, 0.0f);

    TVec3 v(1, 2, 3);
    const TVec3 turned = rotated(a, v);
    // Input and output are the same vector, so all three components must be read before the first
    // one is written.
    a.rotate(v, v);
    expectNear(v, turned, 0.0f);
}

TEST(TQuat, axisOfAnUnknownIndexIsX)
{
    const TQuat q = axisAngle(g_axisY, 1.0f);
    for (int index : {-1, 3, 1000}) {
        TVec3 axis;
        q.axis(axis, index);
        // The fallback is the fixed world X axis and not the rotated one: q turns by 1 radian
        // about Y, so its own X axis points elsewhere.
        expectNear(axis, g_axisX, 0.0f);
    }
}

TEST(TQuat, axisAngleRoundTrip)
{
    MathRandom random(15);
    for (int i = 0; i < 200; ++i) {
        const TVec3 axis = normalize(random.vector(1.0f));
        // The range avoids both ends. Near 0 the axis is poorly determined, and beyond π the same
        // rotation could also be described by the opposite axis and a smaller angle.
        const float angle = random.uniform(0.05f, 3.1f);
        TVec3 outAxis;
        float outAngle;
        axisAngle(axis, angle).toAxisAngle(outAxis, outAngle);
        EXPECT_NEAR(outAngle, angle, 2e-3f);
        expectNear(outAxis, axis, 2e-3f);
        EXPECT_NEAR(length(outAxis), 1.0f, 1e-6f);
    }
}

TEST(TQuat, axisAngleWithoutRotationGivesTheXAxis)
{
    // A w a little above 1 (a quaternion that drifted off unit length) counts as no rotation.
    for (const TQuat& q : {TQuat(), TQuat(0, 0, 0, -1), TQuat(0, 0, 0, 1.0000001f)}) {
        TVec3 axis;
        float angle = -1.0f;
        q.toAxisAngle(axis, angle);
        expectNear(axis, g_axisX, 0.0f);
        // For w = -1 the angle may be 2π instead of 0, since twice the arccosine of -1 is a full
        // turn. The remainder accepts both.
        EXPECT_NEAR(std::fmod(angle, 2 * pi), 0.0f, 1e-6f);
    }
}

TEST(TQuat, rotationToTakesTheShorterArc)
{
    MathRandom random(16);
    for (int i = 0; i < 200; ++i) {
        const TQuat from = random.rotation();
        const TQuat to = random.rotation();
        TQuat turn;
        // The result is applied after from: turn · from = to.
        from.rotationTo(turn, to);
        expectSameRotation(product(turn, from), to, 2e-6f);
        // w is the cosine of half the angle, so w >= 0 keeps the angle at π or below, which is the
        // shorter way round.
        EXPECT_GE(turn.w, 0.0f);
        TVec3 axis;
        float angle;
        turn.toAxisAngle(axis, angle);
        EXPECT_LE(angle, pi + 1e-5f);
    }
}

TEST(TQuat, slerpEdges)
{
    const TQuat q = axisAngle(normalize(TVec3(1, 2, 3)), 0.8f);
    for (float t : {0.0f, 0.3f, 1.0f}) {
        SCOPED_TRACE(t);
        TQuat out;
        // The angle between equal quaternions is 0, and the usual slerp weights would divide by
        // its sine. The result must still be q.
        quatSlerp(out, q, q, t, true);
        expectNear(out, q, 1e-7f);
        // With the shorter arc requested, the start is negated to match the end, so the result is
        // -q for all three t, even at t = 0.
        quatSlerp(out, q, -q, t, true);
        expectNear(out, -q, 1e-7f);
        // Without it the ends stay opposite and the result is the straight blend q(1 - t) - qt. At
        // t = 0.3 that is 0.4q, which is not of unit length, so a caller cannot count on a
        // rotation here.
        quatSlerp(out, q, -q, t, false);
        expectNear(out, q * (1.0f - 2.0f * t), 1e-7f);
    }
}

TEST(TQuat, slerpFollowsTheArc)
{
    TQuat half;
    quatSlerp(half, TQuat(), axisAngle(g_axisY, pi / 2), 0.5f, true);
    expectNear(half, axisAngle(g_axisY, pi / 4), 1e-6f);

    MathRandom random(17);
    for (int i = 0; i < 200; ++i) {
        const TQuat a = random.rotation();
        TQuat b = random.rotation();
        // Brings b to the same side as a, so that the call with b takes the near path and the call
        // with -b the far one.
        if (dot(a, b) < 0.0f)
            b = -b;
        const float t = random.uniform(0.0f, 1.0f);
        TQuat out, far;
        quatSlerp(out, a, b, t, true);
        EXPECT_NEAR(dot(out, out), 1.0f, 1e-5f);
        // The far copy of b gives the negation of the near result: the same rotation.
        quatSlerp(far, a, -b, t, true);
        // Again the start changes sign and the end does not, so components differ from the near
        // result although the rotation is the same.
        expectNear(far, -out, 1e-6f);
        quatSlerp(out, a, b, 0.0f, true);
        expectNear(out, a, 1e-6f);
        quatSlerp(out, a, b, 1.0f, true);
        expectNear(out, b, 1e-6f);
    }
}

TEST(TQuat, expUndoesLog)
{
    MathRandom random(18);
    for (int i = 0; i < 200; ++i) {
        const TQuat q = random.rotation();
        // The logarithm is the axis times half the angle, held in x, y and z, with w = 0.
        const TQuat log = quatLog(q);
        EXPECT_EQ(log.w, 0.0f);
        expectNear(quatExp(TVec3(log.x, log.y, log.z)), q, 1e-5f);
    }
    // The identity has no axis to divide out. Its logarithm must be exactly zero, and the
    // exponential of zero exactly the identity, without a 0 / 0.
    expectNear(quatLog(TQuat()), TQuat(0, 0, 0, 0), 0.0f);
    expectNear(quatExp(TVec3()), TQuat(), 0.0f);
}

TEST(TQuat, squadHelpersOnOneAxis)
{
    const TVec3 axis = normalize(TVec3(0.2f, 1, -0.4f));
    // Half the angle from q to p, along the axis.
    const TQuat log = quatLogOfDifference(axisAngle(axis, 0.3f), axisAngle(axis, 1.1f));
    // (1.1 - 0.3) / 2 = 0.4, along the shared axis.
    expectNear(log, TQuat(axis.x * 0.4f, axis.y * 0.4f, axis.z * 0.4f, 0.0f), 1e-5f);

    // Evenly spaced keys on one arc: the control point is the key itself.
    const TQuat key = axisAngle(axis, 1.0f);
    // The neighbours lie 0.5 radians before and after the key, so their logarithms are -0.25 and
    // +0.25 along the axis and cancel out.
    const TQuat control = quatSquadControlPoint(key, axisAngle(axis, 0.5f), axisAngle(axis, 1.5f));
    expectNear(control, key, 1e-5f);

    MathRandom random(19);
    const TQuat q1 = random.rotation(), s1 = random.rotation(), s2 = random.rotation(), q2 = random.rotation();
    TQuat out;
    // At t = 0 and t = 1 the control points s1 and s2 have no influence. The inner interpolations
    // may flip a sign, so the comparison is by rotation.
    quatSquad(out, q1, s1, s2, q2, 0.0f);
    expectSameRotation(out, q1, 1e-6f);
    quatSquad(out, q1, s1, s2, q2, 1.0f);
    expectSameRotation(out, q2, 1e-6f);
}

TEST(TQuat, normalizedSafeKeepsZero)
{
    expectNear(TQuat(0, 0, 0, 0).normalizedSafe(), TQuat(0, 0, 0, 0), 0.0f);
    // The length is √(9 + 16) = 5, which gives 3 / 5 and 4 / 5.
    expectNear(TQuat(0, 0, 3, 4).normalizedSafe(), TQuat(0, 0, 0.6f, 0.8f), 1e-6f);
}

TEST(TQuat, randomQuatIsAUnitRotation)
{
    seedRandom(5);
    for (int i = 0; i < 1000; ++i) {
        TQuat q;
        randomQuat(q);
        // Draws reach 1.0000305, so |q|² may too.
        EXPECT_NEAR(dot(q, q), 1.0f, 4e-5f);
    }
}

TEST(TQuat, randomQuatStaysFiniteOnTheLargestDraw)
{
    // Find a seed whose first draw is the largest, which scales to slightly above 1.
    int seed = 0;
    // Testing a seed consumes its first draw, so the seed is set again after the loop; otherwise
    // randomQuat would start from the second draw.
    for (;; ++seed) {
        seedRandom(seed);
        if (randomFloat(0.0f, 1.0f) > 1.0f)
            break;
    }
    seedRandom(seed);
    TQuat q;
    randomQuat(q);
    // 1 - 1.0000305 is negative, and its square root would be NaN. The components must stay finite
    // even for this draw.
    EXPECT_TRUE(isFinite(q));
    EXPECT_NEAR(dot(q, q), 1.0f, 4e-5f);
}
