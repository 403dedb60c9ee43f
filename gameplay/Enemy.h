// gameplay/Enemy.h
// An enemy: an entity of kind 6. Its behaviour comes with the gameplay subsystem; so far the physics step
// lets it add its rows, and it adds none.
// Threads: main thread.
#pragma once
#include "game/Entity.h"

class TSolver;

class Enemy : public Entity
{
public:
    static constexpr uint8_t referenceType = EntityEnemy;

    explicit Enemy(Entity* parent) : Entity(EntityEnemy, parent) {}
    ~Enemy() override { leaveScene(); }

    // Adds this step's rows on thread row 0, before the solve.
    void addConstraints(TSolver* solver) { (void)solver; }
    // One fixed step of the enemy.
    void update() {}
};
