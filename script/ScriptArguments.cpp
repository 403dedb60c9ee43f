/*
 * Carries values across the border between Lua and the engine, in both directions. Vectors and
 * quaternions pass through small float arrays, and a pose meant for an entity goes on through
 * safePose, while the plain readers hand numbers over as they came. The typed handle readers all
 * end in entityArgument, which asks the calling host for the entity and compares its type before
 * any downcast. Results take handles from that same host, so a handle one call gives out can be
 * read back by a later one.
 */
#include "script/ScriptArguments.h"

#include "entity/Entity.h"
#include "game/Game.h"
#include "lua/TLuaArgs.h"
#include "lua/TLuaResult.h"
#include "gameplay/Light.h"
#include "gameplay/Location.h"
#include "gameplay/Screen.h"
#include "gameplay/Trigger.h"
#include "gameplay/Vehicle.h"
#include "physics/Joint.h"
#include "script/ScriptCore.h"
#include "voxel/Body.h"
#include "voxel/Shape.h"

#include <cmath>

Scene* gameScene()
{
    // Looked up afresh on each call and not cached, so callers test for null every time.
    return g_game ? g_game->scene() : nullptr;
}

TVec3 vecArgument(const TLuaArgs& args, int i)
{
    // The array starts uninitialised: the result relies on getVector writing all three elements
    // whatever the argument is.
    float v[3];
    args.getVector(i, v, 3);
    return TVec3(v[0], v[1], v[2]);
}

TQuat quatArgument(const TLuaArgs& args, int i)
{
    float q[4];
    args.getVector(i, q, 4);
    return TQuat(q[0], q[1], q[2], q[3]);
}

TTransform transformArgument(const TLuaArgs& args, int i)
{
    float p[3];
    float q[4];
    args.getTableVector(i, "pos", p, 3);
    args.getTableVector(i, "rot", q, 4);
    return TTransform(TVec3(p[0], p[1], p[2]), TQuat(q[0], q[1], q[2], q[3]));
}

TTransform safePose(const TTransform& pose)
{
    TTransform safe = pose;
    float* position[3] = {&safe.position.x, &safe.position.y, &safe.position.z};
    for (float* component : position) {
        // Each component is replaced alone: (NaN, 2, 3) becomes (0, 2, 3).
        if (!std::isfinite(*component))
            *component = 0.0f;
    }
    const TQuat& q = pose.rotation;
    // In double, so that a huge but finite quaternion still gives its direction.
    const double lengthSquared =
        double(q.x) * q.x + double(q.y) * q.y + double(q.z) * q.z + double(q.w) * q.w;
    // A rotation that does not keep lengths would scale and shear everything that reads it.
    if (std::isfinite(lengthSquared) && lengthSquared > 1e-12) {
        // For (0, 0, 0, 2) the squared length is 4 and s is 0.5, which gives (0, 0, 0, 1). The
        // bound of 1e-12 on the square means a length of 1e-6.
        const double s = 1.0 / std::sqrt(lengthSquared);
        safe.rotation = TQuat(float(q.x * s), float(q.y * s), float(q.z * s), float(q.w * s));
    } else {
        // A NaN or infinite component makes the squared length non-finite, so it ends here
        // together with the near-zero rotations.
        safe.rotation = TQuat();
    }
    return safe;
}

TTransform poseArgument(const TLuaArgs& args, int i)
{
    return safePose(transformArgument(args, i));
}

Entity* entityArgument(void* owner, const TLuaArgs& args, int i)
{
    return hostOf(owner).getEntity(args.getInt(i));
}

Entity* entityArgument(void* owner, const TLuaArgs& args, int i, int type)
{
    Entity* entity = entityArgument(owner, args, i);
    // The typed readers below cast without a test of their own, so this comparison is what makes
    // their static_cast valid. Null passes through the cast as null.
    return entity && entity->type == type ? entity : nullptr;
}

Body* bodyArgument(void* owner, const TLuaArgs& args, int i)
{
    return static_cast<Body*>(entityArgument(owner, args, i, EntityBody));
}

Shape* shapeArgument(void* owner, const TLuaArgs& args, int i)
{
    return static_cast<Shape*>(entityArgument(owner, args, i, EntityShape));
}

Light* lightArgument(void* owner, const TLuaArgs& args, int i)
{
    return static_cast<Light*>(entityArgument(owner, args, i, EntityLight));
}

Location* locationArgument(void* owner, const TLuaArgs& args, int i)
{
    return static_cast<Location*>(entityArgument(owner, args, i, EntityLocation));
}

Joint* jointArgument(void* owner, const TLuaArgs& args, int i)
{
    return static_cast<Joint*>(entityArgument(owner, args, i, EntityJoint));
}

Vehicle* vehicleArgument(void* owner, const TLuaArgs& args, int i)
{
    return static_cast<Vehicle*>(entityArgument(owner, args, i, EntityVehicle));
}

Screen* screenArgument(void* owner, const TLuaArgs& args, int i)
{
    return static_cast<Screen*>(entityArgument(owner, args, i, EntityScreen));
}

Trigger* triggerArgument(void* owner, const TLuaArgs& args, int i)
{
    return static_cast<Trigger*>(entityArgument(owner, args, i, EntityTrigger));
}

void pushVec(TLuaResult& result, const TVec3& v)
{
    const float values[3] = {v.x, v.y, v.z};
    result.pushVector(values, 3);
}

void pushQuat(TLuaResult& result, const TQuat& q)
{
    const float values[4] = {q.x, q.y, q.z, q.w};
    result.pushVector(values, 4);
}

void pushTransform(TLuaResult& result, const TTransform& transform)
{
    const float position[3] = {transform.position.x, transform.position.y, transform.position.z};
    const float rotation[4] = {transform.rotation.x, transform.rotation.y, transform.rotation.z,
                               transform.rotation.w};
    result.pushTable();
    result.setFieldVector("pos", position, 3);
    result.setFieldVector("rot", rotation, 4);
}

void pushHandle(void* owner, TLuaResult& result, Entity* entity)
{
    result.pushInt(hostOf(owner).getHandle(entity));
}

void pushHandleList(void* owner, TLuaResult& result, const TArray<Entity*>& entities)
{
    ScriptCore& host = hostOf(owner);
    result.pushTable();
    // An entity the level's account gives no new handle is left out: the table holds entities, never 0.
    int given = 0;
    // The key advances only when a handle is stored, so the list has no holes: handles 5, 0, 9
    // give {5, 9} at keys 1 and 2.
    for (Entity* entity : entities) {
        if (const int handle = host.getHandle(entity))
            result.setIndexInt(++given, handle);
    }
}

void pushTextList(TLuaResult& result, const TArray<TString>& texts)
{
    // Pushed before the loop, so an empty list gives an empty table and not nil.
    result.pushTable();
    for (int k = 0; k < texts.count(); k++)
        result.setIndex(k + 1, texts[k]);
}
