// The script functions of entity handles, tags, descriptions, deletion and the Find functions.
#include "game/Entity.h"
#include "game/Game.h"
#include "game/Scene.h"
#include "lua/TLuaArgs.h"
#include "lua/TLuaResult.h"
#include "script/ScriptArguments.h"
#include "script/ScriptCore.h"
#include "script/ScriptFunctions.h"

namespace {

void setTag(void* owner, TLuaArgs& args, TLuaResult&)
{
    if (Entity* entity = entityArgument(owner, args, 0))
        entity->setTag(args.getString(1), args.getString(2));
}

void removeTag(void* owner, TLuaArgs& args, TLuaResult&)
{
    if (Entity* entity = entityArgument(owner, args, 0))
        entity->removeTag(args.getString(1));
}

void hasTag(void* owner, TLuaArgs& args, TLuaResult& result)
{
    Entity* entity = entityArgument(owner, args, 0);
    result.pushBool(entity && entity->hasTag(args.getString(1)));
}

void getTagValue(void* owner, TLuaArgs& args, TLuaResult& result)
{
    Entity* entity = entityArgument(owner, args, 0);
    result.pushString(entity ? entity->getTag(args.getString(1)) : TString());
}

// The entity a script's Delete removes: a body, shape, wheel or joint of a vehicle takes the whole vehicle
// with it, since the vehicle keeps pointers to its parts and would use them at its next step.
Entity* deletedWith(Entity* entity)
{
    const int type = entity->type;
    if (type == EntityBody || type == EntityShape || type == EntityWheel || type == EntityJoint) {
        if (Entity* vehicle = entity->findAncestor(EntityVehicle))
            return vehicle;
    }
    return entity;
}

void deleteEntity(void* owner, TLuaArgs& args, TLuaResult&)
{
    Entity* entity = entityArgument(owner, args, 0);
    Scene* scene = gameScene();
    if (!entity || !scene)
        return;
    entity = deletedWith(entity);
    // The scene may hold the destruction back until its walk over the scripts ends; the handles go now,
    // so that no script sees the entity again after it asked for its deletion.
    TArray<Entity*> subtree;
    subtree.append(entity);
    entity->collectAllChildren(subtree, true);
    for (ScriptCore* host : g_game->scriptHosts) {
        for (Entity* e : subtree)
            host->forgetEntity(e);
    }
    hostOf(owner).forgetEntity(entity);
    scene->deleteEntity(entity);
}

void isHandleValid(void* owner, TLuaArgs& args, TLuaResult& result)
{
    result.pushBool(entityArgument(owner, args, 0) != nullptr);
}

void getDescription(void* owner, TLuaArgs& args, TLuaResult& result)
{
    Entity* entity = entityArgument(owner, args, 0);
    Scene* scene = gameScene();
    const auto* pair = entity && scene ? scene->descriptions.find(entity) : nullptr;
    result.pushString(pair ? pair->value : TString());
}

template <int Type>
void findOne(void* owner, TLuaArgs& args, TLuaResult& result)
{
    hostOf(owner).findFirst(args, result, Type);
}

template <int Type>
void findAll(void* owner, TLuaArgs& args, TLuaResult& result)
{
    hostOf(owner).findAll(args, result, Type);
}

const ScriptFunction entityFunctions[] = {
    {"SetTag", setTag},
    {"RemoveTag", removeTag},
    {"HasTag", hasTag},
    {"GetTagValue", getTagValue},
    {"Delete", deleteEntity},
    {"IsHandleValid", isHandleValid},
    {"GetDescription", getDescription},
    {"FindBody", findOne<EntityBody>},
    {"FindBodies", findAll<EntityBody>},
    {"FindShape", findOne<EntityShape>},
    {"FindShapes", findAll<EntityShape>},
    {"FindLocation", findOne<EntityLocation>},
    {"FindLocations", findAll<EntityLocation>},
    {"FindJoint", findOne<EntityJoint>},
    {"FindJoints", findAll<EntityJoint>},
    {"FindLight", findOne<EntityLight>},
    {"FindLights", findAll<EntityLight>},
    {"FindTrigger", findOne<EntityTrigger>},
    {"FindTriggers", findAll<EntityTrigger>},
    {"FindScreen", findOne<EntityScreen>},
    {"FindScreens", findAll<EntityScreen>},
    {"FindVehicle", findOne<EntityVehicle>},
    {"FindVehicles", findAll<EntityVehicle>},
};

} // namespace

void addEntityFunctions(ScriptFunctionSet& set)
{
    set.add(entityFunctions);
}
