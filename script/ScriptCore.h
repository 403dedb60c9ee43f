// script/ScriptCore.h
// The host of one Lua script. So far it offers what the Scene and the level builder call: the entities a
// level script owns, and their release as entities leave; the virtual machine, the script interface and
// the handle table come with the scripting subsystem.
// Threads: main thread.
#pragma once
#include "core/containers/TArray.h"

class Entity;

class ScriptCore
{
public:
    virtual ~ScriptCore() = default;

    // Records entity as owned by this host (its tag look-ups see it); once only.
    void addOwnedEntity(Entity* entity)
    {
        for (Entity* owned : ownedEntities) {
            if (owned == entity)
                return;
        }
        ownedEntities.append(entity);
    }
    // Forgets entity, which is leaving the Scene; nothing when the host does not know it.
    void forgetEntity(Entity* entity)
    {
        for (int i = 0; i < ownedEntities.count(); i++) {
            if (ownedEntities[i] == entity) {
                ownedEntities.removeAt(i, false);
                return;
            }
        }
    }
    // The script's "update" for one fixed step.
    void update(float dt) { (void)dt; }

    TArray<Entity*> ownedEntities;
};
