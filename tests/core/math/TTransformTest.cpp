/*
 * Checks transforms that rotate a point and then shift it, mostly by reaching the same result
 * along a second route: products against 4x4 matrices and mapped points, relativeTo against an
 * explicit inverse and product, lookAt against directions worked out by hand. The random tests
 * draw from a MathRandom built with a fixed seed. Small helpers turn a transform into a matrix or
 * apply it to a point, so multiply is not judged by its own output. The remaining tests cover the
 * planar transform, printed text, triangle normals and finiteness.
 */
#include "core/math/TMat4.h"
#include "core/text/TString.h"
#include "core/math/TTransform.h"
#include "core/math/TTransform2D.h"
#include "core/math/TVec2.h"
#include "core/math/TVec4.h"

#include "support/MathSupport.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <limits>

namespace {

const float pi = 3.14159265f;

TMat4 matrixOf(const TTransform& t)
{
    TMat4 m;
    mat4FromTransform(m, t);
    return m;
}

// The order matters: the point is turned about the origin first and shifted afterwards. Adding the
// position before the turn would rotate the position too.
TVec3 mapPoint(const TTransform& t, const TVec3& p)
{
    TVec3 turned;
    t.rotation.rotate(turned, p);
    return turned + t.position;
}

// The rotation is compared as a rotation, because a quaternion and its negative turn vectors alike
// and a product may end up as either.
void expectIdentity(const TTransform& t, float tolerance)
{
    expectNear(t.position, TVec3(), tolerance);
    expectSameRotation(t.rotation, TQuat(), tolerance);
}

} // namespace

TEST(TTransform, multiplyComposesLikeMatrices)
{
    MathRandom random(21);
    for (int i = 0; i < 300; ++i) {
        const TTransform a = random.transform(20.0f);
        const TTransform b = random.transform(20.0f);
        TTransform ab;
        // The output comes first in the argument list. The product applies b first and then a,
        // which is the order of the matrix product and of the nested mapPoint calls below.
        a.multiply(ab, b);
        TMat4 expected;
        matrixOf(a).multiply(expected, matrixOf(b));
        expectNear(matrixOf(ab), expected, 5e-5f);

        const TVec3 p = random.vector(5.0f);
        expectNear(mapPoint(ab, p), mapPoint(a, mapPoint(b, p)), 5e-5f);
    }
}

TEST(TTransform, inverseAndRelativeTo)
{
    MathRandom random(22);
    for (int i = 0; i < 300; ++i) {
        const TTransform a = random.transform(20.0f);
        const TTransform b = random.transform(20.0f);
        TTransform inverse, undone;
        a.inverse(inverse);
        a.multiply(undone, inverse);
        expectIdentity(undone, 2e-5f);
        inverse.multiply(undone, a);
        expectIdentity(undone, 2e-5f);

        // b seen from a is inverse(a) * b, so the explicit product of the inverse and b serves as
        // the reference.
        TTransform relative, expected;
        a.relativeTo(relative, b);
        inverse.multiply(expected, b);
        expectNear(relative.position, expected.position, 5e-5f);
        expectNear(relative.rotation, expected.rotation, 2e-6f);

        a.relativeTo(relative, a);
        expectIdentity(relative, 2e-5f);
    }
}

TEST(TTransform, multiplyAcceptsAliasedOutputs)
{
    MathRandom random(23);
    const TTransform a = random.transform(5.0f);
    const TTransform b = random.transform(5.0f);
    TTransform expected;
    a.multiply(expected, b);
    // The output may be an operand: left is receiver and output here, right is argument and output
    // below. Writing a result before both inputs have been read would change the numbers. The
    // floats are compared exactly, since the same arithmetic on the same inputs is expected.
    TTransform left = a;
    left.multiply(left, b);
    EXPECT_EQ(left.position.x, expected.position.x);
    EXPECT_EQ(left.rotation.w, expected.rotation.w);
    TTransform right = b;
    a.multiply(right, right);
    EXPECT_EQ(right.position.y, expected.position.y);
    EXPECT_EQ(right.rotation.x, expected.rotation.x);
}

