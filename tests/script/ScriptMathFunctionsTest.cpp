// The script functions of vectors, quaternions and transforms, each against the maths call it wraps, with
// the edge cases of their argument rules and a few seeded round trips.
#include "ScriptFunctionFixture.h"

#include <cmath>
#include <string>

using scriptfunctions::show;

using ScriptMathFunctionsTest = ScriptFunctionFixture;

namespace {

// Evaluates Lua expressions and compares their text with what the C++ maths calls give for the
// same numbers. The helpers here turn calls that write to an output argument into ones that return
// a value, and take degrees as the script functions do. A table of cases covers single calls and
// argument rules, a second test pins down units and component order with known angles, and a third
// runs random round trips inside Lua and hands back the largest deviation.
TQuat axisAngle(const TVec3& axis, float degrees)
{
    TQuat q;
    // The factor is pi / 180, since the maths call takes radians: 90 degrees become about 1.5708.
    // The axis is passed on with the length it has.
    quatFromAxisAngle(q, axis, degrees * 0.01745329f);
    return q;
}

TQuat euler(float x, float y, float z)
{
    TQuat q;
    quatFromEuler(q, TVec3(x, y, z) * 0.01745329f);
    return q;
}

TQuat product(const TQuat& a, const TQuat& b)
{
    TQuat q;
    // The output comes first in the argument list. In the result b is applied first and a after
    // it, so swapping the two gives a different rotation.
    a.multiply(q, b);
    return q;
}

TQuat slerp(const TQuat& a, const TQuat& b, float t)
{
    TQuat q;
    quatSlerp(q, a, b, t, true);
    return q;
}

TQuat lookAt(const TVec3& eye, const TVec3& target)
{
    // lookAt() turns a transform that already stands at the eye, so one is made there for the
    // purpose and just its rotation is kept.
    TTransform t(eye, TQuat());
    t.lookAt(target);
    return t.rotation;
}

} // namespace

