// Temporary stand-in for the shared script conventions: replaced by the shared header once it lands.
#pragma once
#include "core/math/TTransform.h"
#include "core/math/TVec3.h"
#include "game/Entity.h"
#include "lua/TLuaArgs.h"
#include "lua/TLuaResult.h"
#include "script/ScriptCore.h"

#include <cmath>

inline ScriptCore& hostOf(void* owner)
{
    return *static_cast<ScriptCore*>(owner);
}

template <class T>
T* entityArg(ScriptCore& host, const TLuaArgs& args, int i)
{
    Entity* e = host.getEntity(args.getInt(i));
    return e && e->type == T::referenceType ? static_cast<T*>(e) : nullptr;
}

inline TVec3 vectorArg(const TLuaArgs& args, int i)
{
    float v[3];
    args.getVector(i, v, 3);
    return TVec3(v[0], v[1], v[2]);
}

inline bool isFinite(const TVec3& v)
{
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

// A pose for a setter: the rotation normalised, a rotation of almost no length the identity. False when
// a number is not finite.
inline bool poseArg(const TLuaArgs& args, int i, TTransform& out)
{
    float p[3];
    float r[4];
    args.getTableVector(i, "pos", p, 3);
    args.getTableVector(i, "rot", r, 4);
    out.position = TVec3(p[0], p[1], p[2]);
    const float l = std::sqrt(r[0] * r[0] + r[1] * r[1] + r[2] * r[2] + r[3] * r[3]);
    if (!std::isfinite(l) || !isFinite(out.position))
        return false;
    out.rotation = l > 1e-6f ? TQuat(r[0] / l, r[1] / l, r[2] / l, r[3] / l) : TQuat();
    return true;
}

inline void pushVec3(TLuaResult& result, const TVec3& v)
{
    const float values[3] = {v.x, v.y, v.z};
    result.pushVector(values, 3);
}

inline void pushTransform(TLuaResult& result, const TTransform& t)
{
    const float p[3] = {t.position.x, t.position.y, t.position.z};
    const float r[4] = {t.rotation.x, t.rotation.y, t.rotation.z, t.rotation.w};
    result.pushTable();
    result.setFieldVector("pos", p, 3);
    result.setFieldVector("rot", r, 4);
}

inline void pushHandle(TLuaResult& result, ScriptCore& host, Entity* e)
{
    result.pushInt(host.getHandle(e));
}
