/*
 * Maps handles to entities so that references can be resolved, refusing repeated handles on entry
 * and checking an entity's kind only on lookup.
 */
#include "core/data/EntityIndex.h"

bool EntityIndex::add(EntityIdentity* entity)
{
    if (!entity || entity->handle == 0)
        return false;
    bool existed = false;
    const auto* pair = mByHandle.insert({entity->handle, entity}, existed);
    return pair && !existed;
}

EntityIdentity* EntityIndex::find(uint32_t handle, uint8_t expected) const
{
    const auto* pair = mByHandle.find(handle);
    if (!pair)
        return nullptr;
    EntityIdentity* entity = pair->value;
    // Expecting kind 3 returns only an entity of type 3; expecting 0 skips the test.
    if (expected != AnyEntityKind && entity->type != expected)
        return nullptr;
    return entity;
}