// forward is where the turned -Z axis must point and right where the turned +X axis must point.
// Forward alone would leave the roll open; the two together fix the whole rotation.
struct LookAtCase
{
    const char* name;
    TVec3 position, target;
    TVec3 forward, right;
};

TEST(TTransform, lookAtEdges)
{
    const LookAtCase cases[] = {
        {"ahead", {1, 2, 3}, {1, 2, -7}, {0, 0, -1}, {1, 0, 0}},
        {"to the left", {0, 0, 0}, {-4, 0, 0}, {-1, 0, 0}, {0, 0, -1}},
        // The ground projection of straight up has length 0: a yaw of π, then a pitch of π/2.
        {"straight up", {0, 1, 0}, {0, 5, 0}, {0, 1, 0}, {-1, 0, 0}},
        // The direction normalises to +Z; the yaw of π already looks along it.
        {"at its own position", {3, 3, 3}, {3, 3, 3}, {0, 0, 1}, {-1, 0, 0}},
    };
    for (const LookAtCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Starts from a tilted rotation, so anything of it that survived lookAt would upset the
        // expected axes. The position is then compared with tolerance 0, because lookAt may only
        // turn.
        TTransform t(c.position, TQuat(0.3f, 0.1f, -0.2f, 0.927f));
        t.lookAt(c.target);
        expectNear(t.position, c.position, 0.0f);
        TVec3 forward, right;
        t.rotation.rotate(forward, -g_axisZ);
        t.rotation.rotate(right, g_axisX);
        expectNear(forward, c.forward, 1e-6f);
        expectNear(right, c.right, 1e-6f);
    }

    // Straight up again, now comparing the quaternion itself. The yaw of π takes forward from -Z
    // to +Z and right from +X to -X; the pitch of π/2 about that new right axis lifts +Z to +Y.
    // The yaw is the argument of multiply because it has to act first.
    TTransform up;
    up.lookAt(TVec3(0, 1, 0));
    TQuat yaw, pitch, expected;
    quatFromAxisAngle(yaw, g_axisY, pi);
    quatFromAxisAngle(pitch, TVec3(-1, 0, 0), pi / 2);
    pitch.multiply(expected, yaw);
    expectNear(up.rotation, expected, 1e-6f);
}

TEST(TTransform, lookAtFacesTheTargetWithoutRoll)
{
    MathRandom random(24);
    for (int i = 0; i < 300; ++i) {
        TTransform t = random.transform(10.0f);
        const TVec3 target = random.vector(10.0f);
        t.lookAt(target);
        TVec3 forward, right;
        t.rotation.rotate(forward, -g_axisZ);
        t.rotation.rotate(right, g_axisX);
        // acos near 1 cannot resolve a pitch below about 3.5e-4 radians in single precision.
        expectNear(forward, normalize(target - t.position), 5e-4f);
        // Without roll the right axis stays level whatever the pitch, so its y is 0. The dot
        // product of the rotation with itself is its squared length, which is 1 for a unit
        // quaternion.
        EXPECT_NEAR(right.y, 0.0f, 1e-5f);
        EXPECT_NEAR(dot(t.rotation, t.rotation), 1.0f, 1e-5f);
    }
}

TEST(TTransform2D, toTransformTurnsAboutZ)
{
    const TTransform2D planar{TVec2(2, -1), pi / 2};
    const TTransform t = planar.toTransform();
    // The quarter turn takes (1, 0, 0) to (0, 1, 0), and adding the position (2, -1, 0) gives (2,
    // 0, 0). Turning the other way would end at (2, -2, 0).
    expectNear(mapPoint(t, TVec3(1, 0, 0)), TVec3(2, 0, 0), 1e-6f);
}

TEST(TTransform, textForms)
{
    // These values are exact in binary, so the text depends on the formatting alone: whole numbers
    // keep one decimal and the others show just the digits they need. The rotation is not of unit
    // length and must print as given.
    const TTransform t(TVec3(1, 2.5f, -0.125f), TQuat(0, 0.5f, 0, 0.75f));
    EXPECT_STREQ(t.rotation.toString().c_str(), "{0.0, 0.5, 0.0, 0.75}");
    EXPECT_STREQ(t.toString().c_str(), "(1.0, 2.5, -0.125)/{0.0, 0.5, 0.0, 0.75}");
    EXPECT_STREQ((TTransform2D{TVec2(3, 4), 1.5f}).toString().c_str(), "(3.0, 4.0)/1.5");
}

