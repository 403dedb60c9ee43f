// The script functions of vectors, quaternions and transforms: pure arithmetic in 32-bit floats on the
// table forms of script/ScriptArguments.h, always giving fresh results and never changing an argument.
#include "core/math/TTransform.h"
#include "lua/TLuaArgs.h"
#include "lua/TLuaResult.h"
#include "script/ScriptArguments.h"
#include "script/ScriptFunctions.h"

#include <cmath>

namespace {

// Degrees to radians with the float the scripts have always been given.
constexpr float degreesToRadians = 0.01745329f;

// A single argument is read as a vector table and copied; any other count, 0 included, goes
// through the three-number form.
void vec(void*, TLuaArgs& args, TLuaResult& result)
{
    if (args.count == 1)
        pushVec(result, vecArgument(args, 0));
    else
        pushVec(result, TVec3(args.getNumber(0), args.getNumber(1), args.getNumber(2)));
}

void vecStr(void*, TLuaArgs& args, TLuaResult& result)
{
    result.pushString(vecArgument(args, 0).toString());
}

void vecLength(void*, TLuaArgs& args, TLuaResult& result)
{
    result.pushNumber(length(vecArgument(args, 0)));
}

// There is no test for a zero vector here: normalize decides what it gives.
void vecNormalize(void*, TLuaArgs& args, TLuaResult& result)
{
    pushVec(result, normalize(vecArgument(args, 0)));
}

void vecScale(void*, TLuaArgs& args, TLuaResult& result)
{
    pushVec(result, vecArgument(args, 0) * args.getNumber(1));
}

void vecAdd(void*, TLuaArgs& args, TLuaResult& result)
{
    pushVec(result, vecArgument(args, 0) + vecArgument(args, 1));
}

// The order counts: the second argument is taken from the first, so (5, 0, 0) and (2, 0, 0) give
// (3, 0, 0), and swapping them flips the sign.
void vecSub(void*, TLuaArgs& args, TLuaResult& result)
{
    pushVec(result, vecArgument(args, 0) - vecArgument(args, 1));
}

void vecDot(void*, TLuaArgs& args, TLuaResult& result)
{
    result.pushNumber(dot(vecArgument(args, 0), vecArgument(args, 1)));
}

// Swapping the arguments turns the result round: x cross y is z, y cross x is -z.
void vecCross(void*, TLuaArgs& args, TLuaResult& result)
{
    pushVec(result, cross(vecArgument(args, 0), vecArgument(args, 1)));
}

// The weights are t for the second vector and 1 - t for the first. From (0, 0, 0) to (10, 0, 0), t
// = 0.25 gives x = 2.5. t is not clamped, so 1.5 runs past the end to x = 15.
void vecLerp(void*, TLuaArgs& args, TLuaResult& result)
{
    const float t = args.getNumber(2);
    pushVec(result, vecArgument(args, 1) * t + vecArgument(args, 0) * (1.0f - t));
}

// The argument count picks the form: none gives the identity, one copies a quaternion table, and
// any other count reads four numbers.
void quat(void*, TLuaArgs& args, TLuaResult& result)
{
    if (args.count == 0) {
        pushQuat(result, TQuat());
    } else if (args.count == 1) {
        pushQuat(result, quatArgument(args, 0));
    } else {
        const TQuat q(args.getNumber(0), args.getNumber(1), args.getNumber(2), args.getNumber(3));
        // Loose numbers need not have length 1, which a rotation must have, so they are
        // normalized: (0, 0, 0, 2) becomes (0, 0, 0, 1). The copy above gets no such step here.
        pushQuat(result, q.normalizedSafe());
    }
}

// The angle comes in degrees and is converted before the call: 90 becomes about 1.5708. The axis
// is handed on as given, without being normalized here.
void quatAxisAngle(void*, TLuaArgs& args, TLuaResult& result)
{
    TQuat q;
    quatFromAxisAngle(q, vecArgument(args, 0), args.getNumber(1) * degreesToRadians);
    pushQuat(result, q);
}

// The three angles are scaled together as one vector, so (0, 180, 0) is passed as about (0,
// 3.1416, 0). The order in which the axes are applied is quatFromEuler's.
void quatEuler(void*, TLuaArgs& args, TLuaResult& result)
{
    TQuat q;
    quatFromEuler(q, TVec3(args.getNumber(0), args.getNumber(1), args.getNumber(2)) * degreesToRadians);
    pushQuat(result, q);
}

// Borrows a temporary pose: it stands at the eye unrotated, lookAt turns it towards the target,
// and only its rotation is returned.
void quatLookAt(void*, TLuaArgs& args, TLuaResult& result)
{
    TTransform eye(vecArgument(args, 0), TQuat());
    eye.lookAt(vecArgument(args, 1));
    pushQuat(result, eye.rotation);
}

// The leading :: on the call names the math library's quatSlerp directly, not this callback of the
// same name. The result is written to q, the first parameter, and t is passed on unclamped.
void quatSlerp(void*, TLuaArgs& args, TLuaResult& result)
{
    TQuat q;
    ::quatSlerp(q, quatArgument(args, 0), quatArgument(args, 1), args.getNumber(2), true);
    pushQuat(result, q);
}

void quatStr(void*, TLuaArgs& args, TLuaResult& result)
{
    result.pushString(quatArgument(args, 0).toString());
}

// The first argument is the left factor and the result goes to q. Rotations do not commute, so
// swapping the arguments gives a different rotation in general.
void quatRotateQuat(void*, TLuaArgs& args, TLuaResult& result)
{
    TQuat q;
    quatArgument(args, 0).multiply(q, quatArgument(args, 1));
    pushQuat(result, q);
}

// One argument copies a pose and two build one from a position and a rotation. Every other count
// gives the identity, three or more arguments as well as none.
void transform(void*, TLuaArgs& args, TLuaResult& result)
{
    if (args.count == 1)
        pushTransform(result, transformArgument(args, 0));
    else if (args.count == 2)
        pushTransform(result, TTransform(vecArgument(args, 0), quatArgument(args, 1)));
    else
        pushTransform(result, TTransform());
}

void transformStr(void*, TLuaArgs& args, TLuaResult& result)
{
    result.pushString(transformArgument(args, 0).toString());
}

// Composes the parent's pose with the child's, the reverse of transformToLocalTransform. With an
// unrotated parent at (10, 0, 0), a child at (1, 0, 0) comes out at (11, 0, 0).
void transformToParentTransform(void*, TLuaArgs& args, TLuaResult& result)
{
    TTransform out;
    transformArgument(args, 0).multiply(out, transformArgument(args, 1));
    pushTransform(result, out);
}

// Position and rotation are worked out separately, each with the parent's part undone. With an
// unrotated parent at (10, 0, 0), a child at (11, 0, 0) comes out at (1, 0, 0).
void transformToLocalTransform(void*, TLuaArgs& args, TLuaResult& result)
{
    const TTransform parent = transformArgument(args, 0);
    const TTransform child = transformArgument(args, 1);
    TTransform out;
    // The parent's position must come off before the turn, because the offset is still in world
    // axes here.
    parent.rotation.inverseRotate(out.position, child.position - parent.position);
    // The conjugate undoes a rotation only when the quaternion has length 1, so this step relies
    // on a unit parent rotation. It must stay on the left of the product.
    parent.rotation.conjugate().multiply(out.rotation, child.rotation);
    pushTransform(result, out);
}

// Only the rotation is used: a direction has no place, so the pose's position must not be added.
// For points use transformToParentPoint.
void transformToParentVec(void*, TLuaArgs& args, TLuaResult& result)
{
    TVec3 out;
    transformArgument(args, 0).rotation.rotate(out, vecArgument(args, 1));
    pushVec(result, out);
}

// The inverse rotation alone, again without the position, so it undoes transformToParentVec.
void transformToLocalVec(void*, TLuaArgs& args, TLuaResult& result)
{
    TVec3 out;
    transformArgument(args, 0).rotation.inverseRotate(out, vecArgument(args, 1));
    pushVec(result, out);
}

// Rotates first and adds the position after. With a pose at (0, 5, 0) turned half round the y
// axis, (1, 0, 0) turns to (-1, 0, 0) and ends at (-1, 5, 0).
void transformToParentPoint(void*, TLuaArgs& args, TLuaResult& result)
{
    const TTransform t = transformArgument(args, 0);
    TVec3 out;
    t.rotation.rotate(out, vecArgument(args, 1));
    pushVec(result, t.position + out);
}

// Runs transformToParentPoint backwards, so the position is subtracted before the inverse turn:
// with that same pose, (-1, 5, 0) becomes (-1, 0, 0) and then (1, 0, 0).
void transformToLocalPoint(void*, TLuaArgs& args, TLuaResult& result)
{
    const TTransform t = transformArgument(args, 0);
    TVec3 out;
    t.rotation.inverseRotate(out, vecArgument(args, 1) - t.position);
    pushVec(result, out);
}

// A name here must match its spelling in gameFunctionNames exactly: a misspelt one would still be
// registered, but under the wrong name and after the listed functions. The order of the rows does
// not matter for listed names.
const ScriptFunction mathFunctions[] = {
    {"Vec", vec, "Vec(x, y, z): a vector (a copy of a vector given alone)."},
    {"VecStr", vecStr, "VecStr(v): a vector as text."},
    {"VecLength", vecLength, "VecLength(v): the length of a vector."},
    {"VecNormalize", vecNormalize, "VecNormalize(v): the vector scaled to length 1."},
    {"VecScale", vecScale, "VecScale(v, s): the vector times a number."},
    {"VecAdd", vecAdd, "VecAdd(a, b): the sum of two vectors."},
    {"VecSub", vecSub, "VecSub(a, b): the difference a - b."},
    {"VecDot", vecDot, "VecDot(a, b): the dot product."},
    {"VecCross", vecCross, "VecCross(a, b): the cross product."},
    {"VecLerp", vecLerp, "VecLerp(a, b, t): the point a fraction t of the way from a to b."},
    {"Quat", quat, "Quat(x, y, z, w): a rotation (the identity without arguments)."},
    {"QuatAxisAngle", quatAxisAngle, "QuatAxisAngle(axis, degrees): the rotation about an axis."},
    {"QuatEuler", quatEuler, "QuatEuler(x, y, z): the rotation of Euler angles in degrees."},
    {"QuatLookAt", quatLookAt, "QuatLookAt(eye, target): the rotation that looks from eye towards target."},
    {"QuatSlerp", quatSlerp, "QuatSlerp(a, b, t): the rotation a fraction t of the way from a to b."},
    {"QuatStr", quatStr, "QuatStr(q): a rotation as text."},
    {"QuatRotateQuat", quatRotateQuat, "QuatRotateQuat(a, b): the rotation b followed by a."},
    {"Transform", transform, "Transform(pos, rot): a pose (the identity without arguments)."},
    {"TransformStr", transformStr, "TransformStr(t): a pose as text."},
    {"TransformToParentTransform", transformToParentTransform,
     "TransformToParentTransform(parent, t): a pose in parent's frame taken to the world."},
    {"TransformToLocalTransform", transformToLocalTransform,
     "TransformToLocalTransform(parent, t): a world pose taken into parent's frame."},
    {"TransformToParentVec", transformToParentVec,
     "TransformToParentVec(t, v): a direction in t's frame taken to the world."},
    {"TransformToLocalVec", transformToLocalVec, "TransformToLocalVec(t, v): a world direction taken into t's frame."},
    {"TransformToParentPoint", transformToParentPoint,
     "TransformToParentPoint(t, p): a point in t's frame taken to the world."},
    {"TransformToLocalPoint", transformToLocalPoint,
     "TransformToLocalPoint(t, p): a world point taken into t's frame."},
};

} // namespace

// The array overload of add takes the length from the table itself, so a new row needs no count
// changed here.
void addMathFunctions(ScriptFunctionSet& set)
{
    set.add(mathFunctions);
}
