// core/data/EntityIndex.h
// The entities of a scene by handle, through which references read from save data are resolved. The
// scene adds its entities in the order its own search would meet them (per-type lists in type order, each
// in list order); when a damaged file repeats a handle, the first entity added keeps it.
// Cost: add and find O(1) on average. Threads: one user at a time.
#pragma once
#include "core/data/EntityIdentity.h"
#include "core/containers/THashMap.h"

#include <cstdint>

class EntityIndex
{
public:
    // Adds entity under its handle. False (nothing changes) for a null entity, handle 0, or a handle
    // already taken.
    bool add(EntityIdentity* entity);
    // The entity with handle when it is of the expected kind (AnyEntityKind accepts every kind); null
    // otherwise.
    EntityIdentity* find(uint32_t handle, uint8_t expected) const;
    int count() const { return mByHandle.count(); }
    void clear() { mByHandle.clear(); }

private:
    THashMap<uint32_t, EntityIdentity*> mByHandle;
};