struct TriangleCase
{
    const char* name;
    TVec3 a, b, c;
    TVec3 normal;
};

// In the first case (b - a) x (c - a) is (0, 0, 1) x (1, 0, 0) = (0, 1, 0). The large triangle has
// a cross product of length 10000 that must be scaled back to 1. The last two have a cross product
// of zero and fall back to (0, 0, 1).
const TriangleCase triangleCases[] = {
    {"counter-clockwise in the floor faces up", {0, 0, 0}, {0, 0, 1}, {1, 0, 0}, {0, 1, 0}},
    {"clockwise faces down", {0, 0, 0}, {1, 0, 0}, {0, 0, 1}, {0, -1, 0}},
    {"large and off the origin is still unit", {5, 5, 5}, {105, 5, 5}, {5, 105, 5}, {0, 0, 1}},
    {"collinear corners have no area", {0, 0, 0}, {1, 1, 1}, {2, 2, 2}, {0, 0, 1}},
    {"a repeated corner has no area", {1, 2, 3}, {1, 2, 3}, {4, 0, 0}, {0, 0, 1}},
};

TEST(TTransform, triangleNormal)
{
    for (const TriangleCase& c : triangleCases) {
        SCOPED_TRACE(c.name);
        TVec3 normal;
        triangleNormal(normal, c.a, c.b, c.c);
        expectNear(normal, c.normal, 1e-6f);
    }
}

// Every component of every type is looked at: a NaN or either infinity in any one of them makes the
// whole value not finite, while the largest, the smallest and negative zero still count as finite.
TEST(TTransform, isFiniteLooksAtEveryComponent)
{
    const float inf = std::numeric_limits<float>::infinity();
    const float bad[] = {std::numeric_limits<float>::quiet_NaN(), inf, -inf};
    // A check through a sum of squares would fail here, as FLT_MAX squared overflows to infinity.
    const float good[] = {FLT_MAX, -FLT_MAX, FLT_TRUE_MIN, -0.0f};
    // The lambdas capture nothing, so they convert to plain function pointers and types with
    // different constructors can share one table. With the other components at 1, only the chosen
    // one can make the value not finite.
    struct Case
    {
        const char* type;
        int components;
        bool (*finiteWith)(int index, float value); // value placed in component index, the rest 1
    };
    const Case cases[] = {
        {"TVec2", 2, [](int i, float v) { float c[2] = {1, 1}; c[i] = v; return isFinite(TVec2(c[0], c[1])); }},
        {"TVec3", 3, [](int i, float v) { float c[3] = {1, 1, 1}; c[i] = v; return isFinite(TVec3(c[0], c[1], c[2])); }},
        {"TVec4", 4,
         [](int i, float v) { float c[4] = {1, 1, 1, 1}; c[i] = v; return isFinite(TVec4(c[0], c[1], c[2], c[3])); }},
        {"TQuat", 4,
         [](int i, float v) { float c[4] = {1, 1, 1, 1}; c[i] = v; return isFinite(TQuat(c[0], c[1], c[2], c[3])); }},
        {"TTransform", 7,
         [](int i, float v) {
             // Slots 0 to 2 fill the position and 3 to 6 the rotation.
             float c[7] = {1, 1, 1, 1, 1, 1, 1};
             c[i] = v;
             return isFinite(TTransform(TVec3(c[0], c[1], c[2]), TQuat(c[3], c[4], c[5], c[6])));
         }},
    };
    // The table has 2 + 3 + 4 + 4 + 7 = 20 components, each tried with three bad and four good
    // values.
    for (const Case& k : cases) {
        for (int i = 0; i < k.components; i++) {
            for (float v : bad)
                EXPECT_FALSE(k.finiteWith(i, v)) << k.type << " component " << i << " = " << v;
            for (float v : good)
                EXPECT_TRUE(k.finiteWith(i, v)) << k.type << " component " << i << " = " << v;
        }
    }
}