TEST_F(ScriptMathFunctionsTest, eachFunctionGivesWhatItsMathsCallGives)
{
    const TVec3 a(1, 2, 3), b(-4, 0.5f, 2);
    const TQuat p = axisAngle(TVec3(0, 1, 0), 30), r = axisAngle(TVec3(1, 0, 0), -70);
    const TTransform parent(TVec3(1, -2, 5), p), child(TVec3(0.5f, 4, -1), r);
    TTransform toParent;
    parent.multiply(toParent, child);
    // The inverse of the parent applied to the child: the offset between the positions is turned
    // back by p, and p's conjugate is put before r. The conjugate is the inverse here because p
    // has length 1.
    const TTransform toLocal(inverseRotated(p, child.position - parent.position), product(p.conjugate(), r));
    // The same values as the C++ constants above, written as Lua source. Change both together, or
    // the rows compare different inputs.
    const std::string A = "{1, 2, 3}", B = "{-4, 0.5, 2}";
    const std::string P = "QuatAxisAngle({0, 1, 0}, 30)", R = "QuatAxisAngle({1, 0, 0}, -70)";
    const std::string Parent = "Transform({1, -2, 5}, " + P + ")", Child = "Transform({0.5, 4, -1}, " + R + ")";
    // Results are compared as text, without a tolerance. Some rows fix argument rules: Quat(3, 4)
    // fills the rest with 0 and is normalised to (0.6, 0.8, 0, 0), while a table is taken as it
    // is. Transform with a lone vector finds neither a position nor a rotation in it and gives
    // zeros for both. The second QuatEuler row builds the rotation from three single turns, which
    // pins their order.
    const struct
    {
        std::string expression;
        std::string expected;
    } cases[] = {
        {"Vec(1, 2, 3)", show(a)},
        {"Vec(" + A + ")", show(a)},
        {"VecStr(Vec(-0.25, 1/3, 100))", "(-0.25, 0.33333, 100.0)"},
        {"VecLength(" + B + ")", show(length(b))},
        {"VecNormalize(" + B + ")", show(normalize(b))},
        {"VecNormalize(Vec())", show(TVec3(0, 0, 1))},
        {"VecScale(" + A + ", -1.5)", show(a * -1.5f)},
        {"VecAdd(" + A + ", " + B + ")", show(a + b)},
        {"VecSub(" + A + ", " + B + ")", show(a - b)},
        {"VecDot(" + A + ", " + B + ")", show(dot(a, b))},
        {"VecCross(" + A + ", " + B + ")", show(cross(a, b))},
        {"VecLerp(" + A + ", " + B + ", 1.5)", show(b * 1.5f + a * -0.5f)},  // t is not clamped
        {"Quat()", show(TQuat())},
        {"Quat(3, 4)", show(TQuat(3, 4, 0, 0).normalizedSafe())},
        {"Quat(0, 0, 0, 0)", show(TQuat(0, 0, 0, 0))},
        {"Quat({2, 0, 0, 0})", show(TQuat(2, 0, 0, 0))},  // one table is copied as it is
        {P, show(p)},
        {"QuatAxisAngle({0, 2, 0}, 90)", show(axisAngle(TVec3(0, 2, 0), 90))},  // the axis is not normalised
        {"QuatEuler(30, 40, 50)", show(euler(30, 40, 50))},
        {"QuatEuler(30, 40, 50)", show(product(product(axisAngle(TVec3(0, 1, 0), 40), axisAngle(TVec3(0, 0, 1), 50)),
                                               axisAngle(TVec3(1, 0, 0), 30)))},
        {"QuatLookAt(" + A + ", " + B + ")", show(lookAt(a, b))},
        {"QuatLookAt(" + A + ", " + A + ")", show(lookAt(a, a))},
        {"QuatSlerp(" + P + ", " + R + ", 0.3)", show(slerp(p, r, 0.3f))},
        {"QuatSlerp(" + P + ", Quat(-1, 0, 0, 0), 0.3)", show(slerp(p, TQuat(-1, 0, 0, 0), 0.3f))},
        {"QuatStr(" + P + ")", p.toString().c_str()},
        {"QuatRotateQuat(" + P + ", " + R + ")", show(product(p, r))},
        {"Transform()", show(TTransform())},
        {"Transform(1, 2, 3)", show(TTransform())},
        {"Transform(" + A + ")", show(TTransform(TVec3(), TQuat(0, 0, 0, 0)))},
        {"Transform(" + A + ", " + P + ")", show(TTransform(a, p))},
        {"Transform(" + Parent + ")", show(parent)},
        {"TransformStr(Transform(Vec(1, 2, 3), Quat()))", "(1.0, 2.0, 3.0)/{0.0, 0.0, 0.0, 1.0}"},
        {"TransformToParentTransform(" + Parent + ", " + Child + ")", show(toParent)},
        {"TransformToLocalTransform(" + Parent + ", " + Child + ")", show(toLocal)},
        {"TransformToParentVec(" + Parent + ", " + B + ")", show(rotated(p, b))},
        {"TransformToLocalVec(" + Parent + ", " + B + ")", show(inverseRotated(p, b))},
        {"TransformToParentPoint(" + Parent + ", " + B + ")", show(parent.position + rotated(p, b))},
        {"TransformToLocalPoint(" + Parent + ", " + B + ")", show(inverseRotated(p, b - parent.position))},
        // Without "rot" the rotation is all zeros, which negates a vector.
        {"TransformToParentVec({pos = {0, 0, 0}}, {1, 2, 3})", show(TVec3(-1, -2, -3))},
    };
    for (const auto& c : cases)
        EXPECT_EQ(eval(c.expression), c.expected) << c.expression;
}

