// fuzz/SceneDeletion.h
// The end of the targets that fill a scene from outside data: what was read is deleted root by root, the
// last first, as a running level deletes entities, with tag searches in between. Every entity a search
// returns must still be in the scene; a tag entry that outlived its entity would be read after it was
// freed (and reported by AddressSanitizer). Once every root is gone no tag may be left.
#pragma once
#include "core/containers/TArray.h"
#include "core/text/TString.h"
#include "entity/Entity.h"
#include "entity/EntityTag.h"
#include "entity/EntityType.h"
#include "game/Scene.h"

inline void deleteWithTagSearches(Scene& scene)
{
    TArray<TString> keys;
    for (const EntityTag& tag : scene.entityTags()) {
        if (keys.count() == 8)
            break;
        keys.append(tag.key);
    }
    while (!scene.rootEntities().empty()) {
        delete scene.rootEntities()[scene.rootEntities().count() - 1];
        for (const TString& key : keys) {
            TArray<Entity*> found;
            for (int type = 1; type < EntityTypeCount; type++)
                scene.findEntitiesWithTagOfType(key, type, found);
            scene.findEntitiesWithTag(key, found);
            for (Entity* e : found) {
                if (scene.findEntityByHandle(int(e->handle)) != e)
                    __builtin_trap();
            }
        }
    }
    if (!scene.entityTags().empty())
        __builtin_trap();
}
