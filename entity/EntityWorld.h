// entity/EntityWorld.h
// What the entity tree reaches outside itself: the level that gives each entity its handle and lists it,
// keeps the tags, and offers its bodies and shapes their services (VoxelWorld). The level's Scene
// implements it. An entity belongs to the world of its parent for its whole life; a root is given its
// world when it is made (EntityPlace), and keeps it when it later gets a parent.
// Threads: main thread only.
#pragma once
#include "core/containers/TArray.h"

class Entity;
class LevelAccount;
class VoxelWorld;
class EntityTagList;

class EntityWorld
{
public:
    // Called only by the Entity constructor: gives e the next handle and lists it by type, and among the
    // roots when parent is null.
    virtual void addEntity(Entity* e, Entity* parent) = 0;
    // Called only by the Entity as it leaves: the effects of its kind, then it leaves the world's lists.
    virtual void removeEntity(Entity* e, Entity* parent) = 0;
    // Adds e to the root list (root true) or takes it out; for Entity::setParent.
    virtual void setRoot(Entity* e, bool root) = 0;
    // Every tag of every entity of the world, in one list.
    virtual EntityTagList& entityTags() = 0;
    // The running level's account, which the tags' bytes are charged to (null without a game).
    virtual LevelAccount* levelAccount() const = 0;
    // The services the world's bodies, shapes and joints use.
    virtual VoxelWorld& voxelWorld() = 0;

protected:
    ~EntityWorld() = default;
};