TEST_F(ScriptMathFunctionsTest, anglesAreDegreesAndTheEulerOrderIsYThenZThenX)
{
    // The components are copied to globals because the host reads single numbers. Lua counts from
    // 1, so q[2] is y and q[4] is w.
    ASSERT_TRUE(run("q = QuatAxisAngle({0, 1, 0}, 90) v = TransformToParentVec(Transform(Vec(), QuatEuler(0, 90, 0)), {0, 0, -1}) "
                    "qx, qy, qz, qw = q[1], q[2], q[3], q[4] vx, vy, vz = v[1], v[2], v[3]"));
    // A turn of 90 degrees about Y has the sine of 45 degrees in y and the cosine of 45 degrees in
    // w, both 0.7071. Read as radians, the 90 would give other values.
    EXPECT_NEAR(host.lua.getGlobalNumber("qy"), 0.70710678f, 1e-5f);
    EXPECT_NEAR(host.lua.getGlobalNumber("qw"), 0.70710678f, 1e-5f);
    // A positive turn of 90 degrees about Y takes -Z to -X, so this checks the direction of the
    // turn as well as its size.
    EXPECT_NEAR(host.lua.getGlobalNumber("vx"), -1.0f, 1e-5f);
    EXPECT_NEAR(host.lua.getGlobalNumber("vy"), 0.0f, 1e-5f);
    EXPECT_NEAR(host.lua.getGlobalNumber("vz"), 0.0f, 1e-5f);
}

// The fixed seed repeats the same numbers on each run with the same generator. Quat() normalises
// its four random numbers, so the rotations have length 1 and undo cleanly. note() keeps the
// largest difference of any component over all 50 rounds. A quaternion and its negative are the
// same turn, so the start of a slerp is compared with the sign s that the shorter arc takes.
TEST_F(ScriptMathFunctionsTest, seededRoundTripsComeBack)
{
    // Random unit rotations and points: parent then local gives the point and the transform back, slerp
    // meets its ends, and QuatLookAt looks along the direction without roll.
    ASSERT_TRUE(run(R"(
        math.randomseed(7)
        local function r() return math.random() * 20 - 10 end
        worst = 0
        local function note(a, b)
            for i = 1, #a do worst = math.max(worst, math.abs(a[i] - b[i])) end
        end
        for n = 1, 50 do
            local t = Transform(Vec(r(), r(), r()), Quat(r(), r(), r(), r()))
            local q = Vec(r(), r(), r())
            note(TransformToLocalPoint(t, TransformToParentPoint(t, q)), q)
            note(TransformToLocalVec(t, TransformToParentVec(t, q)), q)
            local c = Transform(Vec(r(), r(), r()), Quat(r(), r(), r(), r()))
            local back = TransformToLocalTransform(t, TransformToParentTransform(t, c))
            note(back.pos, c.pos)
            note(back.rot, c.rot)
            local u = Quat(r(), r(), r(), r())
            -- Along the shorter arc: from -t.rot when the two lie on opposite sides.
            local d = t.rot[1] * u[1] + t.rot[2] * u[2] + t.rot[3] * u[3] + t.rot[4] * u[4]
            local s = d < 0 and -1 or 1
            note(QuatSlerp(t.rot, u, 0), {s * t.rot[1], s * t.rot[2], s * t.rot[3], s * t.rot[4]})
            note(QuatSlerp(t.rot, u, 1), u)
            note({VecLength(TransformToParentVec(t, q))}, {VecLength(q)})
            local eye, target = Vec(r(), r(), r()), Vec(r(), r(), r())
            local look = Transform(eye, QuatLookAt(eye, target))
            note(TransformToParentVec(look, {0, 0, -1}), VecNormalize(VecSub(target, eye)))
            note({TransformToParentVec(look, {1, 0, 0})[2]}, {0})
        end
    )"));
    // One limit for all checks, wide enough for the rounding of single-precision numbers up to 10
    // in size. A failure gives the largest deviation but not which check caused it.
    EXPECT_LT(host.lua.getGlobalNumber("worst"), 1e-4f);
}
