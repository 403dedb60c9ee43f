// gameplay/Enemy.h
// An enemy of the level: an entity of kind 6 whose scene-file payload is the flags byte alone. Its
// behaviour comes with the gameplay subsystem.
// Threads: main thread.
#pragma once
#include "game/Entity.h"

class Enemy : public Entity
{
public:
    static constexpr uint8_t referenceType = EntityEnemy;

    explicit Enemy(Entity* parent) : Entity(EntityEnemy, parent) {}
    ~Enemy() override { leaveScene(); }
};
