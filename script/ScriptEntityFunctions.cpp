// The script functions of entity handles, tags, descriptions, deletion and the Find functions.
#include "core/data/LevelAccount.h"
#include "entity/Entity.h"
#include "game/Game.h"
#include "game/Scene.h"
#include "lua/TLuaArgs.h"
#include "lua/TLuaResult.h"
#include "script/ScriptArguments.h"
#include "script/ScriptCore.h"
#include "script/ScriptFunctions.h"

#include <algorithm>

namespace {

// A text the game holds, copied for the script: the copy is charged by its bytes, which a script could
// otherwise ask for again and again (Lua keeps one copy of equal strings, so the push alone may allocate
// nothing).
void pushCopiedString(const TLuaArgs& args, TLuaResult& result, const TString& text)
{
    TLuaState::chargeBytes(args.L, text.length());
    result.pushString(text);
}

void setTag(void* owner, TLuaArgs& args, TLuaResult&)
{
    Entity* entity = entityArgument(owner, args, 0);
    if (!entity)
        return;
    // A text past the bound is refused before it is copied: a loop of calls with one long string would
    // otherwise copy it whole at every call.
    const int longest = std::max(args.getStringLength(1), args.getStringLength(2));
    if (longest > LevelAccount::maxTextBytes) {
        if (g_game)
            g_game->levelAccount().chargeText(LevelAccount::Held::Texts, longest, 0, "Tag");
        return;
    }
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
    pushCopiedString(args, result, entity ? entity->getTag(args.getString(1)) : TString());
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
    for (ScriptCore* host : g_game->scriptHosts()) {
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
    const auto* pair = entity && scene ? scene->descriptions().find(entity) : nullptr;
    pushCopiedString(args, result, pair ? pair->value : TString());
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
    {"SetTag", setTag, "SetTag(handle, tag, value): sets a tag (with an optional value) on an entity."},
    {"RemoveTag", removeTag, "RemoveTag(handle, tag): removes a tag from an entity."},
    {"HasTag", hasTag, "HasTag(handle, tag): whether the entity carries the tag."},
    {"GetTagValue", getTagValue, "GetTagValue(handle, tag): the tag's value (\"\" without one)."},
    {"Delete", deleteEntity, "Delete(handle): removes the entity and its children from the level (the handle goes at once, the entity when the level scripts' tick, update or load in progress ends)."},
    {"IsHandleValid", isHandleValid, "IsHandleValid(handle): whether the handle still names a live entity."},
    {"GetDescription", getDescription, "GetDescription(handle): the entity's \"desc\" text."},
    {"FindBody", findOne<EntityBody>,
     "FindBody(tag, global): the first body with the tag (the script's own unless global; 0 for none)."},
    {"FindBodies", findAll<EntityBody>, "FindBodies(tag, global): a table of the bodies with the tag."},
    {"FindShape", findOne<EntityShape>, "FindShape(tag, global): the first shape with the tag."},
    {"FindShapes", findAll<EntityShape>, "FindShapes(tag, global): a table of the shapes with the tag."},
    {"FindLocation", findOne<EntityLocation>, "FindLocation(tag, global): the first location with the tag."},
    {"FindLocations", findAll<EntityLocation>, "FindLocations(tag, global): a table of the locations with the tag."},
    {"FindJoint", findOne<EntityJoint>, "FindJoint(tag, global): the first joint or rope with the tag."},
    {"FindJoints", findAll<EntityJoint>, "FindJoints(tag, global): a table of the joints and ropes with the tag."},
    {"FindLight", findOne<EntityLight>, "FindLight(tag, global): the first light with the tag."},
    {"FindLights", findAll<EntityLight>, "FindLights(tag, global): a table of the lights with the tag."},
    {"FindTrigger", findOne<EntityTrigger>, "FindTrigger(tag, global): the first trigger with the tag."},
    {"FindTriggers", findAll<EntityTrigger>, "FindTriggers(tag, global): a table of the triggers with the tag."},
    {"FindScreen", findOne<EntityScreen>, "FindScreen(tag, global): the first screen with the tag."},
    {"FindScreens", findAll<EntityScreen>, "FindScreens(tag, global): a table of the screens with the tag."},
    {"FindVehicle", findOne<EntityVehicle>, "FindVehicle(tag, global): the first vehicle with the tag."},
    {"FindVehicles", findAll<EntityVehicle>, "FindVehicles(tag, global): a table of the vehicles with the tag."},
};

} // namespace

void addEntityFunctions(ScriptFunctionSet& set)
{
    set.add(entityFunctions);
}
