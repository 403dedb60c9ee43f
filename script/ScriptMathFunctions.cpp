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

void vecSub(void*, TLuaArgs& args, TLuaResult& result)
{
    pushVec(result, vecArgument(args, 0) - vecArgument(args, 1));
}

void vecDot(void*, TLuaArgs& args, TLuaResult& result)
{
    result.pushNumber(dot(vecArgument(args, 0), vecArgument(args, 1)));
}

void vecCross(void*, TLuaArgs& args, TLuaResult& result)
{
    pushVec(result, cross(vecArgument(args, 0), vecArgument(args, 1)));
}

void vecLerp(void*, TLuaArgs& args, TLuaResult& result)
{
    const float t = args.getNumber(2);
    pushVec(result, vecArgument(args, 1) * t + vecArgument(args, 0) * (1.0f - t));
}

void quat(void*, TLuaArgs& args, TLuaResult& result)
{
    if (args.count == 0) {
        pushQuat(result, TQuat());
    } else if (args.count == 1) {
        pushQuat(result, quatArgument(args, 0));
    } else {
        const TQuat q(args.getNumber(0), args.getNumber(1), args.getNumber(2), args.getNumber(3));
        pushQuat(result, q.normalizedSafe());
    }
}

void quatAxisAngle(void*, TLuaArgs& args, TLuaResult& result)
{
    TQuat q;
    quatFromAxisAngle(q, vecArgument(args, 0), args.getNumber(1) * degreesToRadians);
    pushQuat(result, q);
}

void quatEuler(void*, TLuaArgs& args, TLuaResult& result)
{
    TQuat q;
    quatFromEuler(q, TVec3(args.getNumber(0), args.getNumber(1), args.getNumber(2)) * degreesToRadians);
    pushQuat(result, q);
}

void quatLookAt(void*, TLuaArgs& args, TLuaResult& result)
{
    TTransform eye(vecArgument(args, 0), TQuat());
    eye.lookAt(vecArgument(args, 1));
    pushQuat(result, eye.rotation);
}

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

void quatRotateQuat(void*, TLuaArgs& args, TLuaResult& result)
{
    TQuat q;
    quatArgument(args, 0).multiply(q, quatArgument(args, 1));
    pushQuat(result, q);
}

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

void transformToParentTransform(void*, TLuaArgs& args, TLuaResult& result)
{
    TTransform out;
    transformArgument(args, 0).multiply(out, transformArgument(args, 1));
    pushTransform(result, out);
}

void transformToLocalTransform(void*, TLuaArgs& args, TLuaResult& result)
{
    const TTransform parent = transformArgument(args, 0);
    const TTransform child = transformArgument(args, 1);
    TTransform out;
    parent.rotation.inverseRotate(out.position, child.position - parent.position);
    parent.rotation.conjugate().multiply(out.rotation, child.rotation);
    pushTransform(result, out);
}

void transformToParentVec(void*, TLuaArgs& args, TLuaResult& result)
{
    TVec3 out;
    transformArgument(args, 0).rotation.rotate(out, vecArgument(args, 1));
    pushVec(result, out);
}

void transformToLocalVec(void*, TLuaArgs& args, TLuaResult& result)
{
    TVec3 out;
    transformArgument(args, 0).rotation.inverseRotate(out, vecArgument(args, 1));
    pushVec(result, out);
}

void transformToParentPoint(void*, TLuaArgs& args, TLuaResult& result)
{
    const TTransform t = transformArgument(args, 0);
    TVec3 out;
    t.rotation.rotate(out, vecArgument(args, 1));
    pushVec(result, t.position + out);
}

void transformToLocalPoint(void*, TLuaArgs& args, TLuaResult& result)
{
    const TTransform t = transformArgument(args, 0);
    TVec3 out;
    t.rotation.inverseRotate(out, vecArgument(args, 1) - t.position);
    pushVec(result, out);
}

const ScriptFunction mathFunctions[] = {
    {"Vec", vec},
    {"VecStr", vecStr},
    {"VecLength", vecLength},
    {"VecNormalize", vecNormalize},
    {"VecScale", vecScale},
    {"VecAdd", vecAdd},
    {"VecSub", vecSub},
    {"VecDot", vecDot},
    {"VecCross", vecCross},
    {"VecLerp", vecLerp},
    {"Quat", quat},
    {"QuatAxisAngle", quatAxisAngle},
    {"QuatEuler", quatEuler},
    {"QuatLookAt", quatLookAt},
    {"QuatSlerp", quatSlerp},
    {"QuatStr", quatStr},
    {"QuatRotateQuat", quatRotateQuat},
    {"Transform", transform},
    {"TransformStr", transformStr},
    {"TransformToParentTransform", transformToParentTransform},
    {"TransformToLocalTransform", transformToLocalTransform},
    {"TransformToParentVec", transformToParentVec},
    {"TransformToLocalVec", transformToLocalVec},
    {"TransformToParentPoint", transformToParentPoint},
    {"TransformToLocalPoint", transformToLocalPoint},
};

} // namespace

void addMathFunctions(ScriptFunctionSet& set)
{
    set.add(mathFunctions);
}
