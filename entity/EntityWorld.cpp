#include "entity/EntityWorld.h"

namespace {

// The only state of the entity layer: the world that takes new roots (each entity then keeps its own).
EntityWorld* boundRootWorld = nullptr;

} // namespace

EntityWorld* EntityWorld::rootWorld()
{
    return boundRootWorld;
}

void EntityWorld::bindRoots(EntityWorld* world)
{
    boundRootWorld = world;
}

void EntityWorld::unbindRoots(EntityWorld* world)
{
    if (boundRootWorld == world)
        boundRootWorld = nullptr;
}
